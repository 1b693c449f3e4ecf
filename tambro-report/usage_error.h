// A command line that cannot be carried out.
#pragma once

#include <stdexcept>

namespace tambro_report {

// what() says why, in one line, naming the option, with the text typed
// shown by format::ShownText (escaped, long texts cut). Exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tambro_report
