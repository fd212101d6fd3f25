// The paint pipeline with recording fakes of the layers and the provider.
#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "data/assistinfo.h"
#include <worldmap/worldmap.h>
#include "engine/view_camera.h"
#include "platform/bs/bs_test_control.h"
#include "tests/support/egl_pbuffer.h"
#include "tests/support/suite_pbuffer.h"
#include "tests/engine/view/paint_fakes.h"

namespace {

using Peer = tevraWrapperTestPeer;

// The level fills the low 6 bits, x the 13 bits above it and y the rest, so level 2, x 100, y 200
// gives 2 + 6400 + 104857600 = 104864002. Nothing is masked: an x of 8192 would spill into y, so
// callers pass it already wrapped.
uint32_t mesh_id(uint32_t level, uint32_t x, uint32_t y) { return level | x << 6 | y << 19; }

// Each test gets a fresh view over a 960x960 surface. The fake services, fake passes and recording
// provider write to one shared log, so a test sets the view up, paints, and compares what
// log_.take() returns.
class Paint : public SuitePbuffer<::testing::Test, 960, 960> {
 protected:

  void SetUp() override {
    // The fake state is global and outlives a test, so it is reset before the log pointer is set;
    // otherwise lent counts, hooks or pick results of the previous test would leak in.
    fake_state() = FakeServiceState();
    fake_state().log = &log_;
    wd_paint_set_services(fake_services());
    wd_frame_set_passes(fake_passes());
    provider_ = new RecordingProvider(&log_);
    saved_provider_ = g_map_dataprovider;
    g_map_dataprovider = provider_;
    // Noon: the automatic colour scheme stays on day, so no paint rebuilds
    // the atlases for a switch the clock made.
    bs_test_set_local_time(12, 0);
    // The view registers itself for data when it is constructed, so the recording provider has to
    // be the global one before this line.
    tw_ = new tevraWrapper;
    tw_->resize(960, 960);
    // The status is written directly, under the view's lock. With follow off, a paint does not
    // move the centre to the car, and tests can rely on this position.
    Peer::locked(*tw_, [&] {
      Peer::status(*tw_).follow = false;
      Peer::status(*tw_).center_lon = 116.4;
      Peer::status(*tw_).center_lat = 39.9;
    });
    NotifyParam_t n = {&Paint::on_refresh, this};
    tw_->set_refresh_notify(&n);
    // Construction, resize and the setters may already have left entries, so they are dropped and
    // the log of a test starts empty.
    log_.take();
  }
  void TearDown() override {
    // The view unregisters from the provider as it is destroyed, so it has to go while the
    // recording provider is still installed and alive.
    delete tw_;
    bs_test_set_local_time(-1, 0);
    g_map_dataprovider = saved_provider_;
    delete provider_;
    // Passing null brings the built-in tables back; the FramePasses test, which runs outside this
    // fixture, expects the default pass table to be the one in force.
    wd_paint_set_services(nullptr);
    wd_frame_set_passes(nullptr);
  }

  // A static function because the notification slot holds a plain function pointer; the fixture
  // comes back through the user pointer given in SetUp.
  static int on_refresh(void* user, void*) {
    static_cast<Paint*>(user)->refreshes_++;
    return 0;
  }

  // Writes the fields without going through the view's setters, so no refresh is counted. The zoom
  // is not updated here: the next do_paint derives it from the scale, for instance 17 for scale 3
  // and 16 for scale 4.
  void set_view(float scale, float tilt) {
    Peer::locked(*tw_, [&] {
      Peer::scale_value(*tw_) = scale;
      Peer::status(*tw_).tilt = tilt;
    });
  }

