// The host canvases against AGG and cairo on the same work, in a 960 x 960
// RGB565 buffer:
//   lines   1 000 wide lines (widths 2 - 12): the line canvas's draw_line
//           (square-swept, anti-aliased long edges) and draw_bresenham_line
//           (pointed caps) | AGG conv_stroke + rasterizer_scanline_aa |
//           cairo_stroke (butt caps)
//   labels  200 labels of 8 CJK glyphs, 22 px, no halo: render_text over
//           the map database's glyphs | AGG's FreeType engine with its glyph
//           cache (gray8 spans) | cairo_show_glyphs (its own glyph cache)
//   path    12 CJK glyphs along a 20-point curve (another curve each run):
//           render_text_on_path with the bilinear and the nearest pattern
//           filter | AGG glyph outlines through trans_single_path |
//           cairo_show_glyphs per glyph, translated and rotated
// Inside the timing every side lays its texts out (code points to glyphs
// and advances), and keeps its line path and stroker from line to line.
// The cases run in random interleaved order, several repetitions each;
// each case keeps its best repetition. After the runs a table gives peer
// time / ours, and the same with each side credited with the pixels it
// actually covers (peer ns per pixel / our ns per pixel), since the three
// draw slightly different shapes of the same work.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "agg_conv_curve.h"
#include "agg_conv_segmentator.h"
#include "agg_conv_stroke.h"
#include "agg_conv_transform.h"
#include "agg_font_cache_manager.h"
#include "agg_font_freetype.h"
#include "agg_path_storage.h"
#include "agg_pixfmt_rgb_packed.h"
#include "agg_rasterizer_scanline_aa.h"
#include "agg_renderer_base.h"
#include "agg_renderer_scanline.h"
#include "agg_rendering_buffer.h"
#include "agg_scanline_p.h"
#include "agg_scanline_u.h"
#include "agg_trans_single_path.h"
#include <worldmap/pgl.h>
#include "canvas/wd_pgl_surface.h"
#include "canvas/wd_hmi_render_surface.h"
#include "canvas/wd_render_context.h"
#include "canvas/wd_trans_single_path.h"

#include "bench/support/peer_table.h"

namespace {

constexpr int kW = 960, kH = 960, kStride = kW * 2;
constexpr uint16_t kBg = 0x4A69;
constexpr int kFontPx = 22;
constexpr int kFontset = 6;  // the map database stand-in's 22-pixel font set

const char* font_file() {
  const char* env = getenv("WM_FONT_FILE");
  return env && *env ? env : "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
}

std::vector<uint16_t>& pixels() {
  static std::vector<uint16_t> px(size_t(kW) * kH, kBg);
  return px;
}
void clear_pixels() { std::fill(pixels().begin(), pixels().end(), kBg); }
int64_t changed_pixels(int x0 = 0, int y0 = 0, int x1 = kW, int y1 = kH) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, kW), y1 = std::min(y1, kH);
  int64_t n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += pixels()[size_t(y) * kW + x] != kBg;
  return n;
}

// ---- the work ---------------------------------------------------------------

struct Line {
  int x0, y0, x1, y1, width;
};
const std::vector<Line>& lines() {
  static const std::vector<Line> v = [] {
    std::mt19937 rng(19);
    std::vector<Line> out;
    for (int i = 0; i < 1000; ++i) {
      const int x0 = 20 + int(rng() % 920), y0 = 20 + int(rng() % 920);
      const double a = (rng() % 3600) * M_PI / 1800, len = 20 + rng() % 280;
      const int x1 = std::clamp(int(x0 + len * std::cos(a)), 10, kW - 10);
      const int y1 = std::clamp(int(y0 + len * std::sin(a)), 10, kH - 10);
      out.push_back({x0, y0, x1, y1, 2 + int(rng() % 11)});
    }
    return out;
  }();
  return v;
}

const char* kLabel = "北京市海淀区中关";             // 8 glyphs
const char* kPathText = "长安街东段往天安门方向去";  // 12 glyphs

