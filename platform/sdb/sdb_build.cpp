// Region building: features are simplified for each level, cut at the mesh
// edges of that level and packed into the blocks of each mesh.
#include "platform/sdb/sdb_build.h"

#include <errno.h>
#include <iconv.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "platform/sdb/sdb_cut.h"
#include "platform/sdb/sdb_generalise.h"
#include "platform/sdb/sdb_internal.h"
#include "platform/sdb/sdb_holes.h"
#include "platform/sdb/sdb_model.h"

namespace sdb {
namespace {

// The deepest level each road class is kept at.
const int kRoadMaxLevel[SDB_ROAD_CLASS_COUNT] = {5, 5, 4, 3, 2, 2, 2, 2, 1, 2, 1, 1, 1};
// The deepest level that keeps traffic lamps: steps up to 5. Farther out a
// lamp icon is larger than the blocks between junctions.
const int kLampMaxLevel = 2;
// Vertices visited joining the holes of one area at one level; holes past
// it are left out.
const size_t kHoleWork = 1u << 24;
// Shapes are simplified to this many pixels at their level's most detailed
// step (level 0 keeps them exact).
constexpr double kTolerancePx = 0.5;
// Further scale steps inside a level (names and geometry).
int road_extra(int cls) { return cls <= 7 ? 2 : 1; }

int area_max_level(int kind) {
  switch (kind) {
    case kWater: return 4;
    case kGreen: return 3;
    case kBuiltUp: return 3;
    case kBuilding: return 0;
    case kLand: return 2;
    default: return 2;
  }
}

int line_max_level(const Line& l) {
  switch (l.kind) {
    case kWaterLine: return l.sub_kind == kCoastSub ? 5 : 3;
    case kRail: return l.sub_kind == kRailwaySub ? 3 : 2;
    case kBoundary:
    case kCityBoundary: return 3;
    case kProvinceBoundary: return 5;
    case kNationalBoundary:
    case kBorder: return 6;
    default: return 1;
  }
}

// The simplified ring with the area's holes of kMinFacePx and more joined
// in; without them when the joined ring is over a record's point count.
std::vector<GeoLocation_t> with_holes(const std::vector<GeoLocation_t>& ring, const Area& a, double tol_px,
                                      double zoom) {
  std::vector<std::vector<GeoLocation_t>> hs;
  for (const std::vector<GeoLocation_t>& h : a.holes) {
    if (h.size() < 3 || box_px(bbox(h), zoom) < kMinFacePx) continue;
    std::vector<GeoLocation_t> s = simplify(h, tol_px, zoom);
    if (s.size() >= 3) hs.push_back(std::move(s));
  }
  if (hs.empty()) return ring;
  std::vector<GeoLocation_t> joined = bridge_holes(ring, hs, kHoleWork);
  return joined.size() <= kMaxRangeCount ? joined : ring;
}

struct RoadPiece {
  const Road* src;
  uint32_t tmc;
  std::vector<GeoLocation_t> pts;
  bool starts_at_end, stops_at_end;
};

struct MeshWork {
  std::vector<RoadPiece> roads;
  struct AreaPiece {
    const Area* src;
    uint8_t scale_mask;
    std::vector<GeoLocation_t> pts;
  };
  std::vector<AreaPiece> areas;
  std::vector<std::pair<const Line*, std::vector<GeoLocation_t>>> lines;
  std::vector<const Text*> texts;
};

int code_count(const std::string& gbk) {
  int n = 0;
  for (size_t i = 0; i < gbk.size(); ++i, ++n)
    if ((uint8_t)gbk[i] >= 0x81 && i + 1 < gbk.size()) ++i;
  return n;
}

// Placement entries of one name along a piece at the steps of the level:
// runs of up to 15 segments without sharp turns that are long enough for
// the name at the default road font size. A run of several segments ends
// 1/64 into the next segment, so that its end point differs from the last
// point of the run. A single segment long enough for several names gets
// one every kNameSpacing pixels (its start fraction in 64ths), starting
// `phase` of a spacing in, so that a road's name and its number alternate.
constexpr double kNameSpacing = 360.0;

void place_names(const std::vector<GeoLocation_t>& pts, int level, int extra, int name_slot, int ncodes, double phase,
                 std::vector<SdbRoadNamePos_t>* out) {
  BDB_SCALE_en first = 0, last = 0;
  sdb_get_level_scale(level, &first, &last);
  size_t n = pts.size();
  // At most 4000 entries for this road (the name head counts them in 12
  // bits); out holds the entries of the roads before it too.
  const size_t base = out->size();
  auto push = [&](uint32_t start, uint32_t c, uint32_t f0, uint32_t f1, int k, int dir) {
    SdbRoadNamePos_t e;
    memset(&e, 0, sizeof e);
    e.b[0] = (uint8_t)(start & 0xFF);
    e.b[1] = (uint8_t)(((start >> 8) & 0x3F) | ((c & 3) << 6));
    e.b[2] = (uint8_t)(((c >> 2) & 3) | ((f0 & 0x3F) << 2));
    e.b[3] = (uint8_t)(f1 & 0x3F);
    e.b[4] = (uint8_t)((k & 3) | (dir << 2));
    e.b[5] = (uint8_t)((name_slot & 0xF) << 2);
    out->push_back(e);
  };
  for (int k = 0; k <= extra && first + k <= last && k < 4; ++k) {
    double z = step_zoom(first + k);
    double s = 22.0;
    double need = s * ncodes + s / 2 + 8;
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
      x[i] = world_px_x(z, pts[i].lon);
      y[i] = world_px_y(z, pts[i].lat);
    }
    auto seg_len = [&](size_t i) { return hypot(x[i + 1] - x[i], y[i + 1] - y[i]); };
    // Gentle when the direction changes by less than 45 degrees at point i.
    auto gentle = [&](size_t i) {
      double ax = x[i] - x[i - 1], ay = y[i] - y[i - 1], bx = x[i + 1] - x[i], by = y[i + 1] - y[i];
      double la = hypot(ax, ay), lb = hypot(bx, by);
      return la > 0 && lb > 0 && (ax * bx + ay * by) / (la * lb) > 0.7071;
    };
    // Bearing on the map, clockwise from north (y grows southward).
    auto bearing = [&](size_t i, size_t j) {
      double ang = atan2(x[j] - x[i], -(y[j] - y[i]));
      return (int)lround(ang / (2 * M_PI) * 64.0) & 63;
    };
    for (size_t i = 0; i + 1 < n && out->size() - base < 4000;) {
      double len = 0;
      size_t j = i;
      while (j + 1 < n && j - i < 15 && len < need) {
        if (j > i && !gentle(j)) break;
        len += seg_len(j);
        ++j;
      }
      size_t cnt = j - i;
      bool ok = len >= need && cnt >= 1;
      uint32_t f1 = 0;
      if (ok && cnt > 1) {
        ok = j + 1 < n && gentle(j);
        f1 = 1;
      }
      if (!ok) {
        ++i;
        continue;
      }
      const int dir = bearing(i, j);
      if (cnt == 1) {
        // Along one segment: every spacing while the rest of it takes the name.
        const double l = seg_len(i);
        for (double off = phase * kNameSpacing; off + need <= l && out->size() - base < 4000; off += kNameSpacing) {
          const uint32_t f0 = (uint32_t)(off / l * 64.0);
          if (f0 > 63) break;
          push((uint32_t)i, 1, f0, 0, k, dir);
        }
        i = j;  // the next segment has its own spacing
      } else {
        push((uint32_t)i, (uint32_t)cnt, 0, f1, k, dir);
        i = j + 2;  // leave room between repeats
      }
    }
  }
}

void pack_mesh(int level, int64_t c, int64_t r, MeshWork& w, RegionData* out) {
  SdbMeshBlkId_t blk;
  blk.mesh = make_mesh_id(level, c, r);
  uint16_t blkno = 0;

  // Roads, by class; a block takes at most 60000 roads and 200000 points,
  // and no more names and placements than the unpacker accepts (name
  // indexes are 16-bit with 0xFFFF for none; a road adds up to two names
  // and 4000 placements).
  std::stable_sort(w.roads.begin(), w.roads.end(),
                   [](const RoadPiece& a, const RoadPiece& b) { return a.src->road_class < b.src->road_class; });
  std::vector<Layer0> l0s(1);
  for (const RoadPiece& rp : w.roads) {
    Layer0* l = &l0s.back();
    if (l->roads.size() >= 60000 || l->pts.size() + rp.pts.size() > 200000 || l->names.size() + 2 > 0xFFFF ||
        l->pos.size() + 4000 > (1u << 20)) {
      l0s.emplace_back();
      l = &l0s.back();
    }
    RoadIn d;
    d.link_no = (uint16_t)l->roads.size();
    d.road_class = (uint8_t)rp.src->road_class;
    d.extra_steps = (uint8_t)(road_extra(rp.src->road_class) | (rp.src->oneway ? 4 : 0));
    d.lanes = (uint8_t)std::max(0, std::min(rp.src->lanes, 255));
    d.speed = (uint16_t)std::max(0, std::min(rp.src->speed, 65535));
    d.shape_first = d.name_first = (uint32_t)l->pts.size();
    d.shape_count = d.name_count = (uint32_t)rp.pts.size();
    l->pts.insert(l->pts.end(), rp.pts.begin(), rp.pts.end());
    if (rp.tmc) {
      d.flags |= SDB_RD_FLAG_TMC;
      d.tmc = rp.tmc;
    }
    std::string nm = gbk_cut(to_gbk(rp.src->name), 64), ref = gbk_cut(to_gbk(rp.src->ref), 64);
    if (!nm.empty()) {
      d.name_idx[0] = (uint16_t)l->names.size();
      l->names.push_back(nm);
    }
    if (!ref.empty()) {
      d.name_idx[1] = (uint16_t)l->names.size();
      d.is_number[1] = 1;
      l->names.push_back(ref);
    }
    if (!nm.empty() || !ref.empty()) {
      d.flags |= SDB_RD_FLAG_NAMES;
      d.pos_first = (uint32_t)l->pos.size();
      const int extra = road_extra(rp.src->road_class) & 3;
      if (!nm.empty()) place_names(rp.pts, level, extra, 0, code_count(nm), 0.0, &l->pos);
      // The number between the names (its shield needs no more room than a
      // four-character name).
      if (!ref.empty()) place_names(rp.pts, level, extra, 1, 4, nm.empty() ? 0.0 : 0.5, &l->pos);
      d.pos_count = (uint16_t)std::min<size_t>(l->pos.size() - d.pos_first, 4000);
      l->pos.resize(d.pos_first + d.pos_count);
    }
    if (rp.src->lamps && level <= kLampMaxLevel && (rp.starts_at_end || rp.stops_at_end)) {
      d.flags |= SDB_RD_FLAG_LAMPS;
      d.lamp_first = (uint32_t)l->lamps.size();
      if (rp.starts_at_end) l->lamps.push_back(0);
      if (rp.stops_at_end) l->lamps.push_back((uint16_t)(rp.pts.size() - 1));
      d.lamp_count = (uint16_t)(l->lamps.size() - d.lamp_first);
    }
    l->cls[d.road_class].count++;
    l->roads.push_back(d);
  }

  // Background records, by kind.
  struct BgItem {
    int kind, sub;
    bool closed;
    uint8_t scale_mask;
    const std::vector<GeoLocation_t>* pts;
  };
  std::vector<BgItem> items;
  for (auto& a : w.areas) items.push_back({a.src->kind, a.src->sub_kind, true, a.scale_mask, &a.pts});
  for (auto& l : w.lines) items.push_back({l.first->kind, l.first->sub_kind, false, 7, &l.second});
  std::stable_sort(items.begin(), items.end(), [](const BgItem& a, const BgItem& b) { return a.kind < b.kind; });
  std::vector<Layer1> l1s(1);
  for (const BgItem& it : items) {
    Layer1* l = &l1s.back();
    if (l->recs.size() >= 60000 || l->pts.size() + it.pts->size() > 200000) {
      l1s.emplace_back();
      l = &l1s.back();
    }
    BgIn b;
    b.kind = (uint8_t)it.kind;
    b.sub_kind = (uint8_t)it.sub;
    b.scale_mask = it.scale_mask;
    b.closed = it.closed;
    b.first = (uint32_t)l->pts.size();
    b.count = (uint32_t)it.pts->size();
    l->pts.insert(l->pts.end(), it.pts->begin(), it.pts->end());
    l->cls[b.kind].count++;
    l->recs.push_back(b);
  }

  Layer2 l2;
  for (const Text* t : w.texts) {
    TextIn ti;
    ti.lon = t->pos.lon;
    ti.lat = t->pos.lat;
    ti.scale_mask = 7;
    ti.kind = (uint8_t)t->kind;
    ti.priority = (int16_t)std::max(0, std::min(t->priority, 2000));
    ti.type = t->type;
    ti.name = gbk_cut(to_gbk(t->name), 254);
    l2.texts.push_back(ti);
  }
  if (w.roads.empty() && items.empty() && w.texts.empty()) return;

  size_t nblocks = std::max(l0s.size(), l1s.size());
  for (size_t b = 0; b < nblocks; ++b, ++blkno) {
    blk.blk = blkno;
    Layer0 e0;
    Layer1 e1;
    Layer0& a = b < l0s.size() ? l0s[b] : e0;
    Layer1& g = b < l1s.size() ? l1s[b] : e1;
    uint32_t next = 0;
    for (auto& cr : a.cls) {
      cr.first = (uint16_t)next;
      next += cr.count;
    }
    next = 0;
    for (auto& cr : g.cls) {
      cr.first = (uint16_t)next;
      next += cr.count;
    }
    std::vector<std::string> layers = {pack_layer0(blk, a), pack_layer1(blk, g),
                                       pack_layer2(blk, b == 0 ? l2 : Layer2())};
    SdbMeshId_t m = blk.mesh;
    out->blocks[((uint64_t)mesh_key(m) << 16) | blkno] = std::move(layers);
  }
}

}  // namespace

