/*
 * Turns the text names of study inputs into keys, and keys into references to cells of a case, so
 * that one run can differ from another. FindKey parses a name, ApplySettings writes values through
 * InputCell, and MakeSweep lays out a series of values for one key. Model settings take a separate
 * path: they collect in a ModelSettings and reach the engine only through ApplyModelSettings. Bad
 * names and values are reported by throwing InputError. Nothing is kept between calls; the caller
 * owns the case, the settings and the engine.
 */
#include "studies/overrides.h"

#include <cmath>
#include <optional>

#include "format/case_fold.h"
#include "format/shown_text.h"

namespace studies {

namespace {

// The inlet waste editor's keys for items 1 to 14.
constexpr std::string_view kWasteKeys = casedata::kFeedKeys;
// A sweep whose last step falls short of TO by this share of a step still
// reaches TO: 0:0.3:0.1 has four runs, although 0.3 / 0.1 is 2.9999999999999996.
constexpr double kStepSlack = 1e-9;
// The compartment row of that letter, or nullptr.
const casedata::SettingsRow* RowOf(char letter) {
  for (const casedata::SettingsRow& row : casedata::kSettingsRows) {
    if (row.letter == letter) return &row;
  }
  return nullptr;
}

std::optional<InputKey> KeyOf(std::string_view text) {
  // The keys and row letters are matched in upper case. The view below points into this string, so
  // it must outlive every use of the view.
  const std::string name = format::UpperCase(text);
  const std::string_view s(name);
  using Kind = InputKey::Kind;
  if (s.starts_with("AIR.") && s.size() == 5 && s[4] >= '1' &&
      s[4] < '1' + casedata::kInletAirItems) {
    return InputKey{Kind::kInletAir, s[4] - '0'};
  }
  if (s.starts_with("WASTE.") && s.size() == 7) {
    // The position in the key string gives the item, counted from 1: "waste.b" finds B at position
    // 10, after 1 to 9 and A, and so names item 11.
    const std::size_t n = kWasteKeys.find(s[6]);
    if (n != std::string_view::npos) return InputKey{Kind::kFeedWaste, static_cast<int>(n) + 1};
    return std::nullopt;
  }
  if (s.size() == 2 && RowOf(s[0]) != nullptr && s[1] >= '1' &&
      s[1] < '1' + casedata::kCompartments) {
    return InputKey{Kind::kCompartment, s[1] - '0', s[0]};
  }
  return std::nullopt;
}

// "air.1 to air.3".
std::string Range(const InputKey& first, const InputKey& last) {
  return first.Name() + " to " + last.Name();
}

}  // namespace

// The waste's digit and letter keys apart.
std::vector<std::string> KeyRangeTexts() {
  using Kind = InputKey::Kind;
  // The position of the first letter equals the count of digit keys, 9, so waste.A is item 10.
  const int digits = static_cast<int>(kWasteKeys.find_first_not_of("0123456789"));
  return {
      Range({Kind::kInletAir, 1}, {Kind::kInletAir, casedata::kInletAirItems}),
      Range({Kind::kFeedWaste, 1}, {Kind::kFeedWaste, digits}),
      Range({Kind::kFeedWaste, digits + 1}, {Kind::kFeedWaste, casedata::kFeedInputs}),
      Range({Kind::kCompartment, 1, casedata::kSettingsRows.front().letter},
            {Kind::kCompartment, casedata::kCompartments, casedata::kSettingsRows.back().letter}),
  };
}

std::string KeyRanges() {
  const std::vector<std::string> ranges = KeyRangeTexts();
  std::string text;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) text += i + 1 == ranges.size() ? " and " : ", ";
    text += ranges[i];
  }
  return text;
}

std::string InputKey::Name() const {
  switch (kind) {
    case Kind::kInletAir:
      return "air." + std::to_string(item);
    case Kind::kFeedWaste:
      // The inverse of the lookup in KeyOf. The item must be at least 1, or the index wraps round.
      return std::string("waste.") + kWasteKeys[static_cast<std::size_t>(item - 1)];
    case Kind::kCompartment:
      break;
  }
  return std::string(1, row) + std::to_string(item);
}

std::vector<InputKey> AllInputKeys() {
  using Kind = InputKey::Kind;
  std::vector<InputKey> keys;
  for (int i = 1; i <= casedata::kInletAirItems; ++i) keys.push_back({Kind::kInletAir, i});
  for (int i = 1; i <= casedata::kFeedInputs; ++i) keys.push_back({Kind::kFeedWaste, i});
  for (const casedata::SettingsRow& row : casedata::kSettingsRows) {
    for (int k = 1; k <= casedata::kCompartments; ++k) {
      keys.push_back({Kind::kCompartment, k, row.letter});
    }
  }
  return keys;
}

const casedata::SettingsRow& SettingsRowOf(const InputKey& key) {
  // A key of another kind has no row, so it ends in the same error as an unknown letter.
  const casedata::SettingsRow* row =
      key.kind == InputKey::Kind::kCompartment ? RowOf(key.row) : nullptr;
  if (row == nullptr) {
    throw InputError("unknown key \"" + format::ShownText(key.Name()) +
                     "\" (the compartment rows are " + casedata::kSettingsRows.front().letter +
                     " to " + casedata::kSettingsRows.back().letter + ")");
  }
  return *row;
}

