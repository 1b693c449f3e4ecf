// The report screens as the user sees them, and the order in which a run
// shows them.
#include "run_screens/report_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casedata/defaults_file.h"
#include "platform/display.h"
#include "psychro/moist_air.h"
#include "run_screens/run_simulation.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/source_dir.h"

namespace {

using casedata::IN;
using casedata::OUT;
using casedata::SUPPLY;
using enum casedata::AirRow;
using enum casedata::SolidRow;
using testing_support::Row;

// Drives the report drawing and whole simulation runs through a scripted terminal and compares
// what ends up on the 25-row screen as text. The single-report tests write table cells by hand,
// draw one report and match it against rows assembled by the frame and label helpers. The run
// tests start from the example inputs and steer by the number of scripted keys: each wait takes
// one, and when none is left InputClosed ends the run with the screen as it stood at that wait.
// Fault tests use this to compare the screen before and after the message and to check that the
// inputs survive.
struct Screen {
  explicit Screen(std::string_view keys = "")
      : terminal(keys), display(terminal), console(display) {}
  // The order of these members matters: C++ initializes them as declared, and the display is built
  // from the terminal and the console from the display.
  testing_support::ScriptedTerminal terminal;
  platform::Display display;
  shell::Console console;
  shell::TitleData title;
};

// Takes a string, not a char, because the block characters of the frame are several bytes long in
// UTF-8.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The title block's rows for a title of `title.size()` characters.
std::vector<std::string> Frame(const std::string& title, bool compact) {
  // Centres the title in 63 columns, with an odd blank going to the right: 32 characters get 15
  // blanks left and 16 right, 29 get 17 on both sides. The title must not be longer than 63, or a
  // negative count would reach the string constructor.
  const int left = (63 - static_cast<int>(title.size())) / 2;
  const int right = 63 - left - static_cast<int>(title.size());
  const std::string blank = "         ▌" + std::string(63, ' ') + "▐";
  std::vector<std::string> rows{"         " + Repeat("▄", 65)};
  if (!compact) rows.push_back(blank);
  rows.push_back("         ▌" + std::string(left, ' ') + title + std::string(right, ' ') + "▐");
  if (!compact) rows.push_back(blank);
  rows.push_back("         " + Repeat("▀", 65));
  return rows;
}

// `label` padded to column 34, then the values from column 35.
std::string LabelAndValues(const std::string& label, const std::string& values) {
  std::string row = label;
  // Cuts as well as pads: a label longer than 34 bytes would lose its end.
  row.resize(34, ' ');
  return row + values;
}

// Takes the rows by value because it pads the list to 25, so rows the caller left out are expected
// to be blank.
void ExpectRows(const platform::CellScreen& screen, std::vector<std::string> rows) {
  rows.resize(25);
  for (int r = 1; r <= 25; ++r) {
    std::string want = rows[r - 1];
    // On an empty or all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole row is erased as intended.
    want.erase(want.find_last_not_of(' ') + 1);
    EXPECT_EQ(Row(screen, r), want) << "row " << r;
  }
}

// Three zero values in fields of 11, 13 and 13 characters, the spacing shared by both reports.
const std::string kZeros = "       0.00         0.00         0.00";
const std::string kPrompt = "                   Press any key to continue..";

TEST(AirReport, ShowsOutInAndSupplyInMaskedFields) {
  casedata::Case c;
  // The arguments follow the columns of the air report, OUT first; the solid report's helper of
  // the same name takes SUPPLY first.
  auto set = [&](int r, float out, float in, float supply) {
    c.AirTable[3][r][OUT] = out;
    c.AirTable[3][r][IN] = in;
    c.AirTable[3][r][SUPPLY] = supply;
  };
  set(kFlowRate, 7251.25f, 7000, 7000);
  set(kAirTemp, 65, 20, 20);
  set(kRelHumidity, 1, 0.6f, 0.6f);
  set(kO2, -12.5f, 1623, 1623);
  set(kN2, 100000000, 5282.75f, 5282.75f);  // too wide: "%" and the rest moves right
  set(kAr, -9999999, -10000000, 0);         // the widest that fits, and one that does not
  Screen s;
  run_screens::DrawAirReport(s.console, s.title, c, 3);
  EXPECT_EQ(s.title.TitleLen, 32);

  std::vector<std::string> rows = Frame("AIR CONDITIONS IN COMPARTMENT  3", false);
  // The full frame fills rows 1 to 5; two blank rows follow, which puts the column heading on row
  // 8 and the flow rate on row 11.
  rows.resize(7);
  const std::string indent(9, ' ');
  rows.push_back(indent + "  CONTENTs                      OUT          IN       SUPPLY");
  rows.push_back(indent + " -------------------- ------------- ------------ -----------");
  rows.push_back("");
  rows.push_back(
      LabelAndValues(indent + " 1. FLOW RATE, kg/day", "    7251.25      7000.00      7000.00"));
  rows.push_back(
      LabelAndValues(indent + " 2. TEMP.      C", "      65.00        20.00        20.00"));
  rows.push_back(
      LabelAndValues(indent + " 3. RH,        decimal", "       1.00         0.60         0.60"));
  rows.push_back(
      LabelAndValues(indent + " 4. O2,        kg/day", "     -12.50      1623.00      1623.00"));
  // 100000000.00 needs 12 characters where the field has 11. With the "%" in front it takes 13, so
  // the later columns stand two places further right.
  rows.push_back(
      LabelAndValues(indent + " 5. N2,        kg/day", "%100000000.00      5282.75      5282.75"));
  // -9999999.00 fills its 11 characters exactly. -10000000.00 needs 12, so it gets the "%" after
  // the two blanks between the fields.
  rows.push_back(
      LabelAndValues(indent + " 6. A,         kg/day", "-9999999.00  %-10000000.00         0.00"));
  rows.push_back(LabelAndValues(indent + " 7. CO2,       kg/day", kZeros));
  rows.push_back(LabelAndValues(indent + " 8. H2,        kg/day", kZeros));
  rows.push_back(LabelAndValues(indent + " 9. H2O        kg/day", kZeros));
  ExpectRows(s.display.screen(), rows);
}

struct LoadLine {
  float load;
  const char* line;
};

TEST(SolidReport, ShowsSupplyInAndOutWithAmountLabelsAndTheCoolingLoad) {
  // The load is shown with at most seven significant digits, so 12345678 turns into 1.234568E+07.
  // Zero and positive loads have a blank where the minus sign would be.
  const LoadLine cases[] = {
      {-123456.5f, "*** NET COOLING LOAD in COMPARTMENT  1   : -123456.5  kJ/DAY"},
      {12345678, "*** NET COOLING LOAD in COMPARTMENT  1   :  1.234568E+07  kJ/DAY"},
      {0, "*** NET COOLING LOAD in COMPARTMENT  1   :  0  kJ/DAY"},
  };
  for (const LoadLine& load : cases) {
    SCOPED_TRACE(load.line);
    casedata::Case c;
    casedata::SetBuiltInData(c);
    c.FeedWaste[15] = 99;  // only a label: not what row 15 shows
    auto set = [&](int r, float supply, float in, float out) {
      c.SolidTable[1][r][SUPPLY] = supply;
      c.SolidTable[1][r][IN] = in;
      c.SolidTable[1][r][OUT] = out;
    };
    set(kTotalMass, 3000, 2999.5f, 2800.25f);
    set(kSolidTemp, 15, 15.5f, 40);
    set(kWater, 1740, 1840, -45.5f);
    set(kSpecificHeat, 2.618f, 2.7f, 2.5f);
    c.CompartmentResults[1].CoolingLoad = load.load;
    Screen s;
    run_screens::DrawSolidReport(s.console, s.title, c, 1);
    EXPECT_EQ(s.title.TitleLen, 29);

    // The compact frame takes three rows instead of five, so the 15 items stand on rows 7 to 21
    // and the cooling load on row 22.
    std::vector<std::string> rows = Frame("SOLID WASTE IN COMPARTMENT  1", true);
    rows.push_back("");
    rows.push_back("  CONTENTs                         SUPPLY        IN           OUT");
    rows.push_back(" --------------------------------- ------------- ------------ -----------");
    const char* labels[] = {
        " 1. batch weight,      kg",      " 2. Temperature,       degree C",
        " 3. Water,             kg",      " 4. Carbon,            kg",
        " 5. Hydrogen,          kg",      " 6. Oxygen,            kg",
        " 7. Nitrogen,          kg",      " 8. Chlorine,          kg",
        " 9. Sulfor,            kg",      " A. Ferrous metal,     kg",
        " B. Non-ferrous metal, kg",      " C. Glass & Ceramics,  kg",
        " D. Ash,               kg",      " E. NH3,               kg",
        " F. Specific Heat,     kJ/kg/C",
    };
    const std::string values[] = {
        "    3000.00      2999.50      2800.25",
        "      15.00        15.50        40.00",
        "    1740.00      1840.00       -45.50",
        kZeros,
        kZeros,
        kZeros,
        kZeros,
        kZeros,
        kZeros,
        kZeros,
        kZeros,
        kZeros,
        kZeros,
        kZeros,
        "       2.62         2.70         2.50",
    };
    for (int r = 0; r < 15; ++r) rows.push_back(LabelAndValues(labels[r], values[r]));
    rows.push_back(load.line);
    ExpectRows(s.display.screen(), rows);
  }
}

// A whole run of the example case: waits one key per screen, in the order
// air 3, 2, 1, then solid 1, 2, 3.
class RunOfTheExample : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so a change one test makes to the inputs does not
  // reach the next.
  void SetUp() override {
    casedata::LoadDefaults(c, testing_support::ExampleDefaultsPath());
    casedata::SetBuiltInData(c);
    psychro::StorePsychroConstants(pk);
  }
  casedata::Case c;
  psychro::MoistAirState air;
  psychro::PsychroConstants pk;
};

