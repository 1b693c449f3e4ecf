#include "platform/keys.h"

#include <array>
#include <string_view>
#include <utility>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr uint8_t kEsc = 27;
constexpr Key kUnknownKey{0, 0};
constexpr Key kTabKey{9, scan::kTab};

// The rows of a US keyboard: each text runs along one row of keys from the
// given scan code, unshifted and shifted.
struct KeyRow {
  std::string_view plain;
  std::string_view shifted;
  uint8_t first_scan;
};
constexpr std::array<KeyRow, 5> kKeyRows = {{
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\", "|", 0x2B},
    {"zxcvbnm,./", "ZXCVBNM<>?", 0x2C},
}};

constexpr std::array<uint8_t, 128> kScanCodes = [] {
  std::array<uint8_t, 128> codes{};
  for (const KeyRow& row : kKeyRows) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
      const auto code = static_cast<uint8_t>(row.first_scan + i);
      codes[static_cast<uint8_t>(row.plain[i])] = code;
      codes[static_cast<uint8_t>(row.shifted[i])] = code;
    }
  }
  codes[' '] = scan::kSpace;
  codes[13] = scan::kEnter;
  codes[8] = scan::kBackspace;
  codes[9] = scan::kTab;
  codes[kEsc] = scan::kEscape;
  return codes;
}();

bool IsPrintable(uint8_t b) {
  return b >= 0x20 && b <= 0x7E;
}
// The parts of a control sequence: parameter, intermediate and final bytes.
bool IsParameter(uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
bool IsIntermediate(uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
bool IsFinal(uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

// The length of the UTF-8 sequence that `lead` starts, 0 if it starts none.
// 0xC0, 0xC1 and 0xF5 to 0xFF occur in no well-formed text.
std::size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `b` may follow `lead` as the second byte. The narrower ranges after
// E0, ED, F0 and F4 rule out overlong forms, surrogates and code points past
// U+10FFFF.
bool Utf8SecondOk(uint8_t lead, uint8_t b) {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return b >= 0x80 && b <= 0xBF;
  }
}

// The key of a one-byte character or control code.
Key ByteKey(uint8_t b) {
  if (IsPrintable(b)) return {b, ScanCodeOf(b)};
  switch (b) {
    case 13:
    case 10:
      return kEnterKey;
    case 8:
    case 127:
      return kBackspaceKey;
    case 9:
      return kTabKey;
    default:
      return {b, 0};
  }
}

// The key that the number n of ESC [ n ~ names, 0 if none.
uint8_t TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kInsert;
    case 3:
      return scan::kDelete;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPageUp;
    case 6:
      return scan::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(scan::kF1 + (n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(scan::kF1 + 5 + (n - 17));
    case 23:
      return scan::kF11;
    case 24:
      return scan::kF12;
    default:
      return 0;
  }
}

// The key of a final letter shared by CSI and SS3 forms: arrows, Home, End
// and F1 to F4. The lower-case arrows are the shifted (CSI) and control (SS3)
// arrows of rxvt.
uint8_t LetterKey(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
    case 'a':
      return scan::kUp;
    case 'B':
    case 'b':
      return scan::kDown;
    case 'C':
    case 'c':
      return scan::kRight;
    case 'D':
    case 'd':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<uint8_t>(scan::kF1 + (final_byte - 'P'));
    default:
      return 0;
  }
}

// Parameters of a key sequence: digits and semicolons only ("1;5" is the key
// number, then the modifiers, which are ignored: the program has no modified
// keys). Returns the first number (0 when absent), or -1 for any other form,
// such as the private parameters of a terminal's replies.
int FirstParameter(std::string_view params) {
  int n = 0;
  bool first = true;
  for (const char c : params) {
    if (c == ';') {
      first = false;
    } else if (c >= '0' && c <= '9') {
      if (first && n < 1000) n = n * 10 + (c - '0');
    } else {
      return -1;
    }
  }
  return n;
}

// The key of a complete CSI sequence (ESC [ params final), 0 if none.
uint8_t CsiKey(std::string_view params, uint8_t final_byte) {
  const int n = FirstParameter(params);
  if (n < 0) return 0;
  switch (final_byte) {
    case '~':  // xterm, VT220
    case '^':  // rxvt: with Control
    case '@':  // rxvt: with Control and Shift
    case '$':  // rxvt: with Shift
      return TildeKey(n);
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      return params.empty() ? LetterKey(final_byte) : 0;
    default:
      return LetterKey(final_byte);
  }
}

// The key of a complete SS3 sequence (ESC O params final), 0 if none.
uint8_t Ss3Key(std::string_view params, uint8_t final_byte) {
  if (FirstParameter(params) < 0) return 0;
  return LetterKey(final_byte);
}

// The function keys of the Linux console: ESC [ [ A to ESC [ [ E.
uint8_t LinuxKey(uint8_t final_byte) {
  if (final_byte >= 'A' && final_byte <= 'E') {
    return static_cast<uint8_t>(scan::kF1 + (final_byte - 'A'));
  }
  return 0;
}

}  // namespace

uint8_t ScanCodeOf(uint8_t ch) {
  return ch < kScanCodes.size() ? kScanCodes[ch] : 0;
}

void KeyDecoder::Feed(uint8_t byte) {
  if (dropping_) {
    if (IsParameter(byte) || IsIntermediate(byte)) return;
    dropping_ = false;
    if (IsFinal(byte)) return;
    // Any other byte cuts the overlong sequence short and is read afresh.
  }
  const bool after_cr = std::exchange(after_cr_, false);
  if (!held_.empty()) {
    held_.push_back(static_cast<char>(byte));
    Decode();
    return;
  }
  if (byte == 10 && after_cr) return;  // CR LF is one Enter
  Start(byte);
}

