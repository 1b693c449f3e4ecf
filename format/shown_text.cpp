/*
 * Escapes the text byte by byte; the length limit counts source bytes, so 20 of them can become 80
 * characters.
 */
#include "format/shown_text.h"

namespace format {

std::string ShownText(std::string_view text, std::size_t max_length) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char byte : text.substr(0, max_length)) {
    // Unsigned, since a negative char would index kHex out of range.
    const auto ch = static_cast<unsigned char>(byte);
    if (ch >= 0x20 && ch < 0x7f) {
      shown += byte;
    } else {
      shown += "\\x";
      shown += kHex[ch >> 4];
      shown += kHex[ch & 0xf];
    }
  }
  if (text.size() > max_length) shown += "...";
  return shown;
}

}  // namespace format
