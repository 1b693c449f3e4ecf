// The 8 by 8 font: the shape rules that keep large letters apart and legible.
#include "splash/font8x8.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using splash::Font8x8;
using splash::Glyph;

std::string Drawing(const Glyph& glyph) {
  std::string out;
  for (const uint8_t row : glyph) {
    out += '\n';
    for (int b = 7; b >= 0; --b) out += (row >> b) & 1 ? '#' : '.';
  }
  return out;
}

TEST(Font8x8, PrintableCharactersAreDrawnLeaveTheRightColumnFreeAndDiffer) {
  EXPECT_EQ(Font8x8[' '], Glyph{}) << "the space is blank";
  std::map<Glyph, int> seen;
  for (int code = 33; code <= 126; ++code) {
    const Glyph& glyph = Font8x8[code];
    SCOPED_TRACE("code " + std::to_string(code) + " '" + static_cast<char>(code) + "'" +
                 Drawing(glyph));
    EXPECT_NE(glyph, Glyph{}) << "blank";
    for (const uint8_t row : glyph) EXPECT_EQ(row & 1, 0) << "pixel in the rightmost column";
    const auto [it, fresh] = seen.emplace(glyph, code);
    EXPECT_TRUE(fresh) << "same picture as code " << it->second;
  }
}

TEST(Font8x8, CapitalsDigitsAndTheHyphenLeaveTheBottomRowFree) {
  // The large words of the banner share one screen row: the bottom row of
  // the upper word's letters must stay clear for the top of the lower one.
  std::string codes = "-";
  for (char c = 'A'; c <= 'Z'; ++c) codes += c;
  for (char c = '0'; c <= '9'; ++c) codes += c;
  for (const char c : codes) {
    EXPECT_EQ(Font8x8[static_cast<uint8_t>(c)][7], 0)
        << "'" << c << "'" << Drawing(Font8x8[static_cast<uint8_t>(c)]);
  }
}

TEST(Font8x8, LowercaseDescendersReachTheBottomRow) {
  for (const char c : std::string("gjpqy")) {
    EXPECT_NE(Font8x8[static_cast<uint8_t>(c)][7], 0)
        << "'" << c << "'" << Drawing(Font8x8[static_cast<uint8_t>(c)]);
  }
  for (const char c : std::string("acemnorsuvwxz")) {
    EXPECT_EQ(Font8x8[static_cast<uint8_t>(c)][7], 0)
        << "'" << c << "'" << Drawing(Font8x8[static_cast<uint8_t>(c)]);
  }
}

}  // namespace