std::vector<uint32_t> decode(const char* utf8, const char* to) {
  iconv_t cd = iconv_open(to, "utf-8");
  std::vector<char> out(256);
  char* ip = const_cast<char*>(utf8);
  char* op = out.data();
  size_t il = strlen(utf8), ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  std::vector<uint32_t> codes;
  if (strcmp(to, "gbk") == 0) {
    for (char* p = out.data(); p < op;) {
      const unsigned char c = (unsigned char)*p;
      if (c < 0x80) {
        codes.push_back(c), ++p;
      } else {
        codes.push_back(c | unsigned((unsigned char)p[1]) << 8), p += 2;  // lead byte low
      }
    }
  } else {
    for (char* p = out.data(); p + 4 <= op; p += 4) {
      uint32_t v;
      memcpy(&v, p, 4);
      codes.push_back(v);
    }
  }
  return codes;
}
const std::vector<uint32_t>& gbk(const char* s) {
  static std::map<const char*, std::vector<uint32_t>> m;
  auto it = m.find(s);
  if (it == m.end()) it = m.emplace(s, decode(s, "gbk")).first;
  return it->second;
}
const std::vector<uint32_t>& unicode(const char* s) {
  static std::map<const char*, std::vector<uint32_t>> m;
  auto it = m.find(s);
  if (it == m.end()) it = m.emplace(s, decode(s, "UTF-32LE")).first;
  return it->second;
}

// Top-left anchors of the 200 labels: 5 columns of 40.
agg::point_base<int> label_anchor(int i) { return {10 + (i % 5) * 190, 2 + (i / 5) * 24}; }

// The 20-point curves the path text follows: each run takes the next of
// 97, of other amplitudes and phases, the same sequence for every side, so
// that no side draws glyphs at angles it has drawn just before (as text
// along a road does while the map moves; cairo would otherwise serve every
// rotated glyph from its cache).
constexpr int kCurves = 97;
std::vector<std::pair<int, int>> curve(int k) {
  std::vector<std::pair<int, int>> pts;
  const double amp = 100 + 90 * std::sin(k * 0.7), phase = k * 0.11;
  for (int i = 0; i < 20; ++i) {
    const double x = 60 + i * 44.0;
    pts.push_back({int(x), int(480 + amp * std::sin(i * 0.33 + phase))});
  }
  return pts;
}

// ---- ours ---------------------------------------------------------------------

struct OursLines {
  world_map::wd_pgl_surface s;
  OursLines() {
    pglInit();
    s.create_surface(PF_R5G6B5, kW, kH, pixels().data(), kStride);
    s.color(200, 100, 50, 255);
  }
  void draw(const Line& l, bool capped) {
    s.set_draw_line_width((unsigned short)l.width);
    if (capped)
      s.draw_bresenham_line(l.x0, l.y0, l.x1, l.y1);
    else
      s.draw_line(l.x0, l.y0, l.x1, l.y1);
  }
};

struct OursText {
  world_map::wd_render_context* c = wd_attach_hmi_render_surface(pixels().data(), kW, kH, kStride);
  world_map::wd_font_theme theme{};
  int next[2] = {0, 0};  // per filter, so both start at the first curve
  OursText() {
    theme.size = kFontPx;
    theme.fontset = kFontset;
    theme.max_chars = 20;
    theme.color = agg::rgba8(200, 100, 50, 255);
    theme.halo_color = agg::rgba8(255, 255, 255, 255);
  }
  ~OursText() { wd_release_hmi_render_surface(c); }
  void labels() {
    std::vector<uint32_t> codes = gbk(kLabel);
    for (int i = 0; i < 200; ++i) {
      agg::point_base<int> a = label_anchor(i);
      c->render_text(codes.data(), (unsigned)codes.size(), &theme, &a);
    }
  }
  void on_path(bool nearest) {
    const auto pts = curve(next[nearest]++ % kCurves);
    world_map::wd_trans_single_path path;
    path.move_to(pts[0].first, pts[0].second);
    for (size_t i = 1; i < pts.size(); ++i) path.line_to(pts[i].first, pts[i].second);
    path.finalize_path();
    std::vector<uint32_t> codes = gbk(kPathText);
    c->render_text_on_path(codes.data(), (unsigned)codes.size(), &theme, path, nearest);
  }
};

// ---- AGG ----------------------------------------------------------------------

typedef agg::renderer_base<agg::pixfmt_rgb565> AggBase;
typedef agg::font_engine_freetype_int32 AggEngine;
typedef agg::font_cache_manager<AggEngine> AggFonts;