  PaintLog log_;
  RecordingProvider* provider_ = nullptr;
  CDataProvider* saved_provider_ = nullptr;
  tevraWrapper* tw_ = nullptr;
  // Atomic because the data notification test raises refreshes from a worker thread.
  std::atomic<int> refreshes_{0};
};

TEST_F(Paint, CallsEveryStepInItsOrder) {
  // Scale 2 is a whole step low enough for POIs, charging piles and the pickup link, and the tilt
  // of 10 brings in special_link, so one frame reaches the optional steps as well.
  set_view(2, 10);
  provider_->lend = 3;
  FakeServiceState& st = fake_state();
  st.course_count = 2;
  st.first_mesh = mesh_id(2, 100, 200);
  st.mesh_cols = 2;
  st.mesh_rows = 1;
  ASSERT_EQ(tw_->do_paint(), 0);
  // The rectangle is two meshes wide and one high, so the second mesh differs from the first by
  // one in x.
  const std::string m0 = std::to_string(mesh_id(2, 100, 200)), m1 = std::to_string(mesh_id(2, 101, 200));
  // The map meshes requested at the start stay lent until after special_link, while POI meshes are
  // requested and released around their own step. Each charge mesh is released before the next is
  // referred. The prefetch comes after both theme locks are dropped.
  const std::vector<std::string> want = {
      "lock_theme", "lock_font_theme", "stance_clear 960x960",
      "request_begin", "request_map 2", "request_end",
      "ground", "face_line", "subway",
      "set_pickup_link",
      "road", "tmc_triangle", "course traffic", "pickup_link", "course_charge 100 1", "course_charge 101 1", "lamp",
      "exist_display_text", "new_display_text", "get_road_name",
      "set_pickup_link",
      "request_begin", "request_poi", "request_end", "poi", "release_begin", "release_db poi", "release_end",
      "building",
      "charge_refer " + m0, "charge", "charge_release " + m0, "charge_refer " + m1, "charge", "charge_release " + m1,
      "mark", "way_point", "guide_point", "tour_point", "common_point", "eeye", "user_eeye", "avoid_area",
      "search_point", "guide_line", "moving_line", "moving_point", "car",
      "distance_text",
      "special_link",
      "release_begin", "release_db map", "release_end",
      "unlock_font_theme", "unlock_theme",
      "prepare_begin", "prepare_map 2", "prepare_map 4", "prepare_end",
  };
  std::vector<std::string> got = log_.take();
  EXPECT_EQ(got, want);
  // On a mismatch the whole log is printed one entry per failure with its index, which makes a
  // step that moved easy to find.
  if (got != want) {
    for (size_t i = 0; i < got.size(); ++i) ADD_FAILURE() << i << ": " << got[i];
  }
  EXPECT_EQ(provider_->errors.load(), 0);
  // Matching log entries do not prove that the three lent meshes came back, so the provider's
  // outstanding counts and the view's own lists are checked too.
  EXPECT_EQ(provider_->lent_map.load(), 0);
  EXPECT_EQ(provider_->lent_poi.load(), 0);
  EXPECT_EQ(Peer::map_list_size(*tw_), 0u);
  EXPECT_EQ(Peer::poi_list_size(*tw_), 0u);
}

// The default table holds the frame's passes in their order, each layer
// call (and projection switch) a row of its pass.
TEST(FramePasses, DefaultTableIsTheFramesOrder) {
  const wd_frame_pass_table* t = wd_frame_default_passes();
  std::vector<std::string> got;
  for (size_t i = 0; i < t->count; ++i) got.push_back(std::string(t->rows[i].pass) + " " + t->rows[i].name);
  const std::vector<std::string> want = {
      "_draw_bg ground", "_draw_bg face_line", "_draw_bg subway",
      "do_paint set_pickup_link",
      "_draw_road road", "_draw_road tmc_triangle", "_draw_road course", "_draw_road pickup_link",
      "_draw_road course_charge", "_draw_road lamp",
      "_draw_text exist_display_text", "_draw_text new_display_text", "_draw_text get_road_name",
      "_draw_text text_pick",
      "do_paint set_pickup_link",
      "_draw_poi poi",
      "do_paint building",
      "_draw_charge charge",
      "_draw_texture mark", "_draw_texture way_point", "_draw_texture guide_point", "_draw_texture tour_point",
      "_draw_texture common_point", "_draw_texture eeye", "_draw_texture user_eeye", "_draw_texture avoid_area",
      "_draw_texture skybmp camera", "_draw_texture search_point", "_draw_texture map camera",
      "_draw_texture guide_line", "_draw_texture moving_line", "_draw_texture moving_point", "_draw_texture car",
      "_draw_distance_text distance camera", "_draw_distance_text distance_text", "_draw_distance_text map camera",
      "_draw_sky_bmp skybmp camera", "_draw_sky_bmp map camera", "_draw_sky_bmp special_link",
  };
  EXPECT_EQ(got, want);
  // Compares the pointers, not the contents: with nothing installed, the table in force is the
  // default one itself.
  EXPECT_EQ(wd_frame_passes(), t);
}

// The paint walks the table installed, each row under its condition.
TEST_F(Paint, WalksTheInstalledTable) {
  // A row holds its pass, its name, a condition and a draw function; a null condition means the
  // row runs in every frame. The lambdas capture nothing, as function pointers require, and so
  // reach the log through fake_state().
  static const wd_frame_pass rows[] = {
      {"test", "first", nullptr, [](const wd_frame&, wd_frame_picks*) { fake_state().log->add("first"); }},
      {"test", "never", [](const wd_frame&) { return false; },
       [](const wd_frame&, wd_frame_picks*) { fake_state().log->add("never"); }},
      {"test", "tilted", [](const wd_frame& f) { return f.tilt != 0; },
       [](const wd_frame&, wd_frame_picks*) { fake_state().log->add("tilted"); }},
  };
  const wd_frame_pass_table table = {rows, 3};
  wd_frame_set_passes(&table);
  set_view(2, 20);
  tw_->do_paint();
  // The table is a local, so the fixture's passes are put back before it goes out of scope.
  wd_frame_set_passes(fake_passes());
  std::vector<std::string> got = log_.take(), passes;
  // "ground" is let through the filter on purpose: it would show up if the fixture's passes still
  // ran beside the installed table.
  for (const std::string& s : got)
    if (s == "first" || s == "never" || s == "tilted" || s == "ground") passes.push_back(s);
  EXPECT_EQ(passes, (std::vector<std::string>{"first", "tilted"}));
}

// Which optional steps run, by view state and switches.
TEST_F(Paint, OptionalStepsFollowTheViewAndSwitches) {
  // The first row is the baseline and the others change one or two inputs from it, so a failing
  // column points at the condition that broke. The inputs come first, then what the log must
  // contain.
  struct Row {
    const char* name;
    float scale, tilt;
    bool follow, tmc, charge, provider;
    int has_poi;
    bool want_special, want_pickup_link, want_tmc, want_poi, want_charge_pass, want_mesh_request;
  } rows[] = {
      {"flat", 2, 0, false, true, true, true, 1, false, true, true, true, true, true},
      {"tilted", 2, 35, false, true, true, true, 1, true, true, true, true, true, true},
      {"below one degree counts as tilted here", 2, 0.5f, false, true, true, true, 1, true, true, true, true, true, true},
      {"following", 2, 0, true, true, true, true, 1, false, false, true, true, true, true},
      {"fractional zoom", 2.5f, 0, false, true, true, true, 1, false, false, true, true, true, true},
      {"traffic off", 2, 0, false, false, true, true, 1, false, true, false, true, true, true},
      {"step 4: no POIs", 4, 0, false, true, true, true, 1, false, true, true, false, true, true},
      {"POIs hidden", 2, 0, false, true, true, true, 0, false, true, true, false, true, true},
      {"step 9: no piles, half zoom", 9, 0, false, true, true, true, 1, false, false, true, false, false, true},
      {"piles off", 2, 0, false, true, false, true, 1, false, true, true, true, false, true},
      {"no provider", 2, 0, false, true, true, false, 1, false, true, true, false, true, false},
  };
  // The view is shared by all rows, so each pass sets every input again; nothing may carry over
  // from the row before.
  for (const Row& r : rows) {
    set_view(r.scale, r.tilt);
    Peer::locked(*tw_, [&] {
      Peer::status(*tw_).follow = r.follow;
      Peer::show_tmc(*tw_) = r.tmc;
      Peer::show_charge(*tw_) = r.charge;
    });
    fake_state().has_disp_poi = r.has_poi;
    fake_state().first_mesh = mesh_id(2, 5, 5);
    fake_state().mesh_cols = fake_state().mesh_rows = 1;
    // The global is cleared just for the paint. Without a provider the mesh and POI steps drop
    // out, but the charge pass still runs, because its meshes come from the fake services.
    g_map_dataprovider = r.provider ? provider_ : nullptr;
    tw_->do_paint();
    g_map_dataprovider = provider_;
    std::vector<std::string> got = log_.take();
    auto has = [&](const std::string& s) { return std::find(got.begin(), got.end(), s) != got.end(); };
    EXPECT_EQ(has("special_link"), r.want_special) << r.name;
    EXPECT_EQ(has("pickup_link"), r.want_pickup_link) << r.name;
    EXPECT_EQ(has("tmc_triangle"), r.want_tmc) << r.name;
    EXPECT_EQ(has("course traffic"), r.want_tmc) << r.name;
    EXPECT_EQ(has("poi"), r.want_poi) << r.name;
    EXPECT_EQ(has("charge"), r.want_charge_pass) << r.name;
    // Matched by prefix because the step is part of the entry and differs between rows.
    bool requested = std::any_of(got.begin(), got.end(), [](const std::string& s) { return s.rfind("request_map", 0) == 0; });
    EXPECT_EQ(requested, r.want_mesh_request) << r.name;
    EXPECT_TRUE(has("ground") && has("car") && has("building")) << r.name;
    EXPECT_EQ(provider_->errors.load(), 0) << r.name;
  }
}

TEST_F(Paint, MeshRequestAsksTheTopStepsOneLower) {
  // A scale between steps is asked as a whole one, 3.5 as 4, and a tiny scale still gives step 1.
  // Step 13 is asked as itself, while 14 becomes 13 and 15 becomes 14.
  struct { float scale; int step; } rows[] = {{0.0001f, 1}, {1, 1}, {3.5f, 4}, {13, 13}, {14, 13}, {15, 14}};
  for (const auto& r : rows) {
    set_view(r.scale, 0);
    tw_->do_paint();
    std::vector<std::string> got = log_.take();
    EXPECT_NE(std::find(got.begin(), got.end(), "request_map " + std::to_string(r.step)), got.end()) << r.scale;
  }
  // The rectangle is the snapshot's visible rectangle.
  set_view(4, 35);
  tw_->do_paint();
  tevraWrapper::stMapStatus_t s;
  // Copied after the paint, so the status already holds the zoom and tile centre which that frame
  // derived from scale 4.
  Peer::locked(*tw_, [&] { s = Peer::status(*tw_); });
  ViewSize v;
  v.width = v.height = 960;
  v.half_width = v.half_height = 480;
  // The same camera functions the engine offers are run on the copy, viewport and perspective
  // before the view, so the expected rectangle is calculated independently of the paint.
  camera_config_viewport(s, v);
  camera_config_perspective(s, v);
  camera_config_view(s);
  GeoRect_t want = camera_calc_geo_rect(s, v);
  EXPECT_EQ(memcmp(&provider_->last_rect, &want, sizeof want), 0);
  // Two empty rectangles would also compare equal, so the expected one must have a width.
  EXPECT_NE(want.min_lon, want.max_lon);
}

// Step 0 (zoom 20) has no level data of its own: the frame asks for, and
// the layers draw, the data of step 1 at zoom 20.
TEST_F(Paint, StepZeroDrawsTheDataOfStepOne) {
  // The step is the one argument given to open; the others are null.
  double step = 0;
  ASSERT_EQ(tw_->open(nullptr, &step, nullptr, nullptr, nullptr), 0);
  tw_->do_paint();
  std::vector<std::string> got = log_.take();
  EXPECT_NE(std::find(got.begin(), got.end(), "request_map 1"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "request_poi"), got.end());
  float zoom = 0;
  Peer::locked(*tw_, [&] { zoom = Peer::status(*tw_).zoom; });
  EXPECT_EQ(zoom, 20.0f);
  NaviMapControl_MapAttribute_t a{};
  tw_->get_map_status(&a);
  // The view reports scale 1, the step whose data it draws, but get_step still returns the 0 that
  // was opened.
  EXPECT_EQ(a.scale, 1);
  EXPECT_EQ(tw_->get_scale(), 1.0);
  EXPECT_EQ(tw_->get_step(), 0);
}

TEST_F(Paint, PrefetchFollowsTheScaleAndSkipsWhileMoving) {
  // The order counts: the step in use first, then its neighbours, so scale 4 asks for 4, 2 and 7.
  // At the upper end, 14 and 15 give the same pair, and 0.5 begins at step 2.
  struct { float scale; std::vector<std::string> want; } rows[] = {
      {4, {"prepare_map 4", "prepare_map 2", "prepare_map 7"}},
      {15, {"prepare_map 15", "prepare_map 13"}},
      {14, {"prepare_map 15", "prepare_map 13"}},
      {0.5f, {"prepare_map 2", "prepare_map 4"}},
  };
  for (const auto& r : rows) {
    set_view(r.scale, 0);
    tw_->do_paint();
    std::vector<std::string> got = log_.take(), prep;
    for (const std::string& s : got)
      if (s.rfind("prepare_map", 0) == 0) prep.push_back(s);
    EXPECT_EQ(prep, r.want) << r.scale;
  }
  Peer::locked(*tw_, [&] { Peer::moving(*tw_) = true; });
  tw_->do_paint();
  std::vector<std::string> got = log_.take();
  // While the view is moving even the bracket is left out, not just the requests inside it.
  EXPECT_EQ(std::find(got.begin(), got.end(), "prepare_begin"), got.end());
}

// Members with no caller in the engine: the building step draws the
// buildings once; the two text steps draw nothing.
TEST_F(Paint, DormantStepsDrawOnlyTheBuildings) {
  // No frame is painted here, so the single entry must come from the members themselves.
  Peer::dormant_steps(*tw_);
  EXPECT_EQ(log_.take(), std::vector<std::string>{"building"});
}

// The prefetch while scaling asks for the meshes a status shows at the
// integral step of its zoom: one bracket, one rectangle, that of the same
// camera at the step's zoom; nothing without a provider.
TEST_F(Paint, PrefetchWhileScalingAsksForTheStepOfTheZoom) {
  ViewSize v;
  v.width = v.height = 960;
  v.half_width = v.half_height = 480;
  // The zooms lie between steps on purpose: 16.4 reads as step 4, whose own zoom is 16, so the
  // prefetched rectangle has to be the one at 16 and not at 16.4.
  struct {
    float zoom;
    int step;
  } rows[] = {{16.4f, 4}, {13.5f, 6}, {12.9f, 7}, {20, 1}};  // zoom 20 reads as step 1
  MapUtils mu;
  for (const auto& r : rows) {
    tevraWrapper::stMapStatus_t s;
    // Works on a copy, so the changes to zoom and tilt below do not touch the view itself.
    Peer::locked(*tw_, [&] { s = Peer::status(*tw_); });
    s.zoom = r.zoom;
    s.tilt = 30;
    // The tile centre is counted in 256-unit tiles of the current zoom, so it has to be worked out
    // again whenever the zoom changes; an old value would place the camera somewhere else.
    s.tile_center_x = mu.getTileNumberX(s.zoom, s.center_lon) * 256;
    s.tile_center_y = mu.getTileNumberY(s.zoom, s.center_lat) * 256;
    camera_config_viewport(s, v);
    camera_config_perspective(s, v);
    camera_config_view(s);
    camera_config_obj2model(s);
    // Checks the table against MapUtils first, so that a wrong row is not mistaken for a fault of
    // the prefetch.
    ASSERT_EQ(mu.zoomToScale(s.zoom), r.step) << r.zoom;
    Peer::pre_request_db_when_scaling(*tw_, s);
    EXPECT_EQ(log_.take(), (std::vector<std::string>{"prepare_begin", "prepare_map " + std::to_string(r.step),
                                                     "prepare_end"}))
        << r.zoom;
    // The expected camera keeps the viewport, perspective and view set up for s. Zoom, tile centre
    // and the object-to-model matrix are redone at the step's zoom.
    tevraWrapper::stMapStatus_t at = s;
    at.zoom = static_cast<float>(mu.scaleToZoom(r.step));
    at.tile_center_x = mu.getTileNumberX(at.zoom, s.center_lon) * 256;
    at.tile_center_y = mu.getTileNumberY(at.zoom, s.center_lat) * 256;
    camera_config_obj2model(at);
    const GeoRect_t want = camera_calc_geo_rect(at, v);
    EXPECT_EQ(memcmp(&provider_->last_prepare_rect, &want, sizeof want), 0) << r.zoom;
    EXPECT_LT(want.min_lon, want.max_lon) << r.zoom;
  }
  g_map_dataprovider = nullptr;
  tevraWrapper::stMapStatus_t s;
  Peer::locked(*tw_, [&] { s = Peer::status(*tw_); });
  Peer::pre_request_db_when_scaling(*tw_, s);
  EXPECT_TRUE(log_.take().empty());
  // Restored here because TearDown destroys the view, which unregisters from the global provider.
  g_map_dataprovider = provider_;
}

TEST_F(Paint, ScaleValueOutsideTheRangeKeepsTheZoom) {
  set_view(3, 0);
  tw_->do_paint();
  float zoom = 0;
  Peer::locked(*tw_, [&] { zoom = Peer::status(*tw_).zoom; });
  EXPECT_EQ(zoom, 17.0f);
  // Covers zero, a negative value, one just over the top step of 15 and a huge one. Each must
  // leave the zoom at the 17 that scale 3 gave.
  for (float bad : {0.0f, -2.0f, 15.5f, 1e9f}) {
    set_view(bad, 0);
    tw_->do_paint();  // the prefetch reads the table with the clamped value
    Peer::locked(*tw_, [&] { zoom = Peer::status(*tw_).zoom; });
    EXPECT_EQ(zoom, 17.0f) << bad;
  }
}

TEST_F(Paint, ParameterBlockValues) {
  set_view(4, 0);
  Peer::locked(*tw_, [&] { Peer::status(*tw_).angle_z = 30; });
  tw_->do_paint();
  // The block as the fake ground layer received it, copied because the second paint below
  // overwrites the stored one.
  glDrawParam_t dp = fake_state().ground_param;
  EXPECT_EQ(dp.near_radius, 387);
  EXPECT_EQ(dp.far_radius, 1307);
  EXPECT_EQ(dp.eye_distance, 700);
  EXPECT_EQ(dp.eye_far, 1350);
  EXPECT_EQ(dp.near_plane, 400);
  EXPECT_EQ(dp.far_plane, 1350);
  EXPECT_EQ(dp.half_width, 480);
  EXPECT_EQ(dp.half_height, 480);
  EXPECT_EQ(dp.screen_x0, -480);
  EXPECT_EQ(dp.screen_x1, 480);
  EXPECT_EQ(dp.screen_y0, -480);
  EXPECT_EQ(dp.screen_y1, 480);
  EXPECT_EQ(dp.screen_offset_y, 0);
  EXPECT_EQ(dp.rotation, 30);
  EXPECT_EQ(dp.tilt, 0);
  // Rotations are stored as fixed point with 2048 for 1 and truncated: cos(-30°) × 2048 is 1773.6
  // and is kept as 1773. The angle is the negated view angle.
  EXPECT_EQ(dp.rot_cos_fx, static_cast<int>(cos(-30 * M_PI / 180) * 2048));
  EXPECT_EQ(dp.rot_sin_fx, static_cast<int>(sin(-30 * M_PI / 180) * 2048));
  EXPECT_EQ(dp.tilt_cos_fx, 2048);
  EXPECT_EQ(dp.zoom, 16.0f);
  EXPECT_TRUE(dp.free_view);
  EXPECT_FALSE(dp.follow);
  EXPECT_TRUE(dp.erase_route);
  // Multiplying the matrix by its inverse must give the identity, which shows that both were taken
  // from the same camera.
  glm::dmat4 id = dp.mvp * dp.mvp_inverse;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(id[c][r], c == r ? 1 : 0, 1e-9);
  // The ground quad has a fifth point repeating the first, so it can be walked as a closed
  // outline; the loop after it checks that the bounding box holds all four corners of the wide
  // quad.
  EXPECT_EQ(dp.ground_quad[4], dp.ground_quad[0]);
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(dp.wide_quad[i].x, dp.bbox_min_x);
    EXPECT_LE(dp.wide_quad[i].x, dp.bbox_max_x);
    EXPECT_GE(dp.wide_quad[i].y, dp.bbox_min_y);
    EXPECT_LE(dp.wide_quad[i].y, dp.bbox_max_y);
  }
  // The layers must be given the very rectangle the meshes were requested for, or they would draw
  // an area with no data.
  EXPECT_EQ(memcmp(&dp.view_rect, &provider_->last_rect, sizeof dp.view_rect), 0);

