// Inverse solve: the inputs that make results reach their targets.
#include <algorithm>
#include <atomic>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <limits>
#include <unsupported/Eigen/NonLinearOptimization>

#include "format/shown_text.h"
#include "tambro-report/float_text.h"
#include "tambro-report/jobs.h"
#include "tambro-report/solve.h"

namespace tambro_report {

namespace {

constexpr std::size_t kShownOption = 40;
// Iterations of the root finder; the bracket of floats narrows to one step
// long before.
constexpr std::uintmax_t kMaxIterations = 200;
// Powell's method: the relative size of the difference steps of its
// Jacobian, on inputs scaled to their bracket (float inputs have 24 bits:
// smaller steps would see no change), and the tolerance of the solution.
constexpr double kDifferenceEpsilon = 1e-6;
constexpr double kSolutionTolerance = 1e-7;
// A solution of several inputs is accepted when each residual is within
// this share of its scale (the target, or the result where it started).
constexpr double kAcceptedResidual = 1e-4;
// Powell's method starts from the middle of the brackets, then, should it
// find no solution from there, from the points after it of a Halton
// sequence inside them.
constexpr std::size_t kStarts = 9;
// A worker of its own for this many starts or more: a start often takes a
// few dozen runs of a microsecond or so, a thread's start tens of them.
constexpr std::size_t kFewestStartsPerWorker = 2;

std::string Shown(double v) {
  return FloatText(static_cast<float>(v));
}

// The value of a result after the case ran with `x` as its inputs.
class Evaluator {
 public:
  Evaluator(casedata::Case& c, Engine& engine, const std::vector<SolveInput>& inputs,
            const std::vector<SolveTarget>& targets)
      : c_(c), engine_(engine), inputs_(inputs), targets_(targets) {}

  // Sets the inputs (rounded to floats) and runs; throws StudyError when
  // the run stops.
  void Run(const std::vector<float>& x) {
    for (std::size_t i = 0; i < x.size(); ++i) InputCell(c_, inputs_[i].key) = x[i];
    ++runs_;
    const std::string error = RunCase(c_, engine_);
    if (!error.empty()) {
      std::string at;
      for (std::size_t i = 0; i < x.size(); ++i) {
        at += (i > 0 ? ", " : "") + inputs_[i].key.Name() + "=" + FloatText(x[i]);
      }
      throw StudyError("a run inside the search stopped at " + at + ": " + error);
    }
  }
  double Residual(std::size_t t) const {
    return static_cast<double>(targets_[t].result->Read(c_)) - targets_[t].value;
  }
  float Result(std::size_t t) const { return targets_[t].result->Read(c_); }
  std::size_t runs() const { return runs_; }

 private:
  casedata::Case& c_;
  Engine& engine_;
  const std::vector<SolveInput>& inputs_;
  const std::vector<SolveTarget>& targets_;
  std::size_t runs_ = 0;
};

float NextUp(float v) {
  return std::nextafter(v, std::numeric_limits<float>::infinity());
}
float NextDown(float v) {
  return std::nextafter(v, -std::numeric_limits<float>::infinity());
}

// One input: TOMS 748 on the bracket, then the float nearest the root.
std::vector<float> SolveOne(Evaluator& eval, const SolveInput& in, const SolveTarget& target) {
  auto f = [&](double x) {
    eval.Run({static_cast<float>(x)});
    return eval.Residual(0);
  };
  const float lo = static_cast<float>(in.lo), hi = static_cast<float>(in.hi);
  const double f_lo = static_cast<double>(f(static_cast<double>(lo)));
  const double f_hi = static_cast<double>(f(static_cast<double>(hi)));
  if (f_lo == 0) return {lo};
  if (f_hi == 0) return {hi};
  if ((f_lo < 0) == (f_hi < 0)) {
    throw StudyError("no root in the bracket: " + target.result->name + " is " +
                     Shown(f_lo + target.value) + " at " + in.key.Name() + "=" + FloatText(lo) +
                     " and " + Shown(f_hi + target.value) + " at " + in.key.Name() + "=" +
                     FloatText(hi) + ", both " + (f_lo < 0 ? "below " : "above ") +
                     Shown(target.value));
  }
  // Done once the bracket holds no float between its ends.
  auto floats_adjacent = [](double a, double b) {
    const float fa = static_cast<float>(std::min(a, b));
    const float fb = static_cast<float>(std::max(a, b));
    return fb <= NextUp(fa);
  };
  std::uintmax_t iterations = kMaxIterations;
  const std::pair<double, double> bracket = boost::math::tools::toms748_solve(
      f, static_cast<double>(lo), static_cast<double>(hi), f_lo, f_hi, floats_adjacent, iterations);
  if (iterations >= kMaxIterations && !floats_adjacent(bracket.first, bracket.second)) {
    throw StudyError("no convergence in " + std::to_string(kMaxIterations) + " steps of " +
                     in.key.Name());
  }
  // The float of the bracket's ends and their neighbours whose run comes
  // closest to the target.
  const float a = static_cast<float>(bracket.first), b = static_cast<float>(bracket.second);
  float best = a;
  double best_residual = std::numeric_limits<double>::infinity();
  for (float x : {NextDown(a), a, b, NextUp(b)}) {
    if (x < std::min(lo, hi) || x > std::max(lo, hi)) continue;
    const double r = std::fabs(static_cast<double>(f(static_cast<double>(x))));
    if (r < best_residual) {
      best_residual = r;
      best = x;
    }
  }
  return {best};
}

// Powell's hybrid method on the inputs scaled to [0, 1] over their brackets
// and the residuals scaled by their targets.
struct SystemFunctor {
  Evaluator& eval;
  const std::vector<SolveInput>& inputs;
  std::vector<double> scale;
  // Whether the search is no longer wanted: a start before it has succeeded.
  std::function<bool()> abandoned;
  mutable std::string error;  // why a run stopped the search

