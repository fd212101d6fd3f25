// Base of the mesh iterators.
#include "data/cdb_iter.h"

#include "ground/map_scale.h"

// Sets up the id, type and mutex shared by the iterators and offers conversions from zoom to scale
// step and from degrees to world pixels. Id bytes 0x34, 0x12 at positions 4 and 5 give zone code
// 0x1234.
CDBIter::CDBIter(DBIterType_en type, const DBIterID_un& id) : type_(type), id_(id) {
  zone_code_ = (uint32_t)id.raw[4] | ((uint32_t)id.raw[5] << 8);
  if (bs_mutex_create("", &mutex_) != 0) mutex_ = 0;
}

CDBIter::~CDBIter() {
  set_has_data(false);
  if (mutex_) bs_mutex_destroy(mutex_);
}

void CDBIter::updateIter() { set_has_data(true); }

// Without a mutex, because its creation failed, this returns -1.
int CDBIter::lock() { return mutex_ ? bs_mutex_lock(mutex_) : -1; }

int CDBIter::unlock() { return mutex_ ? bs_mutex_unlock(mutex_) : -1; }

int CDBIter::_zoom_to_scale(float zoom, bool unused) { return MapUtils().zoomToScale(zoom, unused); }

void CDBIter::_geolocation_to_tile(double zoom, const vec2_t* degrees, vec2_t* pixels) {
  if (!degrees || !pixels) return;
  pixels->x = map_world_x((float)zoom, degrees->x);
  pixels->y = map_world_y((float)zoom, degrees->y);
}
