// What cannot be among the inputs of a case: the values each input can
// physically take, and the checks across inputs (the waste's composition
// summing to 100 %, a bypass no larger than the air supplied).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/case_data.h"
#include "studies/closure_check.h"
#include "studies/overrides.h"

namespace studies {

// Absolute zero, degrees C: every temperature of the case lies above it.
inline constexpr double kAbsoluteZeroC = -273.15;

// The values an input can take: from `min` (or above it, when `above`) to
// `max`, each bound absent when the input is unbounded on that side.
struct InputRange {
  std::optional<double> min;
  std::optional<double> max;
  bool above = false;    // min itself cannot be (absolute zero)
  std::string_view why;  // the range in words: "a flow is 0 or more"
  std::string_view below_why;
  std::string_view above_why;

  // Whether `value` lies within the range (NaN does not), the bounds taken
  // as the case stores them: -273.15 typed is absolute zero.
  bool Holds(float value) const;
};

// The range of `key`: flows, weights and water added from 0; shares by
// weight and CO2 contents 0 to 100 %; the relative humidity 0 to 1;
// temperatures above absolute zero; a bypass from 0 (the air it may take
// at most is checked across inputs).
InputRange RangeOf(const InputKey& key);

// An input that cannot be. `input` is its key's name, or for the waste's
// composition the range of keys it sums ("waste.3 to waste.E"); `value`
// the value, or that sum, as the shortest text of the float.
struct ImpossibleInput {
  std::string input;
  std::string value;
  std::string why;
  std::vector<InputKey> keys;  // the inputs it concerns
};

// The inputs of `c` outside their range, in the order of the keys; then the
// waste's components (water to NH3, each % of the batch weight) when they do
// not sum to 100 % within kCompositionSlack, and compartment 3's bypass when
// it is above the inlet air flow it takes from.
std::vector<ImpossibleInput> ImpossibleInputs(const casedata::Case& c);

// How far from 100 % the waste's components may sum: twelve shares each
// given to 0.1 % can be 0.6 % off.
inline constexpr double kCompositionSlack = 0.6;

// Those of `found` that concern one of `keys` (the inputs a solve found).
std::vector<ImpossibleInput> ConcerningKeys(const std::vector<ImpossibleInput>& found,
                                            const std::vector<InputKey>& keys);

// An input to look at for what cannot be, and why.
struct LookAt {
  std::string input;
  std::string why;
};

// The inputs that explain the `inputs` and `results` of the run in `c` that
// cannot be, each once, in the order of what they explain: an input that
// cannot be itself; for a result, the input that makes it (a CO2 content
// that takes more O2 than the air brings or less CO2 than it has, a bypass
// that takes more air than is supplied, too little water added for what the
// air takes up, the inlet air or waste), skipping a result that only
// carries on one before it (the air runs from compartment 3 to 1, the waste
// from 1 to 3).
std::vector<LookAt> InputsToLookAt(const casedata::Case& c,
                                   const std::vector<ImpossibleInput>& inputs,
                                   const std::vector<ImpossibleResult>& results);

}  // namespace studies
