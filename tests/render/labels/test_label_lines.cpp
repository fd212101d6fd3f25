// How label texts are read: Latin script or not, and how a background
// text goes on its lines.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "render/gldraw_label.h"

namespace {

// 北京饭店 and 北京饭 in GBK.
#define BJF "\xb1\xb1\xbe\xa9\xb7\xb9"
#define BJFD BJF "\xb5\xea"

std::vector<uint32_t> codes_of(const char* gbk) {
  uint32_t c[255];
  const int n = wd_label::split_codes(gbk, strlen(gbk), c, 255);
  return std::vector<uint32_t>(c, c + n);
}

// The lines as text, "first|second" ("first" alone for one line).
std::string lines_of(const char* gbk) {
  const std::vector<uint32_t> c = codes_of(gbk);
  const bool latin = wd_label::is_latin(c.data(), (int)c.size());
  const wd_label::LineSplit s = wd_label::split_lines(c.data(), (int)c.size(), latin);
  auto text = [&](int from, int n) {
    std::string t;
    for (int i = from; i < from + n; ++i) {
      t += (char)(c[i] & 0xFF);
      if (c[i] > 0xFF) t += (char)(c[i] >> 8);
    }
    return t;
  };
  std::string out = text(0, s.first_n);
  if (s.second_n > 0) out += "|" + text(s.second, s.second_n);
  return out;
}

TEST(LabelLines, LatinScriptIsLettersOfAsciiAndGbksAccentedOnes) {
  const struct {
    const char* gbk;
    bool latin;
  } rows[] = {
      {"Corner Cafe", true},
      {"7th Street", true},
      {"Caf\xa8\xa6 M\xa8\xb9ller", true},  // é, ü
      {"A1", true},
      {"123", false},                       // no letter: a number follows the CJK rules
      {"\xb1\xb1\xbe\xa9\xb7\xb9\xb5\xea", false},  // 北京饭店
      {"G104\xb9\xfa\xb5\xc0", false},        // G104国道: mixed
      {"\xa3\xc1\xa3\xc2", false},            // full-width ＡＢ
      {"", false},
  };
  for (const auto& r : rows) {
    const std::vector<uint32_t> c = codes_of(r.gbk);
    EXPECT_EQ(wd_label::is_latin(c.data(), (int)c.size()), r.latin) << r.gbk;
  }
}

TEST(LabelLines, LatinSplitsAtTheSpaceNearestTheMiddleCjkInTheMiddle) {
  const struct {
    const char* gbk;
    const char* lines;
  } rows[] = {
      {"Cafe", "Cafe"},                                  // up to 7 codes: one line
      {"Main St", "Main St"},
      {"Corner Cafe", "Corner|Cafe"},                    // the only space
      {"Stadtbibliothek", "Stadtbibliothek"},            // one word: never split
      {"Bank of the West", "Bank of|the West"},          // spaces at 4, 7, 11: 7 is nearest 8
      {"Long Mainstreetname", "Long|Mainstreetname"},    // far from the middle, but a space
      {"Caf\xa8\xa6 M\xa8\xb9ller", "Caf\xa8\xa6|M\xa8\xb9ller"},
      {"Ab  Cdefgh", "Ab|Cdefgh"},                       // a run of spaces on neither line
      {" Leading", " Leading"},                          // no space inside: one line
      {"ab cd ef gh", "ab cd|ef gh"},                    // spaces at 2, 5, 8: 5 nearest 5.5
      {"abcd efgh", "abcd|efgh"},
      {"abc defgh ij", "abc|defgh ij"},                  // 3 and 9 as near 6: the earlier
      // CJK: n / 2 codes, then the rest, whatever they are.
      {BJFD BJF, BJFD BJF},                              // 7 codes: one line
      {BJFD BJFD, BJFD "|" BJFD},                        // 8: 4 and 4
      {BJFD BJFD "\xb1\xb1", BJFD "|" BJFD "\xb1\xb1"},  // 9: 4 and 5
      {BJFD " " BJFD, BJFD "| " BJFD},                   // a space is a code like any other
      {"12345678", "1234|5678"},                         // digits only: CJK rules
  };
  for (const auto& r : rows) EXPECT_EQ(lines_of(r.gbk), r.lines) << r.gbk;
}

}  // namespace
