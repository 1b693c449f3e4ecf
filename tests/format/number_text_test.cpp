// The texts of numbers. Every expected text below is worked out by hand from
// the value's nearest single- or double-precision neighbour, noted where it
// matters for the rounding.
#include "format/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace format {
namespace {

struct FloatCase {
  float value;
  const char* text;
};

void ExpectFreeNumbers(const std::vector<FloatCase>& cases) {
  for (const FloatCase& c : cases) {
    // EXPECT rather than ASSERT, so one wrong text does not hide the cases after it; the value in
    // the message tells them apart.
    EXPECT_EQ(FreeNumber(c.value), c.text) << "value " << c.value;
  }
}

// A free number has a sign position, blank or minus, then at most seven significant digits and one
// closing blank. Zeros at the end of the decimals are dropped, and so is the zero before the
// point.
TEST(FreeNumberTest, WrittenExamples) {
  ExpectFreeNumbers({
      {0.0f, " 0 "},
      {100.0f, " 100 "},
      {1000.0f, " 1000 "},
      {0.5f, " .5 "},
      {-5.0f, "-5 "},
      {1.0f / 3.0f, " .3333333 "},  // 0.33333334326...
      {0.0000001f, " .0000001 "},   // 1.0000000117e-7
      {0.00000001f, " 1E-08 "},     // 9.99999994e-9 rounds up to one digit
      {1e8f, " 1E+08 "},
      {-3e8f, "-3E+08 "},
      {6.6f, " 6.6 "},  // 6.5999999046... rounds up to 6.600000
  });
}

// Rounding works on the exact decimal value of the float, not on the literal. 1234566.5 is a true
// tie and shows the direction: away from zero gives 1234567, while rounding to even would give
// 1234566. 1234567.4f is really 1234567.375 and so goes down.
TEST(FreeNumberTest, RoundsHalvesAwayFromZeroOnTheExactValue) {
  ExpectFreeNumbers({
      // Exact ties at the eighth digit: away from zero, not to even.
      {1234567.5f, " 1234568 "},
      {-1234567.5f, "-1234568 "},
      {1234566.5f, " 1234567 "},
      {123456.25f, " 123456.3 "},
      {12345665.0f, " 1.234567E+07 "},
      // Just below a tie: 1234567.375.
      {1234567.4f, " 1234567 "},
      // 9999999.5 is no single-precision value; its neighbour is 10000000.
      {9999999.5f, " 1E+07 "},
      // 5.0000000584e-8.
      {0.00000005f, " 5E-08 "},
      // 0.99999994039..., the value just below one.
      {0.99999994f, " .9999999 "},
      // 99999.9921875.
      {99999.995f, " 99999.99 "},
      // 0.0999999940395..., the value just below 0.1f: seven digits with
      // p - n = -8 is exponent form.
      {0.099999994f, " 9.999999E-02 "},
      // 99999997952 carries into a new digit.
      {99999997952.0f, " 1E+11 "},
      // 9.99999968e37 carries as well.
      {1e38f, " 1E+38 "},
  });
}

// The change of form lies between 1E+06 and 1E+07 at the upper end and between 1E-07 and 1E-08 at
// the lower end: eight digits before the point, or eight decimals, are too many for the fixed
// form.
TEST(FreeNumberTest, PowersOfTen) {
  // Below one the nearest values lie a little off the power (1e-6f is
  // 9.9999999747e-7, 1e-9f 9.99999972e-10); all round to one digit.
  ExpectFreeNumbers({
      {1e-9f, " 1E-09 "},  {1e-8f, " 1E-08 "}, {1e-7f, " .0000001 "}, {1e-6f, " .000001 "},
      {1e-5f, " .00001 "}, {1e-4f, " .0001 "}, {1e-3f, " .001 "},     {1e-2f, " .01 "},
      {1e-1f, " .1 "},     {1e0f, " 1 "},      {1e1f, " 10 "},        {1e2f, " 100 "},
      {1e3f, " 1000 "},    {1e4f, " 10000 "},  {1e5f, " 100000 "},    {1e6f, " 1000000 "},
      {1e7f, " 1E+07 "},   {1e8f, " 1E+08 "},  {1e9f, " 1E+09 "},
  });
}

// In the notes p is the position of the point relative to the first significant digit and n the
// number of digits left once the closing zeros are gone, so n - p is the number of decimals. Fixed
// form holds up to p = 7 and up to seven decimals. 0.0000012 has p = -5 and n = 2, hence seven
// decimals, and stays fixed; 0.00000012 needs eight and becomes 1.2E-07.
TEST(FreeNumberTest, FixedOrExponentForm) {
  ExpectFreeNumbers({
      {1234567.0f, " 1234567 "},        // p = 7
      {1234000.0f, " 1234000 "},        // p = 7, n = 4
      {12345678.0f, " 1.234568E+07 "},  // p = 8
      {0.1234567f, " .1234567 "},       // p = 0, n = 7
      {0.01234567f, " 1.234567E-02 "},  // p - n = -8
      {0.0000012f, " .0000012 "},       // p - n = -7
      {0.00000012f, " 1.2E-07 "},       // p - n = -8
      {1.5f, " 1.5 "},
      {123.456f, " 123.456 "},  // 123.45600128...
      {1.23456e20f, " 1.23456E+20 "},
  });
}

// Negative zero loses its sign. The extremes check that the exponent is right at both ends of the
// float range, including the smallest subnormal value.
TEST(FreeNumberTest, NegativeAndExtremeValues) {
  ExpectFreeNumbers({
      {-0.5f, "-.5 "},
      {-0.0f, " 0 "},
      {-1e-9f, "-1E-09 "},
      {-99999.995f, "-99999.99 "},
      {-1.234567e20f, "-1.234567E+20 "},
      {std::numeric_limits<float>::max(), " 3.402823E+38 "},
      {-std::numeric_limits<float>::max(), "-3.402823E+38 "},
      {std::numeric_limits<float>::min(), " 1.175494E-38 "},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
  });
  // The longest form: sign, seven digits, exponent, trailing blank.
  EXPECT_EQ(FreeNumber(-1.234567e20f).size(), 14u);
}

// These texts keep the layout of numbers, with a sign position and a closing blank, so they fit
// into lists like other values.
TEST(FreeNumberTest, NonFiniteValuesGiveAText) {
  EXPECT_EQ(FreeNumber(std::numeric_limits<float>::quiet_NaN()), " NaN ");
  EXPECT_EQ(FreeNumber(std::numeric_limits<float>::infinity()), " Inf ");
  EXPECT_EQ(FreeNumber(-std::numeric_limits<float>::infinity()), "-Inf ");
}

// Makes runs of blanks countable in the expected texts.
std::string Blanks(std::size_t count) {
  return std::string(count, ' ');
}

// Positions count from 0. " 1000 " is 6 characters and is filled up to 14, " 20 " is filled up to
// 28, and the last value gets no filling: 28 + 4 gives the length of 32.
TEST(ZoneListTest, ValuesStartAtEveryFourteenthPosition) {
  const std::vector<float> values = {1000.0f, 20.0f, 0.5f};
  const std::string line = ZoneList(values);
  EXPECT_EQ(line, " 1000" + Blanks(9) + " 20" + Blanks(11) + " .5 ");
  EXPECT_EQ(line.size(), 32u);
  EXPECT_EQ(line.substr(14, 3), " 20");
  EXPECT_EQ(line.substr(28, 3), " .5");
}

// A text of 14 characters uses up its zone, closing blank included. The next value may not follow
// directly, so a whole zone is skipped and it starts at position 28 instead of 14.
TEST(ZoneListTest, AFullZoneGetsFourteenBlanks) {
  const std::vector<float> longest = {-1.234567e20f, 1.0f};
  const std::string line = ZoneList(longest);
  EXPECT_EQ(line, "-1.234567E+20 " + Blanks(14) + " 1 ");
  EXPECT_EQ(line.substr(28), " 1 ");

  // Thirteen characters leave a single blank before the next zone.
  const std::vector<float> shorter = {1.23456e20f, 2.0f, -3.0f};
  EXPECT_EQ(ZoneList(shorter), " 1.23456E+20 " + Blanks(1) + " 2 " + Blanks(11) + "-3 ");
}

TEST(ZoneListTest, OneValueOrNone) {
  const std::vector<float> one = {5.0f};
  EXPECT_EQ(ZoneList(one), " 5 ");
  EXPECT_EQ(ZoneList({}), "");
}

// Each value brings its own sign position and closing blank, so the two blanks put between values
// appear as four between positive numbers.
TEST(TwoBlankListTest, TwoBlanksBetweenValues) {
  const std::vector<float> values = {1000.0f, 20.0f, 50.0f, 25.0f, 3.2f};
  EXPECT_EQ(TwoBlankList(values), " 1000    20    50    25    3.2 ");
  // A minus sign takes the sign position: three blanks before it.
  const std::vector<float> negative = {1.0f, -2.0f};
  EXPECT_EQ(TwoBlankList(negative), " 1   -2 ");
  EXPECT_EQ(TwoBlankList({}), "");
}

struct MaskCase {
  const char* mask;
  // A double, unlike in FloatCase: a case such as 2.675 depends on the nearest double, not on the
  // nearest float.
  double value;
  const char* text;
};

// Every # is one place, and a minus sign needs a place too: -9999999.0 fills the eight places with
// seven digits and the sign. In "#.##" the sign of -0.5 takes the single place, so the zero is
// left out and the field still fits. 12.5 in "####" gives 13, where rounding to even would give
// 12.
TEST(MaskedFieldTest, RightAlignedWithTheMasksDecimals) {
  const std::vector<MaskCase> cases = {
      {"########.##", 1234.5, "    1234.50"},
      {"########.##", 0.5, "       0.50"},
      {"########.##", 0.0, "       0.00"},
      {"########.##", -0.5, "      -0.50"},
      {"########.##", -1234.567, "   -1234.57"},
      {"########.##", 99999999.994, "99999999.99"},
      {"########.##", -9999999.0, "-9999999.00"},
      // 2.674999999999999822...: below the half, so down.
      {"########.##", 2.675, "       2.67"},
      // Exact ties go away from zero.
      {"########.##", 0.125, "       0.13"},
      {"########.##", -0.125, "      -0.13"},
      {"####", 12.5, "  13"},
      {"####", 0.4, "   0"},
      {"####", -3.5, "  -4"},
      {"###.###", 0.0625, "  0.063"},
      {"###.###", -12.3456, "-12.346"},
      {"##.", 12.5, "13."},
      // No place before the point for a zero.
      {".##", 0.5, ".50"},
      {".##", 0.994, ".99"},
      {"#.##", -0.5, "-.50"},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(MaskedField(c.value, c.mask), c.text) << c.mask << " " << c.value;
  }
}

// Whether a value fits is decided after rounding: 99999999.996 has eight digits before the point,
// but 100000000.00 has nine. An overflowing field keeps its decimals and grows as far as needed,
// and the zero before the point returns, as in %-0.50. The power of two is written with its exact
// digits, not filled up with zeros after the seventeenth.
TEST(MaskedFieldTest, ValuesThatDoNotFitAreWrittenWholeAfterPercent) {
  const std::vector<MaskCase> cases = {
      {"########.##", 123456789.0, "%123456789.00"},
      {"########.##", -10000000.0, "%-10000000.00"},
      // Rounding carries into a ninth digit.
      {"########.##", 99999999.996, "%100000000.00"},
      {"####", 12345.0, "%12345"},
      {"###.###", -123.4, "%-123.400"},
      {".##", 0.996, "%1.00"},
      {".##", -0.5, "%-0.50"},
      {"########.##", 170141183460469231731687303715884105728.0,  // 2 to the 127th
       "%170141183460469231731687303715884105728.00"},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(MaskedField(c.value, c.mask), c.text) << c.mask << " " << c.value;
  }

  // The length is the percent sign, 301 digits and ".00". Just the first 16 digits are compared,
  // because further on come the digits of the nearest double to 1e300 and not plain zeros.
  const std::string huge = MaskedField(1e300, "########.##");
  EXPECT_EQ(huge.size(), 1u + 301u + 3u);
  EXPECT_EQ(huge.substr(0, 17), "%1000000000000000");
  EXPECT_EQ(huge.substr(huge.size() - 3), ".00");

  // The percent and minus signs, 309 digits and ".0": the longest text a finite double can give
  // with this mask.
  const std::string largest = MaskedField(-std::numeric_limits<double>::max(), "#.#");
  EXPECT_EQ(largest.substr(0, 6), "%-1797");
  EXPECT_EQ(largest.size(), 2u + 309u + 2u);
}

// The smallest double rounds to zero without trouble. For values that are not finite just the
// leading percent sign is laid down; the text after it is left open.
TEST(MaskedFieldTest, TinyAndNonFiniteValuesDoNotBreakIt) {
  EXPECT_EQ(MaskedField(std::numeric_limits<double>::denorm_min(), "#.##"), "0.00");
  EXPECT_EQ(MaskedField(std::numeric_limits<double>::quiet_NaN(), "#.##").front(), '%');
  EXPECT_EQ(MaskedField(std::numeric_limits<double>::infinity(), "#.##").front(), '%');
}

struct UsingCase {
  const char* mask;
  std::vector<float> values;
  const char* text;
};

// Text between fields is copied as it stands, and output ends at the first field that has no value
// left. With three values "## x ##" gives " 1 x  2", starts over with " 3 x " and stops before the
// second field. A mask without a field uses up no value, so it must not be repeated until the
// values run out.
TEST(PrintUsingTest, FieldsTakeTheValuesInOrder) {
  const std::vector<UsingCase> cases = {
      {"########.##  ########.##  ########.## ",
       {1.5f, -20.25f, 1000.0f},
       "       1.50       -20.25      1000.00 "},
      {"T=###.# C", {21.25f}, "T= 21.3 C"},
      // Fewer values than fields: the text stops at the first empty field.
      {"## and ##", {5.0f}, " 5 and "},
      {"abc ## def", {}, "abc "},
      // More values than fields: the mask starts again.
      {"[##]", {1.0f, 2.0f, 3.0f}, "[ 1][ 2][ 3]"},
      {"## x ##", {1.0f, 2.0f, 3.0f}, " 1 x  2 3 x "},
      {"Rate .## per day", {0.5f}, "Rate .50 per day"},
      // A mask without a field is written once.
      {"abc", {1.0f}, "abc"},
  };
  for (const UsingCase& c : cases) {
    EXPECT_EQ(PrintUsing(c.mask, c.values), c.text) << c.mask;
  }
}

struct ValueCase {
  // A string with its own length, because one case holds a zero byte in the middle.
  std::string text;
  double value;
};

// The reading is lenient: it takes the longest number at the start and ignores what follows. An
// exponent without digits is dropped, so "1e+" is 1. Too large a number gives infinity and not an
// error, and too small a one gives 0. In "  -  1 . 5 e - 1" the blanks vanish and -1.5e-1 remains,
// which is -0.15.
TEST(NumericValueTest, NumberAtTheStartOfAReply) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<ValueCase> cases = {
      {"5", 5.0},
      {"  \t12.5", 12.5},
      {"-7", -7.0},
      {"+7", 7.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.5", -0.5},
      {"0.1", 0.1},
      {"1e5", 1e5},
      {"1e-2", 0.01},
      {"1E+999", inf},
      {"-1E+999", -inf},
      {"1E-999", 0.0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      // Blanks and tabs inside the number are skipped.
      {"1 2", 12.0},
      {"- 5", -5.0},
      {"1.5 E 2", 150.0},
      {"12 34\t5", 12345.0},
      {"  -  1 . 5 e - 1", -0.15},
      // The number ends at the first other character.
      {"2abc", 2.0},
      {"1.2.3", 1.2},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1,5", 1.0},
      {"1.5x E2", 1.5},
      {std::string("12\0 34", 6), 12.0},
      // No digit before anything else: zero.
      {"", 0.0},
      {"abc", 0.0},
      {".", 0.0},
      {"-", 0.0},
      {"+", 0.0},
      {"E5", 0.0},
      {"--5", 0.0},
      {"\xff"
       "5",
       0.0},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
  }
}

// Length alone must not upset the result. A 1 with 400 zeros is beyond the range of a double, yet
// with e-400 the value is 1, so the digits cannot be turned into a double before the exponent is
// applied. Leading zeros in an exponent do not count either: a million of them and a 2 still mean
// 100.
TEST(NumericValueTest, VeryLongTexts) {
  const std::size_t million = 1000000;
  EXPECT_EQ(NumericValue(std::string(million, ' ') + "7"), 7.0);
  EXPECT_EQ(NumericValue("-" + std::string(million, '\t') + "5"), -5.0);
  EXPECT_EQ(NumericValue(std::string(million, '9')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(NumericValue("." + std::string(million, '0') + "1"), 0.0);
  EXPECT_EQ(NumericValue("1e" + std::string(million, '0') + "2"), 100.0);
  EXPECT_EQ(NumericValue("1" + std::string(400, '0') + "e-400"), 1.0);
  EXPECT_EQ(NumericValue(std::string(million, 'x')), 0.0);
  EXPECT_EQ(NumericValue(std::string(million, '\0')), 0.0);
}

struct FieldCase {
  std::string text;
  // nullopt stands for a refused text, which keeps a refusal apart from a genuine 0.
  std::optional<double> value;
};

// Strict where NumericValue is lenient: blanks, a cut-off exponent or anything after the number
// refuse the text. Too large a number is still a number here, so "1E+999" yields infinity. The
// last case carries a zero byte within its length, which must count as a stray character and not
// as the end.
TEST(ParseNumberFieldTest, WholeTextMustBeANumber) {
  const std::vector<FieldCase> cases = {
      {"0", 0.0},
      {"5", 5.0},
      {"-5", -5.0},
      {"+5", 5.0},
      {"00012", 12.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.5", -0.5},
      {"+1E-08", 1e-8},
      {"1e5", 1e5},
      {"-3E+08", -3e8},
      {"1.234567E-12", 1.234567e-12},
      {"1E+999", std::numeric_limits<double>::infinity()},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"-.", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"E5", std::nullopt},
      {"1.2.3", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {"+-1", std::nullopt},
      {"1e5.0", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(ParseNumberField(c.text), c.value) << '"' << c.text << '"';
  }
  // The bad character comes last, so a million good digits must not be enough to accept the text.
  EXPECT_EQ(ParseNumberField(std::string(1000000, '7') + "x"), std::nullopt);
}

// The edge lies midway between FLT_MAX and 2 to the 128th. A tie goes to the even neighbour, which
// is the upper one and has no finite float, so the edge itself is refused while the double just
// below it gives FLT_MAX. Too small is no reason to refuse: 1e-50 becomes 0.
TEST(ToStoredFloat, TakesWhatRoundsToAFiniteFloatAndNothingElse) {
  const double edge = 0x1.ffffffp+127;  // half-way above the largest float
  EXPECT_EQ(ToStoredFloat(FLT_MAX), FLT_MAX);
  EXPECT_EQ(ToStoredFloat(std::nextafter(edge, 0.0)), FLT_MAX);
  EXPECT_EQ(ToStoredFloat(-std::nextafter(edge, 0.0)), -FLT_MAX);
  EXPECT_EQ(ToStoredFloat(edge), std::nullopt);
  EXPECT_EQ(ToStoredFloat(-1e39), std::nullopt);
  EXPECT_EQ(ToStoredFloat(HUGE_VAL), std::nullopt);
  EXPECT_EQ(ToStoredFloat(std::nan("")), std::nullopt);
  EXPECT_EQ(ToStoredFloat(1e-50), 0.0f);
  EXPECT_EQ(ToStoredFloat(0.1), 0.1f);
}

}  // namespace
// The bound itself is allowed: 100000000 passes with that bound and 100000001 does not. Signs are
// refused outright. That matters for "-18446744073709551615", which std::strtoull would wrap round
// to 1 and so report as a small valid number.
TEST(ParseDecimalWholeTest, DecimalDigitsUpToTheBoundAndNothingElse) {
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  const struct {
    const char* text;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", kAll, 0},
      {"17", kAll, 17},
      {"017", kAll, 17},  // not octal
      {"010", kAll, 10},
      {"09", kAll, 9},
      {"18446744073709551615", kAll, kAll},
      {"18446744073709551616", kAll, std::nullopt},  // one past: no wrap to 0
      {"99999999999999999999", kAll, std::nullopt},
      {"100000000", 100'000'000, 100'000'000},
      {"100000001", 100'000'000, std::nullopt},
      {"", kAll, std::nullopt},
      {"0x10", kAll, std::nullopt},
      {"-1", kAll, std::nullopt},
      {"-18446744073709551615", kAll, std::nullopt},
      {"+4", kAll, std::nullopt},
      {" 4", kAll, std::nullopt},
      {"4 ", kAll, std::nullopt},
      {"1e3", kAll, std::nullopt},
      {"2.5", kAll, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format::ParseDecimalWhole(c.text, c.max), c.value) << '"' << c.text << '"';
  }
}

}  // namespace format
