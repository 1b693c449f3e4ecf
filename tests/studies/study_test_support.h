// Helpers of the tambro-report tests: the example case (as it is, or run
// with settings), and the CSV and number texts read back.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/case_data.h"
#include "simulation/balance.h"
#include "studies/case_run.h"
#include "studies/overrides.h"
#include "tests/support/source_dir.h"

namespace study_testing {

inline casedata::Case ExampleCase() {
  return studies::LoadCase(testing_support::ExampleDefaultsPath());
}

// The example with "KEY=VALUE" settings, run.
inline casedata::Case RunExampleWith(const std::vector<std::string>& settings) {
  casedata::Case c = ExampleCase();
  for (const std::string& s : settings) {
    const std::size_t equals = s.find('=');
    studies::ApplySettings(
        c, {{studies::FindKey(s.substr(0, equals)), std::stof(s.substr(equals + 1))}});
  }
  studies::Engine engine;
  simulation::RunBalance(c, engine.air, engine.pk);
  return c;
}

// A whole text as a float, or nothing when it is not one in full.
inline std::optional<float> FloatOf(std::string_view text) {
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Lines of CSV into fields: commas split, a quoted field may hold commas and
// doubled quotes. Every line must end in a line feed.
inline std::vector<std::vector<std::string>> ParseCsv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        field += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      row.push_back(field);
      field.clear();
    } else if (ch == '\n') {
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
    } else {
      field += ch;
    }
  }
  EXPECT_TRUE(field.empty() && row.empty()) << "the last line has no line end";
  return rows;
}

}  // namespace study_testing