std::optional<Key> KeyDecoder::Next() {
  if (ready_.empty()) return std::nullopt;
  const Key key = ready_.front();
  ready_.pop_front();
  return key;
}

// Bytes held so far are taken as they stand:
// - a lone ESC is the Escape key;
// - ESC [ and ESC O are Escape, then '[' or 'O' typed;
// - any longer unfinished escape sequence is one unknown key, not its bytes
//   typed one by one (they are the start of some key press, not text);
// - an unfinished UTF-8 sequence is one unknown key.
void KeyDecoder::Timeout() {
  dropping_ = false;
  Resolve();
}

// after_cr_ is kept: an LF that follows a discarded CR belongs to the same
// Enter and is discarded with it.
void KeyDecoder::Reset() {
  held_.clear();
  ready_.clear();
  dropping_ = false;
}

// A byte with nothing held: a key of its own, or the start of a sequence.
void KeyDecoder::Start(uint8_t byte) {
  if (byte == kEsc || Utf8Length(byte) > 0) {
    held_.push_back(static_cast<char>(byte));
    return;
  }
  if (byte >= 0x80) {
    Emit(kUnknownKey);  // a stray continuation byte, or one no text holds
    return;
  }
  if (byte == 13) after_cr_ = true;
  Emit(ByteKey(byte));
}

// The last byte of held_ has just arrived; held_ was a valid start before it.
void KeyDecoder::Decode() {
  const auto byte = static_cast<uint8_t>(held_.back());
  if (static_cast<uint8_t>(held_[0]) != kEsc) {
    DecodeUtf8(byte);
    return;
  }
  if (held_.size() == 2) {
    if (byte == '[' || byte == 'O') return;
    held_.clear();
    if (IsPrintable(byte)) {
      Emit(kUnknownKey);  // Alt and a key: the program has no Alt keys
      return;
    }
    // ESC ESC, or ESC and a control byte: Escape was pressed on its own.
    Emit(kEscapeKey);
    Start(byte);
    return;
  }
  if (held_[1] == '[') {
    DecodeCsi(byte);
  } else {
    DecodeSs3(byte);
  }
}

void KeyDecoder::DecodeCsi(uint8_t byte) {
  const std::size_t size = held_.size();
  if (size == 3 && byte == '[') return;  // Linux console function key
  if (held_[2] == '[') {
    if (IsFinal(byte)) {
      Finish(LinuxKey(byte));
    } else {
      Broken(byte);
    }
    return;
  }
  const auto previous = static_cast<uint8_t>(held_[size - 2]);
  // rxvt ends its shifted keys with '$', which would otherwise begin the
  // intermediate bytes.
  if (IsFinal(byte) || (byte == '$' && IsParameter(previous))) {
    Finish(CsiKey(std::string_view(held_).substr(2, size - 3), byte));
    return;
  }
  if (IsParameter(byte) || IsIntermediate(byte)) {
    CheckLength();
    return;
  }
  Broken(byte);
}

void KeyDecoder::DecodeSs3(uint8_t byte) {
  if (IsFinal(byte)) {
    Finish(Ss3Key(std::string_view(held_).substr(2, held_.size() - 3), byte));
    return;
  }
  if (IsParameter(byte)) {
    CheckLength();
    return;
  }
  Broken(byte);
}

void KeyDecoder::DecodeUtf8(uint8_t byte) {
  const auto lead = static_cast<uint8_t>(held_[0]);
  const bool fits = held_.size() == 2 ? Utf8SecondOk(lead, byte) : (byte & 0xC0) == 0x80;
  if (!fits) {
    // The bytes before it are one broken character; this byte starts afresh.
    held_.clear();
    Emit(kUnknownKey);
    Start(byte);
    return;
  }
  const std::size_t length = Utf8Length(lead);
  if (held_.size() < length) return;
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    cp = (cp << 6) | (static_cast<uint8_t>(held_[i]) & 0x3F);
  }
  held_.clear();
  const int code = UnicodeToCp437(cp);
  Emit(code < 0 ? kUnknownKey : Key{static_cast<uint8_t>(code), 0});
}

// A byte that cannot continue the escape sequence held: the sequence is taken
// as it stands, then the byte is read afresh.
void KeyDecoder::Broken(uint8_t byte) {
  held_.pop_back();
  Resolve();
  Start(byte);
}

void KeyDecoder::Resolve() {
  if (held_.empty()) return;
  // A lone Escape, or Escape and one more byte, are keys of their own; any
  // other unfinished sequence is an unknown key.
  if (static_cast<uint8_t>(held_[0]) == kEsc && held_.size() <= 2) {
    Emit(kEscapeKey);
    if (held_.size() == 2) Emit(ByteKey(static_cast<uint8_t>(held_[1])));
  } else {
    Emit(kUnknownKey);
  }
  held_.clear();
}

// A complete escape sequence: its key, or an unknown key.
void KeyDecoder::Finish(uint8_t scan) {
  held_.clear();
  Emit(Key{0, scan});
}

// An escape sequence that fills kMaxSequence bytes without its final byte is
// dropped as one unknown key; the rest of it is skipped as it arrives.
void KeyDecoder::CheckLength() {
  if (held_.size() < kMaxSequence) return;
  held_.clear();
  Emit(kUnknownKey);
  dropping_ = true;
}

}  // namespace platform
