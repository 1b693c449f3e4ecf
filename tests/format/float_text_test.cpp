// The texts of floats in the script outputs: the shortest form that reads
// back as the float, whether worked out or remembered.
#include "format/float_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "format/shortest_float.h"

namespace {

std::string Shortest(float v) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v);
  return std::string(text, end.ptr);
}

// The text is the one std::to_chars writes, for a spread of floats across
// every exponent, sign and mantissa pattern (every float with
// TAMBRO_FLOAT_STRIDE=1, some minutes), every power of two (where the gap
// below is half the gap above) and the whole numbers above 2^24 where fixed
// notation wins. The bytes past the text are written too.
TEST(FloatText, WritesWhatToCharsWritesForEveryKindOfFloat) {
  std::uint64_t stride = 4099;
  if (const char* text = std::getenv("TAMBRO_FLOAT_STRIDE")) {
    stride = std::max<std::uint64_t>(1, std::strtoull(text, nullptr, 10));
  }
  std::vector<float> values;
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += stride) {
    values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  }
  for (int e = -149; e <= 127; ++e) values.push_back(std::ldexp(1.0f, e));
  for (float v = 16777216.0f; v < 4.0e8f; v = v * 1.37f) values.push_back(std::nearbyint(v));
  for (float v : values) {
    for (const float signed_v : {v, -v}) {
      char text[format::kShortestFloatRoom];
      const std::size_t n = format::WriteShortestFloat(text, signed_v);
      ASSERT_EQ(std::string(text, n), Shortest(signed_v))
          << "bits " << std::hex << std::bit_cast<std::uint32_t>(signed_v);
    }
  }
}

TEST(FloatText, IsTheShortestFormEvenForFloatsThatShareARememberedSlot) {
  const float fixed[] = {0.6f,
                         7822.0034f,
                         1e-05f,
                         -0.0f,
                         0.0f,
                         16777216.0f,
                         1e+38f,
                         std::numeric_limits<float>::denorm_min(),
                         -std::numeric_limits<float>::max(),
                         3224504.5f};
  for (float v : fixed) EXPECT_EQ(format::FloatText(v), Shortest(v));
  // Many floats, each asked for twice, in an order that makes slots change
  // hands again and again.
  std::mt19937 rng(12);
  std::vector<float> values;
  for (int i = 0; i < 20000; ++i) {
    float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (!std::isfinite(v)) v = static_cast<float>(i) * 0.37f;
    values.push_back(v);
  }
  for (int pass = 0; pass < 2; ++pass) {
    std::string all;
    std::string expected;
    for (float v : values) {
      format::AppendFloatText(all, v);
      all += ',';
      expected += Shortest(v) + ',';
    }
    ASSERT_EQ(all, expected) << "pass " << pass;
  }
}

}  // namespace
