#include "platform/display.h"

#include <algorithm>

namespace platform {

namespace {
bool Small(TerminalSize size) {
  return size.cols < CellScreen::kCols || size.rows < CellScreen::kRows;
}

std::string SizeMessage(TerminalSize size) {
  return "\x1b[0m\x1b[H\x1b[2JThis program needs a terminal of at least 80 columns and 25 rows; "
         "this one has " +
         std::to_string(size.cols) + " columns and " + std::to_string(size.rows) + " rows.\r\n";
}
}  // namespace

bool Display::HandleEvents() {
  if (terminal_.TakeEvents() == 0) return false;
  renderer_.Invalidate();
  return true;
}

bool Display::TerminalTooSmall() {
  return Small(terminal_.Size());
}

void Display::Flush() {
  HandleEvents();
  const TerminalSize size = terminal_.Size();
  if (Small(size)) {
    if (!too_small_ || size.cols != small_size_.cols || size.rows != small_size_.rows) {
      terminal_.Write(SizeMessage(size));
      too_small_ = true;
      small_size_ = size;
    }
    return;
  }
  if (too_small_) {
    renderer_.Invalidate();
    too_small_ = false;
  }
  const std::string bytes = renderer_.Render(screen_);
  if (!bytes.empty()) terminal_.Write(bytes);
  sent_changes_ = screen_.change_count();
}

void Display::Clear() {
  if (screen_.change_count() != sent_changes_) Flush();
  screen_.Clear();
}

// Reads what the terminal has into the decoder, at most `max_bytes`, waiting
// at most `timeout_ms`. Returns false on a timeout.
bool Display::Fill(int timeout_ms, std::size_t max_bytes) {
  uint8_t buf[256];
  const std::size_t n = terminal_.Read(buf, std::min(max_bytes, sizeof buf), timeout_ms);
  for (std::size_t i = 0; i < n; ++i) decoder_.Feed(buf[i]);
  return n > 0;
}

// Waits for the terminal to change (a resize, a resume) and drops what is
// typed meanwhile.
void Display::DropKeysWhileTooSmall() {
  uint8_t buf[256];
  terminal_.Read(buf, sizeof buf, -1);
  decoder_.Reset();
}

Key Display::ReadKey() {
  for (;;) {
    Flush();
    if (too_small_ && terminal_.Interactive()) {
      DropKeysWhileTooSmall();
      continue;
    }
    if (auto key = decoder_.Next()) return *key;
    // One byte at a time: the bytes after this key are not taken.
    if (decoder_.Incomplete()) {
      // An event only delays the timeout; the next Flush repaints.
      if (!Fill(kEscapeTimeoutMs, 1) && !HandleEvents()) decoder_.Timeout();
      continue;
    }
    Fill(-1, 1);
  }
}

void Display::FlushKeys() {
  if (!terminal_.Interactive()) return;
  // Keys typed at a screen that could not be seen go with the rest.
  if (TerminalTooSmall()) {
    for (Flush(); too_small_; Flush()) DropKeysWhileTooSmall();
  }
  // What a person can have typed ahead; input that keeps coming beyond it
  // is not drained for ever.
  for (std::size_t drained = 0; drained < kFlushLimit && Fill(0, 256); drained += 256) {
  }
  decoder_.Reset();
}

void Display::Pause(int ms) {
  Flush();
  terminal_.Sleep(ms);
}

}  // namespace platform