namespace {

// The cell of `key` in a case or a const case.
template <typename CaseType>
auto& CellOf(CaseType& c, const InputKey& key) {
  // The item is used as the index unshifted, since the tables count from 1. Only the row letter is
  // checked on the way, not the item's range.
  const auto k = static_cast<std::size_t>(key.item);
  if (key.kind == InputKey::Kind::kInletAir) {
    return c.AirTable[casedata::kCompartments][key.item][casedata::SUPPLY];  // InletAir(item)
  }
  if (key.kind == InputKey::Kind::kFeedWaste) return c.FeedWaste[k];
  return (c.*(SettingsRowOf(key).values))[k];
}

}  // namespace

// The reference points into the case and is good only as long as the case is.
float& InputCell(casedata::Case& c, const InputKey& key) {
  return CellOf(c, key);
}

float InputValue(const casedata::Case& c, const InputKey& key) {
  return CellOf(c, key);
}

InputKey FindKey(std::string_view name) {
  if (const std::optional<InputKey> key = KeyOf(name)) return *key;
  throw InputError("unknown key \"" + format::ShownText(name) + "\" (the keys are " + KeyRanges() +
                   ")");
}

void ApplySettings(casedata::Case& c, const std::vector<Setting>& settings) {
  // Settings apply in order, so the last one for a repeated key wins. If a key throws, those
  // before it stay applied.
  for (const Setting& s : settings) InputCell(c, s.key) = s.value;
}

std::optional<ModelSetting> FindModelSetting(std::string_view name) {
  for (const ModelSettingName& setting : kModelSettingNames) {
    if (format::EqualIgnoringCase(name, setting.name)) return setting.which;
  }
  return std::nullopt;
}

void SetModelSetting(ModelSettings& settings, ModelSetting which, float value) {
  simulation::ModelOptions& model = settings.model;
  if (which != ModelSetting::kPressure) {
    const bool organics = which == ModelSetting::kHeatOrganics;
    // The oxidation releases heat: none, or heat taken up, is no heat of it.
    if (!(value > 0)) throw InputError("the heat must be above 0 kJ/kg");
    // Only the other heat is looked at, so setting the same heat twice replaces its value.
    if (organics ? model.heat_per_kg_o2.has_value() : model.heat_per_kg_organics.has_value()) {
      throw InputError("heat.organics and heat.o2 exclude each other");
    }
    (organics ? model.heat_per_kg_organics : model.heat_per_kg_o2) = value;
    return;
  }
  // A pressure of 0 or below has no air in it. One at or below a stream's
  // vapour pressure stops that run, as the engine stops at 14.7 psia.
  const auto psia = static_cast<float>(static_cast<double>(value) / kKpaPerPsia);
  // Tested after the conversion, so a positive value too small for a float is refused as well. The
  // negated comparison also catches NaN.
  if (!(psia > 0)) throw InputError("the pressure must be above 0 kPa");
  settings.pressure_psia = psia;
}

void ApplyModelSettings(Engine& engine, const ModelSettings& settings) {
  engine.model = settings.model;
  // Without a pressure the engine keeps the one it has, whereas its model is replaced whole.
  if (settings.pressure_psia) engine.pk.TotalPressure = *settings.pressure_psia;
}

float BuiltInPressurePsia() {
  return Engine().pk.TotalPressure;
}

double BuiltInPressureKpa() {
  return static_cast<double>(BuiltInPressurePsia()) * kKpaPerPsia;
}

float Sweep::ValueAt(std::size_t i) const {
  // Multiplying by the index, rather than adding the step run after run, keeps rounding errors
  // from building up.
  return static_cast<float>(from + static_cast<double>(i) * step);
}

// From 16777216 to 16777218 by 0.5 there are five runs but two distinct values, because floats
// there lie 2 apart.
std::size_t Sweep::DistinctValues() const {
  // FROM + i * STEP and its rounding to a float are monotonic in i, so a
  // repeated value repeats the one before it.
  std::size_t distinct = runs > 0 ? 1 : 0;
  for (std::size_t i = 1; i < runs; ++i) {
    if (ValueAt(i) != ValueAt(i - 1)) ++distinct;
  }
  return distinct;
}

Sweep MakeSweep(const InputKey& key, double from, double to, double step) {
  if (step == 0) throw InputError("STEP must not be 0");
  // The signs cancel for a falling sweep: 10 to 0 by -2 gives 5 steps.
  const double steps = (to - from) / step;
  if (steps < -kStepSlack) throw InputError("STEP leads away from TO");
  // Written negated so that NaN and infinity fail too. It must come before the conversion to an
  // integer below, which is undefined for values out of range.
  if (!(steps + 1 <= static_cast<double>(kMaxSweepRuns))) {
    throw InputError("more than " + std::to_string(kMaxSweepRuns) + " runs");
  }
  Sweep sweep;
  sweep.key = key;
  sweep.from = from;
  sweep.step = step;
  // One more run than whole steps, as FROM itself is a run: 0 to 1 by 0.3 has 3 whole steps and 4
  // runs, ending at 0.9. Equal ends give one run.
  sweep.runs = static_cast<std::size_t>(std::floor(steps + kStepSlack)) + 1;
  return sweep;
}

std::string RepeatedValuesWarning(const Sweep& sweep) {
  const std::size_t distinct = sweep.DistinctValues();
  if (distinct == sweep.runs) return "";
  return "STEP is below the single-precision resolution of the values: " +
         std::to_string(distinct) + " distinct values in " + std::to_string(sweep.runs) + " runs";
}

}  // namespace studies
