// Fuzzes the thick-line tessellator and the highlight strip generator with
// arbitrary points, widths, colours and options (raw doubles included: NaN,
// infinities, huge and tiny values, coincident and reversing points): no
// crash, no non-finite vertex or colour in any output, and an output bounded
// by the number of points.
//
// Input: byte 0 = joint (bits 0-1), delivery (bits 2-3: draw, store,
// tessellate-only), per-point colours (bit 4), per-point widths (bit 5),
// feathering (bit 6), wireframe (bit 7); byte 1 = cap code (as int8, any
// value); then the feathering factor, the widths and the points, each field
// a tag byte choosing a small grid value or a raw 8-byte double.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "geometry/highlight_strip.h"
#include "geometry/vaser.h"
#include "geometry/vaser_core.h"

namespace {

using fuzz_support::FuzzInput;

double field(FuzzInput& in) {
  const uint8_t tag = in.u8();
  if (tag < 0xC0) return (tag & 0x3F) * 0.75 + (tag >> 6) * 0.125;  // a small grid: coincidences
  if (tag < 0xF0) return (int16_t)in.u16() / 16.0;
  double d;
  uint8_t b[8];
  in.bytes(b, 8);
  memcpy(&d, b, 8);
  return d;
}

long g_drawn = 0;

void check_holder(const VASEr::VASErin::vertex_array_holder& h) {
  for (int i = 0; i < 2 * h.count; ++i)
    if (!std::isfinite(h.xy[i])) abort();
  for (int i = 0; i < 4 * h.count; ++i)
    if (!std::isfinite(h.rgba[i])) abort();
  g_drawn += h.count;
}

void check_block(const float* data, int count) {
  for (int i = 0; i < 6 * count; ++i)
    if (!std::isfinite(data[i])) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t flags = in.u8();
  VASEr::polyline_opt opt{};
  opt.joint = int8_t(flags & 3);
  opt.cap = int8_t(in.u8());
  const int delivery = (flags >> 2) & 3;
  const bool colours = flags & 16, widths = flags & 32;
  opt.feather_on = flags & 64;
  opt.feather_scale = field(in);
  opt.feather_off_at_caps = opt.cap & 64;
  opt.feather_off_at_core = opt.cap & 32;

  std::vector<VASEr::Vec2> P;
  std::vector<VASEr::Color> C;
  std::vector<double> W;
  W.push_back(field(in));
  while (!in.empty() && P.size() < 48) {
    P.push_back(VASEr::Vec2{field(in), field(in)});
    if (widths) W.push_back(field(in));
    const uint8_t c = in.u8();
    C.push_back(VASEr::Color{(c & 3) / 3.0f, ((c >> 2) & 3) / 3.0f, ((c >> 4) & 3) / 3.0f, (c >> 6) / 3.0f});
  }
  const int n = int(P.size());
  if (n == 0) return 0;
  while (W.size() < P.size()) W.push_back(W.back());

  VASEr::VASErin::vertex_array_holder target(4);
  VASEr::polyline_tess_opt tess{};
  tess.show_wireframe = (flags & 128) && n <= 6;
  tess.tessellate_only = delivery == 2;
  tess.target_holder = &target;
  opt.tess_options = &tess;
  std::vector<VASEr::polyline_record> recs;
  opt.store_triangles = delivery == 1;
  opt.store_target = &recs;

  VASEr::backend::set_draw(check_holder);
  g_drawn = 0;
  if (colours && widths)
    VASEr::polyline(P.data(), C.data(), W.data(), n, &opt);
  else if (colours)
    VASEr::polyline(P.data(), C.data(), W[0], n, &opt);
  else if (widths)
    VASEr::polyline(P.data(), C[0], W.data(), n, &opt);
  else
    VASEr::polyline(P.data(), C[0], W[0], n, &opt);

  // Every vertex of every run, joint, cap and arc is bounded per point.
  const long bound = 8000L * (n + 1) * (tess.show_wireframe ? 400 : 1);
  check_holder(target);
  long stored = 0;
  for (const VASEr::polyline_record& r : recs) {
    check_block(r.data, r.count);
    stored += r.count;
    free(r.data);
  }
  if (g_drawn + stored > bound) abort();

  // The highlight strips of the same points.
  std::vector<glm::fvec2> F;
  for (const VASEr::Vec2& p : P) F.push_back(glm::fvec2(float(p.x), float(p.y)));
  PlGen::polylinegenerate gen;
  std::vector<PlGen::polyline_record> hl;
  gen.polyline(F.data(), glm::fvec4(0, 0, 1, 1), W[0], n, &hl);
  long hl_count = 0;
  for (const PlGen::polyline_record& r : hl) {
    check_block(r.data, r.count);
    hl_count += r.count;
  }
  if (hl_count > 64L * (n + 1)) abort();
  PlGen::polylinegenerate::free_polyline(&hl);
  VASEr::backend::set_draw(nullptr);
  return 0;
}
