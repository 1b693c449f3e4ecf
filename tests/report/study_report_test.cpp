// The text tables of the studies: columns that hold whatever numbers come.
#include "report/study_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "studies/results.h"

namespace {

using namespace studies;
using namespace report;

// The fields of a line split at runs of blanks.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The widest texts a float has (-3.4028235e+38 and its like) in every column
// keep a blank between them, and each column starts where its heading does.
TEST(StudyTables, NumbersOfAnyLengthKeepABlankBetweenColumns) {
  MonteCarloAnswer a;
  a.runs = 3;
  a.results = {FindResult("cooling_load_1"), FindResult("water_evaporated_total")};
  ResultStats wide;
  wide.mean = -3.2326898e+37;
  wide.sd = 1.4162627e+36;
  wide.p5 = -5.7326771e+11;
  wide.p50 = -3.4028235e+38;
  wide.p95 = -1.17549435e-38;
  wide.min = -3.4028235e+38;
  wide.max = 3400449.8;
  wide.runs = 123456789;
  a.stats = {wide, ResultStats{1, 2, 3, 4, 5, 6, 7, 3}};
  std::ostringstream out;
  WriteMonteCarlo(out, a, Form::kText);
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_GE(lines.size(), 4u) << out.str();
  const std::string& heading = lines[1];
  const std::vector<std::string> names = Fields(heading);
  ASSERT_EQ(names.size(), 10u) << heading;
  for (std::size_t row = 2; row <= 3; ++row) {
    SCOPED_TRACE(lines[row]);
    EXPECT_EQ(Fields(lines[row]).size(), names.size());
    // Each field starts below the heading of its column.
    std::size_t at = 0;
    for (const std::string& name : names) {
      const std::size_t column = heading.find(name, at);
      ASSERT_NE(column, std::string::npos);
      EXPECT_NE(lines[row][column], ' ') << name;
      EXPECT_EQ(lines[row][column - 1], ' ') << name;
      at = column + name.size();
    }
  }

  SensitivityAnswer s;
  s.pct = 10;
  s.results = {FindResult("cooling_load_3")};
  s.base = {-3.4028235e+38f};
  SensitivityRow row;
  row.key = FindKey("A1");
  row.base_input = 40;
  row.low_input = -1.17549435e-38f;
  row.high_input = -3.4028235e+38f;
  row.low = {3.4028235e+38f};
  row.high = {-3.4028235e+38f};
  s.rows = {row};
  std::ostringstream text;
  WriteSensitivity(text, s, Form::kText);
  const std::vector<std::string> table = Lines(text.str());
  ASSERT_EQ(table.size(), 3u) << text.str();
  EXPECT_EQ(Fields(table[2]).size(), 5u) << table[2];
}

}  // namespace
