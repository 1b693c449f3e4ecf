#include "platform/display.h"

namespace platform {

bool Display::HandleEvents() {
  if (terminal_.TakeEvents() == 0) return false;
  renderer_.Invalidate();
  return true;
}

void Display::Flush() {
  HandleEvents();
  const TerminalSize size = terminal_.Size();
  const bool small = size.cols < CellScreen::kCols || size.rows < CellScreen::kRows;
  if (small) {
    if (!too_small_) {
      terminal_.Write(
          "\x1b[0m\x1b[H\x1b[2JThis program needs a terminal of at least 80 columns and 25 rows.");
      too_small_ = true;
    }
    return;
  }
  if (too_small_) {
    renderer_.Invalidate();
    too_small_ = false;
  }
  const std::string bytes = renderer_.Render(screen_);
  if (!bytes.empty()) terminal_.Write(bytes);
}

// Reads what the terminal has into the decoder, waiting at most `timeout_ms`.
// Returns false on a timeout.
bool Display::Fill(int timeout_ms) {
  uint8_t buf[256];
  const std::size_t n = terminal_.Read(buf, sizeof buf, timeout_ms);
  for (std::size_t i = 0; i < n; ++i) decoder_.Feed(buf[i]);
  return n > 0;
}

Key Display::ReadKey() {
  for (;;) {
    if (!pending_.empty()) {
      const Key key = pending_.front();
      pending_.pop_front();
      return key;
    }
    if (auto key = decoder_.Next()) return *key;
    Flush();
    if (decoder_.Incomplete()) {
      // An event only delays the timeout; the next Flush repaints.
      if (!Fill(kEscapeTimeoutMs) && !HandleEvents()) decoder_.Timeout();
      continue;
    }
    Fill(-1);
  }
}

bool Display::KeyWaiting() {
  if (!pending_.empty()) return true;
  while (Fill(0)) {
  }
  if (decoder_.Incomplete() && !Fill(kEscapeTimeoutMs)) decoder_.Timeout();
  auto key = decoder_.Next();
  if (!key) return false;
  pending_.push_back(*key);  // read first by the next ReadKey
  return true;
}

void Display::FlushKeys() {
  while (Fill(0)) {
  }
  decoder_.Reset();
  pending_.clear();
}

void Display::Pause(int ms) {
  Flush();
  terminal_.Sleep(ms);
}

}  // namespace platform