struct AggTarget {
  agg::rendering_buffer rbuf{reinterpret_cast<agg::int8u*>(pixels().data()), kW, kH, kStride};
  agg::pixfmt_rgb565 pixf{rbuf};
  AggBase base{pixf};
  agg::renderer_scanline_aa_solid<AggBase> solid{base};
  agg::rasterizer_scanline_aa<> ras;
  agg::scanline_p8 sl;
  // One path and stroker for every line, emptied between lines, as ours
  // and cairo keep theirs: no allocation per line on any side.
  agg::path_storage p;
  agg::conv_stroke<agg::path_storage> stroke{p};
  AggTarget() { solid.color(agg::rgba8(200, 100, 50, 255)); }
  void line(const Line& l) {
    p.remove_all();
    p.move_to(l.x0 + 0.5, l.y0 + 0.5);
    p.line_to(l.x1 + 0.5, l.y1 + 0.5);
    stroke.width(l.width);
    ras.reset();
    ras.add_path(stroke);
    agg::render_scanlines(ras, sl, solid);
  }
};

struct AggText {
  AggTarget t;
  AggEngine gray_engine, outline_engine;
  AggFonts gray{gray_engine}, outline{outline_engine};
  int next = 0;
  AggText() {
    for (AggEngine* e : {&gray_engine, &outline_engine}) {
      e->load_font(font_file(), 0, e == &gray_engine ? agg::glyph_ren_agg_gray8 : agg::glyph_ren_outline);
      e->height(kFontPx);
      e->hinting(true);
      e->flip_y(true);
    }
  }
  void labels() {
    const std::vector<uint32_t>& codes = unicode(kLabel);
    for (int i = 0; i < 200; ++i) {
      const agg::point_base<int> a = label_anchor(i);
      double x = a.x, y = a.y + kFontPx;
      for (uint32_t cp : codes) {
        const agg::glyph_cache* g = gray.glyph(cp);
        if (!g) continue;
        gray.init_embedded_adaptors(g, x, y);
        agg::render_scanlines(gray.gray8_adaptor(), gray.gray8_scanline(), t.solid);
        x += g->advance_x;
      }
    }
  }
  void on_path() {
    const auto pts = curve(next++ % kCurves);
    agg::trans_single_path path;
    path.move_to(pts[0].first, pts[0].second);
    for (size_t i = 1; i < pts.size(); ++i) path.line_to(pts[i].first, pts[i].second);
    path.finalize_path();
    path.preserve_x_scale(true);
    typedef agg::conv_curve<AggFonts::path_adaptor_type> Curves;
    typedef agg::conv_segmentator<Curves> Segments;
    typedef agg::conv_transform<Segments, agg::trans_single_path> Along;
    Curves curves(outline.path_adaptor());
    Segments segments(curves);
    Along along(segments, path);
    segments.approximation_scale(3.0);
    curves.approximation_scale(2.0);
    t.ras.reset();
    double x = 0;
    for (uint32_t cp : unicode(kPathText)) {
      const agg::glyph_cache* g = outline.glyph(cp);
      if (!g) continue;
      if (x > path.total_length()) break;
      outline.init_embedded_adaptors(g, x, kFontPx / 2 - 3);
      t.ras.add_path(along);
      x += g->advance_x;
    }
    agg::render_scanlines(t.ras, t.sl, t.solid);
  }
};

// ---- cairo --------------------------------------------------------------------

