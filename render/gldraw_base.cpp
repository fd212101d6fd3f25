// Drawing base of the GL layers: the paired state sets, the model-view
// set-ups, the atlas texture names, GBK strings and the conservative
// visibility tests that let the layers skip geometry outside the view.
#include <GLES/gl.h>
#include <iconv.h>
#include <math.h>
#include <string.h>

#include "data/cmap_iter.h"
#include "ground/map_scale.h"
#include "render/gldraw.h"
#include "themes/wd_theme.h"
#include "render/gldraw_dormant.h"
#include "render/gldraw_gbk.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_textures.h"
#include "render/gldraw_triangles.h"
#include "render/gldraw_vbuf.h"

// Keeps the OpenGL ES 1 state, texture tables, string conversion and visibility tests that map
// layers share. Texture calls work on the table the calling thread has selected with
// wd_gldraw_use_textures, or on the global one; init creates the names and fills the atlases,
// rebind refreshes them when the atlas generation has moved on, and uninit clears the table. The
// state functions come in pairs around a layer's draw calls and need a current GL context. The
// visibility tests err towards drawing: they reject geometry only when all its points lie beyond
// one edge of the view rectangle.
uint32_t g_texture_id[WD_TEXTURE_SLOTS] = {};
// Up to 64 bytes of text and a terminating zero.
char g_gldraw_roadname[65] = {};

// ---------------------------------------------------------------------------
// State sets.

void enable_glstates() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Without culling, triangles of either winding are drawn.
  glDisable(GL_CULL_FACE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  // An array left enabled by an earlier layer would make glDrawArrays read through that layer's
  // old pointer.
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void disable_glstates() {
  glDisableClientState(GL_COLOR_ARRAY);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
}

int wd_glconfig_enable_icon_text(bool depth) {
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_LOGIC_OP);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_ALPHA_TEST);
  // Fully transparent pixels are dropped before the depth write, so the empty part of an icon
  // cannot hide what is drawn behind it.
  glAlphaFunc(GL_NOTEQUAL, 0);
  if (depth)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  return 0;
}

int wd_glconfig_disable_icon_text() {
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  // Switched off whatever depth was passed to the enable call, so the pair needs no memory of it.
  glDisable(GL_DEPTH_TEST);
  return 0;
}

// ---------------------------------------------------------------------------
// Cameras.

int wd_gldraw_config_text_camera(glDrawParam_t* param) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (param) glTranslatef(0, 0, -(GLfloat)param->eye_distance);
  return 0;
}

// GL applies the last call to a vertex first: the ground is turned by the rotation, then tilted
// about the x axis, then moved away from the eye. Swapping the calls would tilt about an axis that
// turns with the map. A null param leaves the identity matrix.
int wd_gldraw_config_3d_camera(glDrawParam_t* param) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (!param) return 0;
  glTranslatef(0, 0, -(GLfloat)param->eye_distance);
  glRotatef((GLfloat)param->tilt, 1, 0, 0);
  glRotatef(-(GLfloat)param->rotation, 0, 0, 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Textures.

int wd_gldraw_bind_texture(uint32_t name, int format, texture_graph_t* graph) {
  struct Fmt {
    GLenum format, type;
    GLint wrap;  // 0: left at the default
  };
  // Indexed by the format argument; the range test on format below must change together with the
  // number of rows.
  static const Fmt kFormats[5] = {
      {GL_RGBA, GL_UNSIGNED_BYTE, GL_REPEAT},
      {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_REPEAT},
      {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_CLAMP_TO_EDGE},
      {GL_ALPHA, GL_UNSIGNED_BYTE, 0},
      {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_REPEAT},
  };
  // The image and the parameters set below go to whatever texture is bound, so this comes first.
  glBindTexture(GL_TEXTURE_2D, name);
  bool known = format >= 0 && format <= 4;
  // Without a usable image the texture keeps the storage it has and only its parameters are set.
  if (known && graph && graph->width > 0 && graph->height > 0) {
    const Fmt& f = kFormats[format];
    // Rows are tightly packed. With GL's default alignment of 4, a 5-pixel-wide GL_ALPHA row would
    // be read as 8 bytes and the image would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)f.format, graph->width, graph->height, 0, f.format, f.type,
                 graph->pixels);
  }
  // The environment mode belongs to the texture unit, not to the texture, so it is set even for an
  // unknown format.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  if (!known) return 0;
  const Fmt& f = kFormats[format];
  // Only level 0 is uploaded. GL's default minifying filter expects mipmaps and would leave the
  // texture incomplete, hence unusable.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (f.wrap == GL_CLAMP_TO_EDGE) {
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLfloat)GL_CLAMP_TO_EDGE);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLfloat)GL_CLAMP_TO_EDGE);
  } else if (f.wrap) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, f.wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, f.wrap);
  }
  return 0;
}