namespace {

struct Spelling {
  uint32_t cp;
  const char* ascii;
};
// Latin-1 Supplement and Latin Extended-A letters, and a few signs, in the
// letters of ASCII (sorted by code point).
const Spelling kLatin[] = {
    {0x00A0, " "}, {0x00C0, "A"}, {0x00C1, "A"}, {0x00C2, "A"}, {0x00C3, "A"}, {0x00C4, "A"}, {0x00C5, "A"},
    {0x00C6, "AE"}, {0x00C7, "C"}, {0x00C8, "E"}, {0x00C9, "E"}, {0x00CA, "E"}, {0x00CB, "E"}, {0x00CC, "I"},
    {0x00CD, "I"}, {0x00CE, "I"}, {0x00CF, "I"}, {0x00D0, "D"}, {0x00D1, "N"}, {0x00D2, "O"}, {0x00D3, "O"},
    {0x00D4, "O"}, {0x00D5, "O"}, {0x00D6, "O"}, {0x00D8, "O"}, {0x00D9, "U"}, {0x00DA, "U"}, {0x00DB, "U"},
    {0x00DC, "U"}, {0x00DD, "Y"}, {0x00DE, "Th"}, {0x00DF, "ss"}, {0x00E0, "a"}, {0x00E1, "a"}, {0x00E2, "a"},
    {0x00E3, "a"}, {0x00E4, "a"}, {0x00E5, "a"}, {0x00E6, "ae"}, {0x00E7, "c"}, {0x00E8, "e"}, {0x00E9, "e"},
    {0x00EA, "e"}, {0x00EB, "e"}, {0x00EC, "i"}, {0x00ED, "i"}, {0x00EE, "i"}, {0x00EF, "i"}, {0x00F0, "d"},
    {0x00F1, "n"}, {0x00F2, "o"}, {0x00F3, "o"}, {0x00F4, "o"}, {0x00F5, "o"}, {0x00F6, "o"}, {0x00F8, "o"},
    {0x00F9, "u"}, {0x00FA, "u"}, {0x00FB, "u"}, {0x00FC, "u"}, {0x00FD, "y"}, {0x00FE, "th"}, {0x00FF, "y"},
    {0x0100, "A"}, {0x0101, "a"}, {0x0102, "A"}, {0x0103, "a"}, {0x0104, "A"}, {0x0105, "a"}, {0x0106, "C"},
    {0x0107, "c"}, {0x0108, "C"}, {0x0109, "c"}, {0x010A, "C"}, {0x010B, "c"}, {0x010C, "C"}, {0x010D, "c"},
    {0x010E, "D"}, {0x010F, "d"}, {0x0110, "D"}, {0x0111, "d"}, {0x0112, "E"}, {0x0113, "e"}, {0x0114, "E"},
    {0x0115, "e"}, {0x0116, "E"}, {0x0117, "e"}, {0x0118, "E"}, {0x0119, "e"}, {0x011A, "E"}, {0x011B, "e"},
    {0x011C, "G"}, {0x011D, "g"}, {0x011E, "G"}, {0x011F, "g"}, {0x0120, "G"}, {0x0121, "g"}, {0x0122, "G"},
    {0x0123, "g"}, {0x0124, "H"}, {0x0125, "h"}, {0x0126, "H"}, {0x0127, "h"}, {0x0128, "I"}, {0x0129, "i"},
    {0x012A, "I"}, {0x012B, "i"}, {0x012C, "I"}, {0x012D, "i"}, {0x012E, "I"}, {0x012F, "i"}, {0x0130, "I"},
    {0x0131, "i"}, {0x0132, "IJ"}, {0x0133, "ij"}, {0x0134, "J"}, {0x0135, "j"}, {0x0136, "K"}, {0x0137, "k"},
    {0x0138, "q"}, {0x0139, "L"}, {0x013A, "l"}, {0x013B, "L"}, {0x013C, "l"}, {0x013D, "L"}, {0x013E, "l"},
    {0x013F, "L"}, {0x0140, "l"}, {0x0141, "L"}, {0x0142, "l"}, {0x0143, "N"}, {0x0144, "n"}, {0x0145, "N"},
    {0x0146, "n"}, {0x0147, "N"}, {0x0148, "n"}, {0x0149, "'n"}, {0x014A, "N"}, {0x014B, "n"}, {0x014C, "O"},
    {0x014D, "o"}, {0x014E, "O"}, {0x014F, "o"}, {0x0150, "O"}, {0x0151, "o"}, {0x0152, "OE"}, {0x0153, "oe"},
    {0x0154, "R"}, {0x0155, "r"}, {0x0156, "R"}, {0x0157, "r"}, {0x0158, "R"}, {0x0159, "r"}, {0x015A, "S"},
    {0x015B, "s"}, {0x015C, "S"}, {0x015D, "s"}, {0x015E, "S"}, {0x015F, "s"}, {0x0160, "S"}, {0x0161, "s"},
    {0x0162, "T"}, {0x0163, "t"}, {0x0164, "T"}, {0x0165, "t"}, {0x0166, "T"}, {0x0167, "t"}, {0x0168, "U"},
    {0x0169, "u"}, {0x016A, "U"}, {0x016B, "u"}, {0x016C, "U"}, {0x016D, "u"}, {0x016E, "U"}, {0x016F, "u"},
    {0x0170, "U"}, {0x0171, "u"}, {0x0172, "U"}, {0x0173, "u"}, {0x0174, "W"}, {0x0175, "w"}, {0x0176, "Y"},
    {0x0177, "y"}, {0x0178, "Y"}, {0x0179, "Z"}, {0x017A, "z"}, {0x017B, "Z"}, {0x017C, "z"}, {0x017D, "Z"},
    {0x017E, "z"}, {0x017F, "s"}, {0x1E9E, "SS"}, {0x2010, "-"}, {0x2013, "-"}, {0x2014, "-"}, {0x2018, "'"},
    {0x2019, "'"}, {0x201C, "\""}, {0x201D, "\""},
};

// The code point of the UTF-8 character at s (len bytes left) and its
// length; a broken sequence is one byte of code point 0.
uint32_t decode_utf8(const unsigned char* s, size_t len, size_t* used) {
  *used = 1;
  const unsigned c = s[0];
  const int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (n == 0 || (size_t)n + 1 > len) return 0;
  uint32_t cp = c & (0x3F >> n);
  for (int i = 1; i <= n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  *used = (size_t)n + 1;
  return cp;
}

}  // namespace

const char* latin_in_gbk(uint32_t cp) {
  size_t lo = 0, hi = sizeof kLatin / sizeof kLatin[0];
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kLatin[mid].cp == cp) return kLatin[mid].ascii;
    if (kLatin[mid].cp < cp) lo = mid + 1; else hi = mid;
  }
  return nullptr;
}

