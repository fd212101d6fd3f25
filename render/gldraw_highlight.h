// The picked road link (found under the view centre and highlighted), the
// special (tour) link, and the moving and guide lines. The layer functions
// and wd_gldraw_is_puckup_link are declared with the others in
// render/gldraw.h.
//
// The picked pair names this frame's pick only: the paint clears it with
// wd_gldraw_set_pickup_link(null, 0) before the road pass and after the text
// pass; the road pass sets it (wd_gldraw_pickup_link) and the road-name pass
// reads it. Painting thread only.
#pragma once

class CMapIter;

extern CMapIter* g_pickup_link_object;
extern int g_pickup_link_rd_idx;

namespace wd_highlight {

// Squared view-pixel distance below which a road is picked (20 pixels).
constexpr int kPickDistance2 = 400;
// List elements the pick looks at.
constexpr int kPickElements = 32;
// Width of the thick lines: moving and guide lines, the special link.
constexpr double kGuideWidth = 1.5;
constexpr double kSpecialWidth = 8.0;

}  // namespace wd_highlight
