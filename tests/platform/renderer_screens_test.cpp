// The renderer's bytes played on a real terminal emulator (libvterm): after
// every write the emulator must show the cell screen cell for cell, in
// character, colours and blink, with the cursor where the screen has it. The
// program's own screens are driven as a user does, and random screens after
// them.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/case_data.h"
#include "casedata/defaults_file.h"
#include "editors/editors.h"
#include "format/utf8.h"
#include "platform/cp437.h"
#include "platform/display.h"
#include "platform/renderer.h"
#include "psychro/moist_air.h"
#include "run_screens/run_simulation.h"
#include "shell/console.h"
#include "shell/main_menu.h"
#include "shell/title_frame.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/source_dir.h"

namespace {

using platform::CellScreen;

using format::AppendUtf8;

// What a cell of the emulator shows: its text, colours (-1 for the
// terminal's own) and blink.
struct Shown {
  std::string text;
  int fg = -1, bg = -1;
  bool blink = false;
  bool operator==(const Shown&) const = default;
};

std::string Describe(const Shown& s) {
  return "\"" + s.text + "\" fg " + std::to_string(s.fg) + " bg " + std::to_string(s.bg) +
         (s.blink ? " blinking" : "");
}

// A PC cell as the emulator must show it: the eight base colours in the
// order black, blue, green, cyan, red, magenta, brown, white are ANSI 0, 4,
// 2, 6, 1, 5, 3, 7; a bright foreground is the palette entry 8 higher.
Shown Expected(const platform::Cell& cell) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  Shown s{std::string(platform::Cp437ToUtf8(cell.ch))};
  if (cell.attr == platform::kDefaultAttr) return s;
  s.fg = kAnsi[cell.attr & 7] + (cell.attr & 8 ? 8 : 0);
  s.bg = kAnsi[(cell.attr >> 4) & 7];
  s.blink = (cell.attr & 0x80) != 0;
  return s;
}

