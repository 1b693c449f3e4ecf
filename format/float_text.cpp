#include "format/float_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace format {

namespace {

// Texts of floats met lately, by their bits: the rows of a study repeat many
// values (a compartment the swept input does not reach, a result that stays),
// and a copy is cheaper than working the shortest form out again.
struct CachedText {
  std::uint32_t bits = 0;
  std::uint8_t size = 0;  // 0: empty; every text has a character
  std::array<char, kShortestFloatRoom> text{};
};
constexpr int kCacheBits = 10;
thread_local std::array<CachedText, std::size_t{1} << kCacheBits> t_cache;

}  // namespace

char* WriteFloatText(char* out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  CachedText& slot = t_cache[(bits * 2654435761u) >> (32 - kCacheBits)];
  if (slot.size == 0 || slot.bits != bits) {
    slot.bits = bits;
    slot.size = static_cast<std::uint8_t>(WriteShortestFloat(slot.text.data(), value));
  }
  // A copy of a fixed 16 bytes: cheaper than one of a length known only at
  // run time.
  std::memcpy(out, slot.text.data(), kFloatTextRoom);
  return out + slot.size;
}

void AppendFloatText(std::string& out, float value) {
  const std::size_t at = out.size();
  out.resize(at + kFloatTextRoom);
  out.resize(static_cast<std::size_t>(WriteFloatText(out.data() + at, value) - out.data()));
}

std::string FloatText(float value) {
  std::string out;
  AppendFloatText(out, value);
  return out;
}

}  // namespace format