  // A tilted view doubles the half height to 960 and shifts the screen by -480, so y runs from
  // -480 - 480 = -960 to 480 - 480 = 0.
  set_view(4, 35.7f);
  tw_->do_paint();
  dp = fake_state().ground_param;
  EXPECT_EQ(dp.tilt, 35);
  EXPECT_EQ(dp.half_height, 960);
  EXPECT_EQ(dp.screen_y0, -960);
  EXPECT_EQ(dp.screen_y1, 0);
  EXPECT_EQ(dp.screen_offset_y, -480);
  // The integer tilt is cut to 35, but the sine is taken from the full 35.7 degrees.
  EXPECT_DOUBLE_EQ(dp.tilt_sin_neg, sin(-35.7f * M_PI / 180));
}

TEST_F(Paint, CursorsComeFromTheDrawnMatchRecord) {
  NIT_MatchResult_t m;
  memset(&m, 0, sizeof m);
  // Positions are integers with 9216000 units to a degree, so this record lies at exactly 116°
  // east and 40° north and the doubles below can be compared exactly.
  m.lon = 116 * 9216000;
  m.lat = 40 * 9216000;
  for (int i = 0; i < 5; ++i) {
    // Each cursor carries its own id in the first four bytes and a mark at byte 91. The parameter
    // block splits the id off, so the mark is found at data[91 - 4], that is data[87].
    uint32_t id = 500 + i;
    memcpy(NIT_MatchCourseCursor(&m, i), &id, 4);
    NIT_MatchCourseCursor(&m, i)[91] = static_cast<uint8_t>(i + 1);
  }
  ASSERT_EQ(tw_->update_gps(&m), 0);
  EXPECT_EQ(refreshes_.load(), 1);
  tw_->do_paint();
  const glDrawParam_t& dp = fake_state().ground_param;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(dp.cursors[i].course_id, 500u + i);
    EXPECT_EQ(dp.cursors[i].data[87], i + 1);
  }
  EXPECT_DOUBLE_EQ(dp.car_lon, 116.0);
  EXPECT_DOUBLE_EQ(dp.car_lat, 40.0);
}

