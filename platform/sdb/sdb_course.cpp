// Courses (routes) for display. A host or test stores a course as a point
// list; the display iterator of a level and rectangle cuts it into the
// pieces that cross the rectangle. Each course point carries an 8-byte link
// record, the host's or, by default, one that changes every four points,
// with an inner traffic id that sdb_tmc_road_get_by_inid may know. A course
// point at a charging pile is a charging station.
#include <string.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_internal.h"

namespace {

struct Course {
  std::vector<GeoLocation_t> pts;
  std::vector<SdbCusLink_t> links;
};

struct Piece {
  uint32_t first;  // index of its first point in the course
  std::vector<GeoLocation_t> pts;
  std::vector<SdbCusPix_t> pix;
  std::vector<SdbCusLink_t> links;  // links[0] is the record before the first point
};

struct Display {
  uint32_t course;
  std::vector<Piece> pieces;
};

struct Courses {
  std::mutex mtx;
  std::map<uint32_t, std::shared_ptr<Course>> courses;
  std::map<uint32_t, std::shared_ptr<Display>> displays;
  uint32_t next = 1;
};

Courses& courses() {
  static Courses* c = new Courses;
  return *c;
}

bool seg_touches(const GeoLocation_t& a, const GeoLocation_t& b, const GeoRect_t& r) {
  int32_t x0 = a.lon < b.lon ? a.lon : b.lon, x1 = a.lon < b.lon ? b.lon : a.lon;
  int32_t y0 = a.lat < b.lat ? a.lat : b.lat, y1 = a.lat < b.lat ? b.lat : a.lat;
  return x1 >= r.min_lon && x0 <= r.max_lon && y1 >= r.min_lat && y0 <= r.max_lat;
}

std::shared_ptr<Course> find_course(const uint32_t* id) {
  if (!id) return nullptr;
  Courses& c = courses();
  std::lock_guard<std::mutex> g(c.mtx);
  auto it = c.courses.find(*id);
  return it == c.courses.end() ? nullptr : it->second;
}

int deliver(SdbCusDispIter_t* iter, SdbCusDispPiece_t* piece) {
  if (!iter || !piece) return -1;
  std::shared_ptr<Display> d;
  {
    Courses& c = courses();
    std::lock_guard<std::mutex> g(c.mtx);
    auto it = c.displays.find(iter->handle);
    if (it == c.displays.end()) return -1;
    d = it->second;
  }
  while (iter->next_piece < d->pieces.size()) {
    Piece& p = d->pieces[iter->next_piece++];
    uint32_t skip = 0;
    if (iter->cut_point > p.first) skip = iter->cut_point - p.first;
    if (skip + 2 > p.pts.size()) continue;  // driven already
    memset(piece, 0, sizeof *piece);
    piece->count = (uint16_t)(p.pts.size() - skip);
    piece->points = p.pts.data() + skip;
    piece->pix = p.pix.data() + skip;
    piece->links = p.links.data() + 1 + skip;
    return 0;
  }
  return -1;
}

}  // namespace