TEST_F(RunOfTheExample, ShowsTheSixReportsInOrder) {
  const char* titles[] = {
      "AIR CONDITIONS IN COMPARTMENT  3", "AIR CONDITIONS IN COMPARTMENT  2",
      "AIR CONDITIONS IN COMPARTMENT  1", "SOLID WASTE IN COMPARTMENT  1",
      "SOLID WASTE IN COMPARTMENT  2",    "SOLID WASTE IN COMPARTMENT  3",
  };
  for (int shown = 0; shown < 6; ++shown) {
    SCOPED_TRACE(titles[shown]);
    Screen s(std::string(shown, 'k'));  // the keys run out at report `shown`
    // With two keys, for example, the waits after air 3 and air 2 are served and the third throws,
    // leaving the air report of compartment 1 on the screen.
    EXPECT_THROW(run_screens::RunSimulation(s.console, s.title, c, air, pk), platform::InputClosed);
    // The air reports have a blank row between the frame's top edge and the title; the compact
    // frame of the solid reports does not.
    const int title_row = shown < 3 ? 3 : 2;
    EXPECT_NE(Row(s.display.screen(), title_row).find(titles[shown]), std::string::npos)
        << Row(s.display.screen(), title_row);
    EXPECT_EQ(Row(s.display.screen(), 24), kPrompt);
  }
  // Six keys: the run is over and returns.
  Screen s("kkkkkk");
  // A seventh wait would throw here and fail the test; a wait too few would leave a key for the
  // ReadKey below.
  run_screens::RunSimulation(s.console, s.title, c, air, pk);
  EXPECT_THROW(s.console.ReadKey(), platform::InputClosed);  // no key left over
}

