#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace platform {
namespace {

// The code point shown for each code. 0 stands for a blank; 1 to 31 and 127
// are the glyphs the PC shows for the control codes.
constexpr std::array<char32_t, 256> kCodePoints = {
    // 0x00
    U' ', 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,    //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    // 0x10
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20 to 0x7E: ASCII
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    // 0x7F
    0x2302,
    // 0x80: accented letters
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0: shades, then box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    // 0xD0: box drawing, then blocks
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0: Greek and mathematics
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    // 0xF0; 0xFF is the non-breaking space
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

static_assert(kCodePoints[0x41] == U'A' && kCodePoints[0x7E] == U'~' &&
              kCodePoints[0x7F] == 0x2302 && kCodePoints[0xFF] == 0x00A0);

// One glyph as UTF-8: the table holds no code point above U+FFFF, so three
// bytes suffice.
struct Utf8Glyph {
  std::array<char, 3> bytes{};
  std::size_t size = 0;
};

constexpr Utf8Glyph EncodeUtf8(char32_t cp) {
  Utf8Glyph g;
  if (cp < 0x80) {
    g.bytes[0] = static_cast<char>(cp);
    g.size = 1;
  } else if (cp < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    g.size = 2;
  } else {
    g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    g.size = 3;
  }
  return g;
}

constexpr std::array<Utf8Glyph, 256> kGlyphs = [] {
  std::array<Utf8Glyph, 256> glyphs{};
  for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = EncodeUtf8(kCodePoints[i]);
  return glyphs;
}();

struct Reverse {
  char32_t cp;
  uint8_t code;
};

// Every code above ASCII and every control glyph, sorted by code point for a
// binary search. Built at compile time, so it is shared without locking.
constexpr int kReverseCount = 31 + 1 + 128;  // 1..31, 127, 128..255
constexpr std::array<Reverse, kReverseCount> kReverse = [] {
  std::array<Reverse, kReverseCount> rev{};
  std::size_t n = 0;
  for (int code = 1; code < 256; ++code) {
    if (code >= 32 && code <= 126) continue;
    rev[n++] = {kCodePoints[static_cast<std::size_t>(code)], static_cast<uint8_t>(code)};
  }
  std::sort(rev.begin(), rev.end(), [](const Reverse& a, const Reverse& b) { return a.cp < b.cp; });
  return rev;
}();

static_assert(std::adjacent_find(kReverse.begin(), kReverse.end(),
                                 [](const Reverse& a, const Reverse& b) { return a.cp == b.cp; }) ==
                  kReverse.end(),
              "each glyph shows one code only");

}  // namespace

std::string_view Cp437ToUtf8(uint8_t code) {
  const Utf8Glyph& g = kGlyphs[code];
  return {g.bytes.data(), g.size};
}

int UnicodeToCp437(char32_t cp) {
  // Control characters come from the keyboard as keys, never as glyphs.
  if (cp < 0x20 || cp == 0x7F) return -1;
  if (cp < 0x7F) return static_cast<int>(cp);
  const auto* it = std::lower_bound(kReverse.begin(), kReverse.end(), cp,
                                    [](const Reverse& r, char32_t v) { return r.cp < v; });
  if (it == kReverse.end() || it->cp != cp) return -1;
  return it->code;
}

}  // namespace platform
