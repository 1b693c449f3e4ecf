// The outcome of a run that stopped: where, the fault, and the inputs whose
// values explain it, and only those; and the line tambro-report says of it.
#include "studies/stopped_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "report/stopped_run_text.h"
#include "simulation/balance.h"
#include "studies/overrides.h"
#include "studies/results.h"
#include "tests/studies/study_test_support.h"

// Hints in failure messages as tambro-report words them.
namespace studies {
void PrintTo(const InputHint& hint, std::ostream* out) {
  *out << report::HintText(hint);
}
}  // namespace studies

namespace {

using casedata::Case;
using casedata::IN;
using casedata::OUT;
using casedata::SUPPLY;
using simulation::AirLimit;
using simulation::FaultSite;
using simulation::Quantity;
using simulation::RunFault;
using simulation::Step;

const std::string kInletAir =
    "the run stopped at compartment 3, air balance, moist-air state of the SUPPLY air (the inlet "
    "air): ";
const std::string kBeyondTheCorrelations =
    "beyond the range of the moist-air correlations (-273.16 C to about 403.7 C)";
const std::string kAboveBoiling = "above 100 C, saturated air would be all water vapour";
const std::string kFraction = "a relative humidity is a fraction (0 to 1)";

// The example case with each "KEY=VALUE" of `settings` set.
Case ExampleWith(const std::vector<std::string>& settings) {
  Case c = study_testing::ExampleCase();
  for (const std::string& s : settings) {
    const std::size_t equals = s.find('=');
    studies::ApplySettings(
        c, {{studies::FindKey(s.substr(0, equals)), std::stof(s.substr(equals + 1))}});
  }
  return c;
}

// The example case with `settings`, run until it stops: the line said of
// it, "" when it does not stop.
std::string StoppedRunText(const std::vector<std::string>& settings) {
  Case c = ExampleWith(settings);
  studies::Engine engine;
  const studies::RunOutcome outcome = studies::RunCase(c, engine);
  return outcome.ran() ? "" : report::StoppedRunText(*outcome.stopped);
}

studies::InputHint Hint(const char* key, float value, const std::string& reason) {
  return {studies::FindKey(key), value, reason};
}

struct Stop {
  std::vector<std::string> settings;
  std::string text;
};

// The example: inlet air 7000 kg/day at 20 C and 0.6, inside temperatures
// 40, 55 and 65 C, no bypass, a batch of 3000 kg. Where each run stops is
// where balance_reference.py stops too.
TEST(StoppedRun, SaysWhereAndWhichInputExplainsIt) {
  const Stop stops[] = {
      // 60 times the saturation pressure at 20 C (0.34 psia) is above the
      // 14.7 psia of the air, while saturated air at 20 C has a state.
      {{"air.3=60"}, kInletAir + "Overflow; check air.3 = 60: " + kFraction},
      // Air at 150 C holds vapour at 0.6 * 69 psia; the humidity is no slip.
      {{"air.2=150"},
       kInletAir + "Overflow; check air.2 = 150: at this temperature, air of relative humidity 0.6 "
                   "would be all water vapour"},
      // At 105 C even saturated air has none, and 1.2 is above saturation.
      {{"air.2=105", "air.3=1.2"},
       kInletAir + "Overflow; check air.2 = 105: " + kAboveBoiling + "; air.3 = 1.2: " + kFraction},
      // Not even dry air has a state at 404 C: the humidity plays no part.
      {{"air.2=404", "air.3=60"},
       kInletAir + "Illegal function call; check air.2 = 404: " + kBeyondTheCorrelations},
      {{"A2=101"},
       "the run stopped at compartment 2, air balance, moist-air state of the OUT air (saturated "
       "at the inside temperature): Overflow; check A2 = 101: " +
           kAboveBoiling},
      {{"A1=-300"},
       "the run stopped at compartment 1, air balance, moist-air state of the OUT air (saturated "
       "at the inside temperature): Illegal function call; check A1 = -300: " +
           kBeyondTheCorrelations},
      {{"air.1=0"},
       "the run stopped at compartment 3, air balance, bypass share of the SUPPLY air: Division "
       "by zero; check air.1 = 0: no air is supplied"},
      {{"C3=7000"},
       "the run stopped at compartment 2, air balance, bypass share of the SUPPLY air: Division "
       "by zero; check C3 = 7000: the bypass takes all the air supplied to compartment 3, so "
       "none reaches compartment 2"},
      // A bypass above the supply leaves negative flows, which the balance
      // computes: no fault.
      {{"C3=7001"}, ""},
      {{"waste.1=0"},
       "the run stopped at compartment 1, waste balance, specific heat of the SUPPLY waste: "
       "Division by zero; check waste.1 = 0: a batch weight of 0 feeds no waste"},
      // More enthalpy than a float holds: no single input is to blame.
      {{"air.1=3e38"}, "the run stopped at compartment 3, air balance: Overflow"},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.settings.front());
    EXPECT_EQ(StoppedRunText(s.settings), s.text);
  }
}

