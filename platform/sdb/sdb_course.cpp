// Courses (routes) for display. A host or test stores a course as a point
// list; the display iterator of a level and rectangle cuts the level's shape
// of it (the points a line would miss by less than half a pixel at the
// level's most detailed zoom left out) into the pieces that cross the
// rectangle. Each course point carries an 8-byte link
// record, the host's or, by default, one that changes every four points,
// with an inner traffic id that sdb_tmc_road_get_by_inid may know. A course
// has one section; its part points are the charging stations along it (a
// course point within 30 m of a charging pile, one per pile) and its end.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_internal.h"

namespace {

struct Course {
  std::vector<GeoLocation_t> pts;
  std::vector<SdbCusLink_t> links;
  // Guarded by Courses::mtx: the section's part points (the charging
  // stations along the course, then its end) as found in `parts_of` (held,
  // so it cannot be another region at the same address).
  std::shared_ptr<const sdb::RegionData> parts_of;
  std::vector<SdbCusSectPnt_t> parts;
};

struct Piece {
  std::vector<uint32_t> idx;  // each point's index in the course
  std::vector<GeoLocation_t> pts;
  std::vector<SdbCusPix_t> pix;
  std::vector<SdbCusLink_t> links;  // links[0] is the record before the first point
};

struct Display {
  uint32_t course;
  std::shared_ptr<const Course> of;  // the course the pieces were cut from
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

// A copy of the course's part points for the open region (found again when
// another region was opened since).
std::vector<SdbCusSectPnt_t> parts_of(Course* c) {
  std::shared_ptr<const sdb::RegionData> region = sdb::current_region();
  Courses& cs = courses();
  std::lock_guard<std::mutex> g(cs.mtx);
  if (c->parts_of != region) {
    c->parts.clear();
    uint32_t last = 0;  // the pile of the station before, so one pile is one station
    for (const GeoLocation_t& p : c->pts) {
      uint32_t pile = 0;
      if (!sdb::pile_near(*region, p, 30, &pile)) {
        last = 0;
        continue;
      }
      if (pile == last && !c->parts.empty()) continue;
      SdbCusSectPnt_t part;
      memset(&part, 0, sizeof part);
      part.type = 4;  // a charging station; the pile's flags ride in the top byte
      part.pos = p;
      part.flags = pile & 0xFF000000u;
      c->parts.push_back(part);
      last = pile;
    }
    SdbCusSectPnt_t end;
    memset(&end, 0, sizeof end);
    end.pos = c->pts.back();
    c->parts.push_back(end);
    c->parts_of = region;
  }
  return c->parts;
}

// The course points a level shows: the ends, every point where the link
// record changes or that enters or leaves a highway, and between them those
// that a straight line would miss by half a pixel or more at the level's
// most detailed zoom (Douglas-Peucker in Mercator pixels).
std::vector<uint32_t> level_shape(const Course& c, int level) {
  const size_t n = c.pts.size();
  std::vector<char> keep(n, 0);
  keep[0] = keep[n - 1] = 1;
  for (size_t i = 1; i < n; ++i)
    if (memcmp(&c.links[i], &c.links[i - 1], sizeof(SdbCusLink_t)) != 0 || (c.links[i].b[0] & 0x0C)) keep[i] = 1;
  // Half a pixel in map units of longitude; a latitude unit is 1 / cos(lat)
  // of a longitude unit in Mercator pixels.
  const double px = 360.0 * (double)sdb::kUnitsPerDegree / (256.0 * pow(2.0, sdb::level_zoom(level)));
  const double tol2 = (0.5 * px) * (0.5 * px);
  auto sx = [&](size_t i) { return (double)c.pts[i].lon; };
  auto sy = [&](size_t i) {
    const double lat = c.pts[i].lat / (double)sdb::kUnitsPerDegree * M_PI / 180.0;
    return (double)sdb::kUnitsPerDegree * 180.0 / M_PI * log(tan(M_PI / 4 + lat / 2));
  };
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t a = 0, b = 1; b < n; ++b) {
    if (!keep[b]) continue;
    if (b > a + 1) spans.push_back({a, b});
    a = b;
  }
  while (!spans.empty()) {
    const size_t a = spans.back().first, b = spans.back().second;
    spans.pop_back();
    const double ax = sx(a), ay = sy(a), dx = sx(b) - ax, dy = sy(b) - ay, l2 = dx * dx + dy * dy;
    size_t far = 0;
    double far_d = -1;
    for (size_t i = a + 1; i < b; ++i) {
      const double ex = sx(i) - ax, ey = sy(i) - ay;
      double d2;
      if (l2 > 0) {
        const double cr = ex * dy - ey * dx;
        d2 = cr * cr / l2;
      } else {
        d2 = ex * ex + ey * ey;
      }
      if (d2 > far_d) {
        far_d = d2;
        far = i;
      }
    }
    if (far_d < tol2) continue;
    keep[far] = 1;
    if (far > a + 1) spans.push_back({a, far});
    if (b > far + 1) spans.push_back({far, b});
  }
  std::vector<uint32_t> out;
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) out.push_back((uint32_t)i);
  return out;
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
    // The points before the one the car has reached are left out. When the
    // level's shape has no point there, the piece starts at the reached
    // course point (its start position) on the link of the point before.
    const uint32_t cut = iter->cut_point;
    const size_t skip = (size_t)(std::lower_bound(p.idx.begin(), p.idx.end(), cut) - p.idx.begin());
    const bool start = skip > 0 && skip < p.idx.size() && p.idx[skip] > cut && cut < d->of->pts.size();
    if (skip >= p.pts.size() || (!start && skip + 2 > p.pts.size())) continue;  // driven already
    memset(piece, 0, sizeof *piece);
    piece->count = (uint16_t)(p.pts.size() - skip);
    piece->points = p.pts.data() + skip;
    piece->pix = p.pix.data() + skip;
    piece->links = p.links.data() + 1 + skip;
    if (start) piece->start = d->of->pts[cut];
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
  const size_t parts = parts_of(c.get()).size();
  memset(attr, 0, sizeof *attr);
  attr->sect_count = 1;
  attr->sect_points[0] = (uint16_t)(parts < 65535 ? parts : 65535);
  return 0;
}

