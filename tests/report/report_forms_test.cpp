// The three output forms of a run: the text is the interactive tool's
// report screens, the CSV and the JSON give back every stored float.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "casedata/defaults_file.h"
#include "platform/display.h"
#include "psychro/moist_air.h"
#include "report/report_csv.h"
#include "report/report_json.h"
#include "report/report_text.h"
#include "run_screens/run_simulation.h"
#include "shell/console.h"
#include "shell/title_frame.h"
#include "simulation/balance.h"
#include "studies/case_run.h"
#include "tests/studies/study_test_support.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/source_dir.h"

namespace {

using casedata::IN;
using casedata::OUT;
using casedata::SUPPLY;
using testing_support::Row;

// The quantity names of the outputs, row by row.
const char* const kAirNames[] = {
    "flow_rate", "temperature", "relative_humidity", "O2", "N2", "Ar", "CO2", "H2", "H2O"};
const char* const kSolidNames[] = {"total_mass",
                                   "temperature",
                                   "water",
                                   "carbon",
                                   "hydrogen",
                                   "oxygen",
                                   "nitrogen",
                                   "chlorine",
                                   "sulfur",
                                   "ferrous_metal",
                                   "non_ferrous_metal",
                                   "glass_ceramics",
                                   "ash",
                                   "NH3",
                                   "specific_heat"};
const char* const kColumns[] = {"", "SUPPLY", "IN", "OUT"};

struct ResultName {
  const char* name;
  float casedata::CompartmentResult::*member;
};
const ResultName kResults[] = {
    {"AirEnthalpyIn", &casedata::CompartmentResult::AirEnthalpyIn},
    {"AirEnthalpyOut", &casedata::CompartmentResult::AirEnthalpyOut},
    {"Co2Produced", &casedata::CompartmentResult::Co2Produced},
    {"OrganicsDecomposed", &casedata::CompartmentResult::OrganicsDecomposed},
    {"O2Consumed", &casedata::CompartmentResult::O2Consumed},
    {"WaterProduced", &casedata::CompartmentResult::WaterProduced},
    {"Nh3Produced", &casedata::CompartmentResult::Nh3Produced},
    {"CarbonLost", &casedata::CompartmentResult::CarbonLost},
    {"HydrogenLost", &casedata::CompartmentResult::HydrogenLost},
    {"OxygenLost", &casedata::CompartmentResult::OxygenLost},
    {"NitrogenLost", &casedata::CompartmentResult::NitrogenLost},
    {"SolidHeatChange", &casedata::CompartmentResult::SolidHeatChange},
    {"CoolingLoad", &casedata::CompartmentResult::CoolingLoad},
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ExampleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    c = study_testing::ExampleCase();
    simulation::RunBalance(c, engine.air, engine.pk);
  }
  casedata::Case c;
  studies::Engine engine;
};

// The interactive tool started on the example case (its own start-up steps),
// option 4 with 0 to 5 keys: the keys run out at report 1 to 6, so each run
// leaves one report screen as the user sees it.
std::vector<platform::CellScreen> InteractiveReportScreens() {
  std::vector<platform::CellScreen> screens;
  for (int keys = 0; keys < 6; ++keys) {
    casedata::Case c;
    casedata::LoadDefaults(c, testing_support::ExampleDefaultsPath());
    psychro::PsychroConstants pk;
    psychro::StorePsychroConstants(pk);
    casedata::SetBuiltInData(c);
    psychro::MoistAirState air;
    testing_support::ScriptedTerminal terminal(std::string(static_cast<std::size_t>(keys), 'k'));
    platform::Display display(terminal);
    shell::Console console(display);
    shell::TitleData title;
    EXPECT_THROW(run_screens::RunSimulation(console, title, c, air, pk), platform::InputClosed);
    screens.push_back(display.screen());
  }
  return screens;
}

