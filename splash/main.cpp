// splash: the banner page that tambro shows at start-up. It waits for one
// key and leaves the page, with the cursor hidden, on the screen.
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

#include "format/info_arguments.h"
#include "platform/display.h"
#include "platform/posix_terminal.h"
#include "splash/banner.h"
#include "tambro_version.h"

namespace {

// Exit statuses.
constexpr int kDone = 0;
constexpr int kFailed = 1;  // the terminal could not be set up or no key came

// What --help prints.
constexpr std::string_view kHelp = R"(Usage: splash [--help | --version]

Shows the title page of tambro on a full-screen 80x25 terminal and waits for
one key. tambro starts it by itself at start-up: there is no need to run it.

Exit status: 0 a key came; 1 the terminal could not be set up or its input
ended; 2 a usage error.
)";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return format::AnswerInfoArguments("splash", TAMBRO_VERSION, kHelp, argc, argv);
  std::optional<platform::PosixTerminal> terminal;
  try {
    terminal.emplace();
    terminal->EnterRawMode();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "splash: %s\n", e.what());
    return kFailed;
  }
  // The way out resets the terminal's modes and colours but keeps the page
  // and the hidden cursor.
  terminal->set_show_cursor_on_exit(false);
  platform::Display display(*terminal);
  try {
    splash::ShowBanner(display);
  } catch (const platform::InputClosed&) {
    return kFailed;  // no key came: nothing to say on the page
  }
  return kDone;
}