struct CairoTarget {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels().data()), CAIRO_FORMAT_RGB16_565, kW, kH, kStride);
  cairo_t* cr = cairo_create(surface);
  FT_Library ft = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* font = nullptr;
  cairo_scaled_font_t* scaled = nullptr;
  // Room for a text's glyphs: cairo lays them out into it without
  // allocating, as the other sides lay out theirs.
  static constexpr int kGlyphRoom = 32;
  cairo_glyph_t glyph_room[kGlyphRoom];
  int next = 0;
  CairoTarget() {
    cairo_set_source_rgb(cr, 200 / 255.0, 100 / 255.0, 50 / 255.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    FT_Init_FreeType(&ft);
    FT_New_Face(ft, font_file(), 0, &face);
    font = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_set_font_face(cr, font);
    cairo_set_font_size(cr, kFontPx);
    scaled = cairo_get_scaled_font(cr);
  }
  ~CairoTarget() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(font);
    FT_Done_Face(face);
    FT_Done_FreeType(ft);
  }
  void line(const Line& l) {
    cairo_set_line_width(cr, l.width);
    cairo_move_to(cr, l.x0 + 0.5, l.y0 + 0.5);
    cairo_line_to(cr, l.x1 + 0.5, l.y1 + 0.5);
    cairo_stroke(cr);
  }
  void flush() { cairo_surface_flush(surface); }
  // The glyphs of a UTF-8 text laid out from (x, y): the text's code
  // points to glyph indexes and advances, each run anew, as render_text
  // and AGG's glyph cache do theirs.
  int layout(const char* utf8, double x, double y, cairo_glyph_t** glyphs) {
    *glyphs = glyph_room;
    int n = kGlyphRoom;
    if (cairo_scaled_font_text_to_glyphs(scaled, x, y, utf8, -1, glyphs, &n, nullptr, nullptr, nullptr) !=
        CAIRO_STATUS_SUCCESS)
      return 0;
    return n;
  }
  void release(cairo_glyph_t* glyphs) {
    if (glyphs != glyph_room) cairo_glyph_free(glyphs);
  }
  void labels() {
    for (int i = 0; i < 200; ++i) {
      const agg::point_base<int> a = label_anchor(i);
      cairo_glyph_t* g = nullptr;
      const int n = layout(kLabel, a.x, a.y + kFontPx, &g);
      cairo_show_glyphs(cr, g, n);
      release(g);
    }
    flush();
  }
  void on_path() {
    const auto pts = curve(next++ % kCurves);
    agg::trans_single_path path;
    path.move_to(pts[0].first, pts[0].second);
    for (size_t i = 1; i < pts.size(); ++i) path.line_to(pts[i].first, pts[i].second);
    path.finalize_path();
    cairo_glyph_t* glyphs = nullptr;
    const int n = layout(kPathText, 0, 0, &glyphs);
    for (int i = 0; i < n; ++i) {
      // A glyph's advance: to the next glyph, or its own for the last.
      double advance = 0;
      if (i + 1 < n) {
        advance = glyphs[i + 1].x - glyphs[i].x;
      } else {
        cairo_text_extents_t ext;
        cairo_scaled_font_glyph_extents(scaled, &glyphs[i], 1, &ext);
        advance = ext.x_advance;
      }
      double x0 = glyphs[i].x, y0 = 0, x1 = glyphs[i].x + advance, y1 = 0;
      path.transform(&x0, &y0);
      path.transform(&x1, &y1);
      cairo_save(cr);
      cairo_translate(cr, x0, y0);
      cairo_rotate(cr, std::atan2(y1 - y0, x1 - x0));
      cairo_glyph_t g = {glyphs[i].index, 0, kFontPx / 2.0 - 3};
      cairo_show_glyphs(cr, &g, 1);
      cairo_restore(cr);
    }
    release(glyphs);
    flush();
  }
};

// ---- cases --------------------------------------------------------------------

OursLines& ours_lines() {
  static OursLines* o = new OursLines;
  return *o;
}
OursText& ours_text() {
  static OursText* o = new OursText;
  return *o;
}
AggTarget& agg_lines() {
  static AggTarget* o = new AggTarget;
  return *o;
}
AggText& agg_text() {
  static AggText* o = new AggText;
  return *o;
}
CairoTarget& cairo() {
  static CairoTarget* o = new CairoTarget;
  return *o;
}

struct Case {
  std::string row, side;
  std::function<void()> work;
  int64_t pixels = 0;  // covered by one run of the work
};

std::vector<Case>& cases() {
  static std::vector<Case> v = {
      {"lines (draw_line)", "ours", [] { for (const Line& l : lines()) ours_lines().draw(l, false); }},
      {"lines (draw_bresenham_line)", "ours", [] { for (const Line& l : lines()) ours_lines().draw(l, true); }},
      {"lines", "agg", [] { for (const Line& l : lines()) agg_lines().line(l); }},
      {"lines", "cairo", [] { for (const Line& l : lines()) cairo().line(l); cairo().flush(); }},
      {"labels", "ours", [] { ours_text().labels(); }},
      {"labels", "agg", [] { agg_text().labels(); }},
      {"labels", "cairo", [] { cairo().labels(); }},
      {"text on path (bilinear)", "ours", [] { ours_text().on_path(false); }},
      {"text on path (nearest)", "ours", [] { ours_text().on_path(true); }},
      {"text on path", "agg", [] { agg_text().on_path(); }},
      {"text on path", "cairo", [] { cairo().on_path(); }},
  };
  return v;
}