namespace {

// The table the calling thread's layers bind from; null: g_texture_id.
thread_local wd_texture_table* tl_textures = nullptr;
uint32_t g_texture_generation = 0;  // of g_texture_id

// Must choose by the same test as current_generation, or one table's names would be judged by
// another table's generation.
uint32_t* current_table() { return tl_textures ? tl_textures->id : g_texture_id; }
uint32_t* current_generation() { return tl_textures ? &tl_textures->generation : &g_texture_generation; }

// Uploads one atlas image into a slot; an atlas that does not exist gives
// the slot its parameters only.
void upload(const uint32_t* table, int slot, int format, int (*info)(texture_graph_t*)) {
  texture_graph_t g = {nullptr, 0, 0};
  // An info function reports success with 0; on failure g is not passed on.
  bool have = info && info(&g) == 0;
  wd_gldraw_bind_texture(table[slot], format, have ? &g : nullptr);
}

int common_text_info(texture_graph_t* g) { return utils_common_font_info(false, g); }
int common_road_info(texture_graph_t* g) { return utils_common_font_info(true, g); }

}  // namespace

void wd_gldraw_use_textures(wd_texture_table* table) {
  // Selected before the check, because the rebind works on the current table. Passing null returns
  // to g_texture_id without any refresh.
  tl_textures = table;
  if (table && table->id[WD_TEX_COMMON_TEXT] && table->generation != utils_atlas_generation())
    wd_gldraw_textrue_resource_rebind();
}

uint32_t wd_gldraw_texture_name(int slot) {
  // Name 0 is GL's default texture, so a bad slot binds that instead of reading outside the table.
  return slot >= 0 && slot < WD_TEXTURE_SLOTS ? current_table()[slot] : 0;
}

void wd_gldraw_bind_slot(int slot) { glBindTexture(GL_TEXTURE_2D, wd_gldraw_texture_name(slot)); }

int wd_gldraw_texture_resource_init(wd_texture_table* table) {
  // A context set up anew: buffers remembered for it are not its own.
  wd_vbuf::reset_context(false);
  // The generation is recorded before the uploads: if an atlas changes meanwhile, the stored
  // number is already old and the next wd_gldraw_use_textures uploads again.
  uint32_t* t = table ? table->id : current_table();
  *(table ? &table->generation : current_generation()) = utils_atlas_generation();
  glGenTextures(WD_TEXTURE_SLOTS, t);
  upload(t, WD_TEX_COMMON_TEXT, 1, common_text_info);
  upload(t, WD_TEX_DISTANCE, 1, utils_distance_font_graph_info);
  upload(t, WD_TEX_TEXT_GLYPHS, 1, nullptr);
  upload(t, WD_TEX_ALPHA_GLYPHS, 3, nullptr);
  upload(t, WD_TEX_COMMON_ROAD, 1, common_road_info);
  upload(t, WD_TEX_ROAD_GLYPHS, 1, nullptr);
  upload(t, 7, 1, nullptr);
  upload(t, WD_TEX_ICONS, 0, utils_poi_icon_graph_info);
  upload(t, WD_TEX_ROAD_NUMBERS, 0, utils_roadno_graph_info);
  upload(t, WD_TEX_SKY, 0, utils_sky_bmp_graph_info);
  glBindTexture(GL_TEXTURE_2D, 0);
  return 0;
}

int wd_gldraw_texture_resource_init() { return wd_gldraw_texture_resource_init(nullptr); }

