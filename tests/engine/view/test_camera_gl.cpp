// The camera on a real GLES 1.x context: matrices read back with
// glGetFloatv against glm, and the ground quad against drawn pixels.
#include <GLES/gl.h>
#include <math.h>
#include <gtest/gtest.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/view_camera_gl.h"
#include "tests/support/egl_pbuffer.h"
#include "tests/engine/view/camera_fixture.h"

namespace {

// GL returns the matrix column by column and glm indexes column first, so element [c][r] is m[c *
// 4 + r]. The values were read as floats, so comparisons against doubles need a tolerance.
glm::dmat4 read_matrix(GLenum which) {
  GLfloat m[16];
  glGetFloatv(which, m);
  glm::dmat4 out;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c][r] = m[c * 4 + r];
  return out;
}

::testing::AssertionResult same(const glm::dmat4& a, const glm::dmat4& b, double tol) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      // The allowed difference is absolute near zero and grows with the expected value: with tol
      // 1e-6 an entry of 1136.84 may be off by about 0.0011. A tol of 0 demands exact equality.
      double d = fabs(a[c][r] - b[c][r]);
      if (d > tol * (1 + fabs(b[c][r])))
        return ::testing::AssertionFailure() << "[" << c << "][" << r << "] " << a[c][r] << " vs " << b[c][r];
    }
  return ::testing::AssertionSuccess();
}

class CameraGl : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so no GL state passes from one test to the next. The
  // fatal assert skips the test body when there is no context to draw with.
  void SetUp() override { ASSERT_TRUE(gl_.init(960, 960)) << gl_.error(); }
  EglPbuffer gl_;
};

struct Case {
  int w, h;
  float tilt, angle;
  double ox, oy;
};
const Case kCases[] = {{960, 960, 0, 0, 0, 0},  {960, 960, 35, 0, 0, 0},    {960, 960, 35, 123.5f, 0, 0},
                       {800, 480, 12, -40, 200, -30}, {960, 960, 60, 270, -80, 100}, {640, 960, -20, 5, 0, 0}};

TEST_F(CameraGl, ProjectionAndCameraMatchGlmAndTheMirrors) {
  for (const Case& k : kCases) {
    TestCamera c = make_camera(k.w, k.h, k.tilt, k.angle, k.ox, k.oy);
    camera_gl_viewport(c.v);
    camera_gl_perspective(c.s, c.v);
    camera_gl_view(c.s);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A steep view pulls its near plane in and scales the sides with it.
    const float n = float(camera_near_plane(c.s, c.v));
    // Sides and near distance shrink together, which keeps the same viewing angle: if n were 200
    // the factor would be 0.2857 instead of 0.5714, and the map would still project to the same
    // pixels.
    const float kf = 400.0f / 700.0f * (n / 400.0f);
    float ox = float(k.w / 2 + k.ox), oy = float(k.h / 2 + k.oy);
    // The offset slides the frustum sideways without changing its size. For 800 x 480 with offsets
    // 200 and -30 the centre is (600, 210), so the sides are -600, 200, 270 and -210, each times
    // kf.
    glm::dmat4 want_proj = glm::frustum(-ox * kf, (k.w - ox) * kf, (k.h - oy) * kf, -oy * kf, n, 1350.0f);
    glm::dmat4 gl_proj = read_matrix(GL_PROJECTION_MATRIX);
    EXPECT_TRUE(same(gl_proj, want_proj, 1e-6)) << "tilt " << k.tilt;
    EXPECT_TRUE(same(gl_proj, c.s.proj, 1e-6)) << "tilt " << k.tilt;
    // Screen y runs downward: bottom > top.
    EXPECT_LT(gl_proj[1][1], 0);

    glm::dmat4 want_view = glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0, -700));
    // Each glm call multiplies on the right, so a map point meets the steps in reverse: it is
    // turned about z, then tilted about the screen's x axis, then moved 700 away. Swapping the two
    // rotations would tilt about an axis that turns with the map.
    want_view = glm::rotate(want_view, glm::radians(double(k.tilt)), glm::dvec3(1, 0, 0));
    want_view = glm::rotate(want_view, glm::radians(double(-k.angle)), glm::dvec3(0, 0, 1));
    glm::dmat4 gl_view = read_matrix(GL_MODELVIEW_MATRIX);
    EXPECT_TRUE(same(gl_view, want_view, 1e-5)) << "tilt " << k.tilt;
    EXPECT_TRUE(same(gl_view, c.s.view, 1e-5)) << "tilt " << k.tilt;

    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[0], 0);
    EXPECT_EQ(vp[1], 0);
    EXPECT_EQ(vp[2], k.w);
    EXPECT_EQ(vp[3], k.h);
    EXPECT_EQ(c.s.viewport, glm::dvec4(0, 0, k.w, k.h));
  }
}