// With WM_BENCH_DUMP=dir each text case's picture is written there as a
// PPM file, to look at what the sides draw.
void dump(const Case& c) {
  const char* dir = getenv("WM_BENCH_DUMP");
  if (!dir || !*dir) return;
  std::string name = c.row + "-" + c.side + ".ppm";
  std::replace(name.begin(), name.end(), ' ', '_');
  FILE* f = fopen((std::string(dir) + "/" + name).c_str(), "wb");
  if (!f) return;
  fprintf(f, "P6 %d %d 255\n", kW, kH);
  for (uint16_t v : pixels()) {
    const unsigned char rgb[3] = {(unsigned char)((v >> 8) & 0xF8), (unsigned char)((v >> 3) & 0xFC),
                                  (unsigned char)((v << 3) & 0xF8)};
    fwrite(rgb, 1, 3, f);
  }
  fclose(f);
}

// Pixels each case covers: lines one at a time on a clear buffer (they
// overlap), the text cases in one run.
void measure_pixels() {
  for (Case& c : cases()) {
    if (c.row.rfind("lines", 0) == 0) {
      const bool capped = c.row.find("bresenham") != std::string::npos;
      for (const Line& l : lines()) {
        clear_pixels();
        if (c.side == "ours") ours_lines().draw(l, capped);
        if (c.side == "agg") agg_lines().line(l);
        if (c.side == "cairo") cairo().line(l), cairo().flush();
        const int m = l.width + 4;
        c.pixels += changed_pixels(std::min(l.x0, l.x1) - m, std::min(l.y0, l.y1) - m,
                                   std::max(l.x0, l.x1) + m + 1, std::max(l.y0, l.y1) + m + 1);
      }
    } else {
      clear_pixels();
      c.work();
      c.pixels = changed_pixels();
      dump(c);
    }
  }
  clear_pixels();
}

std::string name_of(const Case& c) { return c.row + "/" + c.side; }

void print_table(const bench_table::BestTimes& rep) {
  printf("\nBest of interleaved repetitions. Ratios are peer / ours: time, then time per\n"
         "covered pixel (each side credited with the pixels it covers).\n");
  printf("%-30s %12s %10s | %-6s %12s %10s %8s %10s\n", "row", "ours ms", "ours px", "peer",
         "peer ms", "peer px", "time", "per pixel");
  for (const Case& o : cases()) {
    if (o.side != "ours") continue;
    const double* oi = rep.best(name_of(o));
    if (!oi) continue;
    const std::string peer_row = o.row.rfind("lines", 0) == 0          ? "lines"
                                 : o.row.rfind("text on path", 0) == 0 ? "text on path"
                                                                       : o.row;
    for (const Case& p : cases()) {
      if (p.row != peer_row || p.side == "ours") continue;
      const double* pi = rep.best(name_of(p));
      if (!pi) continue;
      const double t = *pi / *oi;
      const double per_px = (*pi / double(p.pixels)) / (*oi / double(o.pixels));
      printf("%-30s %12.3f %10lld | %-6s %12.3f %10lld %7.2fx %9.2fx\n", o.row.c_str(), *oi / 1e6,
             (long long)o.pixels, p.side.c_str(), *pi / 1e6, (long long)p.pixels, t, per_px);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // WM_BENCH_NO_PIXELS skips the pixel count (for profiling the cases).
  if (!getenv("WM_BENCH_NO_PIXELS")) measure_pixels();
  for (Case& c : cases()) {
    benchmark::RegisterBenchmark(name_of(c).c_str(), [&c](benchmark::State& st) {
      for (auto _ : st) c.work();
      st.counters["Mpix/s"] = benchmark::Counter(double(c.pixels) * st.iterations() / 1e6,
                                                 benchmark::Counter::kIsRate);
    })->Unit(benchmark::kMillisecond);
  }
  // Interleaved repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=7", inter = "--benchmark_enable_random_interleaving=true",
              min_time = "--benchmark_min_time=0.1";
  bool given = false;
  for (int i = 1; i < argc; ++i) given = given || strstr(argv[i], "repetitions") != nullptr;
  if (!given) args.insert(args.begin() + 1, {&reps[0], &inter[0], &min_time[0]});
  int n = (int)args.size();
  benchmark::Initialize(&n, args.data());
  bench_table::BestTimes rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  print_table(rep);
  benchmark::Shutdown();
  return 0;
}
