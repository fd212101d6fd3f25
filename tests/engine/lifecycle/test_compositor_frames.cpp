// The test compositor itself, driven by a plain shm client: what it records
// of a committed frame, buffer release, held frame callbacks, PNG output.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <wayland-client.h>

#include "simple-client-client-protocol.h"
#include "tools/compositor/test_compositor.h"

namespace {

using wm_tools::Frame;
using wm_tools::TestCompositor;

constexpr int kW = 4, kH = 3;

// The listeners get a pointer to this object as their user data, so it must stay at one address
// while the connection is open. In the first test it is declared after the compositor, so it
// disconnects before the compositor is destroyed.
struct Client {
  wl_display* dpy = nullptr;
  wl_compositor* comp = nullptr;
  wl_shm* shm = nullptr;
  simple_client* sc = nullptr;
  wl_surface* surf = nullptr;
  wl_buffer* buf = nullptr;
  int released = 0;
  int done = 0;

  // Runs once for each advertised global. One that is never announced leaves its pointer null,
  // which setup() turns into a failure.
  static void global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t) {
    auto* c = static_cast<Client*>(data);
    if (!strcmp(iface, "wl_compositor"))
      c->comp = static_cast<wl_compositor*>(wl_registry_bind(reg, name, &wl_compositor_interface, 1));
    else if (!strcmp(iface, "wl_shm"))
      c->shm = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
    else if (!strcmp(iface, "simple_client"))
      c->sc = static_cast<simple_client*>(wl_registry_bind(reg, name, &simple_client_interface, 1));
  }
  static void global_remove(void*, wl_registry*, uint32_t) {}
  static void buffer_release(void* data, wl_buffer*) { ++static_cast<Client*>(data)->released; }
  // A frame callback fires once, so its proxy is destroyed here; each commit_frame() makes a new
  // one.
  static void frame_done(void* data, wl_callback* cb, uint32_t) {
    ++static_cast<Client*>(data)->done;
    wl_callback_destroy(cb);
  }

  // Connects and makes a 4 x 3 ARGB8888 buffer whose pixel (x, y) is
  // 0x80000000 | y << 16 | x << 8 | 0x5A.
  bool setup() {
    dpy = wl_display_connect(nullptr);
    if (!dpy) return false;
    static const wl_registry_listener rl = {&Client::global, &Client::global_remove};
    wl_registry* reg = wl_display_get_registry(dpy);
    wl_registry_add_listener(reg, &rl, this);
    // The registry's events are dispatched inside this call. Without it the three pointers tested
    // below would still be null.
    wl_display_roundtrip(dpy);
    wl_registry_destroy(reg);
    if (!comp || !shm || !sc) return false;
    surf = wl_compositor_create_surface(comp);
    simple_window* win = simple_client_create_window(sc, surf, "probe-app");
    (void)win;
    int fd = memfd_create("wm-probe", MFD_CLOEXEC);
    // A new memfd is empty. It is grown to 4 * 3 * 4 = 48 bytes first, because writing to mapped
    // pages beyond the file's end raises SIGBUS.
    if (fd < 0 || ftruncate(fd, kW * kH * 4) != 0) return false;
    void* map = mmap(nullptr, kW * kH * 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    auto* px = static_cast<uint32_t*>(map);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) px[y * kW + x] = 0x80000000u | uint32_t(y) << 16 | uint32_t(x) << 8 | 0x5Au;
    // The mapping is shared, so the pixels stay in the memfd after unmapping.
    munmap(map, kW * kH * 4);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, kW * kH * 4);
    buf = wl_shm_pool_create_buffer(pool, 0, kW, kH, kW * 4, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
    // pool request was queued, so both can be given up here.
    wl_shm_pool_destroy(pool);
    close(fd);
    static const wl_buffer_listener bl = {&Client::buffer_release};
    wl_buffer_add_listener(buf, &bl, this);
    return true;
  }

  // Attach, damage and the frame request are pending surface state that the commit applies
  // together, so the callback has to be requested before the commit. The round trip then makes
  // sure the compositor has processed the requests.
  void commit_frame() {
    static const wl_callback_listener cl = {&Client::frame_done};
    wl_surface_attach(surf, buf, 0, 0);
    wl_surface_damage(surf, 0, 0, kW, kH);
    wl_callback_add_listener(wl_surface_frame(surf), &cl, this);
    wl_surface_commit(surf);
    wl_display_roundtrip(dpy);
  }