std::string to_gbk(const std::string& utf8, bool* changed) {
  if (changed) *changed = false;
  if (utf8.empty()) return std::string();
  iconv_t cd = iconv_open("gbk", "utf-8");
  if (cd == (iconv_t)-1) return utf8;
  std::string out;
  std::vector<char> buf(utf8.size() * 2 + 8);
  char* in = const_cast<char*>(utf8.data());
  size_t inleft = utf8.size();
  while (inleft > 0) {
    char* o = buf.data();
    size_t oleft = buf.size();
    size_t rc = iconv(cd, &in, &inleft, &o, &oleft);
    out.append(buf.data(), (size_t)(o - buf.data()));
    if (rc == (size_t)-1 && inleft > 0) {
      if (errno == E2BIG) continue;
      // A character GBK lacks (or a broken sequence): spelt in ASCII when
      // it is a Latin one, else '?'.
      size_t skip = 1;
      const uint32_t cp = decode_utf8((const unsigned char*)in, inleft, &skip);
      if (cp == 0)  // a broken sequence goes as one character
        while (skip < inleft && ((uint8_t)in[skip] & 0xC0) == 0x80) ++skip;
      const char* ascii = cp ? latin_in_gbk(cp) : nullptr;
      out += ascii ? ascii : "?";
      if (changed) *changed = true;
      in += skip;
      inleft -= skip;
    }
  }
  iconv_close(cd);
  return out;
}

