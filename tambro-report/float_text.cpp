#include "tambro-report/float_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace tambro_report {

namespace {

// The longest shortest form of a float, "-1.17549435e-38", has 15 characters.
constexpr std::size_t kLongestText = 15;

// Texts of floats met lately, by their bits: the rows of a study repeat many
// values (a compartment the swept input does not reach, a result that stays),
// and a copy is cheaper than working the shortest form out again.
struct CachedText {
  std::uint32_t bits = 0;
  std::uint8_t size = 0;  // 0: empty; every text has a character
  std::array<char, kLongestText> text{};
};
constexpr int kCacheBits = 10;
thread_local std::array<CachedText, std::size_t{1} << kCacheBits> t_cache;

}  // namespace

void AppendFloatText(std::string& out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  CachedText& slot = t_cache[(bits * 2654435761u) >> (32 - kCacheBits)];
  if (slot.size == 0 || slot.bits != bits) {
    const std::to_chars_result end =
        std::to_chars(slot.text.data(), slot.text.data() + slot.text.size(), value);
    slot.bits = bits;
    slot.size = static_cast<std::uint8_t>(end.ptr - slot.text.data());
  }
  // A copy of a fixed 16 bytes, cut to the text's length: cheaper than a
  // copy of a length known only at run time.
  const std::size_t at = out.size();
  out.resize(at + sizeof slot.text + 1);
  std::memcpy(out.data() + at, slot.text.data(), sizeof slot.text);
  out.resize(at + slot.size);
}

std::string FloatText(float value) {
  std::string out;
  AppendFloatText(out, value);
  return out;
}

}  // namespace tambro_report
