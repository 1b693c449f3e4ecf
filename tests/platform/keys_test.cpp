/*
 * Checks that KeyDecoder turns a terminal's byte stream into the character and scan code pairs of
 * a PC keyboard, and that ScanCodeOf gives the scan code of a character. Tables of byte strings
 * and expected keys run through one parameterised test, which decodes each row twice: with keys
 * taken at the end and after each byte. Single tests then drive the decoder by hand through Feed,
 * Timeout, Next, Incomplete and Reset. The last ones sweep whole byte ranges and random input for
 * general bounds. Bytes of an open sequence stay held until a later byte or Timeout() settles
 * them.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace platform {

// Shown by GoogleTest when a comparison fails.
void PrintTo(const Key& key, std::ostream* os) {
  *os << "{" << int{key.ch} << ", 0x" << std::hex << int{key.scan} << std::dec << "}";
}

namespace {

using namespace std::string_literals;

// Also the value expected for a NUL byte, so a comparison cannot tell the two apart.
constexpr Key kUnknown{0, 0};
constexpr Key kTab{9, 0x0F};
// Keys that type no character have ch 0 and differ by scan code alone.
constexpr Key kUp{0, 0x48};
constexpr Key kDown{0, 0x50};
constexpr Key kLeft{0, 0x4B};
constexpr Key kRight{0, 0x4D};
constexpr Key kHome{0, 0x47};
constexpr Key kEnd{0, 0x4F};
constexpr Key kInsert{0, 0x52};
constexpr Key kDelete{0, 0x53};
constexpr Key kPageUp{0, 0x49};
constexpr Key kPageDown{0, 0x51};
// The scan codes jump after F10: F(10) is 0x3A + 10 = 0x44, while F(11) is 0x85 and F(12) is 0x86.
// The formula holds for 1 to 12.
constexpr Key F(int n) {
  return {0, static_cast<uint8_t>(n <= 10 ? 0x3A + n : 0x85 + (n - 11))};
}
// The scan code is spelled out by the caller, not looked up, so the tables below do not lean on
// ScanCodeOf.
constexpr Key Char(char c, uint8_t scan) {
  return {static_cast<uint8_t>(c), scan};
}

// Feeds `bytes` and takes the keys, either after every byte or only at the
// end; the keys must not depend on when they are taken.
std::vector<Key> Decode(const std::string& bytes, bool timeout, bool take_each) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  // Drains until Next() is empty, because one byte can release several keys: the space in ESC O
  // space releases Escape, 'O' and the space.
  auto take = [&] {
    while (auto key = decoder.Next()) keys.push_back(*key);
  };
  for (const char c : bytes) {
    decoder.Feed(static_cast<uint8_t>(c));
    if (take_each) take();
  }
  // Must come before the last take(), or the keys it releases from held bytes would be missed.
  if (timeout) decoder.Timeout();
  take();
  return keys;
}

// Both characters of one key share its scan code: '1' and '!' are 0x02, 'a' and 'A' are 0x1E.
TEST(ScanCodeOf, KeysOfAUsKeyboard) {
  const struct {
    char ch;
    uint8_t scan;
  } kCases[] = {
      {'1', 0x02}, {'9', 0x0A}, {'0', 0x0B}, {'!', 0x02},  {')', 0x0B}, {'-', 0x0C}, {'_', 0x0C},
      {'=', 0x0D}, {'+', 0x0D}, {'q', 0x10}, {'Q', 0x10},  {'p', 0x19}, {'[', 0x1A}, {'{', 0x1A},
      {']', 0x1B}, {'a', 0x1E}, {'A', 0x1E}, {'l', 0x26},  {';', 0x27}, {':', 0x27}, {'\'', 0x28},
      {'"', 0x28}, {'`', 0x29}, {'~', 0x29}, {'\\', 0x2B}, {'|', 0x2B}, {'z', 0x2C}, {'Z', 0x2C},
      {'m', 0x32}, {',', 0x33}, {'<', 0x33}, {'.', 0x34},  {'>', 0x34}, {'/', 0x35}, {'?', 0x35},
      {' ', 0x39}, {13, 0x1C},  {8, 0x0E},   {9, 0x0F},    {27, 0x01},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ScanCodeOf(static_cast<uint8_t>(c.ch)), c.scan) << "char " << int{c.ch};
  }
  // Every printable character is on some key; nothing else has one.
  for (int ch = 32; ch < 127; ++ch) EXPECT_NE(ScanCodeOf(static_cast<uint8_t>(ch)), 0) << ch;
  // Bytes 10 and 127 have no scan code as characters, although the decoder gives the Enter and
  // Backspace keys for them.
  for (const int ch : {0, 1, 10, 26, 127, 128, 130, 255}) {
    EXPECT_EQ(ScanCodeOf(static_cast<uint8_t>(ch)), 0) << ch;
  }
}

struct DecodeCase {
  // Becomes part of the test's name, so it must be letters and digits only, and unique within its
  // table.
  const char* name;
  // Built from a plain literal, it would end at the first NUL; a row that needs a NUL appends it
  // separately.
  std::string bytes;
  bool timeout;  // Timeout() after the last byte
  std::vector<Key> keys;
};

class KeyDecoderTable : public testing::TestWithParam<DecodeCase> {};

// Without this GoogleTest would print the parameter as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}
std::string CaseName(const testing::TestParamInfo<DecodeCase>& p) {
  return p.param.name;
}

TEST_P(KeyDecoderTable, GivesTheKeys) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(Decode(c.bytes, c.timeout, /*take_each=*/false), c.keys) << "taken at the end";
  EXPECT_EQ(Decode(c.bytes, c.timeout, /*take_each=*/true), c.keys) << "taken after each byte";
}

