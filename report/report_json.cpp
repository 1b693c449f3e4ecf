#include "report/report_json.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "studies/overrides.h"
#include "studies/result_names.h"

namespace report {

using namespace studies;

namespace {

// Keys in the order written; numbers kept as floats, so that the library
// writes each in the shortest form that reads back as that float, not as the
// double it would otherwise widen to (0.6, not 0.6000000238418579).
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

Json Inputs(const casedata::Case& c) {
  Json inputs = Json::object();
  for (const InputKey& key : AllInputKeys()) inputs[key.Name()] = InputValue(c, key);
  return inputs;
}

}  // namespace

std::string InputsJson(const casedata::Case& c) {
  return Inputs(c).dump();
}

namespace {

// Writes the report's objects as the library's dump(2) lays them out (each
// member on a line of its own, two spaces a level), without building a tree
// first: a run's report is hundreds of numbers, and the tree cost most of
// the time of a run.
class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}

  void Open(std::string_view key) {
    Member(key);
    out_ += '{';
    ++level_;
    first_ = true;
  }
  void Close() {
    --level_;
    if (!first_) {
      out_ += '\n';
      out_.append(2 * level_, ' ');
    }
    out_ += '}';
    first_ = false;
  }
  void Number(std::string_view key, float value) {
    Member(key);
    if (!std::isfinite(value)) {
      out_ += "null";
      return;
    }
    char text[64];
    char* end = nlohmann::detail::to_chars(text, text + sizeof text, value);
    out_.append(text, static_cast<std::size_t>(end - text));
  }
  // A member whose value is already written as JSON on lines of its own.
  void Written(std::string_view key, std::string_view json) {
    Member(key);
    for (const char c : json) {
      out_ += c;
      if (c == '\n') out_.append(2 * level_, ' ');
    }
  }

 private:
  // The line and key of a member (none for the outermost object).
  void Member(std::string_view key) {
    if (level_ == 0) return;
    out_ += first_ ? "\n" : ",\n";
    out_.append(2 * level_, ' ');
    out_ += '"';
    out_ += key;
    out_ += "\": ";
    first_ = false;
  }

  std::string& out_;
  std::size_t level_ = 0;
  bool first_ = true;
};

template <std::size_t Rows>
void WriteTable(PrettyWriter& w, std::string_view name, const float (&table)[Rows][4],
                const std::array<RowName, Rows>& rows) {
  w.Open(name);
  for (std::size_t r = 1; r < Rows; ++r) {
    w.Open(rows[r].name);
    for (const ColumnName& col : kColumns) w.Number(col.name, table[r][col.column]);
    w.Close();
  }
  w.Close();
}

}  // namespace

void WriteJsonReport(std::ostream& out, const casedata::Case& c, const std::string& solve,
                     const std::string& name) {
  std::string text;
  text.reserve(16384);
  PrettyWriter w(text);
  w.Open("");
  if (!solve.empty()) w.Written(name, Json::parse(solve).dump(2));
  w.Open("inputs");
  for (const InputKey& key : AllInputKeys()) w.Number(key.Name(), InputValue(c, key));
  w.Close();
  w.Open("compartments");
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    const std::string number = std::to_string(k);
    w.Open(number);
    WriteTable(w, kAirTable, c.AirTable[k], kAirRowNames);
    WriteTable(w, kSolidTable, c.SolidTable[k], kSolidRowNames);
    w.Open("results");
    for (const ResultField& field : kResultFields) {
      w.Number(field.name, c.CompartmentResults[k].*field.member);
    }
    w.Close();
    w.Close();
  }
  w.Close();
  w.Open("stoichiometry");
  for (const StoichiometryField& field : kStoichiometryFields) {
    w.Number(field.name, c.ReactionStoichiometry.*field.member);
  }
  w.Close();
  w.Close();
  text += '\n';
  out << text;
}

}  // namespace report
