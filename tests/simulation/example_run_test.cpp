// Complete runs of the balance on two whole cases, compared cell by cell with
// the values of an independent calculation: balance_reference.py, which
// wrote the *_expected.txt fixtures beside this file. The example case is the
// shipped examples/DIGESTER.DEF; odd_case.DEF takes the branches the example
// does not (an air bypass, water added in every compartment, a CO2 set point
// below the entering CO2, air below freezing with its dew point below 0 F, and
// more evaporation than water in the waste). Two more fixtures hold the runs
// of a study's model: the example with a heat per kg of O2, the odd case at
// altitude with a heat per kg of organic matter.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "casedata/case_data.h"
#include "casedata/defaults_file.h"
#include "psychro/moist_air.h"
#include "simulation/balance.h"
#include "simulation/model_options.h"
#include "tests/support/source_dir.h"

namespace {

namespace fs = std::filesystem;
using casedata::Case;
using casedata::CompartmentResult;

// Both calculations store every quantity as a float at the same points and
// evaluate each formula in double, so a cell can differ only where a
// double intermediate lands on the other side of a float rounding boundary
// (a last-bit difference in exp, log or pow, or in the order of a sum), which
// is a step or two of the last place. The tolerance is therefore counted in
// units in the last place of the float, not as a relative error: it is
// equally strict for a flow of 0.02 kg/day and a load of 3e6 kJ/day, stays
// meaningful for values near zero, and treats +0 and -0 as equal.
constexpr std::int64_t kMaxUlps = 4;

fs::path SourceDir() {
  return testing_support::SourceDir();
}

fs::path TestDir() {
  return SourceDir() / "tests" / "simulation";
}

// Position of a float on the number line counted in representable steps.
std::int64_t OrderedBits(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? -static_cast<std::int64_t>(bits & 0x7fffffff) : bits;
}

std::int64_t UlpDistance(float a, float b) {
  const std::int64_t d = OrderedBits(a) - OrderedBits(b);
  return d < 0 ? -d : d;
}

// One cell of a run: its fixture key ("air 1 4 OUT"), a readable name and
// its value.
struct Cell {
  std::string key;
  std::string name;
  float value;
};

const char* const kColumnNames[] = {"", "SUPPLY", "IN", "OUT"};

struct ResultField {
  const char* name;
  float CompartmentResult::*member;
};

const ResultField kResultFields[] = {
    {"AirEnthalpyIn", &CompartmentResult::AirEnthalpyIn},
    {"AirEnthalpyOut", &CompartmentResult::AirEnthalpyOut},
    {"Co2Produced", &CompartmentResult::Co2Produced},
    {"OrganicsDecomposed", &CompartmentResult::OrganicsDecomposed},
    {"O2Consumed", &CompartmentResult::O2Consumed},
    {"WaterProduced", &CompartmentResult::WaterProduced},
    {"Nh3Produced", &CompartmentResult::Nh3Produced},
    {"CarbonLost", &CompartmentResult::CarbonLost},
    {"HydrogenLost", &CompartmentResult::HydrogenLost},
    {"OxygenLost", &CompartmentResult::OxygenLost},
    {"NitrogenLost", &CompartmentResult::NitrogenLost},
    {"SolidHeatChange", &CompartmentResult::SolidHeatChange},
    {"CoolingLoad", &CompartmentResult::CoolingLoad},
};

// Every value the report screens show, and the per-compartment results.
std::vector<Cell> ReportedCells(const Case& c) {
  std::vector<Cell> cells;
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    const std::string ks = std::to_string(k);
    const std::string compartment = "compartment " + ks + ", ";
    for (int col = casedata::SUPPLY; col <= casedata::OUT; ++col) {
      for (int r = 1; r <= casedata::kAirRows; ++r) {
        const std::string rs = std::to_string(r);
        cells.push_back({"air " + ks + " " + rs + " " + kColumnNames[col],
                         compartment + "AirTable row " + rs + ", column " + kColumnNames[col],
                         c.AirTable[k][r][col]});
      }
      for (int r = 1; r <= casedata::kFeedItems; ++r) {
        const std::string rs = std::to_string(r);
        cells.push_back({"solid " + ks + " " + rs + " " + kColumnNames[col],
                         compartment + "SolidTable row " + rs + ", column " + kColumnNames[col],
                         c.SolidTable[k][r][col]});
      }
    }
    cells.push_back(
        {"load " + ks, compartment + "CoolingLoad", c.CompartmentResults[k].CoolingLoad});
    for (const ResultField& f : kResultFields) {
      cells.push_back({"result " + ks + " " + f.name, compartment + "CompartmentResults." + f.name,
                       c.CompartmentResults[k].*f.member});
    }
  }
  return cells;
}

// Reads a fixture: one "KEY... VALUE" line per cell, '#' lines are comments.
// The key is every field but the last.
void ReadFixture(const fs::path& path, std::map<std::string, float>& values) {
  std::ifstream in(path);
  ASSERT_TRUE(in) << "fixture missing: " << path;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    ASSERT_GE(words.size(), 2u) << path << ":" << number << ": no value in \"" << line << "\"";
    std::string key = words[0];
    for (std::size_t i = 1; i + 1 < words.size(); ++i) key += " " + words[i];
    const std::string& text = words.back();
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    ASSERT_TRUE(ec == std::errc() && end == text.data() + text.size())
        << path << ":" << number << ": not a number: \"" << text << "\"";
    ASSERT_TRUE(values.emplace(key, value).second)
        << path << ":" << number << ": cell listed twice: " << key;
  }
}

