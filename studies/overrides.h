// The inputs a study changes, named as the editors name them: air.1
// to air.3 (inlet air), waste.1 to waste.9 and waste.A to waste.E (inlet
// waste), and the compartment coordinates A1 to E3 (rows A inside
// temperature, B CO2 content, C air bypass, D water added, E water
// temperature; the digit is the compartment). Names are case-insensitive.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/case_data.h"
#include "simulation/model_options.h"
#include "studies/case_run.h"
#include "studies/input_error.h"

namespace studies {

// One input cell of the case.
struct InputKey {
  enum class Kind { kInletAir, kFeedWaste, kCompartment };
  Kind kind = Kind::kInletAir;
  int item = 1;  // inlet air 1-3, waste 1-14, or the compartment 1-3
  // The compartment row's letter in casedata's kSettingsRows; 0 for the
  // other kinds.
  char row = 0;

  // "air.1", "waste.A", "B2".
  std::string Name() const;
  bool operator==(const InputKey&) const = default;
};

// The values of a compartment row in a case.
using SettingsValues = decltype(casedata::SettingsRow::values);

// The letter of the compartment row of `values`, from casedata's
// kSettingsRows. A member that is no row there fails the build.
consteval char RowLetter(SettingsValues values) {
  for (const casedata::SettingsRow& row : casedata::kSettingsRows) {
    if (row.values == values) return row.letter;
  }
  throw std::logic_error("no compartment row");
}

// The compartment row that `key` names: its entry in casedata's
// kSettingsRows. Throws InputError for a letter that names no row there.
const casedata::SettingsRow& SettingsRowOf(const InputKey& key);

// Every input cell, in the order of the editors: air.1-3, waste.1-E, then
// the compartment table row by row (A1, A2, A3, B1, ...).
std::vector<InputKey> AllInputKeys();

// The cell that `key` names, and its value.
float& InputCell(casedata::Case& c, const InputKey& key);
float InputValue(const casedata::Case& c, const InputKey& key);

// The input that `name` names, in any case ("a1", "Waste.b"). Throws
// InputError "unknown key \"NAME\" (the keys are ...)" for any other name.
InputKey FindKey(std::string_view name);
// Every key, as ranges: "air.1 to air.3", "waste.1 to waste.9", "waste.A to
// waste.E", "A1 to E3"; and those in one list, the last joined by "and".
std::vector<std::string> KeyRangeTexts();
std::string KeyRanges();

// A change of one input before the run.
struct Setting {
  InputKey key;
  float value = 0;
};
void ApplySettings(casedata::Case& c, const std::vector<Setting>& settings);

// kPa in one psia: 4.4482216152605 N of one pound-force on 0.00064516 m^2.
inline constexpr double kKpaPerPsia = 6.894757293168361;

// A setting of the model, not a cell of the case: heat.organics (kJ released
// per kg of organic matter oxidised), heat.o2 (kJ per kg of O2 consumed) and
// pressure (the barometric pressure, kPa). Each value must be above 0; the
// two heats exclude each other.
enum class ModelSetting { kHeatOrganics, kHeatO2, kPressure };
// Each model setting: its name, its unit and what it is.
struct ModelSettingName {
  ModelSetting which;
  std::string_view name;
  std::string_view unit;
  std::string_view meaning;
};
inline constexpr ModelSettingName kModelSettingNames[] = {
    {ModelSetting::kHeatOrganics, "heat.organics", "kJ/kg",
     "heat released per kg of organic matter oxidised"},
    {ModelSetting::kHeatO2, "heat.o2", "kJ/kg O2", "heat released per kg of O2 consumed"},
    {ModelSetting::kPressure, "pressure", "kPa", "barometric pressure"},
};
struct ModelSettings {
  simulation::ModelOptions model;
  std::optional<float> pressure_psia;
};
// The model setting of that name, in any case; nothing for any other name.
std::optional<ModelSetting> FindModelSetting(std::string_view name);
// Sets `which` to `value` in `settings`, a value set before replaced.
// Throws InputError for a value that is no heat or pressure, or for a heat
// when the other is set.
void SetModelSetting(ModelSettings& settings, ModelSetting which, float value);
// The engine's model and, when set, its total pressure.
void ApplyModelSettings(Engine& engine, const ModelSettings& settings);

// The pressure the engine keeps when none is set, psia and kPa.
float BuiltInPressurePsia();
double BuiltInPressureKpa();

// The most runs one sweep may ask for.
inline constexpr std::size_t kMaxSweepRuns = 10'000'000;

// A sweep of one input: FROM, FROM + STEP, ... up to TO (a STEP that lands
// on TO within rounding includes it).
struct Sweep {
  InputKey key;
  double from = 0;
  double step = 0;
  std::size_t runs = 0;
  // The value of run `i` (from 0), as the case stores it.
  float ValueAt(std::size_t i) const;
  // How many of the runs' values differ: fewer than `runs` when STEP is below
  // the single-precision resolution of the values, so that runs repeat one.
  std::size_t DistinctValues() const;
};
// The sweep of `key` from `from` to `to` by `step`. Throws InputError for a
// STEP of 0, one leading away from TO, or more than kMaxSweepRuns runs.
Sweep MakeSweep(const InputKey& key, double from, double to, double step);

// Why the runs of `sweep` repeat a value, with how many distinct values they
// have; empty when every run has a value of its own.
std::string RepeatedValuesWarning(const Sweep& sweep);

}  // namespace studies
