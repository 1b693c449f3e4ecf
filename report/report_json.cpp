#include "report/report_json.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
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

template <std::size_t Rows>
Json TableJson(const float (&table)[Rows][4], const std::array<RowName, Rows>& rows) {
  Json object = Json::object();
  for (std::size_t r = 1; r < Rows; ++r) {
    Json columns = Json::object();
    for (const ColumnName& col : kColumns) columns[std::string(col.name)] = table[r][col.column];
    object[std::string(rows[r].name)] = std::move(columns);
  }
  return object;
}

Json Inputs(const casedata::Case& c) {
  Json inputs = Json::object();
  for (const InputKey& key : AllInputKeys()) inputs[key.Name()] = InputValue(c, key);
  return inputs;
}

}  // namespace

std::string InputsJson(const casedata::Case& c) {
  return Inputs(c).dump();
}

void WriteJsonReport(std::ostream& out, const casedata::Case& c, const std::string& solve) {
  Json report = Json::object();
  if (!solve.empty()) report["solve"] = Json::parse(solve);

  report["inputs"] = Inputs(c);

  Json compartments = Json::object();
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    Json results = Json::object();
    for (const ResultField& field : kResultFields) {
      results[std::string(field.name)] = c.CompartmentResults[k].*field.member;
    }
    Json compartment = Json::object();
    compartment[std::string(kAirTable)] = TableJson(c.AirTable[k], kAirRowNames);
    compartment[std::string(kSolidTable)] = TableJson(c.SolidTable[k], kSolidRowNames);
    compartment["results"] = std::move(results);
    compartments[std::to_string(k)] = std::move(compartment);
  }
  report["compartments"] = std::move(compartments);

  Json stoichiometry = Json::object();
  for (const StoichiometryField& field : kStoichiometryFields) {
    stoichiometry[std::string(field.name)] = c.ReactionStoichiometry.*field.member;
  }
  report["stoichiometry"] = std::move(stoichiometry);

  out << report.dump(2) << '\n';
}

}  // namespace report