TEST_F(Paint, PickupDefaultsWithNothingPicked) {
  tw_->do_paint();
  wd_pick_up_info p;
  // Filled with a pattern, so a field that get_pickup_info leaves unwritten fails the checks
  // instead of passing as zero by luck.
  memset(&p, 0x5a, sizeof p);
  ASSERT_EQ(tw_->get_pickup_info(&p), 0);
  EXPECT_EQ(p.road_name[0], 0);
  EXPECT_EQ(p.reserved1, -1);
  EXPECT_EQ(p.text_distance, -1);
  EXPECT_EQ(p.poi_distance, -1);
  EXPECT_EQ(p.search_hit, 0);
  // With nothing picked, the distances read -1 and the pick position is the map centre.
  GeoLocation_t c;
  tw_->get_center_geolocation(&c);
  EXPECT_EQ(p.pick_pos.lon, c.lon);
  EXPECT_EQ(p.pick_pos.lat, c.lat);
  for (uint8_t b : p.reserved0) EXPECT_EQ(b, 0);
}

TEST_F(Paint, PickupCopyIsBoundedAndComplete) {
  FakeServiceState& st = fake_state();
  st.text_name = std::string(261, 'T');  // longer than the host's 260-byte field
  st.text_type = 9;
  st.text_pos = {1000, 2000};
  st.road_name = std::string(70, 'R');  // the layer copies 65 bytes unterminated
  st.poi_picked = true;
  st.search_hit = true;
  set_view(2, 0);
  tw_->do_paint();
  wd_pick_up_info p;
  ASSERT_EQ(tw_->get_pickup_info(&p), 0);
  // 259 characters and the terminator exactly fill the 260-byte field.
  EXPECT_EQ(std::string(p.text_name), std::string(259, 'T'));
  EXPECT_EQ(p.text_distance, 4242);  // not overwritten by the name
  EXPECT_EQ(p.text_type, 9);
  // Of the 70 characters the layer hands over 65; the reader keeps 64 and ends the string itself.
  EXPECT_EQ(std::string(p.road_name), std::string(64, 'R'));
  EXPECT_EQ(p.picked_poi_id.words[0], 77u);
  EXPECT_EQ(p.picked_poi_id.words[1], 78u);
  EXPECT_EQ(p.poi_pos.lon, 111);
  EXPECT_EQ(p.poi_pos.lat, 222);
  EXPECT_EQ(p.poi_distance, 33);
  EXPECT_EQ(p.search_hit, 1);

  // Through the exported reader; an empty slot writes nothing.
  tevraWrapper* saved[2] = {g_tevraWrapper[0], g_tevraWrapper[1]};
  // The exported functions find their view through these global slots, so the test puts its own
  // view in the first and empties the second.
  g_tevraWrapper[0] = tw_;
  g_tevraWrapper[1] = nullptr;
  wd_pick_up_info q;
  memset(&q, 0, sizeof q);
  EXPECT_EQ(wd_mapwrapper_get_pickup_info(WD_FRAME_PROVIDER_MAIN, &q), 0);
  // Comparing whole records requires that each call fills every byte of the structure, since p was
  // never initialised.
  EXPECT_EQ(memcmp(&p, &q, sizeof p), 0);
  // The 0x33 pattern has to survive the call, which shows that an empty slot returns 0 without
  // touching the caller's record.
  memset(&q, 0x33, sizeof q);
  EXPECT_EQ(wd_mapwrapper_get_pickup_info(WD_FRAME_PROVIDER_MINOR, &q), 0);
  EXPECT_EQ(q.text_distance, 0x33333333);
  EXPECT_EQ(wd_mapwrapper_get_pickup_info(static_cast<wdFrameProviderType>(7), &q), 0);
  wd_pickup_charge_info_t ch = {5, 5, 5};
  EXPECT_EQ(wd_mapwrapper_get_pickup_charge_info(WD_FRAME_PROVIDER_MINOR, &ch), 0);
  EXPECT_EQ(ch.picked, 5);
  // The slots must not keep pointing at a view that TearDown deletes.
  g_tevraWrapper[0] = saved[0];
  g_tevraWrapper[1] = saved[1];
}

