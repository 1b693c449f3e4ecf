// The gnuplot scripts of the studies' pictures.
#include "tambro-report/plot.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tambro-report/plot.h"
#include "tambro-report/results.h"
#include "tests/tambro-report/report_test_support.h"

namespace {

using namespace tambro_report;
using report_testing::ExampleCase;

// Runs the sweep first, as the script is made from the 4 runs collected at 30, 40, 50 and 60.
// Results are grouped by unit: moisture_OUT_3 in % has one panel, and the two cooling loads share
// a second, labelled with kJ/day alone and told apart by their titles.
TEST(Plot, ScriptsNameTheAxesWithUnitsAndEverySeries) {
  Engine engine;
  casedata::Case c = ExampleCase();
  const Sweep sweep = ParseSweep("A1=30:60:10");
  const std::vector<const ResultName*> results = {
      FindResult("moisture_OUT_3"), FindResult("cooling_load_1"), FindResult("cooling_load_2")};
  SweepRuns runs;
  std::ostringstream csv;
  WriteSweep(csv, c, engine, sweep, results, &runs);
  ASSERT_EQ(runs.x.size(), 4u);
  const std::string script = SweepScript(sweep, results, runs);
  for (const char* text :
       {"set xlabel 'A1 [C]'", "set ylabel 'moisture_OUT_3 [%]'", "set ylabel '[kJ/day]'",
        "title 'cooling_load_2'", "multiplot layout 2,1"}) {
    EXPECT_NE(script.find(text), std::string::npos) << text << "\n" << script;
  }
}

}  // namespace