int wd_gldraw_textrue_resource_rebind() {
  const uint32_t* t = current_table();
  // glGenTextures fills the whole table in one call, so one slot answers for all of them.
  if (!t[WD_TEX_COMMON_TEXT]) return 0;  // names not made in this context
  *current_generation() = utils_atlas_generation();
  upload(t, WD_TEX_COMMON_TEXT, 1, common_text_info);
  upload(t, WD_TEX_COMMON_ROAD, 1, common_road_info);
  upload(t, WD_TEX_DISTANCE, 1, utils_distance_font_graph_info);
  upload(t, WD_TEX_SKY, 0, utils_sky_bmp_graph_info);
  // Init gave this slot its parameters only; its image first arrives here.
  upload(t, WD_TEX_ALPHA_GLYPHS, 3, utils_font_alpha_info);
  glBindTexture(GL_TEXTURE_2D, 0);
  return 0;
}

// Works on the current table, so the table to release must be selected first, with its context
// current. The zeroed names make a later rebind return early.
int wd_gldraw_texture_resource_uninit() {
  wd_vbuf::reset_context(true);
  uint32_t* t = current_table();
  glDeleteTextures(WD_TEXTURE_SLOTS, t);
  memset(t, 0, sizeof(uint32_t) * WD_TEXTURE_SLOTS);
  return 0;
}

// ---------------------------------------------------------------------------
// Strings.

int get_gbk_string_code(const char* str, uint32_t* codes, uint32_t capacity) {
  if (!str || !codes) return 0;
  // Through plain char, which may be signed, byte 0xB0 could widen to 0xFFFFFFB0 and spoil the
  // code.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(str);
  uint32_t n = 0;
  // Capacity is tested once per code, so a two-byte code is never cut in half. Bytes 41 B0 A1 give
  // the two codes 0x41 and 0xA1B0.
  while (*p && n < capacity) {
    uint32_t c = *p++;
    // A lead byte never swallows the terminator.
    if ((c & 0x80) && *p) c |= (uint32_t)*p++ << 8;
    codes[n++] = c;
  }
  return (int)n;
}

// No limit is applied: codes needs room for as many entries as str has bytes. No terminating code
// is written.
int get_gbk_string_code(char* str, uint32_t* codes) {
  return get_gbk_string_code(static_cast<const char*>(str), codes, UINT32_MAX);
}

int _code_convert(char* from, char* to, char* in, uint32_t in_len, char* out, uint32_t out_size) {
  if (!out || out_size == 0) return -1;
  // Cleared before the other arguments are checked, so those failures also leave an empty string.
  memset(out, 0, out_size);
  if (!from || !to || (!in && in_len)) return -1;
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return -1;
  char* src = in;
  size_t left = in_len;
  char* dst = out;
  size_t room = out_size - 1;  // keeps the terminator
  size_t r = iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  // Partial output is wiped rather than returned. Three Chinese characters, 6 bytes in GBK,
  // commonly take 9 in UTF-8, so out_size 10 succeeds and 9 fails.
  if (r == (size_t)-1 || left != 0) {
    memset(out, 0, out_size);
    return -1;
  }
  return 0;
}

int _g2u(char* in, uint32_t in_len, char* out, uint32_t out_size) {
  char from[] = "gbk", to[] = "utf-8";
  return _code_convert(from, to, in, in_len, out, out_size);
}

int _u2g(char* in, int in_len, char* out, int out_size) {
  // Tested before the casts: a length of -1 would turn into 4294967295. Unlike later failures,
  // this one leaves out untouched.
  if (in_len < 0 || out_size <= 0) return -1;
  char from[] = "utf-8", to[] = "gbk";
  return _code_convert(from, to, in, (uint32_t)in_len, out, (uint32_t)out_size);
}