  std::vector<float> Inputs(const Eigen::VectorXd& u) const {
    std::vector<float> x;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const auto ui = static_cast<Eigen::Index>(i);
      x.push_back(static_cast<float>(inputs[i].lo + u[ui] * (inputs[i].hi - inputs[i].lo)));
    }
    return x;
  }
  int operator()(const Eigen::VectorXd& u, Eigen::VectorXd& fvec) const {
    if (abandoned()) {
      error = "abandoned";
      return -1;
    }
    // The brackets bound the search: a step out of one ends it.
    const std::vector<float> x = Inputs(u);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const auto ui = static_cast<Eigen::Index>(i);
      if (u[ui] < 0 || u[ui] > 1) {
        error = "no solution within the brackets: the search left " + inputs[i].key.Name() + "=" +
                Shown(inputs[i].lo) + ":" + Shown(inputs[i].hi) + " (for " + FloatText(x[i]) + ")";
        return -1;
      }
    }
    try {
      eval.Run(x);
    } catch (const StudyError& e) {
      error = e.what();
      return -1;  // stops the search
    }
    for (Eigen::Index t = 0; t < fvec.size(); ++t) {
      fvec[t] = eval.Residual(static_cast<std::size_t>(t)) / scale[static_cast<std::size_t>(t)];
    }
    return 0;
  }
};

// The point of start `start` with the inputs scaled to [0, 1]: the middle
// of the brackets for start 0, then point `start` of the Halton sequence
// in the bases of the first primes (1/2, 1/3, 1/5, ...; 1/4, 2/3, 2/5, ...),
// which lies inside them.
Eigen::VectorXd StartPoint(std::size_t start, Eigen::Index n) {
  if (start == 0) return Eigen::VectorXd::Constant(n, 0.5);
  Eigen::VectorXd u(n);
  std::size_t base = 1;
  for (Eigen::Index i = 0; i < n; ++i) {
    // The next prime after `base`.
    for (bool prime = false; !prime;) {
      ++base;
      prime = true;
      for (std::size_t d = 2; d * d <= base; ++d) prime = prime && base % d != 0;
    }
    double value = 0, weight = 1;
    for (std::size_t rest = start; rest > 0; rest /= base) {
      weight /= static_cast<double>(base);
      value += weight * static_cast<double>(rest % base);
    }
    u[i] = value;
  }
  return u;
}

// What Powell's method found from one start.
struct Attempt {
  std::vector<float> found;  // the inputs, when it converged
  std::string error;         // else why not
  std::size_t runs = 0;
};

// Powell's method from `u`, its residuals scaled by the targets or the
// results at the start; its runs on `c` with `engine`.
Attempt SolveFrom(Eigen::VectorXd u, casedata::Case& c, Engine& engine,
                  const std::vector<SolveInput>& inputs, const std::vector<SolveTarget>& targets,
                  const std::function<bool()>& abandoned) {
  Evaluator eval(c, engine, inputs, targets);
  Attempt attempt;
  try {
    const auto n = static_cast<Eigen::Index>(inputs.size());
    SystemFunctor functor{eval, inputs, {}, abandoned, {}};
    {
      std::vector<float> x = functor.Inputs(u);
      eval.Run(x);
      for (std::size_t t = 0; t < targets.size(); ++t) {
        const double typical =
            std::max(std::fabs(targets[t].value), std::fabs(eval.Residual(t) + targets[t].value));
        functor.scale.push_back(typical > 0 ? typical : 1);
      }
    }
    Eigen::HybridNonLinearSolver<SystemFunctor> solver(functor);
    solver.parameters.epsfcn = kDifferenceEpsilon;
    solver.parameters.xtol = kSolutionTolerance;
    solver.parameters.maxfev = 200 * (n + 1);
    const auto status = solver.solveNumericalDiff(u);
    if (!functor.error.empty()) throw StudyError(functor.error);
    std::vector<float> x = functor.Inputs(u);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const float lo = static_cast<float>(std::min(inputs[i].lo, inputs[i].hi));
      const float hi = static_cast<float>(std::max(inputs[i].lo, inputs[i].hi));
      if (x[i] < lo || x[i] > hi) {
        throw StudyError("no solution within the brackets: " + inputs[i].key.Name() + " left [" +
                         FloatText(lo) + ", " + FloatText(hi) + "] at " + FloatText(x[i]));
      }
    }
    eval.Run(x);
    for (std::size_t t = 0; t < targets.size(); ++t) {
      if (std::fabs(eval.Residual(t)) > kAcceptedResidual * functor.scale[t]) {
        throw StudyError(
            "no convergence (Powell's hybrid method, status " +
            std::to_string(static_cast<int>(status)) + "): " + targets[t].result->name + " is " +
            Shown(static_cast<double>(eval.Result(t))) + ", not " + Shown(targets[t].value));
      }
    }
    attempt.found = std::move(x);
  } catch (const StudyError& e) {
    attempt.error = e.what();
  }
  attempt.runs = eval.runs();
  return attempt;
}

