// The cost of showing a screen: time per render and bytes sent to the
// terminal, for the renderer and, as the baseline, the one it replaced
// (every clear of the screen a real clear of the terminal and a repaint).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/case_data.h"
#include "casedata/defaults_file.h"
#include "platform/cell_screen.h"
#include "platform/cp437.h"
#include "platform/display.h"
#include "platform/renderer.h"
#include "psychro/moist_air.h"
#include "run_screens/run_simulation.h"
#include "shell/console.h"
#include "shell/main_menu.h"
#include "shell/title_frame.h"
#include "tests/support/scripted_terminal.h"

namespace {

using platform::Cell;
using platform::CellScreen;

// The renderer before screens were sent as their differences: each clear of
// the cell screen becomes a real clear of the terminal and a repaint of
// every written cell, each cell after a gap is reached by a cursor position.
class BaselineRenderer {
 public:
  std::string Render(const CellScreen& screen) {
    std::string out;
    if (screen.clear_count() != clear_count_) {
      out += "\x1b[0m\x1b[H\x1b[2J";
      sgr_attr_ = platform::kDefaultAttr;
      cursor_row_ = 1;
      cursor_col_ = 1;
      for (auto& row : shown_) row.fill(Shown{Cell{' ', platform::kDefaultAttr, true}, true});
      clear_count_ = screen.clear_count();
    }
    for (int r = 1; r <= CellScreen::kRows; ++r) {
      for (int c = 1; c <= CellScreen::kCols; ++c) {
        const Cell& want = screen.At(r, c);
        Shown& have = shown_[r - 1][c - 1];
        if (!want.written) continue;
        if (have.known && have.cell.ch == want.ch && have.cell.attr == want.attr) continue;
        if (cursor_row_ != r || cursor_col_ != c) MoveTo(out, r, c);
        if (sgr_attr_ != want.attr) {
          out += "\x1b[";
          out += platform::SgrOf(want.attr);
          out += 'm';
          sgr_attr_ = want.attr;
        }
        out += platform::Cp437ToUtf8(want.ch);
        have = Shown{want, true};
        if (c < CellScreen::kCols) {
          cursor_row_ = r;
          cursor_col_ = c + 1;
        } else {
          cursor_row_ = -1;
        }
      }
    }
    if (cursor_row_ != screen.cursor_row || cursor_col_ != screen.cursor_col) {
      MoveTo(out, screen.cursor_row, screen.cursor_col);
      cursor_row_ = screen.cursor_row;
      cursor_col_ = screen.cursor_col;
    }
    if (cursor_visible_ != static_cast<int>(screen.cursor_visible)) {
      out += screen.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
      cursor_visible_ = screen.cursor_visible;
    }
    return out;
  }

 private:
  static void MoveTo(std::string& out, int row, int col) {
    out += "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
  }

