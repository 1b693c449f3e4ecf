// Test helpers: a cell screen as text, and a whole expected screen.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cell_screen.h"

namespace testing_support {

// Row `row` of the screen as UTF-8 text, trailing blanks dropped.
inline std::string Row(const platform::CellScreen& screen, int row) {
  std::string text = screen.RowText(row);
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Compares all 25 rows with `expected`, one line per row (trailing blanks of
// each line do not count; missing lines are empty rows). A leading newline
// right after R"( is skipped.
inline void ExpectScreen(const platform::CellScreen& screen, std::string_view expected) {
  if (!expected.empty() && expected.front() == '\n') expected.remove_prefix(1);
  std::vector<std::string> lines;
  std::stringstream in{std::string(expected)};
  for (std::string line; std::getline(in, line);) {
    const std::size_t end = line.find_last_not_of(' ');
    lines.push_back(end == std::string::npos ? std::string() : line.substr(0, end + 1));
  }
  ASSERT_LE(lines.size(), static_cast<std::size_t>(platform::CellScreen::kRows));
  lines.resize(platform::CellScreen::kRows);
  for (int r = 1; r <= platform::CellScreen::kRows; ++r) {
    EXPECT_EQ(Row(screen, r), lines[r - 1]) << "row " << r;
  }
}

// Row `r` of an expected screen written one line per row after a leading newline.
inline std::string RowOf(std::string_view screen, int r) {
  std::istringstream in{std::string(screen.substr(1))};
  std::string line;
  for (int i = 0; i < r; ++i) std::getline(in, line);
  return line;
}

// `screen` with some of its rows replaced.
inline std::string WithRows(std::string_view screen,
                            std::initializer_list<std::pair<int, std::string>> rows) {
  std::vector<std::string> lines;
  for (int r = 1; r <= 25; ++r) lines.push_back(RowOf(screen, r));
  for (const auto& [r, text] : rows) lines[static_cast<std::size_t>(r - 1)] = text;
  std::string out = "\n";
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace testing_support