// CR gives Enter at once, and an LF directly after it is swallowed: CR LF LF gives two keys, one
// for the CR and one for the second LF. The pairing works in that order only, so LF CR gives two,
// and another byte in between breaks it.
const DecodeCase kCharacterCases[] = {
    {"Letters", "aZ", false, {Char('a', 0x1E), Char('Z', 0x2C)}},
    {"DigitThenLf", "5\n", false, {Char('5', 0x06), kEnterKey}},
    {"DigitThenCrLf", "5\r\n", false, {Char('5', 0x06), kEnterKey}},
    {"CrCr", "\r\r", false, {kEnterKey, kEnterKey}},
    {"LfLf", "\n\n", false, {kEnterKey, kEnterKey}},
    {"CrLfLf", "\r\n\n", false, {kEnterKey, kEnterKey}},
    {"LfCr", "\n\r", false, {kEnterKey, kEnterKey}},
    {"CrThenOtherThenLf", "\rx\n", false, {kEnterKey, Char('x', 0x2D), kEnterKey}},
    {"BackspaceAndDel", "\b\x7f", false, {kBackspaceKey, kBackspaceKey}},
    {"Tab", "\t", false, {kTab}},
    {"ControlCodes",
     "\x01\x1a\x1c\x1f"s + '\0',
     false,
     {{1, 0}, {26, 0}, {28, 0}, {31, 0}, {0, 0}}},
    {"InInputOrder", "a\x1b[Ab", false, {Char('a', 0x1E), kUp, Char('b', 0x30)}},
};
INSTANTIATE_TEST_SUITE_P(Characters, KeyDecoderTable, testing::ValuesIn(kCharacterCases), CaseName);

// Each key in every form a terminal sends it.
const DecodeCase kNamedKeyCases[] = {
    {"Up", "\x1b[A\x1bOA\x1b[1;5A\x1b[1;2A\x1b[a\x1bOa", false, {kUp, kUp, kUp, kUp, kUp, kUp}},
    {"Down", "\x1b[B\x1bOB\x1b[1;5B\x1b[b\x1bOb", false, {kDown, kDown, kDown, kDown, kDown}},
    {"Right", "\x1b[C\x1bOC\x1b[1;3C\x1b[c\x1bOc", false, {kRight, kRight, kRight, kRight, kRight}},
    {"Left", "\x1b[D\x1bOD\x1b[1;5D\x1b[d\x1bOd", false, {kLeft, kLeft, kLeft, kLeft, kLeft}},
    {"Home",
     "\x1b[H\x1bOH\x1b[1~\x1b[7~\x1b[1;5H\x1b[7^",
     false,
     {kHome, kHome, kHome, kHome, kHome, kHome}},
    {"End",
     "\x1b[F\x1bOF\x1b[4~\x1b[8~\x1b[1;2F\x1b[8$",
     false,
     {kEnd, kEnd, kEnd, kEnd, kEnd, kEnd}},
    {"Insert",
     "\x1b[2~\x1b[2;5~\x1b[2^\x1b[2$\x1b[2@",
     false,
     {kInsert, kInsert, kInsert, kInsert, kInsert}},
    {"Delete", "\x1b[3~\x1b[3;2~", false, {kDelete, kDelete}},
    {"PageUp", "\x1b[5~\x1b[5;5~", false, {kPageUp, kPageUp}},
    {"PageDown", "\x1b[6~\x1b[6^", false, {kPageDown, kPageDown}},
    {"F1", "\x1bOP\x1b[11~\x1b[[A\x1b[1;2P", false, {F(1), F(1), F(1), F(1)}},
    {"F2", "\x1bOQ\x1b[12~\x1b[[B", false, {F(2), F(2), F(2)}},
    {"F3", "\x1bOR\x1b[13~\x1b[[C", false, {F(3), F(3), F(3)}},
    {"F4", "\x1bOS\x1b[14~\x1b[[D", false, {F(4), F(4), F(4)}},
    {"F5", "\x1b[15~\x1b[[E\x1b[15;5~", false, {F(5), F(5), F(5)}},
    {"F6ToF12",
     "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     false,
     {F(6), F(7), F(8), F(9), F(10), F(11), F(12)}},
};
// A parameter after the semicolon does not change the key: ESC [ A and ESC [ 1;5 A both give kUp.
// No row uses a timeout, so each form must be complete at its own last byte.
INSTANTIATE_TEST_SUITE_P(NamedKeys, KeyDecoderTable, testing::ValuesIn(kNamedKeyCases), CaseName);

