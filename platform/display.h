// The screen and keyboard of one program: a cell screen shown on a terminal,
// and whole keys read from it. Each key read first brings the terminal up to
// date, in one write.
#pragma once

#include <deque>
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
  // Flushes, then waits for one whole key. Throws InputClosed at the end of input.
  Key ReadKey();
  // Whether a key is waiting, without waiting for one.
  bool KeyWaiting();
  // Discards every key typed and not yet read.
  void FlushKeys();
  // Flushes, then waits `ms` milliseconds; keys typed meanwhile stay waiting.
  void Pause(int ms);

  // How long the rest of an escape sequence may take to arrive.
  static constexpr int kEscapeTimeoutMs = 40;

 private:
  bool Fill(int timeout_ms);
  bool HandleEvents();

  Terminal& terminal_;
  CellScreen screen_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::deque<Key> pending_;  // keys taken out of the decoder by KeyWaiting
  bool too_small_ = false;
};

}  // namespace platform
