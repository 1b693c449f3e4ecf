/*
 * Checks the mapping between code page 437 and Unicode in both directions against glyph tables
 * typed in by hand. CodePoints turns UTF-8 into numbers, so both the tables and the text from
 * Cp437ToUtf8 are compared as code points. Fixed cases then pin UnicodeToCp437, including inputs
 * it must refuse with -1, and a last pass sends each code from 1 to 255 out and back.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// The code points of a UTF-8 text; -1 for a byte that is not well formed.
std::vector<long> CodePoints(std::string_view text) {
  std::vector<long> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 0;
    // A stray continuation byte (n is 0) or a sequence cut off by the end gives -1 and moves on
    // one byte, so the loop always advances and never reads past the text.
    if (n == 0 || i + n > text.size()) {
      out.push_back(-1);
      ++i;
      continue;
    }
    // The mask strips the length bits from the lead byte. For é, C3 A9: C3 & 1F is 3, then 3 << 6
    // | 29 hex gives E9.
    long cp = n == 1 ? lead : lead & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

// The glyphs of the PC, in code order.
constexpr std::string_view kControlGlyphs = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";  // 1 to 31
// Sixteen glyphs a row, so α, first in the seventh row, is 128 + 96 = 224. The last is a no-break
// space, escaped because it would look like a plain blank.
constexpr std::string_view kUpperGlyphs =                                       // 128 to 255
    "ÇüéâäàåçêëèïîìÄÅ"
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    "áíóúñÑªº¿⌐¬½¼¡«»"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩"
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

TEST(Cp437ToUtf8, EveryCodeShowsItsGlyph) {
  const std::vector<long> control = CodePoints(kControlGlyphs);
  const std::vector<long> upper = CodePoints(kUpperGlyphs);
  // A missing or extra glyph would shift the later ones, and a short table would be indexed past
  // its end below.
  ASSERT_EQ(control.size(), 31u);
  ASSERT_EQ(upper.size(), 128u);
  EXPECT_EQ(Cp437ToUtf8(0), " ");
  for (int code = 1; code < 256; ++code) {
    const std::vector<long> got = CodePoints(Cp437ToUtf8(static_cast<uint8_t>(code)));
    // Printable ASCII keeps its own number; 127 is in neither table.
    long want = code;
    if (code < 32) want = control[static_cast<std::size_t>(code - 1)];
    if (code == 127) want = 0x2302;  // ⌂
    if (code >= 128) want = upper[static_cast<std::size_t>(code - 128)];
    EXPECT_EQ(got, std::vector<long>{want}) << "code " << code;
  }
}

// The box and block characters the screens draw with, both ways.
TEST(Cp437, BoxAndBlockCharacters) {
  const struct {
    int code;
    char32_t cp;
    std::string_view utf8;
  } kCases[] = {
      {176, 0x2591, "░"}, {186, 0x2551, "║"}, {187, 0x2557, "╗"}, {188, 0x255D, "╝"},
      {200, 0x255A, "╚"}, {201, 0x2554, "╔"}, {205, 0x2550, "═"}, {219, 0x2588, "█"},
      {220, 0x2584, "▄"}, {221, 0x258C, "▌"}, {222, 0x2590, "▐"}, {223, 0x2580, "▀"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Cp437ToUtf8(static_cast<uint8_t>(c.code)), c.utf8) << c.code;
    EXPECT_EQ(UnicodeToCp437(c.cp), c.code) << c.code;
  }
}

TEST(UnicodeToCp437, KnownAndUnknownCodePoints) {
  // Control characters are refused even though codes 1 to 31 have glyphs: 13 is reached from ♪,
  // not from a carriage return.
  const struct {
    char32_t cp;
    int code;
  } kCases[] = {
      {U' ', 32},    {U'A', 65},    {U'~', 126},    {0x00E9, 130},  // é
      {0x00C7, 128}, {0x00A0, 255}, {0x263A, 1},    {0x25BC, 31},   // Ç, ☺, ▼
      {0x2302, 127}, {0x03B1, 224}, {0x00B5, 230},  {0x00DF, 225},  // ⌂, α, µ, ß
      {0x00B7, 250}, {0x2219, 249}, {0x25A0, 254},                  // ·, ∙, ■
      {0x0000, -1},  {0x0009, -1},  {0x000D, -1},   {0x001B, -1},   {0x001F, -1},
      {0x007F, -1},  {0x0080, -1},  {0x00A4, -1},   {0x20AC, -1},   {0x03BC, -1},  // μ
      {0xFFFD, -1},  {0x1F600, -1}, {0x10FFFF, -1}, {0x110000, -1}, {0xFFFFFFFF, -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UnicodeToCp437(c.cp), c.code) << "U+" << std::hex << static_cast<long>(c.cp);
  }
}

// Every code but 0 comes back from its own glyph, and no two codes share one.
TEST(Cp437, RoundTripOfEveryCode) {
  std::set<long> seen;
  for (int code = 1; code < 256; ++code) {
    const std::vector<long> cps = CodePoints(Cp437ToUtf8(static_cast<uint8_t>(code)));
    ASSERT_EQ(cps.size(), 1u) << code;
    EXPECT_EQ(UnicodeToCp437(static_cast<char32_t>(cps[0])), code) << code;
    // The insert fails if an earlier code already gave this glyph.
    EXPECT_TRUE(seen.insert(cps[0]).second) << code;
  }
  // 0 shows as a blank, which reads back as the blank character.
  EXPECT_EQ(UnicodeToCp437(U' '), 32);
}

}  // namespace
}  // namespace platform