TEST_F(CameraGl, OverlayProjections) {
  TestCamera c = make_camera(800, 600, 35, 10, 50, 20);
  double ox = 400 + 50, oy = 300 + 20;
  camera_gl_skybmp(c.s, c.v);
  // The sky projection follows only the vertical offset: x runs from -400 to 400 despite the
  // offset of 50, while y runs from 280 to -320.
  EXPECT_TRUE(same(read_matrix(GL_PROJECTION_MATRIX), glm::ortho(-400.0, 400.0, 600 - oy, -oy, -1000.0, 1000.0), 1e-6));
  EXPECT_TRUE(same(read_matrix(GL_MODELVIEW_MATRIX), glm::dmat4(1.0), 0));
  camera_gl_distance_text(c.s, c.v);
  // Here both offsets count, so x runs from -450 to 350 and the view centre is the origin on both
  // axes.
  EXPECT_TRUE(same(read_matrix(GL_PROJECTION_MATRIX), glm::ortho(-ox, 800 - ox, 600 - oy, -oy, -1000.0, 1000.0), 1e-6));
  EXPECT_TRUE(same(read_matrix(GL_MODELVIEW_MATRIX), glm::dmat4(1.0), 0));
}

// Fills the ground quad in green over a red clear: the quad covers exactly
// the rows that show the map, down to the bottom row at every tilt; rows
// beyond the far plane stay red.
void draw_quad(const glm::dvec2* quad) {
  GLfloat v[8];
  // The quad lists its corners around the edge, while a strip builds triangles from 0, 1, 3 and 1,
  // 3, 2. Sending them in edge order would leave part of the quad unfilled and cover another part
  // twice.
  const int order[4] = {0, 1, 3, 2};
  for (int i = 0; i < 4; ++i) {
    v[2 * i] = GLfloat(quad[order[i]].x);
    v[2 * i + 1] = GLfloat(quad[order[i]].y);
  }
  // The mirrored projection reverses the winding on screen, so with culling on the result would
  // depend on the current front-face setting.
  glDisable(GL_CULL_FACE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, v);
  glColor4f(0, 1, 0, 1);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

TEST_F(CameraGl, GroundQuadCoversTheShownMap) {
  for (float tilt : {0.0f, 35.0f, 50.0f, 60.0f, 75.0f}) {
    TestCamera c = make_camera(960, 960, tilt, 25, 0, 0);
    ViewQuads q;
    ASSERT_EQ(camera_calc_quads(c.s, c.v, &q), 0);
    double lo, hi, wlo, whi;
    camera_ground_rows(c.s, c.v, &lo, &hi, &wlo, &whi);
    camera_gl_viewport(c.v);
    camera_gl_perspective(c.s, c.v);
    camera_gl_view(c.s);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_quad(q.ground_quad);
    glFinish();
    // The packed pixel has red in the highest byte and alpha in the lowest.
    const unsigned green = 0x00ff00ffu, red = 0xff0000ffu;
    // Both limits round toward the inside of the covered rows. The samples then stay two or three
    // pixels away from each edge, so the rasteriser's choice on a border pixel does not matter.
    const int top = int(hi), bottom = int(ceil(lo));
    EXPECT_EQ(gl_.read_rgba(2, bottom + 2), green) << tilt;
    EXPECT_EQ(gl_.read_rgba(957, bottom + 2), green) << tilt;
    EXPECT_EQ(gl_.read_rgba(2, top - 3), green) << tilt;
    EXPECT_EQ(gl_.read_rgba(957, top - 3), green) << tilt;
    // A red sample needs uncovered rows above the quad; the limit also keeps top + 3 inside the
    // 960-row buffer.
    if (top < 955) {
      EXPECT_EQ(gl_.read_rgba(480, top + 3), red) << tilt;
    }
    if (bottom > 5) {
      EXPECT_EQ(gl_.read_rgba(480, bottom - 3), red) << tilt;
    }
    EXPECT_EQ(bottom, 0) << tilt;
    EXPECT_EQ(gl_.read_rgba(2, 0), green) << tilt;
    EXPECT_EQ(gl_.read_rgba(480, 0), green) << tilt;
    EXPECT_EQ(gl_.read_rgba(957, 0), green) << tilt;
    if (tilt < 1) {
      EXPECT_EQ(top, 960);
    } else if (tilt > 50) {
      // By the far-plane geometry the map ends near row 674 at 60 degrees and near row 570 at 75,
      // so the red check above really runs for these tilts.
      EXPECT_LT(top, 955);
    }
  }
}

}  // namespace
