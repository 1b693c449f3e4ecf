/*
 * Draws the air and solid-waste reports of one compartment from the tables of a case, which are
 * only read. ReportScreens wraps the two draw functions as callbacks, so a screen appears as soon
 * as the balance has filled its table. Each report writes its labels and then places the numbers
 * by row and column, so the numbers line up whatever the length of a label. Both screens share one
 * TitleData, which is set again before each title frame is drawn.
 */
#include "run_screens/report_screens.h"

#include <string>

#include "format/number_text.h"

namespace run_screens {

using casedata::IN;
using casedata::OUT;
using casedata::SUPPLY;

namespace {

// Three fields of 8 places and 2 decimals from column 35: 35-45, 48-58, 61-71.
constexpr const char* kRowMask = "########.##  ########.##  ########.## ";

// Indexed by table row, which counts from 1, so entry 0 is only a filler.
constexpr const char* kAirLabels[casedata::kAirRows + 1] = {
    "",
    " 1. FLOW RATE, kg/day",
    " 2. TEMP.      C       ",
    " 3. RH,        decimal ",
    " 4. O2,        kg/day  ",
    " 5. N2,        kg/day  ",
    " 6. A,         kg/day  ",
    " 7. CO2,       kg/day  ",
    " 8. H2,        kg/day  ",
    " 9. H2O        kg/day  ",
};

// Writes at the cursor, so the caller must first move to column 35; the order of the three values
// is the caller's, and differs between the two reports.
void PrintValues(shell::Console& console, float a, float b, float c) {
  const float values[] = {a, b, c};
  console.Print(format::PrintUsing(kRowMask, values));
  console.EndLine();
}

// The free number format without its trailing blank, as the titles use it.
std::string Trimmed(float value) {
  std::string text = format::FreeNumber(value);
  text.pop_back();
  return text;
}

}  // namespace

std::string AirReportTitle(int k) {
  return "AIR CONDITIONS IN COMPARTMENT " + Trimmed(static_cast<float>(k));
}

std::string SolidReportTitle(int k) {
  return "SOLID WASTE IN COMPARTMENT " + Trimmed(static_cast<float>(k));
}

// `r` must be 1 to kAirRows; it indexes the array directly.
std::string AirReportLabel(int r) {
  return kAirLabels[r];
}

// At most 23 characters of the label are kept before the unit. A shorter label is not padded, so
// its unit follows at once.
std::string SolidReportLabel(const casedata::Case& c, int r) {
  return c.FeedLabel[r].substr(0, 23) + c.FeedUnit[r];
}

void DrawAirReport(shell::Console& console, shell::TitleData& title, const casedata::Case& c,
                   int k) {
  console.Cls();
  shell::SetTitle(title, AirReportTitle(k));
  shell::DrawTitleFrame(console, title);
  console.Locate(8, 1);
  const char* heading[] = {
      "  CONTENTs                      OUT          IN       SUPPLY",
      " -------------------- ------------- ------------ -----------",
      "",
  };
  for (const char* line : heading) {
    console.Tab(10);
    console.Print(line);
    console.EndLine();
  }
  for (int r = 1; r <= casedata::kAirRows; ++r) {
    console.Tab(10);
    console.Print(AirReportLabel(r));
    console.EndLine();
  }
  // The heading takes rows 8 to 10, its last line empty, so label r stands on row 10 + r: flow
  // rate on 11, H2O on 19. A change to the heading must change this offset too.
  for (int r = 1; r <= casedata::kAirRows; ++r) {
    console.Locate(10 + r, 35);
    PrintValues(console, c.AirTable[k][r][OUT], c.AirTable[k][r][IN], c.AirTable[k][r][SUPPLY]);
  }
}

void DrawSolidReport(shell::Console& console, shell::TitleData& title, const casedata::Case& c,
                     int k) {
  console.Cls();
  shell::SetTitle(title, SolidReportTitle(k));
  shell::DrawCompactTitleFrame(console, title);
  console.Locate(5, 1);
  console.Print("  CONTENTs                         SUPPLY        IN           OUT");
  console.EndLine();
  console.Print(" --------------------------------- ------------- ------------ -----------");
  console.EndLine();
  // The heading takes rows 5 and 6, so item 1 is on row 7 and item 15 on row 21. The line end
  // after the last values leaves the cursor on row 22, where the cooling load goes, clear of the
  // key prompt on row 24.
  for (int r = 1; r <= casedata::kFeedItems; ++r) {
    // The label's key and name, then the unit of an amount.
    console.Locate(6 + r, 1);
    console.Print(SolidReportLabel(c, r));
    console.EndLine();
    console.Locate(6 + r, 35);
    PrintValues(console, c.SolidTable[k][r][SUPPLY], c.SolidTable[k][r][IN],
                c.SolidTable[k][r][OUT]);
  }
  console.Print("*** NET COOLING LOAD in COMPARTMENT ");
  console.Print(format::FreeNumber(static_cast<float>(k)));
  console.Print("  : ");
  console.Print(format::FreeNumber(c.CompartmentResults[k].CoolingLoad));
  console.Print(" kJ/DAY");
  console.EndLine();
}

// Both callbacks hold their own copy of `screen_drawn`, so a temporary may be passed; whatever it
// refers to must still outlive them.
RunCallbacks ReportScreens(shell::Console& console, shell::TitleData& title,
                           const casedata::Case& c, const std::function<void()>& screen_drawn) {
  return {
      [&console, &title, &c, screen_drawn](int k) {
        DrawAirReport(console, title, c, k);
        screen_drawn();
      },
      [&console, &title, &c, screen_drawn](int k) {
        DrawSolidReport(console, title, c, k);
        screen_drawn();
      },
  };
}

}  // namespace run_screens
