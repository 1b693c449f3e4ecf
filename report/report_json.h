// The JSON report: the inputs and every result of a run in one object.
#pragma once

#include <ostream>
#include <string>

#include "casedata/case_data.h"

namespace report {

// One object, written with two-blank indents:
//   "inputs": every input cell under its key ("air.1", "waste.A", "B2", ...);
//   "compartments": "1" to "3", each with "air" and "solid" (quantity ->
//     "SUPPLY"/"IN"/"OUT" -> value) and "results" (CoolingLoad and the rest);
//   "stoichiometry": the representative molecule and its yields per kg.
// Each number is the shortest text that reads back as the stored float.
// `solve`: the JSON object of a study's answer, written first as `name`.
void WriteJsonReport(std::ostream& out, const casedata::Case& c, const std::string& solve = "",
                     const std::string& name = "solve");

// The "inputs" object of the report alone, on one line.
std::string InputsJson(const casedata::Case& c);

}  // namespace report
