// User text in messages: every expected text is written out by hand.
#include "format/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace format {
namespace {

struct ShownCase {
  std::string text;
  std::size_t max_length;
  const char* shown;
};

TEST(ShownTextTest, KeepsPrintableAsciiAndEscapesEveryOtherByte) {
  const ShownCase cases[] = {
      {"", 20, ""},
      {" A1=45 ~", 20, " A1=45 ~"},  // blank and "~", the ends of the printable range
      {"\x1b[31mX", 20, R"(\x1B[31mX)"},
      {"a\tb\r\nc", 20, R"(a\x09b\x0D\x0Ac)"},
      {std::string("\0\x1f\x7f\x80\xff", 5), 20, R"(\x00\x1F\x7F\x80\xFF)"},
      {"caf\xc3\xa9", 20, R"(caf\xC3\xA9)"},  // UTF-8 is bytes like any other
      {R"(C:\x41)", 20, R"(C:\x41)"},         // a backslash is printable
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(ShownText(c.text, c.max_length), c.shown) << c.shown;
  }
}

TEST(ShownTextTest, CutsALongTextAfterItsFirstBytes) {
  const ShownCase cases[] = {
      {"12345678901234567890", 20, "12345678901234567890"},
      {"123456789012345678901", 20, "12345678901234567890..."},
      {"abcd", 3, "abc..."},
      {"abc", 3, "abc"},
      {"\x01\x02\x03", 2, R"(\x01\x02...)"},  // bytes are counted before escaping
      {"abc", 0, "..."},
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(ShownText(c.text, c.max_length), c.shown) << c.shown;
  }
  EXPECT_EQ(ShownText(std::string(1 << 20, 'x')), std::string(20, 'x') + "...");
  EXPECT_EQ(ShownText(std::string(1 << 20, 'x'), std::string::npos), std::string(1 << 20, 'x'));
}

}  // namespace
}  // namespace format