TEST(TextReport, IsTheInteractiveReportScreensRowForRow) {
  const std::vector<platform::CellScreen> shown = InteractiveReportScreens();
  ASSERT_EQ(shown.size(), 6u);
  // The screens are the six reports, in the order of a run.
  EXPECT_NE(Row(shown[0], 3).find("AIR CONDITIONS IN COMPARTMENT  3"), std::string::npos);
  EXPECT_NE(Row(shown[2], 3).find("AIR CONDITIONS IN COMPARTMENT  1"), std::string::npos);
  EXPECT_NE(Row(shown[3], 2).find("SOLID WASTE IN COMPARTMENT  1"), std::string::npos);
  EXPECT_NE(Row(shown[5], 2).find("SOLID WASTE IN COMPARTMENT  3"), std::string::npos);

  casedata::Case c = study_testing::ExampleCase();
  studies::Engine engine;
  std::ostringstream out;
  report::WriteTextReport(out, report::RunReportScreens(c, engine));
  const std::string text = out.str();
  EXPECT_EQ(text.find('\x1b'), std::string::npos);  // no escape sequence
  ASSERT_TRUE(text.ends_with('\n'));
  const std::vector<std::string> lines = Lines(text);

  std::size_t line = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i + 1));
    if (i > 0) {
      ASSERT_LT(line, lines.size());
      EXPECT_EQ(lines[line++], "") << "a blank line between two reports";
    }
    // Everything above the key prompt of row 24, down to its last text.
    int last = 23;
    while (last > 0 && Row(shown[i], last).empty()) --last;
    ASSERT_GT(last, 10);
    for (int r = 1; r <= last; ++r) {
      ASSERT_LT(line, lines.size()) << "row " << r;
      EXPECT_EQ(lines[line++], Row(shown[i], r)) << "row " << r;
    }
    EXPECT_EQ(Row(shown[i], 24), "                   Press any key to continue..");
  }
  EXPECT_EQ(line, lines.size()) << "nothing after the sixth report";
}

TEST_F(ExampleRun, CsvGivesEveryValueOnceAndInFull) {
  std::ostringstream out;
  report::WriteCsvReport(out, c);
  const std::vector<std::vector<std::string>> rows = study_testing::ParseCsv(out.str());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"compartment", "table", "quantity", "column", "value"}));
  using Cell = std::tuple<std::string, std::string, std::string, std::string>;
  std::map<Cell, std::string> texts;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 5u) << "line " << i + 1;
    const Cell cell{rows[i][0], rows[i][1], rows[i][2], rows[i][3]};
    EXPECT_TRUE(texts.emplace(cell, rows[i][4]).second) << "twice: line " << i + 1;
  }
  // 3 compartments of 9 air rows and 15 solid rows in 3 columns, and 13 results.
  EXPECT_EQ(texts.size(), 3u * (9 * 3 + 15 * 3 + 13));

  auto value = [&](int k, const char* table, const char* quantity, const char* column) {
    const auto it = texts.find({std::to_string(k), table, quantity, column});
    if (it == texts.end()) {
      ADD_FAILURE() << "no row " << k << " " << table << " " << quantity << " " << column;
      return std::optional<float>();
    }
    return study_testing::FloatOf(it->second);
  };
  for (int k = 1; k <= 3; ++k) {
    for (int col : {SUPPLY, IN, OUT}) {
      for (int r = 1; r <= 9; ++r) {
        EXPECT_EQ(value(k, "air", kAirNames[r - 1], kColumns[col]), c.AirTable[k][r][col]);
      }
      for (int r = 1; r <= 15; ++r) {
        EXPECT_EQ(value(k, "solid", kSolidNames[r - 1], kColumns[col]), c.SolidTable[k][r][col]);
      }
    }
    for (const ResultName& result : kResults) {
      EXPECT_EQ(value(k, "result", result.name, ""), c.CompartmentResults[k].*result.member);
    }
  }
  // The shortest text of each float, not its widened double: the inlet
  // humidity .6 reads "0.6"; the batch weight and the waste with the 100 kg
  // of water added in compartment 1 are whole numbers.
  EXPECT_EQ(texts.at({"3", "air", "relative_humidity", "SUPPLY"}), "0.6");
  EXPECT_EQ(texts.at({"1", "solid", "total_mass", "SUPPLY"}), "3000");
  EXPECT_EQ(texts.at({"1", "solid", "total_mass", "IN"}), "3100");
  EXPECT_EQ(texts.at({"1", "solid", "water", "IN"}), "1840");
}

