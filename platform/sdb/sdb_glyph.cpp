// Glyphs and font sets. Glyphs are rendered with FreeType from a CJK font
// (fonts-wqy-microhei; WM_FONT_FILE overrides) into the 4-bit glyph record
// and kept in a cache; GBK codes are turned into Unicode through iconv.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_test_control.h"

namespace {

// Serves 4-bit glyph records, kerning and font set descriptions to callers through C functions. A
// glyph request looks in the test fixtures, then in the cache, and only then renders; the caller
// gets a malloc'd copy, which it hands back through the release call. Rendering and kerning share
// one lazily opened font face and its current pixel size, so both run with the one mutex held.
// Font set queries are plain arithmetic and touch no shared state.
const size_t kCacheMax = 8192;

// All of this is read and written with mtx held. The mutex is not recursive, so the _locked
// functions expect the caller to hold it and must not take it again.
struct Glyphs {
  std::mutex mtx;
  bool tried = false;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // iconv_open's failure value, so a converter that failed to open looks the same as one not
  // opened yet.
  iconv_t gbk = (iconv_t)-1;
  // Pixel size last set on face, 0 before the first. It must change together with the face, or
  // glyphs come out at another set's size.
  int cur_size = 0;
  std::map<uint32_t, std::string> cache;  // empty string: known missing
  std::map<uint32_t, std::string> fixtures;  // test records; empty: missing
  // Glyphs handed out and not yet released.
  int leases = 0;
};

Glyphs& glyphs() {
  // Never deleted, so calls made during program exit still find it alive.
  static Glyphs* g = new Glyphs;
  return *g;
}

// Pixel size of each font set: 10, 12, .. 40.
int fontset_size(int n) { return 10 + 2 * n; }

bool init_locked(Glyphs& g) {
  if (g.tried) return g.face != nullptr;
  // Set before the attempt: a failure is remembered too, and the font files are not searched again
  // on every glyph.
  g.tried = true;
  if (FT_Init_FreeType(&g.lib) != 0) return false;
  const char* env = getenv("WM_FONT_FILE");
  const char* files[] = {env, "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                         "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
                         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  for (const char* f : files) {
    if (f && *f && FT_New_Face(g.lib, f, 0, &g.face) == 0) break;
    g.face = nullptr;
  }
  // UTF-32LE names its byte order, so no byte order mark precedes the character. Without a
  // converter, ASCII codes still work.
  g.gbk = iconv_open("UTF-32LE", "gbk");
  return g.face != nullptr;
}

// The Unicode code point of a 16-bit GBK code (or an ASCII byte); 0 when
// the code is not a GBK character. A code holds the two bytes of the
// character as the engine splits strings: the lead byte in bits 0-7, the
// trail byte in bits 8-15.
uint32_t to_unicode(Glyphs& g, uint32_t code) {
  if (code < 0x80) return code;
  if (code > 0xFFFF || g.gbk == (iconv_t)-1) return 0;
  // For example, code 0xA1B0 becomes the bytes B0 A1, which convert to U+554A.
  char in[2] = {(char)(code & 0xFF), (char)(code >> 8)};
  uint8_t out[8];
  char* ip = in;
  char* op = (char*)out;
  size_t il = 2, ol = sizeof out;
  // Returns the converter to its initial state, so that an earlier failed conversion cannot affect
  // this one.
  iconv(g.gbk, nullptr, nullptr, nullptr, nullptr);
  if (iconv(g.gbk, &ip, &il, &op, &ol) == (size_t)-1 || il != 0 || ol != 4) return 0;
  return (uint32_t)out[0] | ((uint32_t)out[1] << 8) | ((uint32_t)out[2] << 16) | ((uint32_t)out[3] << 24);
}

// An empty result means no glyph, whatever the cause, and the caller caches it like any other.
std::string render_locked(Glyphs& g, uint32_t fontset, uint32_t code) {
  if (!init_locked(g)) return std::string();
  uint32_t cp = to_unicode(g, code);
  if (cp == 0) return std::string();
  FT_UInt index = FT_Get_Char_Index(g.face, cp);
  if (index == 0) return std::string();
  int size = fontset_size((int)fontset);
  if (g.cur_size != size) {
    if (FT_Set_Pixel_Sizes(g.face, 0, (FT_UInt)size) != 0) return std::string();
    g.cur_size = size;
  }
  if (FT_Load_Glyph(g.face, index, FT_LOAD_RENDER) != 0) return std::string();
  const FT_GlyphSlot s = g.face->glyph;
  const FT_Bitmap& bm = s->bitmap;
  // The record holds the width in 8 bits and the rows also in a signed byte, hence the two limits;
  // the packing below reads one grey byte per pixel.
  if (bm.width > 255 || bm.rows > 127 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return std::string();
  SdbGlyph_t h;
  h.x0 = (int8_t)std::max(-128, std::min(127, (int)s->bitmap_left));
  h.y0 = (int8_t)std::max(-128, std::min(127, (int)s->bitmap_top));
  h.advance = (int8_t)std::min(127L, (long)(s->advance.x >> 6));
  h.y1 = (int8_t)bm.rows;
  h.width = (uint8_t)bm.width;
  h.rows = (uint8_t)bm.rows;
  // Two pixels to a byte, each row starting on a new one: 5 pixels take 3 bytes.
  size_t stride = (bm.width + 1) / 2;
  std::string rec((const char*)&h, sizeof h);
  rec.resize(sizeof h + stride * bm.rows, 0);
  for (unsigned y = 0; y < bm.rows; ++y) {
    const uint8_t* row = bm.buffer + (long)y * bm.pitch;
    for (unsigned x = 0; x < bm.width; ++x) {
      // Scales 0..255 to 0..15, rounding to nearest: 128 gives 2047 / 255 = 8, and 255 gives 15.
      uint32_t v = (row[x] * 15u + 127u) / 255u;
      uint8_t& d = (uint8_t&)rec[sizeof h + y * stride + x / 2];
      // Even columns go in the high half of the byte, odd ones in the low half. OR suffices
      // because resize filled the rows with zeros.
      d = (uint8_t)(d | ((x & 1) ? v : (v << 4)));
    }
  }
  return rec;
}

// Kerning in whole pixels (rounded), 0 without a kerning table.
int kerning_locked(Glyphs& g, uint32_t fontset, uint32_t left, uint32_t right) {
  if (!init_locked(g) || !FT_HAS_KERNING(g.face)) return 0;
  const uint32_t a = to_unicode(g, left), b = to_unicode(g, right);
  if (a == 0 || b == 0) return 0;
  const FT_UInt ia = FT_Get_Char_Index(g.face, a), ib = FT_Get_Char_Index(g.face, b);
  if (ia == 0 || ib == 0) return 0;
  const int size = fontset_size((int)fontset);
  if (g.cur_size != size) {
    if (FT_Set_Pixel_Sizes(g.face, 0, (FT_UInt)size) != 0) return 0;
    g.cur_size = size;
  }
  FT_Vector k = {0, 0};
  if (FT_Get_Kerning(g.face, ia, ib, FT_KERNING_DEFAULT, &k) != 0) return 0;
  // FreeType counts in 1/64 pixel: -40 becomes -8 >> 6 = -1.
  return (int)((k.x + 32) >> 6);
}

}  // namespace

namespace sdb {
// Drops rendered glyphs only; the font, the fixtures and the lease count stay.
void glyphs_reset() {
  Glyphs& g = glyphs();
  std::lock_guard<std::mutex> l(g.mtx);
  g.cache.clear();
}
}  // namespace sdb

extern "C" {

void sdb_test_glyph_cache_clear(void) { sdb::glyphs_reset(); }

void sdb_test_glyph_put(uint32_t key, const void* record, int length) {
  Glyphs& g = glyphs();
  std::lock_guard<std::mutex> l(g.mtx);
  // A null or empty record marks the key as missing, which also hides any glyph the font has for
  // it.
  g.fixtures[key] = record && length > 0 ? std::string((const char*)record, (size_t)length) : std::string();
}

void sdb_test_glyph_fixtures_clear(void) {
  Glyphs& g = glyphs();
  std::lock_guard<std::mutex> l(g.mtx);
  g.fixtures.clear();
}

int sdb_test_glyph_leases(void) {
  Glyphs& g = glyphs();
  std::lock_guard<std::mutex> l(g.mtx);
  return g.leases;
}

int sdb_pdata_get_font(const uint32_t* key, void** glyph, int32_t* aux) {
  if (!key || !glyph) return -1;
  // Font set in the top 8 bits, character code in the low 24: 0x02000041 is 'A' in set 2, at 14
  // pixels.
  uint32_t fontset = *key >> 24, code = *key & 0xFFFFFF;
  if (fontset >= SDB_FONTSET_COUNT) return -1;
  Glyphs& g = glyphs();
  std::string rec;
  {
    std::lock_guard<std::mutex> l(g.mtx);
    auto fx = g.fixtures.find(*key);
    auto it = g.cache.find(*key);
    if (fx != g.fixtures.end()) {
      rec = fx->second;
    } else if (it != g.cache.end()) {
      rec = it->second;
    } else {
      rec = render_locked(g, fontset, code);
      // A full cache is emptied whole. Callers hold copies, so nothing they use goes away.
      if (g.cache.size() >= kCacheMax) g.cache.clear();
      g.cache[*key] = rec;
    }
  }
  if (rec.empty()) return -1;
  void* p = malloc(rec.size());
  if (!p) return -1;
  memcpy(p, rec.data(), rec.size());
  *glyph = p;
  if (aux) *aux = (int32_t)rec.size();
  // The first lock ended with its block, so taking the mutex again here cannot deadlock. Only a
  // successful call counts as a lease.
  std::lock_guard<std::mutex> l(g.mtx);
  ++g.leases;
  return 0;
}

int sdb_pdata_release_font(void** glyph) {
  if (!glyph) return -1;
  // A null glyph was never leased. Since the pointer is nulled below, releasing it twice counts
  // once.
  if (*glyph) {
    Glyphs& g = glyphs();
    std::lock_guard<std::mutex> l(g.mtx);
    --g.leases;
  }
  free(*glyph);
  *glyph = nullptr;
  return 0;
}

int sdb_pdata_get_kerning(uint8_t fontset, uint32_t left, uint32_t right) {
  if (fontset >= SDB_FONTSET_COUNT || left > 0xFFFF || right > 0xFFFF) return 0;
  Glyphs& g = glyphs();
  std::lock_guard<std::mutex> l(g.mtx);
  // Test glyph records come without a font behind them.
  if (!g.fixtures.empty()) return 0;
  return kerning_locked(g, fontset, left, right);
}

int sdb_pdata_get_fontset(uint8_t fontset, void* record) {
  if (!record || fontset >= SDB_FONTSET_COUNT) return -1;
  // Filled locally and copied out, so record needs room for an SdbFontSet_t but no particular
  // alignment.
  SdbFontSet_t r;
  memset(&r, 0, sizeof r);
  strcpy(r.face, "wqy-microhei");
  r.pixel_size = (uint8_t)fontset_size(fontset);
  memcpy(record, &r, sizeof r);
  return 0;
}

int sdb_pdata_match_fontset(uint8_t width, uint8_t height, const char* face_gbk) {
  (void)face_gbk;
  // The width matters only when the height is 0.
  int want = height ? height : width;
  int best = 0;
  // The strict comparison leaves ties with the smaller size: 13 is as near to 12 as to 14 and
  // gives set 1, 12 pixels.
  for (int n = 1; n < SDB_FONTSET_COUNT; ++n)
    if (abs(fontset_size(n) - want) < abs(fontset_size(best) - want)) best = n;
  return best;
}

}  // extern "C"
