/*
 * Checks a study request and completes it in place, throwing a RequestError at the first fault
 * found. ValidateStudyRequest runs the passes in order: CheckValues looks at each part by itself,
 * CheckParts at how the parts combine, and CheckMoved at the inputs the chosen study moves. Later
 * passes lean on earlier ones: once CheckParts returns, at most one study is set. Defaults go in
 * only where a list was left empty.
 */
#include "studies/study_request.h"

#include <utility>

#include "studies/sensitivity.h"

namespace studies {

namespace {

using Fault = RequestError::Fault;

// The value checks of each part, again on what a front end built: the
// request may come from anywhere.
void CheckValues(const StudyRequest& r) {
  // Runs one part's check and gives a plain InputError the part it lacks, keeping its message, so
  // the checks below need not name their part.
  const auto at = [](RequestPart part, auto check) {
    try {
      check();
    } catch (const RequestError&) {
      // RequestError derives from InputError, so this handler has to come first; otherwise a fault
      // already assigned would be relabelled as kValue.
      throw;
    } catch (const InputError& e) {
      throw RequestError(part, Fault::kValue, e.what());
    }
  };
  at(RequestPart::kSettings, [&] {
    const simulation::ModelOptions& m = r.model.model;
    if (m.heat_per_kg_organics && m.heat_per_kg_o2) {
      throw InputError("heat.organics and heat.o2 exclude each other");
    }
    for (const std::optional<float>& heat : {m.heat_per_kg_organics, m.heat_per_kg_o2}) {
      // Written as !(x > 0) rather than x <= 0 so that NaN is refused too; the pressure test does
      // the same.
      if (heat && !(*heat > 0)) throw InputError("the heat must be above 0 kJ/kg");
    }
    if (r.model.pressure_psia && !(*r.model.pressure_psia > 0)) {
      throw InputError("the pressure must be above 0 kPa");
    }
  });
  if (r.sweep) {
    at(RequestPart::kSweep, [&] {
      if (r.sweep->step == 0) throw InputError("STEP must not be 0");
      if (r.sweep->runs == 0 || r.sweep->runs > kMaxSweepRuns) {
        throw InputError("from 1 to " + std::to_string(kMaxSweepRuns) + " runs");
      }
    });
  }
  at(RequestPart::kSolve, [&] {
    // Called only for its throw when lo is not below hi; the value returned is dropped.
    for (const SolveInput& in : r.solves) MakeSolveInput(in.key, in.lo, in.hi);
  });
  at(RequestPart::kTarget, [&] {
    for (const SolveTarget& t : r.targets) {
      if (t.result == nullptr) throw InputError("a target names no result");
    }
  });
  if (r.sensitivity_pct) {
    at(RequestPart::kSensitivity, [&] { CheckSensitivityPct(*r.sensitivity_pct); });
  }
  if (r.monte_carlo_runs) {
    at(RequestPart::kMonteCarlo, [&] {
      if (*r.monte_carlo_runs == 0 || *r.monte_carlo_runs > kMaxMonteCarloRuns) {
        throw InputError("from 1 to " + std::to_string(kMaxMonteCarloRuns) + " runs");
      }
    });
  }
  at(RequestPart::kVary, [&] {
    for (const VaryInput& v : r.varied) {
      // The kind's number indexes kDistributionForms, so the enum and that table must stay in the
      // same order.
      MakeDistribution(kDistributionForms[static_cast<int>(v.dist.kind)], v.dist.p);
    }
  });
  at(RequestPart::kResults, [&] {
    for (std::size_t i = 0; i < r.results.size(); ++i) {
      // The null test comes before the name is read below; entries before i have already passed
      // it.
      if (r.results[i] == nullptr) throw InputError("a result of the list names none");
      for (std::size_t j = 0; j < i; ++j) {
        if (r.results[i] == r.results[j]) throw InputError(r.results[i]->name + " is named twice");
      }
    }
  });
}

// One study at most, and each part with a study it goes with.
void CheckParts(const StudyRequest& r) {
  // The order here decides which part is blamed: with both a sweep and a Monte Carlo given, the
  // error names kMonteCarlo, the later one.
  const std::pair<bool, RequestPart> studies[] = {
      {r.sweep.has_value(), RequestPart::kSweep},
      {!r.solves.empty(), RequestPart::kSolve},
      {r.sensitivity_pct.has_value(), RequestPart::kSensitivity},
      {r.monte_carlo_runs.has_value(), RequestPart::kMonteCarlo},
      {r.check, RequestPart::kCheck},
  };
  bool one = false;
  for (const auto& [given, part] : studies) {
    if (given && one) throw RequestError(part, Fault::kTwoStudies, "one study at a time");
    one = one || given;
  }
  const auto alone = [](bool fault, RequestPart part, const char* reason) {
    if (fault) throw RequestError(part, Fault::kAlone, reason);
  };
  alone(r.plot && !r.ManyRuns(), RequestPart::kPlot,
        "a picture goes with a sweep, a sensitivity or a Monte Carlo");
  alone(!r.results.empty() && !r.ManyRuns(), RequestPart::kResults,
        "a choice of results goes with a sweep, a sensitivity or a Monte Carlo");
  alone(!r.targets.empty() && r.solves.empty(), RequestPart::kTarget, "targets go with a solve");
  // Each list needs its own study: varied inputs given with a sensitivity are refused, as are
  // sensitivity keys given with a Monte Carlo.
  alone((!r.sensitivity_keys.empty() && !r.sensitivity_pct) ||
            (!r.varied.empty() && !r.monte_carlo_runs),
        RequestPart::kVary, "inputs to vary go with a sensitivity or a Monte Carlo");
  alone(r.samples && !r.monte_carlo_runs, RequestPart::kSamples,
        "the samples go with a Monte Carlo");
}

// The inputs `part` moves, each moved once and, when the study gives them
// values of its own, none also set.
void CheckMoved(const StudyRequest& r, const std::vector<InputKey>& moved, RequestPart part,
                bool may_be_set = false) {
  for (std::size_t i = 0; i < moved.size(); ++i) {
    // Compares with earlier keys only, so each pair is met once and a key never meets itself.
    for (std::size_t j = 0; j < i; ++j) {
      if (moved[i] == moved[j]) {
        throw RequestError(part, Fault::kMovedTwice,
                           moved[i].Name() + " is " + std::string(MovedHow(part)) + " twice",
                           moved[i]);
      }
    }
    for (const Setting& set : r.settings) {
      if (!may_be_set && set.key == moved[i]) {
        throw RequestError(part, Fault::kMovedAndSet,
                           moved[i].Name() + " is " + std::string(MovedHow(part)) + " and also set",
                           moved[i]);
      }
    }
  }
}

}  // namespace

bool StudyRequest::ManyRuns() const {
  return sweep.has_value() || sensitivity_pct.has_value() || monte_carlo_runs.has_value();
}

std::string_view MovedHow(RequestPart part) {
  switch (part) {
    case RequestPart::kSweep:
      return "swept";
    case RequestPart::kSolve:
      return "solved for";
    default:
      return "varied";
  }
}

void ValidateStudyRequest(StudyRequest& r) {
  CheckValues(r);
  CheckParts(r);
  if (r.sweep) CheckMoved(r, {r.sweep->key}, RequestPart::kSweep);
  if (!r.solves.empty()) {
    std::vector<InputKey> keys;
    for (const SolveInput& in : r.solves) keys.push_back(in.key);
    CheckMoved(r, keys, RequestPart::kSolve);
    // Targets without any solve were refused by CheckParts, so this catches unequal counts such as
    // 2 inputs for 1 target.
    if (r.solves.size() != r.targets.size()) {
      throw RequestError(RequestPart::kSolve, Fault::kCount,
                         std::to_string(r.solves.size()) + " inputs for " +
                             std::to_string(r.targets.size()) + " targets");
    }
  }
  if (r.sensitivity_pct) {
    // Filled before CheckMoved, so the default list goes through the same duplicate check as a
    // given one.
    if (r.sensitivity_keys.empty()) r.sensitivity_keys = AllInputKeys();
    // A sensitivity moves each input down and up from the case's value, the
    // one --set gives it too.
    CheckMoved(r, r.sensitivity_keys, RequestPart::kVary, true);
  } else if (r.monte_carlo_runs) {
    if (r.varied.empty()) {
      throw RequestError(RequestPart::kMonteCarlo, Fault::kNoInputs, "no input to draw");
    }
    std::vector<InputKey> keys;
    for (const VaryInput& v : r.varied) keys.push_back(v.key);
    CheckMoved(r, keys, RequestPart::kVary);
  }
  // Has to follow CheckParts, which refuses a nonempty list unless the study has many runs; a
  // solve or a single run also gets DefaultStudyResults here.
  if (r.results.empty()) r.results = r.sweep ? DefaultSweepResults() : DefaultStudyResults();
}

}  // namespace studies