TEST_F(ExampleRun, JsonGivesTheInputsTablesResultsAndStoichiometry) {
  std::ostringstream out;
  report::WriteJsonReport(out, c);
  const std::string text = out.str();
  const nlohmann::json report = nlohmann::json::parse(text);
  auto as_float = [](const nlohmann::json& j) { return static_cast<float>(j.get<double>()); };

  // The inputs under the keys of --set, with the values of the example file.
  const nlohmann::json& inputs = report.at("inputs");
  EXPECT_EQ(inputs.size(), 32u);
  EXPECT_EQ(as_float(inputs.at("air.1")), 7000);
  EXPECT_EQ(as_float(inputs.at("air.3")), 0.6f);
  EXPECT_EQ(as_float(inputs.at("waste.1")), 3000);
  EXPECT_EQ(as_float(inputs.at("waste.D")), 6.1f);
  EXPECT_EQ(as_float(inputs.at("waste.E")), 0.1f);
  EXPECT_EQ(as_float(inputs.at("A3")), 65);
  EXPECT_EQ(as_float(inputs.at("B2")), 3.5f);
  EXPECT_EQ(as_float(inputs.at("D1")), 100);
  EXPECT_EQ(as_float(inputs.at("E3")), 15);
  EXPECT_NE(text.find("\"air.3\": 0.6,"), std::string::npos) << "the float's shortest text";

  const nlohmann::json& compartments = report.at("compartments");
  EXPECT_EQ(compartments.size(), 3u);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("compartment " + std::to_string(k));
    const nlohmann::json& one = compartments.at(std::to_string(k));
    EXPECT_EQ(one.at("air").size(), 9u);
    EXPECT_EQ(one.at("solid").size(), 15u);
    EXPECT_EQ(one.at("results").size(), 13u);
    for (int col : {SUPPLY, IN, OUT}) {
      for (int r = 1; r <= 9; ++r) {
        EXPECT_EQ(as_float(one.at("air").at(kAirNames[r - 1]).at(kColumns[col])),
                  c.AirTable[k][r][col]);
      }
      for (int r = 1; r <= 15; ++r) {
        EXPECT_EQ(as_float(one.at("solid").at(kSolidNames[r - 1]).at(kColumns[col])),
                  c.SolidTable[k][r][col]);
      }
    }
    for (const ResultName& result : kResults) {
      EXPECT_EQ(as_float(one.at("results").at(result.name)),
                c.CompartmentResults[k].*result.member);
    }
  }

  // The built-in molecule, worked by hand from the analysis C 50, H 6.6,
  // O 41.16, N 1 % scaled to one N atom: C58 H92 O36 N, 1378 g/mol; it takes
  // 62.25 O2 to 58 CO2, 44.5 H2O and one NH3.
  const nlohmann::json& s = report.at("stoichiometry");
  EXPECT_EQ(s.size(), 16u);
  EXPECT_EQ(as_float(s.at("AtomsC")), 58);
  EXPECT_EQ(as_float(s.at("AtomsH")), 92);
  EXPECT_EQ(as_float(s.at("AtomsO")), 36);
  EXPECT_EQ(as_float(s.at("O2Moles")), 62.25f);
  EXPECT_EQ(as_float(s.at("WaterMoles")), 44.5f);
  EXPECT_EQ(as_float(s.at("MolarMass")), 1378);
  EXPECT_EQ(as_float(s.at("Co2PerKg")), 2552.0f / 1378);
  EXPECT_EQ(as_float(s.at("ReactionHeatPerKg")), c.ReactionStoichiometry.ReactionHeatPerKg);
}

// The report is written without a tree, in the layout the JSON library
// gives its tree: reading it back and writing it again gives the same bytes,
// for numbers of every form (exponents, zeros of each sign, the ends of
// single precision, values that are not numbers) and with a solve before it.
TEST_F(ExampleRun, JsonIsLaidOutAsTheLibraryWritesIt) {
  using Ordered = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                       std::int64_t, std::uint64_t, float>;
  const float odd_values[] = {0.0f,
                              -0.0f,
                              1e-7f,
                              1.5e-5f,
                              0.0001f,
                              123456.7f,
                              1234567.f,
                              1e7f,
                              3.4028235e38f,
                              -1.17549435e-38f,
                              1e-45f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity()};
  casedata::Case odd = c;
  std::size_t i = 0;
  for (int k = 1; k <= 3; ++k) {
    for (int r = 1; r <= 9; ++r) odd.AirTable[k][r][IN] = odd_values[i++ % std::size(odd_values)];
    for (int r = 1; r <= 15; ++r) {
      odd.SolidTable[k][r][OUT] = odd_values[i++ % std::size(odd_values)];
    }
  }
  const std::string solve =
      R"({"inputs":{"B3":2.5},"targets":[{"result":"cooling_load_3","value":-1e6,"residual":0.5}],"runs":7,"note":"a \"quoted\"\nline","empty":{},"none":[]})";
  for (const casedata::Case* which : {&c, &odd}) {
    for (const std::string& before : {std::string(), solve}) {
      std::ostringstream out;
      report::WriteJsonReport(out, *which, before);
      const std::string text = out.str();
      EXPECT_EQ(Ordered::parse(text).dump(2) + "\n", text);
    }
  }
}

}  // namespace