int wd_gldraw_get_road_name(char* name) {
  if (!name) return 0;
  // At most 64 bytes are copied, plus the zero, so name needs room for 65.
  size_t n = strnlen(g_gldraw_roadname, sizeof g_gldraw_roadname - 1);
  memcpy(name, g_gldraw_roadname, n);
  name[n] = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Visibility.

int _wd_location_translate(Location_t* loc, glm::tvec2<double>& centre, float scale, Location_t& origin) {
  if (!loc) return 0;
  // In double: world pixels reach 2^28 at zoom 20, beyond float's step.
  double x = trunc((double)loc->x + centre.x);
  // Truncated once before scaling and once after. With loc 10, centre 1000.7, scale 2 and origin
  // 2000: 1010.7 becomes 1010, then 2020, and the result is 20.
  double y = trunc((double)loc->y + centre.y);
  loc->x = (int32_t)(trunc(x * (double)scale) - origin.x);
  loc->y = (int32_t)(trunc(y * (double)scale) - origin.y);
  return 0;
}

// Takes the bounding box of the four ground corners and moves its two extreme corners into the
// coordinates of a block at origin. A tilted or turned view gives a box larger than the quad,
// which suits a conservative test. A positive scale keeps x0 <= x1 and y0 <= y1.
int _wd_rect_transform(Rect_t& rect, glDrawParam_t* param, float scale, Location_t& origin) {
  int32_t x0 = (int32_t)param->ground_quad[0].x, x1 = x0;
  int32_t y0 = (int32_t)param->ground_quad[0].y, y1 = y0;
  for (int i = 1; i < 4; ++i) {
    int32_t x = (int32_t)param->ground_quad[i].x, y = (int32_t)param->ground_quad[i].y;
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
  }
  glm::tvec2<double> c(param->tile_center_x, param->tile_center_y);
  Location_t a = {x0, y0}, b = {x1, y1};
  _wd_location_translate(&a, c, scale, origin);
  _wd_location_translate(&b, c, scale, origin);
  rect.x0 = a.x;
  rect.y0 = a.y;
  rect.x1 = b.x;
  rect.y1 = b.y;
  return 0;
}

// Returns 1 when the segment can be skipped. 0 means only that it may be visible: for a rectangle
// from 0 to 10, the segment (-5,5) to (5,20) passes outside the corner and still gives 0. Points
// exactly on an edge count as inside.
int _wd_line_is_on_one_side(SdbMdlPos_t* a, SdbMdlPos_t* b, Rect_t* r) {
  if (a->x < r->x0 && b->x < r->x0) return 1;
  if (a->x > r->x1 && b->x > r->x1) return 1;
  if (a->y < r->y0 && b->y < r->y0) return 1;
  if (a->y > r->y1 && b->y > r->y1) return 1;
  return 0;
}

int _wd_points_is_on_one_side(Point2D_t* a, Point2D_t* b, Point2D_t* c, Rect_t* r) {
  float x0 = (float)r->x0, x1 = (float)r->x1, y0 = (float)r->y0, y1 = (float)r->y1;
  if (a->x < x0 && b->x < x0 && c->x < x0) return 1;
  if (a->x > x1 && b->x > x1 && c->x > x1) return 1;
  if (a->y < y0 && b->y < y0 && c->y < y0) return 1;
  if (a->y > y1 && b->y > y1 && c->y > y1) return 1;
  return 0;
}

// Returns 1 at the first triangle that may be visible, the opposite sense of the one-side tests. n
// counts vertices: 7 give two triangles and the last vertex is ignored; fewer than 3 give 0.
int _wd_triangles_check(Point2D_t* v, int n, Rect_t* r) {
  for (int i = 0; i + 2 < n; i += 3)
    if (!_wd_points_is_on_one_side(&v[i], &v[i + 1], &v[i + 2], r)) return 1;
  return 0;
}

// Each vertex from the third on closes a triangle with the two before it, so 5 vertices give 3
// tests.
int _wd_triangle_strip_check(Point2D_t* v, int n, Rect_t* r) {
  for (int i = 0; i + 2 < n; ++i)
    if (!_wd_points_is_on_one_side(&v[i], &v[i + 1], &v[i + 2], r)) return 1;
  return 0;
}

// Vertex 0 is shared by all triangles: 5 vertices test (0,1,2), (0,2,3) and (0,3,4).
int _wd_triangle_fan_check(Point2D_t* v, int n, Rect_t* r) {
  for (int i = 1; i + 1 < n; ++i)
    if (!_wd_points_is_on_one_side(&v[0], &v[i], &v[i + 1], r)) return 1;
  return 0;
}

int _wd_check_triangle_display(PolylineTriangle_t* prim, Rect_t* r) {
  if (!prim || !prim->data || !r) return 0;
  // The data must start with prim->count packed positions; any other mode than the three below
  // counts as not visible.
  Point2D_t* v = reinterpret_cast<Point2D_t*>(prim->data);
  switch (prim->mode) {
    case GL_TRIANGLES:
      return _wd_triangles_check(v, prim->count, r);
    case GL_TRIANGLE_STRIP:
      return _wd_triangle_strip_check(v, prim->count, r);
    case GL_TRIANGLE_FAN:
      return _wd_triangle_fan_check(v, prim->count, r);
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Dormant helpers.

glm::tvec2<double> _calc_tile_center(const glm::tvec2<double>* lonlat, double zoom) {
  // Adding 0.5 before truncating rounds a non-negative world pixel to the nearest whole one:
  // 1234.6 becomes 1235.
  double x = trunc(map_world_x((float)zoom, lonlat->x) + 0.5);
  double y = trunc(map_world_y((float)zoom, lonlat->y) + 0.5);
  return glm::tvec2<double>(x, y);
}

int wd_frustum_to_ortho(glDrawParam_t* param, glm::tvec2<double>* p) {
  const double k = 3.141592653589793 / 180;
  double a = -param->rotation * k, t = -param->tilt * k, d = param->eye_distance;
  double x1 = p->x * cos(a) - p->y * sin(a);
  double y1 = p->x * sin(a) + p->y * cos(a);
  // Distance from the eye along the view axis, matching the 3D camera's transform. With d 1000,
  // tilt 30, no rotation or offsets and y -200, depth is 1100 and the resulting y is about -157.5.
  double depth = d + y1 * sin(t);
  if (depth == 0) return -1;  // on the eye plane: no screen position
  p->x = (param->screen_offset_x + x1) * d / depth;
  p->y = (param->screen_offset_y + y1 * cos(t)) * d / depth;
  return 0;
}

namespace {

// The user traffic-camera list that UserSettingEEyeFilter fills.
struct wd_EEye_t {
  int32_t x;
  int32_t y;
  uint32_t value;
};
enum { kEEyeMax = 100 };
wd_EEye_t g_wd_EEye[kEEyeMax];
// Also the index of the next free entry; entries at or beyond it are not valid.
int g_wd_EEye_count = 0;

}  // namespace

int UserSettingEEyeFilter(const tagEEye_t* camera, void* box) {
  if (!camera || !box) return 0;
  const int32_t* b = static_cast<const int32_t*>(box);
  // Sorts the corners, so the test below works whichever two opposite corners the box holds.
  const int32_t x_lo = b[0] < b[2] ? b[0] : b[2], x_hi = b[0] < b[2] ? b[2] : b[0];
  const int32_t y_lo = b[1] < b[3] ? b[1] : b[3], y_hi = b[1] < b[3] ? b[3] : b[1];
  // Cameras on the box edge are left out, and once the list is full further ones are dropped
  // without notice, as the result is 0 either way.
  if (camera->x > x_lo && camera->x < x_hi && camera->y > y_lo && camera->y < y_hi && g_wd_EEye_count < kEEyeMax)
    g_wd_EEye[g_wd_EEye_count++] = wd_EEye_t{camera->x, camera->y, camera->value};
  return 0;
}

// Returns the number of stored cameras for any index, so -1 just asks for the count. The outputs
// are written only for a valid index, and each may be null.
int wd_test_user_eeye(int index, int32_t* x, int32_t* y, uint32_t* value) {
  if (index < 0 || index >= g_wd_EEye_count) return g_wd_EEye_count;
  if (x) *x = g_wd_EEye[index].x;
  if (y) *y = g_wd_EEye[index].y;
  if (value) *value = g_wd_EEye[index].value;
  return g_wd_EEye_count;
}

// The filter appends, so without this call the cameras of successive traversals pile up in the
// list.
void wd_test_user_eeye_clear() { g_wd_EEye_count = 0; }

int wd_bind_test_alpha() { return 0; }
int wd_gldraw_test_alpha(glDrawParam_t*) { return 0; }

// The user traffic-camera switch is read; no layer draws those cameras.
int wd_gldraw_user_eeye(glDrawParam_t*) {
  (void)world_map::wd_theme::is_user_EEye_enable();
  return 0;
}
