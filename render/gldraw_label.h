// Label batches and the helpers the two text layers share (background
// texts, gldraw_text.cpp; road names, gldraw_roadname.cpp).
//
// A frame's labels are placed in two passes (exist, then new), each running
// background texts of priority 0-1000, road names, then background texts of
// priority 1001-2000; the quads of every placed glyph and icon go into the
// batches below, keyed by glyph code or icon resource id, and are drawn
// together at the end of the new pass: one texture bind and one draw call
// per batch.
//
// The batches, like the label grid and the glyph atlas, are process-wide
// and used only inside a paint, under the paint lock
// (render/gldraw_paint_lock.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/gl_draw_param.h"
#include "render/utils_atlas.h"

// One quad: 4 vertices (x, y, z) in strip order (x0, y0), (x1, y0),
// (x0, y1), (x1, y1), which take the texture corners (left, top),
// (right, top), (left, bottom), (right, bottom).
struct Vertices_t {
  float v[12];
};

// Memory of the batches: blocks by power-of-two size, returned to free
// lists when a batch is cleared and taken again by the next frame's quads,
// so a view whose labels stay about the same allocates nothing from frame
// to frame. Used under the paint lock, like the batches.
void* wd_label_block_get(size_t bytes);
void wd_label_block_put(void* block, size_t bytes);

template <class T>
struct wd_label_alloc {
  typedef T value_type;
  wd_label_alloc() = default;
  template <class U>
  wd_label_alloc(const wd_label_alloc<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(wd_label_block_get(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { wd_label_block_put(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const wd_label_alloc<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const wd_label_alloc<U>&) const {
    return false;
  }
};

typedef std::vector<Vertices_t, wd_label_alloc<Vertices_t>> wd_label_quads;
typedef std::map<uint32_t, wd_label_quads, std::less<uint32_t>,
                 wd_label_alloc<std::pair<const uint32_t, wd_label_quads>>>
    wd_label_batch;

// Background texts: glyph quads by code, icon quads by resource id. Emptied
// by the first call of the exist pass.
extern wd_label_batch _text_map;
extern wd_label_batch _icon_map;
// Road names: name glyphs by code, shield quads by icon id, number digits
// by code. Emptied by the exist pass of the road names.
extern wd_label_batch name_map;
extern wd_label_batch roadno_icon_map;
extern wd_label_batch roadno_name_map;

namespace wd_label {

// An integer screen rectangle (GL window pixels, edges inclusive), the
// truncated bounding box of projected points.
struct ScreenBox {
  int x0, y0, x1, y1;
};

// Screen position of an eye-space point under the projection and viewport
// of the draw parameters: viewport origin + (ndc x 0.5 + 0.5) x size.
glm::dvec2 project_eye(const glDrawParam_t* p, const glm::dvec3& eye);
// Screen position of a model point (world pixels at the view zoom minus the
// view centre) under the paint's model-view-projection.
glm::dvec2 project_model(const glDrawParam_t* p, const glm::dvec3& model);
// Bounding box of projected points, each coordinate truncated toward zero.
ScreenBox box_of(const glm::dvec2* pts, int n);

// Codes of a GBK string (at most max), the lead byte in bits 0-7.
int split_codes(const char* gbk, size_t bytes, uint32_t* codes, int max);

// Whether a name is in Latin script: every code a character below 0x80 or
// one of GBK's accented Latin letters (lead byte 0xA8), and at least one
// letter among them. Latin names keep their words whole, run along their
// road on steep stretches too (never stacked), and space their glyphs by
// their advances and the font's kerning; every other name (CJK, or mixed)
// follows the CJK rules.
bool is_latin(const uint32_t* codes, int n);

// How a background text of n codes goes on lines: the first line takes
// codes [0, first_n), the second (second_n codes, none for one line)
// starts at second. Up to 7 codes make one line. A longer CJK name is cut
// at n / 2 (n / 2 codes, then the rest); a longer Latin name at the space
// nearest that point (the space itself on neither line; the earlier of two
// equally near), and a Latin name without a space inside stays one line.
struct LineSplit {
  int first_n, second, second_n;
};
LineSplit split_lines(const uint32_t* codes, int n, bool latin);

// The font's kerning between two codes of a font set, in pixels (cached).
int kerning(int fontset, uint32_t left, uint32_t right);
// The kerning of every neighbouring pair of n codes, summed: what it adds
// to the advances of a line.
int kerning_sum(int fontset, const uint32_t* codes, int n);

// How many of the codes are not yet keys of the batch (each counted once).
int new_codes(const wd_label_batch& b, const uint32_t* codes, int n);

// Restores the paint's own camera as the model-view: the matrix the map was
// drawn with and the label boxes were projected with.
void load_view_camera(const glDrawParam_t* p);

// Draws a batch with the texture of a slot: for every key the coordinates
// from look_up (keys it does not find are not drawn), all quads in one
// draw call. With set_filter, minification and magnification filters are
// set to `filter` first.
void draw_batch(const wd_label_batch& b, int slot, bool set_filter, int filter,
                int (*look_up)(uint32_t key, TextureInfo_t* out));

// Texture look-ups by key for draw_batch.
int icon_coords(uint32_t id, TextureInfo_t* out);
int roadno_coords(uint32_t code, TextureInfo_t* out);

// Draws the glyph quads of a batch: the codes the common atlas holds from
// it (slot 2 for texts, 3 for road names), every other code rendered into
// the dynamic glyph atlas with the theme, which is uploaded once into its
// slot (0 for texts, 4 for road names) and drawn from. A code the atlas
// cannot take is not drawn; the passes admit a label only while the codes
// of their batch fit (UTILS_FONT_ATLAS_CELLS).
void draw_glyphs(const wd_label_batch& b, const world_map::wd_font_theme& theme, bool roadname, bool set_filter,
                 int filter);

}  // namespace wd_label
