/*
 * Builds the list of every result a study can name once, on first use, and answers lookups by name
 * or by source with pointers into it. Each entry carries a small source record instead of a value:
 * reading a result follows that record into a case after its run, either to a stored float or to a
 * figure worked out on the spot. The texts of an input come from its key in the same way, with the
 * compartment rows tied at compile time to the settings table of casedata. RunCase fills the case
 * that the readers then look at, so it has to come before a read.
 */
#include "studies/results.h"

#include <algorithm>
#include <array>
#include <span>

#include "format/case_fold.h"
#include "format/shown_text.h"
#include "simulation/balance.h"
#include "simulation/run_fault.h"
#include "studies/result_names.h"

namespace studies {

namespace {

using casedata::Case;
using casedata::kCompartments;

// The unit of a compartment row and its meaning, before and after the
// compartment's number; in the order of casedata's kSettingsRows, so that a
// row added there fails the build until it has its texts here (and --help
// in main.cpp names the rows in its paragraph on the keys).
struct RowTexts {
  // Only compared with the settings table at compile time, to prove that the texts stand in its
  // order; the lookups go by position.
  SettingsValues values;
  std::string_view unit;
  std::string_view before;
  std::string_view after;
  std::string_view label;  // of the row, in a table of the conditions
};
constexpr std::array<RowTexts, casedata::kSettingsRows.size()> kRowTexts = {{
    {&Case::InsideTemp, "C", "inside temperature of compartment ",
     " (the air leaves saturated at it)", "Inside temp."},
    {&Case::Co2Content, "% vol", "CO2 content of the dry gas leaving compartment ",
     " (the set point that fixes the oxidation)", "CO2 content"},
    {&Case::AirBypass, "kg/day", "air bypass of compartment ", "", "Air bypass"},
    {&Case::WaterAdded, "kg/day", "water added of compartment ", "", "H2O added"},
    {&Case::WaterTemp, "C", "temperature of the water added of compartment ", "", "H2O temp."},
}};

// The labels of the inlet air's and the inlet waste's items, in a table of
// them: element i is item i.
constexpr std::array<std::string_view, 4> kAirLabels = {"", "Air flow rate", "Air temperature, DB",
                                                        "Relative humidity"};
// The size follows kFeedInputs, but the texts do not: one input more would leave its label empty
// without failing the build, so add the label here as well.
constexpr std::array<std::string_view, casedata::kFeedInputs + 1> kWasteLabels = {
    "",
    "Batch weight",
    "Temperature",
    "Water",
    "Carbon",
    "Hydrogen",
    "Oxygen",
    "Nitrogen",
    "Chlorine",
    "Sulfur",
    "Ferrous metal",
    "Non-ferrous metal",
    "Glass & ceramics",
    "Ash",
    "NH3"};

consteval bool EachRowHasItsTexts() {
  for (std::size_t i = 0; i < kRowTexts.size(); ++i) {
    // The array type already fixes the number of rows. A text left out puts a null member pointer
    // at the end and two texts swapped put the wrong one in place, so either makes this comparison
    // fail.
    if (kRowTexts[i].values != casedata::kSettingsRows[i].values) return false;
  }
  return true;
}
static_assert(EachRowHasItsTexts(), "kRowTexts must follow casedata's kSettingsRows");

// The texts of the compartment row that `key` names; throws InputError for a
// letter that names none.
const RowTexts& TextsOf(const InputKey& key) {
  const casedata::SettingsRow& row = SettingsRowOf(key);
  // The distance from the start of kSettingsRows is the row's index, which holds only while
  // SettingsRowOf returns a reference into that table; a copy would make the subtraction
  // meaningless.
  return kRowTexts[static_cast<std::size_t>(&row - casedata::kSettingsRows.data())];
}

// A figure not stored by the balance: worked in double, stored as a float
// as every result is.
float Derived(double value) {
  return static_cast<float>(value);
}

// A zero denominator gives 0 rather than NaN or infinity, so a compartment that no waste leaves
// reports a moisture of 0.
double Ratio(double numerator, double denominator) {
  return denominator == 0 ? 0 : numerator / denominator;
}

// The order of the push_back calls is the public order of AllResults: per compartment the air
// cells, the solid cells, its own results and its derived figures, then the vessel's totals.
std::vector<ResultName> MakeResults() {
  using Kind = ResultSource::Kind;
  // A compartment's results in their registry order.
  std::array<const ResultField*, kResultFields.size()> listed{};
  // `listed` is the field's place in the output, so the places must be distinct and run from 0
  // without a gap: a place left unfilled stays nullptr and is dereferenced in the loop below.
  for (const ResultField& f : kResultFields) listed[f.listed] = &f;

  std::vector<ResultName> results;
  for (int k = 1; k <= kCompartments; ++k) {
    const std::string n = std::to_string(k);
    const std::string of = " in compartment " + n;
    // Every cell of one table of compartment k: its rows from 1 (element 0
    // is unused), each in every column.
    const auto add_cells = [&](std::string_view table, std::span<const RowName> rows,
                               std::string_view stream, Kind kind) {
      for (const RowName& row : rows.subspan(1)) {
        for (const ColumnName& col : kColumns) {
          // Table, row, column and compartment are joined by underscores: row O2, column OUT of
          // the air table in compartment 3 gives "air_O2_OUT_3". The source keeps the numeric
          // indices, so a read never parses the name.
          results.push_back({std::string(table) + "_" + std::string(row.name) + "_" +
                                 std::string(col.name) + "_" + n,
                             std::string(row.unit),
                             std::string(row.name) + " of the " + std::string(stream) + " " +
                                 std::string(col.meaning) + " compartment " + n,
                             {kind, k, row.row, col.column}});
        }
      }
    };
    add_cells(kAirTable, kAirRowNames, "air", Kind::kAirCell);
    add_cells(kSolidTable, kSolidRowNames, "waste", Kind::kSolidCell);
    for (const ResultField* f : listed) {
      // Row and column stay 0 here. ResultAt compares whole sources, so CoolingLoad(k) must spell
      // these fields the same way to find the entry.
      results.push_back({std::string(f->result) + "_" + n,
                         std::string(f->unit),
                         std::string(f->meaning) + of,
                         {Kind::kCompartment, k, 0, 0, f->member}});
    }
    results.push_back({"moisture_OUT_" + n,
                       "%",
                       "water content of the waste leaving compartment " + n + " (wet basis)",
                       {Kind::kMoisture, k}});
    results.push_back({"exhaust_O2_pct_" + n,
                       "% vol",
                       "O2 in the dry gas leaving compartment " + n,
                       {Kind::kExhaustO2, k}});
    results.push_back({"exhaust_CO2_pct_" + n,
                       "% vol",
                       "CO2 in the dry gas leaving compartment " + n,
                       {Kind::kExhaustCo2, k}});
    results.push_back({"water_uptake_" + n,
                       "kg/day",
                       "water the air takes up in compartment " + n,
                       {Kind::kWaterUptake, k}});
  }
  // The totals leave k at 0, which is how ResultGroup tells a figure of the vessel from one of a
  // compartment.
  results.push_back({"cooling_load_total",
                     "kJ/day",
                     "net cooling load of the three compartments",
                     {Kind::kCoolingLoadTotal}});
  results.push_back({"water_evaporated_total",
                     "kg/day",
                     "water the air carries off the vessel beyond what it brought",
                     {Kind::kWaterEvaporatedTotal}});
  return results;
}

// The address of a stored value in `c`, or nullptr for a derived figure.
const float* StoredCell(const Case& c, const ResultSource& s) {
  // The default branch is what marks a kind as derived. A new stored kind needs its case both here
  // and in ReadResult, which dereferences this address without a check for the kinds it lists as
  // stored.
  switch (s.kind) {
    case ResultSource::Kind::kAirCell:
      return &c.AirTable[s.k][s.row][s.column];
    case ResultSource::Kind::kSolidCell:
      return &c.SolidTable[s.k][s.row][s.column];
    case ResultSource::Kind::kCompartment:
      return &(c.CompartmentResults[s.k].*s.member);
    default:
      return nullptr;
  }
}

}  // namespace

// The derived figures are worked out afresh from the tables at each call, so they follow the
// latest run just as the stored ones do.
float ReadResult(const Case& c, const ResultSource& s) {
  using Kind = ResultSource::Kind;
  const int k = s.k;
  switch (s.kind) {
    case Kind::kAirCell:
    case Kind::kSolidCell:
    case Kind::kCompartment:
      return *StoredCell(c, s);
    case Kind::kMoisture:
      // Wet basis means that the water is divided by the total mass with the water in it: 30 kg of
      // water in 120 kg of waste gives 25 %.
      return Derived(
          100 * Ratio(static_cast<double>(c.SolidTable[k][casedata::kWater][casedata::OUT]),
                      static_cast<double>(c.SolidTable[k][casedata::kTotalMass][casedata::OUT])));
    case Kind::kExhaustO2:
      return Derived(100.0 * static_cast<double>(c.GasMoleFraction.O2[k]));
    case Kind::kExhaustCo2:
      return Derived(100.0 * static_cast<double>(c.GasMoleFraction.CO2[k]));
    case Kind::kWaterUptake:
      // Negative when the air leaves with less water than it came in with.
      return Derived(static_cast<double>(c.AirTable[k][casedata::kH2O][casedata::OUT]) -
                     static_cast<double>(c.AirTable[k][casedata::kH2O][casedata::IN]));
    case Kind::kCoolingLoadTotal: {
      double sum = 0;
      // The sum is kept in double and rounded to float once at the end, not after each addition.
      for (int j = 1; j <= kCompartments; ++j)
        sum += static_cast<double>(c.CompartmentResults[j].CoolingLoad);
      return Derived(sum);
    }
    // Leaves the switch for the return below it, so that every path through the function ends in a
    // return.
    case Kind::kWaterEvaporatedTotal:
      break;
  }
  // The air is supplied to the last compartment and leaves the vessel from compartment 1, so these
  // two cells span the whole vessel and the transfers between compartments do not enter.
  return Derived(static_cast<double>(c.AirTable[1][casedata::kH2O][casedata::OUT]) -
                 static_cast<double>(c.AirTable[kCompartments][casedata::kH2O][casedata::SUPPLY]));
}

ResultReader::ResultReader(const Case& c, const std::vector<const ResultName*>& results)
    : case_(&c) {
  // The two vectors grow together, so index i means the same result in both. The addresses taken
  // here point into `c` itself and show each later run without a new lookup.
  for (const ResultName* r : results) {
    cells_.push_back(StoredCell(c, r->source));
    sources_.push_back(r->source);
  }
}

const std::vector<ResultName>& AllResults() {
  // Built at the first call, which the language makes safe between threads, and never changed
  // afterwards. The pointers handed out by the lookups therefore stay valid and can stand for a
  // result's identity.
  static const std::vector<ResultName> results = MakeResults();
  return results;
}

const ResultName* FindResult(std::string_view name) {
  // A linear search over the whole registry: look names up once before a series of runs, not
  // within it.
  for (const ResultName& r : AllResults()) {
    if (format::EqualIgnoringCase(r.name, name)) return &r;
  }
  return nullptr;
}

const ResultName& ResultNamed(std::string_view name) {
  const ResultName* r = FindResult(name);
  if (r == nullptr) throw UnknownResult("unknown result \"" + format::ShownText(name) + "\"");
  return *r;
}

std::vector<const ResultName*> ResultsNamed(const std::vector<std::string_view>& names) {
  std::vector<const ResultName*> chosen;
  for (const std::string_view name : names) {
    const ResultName* r = &ResultNamed(name);
    // Comparing the pointers also catches a repeat in other letter case: "cooling_load_1" and
    // "COOLING_LOAD_1" find the same entry. The message then gives the registry's spelling, not
    // the caller's.
    if (std::find(chosen.begin(), chosen.end(), r) != chosen.end()) {
      throw InputError(r->name + " is named twice");
    }
    chosen.push_back(r);
  }
  return chosen;
}

namespace {

// The result that reads `source`; every stored cell and member has one.
const ResultName* ResultAt(const ResultSource& source) {
  const std::vector<ResultName>& all = AllResults();
  // The comparison covers every field of the source, the unused ones included, so these must keep
  // their defaults. A source that matches nothing gives nullptr, which the default lists below
  // would pass on unchecked.
  const auto found =
      std::find_if(all.begin(), all.end(), [&](const ResultName& r) { return r.source == source; });
  return found == all.end() ? nullptr : &*found;
}

const ResultName* CoolingLoad(int k) {
  return ResultAt(
      {ResultSource::Kind::kCompartment, k, 0, 0, &casedata::CompartmentResult::CoolingLoad});
}

}  // namespace

std::vector<const ResultName*> DefaultSweepResults() {
  using Kind = ResultSource::Kind;
  std::vector<const ResultName*> chosen;
  // The loads of all compartments come first, then three columns for each compartment; with three
  // compartments that makes 3 + 3 * 3 = 12 columns.
  for (int k = 1; k <= kCompartments; ++k) chosen.push_back(CoolingLoad(k));
  for (int k = 1; k <= kCompartments; ++k) {
    chosen.push_back(ResultAt({Kind::kAirCell, k, casedata::kO2, casedata::OUT}));
    chosen.push_back(ResultAt({Kind::kAirCell, k, casedata::kH2O, casedata::OUT}));
    chosen.push_back(ResultAt({Kind::kSolidCell, k, casedata::kWater, casedata::OUT}));
  }
  return chosen;
}

std::vector<const ResultName*> DefaultStudyResults() {
  std::vector<const ResultName*> chosen;
  for (int k = 1; k <= kCompartments; ++k) chosen.push_back(CoolingLoad(k));
  return chosen;
}

std::string InputUnit(const InputKey& key) {
  using Kind = InputKey::Kind;
  switch (key.kind) {
    // The name tables are indexed by the item itself, which works because their element 0 is a
    // placeholder and row numbers start at 1.
    case Kind::kInletAir:
      // The inlet air is rows kFlowRate to kRelHumidity of an air table.
      return std::string(kAirRowNames[static_cast<std::size_t>(key.item)].unit);
    case Kind::kFeedWaste:
      return key.item == casedata::kTotalMass   ? "kg"
             : key.item == casedata::kSolidTemp ? "C"
                                                : "% by weight";
    case Kind::kCompartment:
      // Compartment rows are left to the text table after the switch; there key.item is the
      // compartment's number and the letter picks the row.
      break;
  }
  return std::string(TextsOf(key).unit);
}

std::string InputMeaning(const InputKey& key) {
  using Kind = InputKey::Kind;
  switch (key.kind) {
    case Kind::kInletAir:
      return key.item == casedata::kFlowRate  ? "inlet air flow rate"
             : key.item == casedata::kAirTemp ? "inlet air dry-bulb temperature"
                                              : "inlet air relative humidity (0 to 1)";
    case Kind::kFeedWaste: {
      if (key.item == casedata::kTotalMass) return "inlet waste batch weight (one day's)";
      // The solid table's names of the components, in words.
      std::string name(kSolidRowNames[static_cast<std::size_t>(key.item)].name);
      // Works on a copy of the name; the table's own text, which forms the result names, keeps its
      // underscores.
      std::replace(name.begin(), name.end(), '_', ' ');
      return "inlet waste " + name;
    }
    case Kind::kCompartment:
      break;
  }
  const RowTexts& texts = TextsOf(key);
  // The number goes between the two texts: water added in compartment 2 reads "water added of
  // compartment 2", and the inside temperature has its remark after the number.
  return std::string(texts.before) + std::to_string(key.item) + std::string(texts.after);
}

std::string InputLabel(const InputKey& key) {
  using Kind = InputKey::Kind;
  switch (key.kind) {
    case Kind::kInletAir:
      // The item is not checked against the table's size: it must be a valid item of the inlet
      // air, 1 to 3.
      return std::string(kAirLabels[static_cast<std::size_t>(key.item)]);
    case Kind::kFeedWaste:
      return std::string(kWasteLabels[static_cast<std::size_t>(key.item)]);
    case Kind::kCompartment:
      break;
  }
  return std::string(TextsOf(key).label);
}

bool IsTemperature(const InputKey& key) {
  // The unit text decides, so it is more than a display string: StepOf in the sensitivity study
  // moves whatever has unit "C" by kelvins and lets it fall below 0. Rewording that unit would
  // turn temperatures into relative steps.
  return InputUnit(key) == "C";
}

std::string InputGroup(const InputKey& key) {
  switch (key.kind) {
    case InputKey::Kind::kInletAir:
      return "air";
    case InputKey::Kind::kFeedWaste:
      return "waste";
    case InputKey::Kind::kCompartment:
      break;
  }
  return "compartment " + std::to_string(key.item);
}

std::string ResultGroup(const ResultName& result) {
  const int k = result.source.k;
  return k >= 1 && k <= kCompartments ? "compartment " + std::to_string(k) : "vessel";
}

std::string_view ResultKind(const ResultName& result) {
  using Kind = ResultSource::Kind;
  const ResultSource& s = result.source;
  switch (s.kind) {
    case Kind::kAirCell:
      // Whatever is not named here counts as a gas, so a new row of the air table that is no gas
      // needs a test of its own.
      return s.row == casedata::kFlowRate                                 ? "flows"
             : s.row == casedata::kAirTemp                                ? "temperatures"
             : s.row == casedata::kRelHumidity || s.row == casedata::kH2O ? "moisture"
                                                                          : "gas";
    case Kind::kSolidCell:
      return s.row == casedata::kSolidTemp      ? "temperatures"
             : s.row == casedata::kWater        ? "moisture"
             : s.row == casedata::kSpecificHeat ? "other"
                                                : "flows";
    case Kind::kCompartment: {
      using R = casedata::CompartmentResult;
      // Heats are recognised by their unit, before any member is looked at, so a new field in
      // kJ/day falls under "loads" by itself, while one in another unit becomes "other" until it
      // is named below.
      if (result.unit == "kJ/day") return "loads";
      if (s.member == &R::Co2Produced || s.member == &R::O2Consumed) return "gas";
      return s.member == &R::WaterProduced ? "moisture" : "other";
    }
    case Kind::kExhaustO2:
    case Kind::kExhaustCo2:
      return "gas";
    case Kind::kCoolingLoadTotal:
      return "loads";
    case Kind::kMoisture:
    case Kind::kWaterUptake:
    case Kind::kWaterEvaporatedTotal:
      break;
  }
  return "moisture";
}

// Only a RunFault becomes an outcome; any other exception passes through to the caller. The case
// is changed in place, and after a stop its tables may be partly filled, so callers check the
// outcome's message before they read results. A default RunOutcome stands for a run that went
// through.
RunOutcome RunCase(casedata::Case& c, Engine& engine) {
  try {
    engine.Run(c);
    return {};
  } catch (const simulation::RunFault& e) {
    return {StoppedRunOf(c, e)};
  }
}

}  // namespace studies
