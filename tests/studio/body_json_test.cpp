// The reader of request bodies on what JSON allows: the values as sent,
// texts decoded, members in their order.
#include "studio/body_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using studio::BodyValue;
using studio::ReadBody;

// One body that parses and a table of bodies that must not test the reader from both sides. The
// first test walks the returned BodyValue tree by index and by name. The second expects ReadBody
// to throw a BodyError for each bad body and compares its byte, then tries the nesting limit from
// both sides.
TEST(BodyJson, ReadsEachValueAsSent) {
  const BodyValue body = ReadBody(
      " {\"z\": -0, \"a\": [1.50e+3, true, null, \"\\u00e9\\ud83d\\ude00\\n\\\"\\/\"],"
      " \"m\": {}, \"\\u0041\": \"caf\xc3\xa9\"}\r\n");
  ASSERT_TRUE(body.IsObject());
  ASSERT_EQ(body.names, (std::vector<std::string>{"z", "a", "m", "A"}));
  EXPECT_TRUE(body.items[0].IsNumber());
  EXPECT_EQ(body.items[0].text, "-0");
  const BodyValue& list = body.items[1];
  ASSERT_TRUE(list.IsList());
  ASSERT_EQ(list.items.size(), 4U);
  EXPECT_EQ(list.items[0].text, "1.50e+3");
  EXPECT_EQ(list.items[1].KindName(), "true");
  EXPECT_EQ(list.items[2].KindName(), "null");
  // The surrogate pair d83d de00 joins into one code point, U+1F600, written as the four bytes f0
  // 9f 98 80.
  EXPECT_EQ(list.items[3].text, "\xc3\xa9\xf0\x9f\x98\x80\n\"/");
  EXPECT_TRUE(body.Member("m")->IsObject());
  EXPECT_EQ(body.Member("A")->text, "caf\xc3\xa9");
  EXPECT_EQ(body.Member("nothing"), nullptr);
}

TEST(BodyJson, RefusesWhatIsNotJsonAtItsByte) {
  struct Bad {
    std::string body;
    // Counted from 1. Input that ends too soon is reported one past its last byte, so "{" gives 2,
    // while a repeated name is reported at its second opening quote, byte 8.
    std::size_t byte;
  };
  const Bad cases[] = {
      {"", 1},
      {"{", 2},
      {"[1,]", 4},
      {"[1 2]", 4},
      {"+1", 1},
      {"1.", 3},
      {"1e", 3},
      {".5", 1},
      {"\"a", 3},
      {"\"\t\"", 2},
      {"\"\\x\"", 3},
      {"\"\\u12g4\"", 6},
      {"\"\xc0\xaf\"", 2},
      {"\"\xed\xa0\x80\"", 2},
      {"\"\xf4\x90\x80\x80\"", 2},
      {"{\"a\":1,\"a\":2}", 8},
      {"nul", 1},
      {"[] []", 4},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.body);
    try {
      ReadBody(b.body);
      ADD_FAILURE() << "read";
    } catch (const studio::BodyError& e) {
      EXPECT_EQ(e.byte(), b.byte) << e.what();
      EXPECT_FALSE(e.too_deep());
    }
  }
  // Exactly kMaxBodyDepth open lists are read; the next "[" is refused at its own byte.
  const std::string deep = std::string(studio::kMaxBodyDepth, '[');
  EXPECT_NO_THROW(ReadBody(deep + std::string(studio::kMaxBodyDepth, ']')));
  try {
    ReadBody(deep + "[]" + std::string(studio::kMaxBodyDepth, ']'));
    ADD_FAILURE() << "read";
  } catch (const studio::BodyError& e) {
    EXPECT_TRUE(e.too_deep());
    EXPECT_EQ(e.byte(), studio::kMaxBodyDepth + 1);
  }
}

}  // namespace
