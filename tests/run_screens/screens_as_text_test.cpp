// The report screens as the writers get them: taken as each step of the run
// is done, as trimmed text, in the order of the calls.
#include "run_screens/screens_as_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "casedata/case_data.h"
#include "simulation/run_fault.h"

namespace {

using casedata::OUT;
using enum casedata::AirRow;
using run_screens::ScreenRows;
using run_screens::ScreensAsText;
using Step = std::function<void(int)>;

// Row 11 of an air report: the flow rate, OUT as given, IN and SUPPLY zero.
std::string FlowRow(const std::string& out) {
  std::string row = "          1. FLOW RATE, kg/day";
  row.resize(34, ' ');
  return row + out + "         0.00         0.00";
}

TEST(ScreensAsText, TakesEachScreenWhenItsStepIsDoneTrimmedInTheOrderOfTheCalls) {
  casedata::Case c;
  casedata::SetBuiltInData(c);
  const std::vector<ScreenRows> screens =
      ScreensAsText(c, [&](const Step& air_done, const Step& solid_done) {
        c.AirTable[3][kFlowRate][OUT] = 1;
        air_done(3);
        c.AirTable[3][kFlowRate][OUT] = 2;  // after the screen: not on it
        air_done(3);
        solid_done(2);
      });
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_NE(screens[0][2].find("AIR CONDITIONS IN COMPARTMENT  3"), std::string::npos);
  EXPECT_NE(screens[2][1].find("SOLID WASTE IN COMPARTMENT  2"), std::string::npos);
  EXPECT_EQ(screens[0][10], FlowRow("       1.00"));
  EXPECT_EQ(screens[1][10], FlowRow("       2.00"));
  // Row 1 to the last that holds text (the air's H2O on row 19, the cooling
  // load on row 22); blank rows between are kept, empty.
  EXPECT_EQ(screens[0].size(), 19u);
  EXPECT_EQ(screens[2].size(), 22u);
  EXPECT_EQ(screens[0][5], "");
  for (const ScreenRows& screen : screens) {
    for (const std::string& row : screen) {
      EXPECT_FALSE(row.ends_with(' ')) << '"' << row << '"';
    }
  }
  EXPECT_EQ(screens[2].back(), "*** NET COOLING LOAD in COMPARTMENT  2   :  0  kJ/DAY");
}

TEST(ScreensAsText, AFaultOfTheRunPassesThrough) {
  casedata::Case c;
  casedata::SetBuiltInData(c);
  const simulation::FaultSite site{.compartment = 2, .step = simulation::Step::kAirBalance};
  EXPECT_THROW(ScreensAsText(c,
                             [&](const Step& air_done, const Step&) {
                               air_done(3);
                               throw simulation::RunFault("Overflow", site);
                             }),
               simulation::RunFault);
}

}  // namespace
