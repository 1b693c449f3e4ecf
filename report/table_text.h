// How the study writers put their numbers: each figure as text and as
// JSON, a result named with its unit, and rows of cells in columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace report {

// The JSON of the study writers: members in the order written, numbers as
// floats, as every result is.
using StudyJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                       std::int64_t, std::uint64_t, float>;

// A figure of a study: as a float, as every result is; NaN (a run that
// stopped, no rows) as "" and as null.
std::string Figure(double v);
StudyJson JsonFigure(double v);

// "STOPPED: 3 of 1000 runs; 2 at MESSAGE; 1 at MESSAGE", the runs of a
// study that stopped and why, without an end of line.
std::string StoppedText(std::size_t stopped, std::size_t runs,
                        const std::map<std::string, std::size_t>& stopped_by);

// The same as a JSON object, each message with its count.
StudyJson StoppedJson(const std::map<std::string, std::size_t>& stopped_by);

// A result's name and its unit in brackets ("cooling_load_1 [kJ/day]"),
// the name alone when the registry knows no unit for it.
std::string ResultLabel(const std::string& name);

// Rows of cells in columns, each as wide as its entry in `widths` or, where
// a cell is longer, that cell and a blank, so that no two cells run
// together; the last cell of a row is not padded. Each row starts with
// `indent`.
std::string Columns(const std::vector<std::vector<std::string>>& rows,
                    std::vector<std::size_t> widths, const std::string& indent);

}  // namespace report
