#include "studies/overrides.h"

#include <cmath>
#include <optional>

#include "format/number_text.h"
#include "format/shown_text.h"

namespace studies {

namespace {

// The inlet waste editor's keys for items 1 to 14.
constexpr std::string_view kWasteKeys = casedata::kFeedKeys;
// A sweep whose last step falls short of TO by this share of a step still
// reaches TO: 0:0.3:0.1 has four runs, although 0.3 / 0.1 is 2.9999999999999996.
constexpr double kStepSlack = 1e-9;
// A message shows this much of an option's whole text, and a key or a value
// of it up to format::kShownFieldLength.
constexpr std::size_t kShownOptionLength = 40;

char Upper(char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = Upper(ch);
  return out;
}

// The compartment row of that letter, or nullptr.
const casedata::SettingsRow* RowOf(char letter) {
  for (const casedata::SettingsRow& row : casedata::kSettingsRows) {
    if (row.letter == letter) return &row;
  }
  return nullptr;
}

std::optional<InputKey> KeyOf(std::string_view text) {
  const std::string name = UpperCase(text);
  const std::string_view s(name);
  using Kind = InputKey::Kind;
  if (s.starts_with("AIR.") && s.size() == 5 && s[4] >= '1' &&
      s[4] < '1' + casedata::kInletAirItems) {
    return InputKey{Kind::kInletAir, s[4] - '0'};
  }
  if (s.starts_with("WASTE.") && s.size() == 7) {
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

// Every key, as ranges: "air.1 to air.3, waste.1 to waste.9, waste.A to
// waste.E and A1 to E3" (the waste's digit and letter keys apart).
std::string KeyRanges() {
  using Kind = InputKey::Kind;
  const int digits = static_cast<int>(kWasteKeys.find_first_not_of("0123456789"));
  return Range({Kind::kInletAir, 1}, {Kind::kInletAir, casedata::kInletAirItems}) + ", " +
         Range({Kind::kFeedWaste, 1}, {Kind::kFeedWaste, digits}) + ", " +
         Range({Kind::kFeedWaste, digits + 1}, {Kind::kFeedWaste, casedata::kFeedInputs}) +
         " and " +
         Range(
             {Kind::kCompartment, 1, casedata::kSettingsRows.front().letter},
             {Kind::kCompartment, casedata::kCompartments, casedata::kSettingsRows.back().letter});
}

}  // namespace

std::string InputKey::Name() const {
  switch (kind) {
    case Kind::kInletAir:
      return "air." + std::to_string(item);
    case Kind::kFeedWaste:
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
  const auto k = static_cast<std::size_t>(key.item);
  if (key.kind == InputKey::Kind::kInletAir) {
    return c.AirTable[casedata::kCompartments][key.item][casedata::SUPPLY];  // InletAir(item)
  }
  if (key.kind == InputKey::Kind::kFeedWaste) return c.FeedWaste[k];
  return (c.*(SettingsRowOf(key).values))[k];
}

}  // namespace

float& InputCell(casedata::Case& c, const InputKey& key) {
  return CellOf(c, key);
}

float InputValue(const casedata::Case& c, const InputKey& key) {
  return CellOf(c, key);
}

InputKey ParseKey(std::string_view text, std::string_view what) {
  if (const std::optional<InputKey> key = KeyOf(text)) return *key;
  throw InputError(std::string(what) + ": unknown key \"" + format::ShownText(text) +
                   "\" (the keys are " + KeyRanges() + ")");
}

double ParseNumber(std::string_view text, std::string_view what) {
  const std::optional<double> number = format::ParseNumberField(text);
  if (!number) {
    throw InputError(std::string(what) + ": \"" + format::ShownText(text) + "\" is not a number");
  }
  if (!format::ToStoredFloat(*number)) {
    throw InputError(std::string(what) + ": " + format::ShownText(text) +
                     " is outside the single-precision range");
  }
  return *number;
}

float ParseValue(std::string_view text, std::string_view what) {
  return static_cast<float>(ParseNumber(text, what));
}

Setting ParseSetting(std::string_view text) {
  const std::string what = "--set " + format::ShownText(text, kShownOptionLength);
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) throw InputError(what + ": expected KEY=VALUE");
  const InputKey key = ParseKey(text.substr(0, equals), what);
  return {key, ParseValue(text.substr(equals + 1), what)};
}

void ApplySettings(casedata::Case& c, const std::vector<Setting>& settings) {
  for (const Setting& s : settings) InputCell(c, s.key) = s.value;
}

bool ParseModelSetting(std::string_view text, ModelSettings& settings) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string key = UpperCase(text.substr(0, equals));
  const bool organics = key == "HEAT.ORGANICS";
  const bool o2 = key == "HEAT.O2";
  if (!organics && !o2 && key != "PRESSURE") return false;