  ~Client() {
    if (dpy) wl_display_disconnect(dpy);
  }
};

TEST(TestCompositor, RecordsFramesReleasesBuffersAndHoldsCallbacksOnRequest) {
  TestCompositor comp;
  ASSERT_TRUE(comp.start_inprocess());
  Client c;
  ASSERT_TRUE(c.setup());
  c.commit_frame();
  ASSERT_TRUE(comp.wait_frames(1, 2000));
  Frame f = comp.last_frame();
  EXPECT_EQ(f.seq, 1u);
  EXPECT_EQ(f.width, kW);
  EXPECT_EQ(f.height, kH);
  EXPECT_EQ(f.app_id, "probe-app");
  EXPECT_TRUE(f.has_alpha());
  EXPECT_EQ(f.at(0, 0), 0x8000005Au);
  // x = 3, y = 2 gives 0x80000000 | 0x20000 | 0x300 | 0x5A.
  EXPECT_EQ(f.at(3, 2), 0x8002035Au) << "row 0 is the top row";
  EXPECT_EQ(f.rgb(3, 2), 0x0002035Au);
  EXPECT_EQ(f.at(kW, 0), 0u) << "outside the frame";
  // Release and done events may be sent only after the round trip in commit_frame() has ended;
  // this one collects them before the counters are read.
  wl_display_roundtrip(c.dpy);
  EXPECT_EQ(c.released, 1);
  EXPECT_EQ(c.done, 1);

  comp.hold_frame_callbacks(true);
  c.commit_frame();
  ASSERT_TRUE(comp.wait_frames(2, 2000));
  wl_display_roundtrip(c.dpy);
  EXPECT_EQ(c.done, 1) << "held";
  EXPECT_EQ(c.released, 2) << "buffers are released even while callbacks are held";
  EXPECT_EQ(comp.stats().held_callbacks, 1);
  comp.hold_frame_callbacks(false);
  // Delivers the done event that was withheld until the line above.
  wl_display_roundtrip(c.dpy);
  EXPECT_EQ(c.done, 2);
  EXPECT_EQ(comp.stats().held_callbacks, 0);
  Frame old;
  EXPECT_TRUE(comp.frame(1, &old));
  EXPECT_EQ(old.seq, 1u);
  EXPECT_FALSE(comp.frame(99, nullptr));
}

TEST(TestCompositor, WritesFramesAsRgbaPng) {
  struct Case {
    uint32_t format;
    uint32_t pixel;
    uint8_t rgba[4];
  };
  const Case cases[] = {
      {WL_SHM_FORMAT_ARGB8888, 0x80FF4010u, {0xFF, 0x40, 0x10, 0x80}},
      {WL_SHM_FORMAT_XRGB8888, 0x00123456u, {0x12, 0x34, 0x56, 0xFF}},  // X byte ignored
  };
  for (const Case& c : cases) {
    Frame f;
    f.width = 3;
    f.height = 2;
    f.format = c.format;
    f.pixels.assign(6, c.pixel);
    // The last pixel, x = 2 in row 1, differs from the rest, so the check of byte 5 * 4 = 20 shows
    // that pixel order is kept.
    f.pixels[5] = 0;
    std::string path = ::testing::TempDir() + "wm_frame_test.png";
    ASSERT_TRUE(wm_tools::write_png(f, path));
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    // Set between the two read calls, this makes libpng convert to four bytes per pixel;
    // PNG_IMAGE_SIZE depends on it, here 3 * 2 * 4 = 24.
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
    EXPECT_EQ(img.width, 3u);
    EXPECT_EQ(img.height, 2u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i], c.rgba[i]) << "format " << c.format << " channel " << i;
    EXPECT_EQ(px[5 * 4 + 0], 0);
    unlink(path.c_str());
  }
  // A default frame has no pixels, and writing it must report failure.
  EXPECT_FALSE(wm_tools::write_png(Frame{}, ::testing::TempDir() + "wm_empty.png"));
}

}  // namespace