TEST_F(RunOfTheExample, AnArithmeticFaultStopsTheRunAndKeepsTheCase) {
  c.InletAir(1) = 0;  // no air: the first compartment divides by its supply flow
  const casedata::Case before = c;
  // The only key serves the wait under the message. Had a report been shown first, it would have
  // used the key and the run would have ended in InputClosed.
  Screen s("k");
  s.console.Cls();
  // A marker on row 1, where a report's frame would replace it.
  s.console.Print("menu");
  run_screens::RunSimulation(s.console, s.title, c, air, pk);
  EXPECT_EQ(Row(s.display.screen(), 1), "menu");  // no report was drawn
  EXPECT_EQ(Row(s.display.screen(), 23), "Division by zero");
  EXPECT_EQ(Row(s.display.screen(), 24), kPrompt);
  EXPECT_EQ(c.InletAir(1), 0);
  EXPECT_EQ(c.InletAir(2), before.InletAir(2));
  EXPECT_EQ(c.FeedWaste, before.FeedWaste);
  EXPECT_EQ(c.InsideTemp, before.InsideTemp);
}

// A fault part way through a run: the reports before it were shown, each
// waiting for its key; the message comes over the last of them, rows 23 to
// 25 cleared, and one more key returns with the inputs intact.
struct MidRunFault {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*change)(casedata::Case&);
  int shown;  // the reports shown before the fault
  int title_row;
  const char* title;  // of the last of them
  const char* message;
};

