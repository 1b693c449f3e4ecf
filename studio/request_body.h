// A call's body read into what it asks for: each fault is refused with the
// path of the part that holds it ("inputs.B3", "solve[0].lo", "vary[1].dist")
// and a reason that names no option of the command line.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "studies/overrides.h"
#include "studies/study_error.h"
#include "studies/study_request.h"
#include "studio/body_json.h"

namespace studio {

// A request that cannot be answered: its status, why, and the path of the
// part at fault ("" when it is the body as a whole, or no part).
struct Refusal {
  int status = 400;
  std::string message;
  std::string member;
  std::optional<std::string> version;  // a save's conflict: the file's version now
};

[[noreturn]] void Refuse(int status, std::string message, std::string member = "");

// A part of a body and its path in it.
class Part {
 public:
  Part(const BodyValue& value, std::string path) : value_(&value), path_(std::move(path)) {}

  const BodyValue& value() const { return *value_; }
  const std::string& path() const { return path_; }

  // Member `name` of this object, if given.
  std::optional<Part> Get(std::string_view name) const;
  // Member `name`, refused as missing when not given.
  Part Need(std::string_view name) const;
  // This part as a text.
  const std::string& Text() const;
  // This part as tambro-report would have been given it on its command
  // line: a text as it is, a number (and true, false or null, which no
  // number reads as) as it was sent; a list or an object is refused from
  // its kind.
  const std::string& ValueText() const;
  // The items of this list, each with its path.
  std::vector<Part> Items() const;
  // The members of this object, each with its name and path.
  std::vector<std::pair<std::string, Part>> Members() const;

  bool IsList() const { return value_->IsList(); }

  // Runs `parse`: an InputError it throws is refused at this part, with its
  // reason.
  template <typename F>
  auto Parse(F parse) const -> decltype(parse()) {
    try {
      return parse();
    } catch (const studies::InputError& e) {
      Refuse(400, e.what(), path_);
    }
  }

 private:
  const BodyValue* value_;
  std::string path_;
};

// The body of a POST, which must be a JSON object.
BodyValue ReadObjectBody(const std::string& body);

// Refuses a member of `body` not among `known`: a member misspelt would
// otherwise be left out without a word.
void CheckMembers(const Part& body, std::initializer_list<std::string_view> known);

// The members "inputs" and "settings", each KEY: VALUE as one setting, in
// the order given. `model_too`: the model settings may be given (a run, a
// study); otherwise only the case's inputs (a save, a file's text).
// `keys_too`: "inputs" may instead be a list of keys (a sensitivity's).
void ReadSettings(const Part& body, studies::StudyRequest& r, bool model_too,
                  bool keys_too = false);

// The parts of each study, from its own members.
void ReadSweep(const Part& body, studies::StudyRequest& r);
void ReadSolve(const Part& body, studies::StudyRequest& r);
void ReadSensitivity(const Part& body, studies::StudyRequest& r);
void ReadMonteCarlo(const Part& body, studies::StudyRequest& r);

// The library's check of the request, its faults refused at the parts of
// `body` that hold them; then "outputs", the results chosen.
void CheckRequest(const Part& body, studies::StudyRequest& r);

// The part of a request that a study's failure names: the bracket of the
// input at fault, or the study's inputs as a whole.
std::string MemberOf(const studies::StudyError& e, const studies::StudyRequest& r);

}  // namespace studio