std::string gbk_cut(const std::string& gbk, size_t max) {
  if (gbk.size() <= max) return gbk;
  size_t end = 0;
  for (size_t i = 0; i < gbk.size();) {
    size_t len = ((uint8_t)gbk[i] & 0x80) && i + 1 < gbk.size() ? 2 : 1;
    if (i + len > max) break;
    i += len;
    end = i;
  }
  return gbk.substr(0, end);
}

RegionData RegionBuilder::build(const std::function<void(size_t, size_t)>& progress) {
  RegionData out = data_;
  GeoRect_t range = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  auto widen = [&](const std::vector<GeoLocation_t>& pts) {
    GeoRect_t b = bbox(pts);
    range.min_lon = std::min(range.min_lon, b.min_lon);
    range.min_lat = std::min(range.min_lat, b.min_lat);
    range.max_lon = std::max(range.max_lon, b.max_lon);
    range.max_lat = std::max(range.max_lat, b.max_lat);
  };
  for (const Road& r : roads_) widen(r.pts);
  for (const Area& a : areas_) widen(a.ring);
  for (const Line& l : lines_) widen(l.pts);
  // Names, POIs and piles are written too: a region of them alone has the
  // range they span, not (0, 0, 0, 0). A name beyond the map's latitude is
  // not written, so it does not widen the range.
  for (const Text& t : texts_)
    if (t.pos.lat <= kMaxLat && t.pos.lat >= -kMaxLat) widen({t.pos});
  for (const Poi& p : pois_) widen({p.pos});
  for (const Pile& p : piles_) widen({p.pos});
  if (range.min_lon > range.max_lon) range = GeoRect_t{0, 0, 0, 0};
  out.range = range;
  {
    std::set<std::string> respelt;
    auto note = [&](const std::string& name) {
      bool changed = false;
      if (!name.empty() && !respelt.count(name) && (to_gbk(name, &changed), changed)) respelt.insert(name);
    };
    for (const Road& r : roads_) {
      note(r.name);
      note(r.ref);
    }
    for (const Text& t : texts_) note(t.name);
    for (const Poi& p : pois_) note(p.name);
    for (const Pile& p : piles_) note(p.name);
    respelt_ = respelt.size();
  }

  // Traffic inner ids: one per road that carries traffic states.
  std::vector<uint32_t> tmc_ids(roads_.size(), 0);
  uint32_t next_tmc = 1;
  for (size_t i = 0; i < roads_.size(); ++i)
    if (roads_[i].tmc && next_tmc < 0xFFFFF) {
      tmc_ids[i] = next_tmc++;
      if (roads_[i].tmc_state) {
        out.tmc[tmc_ids[i]] = roads_[i].tmc_state;
        out.tmc[tmc_ids[i] | (1u << 20)] = roads_[i].tmc_state;
      }
    }

  // Level 0 keeps every road as it is; the other levels draw roads that
  // continue one another as one.
  std::vector<JoinedRoad> whole_roads(roads_.size());
  for (size_t i = 0; i < roads_.size(); ++i) whole_roads[i].src = i;
  const std::vector<JoinedRoad> joined_roads = join_roads(roads_, tmc_ids);

  size_t total = (size_t)SDB_LEVEL_COUNT * (areas_.size() + lines_.size()) + roads_.size() +
                 (size_t)(SDB_LEVEL_COUNT - 1) * joined_roads.size(),
         done = 0;
  left_out_ = 0;
  shared_ids_ = 0;
  LinePieces line_cut;
  RingPieces ring_cut;
  for (int level = 0; level < SDB_LEVEL_COUNT; ++level) {
    std::map<Cell, MeshWork> work;
    // Shapes within half a pixel at the level's most detailed step; level
    // 0's exact.
    const double zoom = level_zoom(level), tol = level == 0 ? 0.0 : kTolerancePx;
    for (const JoinedRoad& jr : level == 0 ? whole_roads : joined_roads) {
      if (progress && (done & 0xFFF) == 0) progress(done, total);
      ++done;
      const size_t i = jr.src;
      const Road& rd = roads_[i];
      if (rd.road_class < 0 || rd.road_class >= SDB_ROAD_CLASS_COUNT || level > kRoadMaxLevel[rd.road_class])
        continue;
      std::vector<GeoLocation_t> pts = simplify(jr.points(roads_), tol, zoom);
      if (pts.size() < 2) continue;
      if (!cut_line(level, pts, max_meshes_, &line_cut)) {
        ++left_out_;
        continue;
      }
      for (auto& kv : line_cut) {
        const Cell& cr = kv.first;
        for (auto& piece : kv.second) {
          // Long pieces are split to fit the 14-bit point counts.
          for (size_t s = 0; s + 1 < piece.size(); s += kMaxRangeCount - 1) {
            size_t e = std::min(piece.size(), s + kMaxRangeCount);
            RoadPiece rp;
            rp.src = &rd;
            rp.tmc = jr.whole ? tmc_ids[i] : 0;
            rp.pts.assign(piece.begin() + (long)s, piece.begin() + (long)e);
            rp.starts_at_end = jr.whole && rp.pts.front().lon == rd.pts.front().lon &&
                               rp.pts.front().lat == rd.pts.front().lat;
            rp.stops_at_end =
                jr.whole && rp.pts.back().lon == rd.pts.back().lon && rp.pts.back().lat == rd.pts.back().lat;
            work[cr].roads.push_back(std::move(rp));
          }
        }
      }
    }
    for (const Area& a : areas_) {
      ++done;
      if (level > area_max_level(a.kind) || a.ring.size() < 3) continue;
      const GeoRect_t b = bbox(a.ring);
      if (box_px(b, zoom) < kMinFacePx) continue;
      std::vector<GeoLocation_t> ring = simplify(a.ring, tol, zoom);
      double t2 = tol;
      while (ring.size() > kMaxRangeCount) ring = simplify(a.ring, t2 = (t2 > 0 ? t2 * 2 : 1.0), zoom);
      if (ring.size() < 3) continue;
      if (!a.holes.empty()) ring = with_holes(ring, a, tol, zoom);
      // Level 0 draws every face it keeps at both its steps.
      const uint8_t mask = level == 0 ? 7 : face_scale_mask(level, b);
      if (!cut_ring(level, ring, max_meshes_, kMaxRangeCount, &ring_cut)) {
        ++left_out_;
        continue;
      }
      for (auto& kv : ring_cut) work[kv.first].areas.push_back({&a, mask, std::move(kv.second)});
    }
    for (const Line& l : lines_) {
      ++done;
      if (level > line_max_level(l)) continue;
      std::vector<GeoLocation_t> pts = simplify(l.pts, tol, zoom);
      if (pts.size() < 2) continue;
      if (!cut_line(level, pts, max_meshes_, &line_cut)) {
        ++left_out_;
        continue;
      }
      for (auto& kv : line_cut) {
        const Cell& cr = kv.first;
        for (auto& piece : kv.second) {
          for (size_t s = 0; s + 1 < piece.size(); s += kMaxRangeCount - 1) {
            size_t e = std::min(piece.size(), s + kMaxRangeCount);
            work[cr].lines.push_back({&l, std::vector<GeoLocation_t>(piece.begin() + (long)s, piece.begin() + (long)e)});
          }
        }
      }
    }
    for (const Text& t : texts_) {
      if (level > t.max_level || t.pos.lat > kMaxLat || t.pos.lat < -kMaxLat) continue;
      int64_t c, r;
      if (mesh_of(level, t.pos.lon, t.pos.lat, &c, &r)) work[{c, r}].texts.push_back(&t);
    }
    // Level-0 ids keep 13 bits of column and row, fewer than the world
    // has: meshes 8192 apart share an id, and the engine reads an id as
    // the mesh nearest its view (or the region's centre). Of meshes that
    // share one, the one nearest the centre is kept.
    std::map<uint32_t, Cell> owner;
    int64_t cc = 0, cr = 0;
    mesh_of(level, (int32_t)(((int64_t)range.min_lon + range.max_lon) / 2),
            (int32_t)(((int64_t)range.min_lat + range.max_lat) / 2), &cc, &cr);
    auto dist = [&](const Cell& c) { return std::llabs(c.first - cc) + std::llabs(c.second - cr); };
    for (auto& kv : work) {
      if (level == 0) {
        const uint32_t key = mesh_key(make_mesh_id(level, kv.first.first, kv.first.second));
        auto o = owner.find(key);
        if (o != owner.end()) {
          ++shared_ids_;
          if (dist(kv.first) >= dist(o->second)) continue;
          out.blocks.erase(out.blocks.lower_bound((uint64_t)key << 16),
                           out.blocks.upper_bound(((uint64_t)key << 16) | 0xFFFF));
        }
        owner[key] = kv.first;
      }
      pack_mesh(level, kv.first.first, kv.first.second, kv.second, &out);
    }
  }

  // POI meshes: a grid of 1/32 degree, 10-byte ids {x, y, level 0}.
  const int64_t poi_cell = kUnitsPerDegree / 32;
  std::map<uint64_t, std::vector<const Poi*>> pm;
  for (const Poi& p : pois_) {
    int64_t x = (p.pos.lon + 180LL * kUnitsPerDegree) / poi_cell - 180 * 32;
    int64_t y = (p.pos.lat + 90LL * kUnitsPerDegree) / poi_cell - 90 * 32;
    uint64_t key = ((uint64_t)(uint16_t)(int16_t)x << 16) | (uint16_t)(int16_t)y;
    pm[key].push_back(&p);
  }
  for (auto& kv : pm) {
    std::string s;
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) s.push_back((char)((v >> (8 * i)) & 0xFF));
    };
    u32((uint32_t)kv.second.size());
    for (const Poi* p : kv.second) {
      u32(p->type);
      u32((uint32_t)p->pos.lon);
      u32((uint32_t)p->pos.lat);
      std::string n = gbk_cut(to_gbk(p->name), 254);
      s.push_back((char)n.size());
      s += n;
    }
    out.poi_meshes[kv.first] = s;
  }
  out.piles = piles_;
  std::stable_sort(out.piles.begin(), out.piles.end(), [](const Pile& a, const Pile& b) { return a.id < b.id; });
  if (progress) progress(total, total);
  if (builtin_resources_) add_builtin_resources(&out);
  return out;
}