  struct Shown {
    Cell cell;
    bool known = false;
  };
  std::array<std::array<Shown, CellScreen::kCols>, CellScreen::kRows> shown_{};
  uint64_t clear_count_ = 0;
  int sgr_attr_ = -1;
  int cursor_row_ = -1, cursor_col_ = -1;
  int cursor_visible_ = -1;
};

// A screen full of text, like a report: every cell written.
CellScreen FullScreen() {
  CellScreen screen;
  screen.Clear();
  for (int r = 1; r <= CellScreen::kRows; ++r) {
    for (int c = 1; c <= CellScreen::kCols; ++c) {
      screen.Put(r, c, static_cast<uint8_t>('!' + (r * 7 + c) % 90));
    }
  }
  return screen;
}

// A whole screen drawn after the first clear.
template <class R>
void BM_RenderFullScreen(benchmark::State& state) {
  const CellScreen screen = FullScreen();
  std::size_t bytes = 0;
  for (auto _ : state) {
    R renderer;
    const std::string out = renderer.Render(screen);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderFullScreen<BaselineRenderer>);
BENCHMARK(BM_RenderFullScreen<platform::Renderer>);

// One changed field on a screen already shown, as an edited value is.
template <class R>
void BM_RenderOneField(benchmark::State& state) {
  CellScreen screen = FullScreen();
  R renderer;
  renderer.Render(screen);
  std::size_t bytes = 0;
  uint8_t digit = '0';
  for (auto _ : state) {
    for (int c = 60; c < 70; ++c) screen.Put(9, c, digit);
    digit = digit == '9' ? '0' : static_cast<uint8_t>(digit + 1);
    const std::string out = renderer.Render(screen);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderOneField<BaselineRenderer>);
BENCHMARK(BM_RenderOneField<platform::Renderer>);

// A terminal that keeps a copy of the cell screen at each write: the screens
// a session showed, one per change.
class RecordingTerminal : public testing_support::ScriptedTerminal {
 public:
  void Watch(const platform::Display& display) { display_ = &display; }
  void Write(std::string_view bytes) override {
    ScriptedTerminal::Write(bytes);
    if (display_ != nullptr) screens.push_back(display_->screen());
  }
  std::vector<CellScreen> screens;

 private:
  const platform::Display* display_ = nullptr;
};

std::string ExampleDefaultsPath() {
  if (const char* dir = std::getenv("TAMBRO_SOURCE_DIR")) {
    return std::string(dir) + "/examples/DIGESTER.DEF";
  }
  return TAMBRO_SOURCE_DIR "/examples/DIGESTER.DEF";
}

// What each screen change of the session shows.
constexpr const char* kSessionSteps[] = {"1_heading", "2_menu",   "3_air3",   "4_air2", "5_air1",
                                         "6_solid1",  "7_solid2", "8_solid3", "9_menu"};
constexpr std::size_t kSessionLength = std::size(kSessionSteps);

// tambro's start-up, its main menu, a run of the example case with its six
// reports, and the menu again, as main has them; empty if the session did
// not go as scripted.
const std::vector<CellScreen>& SessionScreens() {
  static const std::vector<CellScreen> screens = [] {
    RecordingTerminal terminal;
    for (const char* key : {"4", " ", " ", " ", " ", " ", " "}) terminal.Type(key);
    platform::Display display(terminal);
    terminal.Watch(display);
    display.screen().cursor_visible = false;
    shell::Console console(display);
    casedata::Case c;
    psychro::MoistAirState air;
    psychro::PsychroConstants pk;
    shell::TitleData title;
    shell::MainMenu menu;
    try {
      casedata::LoadDefaults(c, ExampleDefaultsPath());
      run_screens::InitPsychrometrics(console, pk);
      casedata::SetBuiltInData(c);
      for (;;) {
        if (shell::RunMainMenu(console, title, menu) == 4) {
          run_screens::RunSimulation(console, title, c, air, pk);
        }
      }
    } catch (const platform::InputClosed&) {
    } catch (const std::exception&) {
      return std::vector<CellScreen>();
    }
    return terminal.screens.size() == kSessionLength ? terminal.screens : std::vector<CellScreen>();
  }();
  return screens;
}

// The whole session rendered by a fresh renderer: the time of its nine
// renders, and the bytes of each.
template <class R>
void BM_RenderSession(benchmark::State& state) {
  const std::vector<CellScreen>& screens = SessionScreens();
  if (screens.empty()) {
    state.SkipWithError("the scripted session did not run as expected");
    return;
  }
  std::array<std::size_t, kSessionLength> bytes{};
  for (auto _ : state) {
    R renderer;
    for (std::size_t i = 0; i < kSessionLength; ++i) {
      const std::string out = renderer.Render(screens[i]);
      bytes[i] = out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  std::size_t total = 0;
  for (std::size_t i = 0; i < kSessionLength; ++i) {
    state.counters[kSessionSteps[i]] = static_cast<double>(bytes[i]);
    total += bytes[i];
  }
  state.counters["total"] = static_cast<double>(total);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSessionLength));
}
BENCHMARK(BM_RenderSession<BaselineRenderer>);
BENCHMARK(BM_RenderSession<platform::Renderer>);

}  // namespace