TEST_F(RunOfTheExample, AFaultPartWayShowsItsMessageOverTheLastReport) {
  // The number of reports shown follows from the order of the work: the air of compartments 3, 2,
  // 1, then the waste of 1, 2, 3. A fault in the air of compartment 2 comes after one report, in
  // the waste of compartment 1 after three, in the waste of compartment 3 after five.
  const MidRunFault cases[] = {
      {"air balance of compartment 2", [](casedata::Case& k) { k.InsideTemp[2] = 101; }, 1, 3,
       "AIR CONDITIONS IN COMPARTMENT  3", "Overflow"},
      {"waste balance of compartment 1", [](casedata::Case& k) { k.FeedWaste[1] = 0; }, 3, 3,
       "AIR CONDITIONS IN COMPARTMENT  1", "Division by zero"},
      {"waste balance of compartment 3",
       [](casedata::Case& k) {
         // Water is changed for compartment 3 only, so the earlier reports still come out. 1e30 kg
         // at 3e38 degrees stands for far more heat than the 3.4e38 a float can hold.
         k.WaterAdded[3] = 1e30f;
         k.WaterTemp[3] = 3e38f;
       },
       5, 2, "SOLID WASTE IN COMPARTMENT  2", "Overflow"},
  };
  for (const MidRunFault& fault : cases) {
    SCOPED_TRACE(fault.name);
    // Each case starts from the untouched example inputs. The runs below get copies of their own,
    // so this one stays as the reference for the input checks.
    casedata::Case changed = c;
    fault.change(changed);
    // The last report as it waits for its key: the keys run out there.
    casedata::Case first = changed;
    // One key fewer than the reports, so the run stops at the wait of the last one: two keys for
    // three reports. At least one report must be shown, since 0 - 1 would become a huge length.
    Screen last_report(std::string(static_cast<std::size_t>(fault.shown - 1), 'k'));
    EXPECT_THROW(run_screens::RunSimulation(last_report.console, last_report.title, first, air, pk),
                 platform::InputClosed);
    EXPECT_NE(Row(last_report.display.screen(), fault.title_row).find(fault.title),
              std::string::npos);

    casedata::Case run = changed;
    // One key for each report and one for the message: four keys when three reports come first.
    Screen s(std::string(static_cast<std::size_t>(fault.shown + 1), 'k'));
    run_screens::RunSimulation(s.console, s.title, run, air, pk);
    EXPECT_THROW(s.console.ReadKey(), platform::InputClosed);  // no key left over
    // The rows above the message must be exactly those of the last report, including the cooling
    // load on row 22 of a solid report.
    for (int r = 1; r <= 22; ++r) {
      EXPECT_EQ(Row(s.display.screen(), r), Row(last_report.display.screen(), r)) << "row " << r;
    }
    EXPECT_EQ(Row(s.display.screen(), 23), fault.message);
    EXPECT_EQ(Row(s.display.screen(), 24), kPrompt);
    EXPECT_EQ(Row(s.display.screen(), 25), "");
    // Compared with the changed case, not the example: the value that caused the fault must still
    // be there too.
    EXPECT_EQ(run.InletAir(1), changed.InletAir(1));
    EXPECT_EQ(run.FeedWaste, changed.FeedWaste);
    EXPECT_EQ(run.InsideTemp, changed.InsideTemp);
    EXPECT_EQ(run.WaterAdded, changed.WaterAdded);
    EXPECT_EQ(run.WaterTemp, changed.WaterTemp);
  }
}

TEST(InitPsychrometrics, WritesItsHeadingOverWhatIsShown) {
  Screen s;
  psychro::PsychroConstants pk;
  s.console.Locate(1, 1);
  s.console.Print("banner line");
  run_screens::InitPsychrometrics(s.console, pk);
  // The heading begins in column 6 of row 1 without clearing the row, so the first five letters of
  // the earlier text remain in front of it.
  EXPECT_EQ(Row(s.display.screen(), 1), "banne===== PSYCHROMETRIC CHART =====");
  EXPECT_FALSE(s.display.screen().At(2, 1).written);  // the empty lines write nothing
  // The empty lines still move the cursor down, although they leave the cells of row 2 unwritten.
  EXPECT_EQ(s.console.row(), 4);
  EXPECT_EQ(s.console.col(), 1);
  // The f suffix matters: the comparison is exact, and the double 14.7 differs from the stored
  // float.
  EXPECT_EQ(pk.TotalPressure, 14.7f);
  EXPECT_EQ(pk.RankineOffset, 459.69f);
}

}  // namespace
