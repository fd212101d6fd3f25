// Label occupancy grid and its global instance.
#include "ground/wd_stance.h"

#include <new>

#include <string.h>

// Keeps one occupancy bit per cell in a byte array, so that a later label can learn whether an
// earlier one took its place. A pixel rectangle is first turned into clamped byte and row ranges
// with edge masks, and both the test and the marking walk those ranges. Testing changes nothing; a
// place is claimed by a separate marking call. The C functions apply the same steps to one global
// grid, which must be created and then sized before it can hold marks.
world_map::wd_stance_check* g_stance_check = nullptr;

namespace world_map {

wd_stance_check::wd_stance_check() {}

wd_stance_check::~wd_stance_check() { delete[] buf_; }

void wd_stance_check::destroy() {
  delete[] buf_;
  buf_ = nullptr;
  len_ = 0;
  cap_cols_ = cap_rows_ = 0;
  cols_ = rows_ = 0;
}

void wd_stance_check::init(int w, int h) {
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  // One byte holds 8 cells, 32 pixels.
  cols_ = ((w + 87) / 8 + 3) / 4;
  // Both counts round up to cover the canvas plus its margins: w = h = 320 spans 400 pixels each
  // way, giving 13 bytes and 100 rows.
  rows_ = (h + 83) / 4;
  stride_ = cols_;
  grid_w_ = w + 2 * kMargin;
  grid_h_ = h + 2 * kMargin;
  left_ = kMargin;
  right_ = w + kMargin;
  top_ = kMargin;
  bottom_ = h + kMargin;
  long long need = static_cast<long long>(cols_) * rows_;
  // Only the byte total decides on reallocation, because rows are packed afresh with the current
  // stride.
  if (need > len_) {
    delete[] buf_;
    buf_ = need > 0x7FFFFFFF ? nullptr : new (std::nothrow) uint8_t[static_cast<size_t>(need)];
    len_ = buf_ ? static_cast<int>(need) : 0;
    cap_cols_ = buf_ ? cols_ : 0;
    cap_rows_ = buf_ ? rows_ : 0;
  }
  if (!buf_) {
    cols_ = rows_ = stride_ = 0;
    return;
  }
  memset(buf_, 0, static_cast<size_t>(len_));
}

void wd_stance_check::copy_from(const wd_stance_check& other) {
  // Copying onto itself must stop here, since init would wipe the marks first.
  if (&other == this) return;
  init(other.right_ - kMargin, other.bottom_ - kMargin);
  if (!buf_ || !other.buf_) return;
  const size_t n = static_cast<size_t>(cols_) * static_cast<size_t>(rows_);
  if (cols_ == other.cols_ && rows_ == other.rows_) memcpy(buf_, other.buf_, n);
}

int wd_stance_check::pixel_xy_to_canvas_xy(int x, int y, int* col, int* bit, int* row, int* row_mod8) const {
  int X = x + kMargin;
  int Y = y + kMargin;
  int c = 0, b = 0;
  if (X >= 0) {
    c = (X / 8) / 4;
    b = ((X % 32) - 1) / 4;  // offsets 0-4 bit 0, 5-8 bit 1, ..., 29-31 bit 7
  }
  int r = Y / 4;
  if (col) *col = c;
  if (bit) *bit = b;
  if (row) *row = r;
  if (row_mod8) *row_mod8 = r % 8;
  return c;
}

void wd_stance_check::span(int left, int top, int right, int bottom, Span* s) const {
  int b0 = 0, b1 = 0;
  pixel_xy_to_canvas_xy(left, top, &s->c0, &b0, &s->r0, nullptr);
  pixel_xy_to_canvas_xy(right, bottom, &s->c1, &b1, &s->r1, nullptr);
  if (s->c0 < 0) {
    s->c0 = 0;
    b0 = 0;
  }
  if (s->c1 >= cols_) {
    s->c1 = cols_ - 1;
    b1 = 7;
  }
  if (s->r0 < 0) s->r0 = 0;
  if (s->r1 >= rows_) s->r1 = rows_ - 1;
  // Left 0 and right 50 give byte 1 from bit 1 (mask 0xFE) and byte 2 up to bit 6 (mask 0x7F).
  // With right 10 both ends fall in byte 1, so the masks combine to 0x1E.
  s->first_mask = static_cast<uint8_t>(0xFFu << b0);
  s->last_mask = static_cast<uint8_t>((1u << (b1 + 1)) - 1u);
  if (s->c0 == s->c1) s->first_mask = s->last_mask = static_cast<uint8_t>(s->first_mask & s->last_mask);
}

int wd_stance_check::stance_check(int left, int top, int right, int bottom) const {
  const int w = right_ - kMargin, h = bottom_ - kMargin;
  // This tests against the canvas, not the grid: a rectangle wholly inside the margin also gives
  // -2.
  if (left >= w || right <= 0 || top >= h || bottom <= 0) return -2;
  if (!buf_ || cols_ == 0 || rows_ == 0) return 0;
  Span s;
  span(left, top, right, bottom, &s);
  if (s.c0 > s.c1 || s.r0 > s.r1 || s.c0 >= cols_) return 0;
  for (int r = s.r0; r <= s.r1; ++r) {
    const uint8_t* row = buf_ + static_cast<size_t>(r) * static_cast<size_t>(stride_);
    if (row[s.c0] & s.first_mask) return -1;
    if (row[s.c1] & s.last_mask) return -1;
    for (int c = s.c0 + 1; c < s.c1; ++c)
      if (row[c]) return -1;
  }
  return 0;
}

void wd_stance_check::stance_do(int left, int top, int right, int bottom) {
  if (!buf_ || cols_ == 0 || rows_ == 0) return;
  Span s;
  span(left, top, right, bottom, &s);
  int c0_raw = 0, r0_raw = 0, c1_raw = 0, r1_raw = 0;
  pixel_xy_to_canvas_xy(left, top, &c0_raw, nullptr, &r0_raw, nullptr);
  pixel_xy_to_canvas_xy(right, bottom, &c1_raw, nullptr, &r1_raw, nullptr);
  // Uses the unclamped positions, as span has already pulled its own into range. A rectangle
  // ending in byte column 0 or row 0 leaves no mark.
  if (c0_raw >= cols_ || c1_raw <= 0 || r0_raw >= rows_ || r1_raw <= 0) return;
  if (s.c0 > s.c1 || s.r0 > s.r1) return;
  for (int r = s.r0; r <= s.r1; ++r) {
    uint8_t* row = buf_ + static_cast<size_t>(r) * static_cast<size_t>(stride_);
    row[s.c0] |= s.first_mask;
    row[s.c1] |= s.last_mask;
    for (int c = s.c0 + 1; c < s.c1; ++c) row[c] = 0xFF;
  }
}

}  // namespace world_map

extern "C" {

void wd_stance_init(void) {
  if (!g_stance_check) g_stance_check = new (std::nothrow) world_map::wd_stance_check;
}

void wd_stance_clear(int w, int h) {
  if (g_stance_check) g_stance_check->init(w, h);
}

int wd_stance_check_rect(int left, int top, int right, int bottom) {
  // A missing grid reads as taken, whereas an existing grid without a buffer does not.
  if (!g_stance_check) return -1;
  return g_stance_check->stance_check(left, top, right, bottom);
}

int wd_stance_do(int left, int top, int right, int bottom) {
  if (g_stance_check) g_stance_check->stance_do(left, top, right, bottom);
  return 0;
}

void wd_stance_uninit(void) {
  if (g_stance_check) {
    g_stance_check->destroy();
    delete g_stance_check;
  }
  g_stance_check = nullptr;
}

}  // extern "C"
