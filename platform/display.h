// The screen and keyboard of one program: a cell screen shown on a terminal,
// and whole keys read from it. Each key read first brings the terminal up to
// date, in one write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cell_screen.h"
#include "platform/keys.h"
#include "platform/renderer.h"
#include "platform/terminal.h"

namespace platform {

class Display {
 public:
  explicit Display(Terminal& terminal) : terminal_(terminal) {}

  CellScreen& screen() { return screen_; }
  const CellScreen& screen() const { return screen_; }

  // Shows the cell screen on the terminal, or, while the terminal is smaller
  // than 80x25, one line saying what size is needed.
  void Flush();
  // Clears the cell screen. What was written since the last flush is sent
  // first, so that text written just before a clear does reach the terminal.
  void Clear();
  // Flushes, then waits for one whole key, and takes no more bytes than
  // that key's: what follows stays for whoever reads next. While the
  // terminal is too small to show the screen, keys typed at it are dropped:
  // none acts on a screen that cannot be seen. Throws InputClosed at the end
  // of input.
  Key ReadKey();
  // Discards the keys typed and not yet read; on a terminal too small to
  // show the screen, once it has grown and shows it. Keys from a script or a
  // pipe are all meant to be read, so they are kept.
  void FlushKeys();
  // Flushes, then waits `ms` milliseconds; keys typed meanwhile stay waiting.
  void Pause(int ms);

  // How long the rest of an escape sequence may take to arrive.
  static constexpr int kEscapeTimeoutMs = 40;
  // The most bytes FlushKeys discards in one call.
  static constexpr std::size_t kFlushLimit = 64 * 1024;

 private:
  bool Fill(int timeout_ms, std::size_t max_bytes);
  bool HandleEvents();
  bool TerminalTooSmall();
  void DropKeysWhileTooSmall();

  Terminal& terminal_;
  CellScreen screen_;
  Renderer renderer_;
  KeyDecoder decoder_;
  bool too_small_ = false;
  TerminalSize small_size_{};  // the size the size message names
  uint64_t sent_changes_ = 0;  // the screen's change count at the last render
};

}  // namespace platform