extern "C" {

int sdb_cus_set_course(uint32_t course, const GeoLocation_t* points, int32_t count) {
  return sdb_cus_set_course_links(course, points, nullptr, count);
}

int sdb_cus_set_course_links(uint32_t course, const GeoLocation_t* points, const SdbCusLink_t* links, int32_t count) {
  if (!points || count < 2 || count > 65535) return -1;
  auto c = std::make_shared<Course>();
  c->pts.assign(points, points + count);
  if (links)
    c->links.assign(links, links + count);
  else
    for (int32_t i = 0; i < count; ++i)
      c->links.push_back(sdb_cuslink_make((course * 64u + (uint32_t)i / 4u) & 0xFFFFF, 0, 0));
  Courses& cs = courses();
  std::lock_guard<std::mutex> g(cs.mtx);
  cs.courses[course] = c;
  return 0;
}

int sdb_cus_clear_course(uint32_t course) {
  Courses& cs = courses();
  std::lock_guard<std::mutex> g(cs.mtx);
  cs.courses.erase(course);
  return 0;
}

int SDB_CUS_GetCursor(const uint32_t* course, SdbCusCursor_t* cursor) {
  if (!cursor || !find_course(course)) return -1;
  memset(cursor, 0, sizeof *cursor);
  cursor->course_id = *course;
  return 0;
}

int SDB_CUS_GetAttr(const uint32_t* course, SdbCusAttr_t* attr) {
  auto c = find_course(course);
  if (!attr || !c) return -1;
  memset(attr, 0, sizeof *attr);
  attr->sect_count = 1;
  attr->sect_points[0] = (uint16_t)c->pts.size();
  return 0;
}

int SDB_CUS_GetSectPartPnt(const uint32_t* course, uint8_t sect, uint16_t index, SdbCusSectPnt_t* point) {
  auto c = find_course(course);
  if (!point || !c || sect != 0 || index >= c->pts.size()) return -1;
  memset(point, 0, sizeof *point);
  point->pos = c->pts[index];
  // A course point at a charging pile is a charging station (type 4); the
  // pile's flags ride in the top byte.
  uint32_t pile = 0;
  if (sdb::pile_near(point->pos, 30, &pile)) {
    point->type = 4;
    point->flags = pile & 0xFF000000u;
  }
  return 0;
}

int sdb_cus_disp_refer(const uint32_t* course, uint8_t level, const GeoRect_t* rect, uint8_t option,
                       SdbCusDispIter_t* iter) {
  auto c = find_course(course);
  if (!iter || !rect || !c || level >= SDB_LEVEL_COUNT) return -1;
  auto d = std::make_shared<Display>();
  d->course = *course;
  Piece cur;
  bool open = false;
  for (size_t i = 0; i + 1 < c->pts.size(); ++i) {
    if (seg_touches(c->pts[i], c->pts[i + 1], *rect)) {
      if (!open) {
        cur = Piece();
        cur.first = (uint32_t)i;
        cur.links.push_back(i > 0 ? c->links[i - 1] : c->links[0]);
        cur.pts.push_back(c->pts[i]);
        cur.links.push_back(c->links[i]);
        open = true;
      }
      cur.pts.push_back(c->pts[i + 1]);
      cur.links.push_back(c->links[i + 1]);
    } else if (open) {
      d->pieces.push_back(std::move(cur));
      open = false;
    }
  }
  if (open) d->pieces.push_back(std::move(cur));
  for (Piece& p : d->pieces) p.pix.assign(p.pts.size(), SdbCusPix_t{0, 0, 0});
  Courses& cs = courses();
  std::lock_guard<std::mutex> g(cs.mtx);
  memset(iter, 0, sizeof *iter);
  iter->course = *course;
  iter->level = level;
  iter->option = option;
  iter->handle = cs.next++;
  if (cs.next == 0) cs.next = 1;
  iter->area = *rect;
  iter->valid = 1;
  cs.displays[iter->handle] = d;
  return 0;
}

int sdb_cus_disp_release(SdbCusDispIter_t* iter) {
  if (!iter) return -1;
  Courses& cs = courses();
  std::lock_guard<std::mutex> g(cs.mtx);
  cs.displays.erase(iter->handle);
  iter->handle = 0;
  return 0;
}

int sdb_cus_disp_set_cursor(SdbCusDispIter_t* iter, const SdbCusCursor_t* cursor) {
  if (!iter) return -1;
  uint32_t cut = 0;
  if (cursor) memcpy(&cut, cursor->data, 4);  // the point the car has reached
  iter->cut_point = cut;
  return 0;
}

int sdb_cus_disp_first(SdbCusDispIter_t* iter, SdbCusDispPiece_t* piece) {
  if (!iter) return -1;
  iter->next_piece = 0;
  return deliver(iter, piece);
}

int sdb_cus_disp_next(SdbCusDispIter_t* iter, SdbCusDispPiece_t* piece) { return deliver(iter, piece); }

}  // extern "C"