int SDB_CUS_GetSectPartPnt(const uint32_t* course, uint8_t sect, uint16_t index, SdbCusSectPnt_t* point) {
  auto c = find_course(course);
  if (!point || !c || sect != 0) return -1;
  const std::vector<SdbCusSectPnt_t> parts = parts_of(c.get());
  if (index >= parts.size()) return -1;
  *point = parts[index];
  return 0;
}

int sdb_cus_disp_refer(const uint32_t* course, uint8_t level, const GeoRect_t* rect, uint8_t option,
                       SdbCusDispIter_t* iter) {
  auto c = find_course(course);
  if (!iter || !rect || !c || level >= SDB_LEVEL_COUNT) return -1;
  auto d = std::make_shared<Display>();
  d->course = *course;
  d->of = c;
  // The level's shape, then its pieces: the kept segments that touch the
  // rectangle, one piece per unbroken stretch of them.
  const std::vector<uint32_t> kept = level_shape(*c, level);
  Piece cur;
  bool open = false;
  for (size_t j = 0; j + 1 < kept.size(); ++j) {
    const uint32_t i = kept[j], k = kept[j + 1];
    if (seg_touches(c->pts[i], c->pts[k], *rect)) {
      if (!open) {
        cur = Piece();
        cur.links.push_back(i > 0 ? c->links[i - 1] : c->links[0]);
        cur.idx.push_back(i);
        cur.pts.push_back(c->pts[i]);
        cur.links.push_back(c->links[i]);
        open = true;
      }
      cur.idx.push_back(k);
      cur.pts.push_back(c->pts[k]);
      cur.links.push_back(c->links[k]);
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
