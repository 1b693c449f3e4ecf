// tambro: the three-compartment digester tool. Start-up, the main menu loop,
// and the wiring of each menu option.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "casedata/case_data.h"
#include "casedata/defaults_file.h"
#include "editors/editors.h"
#include "format/info_arguments.h"
#include "platform/display.h"
#include "platform/posix_terminal.h"
#include "platform/spawn.h"
#include "psychro/moist_air.h"
#include "run_screens/run_simulation.h"
#include "shell/console.h"
#include "shell/main_menu.h"
#include "shell/orderly_stop.h"
#include "shell/title_frame.h"
#include "tambro_version.h"

namespace {

// Exit statuses.
constexpr int kQuit = 0;
constexpr int kStopped = 1;      // a failure ended the program (the orderly stop)
constexpr int kInputClosed = 2;  // the keyboard input ended

// What --help prints.
constexpr std::string_view kHelp = R"(Usage: tambro [--help | --version]

Edits and runs one case of the three-compartment digester on a full-screen
80x25 terminal. The case is held in DIGESTER.DEF in the current folder: it is
read at start-up and written by option 5.

Menu options:
  1  the inlet air: flow rate, temperature, relative humidity
  2  the inlet solid waste: batch weight, temperature, composition
  3  the conditions in the three compartments
  4  run the simulation and show its reports
  5  update DIGESTER.DEF with the case as edited
  6  quit

To start from the example case:
  cp )" TAMBRO_EXAMPLES_DIR R"(/DIGESTER.DEF .
The manual page: man tambro. For scripts: tambro-report --help.

Exit status: 0 quit; 1 stopped by a failure; 2 the keyboard input ended, or a
usage error.
)";

enum MenuOption { kInletAir = 1, kInletWaste, kConditions, kRun, kSave, kQuitOption };

// The line that says why the banner could not be started.
std::string BannerFailureLine(const std::string& why) {
  std::string line = "Banner not shown: " + why;
  if (line.size() > 79) line.resize(79);
  return line;
}

// Until the first menu, at the foot of the screen, out of the way of what
// the start-up writes next: seen with a stop at start-up too.
void ShowBannerFailure(shell::Console& console, const std::string& line) {
  console.Locate(25, 1);
  console.Print(line);
  console.Locate(1, 1);
}

int RunMenuLoop(shell::Console& console, casedata::Case& c, psychro::MoistAirState& air,
                const psychro::PsychroConstants& pk, const std::string& notice) {
  shell::TitleData title;
  shell::MainMenu menu;
  menu.Notice = notice;
  for (;;) {
    const int choice = shell::RunMainMenu(console, title, menu);
    if (choice == kRun) {
      run_screens::RunSimulation(console, title, c, air, pk);
    } else if (choice == kInletAir) {
      editors::EditInletAir(console, title, c);
    } else if (choice == kInletWaste) {
      editors::EditInletWaste(console, title, c);
    } else if (choice == kConditions) {
      editors::EditCompartmentConditions(console, title, c);
    } else if (choice == kQuitOption) {
      return kQuit;
    } else if (choice == kSave) {
      try {
        casedata::SaveDefaults(c);
      } catch (const std::exception& e) {
        // The case stays in memory: say what failed and go back to the menu.
        shell::ShowFailure(console, e.what());
      }
    }
    // Every option ends on a freshly drawn menu.
  }
}

// Start-up and the menu loop on a terminal that is set up.
int Run(platform::PosixTerminal& terminal, const std::string& banner_failure) {
  platform::Display display(terminal);
  display.screen().cursor_visible = false;
  shell::Console console(display);
  casedata::Case c;
  psychro::MoistAirState air;
  psychro::PsychroConstants pk;
  try {
    const std::string notice = banner_failure.empty() ? "" : BannerFailureLine(banner_failure);
    if (!notice.empty()) ShowBannerFailure(console, notice);
    casedata::LoadDefaults(c);
    run_screens::InitPsychrometrics(console, pk);
    casedata::SetBuiltInData(c);
    const int status = RunMenuLoop(console, c, air, pk, notice);
    display.Flush();
    return status;
  } catch (const platform::InputClosed& e) {
    terminal.Restore();
    std::fprintf(stderr, "tambro: %s\n", e.what());
    return kInputClosed;
  } catch (const std::exception& e) {
    try {
      shell::OrderlyStop(console, e.what());
    } catch (const platform::InputClosed&) {
      // Nobody left to press the key.
    }
    return kStopped;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return format::AnswerInfoArguments("tambro", TAMBRO_VERSION, kHelp, argc, argv);
  // The terminal's modes are saved, and the signals that end or stop the
  // program handled, before the banner runs: a Ctrl-C or Ctrl-Z while it
  // shows then ends or stops both programs cleanly.
  std::optional<platform::PosixTerminal> terminal;
  try {
    terminal.emplace();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tambro: %s\n", e.what());
    return kStopped;
  }
  const platform::SiblingRun banner = platform::RunSibling("splash");
  if (banner.end_signal != 0) terminal->EndBySignal(banner.end_signal);
  try {
    terminal->EnterRawMode();
  } catch (const std::exception& e) {
    terminal->Restore();
    std::fprintf(stderr, "tambro: %s\n", e.what());
    return kStopped;
  }
  return Run(*terminal, banner.failure);
}
