// What a program needs of a terminal: bytes in, bytes out, its size, and
// the events (resize, resume after a stop) that call for a repaint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace platform {

// The keyboard input has ended (terminal closed, end of file on stdin).
class InputClosed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TerminalEvent : unsigned {
  kResized = 1,
  kResumed = 2,  // came back after a stop; the terminal was set up again
};

struct TerminalSize {
  int cols = 80;
  int rows = 25;
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Waits until input is there or `timeout_ms` has passed (-1: no limit) and
  // reads at most `n` bytes. Returns 0 on a timeout or when an event is
  // waiting (see TakeEvents). Throws InputClosed at the end of input.
  virtual std::size_t Read(uint8_t* buf, std::size_t n, int timeout_ms) = 0;
  // Writes all of `bytes`, at once where the system allows.
  virtual void Write(std::string_view bytes) = 0;
  virtual TerminalSize Size() = 0;
  // Events since the last call, as a set of TerminalEvent bits.
  virtual unsigned TakeEvents() = 0;
  // Waits `ms` milliseconds; keys typed meanwhile stay waiting.
  virtual void Sleep(int ms) = 0;
  // Whether a person types the input (a terminal), not a script or a pipe.
  virtual bool Interactive() const { return true; }
};

}  // namespace platform
