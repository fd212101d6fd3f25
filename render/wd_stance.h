// The global label occupancy grid (4 x 4-pixel cells) that keeps GL labels
// from overlapping: cleared at the start of each frame, checked and marked
// per label.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Creates the global grid unless it exists (called by wd_init).
void wd_stance_init(void);
// Sizes and clears the grid for a w x h canvas.
void wd_stance_clear(int w, int h);
// 0 when every cell of the rectangle is free, -1 when one is taken (or
// there is no grid), -2 when the rectangle lies wholly off the canvas.
int wd_stance_check_rect(int left, int top, int right, int bottom);
// Marks the rectangle's cells as taken; 0.
int wd_stance_do(int left, int top, int right, int bottom);
// Destroys the global grid (called by wd_uninit).
void wd_stance_uninit(void);

#ifdef __cplusplus
}
#endif
