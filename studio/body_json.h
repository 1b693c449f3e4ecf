// The JSON of a request's body, read as it was sent: a number keeps its
// text, so that -0 keeps its sign and 1e400 is refused as the command line
// refuses it; an object keeps its members in their order and may not name
// one twice; lists and objects nest kMaxBodyDepth deep at most. Reading
// takes time in proportion to the body's size.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

// The deepest nesting of lists and objects a body may have: a request
// needs four levels.
inline constexpr std::size_t kMaxBodyDepth = 32;

struct BodyValue {
  enum class Kind { kNull, kBoolean, kNumber, kText, kList, kObject };

  Kind kind = Kind::kNull;
  // A text's characters, escapes decoded; the text of a number, of true or
  // false, or of null, as sent.
  std::string text;
  // The items of a list, or the values of an object's members.
  std::vector<BodyValue> items;
  // The names of an object's members, one for each of `items`.
  std::vector<std::string> names;

  bool IsText() const { return kind == Kind::kText; }
  bool IsNumber() const { return kind == Kind::kNumber; }
  bool IsList() const { return kind == Kind::kList; }
  bool IsObject() const { return kind == Kind::kObject; }
  // The value of member `name` of an object, or null when it has none.
  const BodyValue* Member(std::string_view name) const;
  // "a text", "a number", "a list", "an object", "true", "false" or "null".
  std::string KindName() const;
};

// Why a body is not JSON, or is JSON that nests too deep: the reason, and
// the byte at which it was found (counted from 1).
class BodyError : public std::runtime_error {
 public:
  BodyError(const std::string& reason, std::size_t byte, bool too_deep)
      : std::runtime_error(reason), byte_(byte), too_deep_(too_deep) {}
  std::size_t byte() const { return byte_; }
  bool too_deep() const { return too_deep_; }

 private:
  std::size_t byte_;
  bool too_deep_;
};

// The value `body` holds (RFC 8259: one value, blanks around it); throws
// BodyError.
BodyValue ReadBody(std::string_view body);

}  // namespace studio