TEST_F(Paint, NearestPickedChargingPileWins) {
  FakeServiceState& st = fake_state();
  // Three columns from x 8191 give 8191, 0 and 1, in rows 10 and 11, so six meshes are visited.
  st.first_mesh = mesh_id(2, 8191, 10);  // the x index wraps at 8192
  st.mesh_cols = 3;
  st.mesh_rows = 2;
  st.charge_fail_every = 4;  // the 4th mesh is not lent: no draw, no release
  // One result per mesh: picked, pile id, squared distance. Pile 11 at 900 is beaten by 13 at 400;
  // 12 is nearer but not picked, 99 belongs to the mesh that is not lent, 15 is farther, and 16
  // ties at 400 but does not replace the earlier find.
  st.charge_results = {{1, 11, 900}, {0, 12, 1}, {1, 13, 400}, {1, 99, 1}, {1, 15, 500}, {1, 16, 400}};
  set_view(2, 0);
  tw_->do_paint();
  wd_pickup_charge_info_t c;
  ASSERT_EQ(tw_->get_pickup_charge(&c), 0);
  EXPECT_EQ(c.picked, 1);
  EXPECT_EQ(c.pile_id, 13);
  EXPECT_EQ(c.distance_sq, 400);
  std::vector<std::string> got = log_.take(), charge;
  for (const std::string& s : got)
    if (s.rfind("charge", 0) == 0) charge.push_back(s);
  auto id = [](uint32_t x, uint32_t y) { return std::to_string(mesh_id(2, x, y)); };
  std::vector<std::string> want = {
      "charge_refer " + id(8191, 10), "charge", "charge_release " + id(8191, 10),
      "charge_refer " + id(0, 10),    "charge", "charge_release " + id(0, 10),
      "charge_refer " + id(1, 10),    "charge", "charge_release " + id(1, 10),
      "charge_refer " + id(8191, 11) + " failed",
      "charge_refer " + id(0, 11),    "charge", "charge_release " + id(0, 11),
      "charge_refer " + id(1, 11),    "charge", "charge_release " + id(1, 11),
  };
  EXPECT_EQ(charge, want);
}

