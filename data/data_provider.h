// The data provider facade: the view's door to the map data cache.
//
// Call order of one paint (each begin takes the provider's recursive mutex,
// the matching end releases it, so each bracket is atomic with respect to
// the worker and the link functions):
//   request_begin, request_map (and request_poi), request_end
//   ... the layers use the lent lists ...
//   release_begin, release_db (the same lists), release_end
//   prepare_begin, prepare_map / prepare_poi (any number), prepare_end
// Every mesh lent by a request stays pinned until its list is handed back to
// release_db; the caller owns the lists and clears them afterwards.
// The registered data-read callback runs on the worker thread without the
// provider's mutex held.
// The operations are virtual so that tests can put a recording fake in
// g_map_dataprovider. Every method returns 0, or -1 when it has no
// implementation behind it.
#pragma once

#include <stdint.h>

#include <list>
#include <map>

#include "data/cmap_iter.h"
#include "data/mesh_ids.h"
#include "platform/sdb/sdb_types.h"

class CPoiIter;

// How the worker asks the main widget for a repaint after a cache drop or a
// link switch. The engine installs it before the provider starts; without
// one, no repaint is asked for. Never called with the provider mutex held.
void dp_set_main_repaint(void (*repaint)(void));

// Records lent to the view for one paint; the caller owns the list and the
// provider appends to it. Per map mesh: its id and, per block in block
// order, the iterator and a copy of its record as it stood when the mesh
// was lent. Only blocks whose copy holds data are lent, so a layer may read
// every lent copy; the iterator's own flags may run ahead of the copy.
struct CMapIterObj_t {
  uint32_t meshid = 0;  // SdbMeshId_t
  std::map<SdbMeshBlkId_t, CMapPair_t, lMeshBlkIdCompare> blocks;
  uint8_t reserved[15] = {};  // zero when lent, never read by the provider
};

struct CPoiIterObj_t {
  CPoiIter* iter = nullptr;
};

// Data-read notification: (user, kind (always 1), mesh level (SDB_LEVEL_en),
// the mesh's rectangle); the result is ignored.
typedef int (*CDataProviderNotify_t)(void* user, unsigned char kind, int level, const GeoRect_t* rect);

class CDataProvider {
 public:
  CDataProvider();
  virtual ~CDataProvider();
  CDataProvider(const CDataProvider&) = delete;
  CDataProvider& operator=(const CDataProvider&) = delete;

  // Registers a data-read callback; every registered view controller is
  // told. A user registering again replaces its own callback.
  virtual int plugin_notify(void* user, CDataProviderNotify_t callback);
  // Removes the user's registration; returns once no notification to it is
  // in flight (also callable from inside the callback).
  virtual int plugin_unnotify(void* user);
  // Starts / stops (joins) the worker thread.
  virtual int start();
  virtual int stop();

  virtual int prepare_begin();
  // scale: scale step (BDB_SCALE_en).
  virtual int prepare_map(int scale, const GeoRect_t* rect);
  virtual int prepare_poi(const GeoRect_t* rect);
  virtual int prepare_end();

  virtual int request_begin();
  // Lends the loaded meshes of the rectangle at the scale step's level
  // (appended to list) and queues the missing ones.
  virtual int request_map(int scale, const GeoRect_t* rect, std::list<CMapIterObj_t>* list);
  virtual int request_poi(const GeoRect_t* rect, std::list<CPoiIterObj_t>* list);
  virtual int request_end();

  virtual int release_begin();
  virtual int release_db(std::list<CMapIterObj_t>* list);
  virtual int release_db(std::list<CPoiIterObj_t>* list);
  virtual int release_end();

  // Asks for a drop of the display cache: 0 dropped, -1 left pending.
  virtual int drop_cache();
};
