// Label batches and the drawing and projection helpers of the text layers.
#include "render/gldraw_label.h"

#include <GLES/gl.h>
#include <math.h>
#include <stdlib.h>

#include <new>

#include "render/gldraw.h"
#include "render/gldraw_textures.h"
#include "render/utils_atlas_impl.h"

namespace {

// Free blocks by size class (2^4 .. 2^47 bytes), linked through their
// first word.
struct FreeBlock {
  FreeBlock* next;
};
FreeBlock* g_free_blocks[48];

// Picks the smallest power of two that holds the bytes, never below 16, so a free block has room
// for its link. One quad of 48 bytes gets class 6 (64 bytes), five quads of 240 bytes get class 8
// (256 bytes).
int size_class(size_t bytes) {
  int c = 4;
  while (c < 47 && ((size_t)1 << c) < bytes) ++c;
  return c;
}

}  // namespace

// Pops the head of the class's free list and goes to the heap only when that list is empty. A
// reused block still holds old data, including the link in its first word.
void* wd_label_block_get(size_t bytes) {
  const int c = size_class(bytes);
  if (FreeBlock* b = g_free_blocks[c]) {
    g_free_blocks[c] = b->next;
    return b;
  }
  void* p = malloc((size_t)1 << c);
  if (!p) throw std::bad_alloc();
  return p;
}

// The byte count must fall in the same class as the one given to wd_label_block_get, or the block
// lands in a list of another size. The allocator ensures this by passing the same n to both.
// Blocks are kept for reuse and not handed back to the heap.
void wd_label_block_put(void* block, size_t bytes) {
  if (!block) return;
  const int c = size_class(bytes);
  FreeBlock* b = static_cast<FreeBlock*>(block);
  b->next = g_free_blocks[c];
  g_free_blocks[c] = b;
}

wd_label_batch _text_map;
wd_label_batch _icon_map;
wd_label_batch name_map;
wd_label_batch roadno_icon_map;
wd_label_batch roadno_name_map;

