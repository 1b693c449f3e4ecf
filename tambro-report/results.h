// The registry of what a study names: every input key and every result, each
// with its unit and meaning, and one run of a case that gives the results.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/case_data.h"
#include "tambro-report/case_run.h"
#include "tambro-report/overrides.h"

namespace tambro_report {

// A result of a run under a stable name: "cooling_load_1", "air_O2_OUT_3",
// "moisture_OUT_3".
struct ResultName {
  std::string name;
  std::string unit;
  std::string meaning;
  std::function<float(const casedata::Case&)> read;
};

// Every result, in a fixed order: per compartment 1 to 3 the cells of the
// air and the solid table (as the CSV report names them: table, quantity,
// column), the compartment's results, and the figures derived from them;
// then the figures of the whole vessel.
const std::vector<ResultName>& AllResults();

// The result of that name (case-insensitive), or nullptr.
const ResultName* FindResult(std::string_view name);

// Results named in a comma-separated list ("cooling_load_1,moisture_OUT_3").
// Throws UsageError naming `what` for an unknown or repeated name, or an
// empty list.
std::vector<const ResultName*> ParseResultList(std::string_view text, std::string_view what);

// The columns of a sweep when none are chosen: the three cooling loads, then
// per compartment the OUT O2 and water of the air and the OUT water of the
// waste.
std::vector<const ResultName*> DefaultSweepResults();
// The results of a sensitivity or a Monte Carlo when none are chosen: the
// three cooling loads.
std::vector<const ResultName*> DefaultStudyResults();

// The unit and the meaning of an input.
std::string InputUnit(const InputKey& key);
std::string InputMeaning(const InputKey& key);
// Whether the input is a temperature (degrees C), which a relative step does
// not suit.
bool IsTemperature(const InputKey& key);

// One run of the balance on the inputs of `c`: "" when it ran, else the
// message of the fault that stopped it. The result tables of `c` hold the
// run's results.
std::string RunCase(casedata::Case& c, Engine& engine);

}  // namespace tambro_report