TEST_F(Paint, DayNightChangeRebuildsAtlasesOnceAndIsNeverLost) {
  // Taking the log also empties it, so every call counts the rebuilds since the last one.
  auto rebuilds = [&] {
    std::vector<std::string> got = log_.take();
    return std::count(got.begin(), got.end(), "texture_rebind");
  };
  tw_->do_paint();
  EXPECT_EQ(rebuilds(), 0);
  Peer::locked(*tw_, [&] { Peer::color_changed(*tw_) = true; });
  tw_->do_paint();
  EXPECT_EQ(rebuilds(), 1);
  tw_->do_paint();
  EXPECT_EQ(rebuilds(), 0);
  // A switch that lands while a frame is drawing marks the next frame.
  fake_state().on_lock_theme = [&] {
    Peer::locked(*tw_, [&] { Peer::color_changed(*tw_) = true; });
    fake_state().on_lock_theme = nullptr;
  };
  tw_->do_paint();
  // The hook set the flag after this frame had already looked at it, so the rebuild falls to the
  // next paint. Clearing the flag at the end of a frame would lose it.
  EXPECT_EQ(rebuilds(), 0);
  tw_->do_paint();
  EXPECT_EQ(rebuilds(), 1);
}

TEST_F(Paint, ViewSettledFiresOncePerRequest) {
  static std::atomic<int> settled{0};
  // The counter is static because the callback cannot capture; it is reset so that a repeated run
  // starts from zero.
  settled = 0;
  NotifyParam_t slots[12] = {};
  slots[11].func = [](void*, void* arg) {
    EXPECT_EQ(arg, nullptr);
    settled++;
    return 0;
  };
  tw_->set_notify(slots);
  tw_->do_paint();
  EXPECT_EQ(settled.load(), 0);
  // The request is consumed by the first of the two paints, so the second does not call slot 11
  // again.
  Peer::locked(*tw_, [&] { Peer::settle_pending(*tw_) = true; });
  tw_->do_paint();
  tw_->do_paint();
  EXPECT_EQ(settled.load(), 1);
}

TEST_F(Paint, DataReadNotificationRepaintsOnlyWhatIsVisible) {
  set_view(4, 0);
  tw_->do_paint();
  GeoRect_t v = provider_->last_rect;  // the visible rectangle at rest
  const int32_t w = v.max_lon - v.min_lon, h = v.max_lat - v.min_lat;
  // The rectangles are built from the visible one: its middle half, a neighbour sharing just the
  // east edge, the same neighbour moved 10 units inwards, and one a full width and height away.
  GeoRect_t inside = {v.min_lon + w / 4, v.min_lat + h / 4, v.max_lon - w / 4, v.max_lat - h / 4};
  GeoRect_t east_touching = {v.max_lon, v.min_lat, v.max_lon + w, v.max_lat};
  GeoRect_t east_overlap = {v.max_lon - 10, v.min_lat, v.max_lon + w, v.max_lat};
  GeoRect_t far_away = {v.max_lon + w, v.max_lat + h, v.max_lon + 2 * w, v.max_lat + 2 * h};
  struct Row {
    const char* name;
    float scale;
    int level;
    unsigned char kind;
    GeoRect_t rect;
    bool repaint;
  } rows[] = {
      {"visible level of the scale", 4, 1, 1, inside, true},
      {"edge overlap", 4, 1, 1, east_overlap, true},
      {"touching only", 4, 1, 1, east_touching, false},
      {"elsewhere", 4, 1, 1, far_away, false},
      {"other level", 4, 3, 1, inside, false},
      {"level 5 at any scale", 4, 5, 1, inside, true},
      {"level 6 at any scale", 1, 6, 1, inside, true},
      {"level 6 elsewhere", 1, 6, 1, far_away, false},
      {"fractional scale within the level", 3.5f, 1, 1, inside, true},
      {"POI data below step 4", 3.5f, 0, 2, inside, true},
      {"POI data at step 4", 4, 0, 2, inside, false},
  };
  for (const Row& r : rows) {
    set_view(r.scale, 0);
    refreshes_ = 0;
    // Notifies from another thread, as a data reader would; the join makes sure the count is final
    // before it is read.
    std::thread worker([&] { provider_->notify(r.level, r.rect, r.kind); });
    worker.join();
    EXPECT_EQ(refreshes_.load(), r.repaint ? 1 : 0) << r.name;
  }
}

// View operations on host threads while the painting thread paints: every
// bracket stays balanced and every lent mesh comes back.
TEST_F(Paint, BracketsBalanceUnderConcurrentViewOperations) {
  provider_->lend = 16;
  // Recording is switched off for the long run, since the provider's counters are all that the
  // checks below need.
  provider_->record = false;
  fake_state().record = false;
  std::atomic<bool> stop{false};
  // Both threads run the same operations from different seeds, so their angles, sizes and scales
  // differ at any moment. The values stay inside what the view accepts, with scales from 1 to 15.
  auto ops = [&](int seed) {
    int i = seed;
    while (!stop.load()) {
      ++i;
      tw_->rotate_x(i % 50);
      tw_->rotate_z(i % 360);
      tw_->set_viewport_origin_offset(float(i % 40), float(-(i % 30)));
      tw_->resize(900 + i % 60, 800 + i % 100);
      GeoLocation_t g = {116 * 9216000, 40 * 9216000};
      Location_t p;
      tw_->geolocation_to_screen_pos(&g, &p);
      wd_pick_up_info info;
      tw_->get_pickup_info(&info);
      GeoRect_t r = {g.lon - 100000, g.lat - 100000, g.lon + 100000, g.lat + 100000};
      provider_->notify(i % 7, r);
      Peer::locked(*tw_, [&] { Peer::scale_value(*tw_) = float(1 + i % 15); });
    }
  };
  std::thread a(ops, 0), b(ops, 1000);
  for (int frame = 0; frame < 150; ++frame) tw_->do_paint();
  // Set before the joins, because the worker loops end on this flag alone.
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(provider_->errors.load(), 0);
  EXPECT_EQ(provider_->depth.load(), 0);
  EXPECT_EQ(provider_->lent_map.load(), 0);
  EXPECT_EQ(provider_->lent_poi.load(), 0);
  // A frame opens at least three brackets: the map request, the final release and the prefetch.
  // The POI step adds two more at low scales, hence a lower bound of 450 and not an exact number.
  EXPECT_GE(provider_->brackets.load(), 150 * 3);
}