// Powell's method from the middle of the brackets and, when that finds no
// solution, from the other starts: with several jobs side by side, a start
// given up once one before it has converged. The answer is that of the
// first start in order that converges, with the runs of it and of every
// start before it: the same for any number of jobs. When none converges,
// the error is that of the middle.
std::vector<float> SolveSystem(const casedata::Case& c, const Engine& engine,
                               const std::vector<SolveInput>& inputs,
                               const std::vector<SolveTarget>& targets, std::size_t jobs,
                               SolveAnswer& answer) {
  const auto n = static_cast<Eigen::Index>(inputs.size());
  std::vector<Attempt> attempts(kStarts);
  std::atomic<std::size_t> first_converged{kStarts};
  const auto from = [&](std::size_t start) {
    const auto abandoned = [&] { return first_converged.load() < start; };
    if (abandoned()) return;
    casedata::Case own = c;
    Engine own_engine = engine;
    attempts[start] = SolveFrom(StartPoint(start, n), own, own_engine, inputs, targets, abandoned);
    if (attempts[start].error.empty()) {
      std::size_t seen = first_converged.load();
      while (start < seen && !first_converged.compare_exchange_weak(seen, start)) {
      }
    }
  };
  // The middle alone: most systems are solved from there.
  from(0);
  if (first_converged.load() != 0) {
    ForEachTask(WorkersFor(jobs, kStarts - 1, kFewestStartsPerWorker), kStarts - 1,
                [&](std::size_t, std::size_t task) { from(task + 1); });
  }
  const std::size_t winner = first_converged.load();
  for (std::size_t start = 0; start < std::min(winner + 1, kStarts); ++start) {
    answer.runs += attempts[start].runs;
  }
  if (winner == kStarts) {
    throw StudyError(attempts[0].error + "; nor from " + std::to_string(kStarts - 1) +
                     " other starts within the brackets");
  }
  answer.start = winner;
  return attempts[winner].found;
}

}  // namespace

SolveInput ParseSolveInput(std::string_view text) {
  const std::string what = "--solve " + format::ShownText(text, kShownOption);
  const std::size_t equals = text.find('=');
  const std::size_t colon = text.find(':', equals == std::string_view::npos ? 0 : equals);
  if (equals == std::string_view::npos || colon == std::string_view::npos) {
    throw UsageError(what + ": expected KEY=LO:HI");
  }
  SolveInput in;
  in.key = ParseKey(text.substr(0, equals), what);
  in.lo = ParseNumber(text.substr(equals + 1, colon - equals - 1), what);
  in.hi = ParseNumber(text.substr(colon + 1), what);
  if (!(in.lo < in.hi)) throw UsageError(what + ": LO must be below HI");
  return in;
}

SolveTarget ParseSolveTarget(std::string_view text) {
  const std::string what = "--target " + format::ShownText(text, kShownOption);
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) throw UsageError(what + ": expected NAME=VALUE");
  const std::vector<const ResultName*> names = ParseResultList(text.substr(0, equals), what);
  if (names.size() != 1) throw UsageError(what + ": one result per --target");
  return {names.front(), ParseNumber(text.substr(equals + 1), what)};
}

SolveAnswer Solve(casedata::Case& c, Engine& engine, const std::vector<SolveInput>& inputs,
                  const std::vector<SolveTarget>& targets, std::size_t jobs) {
  if (inputs.empty() || inputs.size() != targets.size()) {
    throw UsageError("--solve and --target: as many targets as inputs to solve for (" +
                     std::to_string(inputs.size()) + " and " + std::to_string(targets.size()) +
                     ")");
  }
  Evaluator eval(c, engine, inputs, targets);
  SolveAnswer answer;
  answer.inputs = inputs;
  answer.targets = targets;
  answer.found = inputs.size() == 1 ? SolveOne(eval, inputs[0], targets[0])
                                    : SolveSystem(c, engine, inputs, targets, jobs, answer);
  eval.Run(answer.found);  // the case is left with the run of the answer
  for (std::size_t t = 0; t < targets.size(); ++t) {
    answer.reached.push_back(eval.Result(t));
    answer.residual.push_back(eval.Residual(t));
  }
  answer.runs += eval.runs();
  return answer;
}

}  // namespace tambro_report