// ESC is held because it may open a sequence. If only ESC [ or ESC O has arrived when a timeout or
// a control byte cuts it, the bytes come out as the separate keys typed. Once parameters or a
// second '[' have followed, the whole becomes a single kUnknown. A byte that cuts a sequence is
// still decoded itself, so ESC [ 1 ESC [ B gives kUnknown and then kDown.
const DecodeCase kEscapeCases[] = {
    {"LoneEscWaits", "\x1b", false, {}},
    {"LoneEscAfterTimeout", "\x1b", true, {kEscapeKey}},
    {"EscEsc", "\x1b\x1b", false, {kEscapeKey}},
    {"EscEscAfterTimeout", "\x1b\x1b", true, {kEscapeKey, kEscapeKey}},
    {"EscThenArrow", "\x1b\x1b[A", false, {kEscapeKey, kUp}},
    {"CsiStartAfterTimeout", "\x1b[", true, {kEscapeKey, Char('[', 0x1A)}},
    {"Ss3StartAfterTimeout", "\x1bO", true, {kEscapeKey, Char('O', 0x18)}},
    {"CsiWithParametersAfterTimeout", "\x1b[1;5", true, {kUnknown}},
    {"LinuxPrefixAfterTimeout", "\x1b[[", true, {kUnknown}},
    {"AltKeyTakenWhole", "\x1bxy", false, {kUnknown, Char('y', 0x15)}},
    {"EscThenEnter", "\x1b\r\n", false, {kEscapeKey, kEnterKey}},
    {"EscThenUtf8", "\x1b\xc3\xa9", false, {kEscapeKey, {130, 0}}},
    {"CsiCutByEnter", "\x1b[\r", false, {kEscapeKey, Char('[', 0x1A), kEnterKey}},
    {"CsiWithParametersCutByEsc", "\x1b[1\x1b[B", false, {kUnknown, kDown}},
    {"Ss3CutBySpace", "\x1bO ", false, {kEscapeKey, Char('O', 0x18), Char(' ', 0x39)}},
    {"UnknownCsiTakenWhole", "\x1b[99~x", false, {kUnknown, Char('x', 0x2D)}},
    {"TerminalReplyTakenWhole", "\x1b[?1;2cx", false, {kUnknown, Char('x', 0x2D)}},
    {"MouseReportTakenWhole", "\x1b[<0;10;5Mx", false, {kUnknown, Char('x', 0x2D)}},
    {"CsiWithIntermediate", "\x1b[1 qx", false, {kUnknown, Char('x', 0x2D)}},
    {"UnknownSs3TakenWhole", "\x1bOxy", false, {kUnknown, Char('y', 0x15)}},
    {"UnknownLinuxKey", "\x1b[[Zy", false, {kUnknown, Char('y', 0x15)}},
    {"LongestSequenceKept", "\x1b[" + std::string(28, '0') + "3~", false, {kDelete}},
    {"OneByteTooLong", "\x1b[" + std::string(29, '0') + "3~x", false, {kUnknown, Char('x', 0x2D)}},
    {"OverlongSkippedToItsFinal",
     "\x1b[" + std::string(500, '1') + "Ax",
     false,
     {kUnknown, Char('x', 0x2D)}},
    {"OverlongCutByEnter", "\x1b[" + std::string(100, ';') + "\r", false, {kUnknown, kEnterKey}},
    {"OverlongCutByEsc", "\x1b[" + std::string(100, '1') + "\x1b[C", false, {kUnknown, kRight}},
};
// The length limit is 32 bytes: ESC [ with 28 zeros and "3~" is 2 + 28 + 2 = 32 and still means
// Delete, while one more zero makes it kUnknown. The rest of an overlong sequence is skipped
// through its final byte, so its 'A' is not Up and the 'x' after it is a new key.
INSTANTIATE_TEST_SUITE_P(Escape, KeyDecoderTable, testing::ValuesIn(kEscapeCases), CaseName);