  const std::string what = "--set " + format::ShownText(text, kShownOptionLength);
  const float value = ParseValue(text.substr(equals + 1), what);
  simulation::ModelOptions& model = settings.model;
  if (organics || o2) {
    // The oxidation releases heat: none, or heat taken up, is no heat of it.
    if (!(value > 0)) throw InputError(what + ": the heat must be above 0 kJ/kg");
    if (organics ? model.heat_per_kg_o2.has_value() : model.heat_per_kg_organics.has_value()) {
      throw InputError(what + ": heat.organics and heat.o2 exclude each other");
    }
    (organics ? model.heat_per_kg_organics : model.heat_per_kg_o2) = value;
    return true;
  }
  // A pressure of 0 or below has no air in it. One at or below a stream's
  // vapour pressure stops that run, as the engine stops at 14.7 psia.
  const auto psia = static_cast<float>(static_cast<double>(value) / kKpaPerPsia);
  if (!(psia > 0)) throw InputError(what + ": the pressure must be above 0 kPa");
  settings.pressure_psia = psia;
  return true;
}

void ApplyModelSettings(Engine& engine, const ModelSettings& settings) {
  engine.model = settings.model;
  if (settings.pressure_psia) engine.pk.TotalPressure = *settings.pressure_psia;
}

float Sweep::ValueAt(std::size_t i) const {
  return static_cast<float>(from + static_cast<double>(i) * step);
}

std::size_t Sweep::DistinctValues() const {
  // FROM + i * STEP and its rounding to a float are monotonic in i, so a
  // repeated value repeats the one before it.
  std::size_t distinct = runs > 0 ? 1 : 0;
  for (std::size_t i = 1; i < runs; ++i) {
    if (ValueAt(i) != ValueAt(i - 1)) ++distinct;
  }
  return distinct;
}

Sweep ParseSweep(std::string_view text) {
  const std::string what = "--sweep " + format::ShownText(text, kShownOptionLength);
  const std::size_t equals = text.find('=');
  const std::size_t colon1 = text.find(':', equals == std::string_view::npos ? 0 : equals);
  const std::size_t colon2 = colon1 == std::string_view::npos ? colon1 : text.find(':', colon1 + 1);
  if (equals == std::string_view::npos || colon1 == std::string_view::npos ||
      colon2 == std::string_view::npos) {
    throw InputError(what + ": expected KEY=FROM:TO:STEP");
  }
  Sweep sweep;
  sweep.key = ParseKey(text.substr(0, equals), what);
  sweep.from = ParseNumber(text.substr(equals + 1, colon1 - equals - 1), what);
  const double to = ParseNumber(text.substr(colon1 + 1, colon2 - colon1 - 1), what);
  sweep.step = ParseNumber(text.substr(colon2 + 1), what);
  if (sweep.step == 0) throw InputError(what + ": STEP must not be 0");
  const double steps = (to - sweep.from) / sweep.step;
  if (steps < -kStepSlack) throw InputError(what + ": STEP leads away from TO");
  if (!(steps + 1 <= static_cast<double>(kMaxSweepRuns))) {
    throw InputError(what + ": more than " + std::to_string(kMaxSweepRuns) + " runs");
  }
  sweep.runs = static_cast<std::size_t>(std::floor(steps + kStepSlack)) + 1;
  return sweep;
}

std::string RepeatedValuesWarning(const Sweep& sweep, std::string_view text) {
  const std::size_t distinct = sweep.DistinctValues();
  if (distinct == sweep.runs) return "";
  return "--sweep " + format::ShownText(text, kShownOptionLength) +
         ": STEP is below the single-precision resolution of the values: " +
         std::to_string(distinct) + " distinct values in " + std::to_string(sweep.runs) + " runs";
}

}  // namespace studies
