// pglDrawArrays mode PGL_POLYGON reaches the polygon entries: plain, smooth
// and blended by the context's capabilities.
#include <gtest/gtest.h>

#include <worldmap/pgl.h>
#include "pgl/raster/raster.h"
#include "tests/pgl/api/pgl_fixture.h"

namespace {

using pgltest::Canvas;
using pgltest::PglTest;

class PolygonDispatch : public PglTest {};

TEST_F(PolygonDispatch, TableHoldsTheEntries) {
  // Slots 24, 25 and 26 hold plain, smooth and blend, in that order for both formats.
  EXPECT_EQ(RasterTable[PF_R5G6B5][24], Raster_drawPolygonToRGB565);
  EXPECT_EQ(RasterTable[PF_R5G6B5][25], Raster_drawPolygonSmthToRGB565);
  EXPECT_EQ(RasterTable[PF_R5G6B5][26], Raster_drawPolygonBlendToRGB565);
  EXPECT_EQ(RasterTable[PF_A8R8G8B8][24], Raster_drawPolygonToARGB8888);
  EXPECT_EQ(RasterTable[PF_A8R8G8B8][25], Raster_drawPolygonSmthToARGB8888);
  EXPECT_EQ(RasterTable[PF_A8R8G8B8][26], Raster_drawPolygonBlendToARGB8888);
}

TEST_F(PolygonDispatch, DrawArraysPicksTheVariant) {
  Canvas& c = canvas(PF_A8R8G8B8, 16, 16);
  c.fill(0xFF000000u);
  // Starting at vertex 1 skips (99, 99). The remaining square covers columns and rows 0 to 10
  // inclusive, 11 * 11 = 121 pixels, a count that would not hold if the skipped point became a
  // corner.
  const short v[] = {99, 99, 0, 0, 10, 0, 10, 10, 0, 10};  // first = 1
  pglColor(ctx, 255, 255, 255, 255);
  pglDrawArrays(ctx, PGL_POLYGON, 1, 4, v);
  EXPECT_EQ(c.count_changed(0xFF000000u), 121);
  EXPECT_EQ(c.get(0, 0), 0xFFFFFFFFu);
  // Blend wins over smoothing.
  c.fill(0xFF000000u);
  pglEnable(ctx, PGL_POLYGON_SMOOTH);
  pglEnable(ctx, PGL_BLEND);
  pglDrawArrays(ctx, PGL_POLYGON, 1, 4, v);
  // 255 * 255 >> 8 is 254, so 0xFE marks the blended entry, where a solid fill would leave 0xFF.
  EXPECT_EQ(c.get(0, 0), 0xFFFEFEFEu);
  // Smooth: the outline's weight-0 neighbours show.
  c.fill(0xFF000000u);
  pglDisable(ctx, PGL_BLEND);
  pglDrawArrays(ctx, PGL_POLYGON, 1, 4, v);
  // Smoothing is still enabled from the previous step. Column 11 lies just right of the square's
  // edge at x = 10, so a plain fill would leave it black.
  EXPECT_EQ(c.get(11, 3), 0xFF010101u);
  EXPECT_EQ(pglGetError(ctx), 0);
}

}  // namespace
