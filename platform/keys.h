// Keys as the PC keyboard delivers them, and the decoder that turns the bytes a
// terminal sends into whole keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace platform {

// One key press. A character key has its code page 437 code in `ch`; an
// extended key (arrows, function keys, ...) has `ch` 0 and its PC scan code.
struct Key {
  uint8_t ch = 0;
  uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

// PC scan codes of the keys that a terminal can deliver.
namespace scan {
inline constexpr uint8_t kEscape = 0x01;
inline constexpr uint8_t kBackspace = 0x0E;
inline constexpr uint8_t kTab = 0x0F;
inline constexpr uint8_t kEnter = 0x1C;
inline constexpr uint8_t kSpace = 0x39;
inline constexpr uint8_t kF1 = 0x3B;  // F1 to F10 are 0x3B to 0x44
inline constexpr uint8_t kF10 = 0x44;
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPageUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPageDown = 0x51;
inline constexpr uint8_t kInsert = 0x52;
inline constexpr uint8_t kDelete = 0x53;
inline constexpr uint8_t kF11 = 0x85;
inline constexpr uint8_t kF12 = 0x86;
}  // namespace scan

inline constexpr Key kEnterKey{13, scan::kEnter};
inline constexpr Key kBackspaceKey{8, scan::kBackspace};
inline constexpr Key kEscapeKey{27, scan::kEscape};

// The PC scan code of a character key (the key that types it on a US
// keyboard), 0 where there is none.
uint8_t ScanCodeOf(uint8_t ch);

// Turns terminal input bytes into keys. Feed bytes as they arrive and take
// the keys with Next(). An escape sequence, a UTF-8 sequence and CR LF are
// each taken whole. Bytes that may still be the start of a longer sequence
// are held back (Incomplete()); when no further byte arrives within a short
// time the caller says Timeout() and they are taken as they stand, so a lone
// Escape is told from the start of an arrow key.
class KeyDecoder {
 public:
  void Feed(uint8_t byte);
  std::optional<Key> Next();
  // Whether bytes are held back, or the rest of an overlong sequence is still
  // being skipped; either way a Timeout() settles it.
  bool Incomplete() const { return !held_.empty() || dropping_; }
  void Timeout();
  // Forgets every byte and key not yet taken.
  void Reset();

  // The longest escape sequence kept; anything longer is dropped whole.
  static constexpr std::size_t kMaxSequence = 32;

 private:
  void Decode();
  void Start(uint8_t byte);
  void DecodeCsi(uint8_t byte);
  void DecodeSs3(uint8_t byte);
  void DecodeUtf8(uint8_t byte);
  void Broken(uint8_t byte);
  void Resolve();
  void Finish(uint8_t scan);
  void CheckLength();
  void Emit(Key key) { ready_.push_back(key); }

  std::string held_;
  std::deque<Key> ready_;
  bool after_cr_ = false;
  bool dropping_ = false;  // inside an overlong sequence, up to its final byte
};

}  // namespace platform
