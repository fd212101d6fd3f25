// Fuzzes the map geometry layers' reading of a lent block copy: the copy's
// road and background records, class tables, point counts and model
// positions come from the input (the copy is the map database's data, so
// outside input), over a real iterator of a small block. Every layer is
// drawn at a zoom from the input. No read outside the arrays.
//
// Input: byte 0 zoom (4.5 + byte / 16), byte 1 road count, byte 2 road
// point count, byte 3 background count, byte 4 background point count,
// then the class tables (13 + 27 entries of 2 x u8), then per road 5 bytes
// (class, first, count, flags, spare), per background record 4 bytes (kind,
// first, count, sub/mask), then model positions (2 x i8 each, times 16).
#include <GLES/gl.h>
#include <stddef.h>
#include <stdint.h>

#include <list>
#include <memory>
#include <vector>

#include "ground/map_scale.h"
#include "data/data_provider.h"
#include "render/gldraw.h"
#include "tests/data/iter/iter_fixture.h"

// ---------------------------------------------------------------------------
// GL stubs: state calls do nothing; a draw reads every vertex it is given.

namespace {
const GLfloat* g_vertices = nullptr;
GLint g_vertex_size = 2;
volatile float g_sink = 0;
}  // namespace

extern "C" {
void glEnable(GLenum) {}
void glDisable(GLenum) {}
void glBlendFunc(GLenum, GLenum) {}
void glEnableClientState(GLenum) {}
void glDisableClientState(GLenum) {}
void glAlphaFunc(GLenum, GLclampf) {}
void glMatrixMode(GLenum) {}
void glLoadIdentity(void) {}
void glPushMatrix(void) {}
void glPopMatrix(void) {}
void glTranslatef(GLfloat, GLfloat, GLfloat) {}
void glRotatef(GLfloat, GLfloat, GLfloat, GLfloat) {}
void glScalef(GLfloat, GLfloat, GLfloat) {}
void glColor4f(GLfloat, GLfloat, GLfloat, GLfloat) {}
void glBindTexture(GLenum, GLuint) {}
void glPixelStorei(GLenum, GLint) {}
void glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {}
void glTexEnvi(GLenum, GLenum, GLint) {}
void glTexParameteri(GLenum, GLenum, GLint) {}
void glTexParameterf(GLenum, GLenum, GLfloat) {}
void glGenTextures(GLsizei n, GLuint* t) {
  for (GLsizei i = 0; i < n; ++i) t[i] = (GLuint)(i + 1);
}
void glDeleteTextures(GLsizei, const GLuint*) {}
void glVertexPointer(GLint size, GLenum, GLsizei, const void* p) {
  g_vertex_size = size;
  g_vertices = static_cast<const GLfloat*>(p);
}
void glDrawArrays(GLenum, GLint first, GLsizei count) {
  float s = 0;
  for (GLsizei i = 0; i < count * g_vertex_size; ++i) s += g_vertices[first * g_vertex_size + i];
  g_sink = s;
}
}

namespace {

struct Reader {
  const uint8_t* d;
  size_t n, i = 0;
  uint8_t u8() { return i < n ? d[i++] : 0; }
};

// A real iterator of a small block, so that triangles exist for the first
// record indexes.
struct Setup {
  iter_test::RegionDir dir;
  std::unique_ptr<iter_test::BlockBuilder> b;
  std::unique_ptr<CMapIter> it;
  Setup() {
    b.reset(new iter_test::BlockBuilder(1, iter_test::test_centre()));
    for (int k = 0; k < 4; ++k) b->add_road(k, {{1800, 2000.0 + k}, {2200, 2000.0 + k}}, SDB_RD_FLAG_TMC, 2);
    b->add_bg(2, 0, 7, {{1900, 1900}, {2100, 1900}, {2100, 2100}, {1900, 2100}});
    b->add_bg(8, 0, 7, {{1800, 1990}, {2200, 1990}});
    b->add_bg(SDB_BG_SUBWAY, 1, 7, {{1800, 1980}, {2200, 1980}});
    it.reset(b->make_iter());
    iter_test::FreeCounter::reset();  // the merged layer buffers came back
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup();
  Reader r{data, size};
  const float zoom = 4.5f + r.u8() / 16.0f;
  const uint32_t roads = r.u8(), road_pts = r.u8(), bgs = r.u8(), bg_pts = r.u8();

  SdbRoadData_t rd;
  memset(&rd, 0, sizeof rd);
  SdbBgData_t bg;
  memset(&bg, 0, sizeof bg);
  for (auto& c : rd.cls) c = {r.u8(), r.u8()};
  for (auto& c : bg.cls) c = {r.u8(), r.u8()};
  std::vector<SdbRDRec_t> rrecs(roads);
  for (SdbRDRec_t& x : rrecs) {
    memset(&x, 0, sizeof x);
    x.road_class = r.u8() % 13;
    x.shape_first = r.u8();
    x.shape_count = r.u8();
    x.flags = r.u8();
    r.u8();
  }
  std::vector<SdbBgRec_t> brecs(bgs);
  for (SdbBgRec_t& x : brecs) {
    memset(&x, 0, sizeof x);
    x.kind = r.u8() % 27;
    x.first = r.u8();
    x.count = r.u8();
    uint8_t m = r.u8();
    x.sub_kind = m & 7;
    x.scale_mask = m >> 5;
  }
  std::vector<SdbMdlPos_t> rmdl(road_pts), bmdl(bg_pts);
  for (SdbMdlPos_t& p : rmdl) p = {(int16_t)(1900 + (int8_t)r.u8() * 16), (int16_t)(1900 + (int8_t)r.u8() * 16)};
  for (SdbMdlPos_t& p : bmdl) p = {(int16_t)(1900 + (int8_t)r.u8() * 16), (int16_t)(1900 + (int8_t)r.u8() * 16)};
  rd.road_count = roads;
  rd.recs = rrecs.empty() ? nullptr : rrecs.data();
  rd.mdl = rmdl.empty() ? nullptr : rmdl.data();
  rd.point_count = road_pts;
  bg.rec_count = bgs;
  bg.recs = brecs.empty() ? nullptr : brecs.data();
  bg.mdl = bmdl.empty() ? nullptr : bmdl.data();
  bg.point_count = bg_pts;

  std::list<CMapIterObj_t> list(1);
  CMapPair_t pair;
  pair.iter = setup->it.get();
  pair.db_iter = *setup->it->get_db_iter();
  pair.db_iter.road = &rd;
  pair.db_iter.bg = &bg;
  list.back().blocks[setup->b->blk] = pair;

  MapUtils mu;
  const double f = mu.getPowZoom((double)zoom - setup->b->zoom);
  glDrawParam_t p;
  p.zoom = zoom;
  p.tile_center_x = (setup->b->origin.x + 2000.0) * f;
  p.tile_center_y = (setup->b->origin.y + 2000.0) * f;
  p.center_lon = map_lon_of_world_x(zoom, p.tile_center_x);
  p.center_lat = map_lat_of_world_y(zoom, p.tile_center_y);
  p.eye_distance = 700;
  const glm::dvec2 q[5] = {{-480, -480}, {480, -480}, {480, 480}, {-480, 480}, {-480, -480}};
  for (int i = 0; i < 5; ++i) p.ground_quad[i] = q[i];
  wd_gldraw_ground(&p, glm::tvec3<float>(1, 1, 1));
  wd_gldraw_face_line(&p, &list);
  wd_gldraw_subway(&p, &list);
  wd_gldraw_road(&p, &list);
  wd_gldraw_tmc_triangle(&p, &list);
  return 0;
}
