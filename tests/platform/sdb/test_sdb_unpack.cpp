// Packing and unpacking of block layers: round trips, the additive layer
// rule, and a table of malformed buffers that the unpacker must refuse
// without reading out of bounds (run under ASan) and without touching the
// iterator.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_internal.h"
#include "platform/sdb/sdb_model.h"
#include "tests/platform/sdb/sdb_test_util.h"

namespace {

// Coordinate units per degree: 3600 * 2560 = 9216000. At 180 degrees that makes 1658880000, which
// still fits in an int32_t.
const double kDeg = 3600.0 * 2560.0;

// Longitude comes first, in degrees. The casts truncate toward zero, so a result can be up to one
// unit short of the exact product.
GeoLocation_t ll(double lon, double lat) { return GeoLocation_t{(int32_t)(lon * kDeg), (int32_t)(lat * kDeg)}; }

// One block with a small, consistent set of records for each of the three layers. The tests either
// compare the unpacked arrays with these fields or break one detail of them, so the counts and
// indexes below must agree with one another.
struct Fixture {
  SdbMeshBlkId_t blk;
  GeoRect_t rect;
  sdb::Layer0 l0;
  sdb::Layer1 l1;
  sdb::Layer2 l2;

  Fixture() {
    GeoLocation_t c = ll(116.3905, 39.9105);
    SdbMeshId_t m;
    sdb_get_mesh_id(0, &c, &m);
    blk.mesh = m;
    blk.blk = 3;
    sdb_get_mesh_rect(&m, &rect);
    // Turns fractions of the mesh rectangle into coordinates, so 0 to 1 stays inside the mesh
    // whichever mesh the centre falls in.
    auto in = [&](double fx, double fy) {
      return GeoLocation_t{(int32_t)(rect.min_lon + fx * (rect.max_lon - rect.min_lon)),
                           (int32_t)(rect.min_lat + fy * (rect.max_lat - rect.min_lat))};
    };
    // Road 0: class 2, 4 points, names, a lamp, a traffic id.
    for (int i = 0; i < 4; ++i) l0.pts.push_back(in(0.1 + 0.25 * i, 0.5));
    // Road 1: class 7, 2 points.
    l0.pts.push_back(in(0.2, 0.2));
    l0.pts.push_back(in(0.2, 0.8));
    sdb::RoadIn a;
    a.link_no = 0;
    a.road_class = 2;
    a.flags = SDB_RD_FLAG_NAMES | SDB_RD_FLAG_LAMPS | SDB_RD_FLAG_TMC;
    // Bit 4 carries the one-way mark. The unpacker splits it off: the round trip expects
    // extra_steps 1 and oneway 1 from this 5.
    a.extra_steps = 1 | 4;  // one way
    a.shape_first = 0;
    a.shape_count = 4;
    // The name range covers the same four points as the drawn shape. Placements count segments
    // within this range, so it offers segments 0 to 2.
    a.name_first = 0;
    a.name_count = 4;
    a.tmc = 0x12345;
    a.name_idx[0] = 0;
    a.name_idx[1] = 1;
    a.is_number[1] = 1;
    a.pos_first = 0;
    a.pos_count = 1;
    a.lamp_first = 0;
    a.lamp_count = 1;
    sdb::RoadIn b;
    b.link_no = 1;
    b.road_class = 7;
    b.shape_first = 4;
    b.shape_count = 2;
    b.name_first = 4;
    b.name_count = 2;
    l0.roads = {a, b};
    l0.cls[2] = {0, 1};
    l0.cls[7] = {1, 1};
    // Empty classes take the index where their roads would start, which keeps the table a running
    // sum: classes 0 and 1 get 0, classes 3 to 6 get 1, and those after 7 get 2.
    for (int k = 0; k < SDB_ROAD_CLASS_COUNT; ++k)
      if (l0.cls[k].count == 0) l0.cls[k].first = (uint16_t)(k <= 2 ? 0 : (k <= 7 ? 1 : 2));
    l0.names = {"\xc8\xcb\xc3\xf1\xc2\xb7", "G15"};  // GBK name, road number
    // The entry is written byte by byte because its fields are packed. The start sits in b[0], the
    // count begins at bit 6 of b[1], the direction at bit 2 of b[4], and b[5] holds the display
    // state in its low two bits with the name slot above them.
    SdbRoadNamePos_t e;
    memset(&e, 0, sizeof e);
    e.b[0] = 1;         // start segment 1
    e.b[1] = 1u << 6;   // count 1
    e.b[4] = 1 | (16 << 2);
    e.b[5] = 3 | (0 << 2);  // a display state the unpacker must clear
    l0.pos = {e};
    // A lamp is an index into the points of its road's drawn shape, so with four points 0 to 3 are
    // valid.
    l0.lamps = {2};
    // Background: a water face, a river, a subway line.
    for (int i = 0; i < 4; ++i) l1.pts.push_back(in(0.3 + 0.1 * (i & 1), 0.3 + 0.1 * (i >> 1)));
    // Points 4 and 5 belong to the river, 6 and 7 to the subway line. The records below refer to
    // them by first index and count.
    l1.pts.push_back(in(0.1, 0.1));
    l1.pts.push_back(in(0.9, 0.9));
    l1.pts.push_back(in(0.1, 0.9));
    l1.pts.push_back(in(0.9, 0.1));
    // The fields are kind, sub-kind, scale mask, closed, first point and point count. The subway
    // line, for example, is kind 21, sub-kind 1, with two points from index 6.
    sdb::BgIn f{0, 0, 7, 1, 0, 4}, r{8, 0, 3, 0, 4, 2}, s{21, 1, 7, 0, 6, 2};
    l1.recs = {f, r, s};
    uint16_t next = 0;
    // Builds the class table as a running sum over records sorted by kind: kind 0 starts at 0,
    // kinds 1 to 8 at 1, kinds 9 to 21 at 2, and the rest at 3. A new record must keep this order
    // and be counted here.
    for (int k = 0; k < SDB_BG_CLASS_COUNT; ++k) {
      l1.cls[k].first = next;
      l1.cls[k].count = (uint16_t)((k == 0 || k == 8 || k == 21) ? 1 : 0);
      next = (uint16_t)(next + l1.cls[k].count);
    }
    sdb::TextIn t1, t2;
    t1.lon = in(0.5, 0.5).lon;
    t1.lat = in(0.5, 0.5).lat;
    t1.priority = 1500;
    t1.type = 0x1000;
    t1.name = "B";
    t2 = t1;
    t2.priority = 10;
    t2.name = "A";
    // B, with priority 1500, is stored ahead of A, with priority 10, so a reader that gets A first
    // shows that the texts were sorted on the way.
    l2.texts = {t1, t2};
  }
  // Each call packs the fields as they are at that moment, so a test can change a record and pack
  // again to get a buffer with a matching length and layout.
  std::string p0() const { return sdb::pack_layer0(blk, l0); }
  std::string p1() const { return sdb::pack_layer1(blk, l1); }
  std::string p2() const { return sdb::pack_layer2(blk, l2); }
};

// Unpacks s as one layer into it and returns the unpacker's result. The heap copy is freed on
// return, so an iterator that kept pointers into the buffer would be caught when the tests read it
// afterwards.
int unpack(const std::string& s, const SdbMeshBlkId_t& blk, SdbMapIter_t* it, int32_t* status = nullptr) {
  // A heap copy of exactly the buffer's size, so ASan sees any overread.
  std::vector<uint8_t> heap(s.begin(), s.end());
  // An empty string becomes a null pointer with size 0. The free function is null because the
  // vector owns the bytes.
  SdbBufPtr_t b = {heap.empty() ? nullptr : heap.data(), (int32_t)heap.size(), nullptr};
  // The id argument is a 10-byte field; the mesh and block number fill the first six bytes and the
  // rest stay zero.
  uint8_t id[10] = {0};
  memcpy(id, &blk, 6);
  return LnkTermSdb_UnPackMapData(&b, status, 4, id, it);
}

TEST(SdbUnpack, RoundTripOfAllThreeLayers) {
  SdbTempDir dir;
  Fixture fx;
  SdbMapIter_t it;
  // An iterator has to start zeroed: a null store is what marks it as holding nothing, and the
  // first layer unpacked creates the store.
  memset(&it, 0, sizeof it);
  ASSERT_EQ(unpack(fx.p0(), fx.blk, &it), 0);
  ASSERT_EQ(unpack(fx.p1(), fx.blk, &it), 0);
  ASSERT_EQ(unpack(fx.p2(), fx.blk, &it), 0);
  // One bit per layer: 1 | 2 | 4 = 7 once all three are in.
  EXPECT_EQ(it.layers, 7);
  EXPECT_EQ(it.blk.blk, 3);

  const SdbRoadData_t* rd = it.road;
  ASSERT_EQ(rd->road_count, 2u);
  EXPECT_EQ(rd->point_count, 6u);
  EXPECT_EQ(rd->cls[2].first, 0);
  EXPECT_EQ(rd->cls[2].count, 1);
  EXPECT_EQ(rd->cls[7].first, 1);
  EXPECT_EQ(rd->recs[0].road_class, 2);
  EXPECT_EQ(rd->recs[0].shape_count, 4u);
  EXPECT_EQ(rd->recs[1].shape_first, 4u);
  EXPECT_EQ(rd->recs[0].extra_steps, 1);
  EXPECT_EQ(rd->recs[0].oneway, 1);
  EXPECT_EQ(rd->recs[1].oneway, 0);
  for (uint32_t i = 0; i < rd->point_count; ++i) {
    EXPECT_EQ(rd->shape[i].lon, fx.l0.pts[i].lon);
    EXPECT_EQ(rd->shape[i].lat, fx.l0.pts[i].lat);
    // Each point has two attribute bytes and the flag is in the second, so point 5 is checked at
    // attr[11].
    EXPECT_EQ(rd->attr[2 * i + 1] & SDB_ATTR_CONVERTED, 0);
  }
  SdbRoadNameHead_t head;
  SdbRoadNamePos_t* pos = nullptr;
  ASSERT_EQ(sdb_map_road_get_name_ptr(&it, 0, &head, &pos), 0);
  EXPECT_EQ(head.count & 0xFFF, 1);
  EXPECT_EQ(head.primary, 0);
  EXPECT_EQ(head.secondary, 1);
  EXPECT_STREQ(head.names[0].text, fx.l0.names[0].c_str());
  EXPECT_STREQ(head.names[1].text, "G15");
  int32_t is_number = head.names[1].is_number;
  EXPECT_NE(is_number, 0);
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(sdb_namepos_start(pos), 1u);
  EXPECT_EQ(sdb_namepos_count(pos), 1u);
  EXPECT_EQ(sdb_namepos_dir(pos), 16u);
  EXPECT_EQ(sdb_namepos_state(pos), 0u) << "display state starts cleared";
  // Road 1 has neither the names flag nor a traffic id, so both lookups must fail for it. Road 2
  // is one past the last road and must fail as well.
  EXPECT_NE(sdb_map_road_get_name_ptr(&it, 1, &head, &pos), 0);
  const uint8_t* lamps = nullptr;
  int32_t nl = 0;
  ASSERT_EQ(sdb_map_road_get_lamp(&it, 0, &lamps, &nl), 0);
  ASSERT_EQ(nl, 1);
  // A lamp entry is two bytes, low byte first, with a 14-bit index; the top two bits of the second
  // byte are masked off because they are not part of it.
  EXPECT_EQ(lamps[0] | ((lamps[1] & 0x3F) << 8), 2);
  SdbTmcInid_t tmc;
  ASSERT_EQ(sdb_map_road_get_tmc_inid(&it, 0, &tmc, nullptr), 0);
  EXPECT_EQ(sdb_tmc_inid(&tmc), 0x12345u);
  EXPECT_NE(sdb_map_road_get_tmc_inid(&it, 1, &tmc, nullptr), 0);
  EXPECT_NE(sdb_map_road_get_tmc_inid(&it, 2, &tmc, nullptr), 0);

  const SdbBgData_t* bg = it.bg;
  ASSERT_EQ(bg->rec_count, 3u);
  EXPECT_EQ(bg->recs[0].kind, 0u);
  EXPECT_EQ(bg->recs[0].closed, 1u);
  EXPECT_EQ(bg->recs[1].kind, 8u);
  EXPECT_EQ(bg->recs[1].scale_mask, 3u);
  EXPECT_EQ(bg->recs[2].sub_kind, 1u);
  EXPECT_EQ(bg->recs[2].first, 6u);
  EXPECT_EQ(bg->recs[2].triangulated, 0u);
  // This is an index into the background records, not the points: the subway line is record 2,
  // though its points start at 6.
  EXPECT_EQ(it.subway_first, 2);
  EXPECT_EQ(it.subway_count, 1);

  // Texts come in priority order within the asked range.
  SdbMapText_t t;
  // Only A, with priority 10, lies within 0 to 1001, so the next call must report the end. The
  // wider range below then reaches B at 1500.
  ASSERT_EQ(sdb_map_text_first(&it, &t, 0, 1001), 0);
  EXPECT_STREQ(t.name, "A");
  EXPECT_NE(sdb_map_text_next(&it, &t), 0);
  ASSERT_EQ(sdb_map_text_first(&it, &t, 0, 2001), 0);
  ASSERT_EQ(sdb_map_text_next(&it, &t), 0);
  EXPECT_STREQ(t.name, "B");
  EXPECT_EQ((int)t.type, 0x1000);
  // The call names no text, so it applies to the one the iterator stands on, here B. The text is
  // then fetched again to show that the state was stored with it, in bits 5 and 6 of flags.
  EXPECT_EQ(sdb_map_text_set_flag1(&it, SDB_DISP_SHOWN), 0);
  ASSERT_EQ(sdb_map_text_first(&it, &t, 1001, 2001), 0);
  EXPECT_EQ((t.flags >> 5) & 3, SDB_DISP_SHOWN);
  sdb_map_release(&it);
  EXPECT_EQ(it.store, nullptr);
}

// Checks that adding a layer replaces the iterator's pointer for that layer instead of filling the
// array in place, so a copy taken earlier can still be read while loading goes on.
TEST(SdbUnpack, LaterLayersNeverMoveWhatACopyPointsTo) {
  SdbTempDir dir;
  Fixture fx;
  SdbMapIter_t it;
  memset(&it, 0, sizeof it);
  ASSERT_EQ(unpack(fx.p1(), fx.blk, &it), 0);  // background first
  ASSERT_NE(it.road, nullptr) << "road data is never null once loaded";
  EXPECT_EQ(it.road->road_count, 0u);
  // A plain struct copy shares the store. Only the original is released at the end, so the copy is
  // read only before that.
  SdbMapIter_t lent = it;  // a copy lent to a paint
  SdbBgRec_t bg_before = lent.bg->recs[0];
  ASSERT_EQ(unpack(fx.p0(), fx.blk, &it), 0);
  ASSERT_EQ(unpack(fx.p2(), fx.blk, &it), 0);
  // The copy still sees its own, unchanged arrays.
  EXPECT_EQ(lent.road->road_count, 0u);
  // Layers that did not change are shared, not duplicated: both iterators point to the same
  // background data.
  EXPECT_EQ(lent.bg, it.bg);
  EXPECT_EQ(memcmp(&bg_before, &lent.bg->recs[0], sizeof bg_before), 0);
  EXPECT_EQ(lent.text->count, 0u);
  EXPECT_EQ(it.road->road_count, 2u);
  // A layer is unpacked once.
  int32_t status = 0;
  SdbMapIter_t before = it;
  EXPECT_NE(unpack(fx.p0(), fx.blk, &it, &status), 0);
  EXPECT_EQ(status, sdb::kUnpackDuplicate);
  // The whole struct is compared, so a refused duplicate may not alter any pointer, count or
  // cursor in the iterator.
  EXPECT_EQ(memcmp(&before, &it, sizeof it), 0);
  sdb_map_release(&it);
}

// Compares two routes to the same block: packed by the service and unpacked into one iterator, and
// loaded directly from the store into another. Both must give the same roads, points, background
// and texts.
TEST(SdbUnpack, ServicePackingRoundTripsThroughTheUnpacker) {
  SdbTempDir dir;
  GeoLocation_t c = test_support::map_range_centre();
  SdbMeshId_t m;
  ASSERT_EQ(sdb_get_mesh_id(1, &c, &m), 0);
  std::vector<SdbMeshBlkId_t> blocks;
  ASSERT_NO_FATAL_FAILURE(blocks_in(m, &blocks));
  ASSERT_FALSE(blocks.empty());
  for (const SdbMeshBlkId_t& b : blocks) {
    SdbBufPtr_t layers[3] = {};
    int32_t n = 0;
    // Starts at a value other than the expected 0, so the check below fails if the packer leaves
    // the flags unwritten.
    uint32_t flags = 99;
    ASSERT_EQ(LnkSvcSdb_PackMapData(&b, layers, &n, &flags), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(flags, 0u);
    SdbMapIter_t remote, local;
    memset(&remote, 0, sizeof remote);
    memset(&local, 0, sizeof local);
    uint8_t id[10] = {0};
    memcpy(id, &b, 6);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(LnkTermSdb_UnPackMapData(&layers[i], nullptr, 4, id, &remote), 0);
      // The caller owns each packed layer and frees it through the function that came with it.
      // Freeing it before the comparison also shows that the iterator keeps its own copy.
      layers[i].free_func(layers[i].data, layers[i].size);
    }
    ASSERT_EQ(sdb_map_refer(&b, 4, &local), 0);
    ASSERT_EQ(remote.road->road_count, local.road->road_count);
    ASSERT_EQ(remote.road->point_count, local.road->point_count);
    EXPECT_EQ(memcmp(remote.road->shape, local.road->shape, sizeof(GeoLocation_t) * local.road->point_count), 0);
    EXPECT_EQ(remote.bg->rec_count, local.bg->rec_count);
    EXPECT_EQ(remote.text->count, local.text->count);
    sdb_map_release(&remote);
    sdb_map_release(&local);
  }
  // A block the store does not hold.
  SdbMeshBlkId_t none = blocks[0];
  none.blk = 999;
  SdbBufPtr_t layers[3] = {};
  // Starts at 5 to show that a failed call resets the count, so that a caller looping over it
  // touches no layers.
  int32_t n = 5;
  EXPECT_NE(LnkSvcSdb_PackMapData(&none, layers, &n, nullptr), 0);
  EXPECT_EQ(n, 0);
  SdbMapIter_t it;
  memset(&it, 0, sizeof it);
  EXPECT_NE(sdb_map_refer(&none, 4, &it), 0);
}

// Byte offsets in a layer-0 buffer of the fixture.
const size_t kBody = 16, kCls0 = kBody + 20, kRoads = kCls0 + 13 * 4;
// A road record takes 38 bytes. The roads start at 16 + 20 + 13 * 4 = 88, so the class byte of
// road 1, field 2, is at 88 + 38 + 2 = 128.
size_t road_off(int i, size_t field) { return kRoads + (size_t)i * 38 + field; }
// The points follow the two roads, at 88 + 76 = 164. Each is 8 bytes, longitude then latitude, so
// the names begin after six points at 164 + 48 = 212.
const size_t kPts0 = kRoads + 2 * 38;

// Overwrites four bytes in little-endian order, whatever the host's byte order: 0x10000 is stored
// as 00 00 01 00. The string must already reach off + 4.
void put32(std::string& s, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[off + (size_t)i] = (char)((v >> (8 * i)) & 0xFF);
}
void put16(std::string& s, size_t off, uint32_t v) {
  s[off] = (char)(v & 0xFF);
  s[off + 1] = (char)((v >> 8) & 0xFF);
}

TEST(SdbUnpack, EveryTruncationIsRefused) {
  SdbTempDir dir;
  Fixture fx;
  for (const std::string& full : {fx.p0(), fx.p1(), fx.p2()}) {
    // Cuts at each length from 0 to one byte short of the full buffer, so the end falls inside
    // each field of the layer in turn.
    for (size_t n = 0; n < full.size(); ++n) {
      SdbMapIter_t it;
      memset(&it, 0, sizeof it);
      std::string cut = full.substr(0, n);
      // With the head's body length left as it was, and patched to fit.
      EXPECT_NE(unpack(cut, fx.blk, &it), 0) << n;
      // The length field occupies bytes 12 to 15, so it can be patched only once the 16-byte head
      // is whole. With a length that fits, the head no longer gives the cut away and the checks on
      // the body itself must find it.
      if (n >= 16) {
        put32(cut, 12, (uint32_t)(n - 16));
        EXPECT_NE(unpack(cut, fx.blk, &it), 0) << n;
      }
      EXPECT_EQ(it.store, nullptr);
    }
  }
}

TEST(SdbUnpack, InconsistentBuffersAreRefused) {
  SdbTempDir dir;
  Fixture fx;
  // The edit receives a fresh fixture and its packed layer. It either patches bytes in the buffer
  // or changes the fixture and packs again. The status pins down which check refuses the buffer,
  // not just that one does.
  struct Case {
    const char* what;
    int layer;
    std::function<void(Fixture&, std::string&)> edit;
    int status;
  };
  // Road ranges are packed as an 18-bit first index with a 14-bit count above it. For example, 5 |
  // (2 << 18) asks for points 5 and 6 when the layer has only 0 to 5.
  std::vector<Case> cases = {
      {"bad magic", 0, [](Fixture&, std::string& s) { s[0] = 'X'; }, sdb::kUnpackBadHead},
      {"bad version", 0, [](Fixture&, std::string& s) { s[4] = 2; }, sdb::kUnpackBadHead},
      {"layer 3", 0, [](Fixture&, std::string& s) { s[5] = 3; }, sdb::kUnpackBadHead},
      {"other block", 0, [](Fixture&, std::string& s) { s[6] = 4; }, sdb::kUnpackWrongBlock},
      {"other mesh", 0, [](Fixture&, std::string& s) { s[9] ^= 0x40; }, sdb::kUnpackWrongBlock},
      {"body longer than the buffer", 0, [](Fixture&, std::string& s) { put32(s, 12, 0xFFFFFFF0u); },
       sdb::kUnpackTruncated},
      {"trailing bytes", 0,
       [](Fixture&, std::string& s) {
         s += "xx";
         // The body length is raised with the two extra bytes, so the head agrees with the buffer
         // and the refusal has to come from bytes left over after the last record.
         put32(s, 12, (uint32_t)(s.size() - 16));
       },
       sdb::kUnpackTrailing},
      {"road count beyond 16 bits", 0, [](Fixture&, std::string& s) { put32(s, kBody, 0x10000); },
       sdb::kUnpackBadCount},
      {"huge point count", 0, [](Fixture&, std::string& s) { put32(s, kBody + 4, 0x3FFFF); },
       sdb::kUnpackTruncated},
      {"class table gap", 0, [](Fixture&, std::string& s) { put16(s, kCls0 + 7 * 4, 0); }, sdb::kUnpackBadRange},
      {"class table short", 0, [](Fixture&, std::string& s) { put16(s, kCls0 + 7 * 4 + 2, 0); },
       sdb::kUnpackBadRange},
      {"record class differs from its table entry", 0,
       [](Fixture&, std::string& s) { s[road_off(1, 2)] = 6; }, sdb::kUnpackBadValue},
      {"drawn range past the points", 0,
       [](Fixture&, std::string& s) { put32(s, road_off(1, 8), 5u | (2u << 18)); }, sdb::kUnpackBadRange},
      {"drawn range outside the converted range", 0,
       [](Fixture&, std::string& s) { put32(s, road_off(0, 12), 1u | (3u << 18)); }, sdb::kUnpackBadRange},
      {"converted range wraps", 0,
       [](Fixture&, std::string& s) { put32(s, road_off(0, 12), 0x3FFFFu | (0x3FFFu << 18)); },
       sdb::kUnpackBadRange},
      {"traffic id beyond 20 bits", 0, [](Fixture&, std::string& s) { put32(s, road_off(0, 16), 0x100000); },
       sdb::kUnpackBadValue},
      {"name index past the names", 0, [](Fixture&, std::string& s) { put16(s, road_off(0, 20), 2); },
       sdb::kUnpackBadRange},
      {"names flag without names", 0,
       [](Fixture&, std::string& s) {
         // 0xFFFF marks an absent name. Both slots are cleared and the placement count set to 0,
         // so that the flag alone is inconsistent; a remaining placement would point to an absent
         // name, which is a different error.
         put16(s, road_off(0, 20), 0xFFFF);
         put16(s, road_off(0, 22), 0xFFFF);
         put16(s, road_off(0, 26), 0);
       },
       sdb::kUnpackBadValue},
      {"placements past the table", 0, [](Fixture&, std::string& s) { put16(s, road_off(0, 26), 2); },
       sdb::kUnpackBadRange},
      {"placement first wraps", 0, [](Fixture&, std::string& s) { put32(s, road_off(0, 28), 0xFFFFFFFFu); },
       sdb::kUnpackBadRange},
      {"lamps past the table", 0, [](Fixture&, std::string& s) { put32(s, road_off(0, 32), 1); },
       sdb::kUnpackBadRange},
      {"a point outside the 16-bit model range", 0,
       [](Fixture& f, std::string& s) { put32(s, kPts0, (uint32_t)(f.rect.min_lon - (int32_t)(0.05 * kDeg))); },
       sdb::kUnpackBadPosition},
      {"a latitude past the pole", 0, [](Fixture&, std::string& s) { put32(s, kPts0 + 4, 0x7FFFFFFF); },
       sdb::kUnpackBadPosition},
      // Placement entries and lamps: edited in the records before packing.
      {"placement past the name shape", 0,
       [](Fixture& f, std::string& s) {
         // Four name points make segments 0 to 2, so one segment starting at 3 runs past the end.
         f.l0.pos[0].b[0] = 3;
         s = f.p0();
       },
       sdb::kUnpackBadRange},
      {"placement of an absent name", 0,
       [](Fixture& f, std::string& s) {
         f.l0.roads[0].name_idx[1] = 0xFFFF;
         // Moves the placement to name slot 1, which the line above made absent. Slot 0 still has
         // its name, so the names flag itself stays valid.
         f.l0.pos[0].b[5] = 1 << 2;
         s = f.p0();
       },
       sdb::kUnpackBadRange},
      {"placement of no segments", 0,
       [](Fixture& f, std::string& s) {
         f.l0.pos[0].b[1] = 0;
         s = f.p0();
       },
       sdb::kUnpackBadRange},
      {"lamp past the drawn shape", 0,
       [](Fixture& f, std::string& s) {
         // The road's drawn points are 0 to 3, so 4 is the first index out of range.
         f.l0.lamps[0] = 4;
         s = f.p0();
       },
       sdb::kUnpackBadRange},
      {"name of 65 bytes", 0,
       [](Fixture& f, std::string& s) {
         // The name is packed at 64 bytes and then lengthened by hand: the length byte at 212
         // becomes 65, one more letter goes in at 213 and the body length is adjusted. The buffer
         // stays consistent, leaving the name's length as the only error.
         f.l0.names[0] = std::string(64, 'a');
         s = f.p0();
         s[kPts0 + 6 * 8] = 65;  // length byte of the first name
         s.insert(kPts0 + 6 * 8 + 1, "a");
         put32(s, 12, (uint32_t)(s.size() - 16));
       },
       sdb::kUnpackBadValue},
      {"name with a zero byte", 0,
       [](Fixture&, std::string& s) { s[kPts0 + 6 * 8 + 1] = 0; }, sdb::kUnpackBadValue},
      // Background layer.
      {"background kind 27", 1,
       [](Fixture&, std::string& s) { s[kBody + 8 + 27 * 4] = 27; }, sdb::kUnpackBadValue},
      {"background range past the points", 1,
       [](Fixture&, std::string& s) { put32(s, kBody + 8 + 27 * 4 + 12 * 2 + 4, 7); }, sdb::kUnpackBadRange},
      {"background range wraps", 1,
       [](Fixture&, std::string& s) {
         // In 32-bit arithmetic 0xFFFFFFFF + 2 wraps to 1, which would pass a plain comparison of
         // the sum with the eight points. The check has to hold without relying on that sum.
         put32(s, kBody + 8 + 27 * 4 + 4, 0xFFFFFFFFu);
         put32(s, kBody + 8 + 27 * 4 + 8, 2);
       },
       sdb::kUnpackBadRange},
      {"background scale mask beyond 3 bits", 1,
       [](Fixture&, std::string& s) { s[kBody + 8 + 27 * 4 + 2] = 8; }, sdb::kUnpackBadValue},
      {"background record count beyond table", 1, [](Fixture&, std::string& s) { put32(s, kBody, 4); },
       sdb::kUnpackTruncated},
      // Text layer.
      {"text count beyond the buffer", 2, [](Fixture&, std::string& s) { put32(s, kBody, 1000); },
       sdb::kUnpackTruncated},
      {"text latitude past the pole", 2,
       [](Fixture&, std::string& s) { put32(s, kBody + 4 + 4, 0x80000000u); }, sdb::kUnpackBadPosition},
      {"text name with a zero byte", 2, [](Fixture&, std::string& s) { s[kBody + 4 + 15] = 0; },
       sdb::kUnpackBadValue},
  };
  for (Case& c : cases) {
    // Built anew for each case because an edit may change the fixture's records, which would
    // otherwise carry over into the next case.
    Fixture f;
    std::string s = c.layer == 0 ? f.p0() : (c.layer == 1 ? f.p1() : f.p2());
    c.edit(f, s);
    // Into an empty iterator, and into one that already holds another layer.
    SdbMapIter_t it;
    memset(&it, 0, sizeof it);
    int32_t status = -1;
    EXPECT_NE(unpack(s, f.blk, &it, &status), 0) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(it.store, nullptr) << c.what;
    SdbMapIter_t held;
    memset(&held, 0, sizeof held);
    // The layer already held must differ from the one under test, or the refusal could come from
    // the duplicate check. Text is used for cases on layers 0 and 1, background for those on layer
    // 2.
    std::string other = c.layer == 2 ? f.p1() : f.p2();
    ASSERT_EQ(unpack(other, f.blk, &held), 0) << c.what;
    // Taken after the first layer is in, so the comparison shows that a refusal leaves loaded data
    // in place and not just an empty iterator empty.
    SdbMapIter_t before = held;
    EXPECT_NE(unpack(s, f.blk, &held, &status), 0) << c.what;
    EXPECT_EQ(memcmp(&before, &held, sizeof held), 0) << c.what << ": a refused layer changed the iterator";
    sdb_map_release(&held);
  }
  // Null and negative inputs.
  SdbMapIter_t it;
  memset(&it, 0, sizeof it);
  uint8_t id[10] = {0};
  // Claims 100 bytes without any data, so the pointer must be checked apart from the size. The
  // negative size further down would read as 4294967295 if it were taken as unsigned.
  SdbBufPtr_t nulldata = {nullptr, 100, nullptr};
  EXPECT_NE(LnkTermSdb_UnPackMapData(&nulldata, nullptr, 4, id, &it), 0);
  std::string p = fx.p0();
  SdbBufPtr_t neg = {&p[0], -1, nullptr};
  EXPECT_NE(LnkTermSdb_UnPackMapData(&neg, nullptr, 4, id, &it), 0);
  EXPECT_NE(LnkTermSdb_UnPackMapData(nullptr, nullptr, 4, id, &it), 0);
  EXPECT_NE(LnkTermSdb_UnPackMapData(&neg, nullptr, 4, nullptr, &it), 0);
}

}  // namespace
