// Base of the mesh iterators: the iterator of one map block (CMapIter) or of
// one POI mesh (CPoiIter).
//
// An iterator is created empty; it gains data when the map database fills
// its record and updateIter() is called. hasData() may be read from any
// thread: the flag is published with release ordering after the record is
// complete.
#pragma once

#include <stdint.h>

#include <atomic>

#include "platform/bs/bs.h"
#include "platform/sdb/sdb_types.h"

enum DBIterType_en : int32_t {
  DBITER_TYPE_MAP = 0,  // a map block
  DBITER_TYPE_POI = 1,  // a POI mesh
};

// The 10-byte iterator id: a map block's id (mesh id, then block number) or
// a POI mesh id.
union DBIterID_un {
  SdbMeshBlkId_t blk;
  SdbPoiMeshId_t poi;
  uint8_t raw[10];
};
static_assert(sizeof(DBIterID_un) == 10, "DBIterID_un is 10 bytes");

// A position or world pixel in double precision.
struct vec2_t {
  double x;
  double y;
};

class CDBIter {
 public:
  CDBIter(DBIterType_en type, const DBIterID_un& id);
  virtual ~CDBIter();
  CDBIter(const CDBIter&) = delete;
  CDBIter& operator=(const CDBIter&) = delete;

  // Sets the has-data flag.
  virtual void updateIter();

  bool hasData() const { return has_data_.load(std::memory_order_acquire) != 0; }
  // Bytes 4-5 of the id, zero-extended (a map block's block number).
  uint32_t getZoneCode() const { return zone_code_; }
  DBIterID_un getDBIterID() const { return id_; }
  DBIterType_en getDBIterType() const { return type_; }
  // The iterator's own mutex; nothing in the engine takes it.
  int lock();
  int unlock();

  // The scale step of a zoom (MapUtils::zoomToScale).
  static int _zoom_to_scale(float zoom, bool unused);
  // World pixels (float, not rounded) of a position given in degrees.
  static void _geolocation_to_tile(double zoom, const vec2_t* degrees, vec2_t* pixels);

 protected:
  void set_has_data(bool on) { has_data_.store(on ? 1 : 0, std::memory_order_release); }

  DBIterType_en type_;
  DBIterID_un id_;
  BS_HANDLE mutex_ = 0;
  std::atomic<uint8_t> has_data_{0};
  uint32_t zone_code_ = 0;
};
