// Rows of cells laid out in columns, as the study tables print them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace report {

// Rows of cells in columns, each as wide as its entry in `widths` or, where
// a cell is longer, that cell and a blank, so that no two cells run
// together; the last cell of a row is not padded. Each row starts with
// `indent`.
std::string Columns(const std::vector<std::vector<std::string>>& rows,
                    std::vector<std::size_t> widths, const std::string& indent);

}  // namespace report
