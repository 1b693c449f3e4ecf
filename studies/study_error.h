// The failure of a study that cannot give an answer.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace studies {

// A study that cannot give an answer (no root in the bracket, no
// convergence, a run that stopped inside the search). what() names what
// failed, in one line; input() the place, among the inputs it searched, of
// the one whose bracket is at fault, when one is.
class StudyError : public std::runtime_error {
 public:
  explicit StudyError(const std::string& what, std::optional<std::size_t> input = std::nullopt)
      : std::runtime_error(what), input_(input) {}
  const std::optional<std::size_t>& input() const { return input_; }

 private:
  std::optional<std::size_t> input_;
};

}  // namespace studies
