// An in-memory terminal for tests and benchmarks: the keys are a script, the
// output is kept.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace testing_support {

// The script is a list of chunks of input bytes. The first chunk is typed
// before the program starts; each further chunk is typed when the program
// waits for a key with nothing left to read, or sleeps. A wait with a
// timeout never opens a new chunk: it times out at once. When the last chunk
// is used up, a key read ends with InputClosed.
class ScriptedTerminal : public platform::Terminal {
 public:
  ScriptedTerminal() = default;
  explicit ScriptedTerminal(std::string_view first_chunk) { Type(first_chunk); }

  // Appends a chunk of input.
  void Type(std::string_view bytes);
  // Appends a resize to `size` in the place of a chunk: it happens when the
  // program waits for a key with nothing left to read.
  void TypeResize(platform::TerminalSize size);
  // Everything written so far.
  const std::string& output() const { return output_; }
  void set_size(platform::TerminalSize size, bool raise_event = true);
  // Whether the script stands for a person at a terminal (the default) or a pipe.
  void set_interactive(bool interactive) { interactive_ = interactive; }
  // The largest read asked for so far.
  std::size_t largest_read() const { return largest_read_; }

  std::size_t Read(uint8_t* buf, std::size_t n, int timeout_ms) override;
  void Write(std::string_view bytes) override;
  platform::TerminalSize Size() override { return size_; }
  unsigned TakeEvents() override;
  void Sleep(int ms) override;
  bool Interactive() const override { return interactive_; }

  int writes() const { return writes_; }

 private:
  bool OpenNextChunk();

  struct Chunk {
    std::string bytes;
    std::optional<platform::TerminalSize> resize;
  };
  std::deque<Chunk> chunks_;
  std::string current_;
  std::size_t pos_ = 0;
  bool opened_first_ = false;
  std::string output_;
  int writes_ = 0;
  platform::TerminalSize size_;
  unsigned events_ = 0;
  bool interactive_ = true;
  std::size_t largest_read_ = 0;
};

}  // namespace testing_support
