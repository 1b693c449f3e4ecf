// What a study is given that it cannot take.
#pragma once

#include <stdexcept>

namespace studies {

// An input, a value or a request that a study cannot take; what() says
// why, in one line, with the text given shown by format::ShownText
// (escaped, long texts cut).
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A name that is no result: a front end may add where the names are listed.
class UnknownResult : public InputError {
 public:
  using InputError::InputError;
};

}  // namespace studies
