// The registry of what a study names: every input key and every result, each
// with its unit and meaning, and one run of a case that gives the results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/case_data.h"
#include "studies/case_run.h"
#include "studies/overrides.h"
#include "studies/stopped_run.h"

namespace studies {

// Where the value of a result lies in a case: a cell of the air or the
// solid table, a member of a compartment's results, or a figure derived
// from them. Plain data, so that reading a result is no call through a
// pointer.
struct ResultSource {
  enum class Kind : std::uint8_t {
    kAirCell,               // AirTable[k][row][column]
    kSolidCell,             // SolidTable[k][row][column]
    kCompartment,           // CompartmentResults[k].*member
    kMoisture,              // water share of the waste leaving k, percent (wet basis)
    kExhaustO2,             // O2 in the dry gas leaving k, percent
    kExhaustCo2,            // CO2 in the dry gas leaving k, percent
    kWaterUptake,           // the air's water OUT less IN in k
    kCoolingLoadTotal,      // the three cooling loads
    kWaterEvaporatedTotal,  // water leaving compartment 1 in the air less that supplied to 3
  };
  Kind kind = Kind::kAirCell;
  int k = 0, row = 0, column = 0;
  float casedata::CompartmentResult::*member = nullptr;

  bool operator==(const ResultSource&) const = default;
};

// The value of the result at `source` in `c`, as its last run left it.
float ReadResult(const casedata::Case& c, const ResultSource& source);

// A result of a run under a stable name: "cooling_load_1", "air_O2_OUT_3",
// "moisture_OUT_3".
struct ResultName {
  std::string name;
  std::string unit;
  std::string meaning;
  ResultSource source;

  float Read(const casedata::Case& c) const { return ReadResult(c, source); }
};

// The chosen results of one case, each looked up once: a stored value by its
// address in that case, a derived figure by its source. The reader is bound
// to `c`, which must outlive it and not move.
class ResultReader {
 public:
  ResultReader(const casedata::Case& c, const std::vector<const ResultName*>& results);

  std::size_t size() const { return cells_.size(); }
  // The value of result `i` as the last run of the case left it.
  float operator[](std::size_t i) const {
    const float* cell = cells_[i];
    return cell != nullptr ? *cell : ReadResult(*case_, sources_[i]);
  }

 private:
  const casedata::Case* case_;
  std::vector<const float*> cells_;  // nullptr for a derived figure
  std::vector<ResultSource> sources_;
};

// Every result, in a fixed order: per compartment 1 to 3 the cells of the
// air and the solid table (as the CSV report names them: table, quantity,
// column), the compartment's results, and the figures derived from them;
// then the figures of the whole vessel. To add one, see report_names.h.
const std::vector<ResultName>& AllResults();

// The result of that name (case-insensitive), or nullptr.
const ResultName* FindResult(std::string_view name);

// The result of that name (case-insensitive). Throws UnknownResult, whose
// reason is "unknown result \"NAME\"".
const ResultName& ResultNamed(std::string_view name);
// The results of those names, in their order. Throws UnknownResult for the
// first name that is no result, or InputError "NAME is named twice" for the
// first that repeats one before it.
std::vector<const ResultName*> ResultsNamed(const std::vector<std::string_view>& names);

// The columns of a sweep when none are chosen: the three cooling loads, then
// per compartment the OUT O2 and water of the air and the OUT water of the
// waste.
std::vector<const ResultName*> DefaultSweepResults();
// The results of a sensitivity or a Monte Carlo when none are chosen: the
// three cooling loads.
std::vector<const ResultName*> DefaultStudyResults();

// The unit and the meaning of an input, and its label in a table of the
// case ("Air flow rate"; a compartment's row: "Inside temp.").
std::string InputUnit(const InputKey& key);
std::string InputMeaning(const InputKey& key);
std::string InputLabel(const InputKey& key);
// Whether the input is a temperature (degrees C), which a relative step does
// not suit.
bool IsTemperature(const InputKey& key);

// Where an input belongs, as the editors group them: "air", "waste" or
// "compartment 1" to "compartment 3".
std::string InputGroup(const InputKey& key);
// Where a result belongs: "compartment 1" to "compartment 3", or "vessel"
// for the figures of the whole vessel.
std::string ResultGroup(const ResultName& result);
// What a result is: "flows" (masses and flows of the air and the waste and
// the elements in them), "temperatures", "moisture" (water, humidity),
// "gas" (the air's gases and the gas the oxidation forms or takes),
// "loads" (heats and enthalpies, kJ/day) or "other".
std::string_view ResultKind(const ResultName& result);

// One run of the balance on the inputs of `c`: whether it went through and,
// when it stopped, where, the fault and the inputs that explain it. The
// result tables of `c` hold the run's results, or as far as it got.
RunOutcome RunCase(casedata::Case& c, Engine& engine);

}  // namespace studies