TEST_F(Paint, ClearColourByZoom) {
  tw_->init();
  struct { float scale; unsigned want; } rows[] = {
      {10, 0xc86432u},  // zoom 9.5: face class 0
      {9, 0x0a141eu},   // zoom 10.5: background
  };
  for (const auto& r : rows) {
    set_view(r.scale, 0);
    tw_->do_paint();
    glFinish();
    // The pixel is packed as RGBA, so shifting out the low byte leaves the colour, and that byte
    // alone is the alpha checked below.
    EXPECT_EQ(gl_->read_rgba(480, 480) >> 8, r.want) << r.scale;
    EXPECT_EQ(gl_->read_rgba(480, 480) & 0xff, 0u) << r.scale;
  }
}

TEST_F(Paint, InitSetsTheContextState) {
  // Starts from the opposite winding and with culling off, so the checks cannot pass on state that
  // was already right.
  glFrontFace(GL_CCW);
  glDisable(GL_CULL_FACE);
  ASSERT_EQ(tw_->init(), 0);
  GLint v = 0;
  glGetIntegerv(GL_FRONT_FACE, &v);
  EXPECT_EQ(v, GL_CW);
  glGetIntegerv(GL_CULL_FACE_MODE, &v);
  EXPECT_EQ(v, GL_BACK);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  glGetIntegerv(GL_DEPTH_FUNC, &v);
  EXPECT_EQ(v, GL_LEQUAL);
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
}

// Operations from a thread whose own GL context is current leave that
// context's state alone; the paint loads its camera itself.
TEST_F(Paint, OnlyThePaintTouchesGl) {
  std::thread host([&] {
    EglPbuffer own;
    ASSERT_TRUE(own.init(64, 32)) << own.error();
    // An unusual viewport and identity matrices serve as markers: any camera load on this thread
    // would change them.
    glViewport(1, 2, 3, 4);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    tw_->resize(800, 600);
    tw_->rotate_x(20);
    tw_->rotate_z(45);
    tw_->set_viewport_origin_offset(10, 20);
    tw_->set_center_in_right_half_map(true);
    GeoRect_t r = {0, 0, 1, 1};
    tw_->update_data(true, 5, &r);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[0], 1);
    EXPECT_EQ(vp[2], 3);
    GLfloat m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_EQ(m[0], 1.0f);
    // This element is zero in an identity matrix and non-zero in a perspective projection; m[14]
    // below is the depth translation of the model-view matrix.
    EXPECT_EQ(m[11], 0.0f);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[14], 0.0f);
  });
  host.join();
  // The paint needs the suite's context on this thread, and it must then load the 800x600 size the
  // other thread asked for.
  ASSERT_TRUE(gl_->make_current());
  tw_->do_paint();
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], 800);
  EXPECT_EQ(vp[3], 600);
}

// The minor widget is painted by the host in a GL context of its own.
TEST_F(Paint, MinorWidgetPaintsInTheHostsContext) {
  tevraWrapper* saved[2] = {g_tevraWrapper[0], g_tevraWrapper[1]};
  g_tevraWrapper[1] = tw_;
  EglPbuffer host;
  ASSERT_TRUE(host.init(320, 200)) << host.error();
  Rect_t geometry = {0, 0, 320, 200};
  EXPECT_EQ(wd_mapwrapper_widget_set_geometry(WD_FRAME_PROVIDER_MINOR, &geometry), 0);
  EXPECT_EQ(wd_opengl_init(1), 0);
  set_view(9, 0);  // zoom 10.5: background colour
  EXPECT_EQ(wd_mapwrapper_dopaint(WD_FRAME_PROVIDER_MINOR), 0);
  glFinish();
  EXPECT_EQ(host.read_rgba(10, 10), 0x0a141e00u);
  // The far corner shows that the clear covers the whole 320x200 surface and not just a part of
  // it.
  EXPECT_EQ(host.read_rgba(319, 199), 0x0a141e00u);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], 320);
  EXPECT_EQ(vp[3], 200);
  g_tevraWrapper[0] = saved[0];
  g_tevraWrapper[1] = saved[1];
  // The host's context is let go before the suite's is made current again, which the following
  // tests paint into.
  host.release();
  ASSERT_TRUE(gl_->make_current());
}

// Conversions right after a frame moved the centre (following the car)
// use the moved centre.
TEST_F(Paint, ConversionsFollowTheCentreThePaintMoved) {
  NIT_MatchResult_t m;
  memset(&m, 0, sizeof m);
  m.lon = 121 * 9216000;
  m.lat = 31 * 9216000;
  tw_->update_gps(&m);
  Peer::locked(*tw_, [&] { Peer::status(*tw_).follow = true; });
  tw_->do_paint();
  GeoLocation_t car = {m.lon, m.lat};
  Location_t p = {0, 0};
  ASSERT_EQ(tw_->geolocation_to_screen_pos(&car, &p), 0);
  // The view follows the car, so the car must land in the middle of the 960x960 surface, give or
  // take a pixel of rounding.
  EXPECT_NEAR(p.x, 480, 1);
  EXPECT_NEAR(p.y, 480, 1);
}

