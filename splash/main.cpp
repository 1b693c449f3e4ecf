// splash: the banner page that tambro shows at start-up. It waits for one
// key and leaves the page, with the cursor hidden, on the screen.
#include <cstddef>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/posix_terminal.h"
#include "splash/banner.h"
#include "tambro_version.h"

namespace {

// Exit statuses.
constexpr int kDone = 0;
constexpr int kFailed = 1;  // the terminal could not be set up, no key came, or stdout failed
constexpr int kUsage = 2;   // an argument other than --help or --version

// What --help prints.
constexpr std::string_view kHelp = R"(Usage: splash [--help | --version]

Shows the title page of tambro on a full-screen 80x25 terminal and waits for
one key. tambro starts it by itself at start-up: there is no need to run it.

Exit status: 0 a key came; 1 the terminal could not be set up or its input
ended; 2 a usage error.
)";

// An argument as a message shows it: printable ASCII as it is, every other
// byte as \xNN, cut after 20 bytes, so that no control byte reaches the
// terminal.
std::string Shown(std::string_view text) {
  constexpr std::size_t kMaxLength = 20;
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char byte : text.substr(0, kMaxLength)) {
    const auto ch = static_cast<unsigned char>(byte);
    if (ch >= 0x20 && ch < 0x7f) {
      shown += byte;
    } else {
      shown += "\\x";
      shown += kHex[ch >> 4];
      shown += kHex[ch & 0xf];
    }
  }
  if (text.size() > kMaxLength) shown += "...";
  return shown;
}

// splash run with arguments: --help or --version printed on stdout, anything
// else a usage error. The terminal is not touched.
int RunCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "--help" && arg != "--version") {
      std::fprintf(stderr, "splash: unknown argument '%s'; try 'splash --help'\n",
                   Shown(arg).c_str());
      return kUsage;
    }
  }
  if (argc > 2) {
    std::fputs("splash: too many arguments; try 'splash --help'\n", stderr);
    return kUsage;
  }
  const std::string text =
      argv[1] == std::string_view("--help") ? std::string(kHelp) : "splash " TAMBRO_VERSION "\n";
  // A full or closed stdout shows in the write or at the latest in the flush.
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  if (std::fflush(stdout) != 0 || !written || std::ferror(stdout) != 0) {
    std::fputs("splash: cannot write to standard output\n", stderr);
    return kFailed;
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return RunCommandLine(argc, argv);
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
