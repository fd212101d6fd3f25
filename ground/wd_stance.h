// The label occupancy grid: one bit per 4 x 4-pixel cell of a canvas, with a
// 40-pixel margin on every side so that labels reaching a little beyond the
// edge are still tracked. A label pass tests a label's screen rectangle and,
// when it places the label, marks the rectangle as taken.
//
// Call order per frame: init(w, h) (sizes and clears) -> stance_check /
// stance_do per label. The buffer only grows; a smaller canvas reuses it.
// No lock: a grid belongs to one thread (the global grid to the render
// thread).
#pragma once

#include <stdint.h>

namespace world_map {

class wd_stance_check {
 public:
  enum { kMargin = 40 };

  wd_stance_check();
  ~wd_stance_check();
  wd_stance_check(const wd_stance_check&) = delete;
  wd_stance_check& operator=(const wd_stance_check&) = delete;

  // Releases the buffer; the grid has no cells until the next init.
  void destroy();
  // Sizes the grid for a w x h canvas and clears it. Without memory for it
  // the grid stays empty: every test then finds the cells free and marks
  // nothing.
  void init(int w, int h);
  // Byte column of a pixel; also its bit in that byte, its row and the row
  // mod 8. Pixels left of the grid fall on byte 0, bit 0.
  int pixel_xy_to_canvas_xy(int x, int y, int* col, int* bit, int* row, int* row_mod8) const;
  // Rectangle in screen pixels, edges inclusive: 0 all cells free, -1 a cell
  // taken, -2 the rectangle lies wholly off the canvas.
  int stance_check(int left, int top, int right, int bottom) const;
  // Marks the rectangle's cells as taken.
  void stance_do(int left, int top, int right, int bottom);
  // Becomes a copy of other: its canvas size and its marks. Without memory
  // for them the grid stays empty.
  void copy_from(const wd_stance_check& other);

  int columns() const { return cols_; }
  int rows() const { return rows_; }

 private:
  struct Span {
    int c0, c1, r0, r1;
    uint8_t first_mask, last_mask;
  };
  void span(int left, int top, int right, int bottom, Span* s) const;

  int cols_ = 0;       // bytes per row in use
  int rows_ = 0;
  int cap_cols_ = 0;   // what the buffer was allocated for
  int cap_rows_ = 0;
  int stride_ = 0;
  int grid_w_ = 0;     // canvas width + 80
  int grid_h_ = 0;     // canvas height + 80
  int left_ = kMargin;
  int right_ = 0;      // canvas width + 40
  int top_ = kMargin;
  int bottom_ = 0;     // canvas height + 40
  uint8_t* buf_ = nullptr;
  int len_ = 0;        // allocated bytes
};

}  // namespace world_map

extern world_map::wd_stance_check* g_stance_check;  // null until wd_stance_init

extern "C" {

// Creates the global grid unless it exists (called by wd_init).
void wd_stance_init(void);
// Sizes and clears the global grid for a w x h canvas (start of each frame).
void wd_stance_clear(int w, int h);
// stance_check on the global grid; -1 without the grid.
int wd_stance_check_rect(int left, int top, int right, int bottom);
// stance_do on the global grid; 0.
int wd_stance_do(int left, int top, int right, int bottom);
// Destroys the global grid (called by wd_uninit).
void wd_stance_uninit(void);

}  // extern "C"
