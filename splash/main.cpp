// splash: the banner page that tambro shows at start-up. It waits for one
// key and leaves the page, with the cursor hidden, on the screen.
#include <cstdio>
#include <exception>
#include <optional>

#include "platform/display.h"
#include "platform/posix_terminal.h"
#include "splash/banner.h"

int main() {
  std::optional<platform::PosixTerminal> terminal;
  try {
    terminal.emplace();
    terminal->EnterRawMode();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "splash: %s\n", e.what());
    return 1;
  }
  // The way out resets the terminal's modes and colours but keeps the page
  // and the hidden cursor.
  terminal->set_show_cursor_on_exit(false);
  platform::Display display(*terminal);
  try {
    splash::ShowBanner(display);
  } catch (const platform::InputClosed&) {
    return 1;  // no key came: nothing to say on the page
  }
  return 0;
}