// The outcome as data, for a front end to show its own way: the text above
// is made of these fields only.
TEST(StoppedRun, RunCaseGivesWhereTheFaultAndTheInputsToCheck) {
  Case c = ExampleWith({"air.2=105", "air.3=1.2"});
  studies::Engine engine;
  const studies::RunOutcome outcome = studies::RunCase(c, engine);
  ASSERT_FALSE(outcome.ran());
  EXPECT_EQ(outcome.Message(), "Overflow");
  EXPECT_EQ(*outcome.stopped,
            (studies::StoppedRun{
                {3, Step::kAirBalance, Quantity::kMoistAirState, SUPPLY, AirLimit::kSaturation},
                "Overflow",
                {Hint("air.2", 105, kAboveBoiling), Hint("air.3", 1.2f, kFraction)}}));

  Case fine = study_testing::ExampleCase();
  const studies::RunOutcome ran = studies::RunCase(fine, engine);
  EXPECT_TRUE(ran.ran());
  EXPECT_EQ(ran.Message(), "");
}

TEST(StoppedRun, ABypassOfAllTheAirOfCompartment2) {
  // Compartment 2's supply is the air leaving compartment 3, worked out by
  // the run: a bypass of all of it leaves compartment 1 none.
  Case c = study_testing::ExampleCase();
  studies::Engine engine;
  simulation::RunBalance(c, engine.air, engine.pk);
  c.AirBypass[2] = c.AirTable[2][1][SUPPLY];
  try {
    simulation::RunBalance(c, engine.air, engine.pk);
    FAIL() << "no fault";
  } catch (const RunFault& e) {
    EXPECT_EQ(studies::FaultHints(c, e), std::vector<studies::InputHint>{
                                             Hint("C2", c.AirBypass[2],
                                                  "the bypass takes all the air supplied to "
                                                  "compartment 2, so none reaches compartment 1")});
  }
}

struct Hints {
  const char* what;
  std::vector<std::string> settings;
  FaultSite site;
  std::vector<studies::InputHint> hints;
};

FaultSite AirSite(int k, int column, AirLimit limit) {
  return {k, Step::kAirBalance, Quantity::kMoistAirState, column, limit};
}

// The conditions of each hint, on faults as the balance reports them: an
// input is named only when its value explains the fault.
TEST(FaultHints, NameAnInputOnlyWhenItsValueExplainsTheFault) {
  const FaultSite bypass2{2, Step::kAirBalance, Quantity::kBypassShare, SUPPLY};
  const Hints cases[] = {
      {"a humidity within 0 to 1 is no slip", {}, AirSite(3, SUPPLY, AirLimit::kHumidity), {}},
      {"saturated inlet air",
       {"air.2=105", "air.3=1"},
       AirSite(3, SUPPLY, AirLimit::kSaturation),
       {Hint("air.2", 105, kAboveBoiling)}},
      {"the OUT air of compartment 3", {}, AirSite(3, OUT, AirLimit::kHumidity), {}},
      // The IN air has the conditions of the SUPPLY air: in compartment 3
      // the inlet air, in compartment 2 the air leaving compartment 3.
      {"IN air of compartment 3",
       {"air.3=60"},
       AirSite(3, IN, AirLimit::kHumidity),
       {Hint("air.3", 60, kFraction)}},
      {"IN air of compartment 2",
       {"air.3=60", "A3=101"},
       AirSite(2, IN, AirLimit::kSaturation),
       {Hint("A3", 101, kAboveBoiling)}},
      {"IN air of compartment 1",
       {"A2=404"},
       AirSite(1, IN, AirLimit::kTemperature),
       {Hint("A2", 404, kBeyondTheCorrelations)}},
      {"inlet air flowing", {}, {3, Step::kAirBalance, Quantity::kBypassShare, SUPPLY}, {}},
      {"no bypass in compartment 3", {}, bypass2, {}},
      {"a bypass short of the supply", {"C3=6999"}, bypass2, {}},
      {"no batch, but compartment 2",
       {"waste.1=0"},
       {2, Step::kWasteBalance, Quantity::kSpecificHeat, SUPPLY},
       {}},
      {"no batch, but the IN waste",
       {"waste.1=0"},
       {1, Step::kWasteBalance, Quantity::kSpecificHeat, IN},
       {}},
      {"a batch", {}, {1, Step::kWasteBalance, Quantity::kSpecificHeat, SUPPLY}, {}},
      {"nothing named", {"air.3=60", "waste.1=0"}, {1, Step::kWasteBalance}, {}},
  };
  for (const Hints& h : cases) {
    SCOPED_TRACE(h.what);
    EXPECT_EQ(studies::FaultHints(ExampleWith(h.settings), RunFault("Overflow", h.site)), h.hints);
  }
}

}  // namespace
