/*
 * Checks that changing and comparing case touches the letters A to Z alone and leaves other bytes
 * as they are.
 */
#include "format/case_fold.h"

#include <gtest/gtest.h>

namespace {

TEST(CaseFold, FoldsAsciiLettersOnly) {
  EXPECT_EQ(format::UpperCase("waste.a-z_Az09"), "WASTE.A-Z_AZ09");
  EXPECT_EQ(format::LowerCase("AIR.1 Heat.O2"), "air.1 heat.o2");
  // Bytes beside the letters and beyond ASCII stay as they are.
  EXPECT_EQ(format::UpperCase("@[`{\xc3\xa9"), "@[`{\xc3\xa9");
  EXPECT_EQ(format::LowerCase("@[`{\xc3\x89"), "@[`{\xc3\x89");
}

TEST(CaseFold, ComparesIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // "@" and "`" differ by 0x20, just as "A" and "a" do, so a comparison that ignored that bit
  // would take "a@" and "A`" for equal.
  const Case cases[] = {
      {"Cooling_Load_1", "cooling_load_1", true},
      {".PNG", ".png", true},
      {"cooling_load_1", "cooling_load_10", false},
      {"a@", "A`", false},
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(format::EqualIgnoringCase(c.a, c.b), c.equal) << c.a;
}

}  // namespace