namespace wd_label {

namespace {

glm::dvec2 to_screen(const glDrawParam_t* p, const glm::dvec4& clip) {
  const glm::dvec4& vp = p->viewport;
  const double w = clip.w != 0 ? clip.w : 1e-12;
  // Normalised -1..1 maps onto the viewport: x = 0.5 in a viewport starting at 0 and 800 wide
  // gives (0.25 + 0.5) x 800 = 600.
  return glm::dvec2(vp.x + (clip.x / w * 0.5 + 0.5) * vp.z, vp.y + (clip.y / w * 0.5 + 0.5) * vp.w);
}

// Vertex and texture coordinate arrays of one draw: two triangles per
// quad. Kept from frame to frame (paint lock), so drawing allocates only
// when a frame has more quads than any before.
struct Scratch {
  std::vector<GLfloat> xyz;
  std::vector<GLfloat> uv;
};
Scratch& scratch() {
  // Allocated once and never deleted, so no destructor runs on it at program exit.
  static Scratch* s = new Scratch;
  return *s;
}

// Triangle corners of a quad in strip order 0, 1, 2, 3: (0, 1, 2), (2, 1, 3).
const int kCorner[6] = {0, 1, 2, 2, 1, 3};

int common_text_coords(uint32_t code, TextureInfo_t* out) { return utils_common_font_get(false, code, out); }
int common_road_coords(uint32_t code, TextureInfo_t* out) { return utils_common_font_get(true, code, out); }
int glyph_coords(uint32_t code, TextureInfo_t* out) { return utils_font_texture_find(code, out); }

// Draws the quads of the keys that pass `take` (all when null).
void draw_keys(const wd_label_batch& b, int slot, bool bind, bool set_filter, int filter,
               int (*look_up)(uint32_t, TextureInfo_t*), bool (*take)(uint32_t, bool), bool roadname) {
  Scratch& s = scratch();
  // clear() keeps the capacity, which is what lets later frames reuse the memory.
  s.xyz.clear();
  s.uv.clear();
  for (const auto& kv : b) {
    if (take && !take(kv.first, roadname)) continue;
    TextureInfo_t t;
    if (look_up(kv.first, &t) != 0) continue;
    for (const Vertices_t& q : kv.second)
      for (int c : kCorner) {
        s.xyz.insert(s.xyz.end(), q.v + 3 * c, q.v + 3 * c + 3);
        s.uv.push_back(t.uv[2 * c]);
        s.uv.push_back(t.uv[2 * c + 1]);
      }
  }
  // With nothing to draw, neither the texture binding nor its filters are touched.
  if (s.xyz.empty()) return;
  if (bind) wd_gldraw_bind_slot(slot);
  if (set_filter) {
    // Filters belong to the bound texture, so they must be set after the bind above or after the
    // caller's own.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  }
  glVertexPointer(3, GL_FLOAT, 0, s.xyz.data());
  glTexCoordPointer(2, GL_FLOAT, 0, s.uv.data());
  // Three floats make a vertex: one quad gives 18 floats and so 6 vertices.
  glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(s.xyz.size() / 3));
}

bool in_common(uint32_t code, bool roadname) { return utils_common_font_find(roadname, code) == 0; }
bool not_in_common(uint32_t code, bool roadname) { return !in_common(code, roadname); }

}  // namespace

glm::dvec2 project_eye(const glDrawParam_t* p, const glm::dvec3& eye) {
  return to_screen(p, p->proj * glm::dvec4(eye, 1.0));
}

glm::dvec2 project_model(const glDrawParam_t* p, const glm::dvec3& model) {
  return to_screen(p, p->mvp * glm::dvec4(model, 1.0));
}

// Needs at least one point, since pts[0] seeds both corners.
ScreenBox box_of(const glm::dvec2* pts, int n) {
  double x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
  for (int i = 1; i < n; ++i) {
    x0 = fmin(x0, pts[i].x);
    x1 = fmax(x1, pts[i].x);
    y0 = fmin(y0, pts[i].y);
    y1 = fmax(y1, pts[i].y);
  }
  // Far outside any canvas a box is only ever off it: keep it in int range.
  auto clampi = [](double v) { return (int)fmax(-1e8, fmin(1e8, v)); };
  return ScreenBox{clampi(x0), clampi(y0), clampi(x1), clampi(y1)};
}

int split_codes(const char* gbk, size_t bytes, uint32_t* codes, int max) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(gbk);
  int n = 0;
  for (size_t i = 0; i < bytes && s[i] && n < max;) {
    // The bytes B0 A1 become the single code 0xA1B0. A lead byte with nothing after it stays a
    // one-byte code.
    uint32_t c = s[i++];
    // A lead byte never takes the terminator (or a byte past the field).
    if ((c & 0x80) && i < bytes && s[i]) c |= (uint32_t)s[i++] << 8;
    codes[n++] = c;
  }
  return n;
}