// A study's model: the options of the balance and a total pressure (psia)
// in place of the built-in 14.7.
struct Model {
  simulation::ModelOptions options;
  std::optional<float> pressure_psia;
};

Case RunCase(const fs::path& defaults, const Model& model = {}) {
  Case c;
  casedata::LoadDefaults(c, defaults.string());
  casedata::SetBuiltInData(c);
  psychro::PsychroConstants pk;
  psychro::StorePsychroConstants(pk);
  if (model.pressure_psia) pk.TotalPressure = *model.pressure_psia;
  psychro::MoistAirState air;
  simulation::RunBalance(c, air, pk, {}, {}, model.options);
  return c;
}

void ExpectRunMatchesFixture(const fs::path& defaults, const fs::path& fixture,
                             const Model& model = {}) {
  ASSERT_TRUE(fs::exists(defaults)) << "case missing: " << defaults;
  std::map<std::string, float> expected;
  ReadFixture(fixture, expected);
  if (::testing::Test::HasFatalFailure()) return;

  const Case c = RunCase(defaults, model);
  const std::vector<Cell> cells = ReportedCells(c);
  EXPECT_EQ(expected.size(), cells.size())
      << fixture << " holds " << expected.size() << " cells, a run reports " << cells.size();
  for (const Cell& cell : cells) {
    const auto it = expected.find(cell.key);
    if (it == expected.end()) {
      ADD_FAILURE() << fixture << " lacks " << cell.name << " (\"" << cell.key << "\")";
      continue;
    }
    const float want = it->second;
    const bool equal =
        !std::isnan(cell.value) && !std::isnan(want) && UlpDistance(cell.value, want) <= kMaxUlps;
    EXPECT_TRUE(equal) << cell.name << ": expected " << std::setprecision(9) << want << ", got "
                       << cell.value << " (" << UlpDistance(cell.value, want) << " ulps)";
  }
}

TEST(ExampleRun, ExampleCaseMatchesReference) {
  ExpectRunMatchesFixture(SourceDir() / "examples" / "DIGESTER.DEF",
                          TestDir() / "example_expected.txt");
}

TEST(ExampleRun, OddCaseMatchesReference) {
  ExpectRunMatchesFixture(TestDir() / "odd_case.DEF", TestDir() / "odd_case_expected.txt");
}

// balance_reference.py --heat-o2 13600 examples/DIGESTER.DEF
TEST(ExampleRun, ExampleCaseWithAHeatPerKgOfO2MatchesReference) {
  Model model;
  model.options.heat_per_kg_o2 = 13600;
  ExpectRunMatchesFixture(SourceDir() / "examples" / "DIGESTER.DEF",
                          TestDir() / "example_heat_o2_expected.txt", model);
}

// balance_reference.py --pressure 84 --heat-organics 20000 odd_case.DEF
TEST(ExampleRun, OddCaseAtAltitudeMatchesReference) {
  Model model;
  model.options.heat_per_kg_organics = 20000;
  model.pressure_psia = 12.1831703f;  // 84 kPa, as the script converts it
  ExpectRunMatchesFixture(TestDir() / "odd_case.DEF", TestDir() / "odd_case_altitude_expected.txt",
                          model);
}

// The shipped example is meant to be a plausible digester: oxygen is left in
// the air, and neither the air nor the waste ends up with negative water.
TEST(ExampleRun, ExampleCaseIsPhysicallySound) {
  const Case c = RunCase(SourceDir() / "examples" / "DIGESTER.DEF");
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    SCOPED_TRACE("compartment " + std::to_string(k));
    EXPECT_GT(c.AirTable[k][casedata::kO2][casedata::OUT], 0.0f) << "O2 of the leaving air";
    EXPECT_GT(c.AirTable[k][casedata::kH2O][casedata::OUT], 0.0f) << "water of the leaving air";
    EXPECT_GT(c.SolidTable[k][casedata::kWater][casedata::OUT], 0.0f)
        << "water of the leaving waste";
  }
}

// The odd case still takes the branches it was built for.
TEST(ExampleRun, OddCaseTakesItsBranches) {
  const Case c = RunCase(TestDir() / "odd_case.DEF");
  EXPECT_LT(c.AirTable[2][casedata::kFlowRate][casedata::IN],
            c.AirTable[2][casedata::kFlowRate][casedata::SUPPLY])
      << "air bypass";
  EXPECT_LT(c.CompartmentResults[2].Co2Produced, 0.0f) << "CO2 set point below the entering CO2";
  EXPECT_LT(c.AirTable[3][casedata::kAirTemp][casedata::OUT], 0.0f)
      << "a compartment below freezing";
  EXPECT_LT(c.SolidTable[1][casedata::kWater][casedata::OUT], 0.0f)
      << "evaporation beyond the water present";
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    SCOPED_TRACE("compartment " + std::to_string(k));
    EXPECT_NE(c.SolidTable[k][casedata::kSolidTemp][casedata::IN],
              c.SolidTable[k][casedata::kSolidTemp][casedata::SUPPLY])
        << "water added at another temperature than the waste's";
  }
}

}  // namespace