// A well-formed character gives one key, whatever its length: its code page 437 byte with scan
// code 0, or kUnknown when it has none. A lead cut short gives one kUnknown for all bytes held. In
// E0 80 80 the first 80 may not follow E0, so the lead and both strays count separately, three
// keys. The literal of LeadThenAscii is split because 'a' is a hex digit and would join the
// escape.
const DecodeCase kUtf8Cases[] = {
    {"EAcute", "\xc3\xa9", false, {{130, 0}}},
    {"LightShade", "\xe2\x96\x91", false, {{176, 0}}},
    {"NoBreakSpace", "\xc2\xa0", false, {{255, 0}}},
    {"EuroSignUnmappable", "\xe2\x82\xac", false, {kUnknown}},
    {"EmojiUnmappable", "\xf0\x9f\x98\x80", false, {kUnknown}},
    {"C1ControlUnmappable", "\xc2\x85", false, {kUnknown}},
    {"HeldUntilComplete", "\xe2\x96", false, {}},
    {"IncompleteAfterTimeout", "\xe2\x96", true, {kUnknown}},
    {"LeadThenAscii",
     "\xc3"
     "a",
     false,
     {kUnknown, Char('a', 0x1E)}},
    {"PartThenArrow", "\xe2\x96\x1b[A", false, {kUnknown, kUp}},
    {"LeadThenCrLf", "\xc3\r\n", false, {kUnknown, kEnterKey}},
    {"LeadThenLead", "\xc3\xc3\xa9", false, {kUnknown, {130, 0}}},
    {"StrayContinuations", "\x80\xbf", false, {kUnknown, kUnknown}},
    {"NeverInText", "\xc0\xc1\xf5\xff", false, {kUnknown, kUnknown, kUnknown, kUnknown}},
    {"OverlongForm", "\xe0\x80\x80", false, {kUnknown, kUnknown, kUnknown}},
    {"Surrogate", "\xed\xa0\x80", false, {kUnknown, kUnknown, kUnknown}},
    {"PastLastCodePoint", "\xf4\x90\x80\x80", false, {kUnknown, kUnknown, kUnknown, kUnknown}},
};
INSTANTIATE_TEST_SUITE_P(Utf8, KeyDecoderTable, testing::ValuesIn(kUtf8Cases), CaseName);

TEST(KeyDecoder, IncompleteWhileASequenceIsOpen) {
  KeyDecoder d;
  EXPECT_FALSE(d.Incomplete());
  // The s suffix matters: looping over the bare literal would also feed its terminating NUL.
  for (const char c : "\x1b[1;5"s) {
    d.Feed(static_cast<uint8_t>(c));
    EXPECT_TRUE(d.Incomplete());
    EXPECT_FALSE(d.Next());
  }
  d.Feed('A');
  // A finished key still waits in Next() here, so Incomplete() reports held bytes only, not keys
  // ready to be taken.
  EXPECT_FALSE(d.Incomplete());
  EXPECT_EQ(d.Next(), kUp);
  EXPECT_FALSE(d.Next());
}

TEST(KeyDecoder, OverlongSequenceEndsAtTimeout) {
  KeyDecoder d;
  for (const char c : "\x1b[" + std::string(200, '2')) d.Feed(static_cast<uint8_t>(c));
  // The key is given as soon as the limit is passed, without waiting for the final byte.
  EXPECT_EQ(d.Next(), kUnknown);
  EXPECT_TRUE(d.Incomplete());  // still skipping up to its final byte
  d.Timeout();
  EXPECT_FALSE(d.Incomplete());
  d.Feed('A');  // a key typed later is not taken for the final byte
  EXPECT_EQ(d.Next(), Char('A', 0x1E));
}

