// User text as a message shows it: one line of printable characters,
// whatever bytes the text holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace format {

// The longest field (a value of a file, a key of a command line) that a
// message shows whole.
inline constexpr std::size_t kShownFieldLength = 20;

// Printable ASCII (blank to "~") as it is, every other byte as "\xNN" (two
// upper-case hex digits), so that no control or escape byte reaches a
// terminal. A text longer than `max_length` bytes shows its first
// `max_length` bytes and "...".
std::string ShownText(std::string_view text, std::size_t max_length = kShownFieldLength);

}  // namespace format
