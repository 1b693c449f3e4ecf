// The line prompt fed arbitrary key streams: every reply is at most 255
// characters, and the cursor stays on the screen however the echo wraps,
// scrolls and backs up.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/display.h"
#include "shell/console.h"
#include "tests/support/scripted_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  testing_support::ScriptedTerminal terminal(
      std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  platform::Display display(terminal);
  shell::Console console(display);
  console.Cls();
  console.Locate(1 + data[0] % 25, 1 + data[1] % 80);
  try {
    for (;;) {
      const std::string reply = console.LinePrompt("Value");
      if (reply.size() > shell::Console::kMaxReply) std::abort();
      const auto& s = display.screen();
      if (s.cursor_row < 1 || s.cursor_row > 25 || s.cursor_col < 1 || s.cursor_col > 80) {
        std::abort();
      }
    }
  } catch (const platform::InputClosed&) {
  }
  return 0;
}
