// A terminal that is not there, for a cell screen drawn to be read back
// rather than shown (a report printed as text): 80x25, it shows nothing and
// no key ever comes.
#pragma once

#include "platform/terminal.h"

namespace platform {

class NullTerminal : public Terminal {
 public:
  // The input has ended before it began: every read throws InputClosed.
  std::size_t Read(uint8_t* /*buf*/, std::size_t /*n*/, int /*timeout_ms*/) override {
    throw InputClosed("No keyboard");
  }
  void Write(std::string_view /*bytes*/) override {}
  TerminalSize Size() override { return {}; }
  unsigned TakeEvents() override { return 0; }
  void Sleep(int /*ms*/) override {}
  // Nobody types at it, so nothing typed ahead is dropped.
  bool Interactive() const override { return false; }
};

}  // namespace platform
