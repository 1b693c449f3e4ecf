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
  // From a pipe, one byte at a time: what this program does not read stays
  // for the program that reads the input next (tambro after splash).
  const std::size_t n = terminal_.Read(buf, terminal_.Interactive() ? sizeof buf : 1, timeout_ms);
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
  // Reads only until a key is complete, so endless input cannot hold it.
  std::optional<Key> key = decoder_.Next();
  while (!key && Fill(0)) key = decoder_.Next();
  if (!key && decoder_.Incomplete() && !Fill(kEscapeTimeoutMs)) decoder_.Timeout();
  if (!key) key = decoder_.Next();
  if (!key) return false;
  pending_.push_back(*key);  // read first by the next ReadKey
  return true;
}

void Display::FlushKeys() {
  if (!terminal_.Interactive()) return;
  // What a person can have typed ahead; input that keeps coming beyond it
  // is not drained for ever.
  for (std::size_t drained = 0; drained < kFlushLimit && Fill(0); drained += 256) {
  }
  decoder_.Reset();
  pending_.clear();
}

void Display::Pause(int ms) {
  Flush();
  terminal_.Sleep(ms);
}

}  // namespace platform
