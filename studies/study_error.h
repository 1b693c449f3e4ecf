// The failure of a study that cannot give an answer.
#pragma once

#include <stdexcept>

namespace studies {

// A study that cannot give an answer (no root in the bracket, no
// convergence, a run that stopped inside the search). what() names what
// failed, in one line.
class StudyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace studies
