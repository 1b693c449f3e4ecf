/*
 * Plays scripted keys to a program through the Terminal interface and keeps what it writes. Type
 * and TypeResize queue chunks, which Read and Sleep move one at a time into current_. A resize
 * raises an event bit, and Read returns 0 until TakeEvents clears it.
 */
#include "tests/support/scripted_terminal.h"

#include <algorithm>
#include <cstring>

namespace testing_support {

void ScriptedTerminal::Type(std::string_view bytes) {
  chunks_.push_back(Chunk{std::string(bytes), std::nullopt});
}

void ScriptedTerminal::TypeResize(platform::TerminalSize size) {
  chunks_.push_back(Chunk{"", size});
}

void ScriptedTerminal::set_size(platform::TerminalSize size, bool raise_event) {
  size_ = size;
  if (raise_event) events_ |= platform::kResized;
}

bool ScriptedTerminal::OpenNextChunk() {
  if (chunks_.empty()) return false;
  Chunk chunk = std::move(chunks_.front());
  chunks_.pop_front();
  current_ = std::move(chunk.bytes);
  pos_ = 0;
  if (chunk.resize) set_size(*chunk.resize);
  return true;
}

std::size_t ScriptedTerminal::Read(uint8_t* buf, std::size_t n, int timeout_ms) {
  largest_read_ = std::max(largest_read_, n);
  // A pending event goes before input: no byte is handed over and no chunk opened until TakeEvents
  // has run.
  if (events_ != 0) return 0;
  if (!opened_first_) {
    opened_first_ = true;
    OpenNextChunk();
  }
  // Loops because an empty chunk leaves nothing to read.
  while (pos_ >= current_.size()) {
    if (timeout_ms >= 0) return 0;  // nothing more typed within the wait
    if (!OpenNextChunk()) throw platform::InputClosed("Input ended");
    if (events_ != 0) return 0;
  }
  const std::size_t count = std::min(n, current_.size() - pos_);
  std::memcpy(buf, current_.data() + pos_, count);
  pos_ += count;
  return count;
}

void ScriptedTerminal::Write(std::string_view bytes) {
  output_ += bytes;
  ++writes_;
}

unsigned ScriptedTerminal::TakeEvents() {
  const unsigned events = events_;
  events_ = 0;
  return events;
}

void ScriptedTerminal::Sleep(int /*ms*/) {
  if (!opened_first_) {
    opened_first_ = true;
    OpenNextChunk();
  }
  // Keys typed during the pause join those still waiting.
  if (!chunks_.empty()) {
    std::string rest = current_.substr(std::min(pos_, current_.size()));
    OpenNextChunk();
    // OpenNextChunk has set pos_ to 0, so the unread bytes go in front: "b" left of "ab", then
    // "cd", reads as "bcd".
    current_ = rest + current_;
  }
}

}  // namespace testing_support
