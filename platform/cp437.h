// Code page 437, the character set of the PC text screen, and Unicode.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The UTF-8 text that shows character `code` of code page 437. The control
// codes 1 to 31 and 127 give their PC glyphs; 0 gives a blank.
std::string_view Cp437ToUtf8(uint8_t code);

// The code page 437 code that shows Unicode code point `cp`, or -1 if none.
// Printable ASCII maps to itself.
int UnicodeToCp437(char32_t cp);

}  // namespace platform
