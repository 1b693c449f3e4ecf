// Inverse solve: the inputs within their brackets at which results reach
// their targets.
#pragma once

#include <cstddef>
#include <vector>

#include "casedata/case_data.h"
#include "studies/case_run.h"
#include "studies/overrides.h"
#include "studies/physical_ranges.h"
#include "studies/results.h"
#include "studies/study_error.h"

namespace studies {

// A solution of several inputs is accepted when each residual is within
// this share of its scale: the larger of |target| and |the result at the
// point the search started from|. The float inputs and results let Powell's
// method come within a few ten-millionths on well-posed systems, and within
// a few millionths where they are ill-conditioned; where it stalls short of
// a solution it stays several hundred-thousandths away or more.
inline constexpr double kSolveTolerance = 1e-5;

// An input to solve for and its bracket [LO, HI].
struct SolveInput {
  InputKey key;
  double lo = 0, hi = 0;
};
// Throws InputError unless LO is below HI.
SolveInput MakeSolveInput(const InputKey& key, double lo, double hi);

// A result and the value it is to reach.
struct SolveTarget {
  const ResultName* result = nullptr;
  double value = 0;
};

struct SolveAnswer {
  std::vector<SolveInput> inputs;
  std::vector<SolveTarget> targets;
  std::vector<float> found;      // each input, as the case stores it
  std::vector<float> reached;    // each target's result at the inputs found
  std::vector<double> residual;  // reached - target
  std::size_t runs = 0;          // balance runs the search took
  // Several inputs: the start of Powell's method that gave the answer, 0 for
  // the middle of the brackets.
  std::size_t start = 0;
};

// The inputs within their brackets for which the targets' results equal
// their values: one input by a bracketed root finder (TOMS 748), several
// together by Powell's hybrid method (MINPACK's hybrj) on variables that map
// each bracket onto the whole line (the search nears a bracket's ends but
// never leaves it). The method starts from the middle of the brackets and,
// when it finds no solution from there (each residual within
// kSolveTolerance), from further points inside them in a fixed order (with
// several `jobs`, side by side on copies of `c` and `engine`); the first
// start in that order that finds one gives the answer, the same for any
// number of jobs. As inputs are single-precision values, the answer is
// the float (or, for several, the floats nearest the solution) whose run
// comes closest. `c` is left with the inputs found and the results of their
// run. Throws StudyError, and InputError when the inputs are none or not as
// many as the targets.
SolveAnswer Solve(casedata::Case& c, Engine& engine, const std::vector<SolveInput>& inputs,
                  const std::vector<SolveTarget>& targets, std::size_t jobs = 1);

// What cannot be among the inputs that `answer` found, in `c` that holds
// them (ImpossibleInputs that concern them).
std::vector<ImpossibleInput> FoundOutOfRange(const SolveAnswer& answer, const casedata::Case& c);

}  // namespace studies
