/*
 * Turns the text of a JSON body into a tree of BodyValue, or throws BodyError at the first thing
 * it refuses. One Reader goes over the text once: ReadValue picks the kind from the first
 * character and calls ReadObject or ReadList, which call it back for what they hold. All of them
 * share the position `at_`, so each must leave it just past what it read. Numbers are checked for
 * form but kept as written, while texts are unescaped and checked as UTF-8.
 */
#include "studio/body_json.h"

#include <algorithm>
#include <cstdint>

#include "format/utf8.h"

namespace studio {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A reader of one body: each Read* starts at `at_` and leaves it after
// what it read.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  BodyValue ReadWhole() {
    SkipBlanks();
    BodyValue value = ReadValue(0);
    SkipBlanks();
    if (at_ < text_.size()) Fail("more after the value");
    return value;
  }

 private:
  // The error's position counts bytes from 1 and is taken from `at_`, so a caller must have `at_`
  // on the offending byte before it fails.
  [[noreturn]] void Fail(const std::string& reason) const {
    throw BodyError(reason, at_ + 1, false);
  }

  bool AtEnd() const { return at_ >= text_.size(); }
  // The '\0' at the end matches no character the grammar accepts, so loops and tests stop there
  // without a bounds check of their own. AtEnd() tells a body cut short from a wrong character.
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++at_;
    }
  }

  // Looks only at the word's own length: "truex" passes here and is refused by the caller, which
  // finds an x where a comma, a bracket or the end should be.
  void Expect(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) Fail("not a value");
    at_ += word.size();
  }

  // `depth` counts the lists and objects around this value, 0 for the outermost.
  BodyValue ReadValue(std::size_t depth) {
    if (AtEnd()) Fail("the body ends where a value should be");
    BodyValue value;
    const std::size_t start = at_;
    switch (Peek()) {
      case '{':
      case '[':
        // Checked before the recursion, so the body cannot choose how deep the stack grows.
        // Exactly kMaxBodyDepth levels are still read.
        if (depth == kMaxBodyDepth) {
          throw BodyError(
              "lists and objects nest deeper than " + std::to_string(kMaxBodyDepth) + " levels",
              at_ + 1, true);
        }
        return Peek() == '{' ? ReadObject(depth + 1) : ReadList(depth + 1);
      case '"':
        value.kind = BodyValue::Kind::kText;
        value.text = ReadText();
        return value;
      case 't':
        Expect("true");
        value.kind = BodyValue::Kind::kBoolean;
        break;
      case 'f':
        Expect("false");
        value.kind = BodyValue::Kind::kBoolean;
        break;
      case 'n':
        Expect("null");
        break;
      default:
        ReadNumber();
        value.kind = BodyValue::Kind::kNumber;
    }
    // Numbers, booleans and null keep their spelling: 1.50 stays "1.50", with nothing rounded
    // here. KindName relies on this for booleans and null.
    value.text = std::string(text_.substr(start, at_ - start));
    return value;
  }

  BodyValue ReadList(std::size_t depth) {
    BodyValue list;
    list.kind = BodyValue::Kind::kList;
    ++at_;  // [
    SkipBlanks();
    // Only an empty list may close here. After a comma the loop demands a value, so [1,] fails at
    // the bracket.
    if (Peek() == ']') {
      ++at_;
      return list;
    }
    for (;;) {
      SkipBlanks();
      list.items.push_back(ReadValue(depth));
      SkipBlanks();
      if (Peek() == ']') break;
      if (Peek() != ',') Fail(AtEnd() ? "the body ends inside a list" : "no comma between items");
      ++at_;
    }
    ++at_;
    return list;
  }

  BodyValue ReadObject(std::size_t depth) {
    BodyValue object;
    object.kind = BodyValue::Kind::kObject;
    std::vector<std::size_t> name_at;  // where each name began, for a name given twice
    ++at_;                             // {
    SkipBlanks();
    if (Peek() == '}') {
      ++at_;
      return object;
    }
    for (;;) {
      SkipBlanks();
      if (Peek() != '"') Fail(AtEnd() ? "the body ends inside an object" : "not a member's name");
      name_at.push_back(at_);
      // `names` and `items` grow in step, so that one index gives a member's name and its value;
      // Member depends on it.
      object.names.push_back(ReadText());
      SkipBlanks();
      if (Peek() != ':') Fail("no colon after a member's name");
      ++at_;
      SkipBlanks();
      object.items.push_back(ReadValue(depth));
      SkipBlanks();
      if (Peek() == '}') break;
      if (Peek() != ',') {
        Fail(AtEnd() ? "the body ends inside an object" : "no comma between members");
      }
      ++at_;
    }
    ++at_;
    // A name given twice: which value counts would be a guess. Sorted
    // once, so that an object of many members takes no longer than its
    // size allows.
    std::vector<std::size_t> order(object.names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Equal names sort by their place in the body, so the later one comes second and is the one
    // reported. For {"a":1,"b":2,"a":3} the order is 0, 2, 1, and the error points at the second
    // "a", byte 14.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return object.names[a] != object.names[b] ? object.names[a] < object.names[b] : a < b;
    });
    for (std::size_t i = 1; i < order.size(); ++i) {
      if (object.names[order[i]] == object.names[order[i - 1]]) {
        at_ = name_at[order[i]];
        Fail("an object names a member twice");
      }
    }
    return object;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  void ReadNumber() {
    if (Peek() == '-') ++at_;
    // A leading zero ends the whole part: of 01 only the 0 is read, and the caller refuses the 1
    // left over.
    if (Peek() == '0') {
      ++at_;
    } else if (IsDigit(Peek())) {
      while (IsDigit(Peek())) ++at_;
    } else {
      Fail("not a value");
    }
    if (Peek() == '.') {
      ++at_;
      if (!IsDigit(Peek())) Fail("no digit after a decimal point");
      while (IsDigit(Peek())) ++at_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++at_;
      if (Peek() == '+' || Peek() == '-') ++at_;
      if (!IsDigit(Peek())) Fail("no digit in an exponent");
      while (IsDigit(Peek())) ++at_;
    }
  }

  // Four hex digits of a \u escape.
  std::uint32_t ReadHex4() {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Peek();
      std::uint32_t digit = 0;
      if (IsDigit(c)) {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        Fail("a \\u escape needs four hex digits");
      }
      // Each digit shifts the earlier ones up by four bits: 00e9 gives 0, 0, 14, then 14 * 16 + 9
      // = 233.
      code = code * 16 + digit;
      ++at_;
    }
    return code;
  }

  // The bytes of one UTF-8 character that starts with `lead`, and the
  // range its second byte must lie in; 0 when `lead` starts none.
  static int Utf8Length(unsigned char lead, unsigned char& low, unsigned char& high) {
    low = 0x80;
    high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start an overlong form of an ASCII
    // character; the raised `low` for 0xE0 and 0xF0 bars overlong forms too.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
      return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
      return 4;
    }
    return 0;
  }

  // A text from its opening quote to its closing one.
  std::string ReadText() {
    std::string out;
    ++at_;  // "
    for (;;) {
      if (AtEnd()) Fail("the body ends inside a text");
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return out;
      }
      if (c < 0x20) Fail("a control character inside a text");
      if (c == '\\') {
        ++at_;
        const char e = Peek();
        // Steps past the escape's letter even at the end of the body; the default case steps back,
        // so that its error points at the letter.
        ++at_;
        switch (e) {
          case '"':
          case '\\':
          case '/':
            out += e;
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            std::uint32_t code = ReadHex4();
            if (code >= 0xDC00 && code <= 0xDFFF) Fail("a \\u escape of a lone low surrogate");
            if (code >= 0xD800 && code <= 0xDBFF) {
              if (text_.substr(at_, 2) != "\\u") Fail("a \\u escape of a lone high surrogate");
              at_ += 2;
              const std::uint32_t low = ReadHex4();
              if (low < 0xDC00 || low > 0xDFFF) Fail("a \\u escape of a lone high surrogate");
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            format::AppendUtf8(out, code);
            break;
          }
          default:
            --at_;
            Fail("an unknown escape inside a text");
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++at_;
        continue;
      }
      unsigned char low = 0, high = 0;
      const int length = Utf8Length(c, low, high);
      if (length == 0) Fail("a text that is not UTF-8");
      for (int i = 1; i < length; ++i) {
        const std::size_t next = at_ + static_cast<std::size_t>(i);
        // A byte past the end counts as 0, which is below either lower bound, so a character cut
        // off by the end of the body is refused.
        const auto b = next < text_.size() ? static_cast<unsigned char>(text_[next]) : 0;
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) {
          Fail("a text that is not UTF-8");
        }
      }
      out.append(text_.substr(at_, static_cast<std::size_t>(length)));
      at_ += static_cast<std::size_t>(length);
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// Null when no member has the name. The pointer is into `items`, so it lasts only while this value
// lives and its items are not changed.
const BodyValue* BodyValue::Member(std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return &items[i];
  }
  return nullptr;
}

std::string BodyValue::KindName() const {
  switch (kind) {
    case Kind::kText:
      return "a text";
    case Kind::kNumber:
      return "a number";
    case Kind::kList:
      return "a list";
    case Kind::kObject:
      return "an object";
    case Kind::kBoolean:
    case Kind::kNull:
      break;
  }
  // A boolean or null is named by its own spelling, such as "true".
  return text;
}

// The Reader only views `body`, but the value returned holds copies, so it may outlive the body.
BodyValue ReadBody(std::string_view body) {
  return Reader(body).ReadWhole();
}

}  // namespace studio
