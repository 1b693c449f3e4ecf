// The 8 by 8 character font of the large letters, codes 0 to 127, drawn by
// hand for this program (the pictures are in font8x8.cpp).
#pragma once

#include <array>
#include <cstdint>

namespace splash {

inline constexpr int kGlyphRows = 8;

// One character: 8 bytes, byte 0 the top scan line, bit 7 the leftmost pixel.
using Glyph = std::array<uint8_t, kGlyphRows>;

extern const std::array<Glyph, 128> Font8x8;

}  // namespace splash
