// The texts of floats in the script outputs: the shortest form that reads
// back as the float, whether worked out or remembered.
#include "tambro-report/float_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace {

std::string Shortest(float v) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v);
  return std::string(text, end.ptr);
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
  for (float v : fixed) EXPECT_EQ(tambro_report::FloatText(v), Shortest(v));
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
      tambro_report::AppendFloatText(all, v);
      all += ',';
      expected += Shortest(v) + ',';
    }
    ASSERT_EQ(all, expected) << "pass " << pass;
  }
}

}  // namespace