bool draws_anything(const RegionData& r) {
  if (!r.blocks.empty()) return true;
  // POI meshes are 1/32 degree high, keyed by their row.
  for (const auto& kv : r.poi_meshes) {
    const int16_t row = (int16_t)(kv.first & 0xFFFF);
    if ((int64_t)row * (kUnitsPerDegree / 32) <= kMaxLat && ((int64_t)row + 1) * (kUnitsPerDegree / 32) >= -kMaxLat)
      return true;
  }
  for (const Pile& p : r.piles)
    if (p.pos.lat <= kMaxLat && p.pos.lat >= -kMaxLat) return true;
  return false;
}

uint64_t region_hash(const RegionData& r) {
  uint64_t h = 1469598103934665603ULL;
  auto mix = [&](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ULL;
    }
  };
  mix(&r.range, sizeof r.range);
  for (auto& kv : r.blocks) {
    mix(&kv.first, 8);
    for (auto& l : kv.second) mix(l.data(), l.size());
  }
  for (auto& kv : r.poi_meshes) {
    mix(&kv.first, 8);
    mix(kv.second.data(), kv.second.size());
  }
  for (auto& p : r.piles) {
    mix(&p.id, 4);
    mix(&p.pos, 8);
    mix(p.name.data(), p.name.size());
  }
  for (auto& kv : r.resources) {
    mix(&kv.first, 4);
    mix(kv.second.data(), kv.second.size());
  }
  for (auto& kv : r.tmc) {
    mix(&kv.first, 4);
    mix(&kv.second, 2);
  }
  return h;
}

}  // namespace sdb