// An empty name, or one of digits and punctuation only, is not Latin because no letter was met.
bool is_latin(const uint32_t* codes, int n) {
  bool letter = false;
  for (int i = 0; i < n; ++i) {
    const uint32_t c = codes[i];
    if (c < 0x80) {
      letter |= (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      continue;
    }
    // GBK's Latin letters with accents: A8A1 .. A8C0 (lead byte in bits 0-7).
    if ((c & 0xFF) == 0xA8 && (c >> 8) >= 0xA1 && (c >> 8) <= 0xC0) {
      letter = true;
      continue;
    }
    return false;
  }
  return letter;
}

LineSplit split_lines(const uint32_t* codes, int n, bool latin) {
  enum { kLineCodes = 7 };
  if (n <= kLineCodes) return LineSplit{n, n, 0};
  // Nine codes split into 4 and 5; the odd one goes to the second line.
  if (!latin) return LineSplit{n / 2, n / 2, n - n / 2};
  int best = -1;
  // The ends are skipped so that a break leaves codes on both sides. Comparing |2i - n| measures
  // the distance from the middle without halving, and the strict less-than keeps the earlier of
  // two equals: "North Bridge Road" (n = 17) has spaces at 5 and 12, both at distance 7, and
  // breaks at 5.
  for (int i = 1; i + 1 < n; ++i)
    if (codes[i] == ' ' && (best < 0 || abs(2 * i - n) < abs(2 * best - n))) best = i;
  if (best < 0) return LineSplit{n, n, 0};
  // A run of spaces around the break is dropped from both lines, not just the one space chosen.
  int first = best, second = best + 1;
  while (first > 0 && codes[first - 1] == ' ') --first;
  while (second < n && codes[second] == ' ') ++second;
  return LineSplit{first, second, n - second};
}

int kerning(int fontset, uint32_t left, uint32_t right) { return utils_atlas::glyph_kerning(fontset, left, right); }

int kerning_sum(int fontset, const uint32_t* codes, int n) {
  int sum = 0;
  // Fewer than two codes form no pair and give 0.
  for (int k = 0; k + 1 < n; ++k) sum += kerning(fontset, codes[k], codes[k + 1]);
  return sum;
}

int new_codes(const wd_label_batch& b, const uint32_t* codes, int n) {
  int fresh = 0;
  for (int i = 0; i < n; ++i) {
    if (b.count(codes[i])) continue;
    bool seen = false;
    // Looks back through the label itself, so "ABA" with neither letter in the batch counts 2.
    for (int j = 0; j < i && !seen; ++j) seen = codes[j] == codes[i];
    fresh += seen ? 0 : 1;
  }
  return fresh;
}

void load_view_camera(const glDrawParam_t* p) {
  GLfloat m[16];
  // glm stores its matrices column by column, as GL expects, so the 16 values are only narrowed to
  // float in order.
  const double* v = &p->view[0][0];
  for (int i = 0; i < 16; ++i) m[i] = (GLfloat)v[i];
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(m);
}

void draw_batch(const wd_label_batch& b, int slot, bool set_filter, int filter,
                int (*look_up)(uint32_t key, TextureInfo_t* out)) {
  draw_keys(b, slot, true, set_filter, filter, look_up, nullptr, false);
}

int icon_coords(uint32_t id, TextureInfo_t* out) {
  BdbResId_t r = id;
  return utils_poi_icon_get(&r, out);
}

int roadno_coords(uint32_t code, TextureInfo_t* out) { return utils_roadno_font_get(code, out); }

void draw_glyphs(const wd_label_batch& b, const world_map::wd_font_theme& theme, bool roadname, bool set_filter,
                 int filter) {
  if (b.empty()) return;
  // All missing glyphs are rendered between begin and end, before the first draw, so that the
  // atlas is complete when it is uploaded below.
  utils_generate_font_texture_begin(theme);
  bool common = false, dynamic = false;
  for (const auto& kv : b) {
    if (in_common(kv.first, roadname)) {
      common = true;
    } else if (utils_generate_font_texture(kv.first) == 0) {
      dynamic = true;  // a code the atlas cannot take is left undrawn
    }
  }
  utils_generate_font_end();
  if (common)
    draw_keys(b, roadname ? WD_TEX_COMMON_ROAD : WD_TEX_COMMON_TEXT, true, set_filter, filter,
              roadname ? common_road_coords : common_text_coords, in_common, roadname);
  if (dynamic) {
    texture_graph_t g;
    utils_font_texture_info(&g);
    // This binds and uploads the finished atlas, so draw_keys is told not to bind and ignores its
    // slot argument of 0.
    wd_gldraw_bind_texture(wd_gldraw_texture_name(roadname ? WD_TEX_ROAD_GLYPHS : WD_TEX_TEXT_GLYPHS), 1, &g);
    draw_keys(b, 0, false, set_filter, filter, glyph_coords, not_in_common, roadname);
  }
}

}  // namespace wd_label