TEST(KeyDecoder, ResetForgetsHeldAndReadyKeys) {
  KeyDecoder d;
  // Leaves two keys ready and ESC [ 1 held, so Reset() has both kinds to drop.
  for (const char c : "ab\x1b[1"s) d.Feed(static_cast<uint8_t>(c));
  d.Reset();
  EXPECT_FALSE(d.Incomplete());
  EXPECT_FALSE(d.Next());
  d.Feed('A');  // a fresh key, not the end of the forgotten sequence
  EXPECT_EQ(d.Next(), Char('A', 0x1E));

  // The LF of a CR LF whose CR was discarded goes with it.
  d.Feed('\r');
  // Reset() has to remember that a CR came last, or the LF of the same key press would show up as
  // a second Enter.
  d.Reset();
  d.Feed('\n');
  EXPECT_FALSE(d.Next());
  // Only one LF is swallowed; the next one is a key of its own.
  d.Feed('\n');
  EXPECT_EQ(d.Next(), kEnterKey);
}

TEST(KeyDecoder, EveryByteInTurn) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  // No timeout is needed: 0xF4, the last byte that can be held as a lead, is closed by 0xF5, and
  // the bytes from there on never wait.
  const std::vector<Key> keys = Decode(bytes, false, false);
  // Each byte gives one key: ESC and byte 28 give Escape and Ctrl+backslash,
  // each UTF-8 lead byte is cut short by the next lead byte.
  ASSERT_EQ(keys.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    // Starts from the general rule, and the lines below override it, so their order matters: byte
    // 9 is first {9, 0} and then kTab.
    Key want = b >= 128 ? kUnknown : Key{static_cast<uint8_t>(b), 0};
    if (b >= 32 && b < 127) want = Char(static_cast<char>(b), ScanCodeOf(static_cast<uint8_t>(b)));
    if (b == 8 || b == 127) want = kBackspaceKey;
    if (b == 9) want = kTab;
    if (b == 10 || b == 13) want = kEnterKey;
    if (b == 27) want = kEscapeKey;
    EXPECT_EQ(keys[static_cast<std::size_t>(b)], want) << "byte " << b;
  }
}

// Every byte after every kind of open sequence ends in keys, never in more
// keys than bytes, and leaves nothing held after a timeout.
TEST(KeyDecoder, AnyByteAfterAnyPrefix) {
  // The last prefix is 42 bytes long, past the length limit, so the decoder is already skipping
  // when the tested byte arrives.
  const std::string kPrefixes[] = {"\x1b",     "\x1b[",        "\x1b[1;",
                                   "\x1bO",    "\x1b[[",       "\xc3",
                                   "\xe2\x96", "\xf0\x9f\x98", "\x1b[" + std::string(40, '1')};
  for (const std::string& prefix : kPrefixes) {
    for (int b = 0; b < 256; ++b) {
      const std::string bytes = prefix + static_cast<char>(b);
      KeyDecoder d;
      for (const char c : bytes) d.Feed(static_cast<uint8_t>(c));
      d.Timeout();
      EXPECT_FALSE(d.Incomplete());
      std::size_t n = 0;
      while (d.Next()) ++n;
      // Input may not vanish without a trace, even when it makes no sense.
      EXPECT_GE(n, 1u);
      // The bound can be reached: ESC [ CR is three bytes and gives Escape, '[' and Enter.
      EXPECT_LE(n, bytes.size());
    }
  }
}

TEST(KeyDecoder, RandomBytesStayBounded) {
  // The fixed seed repeats the same bytes on each run, so a failure can be reproduced.
  std::mt19937 rng(437);
  std::uniform_int_distribution<int> byte(0, 255);
  KeyDecoder d;
  std::size_t fed = 0, taken = 0;
  for (int i = 0; i < 200000; ++i) {
    // Escape and '[' often, so that sequences open and run long.
    const int r = byte(rng);
    // Of 256 values, 16 become ESC, 16 become '[' and 64 become digits; the other 160 are fed as
    // they are, bytes 96 to 255.
    d.Feed(static_cast<uint8_t>(r < 16 ? 27 : r < 32 ? '[' : r < 96 ? '0' + r % 10 : r));
    ++fed;
    // Timeouts fall at arbitrary points, in the middle of sequences too.
    if (i % 97 == 0) d.Timeout();
    while (d.Next()) ++taken;
  }
  d.Timeout();
  while (d.Next()) ++taken;
  EXPECT_FALSE(d.Incomplete());
  EXPECT_LE(taken, fed);
  // Guards against a decoder that gets stuck holding or skipping: 200000 bytes must give more than
  // 20000 keys.
  EXPECT_GT(taken, fed / 10);
}

}  // namespace
}  // namespace platform