TEST_F(Paint, AngleAndOffsetOperations) {
  static NaviMapControl_MapAttribute_t last_attr;
  static int attr_events = 0;
  attr_events = 0;
  NotifyParam_t slots[12] = {};
  slots[10].func = [](void*, void* arg) {
    last_attr = *static_cast<NaviMapControl_MapAttribute_t*>(arg);
    attr_events++;
    return 0;
  };
  tw_->set_notify(slots);
  // Installing the slots reports the current attributes once, which is why the count starts at
  // one.
  EXPECT_EQ(attr_events, 1);
  refreshes_ = 0;
  EXPECT_EQ(tw_->rotate_x(35), 0);
  // Setting the angle it already has is refused with -1 and sends neither an attribute event nor a
  // refresh, as the counts below show.
  EXPECT_EQ(tw_->rotate_x(35), -1);
  EXPECT_EQ(attr_events, 2);
  EXPECT_EQ(last_attr.tilt, 35);
  EXPECT_EQ(last_attr.always_one, 1);
  EXPECT_EQ(refreshes_.load(), 1);
  EXPECT_EQ(tw_->rotate_z(40), 0);
  EXPECT_EQ(tw_->rotate_z(40), -1);
  bool rotated = false;
  Peer::locked(*tw_, [&] {
    rotated = Peer::status(*tw_).user_rotated;
    // Cleared by hand, so that the next call with an unchanged angle has to set the mark again.
    Peer::status(*tw_).user_rotated = false;
  });
  EXPECT_TRUE(rotated);
  EXPECT_EQ(tw_->rotate_z(40), -1);
  Peer::locked(*tw_, [&] { rotated = Peer::status(*tw_).user_rotated; });
  EXPECT_TRUE(rotated);  // marked even when nothing changes
  double z = 0;
  tw_->get_z_angle(&z);
  EXPECT_EQ(z, 40);
  // Another tilt is set to produce a fresh attribute event, whose rotation is then read.
  tw_->rotate_x(36);
  EXPECT_EQ(last_attr.rotation, -40);  // the map's angle: minus rotate_z's

  tevraWrapper* saved[2] = {g_tevraWrapper[0], g_tevraWrapper[1]};
  g_tevraWrapper[0] = tw_;
  g_tevraWrapper[1] = nullptr;
  // The angle is cut towards zero and kept in 16 bits: -37.9 reads -37, and 70000.5 becomes 70000
  // - 65536 = 4464.
  struct { double angle; short want; } rows[] = {{-37.9, -37}, {359.99, 359}, {70000.5, short(70000 & 0xffff)}};
  for (const auto& r : rows) {
    EXPECT_EQ(wd_mapwrapper_rotate_z(WD_FRAME_PROVIDER_MAIN, r.angle), 0);
    short out = 0;
    EXPECT_EQ(wd_mapwrapper_get_rotate_angle(WD_FRAME_PROVIDER_MAIN, &out), 0);
    EXPECT_EQ(out, r.want) << r.angle;
  }
  EXPECT_EQ(wd_mapwrapper_rotate_z(WD_FRAME_PROVIDER_MINOR, 1), -1);
  EXPECT_EQ(wd_mapwrapper_rotate_z(static_cast<wdFrameProviderType>(2), 1), -1);
  EXPECT_EQ(wd_mapwrapper_enable_half_mode(1), 0);
  // Half mode moves the centre to the middle of the right half, 480 + 240 = 720.
  EXPECT_EQ(tw_->get_center_point().x, 480 + 240);
  EXPECT_EQ(wd_mapwrapper_set_origin_offset(WD_FRAME_PROVIDER_MAIN, -30, 50), 0);
  Location_t c = tw_->get_center_point();
  // The offset is counted from the middle of the surface and replaces the half-mode shift: 480 -
  // 30 = 450 and 480 + 50 = 530.
  EXPECT_EQ(c.x, 450);
  EXPECT_EQ(c.y, 530);
  tw_->do_paint();  // tile centre from the centre the fixture set
  GeoLocation_t g;
  ASSERT_EQ(wd_mapwrapper_get_center_geolocation(WD_FRAME_PROVIDER_MAIN, &g), 0);
  Location_t p = {0, 0};
  // The centre must project onto the shifted centre point both flat and tilted, so the offset and
  // the tilt have to work together.
  for (float tilt : {0.0f, 35.0f}) {
    tw_->rotate_x(tilt);
    ASSERT_EQ(wd_mapwrapper_geolocation_to_pos(WD_FRAME_PROVIDER_MAIN, &g, &p), 0);
    EXPECT_NEAR(p.x, c.x, 1) << tilt;
    EXPECT_NEAR(p.y, c.y, 1) << tilt;
  }
  g_tevraWrapper[0] = saved[0];
  g_tevraWrapper[1] = saved[1];
}

TEST(PaintServices, DefaultTableReadsTheStoredCourses) {
  ASSERT_EQ(wd_assistinfo_init(), 0);
  wd_cus_info c[2] = {{7, 1}, {9, 2}};
  wd_set_course(c, 2);
  uint32_t ids[5] = {};
  EXPECT_EQ(wd_paint_default_services()->get_course_ids(ids, 5), 2);
  EXPECT_EQ(ids[0], 7u);
  EXPECT_EQ(ids[1], 9u);
  // The number returned is limited by the room the caller gives, not by how many courses are
  // stored.
  EXPECT_EQ(wd_paint_default_services()->get_course_ids(ids, 1), 1);
  wd_set_course(nullptr, 0);
  EXPECT_EQ(wd_paint_default_services()->get_course_ids(ids, 5), 0);
  wd_assistinfo_uninit();
}

TEST_F(Paint, RefusesNonFiniteHostValues) {
  // The last value is finite but far outside any sensible angle or offset, and must be refused
  // just like the others.
  for (double bad : {double(NAN), double(INFINITY), -1e7}) {
    EXPECT_EQ(tw_->rotate_x(bad), -1) << bad;
    EXPECT_EQ(tw_->rotate_y(bad), -1) << bad;
    EXPECT_EQ(tw_->rotate_z(bad), -1) << bad;
    EXPECT_EQ(tw_->set_viewport_origin_offset(float(bad), 0), -1) << bad;
  }
  // Starts at 1, so reading 0 shows that get_z_angle wrote it and that no refused rotation got
  // through.
  double z = 1;
  tw_->get_z_angle(&z);
  EXPECT_EQ(z, 0);
  EXPECT_EQ(tw_->do_paint(), 0);
  EXPECT_EQ(fake_state().ground_param.tilt, 0);
}

TEST_F(Paint, ViewRegistersForDataAndUnregistersWhenDestroyed) {
  tevraWrapper* second = new tevraWrapper;  // registers itself
  // The address is kept as an integer because the pointer itself must not be used once the view is
  // deleted.
  const uintptr_t id = reinterpret_cast<uintptr_t>(second);
  delete second;
  ASSERT_EQ(provider_->unregistered.size(), 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(provider_->unregistered[0]), id);
}

TEST_F(Paint, RefusesUnreasonableGeometry) {
  EXPECT_EQ(tw_->resize(-5, 100), -1);
  EXPECT_EQ(tw_->resize(100, 100000), -1);
  // A height of zero is accepted and puts the centre at 0, but the frame is painted as one pixel
  // high.
  EXPECT_EQ(tw_->resize(960, 0), 0);
  EXPECT_EQ(tw_->get_center_point().y, 0);
  log_.take();
  tw_->do_paint();
  std::vector<std::string> got = log_.take();
  EXPECT_NE(std::find(got.begin(), got.end(), "stance_clear 960x1"), got.end());
}

}  // namespace