class Emulator {
 public:
  Emulator() : vt_(vterm_new(CellScreen::kRows, CellScreen::kCols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &Emulator::OnSetTermProp;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Fills the screen with another program's page: coloured text everywhere.
  void ShowForeignPage() {
    std::string page;
    for (int r = 1; r <= CellScreen::kRows; ++r) {
      page +=
          "\x1b[" + std::to_string(r) + ";1H\x1b[0;93;44m" + std::string(CellScreen::kCols, 'B');
    }
    Feed(page + "\x1b[0m\x1b[H");
  }

  Shown At(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    Shown s;
    if (cell.chars[0] == 0) s.text = " ";
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(s.text, cell.chars[i]);
    }
    auto index = [](const VTermColor& c, bool is_default) {
      return is_default ? -1 : VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : 1000;
    };
    s.fg = index(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
    s.bg = index(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
    s.blink = cell.attrs.blink != 0;
    return s;
  }

  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  bool CursorVisible() const { return cursor_visible_; }

 private:
  static int OnSetTermProp(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<Emulator*>(user)->cursor_visible_ = val->boolean != 0;
    }
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
};

// The emulator shows the screen: each written cell as written, each other
// cell as `unwritten`; the cursor in place and shown or hidden as asked.
::testing::AssertionResult ShowsScreen(const Emulator& emulator, const CellScreen& screen,
                                       const Shown& unwritten) {
  for (int r = 1; r <= CellScreen::kRows; ++r) {
    for (int c = 1; c <= CellScreen::kCols; ++c) {
      const platform::Cell& cell = screen.At(r, c);
      const Shown want = cell.written ? Expected(cell) : unwritten;
      const Shown got = emulator.At(r, c);
      if (got != want) {
        return ::testing::AssertionFailure() << "row " << r << ", column " << c << " shows "
                                             << Describe(got) << ", not " << Describe(want);
      }
    }
  }
  const VTermPos pos = emulator.Cursor();
  if (pos.row + 1 != screen.cursor_row || pos.col + 1 != screen.cursor_col) {
    return ::testing::AssertionFailure()
           << "cursor at " << pos.row + 1 << "," << pos.col + 1 << ", not " << screen.cursor_row
           << "," << screen.cursor_col;
  }
  if (emulator.CursorVisible() != screen.cursor_visible) {
    return ::testing::AssertionFailure() << "cursor visibility " << emulator.CursorVisible();
  }
  return ::testing::AssertionSuccess();
}

const Shown kForeign{"B", 11, 4, false};  // a cell of ShowForeignPage

// A scripted terminal whose output is also played on the emulator, checked
// against the display's screen after every write made at full size.
class EmulatedTerminal : public testing_support::ScriptedTerminal {
 public:
  struct Sent {
    std::size_t bytes;
    std::string title;  // the screen's title line when it was written
  };

  void Watch(const platform::Display& display) { display_ = &display; }

  void Write(std::string_view bytes) override {
    ScriptedTerminal::Write(bytes);
    emulator_.Feed(bytes);
    const platform::TerminalSize size = Size();
    if (display_ == nullptr || size.cols < CellScreen::kCols || size.rows < CellScreen::kRows) {
      return;  // not a picture of the screen
    }
    const CellScreen& screen = display_->screen();
    writes_.push_back({bytes.size(), TitleOf(screen)});
    EXPECT_TRUE(ShowsScreen(emulator_, screen, kForeign)) << "after write " << writes_.size();
  }

  Emulator& emulator() { return emulator_; }
  const std::vector<Sent>& writes() const { return writes_; }

 private:
  // The text inside the title frame.
  static std::string TitleOf(const CellScreen& screen) {
    for (int r = 2; r <= 3; ++r) {
      const std::string text = screen.RowText(r);
      const std::size_t left = text.find("▌"), right = text.rfind("▐");
      if (left == std::string::npos || right == std::string::npos) continue;
      const std::string inner = text.substr(left + 3, right - left - 3);
      const std::size_t start = inner.find_first_not_of(' ');
      if (start != std::string::npos)
        return inner.substr(start, inner.find_last_not_of(' ') + 1 - start);
    }
    return "";
  }

  Emulator emulator_;
  const platform::Display* display_ = nullptr;
  std::vector<Sent> writes_;
};

// tambro's start-up and menu loop on the example case, as its main has them.
void RunTambro(EmulatedTerminal& terminal) {
  platform::Display display(terminal);
  terminal.Watch(display);
  display.screen().cursor_visible = false;
  shell::Console console(display);
  casedata::Case c;
  psychro::MoistAirState air;
  psychro::PsychroConstants pk;
  casedata::LoadDefaults(c, testing_support::ExampleDefaultsPath());
  run_screens::InitPsychrometrics(console, pk);
  casedata::SetBuiltInData(c);
  shell::TitleData title;
  shell::MainMenu menu;
  menu.Notice = "Banner not shown: splash: No such file or directory";
  try {
    for (;;) {
      switch (shell::RunMainMenu(console, title, menu)) {
        case 1:
          editors::EditInletAir(console, title, c);
          break;
        case 2:
          editors::EditInletWaste(console, title, c);
          break;
        case 3:
          editors::EditCompartmentConditions(console, title, c);
          break;
        case 4:
          run_screens::RunSimulation(console, title, c, air, pk);
          break;
        default:
          break;
      }
    }
  } catch (const platform::InputClosed&) {
  }
}

bool IsReport(const std::string& title) {
  return title.find(" IN COMPARTMENT ") != std::string::npos;
}

TEST(RendererOnAnEmulator, TheProgramsScreensShowExactlyAndOnlyTheFirstClearIsReal) {
  EmulatedTerminal terminal;
  terminal.emulator().ShowForeignPage();
  for (const char* keys : {
           "1", "\r",                                          // the air editor, accepted
           "1", "2\r", "30\r", "\r",                           // the air temperature edited
           "4", " ",   " ",    " ",      " ",  " ", " ",       // the six reports
           "2", "\r",  "3",    "\r",                           // the waste and the conditions
           "3", "e",   "A1\r", "50.5\r", "\r",                 // a condition edited
           "4", " ",   " ",    " ",      " ",  " ", " ", "7",  // the reports again
       }) {
    terminal.Type(keys);
  }
  RunTambro(terminal);
  const std::string& out = terminal.output();
  ASSERT_NE(out.find("\x1b[2J"), std::string::npos) << "the first clear was not a real clear";
  EXPECT_EQ(out.find("\x1b[2J"), out.rfind("\x1b[2J")) << "a later clear was a real clear";
  EXPECT_GT(out.find("\x1b[2J"), out.find("PSYCHROMETRIC")) << "the heading is not seen first";

  // What a change of screen costs.
  const auto& writes = terminal.writes();
  int menus_over_reports = 0, reports_over_reports = 0;
  for (std::size_t i = 1; i < writes.size(); ++i) {
    const std::string& before = writes[i - 1].title;
    const std::string& now = writes[i].title;
    if (!IsReport(before) || now == before) continue;
    if (IsReport(now)) {
      ++reports_over_reports;
      EXPECT_LE(writes[i].bytes, 1500u) << now << " over " << before;
    } else {
      ++menus_over_reports;
      EXPECT_LE(writes[i].bytes, 750u) << now << " over " << before;
    }
  }
  EXPECT_EQ(menus_over_reports, 2);
  EXPECT_EQ(reports_over_reports, 10);
}

TEST(RendererOnAnEmulator, AResizeAndATooSmallTerminalRepaintEverything) {
  EmulatedTerminal terminal;
  terminal.emulator().ShowForeignPage();
  terminal.Type("4");
  terminal.TypeResize({100, 30});
  terminal.Type(" ");
  terminal.TypeResize({70, 20});  // the size message is written over the report
  terminal.TypeResize({80, 25});
  terminal.Type(" ");
  RunTambro(terminal);
  const std::string& out = terminal.output();
  std::size_t clears = 0;
  for (std::size_t at = out.find("\x1b[2J"); at != std::string::npos;
       at = out.find("\x1b[2J", at + 1)) {
    ++clears;
  }
  EXPECT_EQ(clears, 4u) << "the first screen, both resizes and the size message";
}

TEST(RendererOnAnEmulator, RandomScreensShowExactly) {
  std::mt19937 rng(3);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Emulator emulator;
  emulator.ShowForeignPage();
  CellScreen screen;
  platform::Renderer renderer;
  for (int round = 0; round < 300; ++round) {
    if (round > 3 && pick(12) == 0)
      screen.Clear(pick(3) == 0 ? static_cast<uint8_t>(pick(256)) : 7);
    if (pick(15) == 0) screen.ScrollUp();
    for (int runs = pick(8); runs > 0; --runs) {
      const int r = pick(25) + 1;
      const uint8_t attr = pick(2) == 0 ? platform::kDefaultAttr : static_cast<uint8_t>(pick(256));
      const bool blanks = pick(3) == 0;
      for (int c = pick(80) + 1, n = pick(blanks ? 80 : 20); n > 0 && c <= 80; ++c, --n) {
        screen.Put(r, c, blanks ? ' ' : static_cast<uint8_t>(pick(256)), attr);
      }
    }
    screen.cursor_row = pick(25) + 1;
    screen.cursor_col = pick(80) + 1;
    screen.cursor_visible = pick(2) == 0;
    emulator.Feed(renderer.Render(screen));
    ASSERT_TRUE(ShowsScreen(emulator, screen, kForeign)) << "round " << round;
  }
}

}  // namespace
