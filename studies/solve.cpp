// Inverse solve: the inputs that make results reach their targets.
#include "studies/solve.h"

#include <cminpack.h>

#include <algorithm>
#include <atomic>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "format/float_text.h"
#include "studies/jobs.h"

namespace studies {

namespace {

// Iterations of the root finder; the bracket of floats narrows to one step
// long before.
constexpr std::uintmax_t kMaxIterations = 200;
// Powell's method: the step of the differences of its Jacobian, as a share
// of each bracket (a thousandth: the results of float runs move well above
// their rounding) and, in a bracket narrow beside its values, in floats of
// the input at least; and the tolerance of the solution.
constexpr double kDifferenceStep = 1e-3;
constexpr double kDifferenceFloats = 64;
constexpr double kSolutionTolerance = 1e-7;
// A search that ends this many floats or fewer from a bracket's end, short
// of its targets, ran into that end.
constexpr double kEndFloats = 16;
// Powell's method starts from the middle of the brackets, then, should it
// find no solution from there, from the points after it of a Halton
// sequence inside them.
constexpr std::size_t kStarts = 9;
// A worker of its own for this many starts or more: a start often takes a
// few dozen runs of a microsecond or so, a thread's start tens of them.
constexpr std::size_t kFewestStartsPerWorker = 2;

std::string Shown(double v) {
  return format::FloatText(static_cast<float>(v));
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
    const std::string error = RunCase(c_, engine_).Message();
    if (!error.empty()) {
      std::string at;
      for (std::size_t i = 0; i < x.size(); ++i) {
        at += (i > 0 ? ", " : "") + inputs_[i].key.Name() + "=" + format::FloatText(x[i]);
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
                         Shown(f_lo + target.value) + " at " + in.key.Name() + "=" +
                         format::FloatText(lo) + " and " + Shown(f_hi + target.value) + " at " +
                         in.key.Name() + "=" + format::FloatText(hi) + ", both " +
                         (f_lo < 0 ? "below " : "above ") + Shown(target.value),
                     0);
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
    throw StudyError(
        "no convergence in " + std::to_string(kMaxIterations) + " steps of " + in.key.Name(), 0);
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

// The share u of its bracket at which an input lies, for the variable v of
// Powell's method: the logistic function, which maps the whole line onto
// (0, 1), so that the search may approach a bracket's ends but never leave
// it. ShareLeft is 1 - u, computed so that it keeps its bits near u = 1.
double Share(double v) {
  return 1 / (1 + std::exp(-v));
}
double ShareLeft(double v) {
  return 1 / (1 + std::exp(v));
}
// The variable v at which the share is u, for 0 < u < 1.
double Unshare(double u) {
  return std::log(u / (1 - u));
}

// The input at share u of its bracket, as the case stores it.
float InputAt(const SolveInput& in, double u) {
  return static_cast<float>(std::clamp(in.lo + u * (in.hi - in.lo), in.lo, in.hi));
}

// The spacing of the floats at the larger end of an input's bracket: the
// resolution of the input as the case stores it, anywhere in the bracket.
double FloatSpacing(const SolveInput& in) {
  const float end = static_cast<float>(std::max(std::fabs(in.lo), std::fabs(in.hi)));
  return static_cast<double>(NextUp(end)) - static_cast<double>(end);
}

// The step in u of the differences of the Jacobian for an input: a fixed
// share of its bracket, so that it shrinks neither near the bracket's ends
// nor near its middle, and at least kDifferenceFloats floats, so that the
// input changes as the case stores it.
double DifferenceStep(const SolveInput& in) {
  return std::min(
      0.5, std::max(kDifferenceStep, kDifferenceFloats * FloatSpacing(in) / (in.hi - in.lo)));
}

// Powell's hybrid method on the variables v of the inputs, its residuals
// scaled by the targets or by the results of the first run, whichever is
// larger. Runs at inputs that round to the same floats as before are not
// repeated.
class SystemFunctor {
 public:
  SystemFunctor(Evaluator& eval, const std::vector<SolveInput>& inputs,
                const std::vector<SolveTarget>& targets, std::function<bool()> abandoned)
      : eval_(eval), inputs_(inputs), targets_(targets), abandoned_(std::move(abandoned)) {
    for (const SolveInput& in : inputs) step_.push_back(DifferenceStep(in));
  }

  std::vector<float> Inputs(std::span<const double> v) const {
    std::vector<float> x;
    for (std::size_t i = 0; i < inputs_.size(); ++i) x.push_back(InputAt(inputs_[i], Share(v[i])));
    return x;
  }
  // The results of the run at `x`; null when the run stopped or the search
  // was abandoned (error() says which).
  const std::vector<float>* ResultsAt(const std::vector<float>& x) {
    const auto seen = results_.find(x);
    if (seen != results_.end()) return &seen->second;
    if (abandoned_()) {
      error_ = "abandoned";
      return nullptr;
    }
    try {
      eval_.Run(x);
    } catch (const StudyError& e) {
      error_ = e.what();
      return nullptr;
    }
    std::vector<float> results;
    for (std::size_t t = 0; t < targets_.size(); ++t) results.push_back(eval_.Result(t));
    if (scale_.empty()) {
      for (std::size_t t = 0; t < targets_.size(); ++t) {
        const double typical =
            std::max(std::fabs(targets_[t].value), std::fabs(static_cast<double>(results[t])));
        scale_.push_back(typical > 0 ? typical : 1);
      }
    }
    return &results_.emplace(x, std::move(results)).first->second;
  }
  double Residual(const std::vector<float>& results, std::size_t t) const {
    return static_cast<double>(results[t]) - targets_[t].value;
  }
  double Scale(std::size_t t) const { return scale_[t]; }
  const std::string& error() const { return error_; }

  // The scaled residuals at `v`; false stops the search.
  bool Residuals(std::span<const double> v, std::span<double> fvec) {
    return !Lost(v) && ScaledResiduals(Inputs(v), fvec);
  }
  // Their Jacobian at `v` by forward differences of a fixed step in u (back
  // from the bracket's high end when the step would leave it), with du/dv:
  // column j, the derivatives by v[j], from jacobian[j * rows] (the layout
  // of MINPACK's arrays). False stops the search.
  bool Jacobian(std::span<const double> v, std::span<double> jacobian, std::size_t rows) {
    if (Lost(v)) return false;
    const std::size_t n = v.size();
    const std::vector<float> x = Inputs(v);
    std::vector<double> f(n), moved(n);
    if (!ScaledResiduals(x, f)) return false;
    for (std::size_t j = 0; j < n; ++j) {
      const double u = Share(v[j]);
      const double w = u + step_[j] <= 1 ? u + step_[j] : u - step_[j];
      std::vector<float> x_moved = x;
      x_moved[j] = InputAt(inputs_[j], w);
      if (!ScaledResiduals(x_moved, moved)) return false;
      // The step the stored input took, in u.
      const double taken = (static_cast<double>(x_moved[j]) - static_cast<double>(x[j])) /
                           (inputs_[j].hi - inputs_[j].lo);
      for (std::size_t t = 0; t < n; ++t) {
        jacobian[j * rows + t] = taken == 0 ? 0 : (moved[t] - f[t]) * (u * ShareLeft(v[j]) / taken);
      }
    }
    return true;
  }

 private:
  // Whether a step has made `v` no number, which no bracket holds.
  bool Lost(std::span<const double> v) {
    if (std::none_of(v.begin(), v.end(), [](double e) { return std::isnan(e); })) return false;
    error_ = "no convergence (Powell's hybrid method): a step of the search is not a number";
    return true;
  }
  bool ScaledResiduals(const std::vector<float>& x, std::span<double> fvec) {
    const std::vector<float>* results = ResultsAt(x);
    if (results == nullptr) return false;
    for (std::size_t t = 0; t < fvec.size(); ++t) fvec[t] = Residual(*results, t) / scale_[t];
    return true;
  }

  Evaluator& eval_;
  const std::vector<SolveInput>& inputs_;
  const std::vector<SolveTarget>& targets_;
  // Whether the search is no longer wanted: a start before it has succeeded.
  std::function<bool()> abandoned_;
  std::vector<double> step_;  // of each input's differences, in u
  std::vector<double> scale_;
  std::map<std::vector<float>, std::vector<float>> results_;
  std::string error_;  // why a run stopped the search
};

// What the MINPACK solver calls for the residuals (iflag 1) or their
// Jacobian (iflag 2) of the functor behind `p`; a negative answer stops it.
// Nothing may be thrown through the C library: an exception is kept and
// thrown again once the solver has returned.
struct HybridCall {
  SystemFunctor& functor;
  std::exception_ptr thrown;
};
int HybridFunction(void* p, int n, const double* v, double* fvec, double* fjac, int ldfjac,
                   int iflag) {
  auto& call = *static_cast<HybridCall*>(p);
  const auto size = static_cast<std::size_t>(n);
  const auto rows = static_cast<std::size_t>(ldfjac);
  const std::span<const double> at(v, size);
  try {
    switch (iflag) {
      case 1:
        return call.functor.Residuals(at, {fvec, size}) ? 0 : -1;
      case 2:
        return call.functor.Jacobian(at, {fjac, rows * size}, rows) ? 0 : -1;
      default:
        return 0;
    }
  } catch (...) {
    call.thrown = std::current_exception();
    return -1;
  }
}

// Powell's hybrid method (MINPACK's hybrj, with the Jacobian of `functor`)
// from `v`, which it leaves at the last point it reached. Returns its info:
// 1 converged (relative step below kSolutionTolerance), 2 too many runs, 3
// the tolerance below what the arithmetic can reach, 4 and 5 no progress;
// negative when `functor` stopped it.
int PowellHybrid(SystemFunctor& functor, std::vector<double>& v) {
  const int n = static_cast<int>(v.size());
  const std::size_t size = v.size();
  // Each variable scaled by the norm of its Jacobian's column (mode 1); the
  // first step at most 100 times the scaled length of v (factor); at most
  // 200 evaluations of the residuals for each variable and one more.
  constexpr int kScaleByTheJacobian = 1;
  constexpr double kStepFactor = 100;
  const int max_evaluations = 200 * (n + 1);
  std::vector<double> fvec(size), fjac(size * size), diag(size), r(size * (size + 1) / 2),
      qtf(size), wa1(size), wa2(size), wa3(size), wa4(size);
  int evaluations = 0, jacobians = 0;
  HybridCall call{functor, nullptr};
  const int info =
      hybrj(HybridFunction, &call, n, v.data(), fvec.data(), fjac.data(), n, kSolutionTolerance,
            max_evaluations, diag.data(), kScaleByTheJacobian, kStepFactor, 0, &evaluations,
            &jacobians, r.data(), static_cast<int>(r.size()), qtf.data(), wa1.data(), wa2.data(),
            wa3.data(), wa4.data());
  if (call.thrown) std::rethrow_exception(call.thrown);
  return info;
}

// The point of start `start` with the inputs as shares of their brackets:
// the middle for start 0, then point `start` of the Halton sequence in the
// bases of the first primes (1/2, 1/3, 1/5, ...; 1/4, 2/3, 2/5, ...), which
// lies inside them.
std::vector<double> StartPoint(std::size_t start, std::size_t n) {
  if (start == 0) return std::vector<double>(n, 0.5);
  std::vector<double> u(n);
  std::size_t base = 1;
  for (std::size_t i = 0; i < n; ++i) {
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
  std::vector<float> found;                // the inputs, when it converged
  std::string error;                       // else why not
  std::optional<std::size_t> error_input;  // and the input at fault, if one is
  std::size_t runs = 0;
};

// The end of its bracket that an input stored as `x` lies at, within
// kEndFloats floats at the bracket's larger end, or none: the search slows
// as it nears an end, where du/dv vanishes, and stops a few floats short.
std::optional<float> EndAt(const SolveInput& in, float x) {
  const float lo = static_cast<float>(in.lo), hi = static_cast<float>(in.hi);
  const double reach = kEndFloats * FloatSpacing(in);
  if (static_cast<double>(x) - static_cast<double>(lo) <= reach) return lo;
  if (static_cast<double>(hi) - static_cast<double>(x) <= reach) return hi;
  return std::nullopt;
}

// Powell's method from the shares `u` of the brackets; its runs on `c` with
// `engine`.
Attempt SolveFrom(const std::vector<double>& u, casedata::Case& c, Engine& engine,
                  const std::vector<SolveInput>& inputs, const std::vector<SolveTarget>& targets,
                  const std::function<bool()>& abandoned) {
  Evaluator eval(c, engine, inputs, targets);
  Attempt attempt;
  try {
    std::vector<double> v(u.size());
    std::transform(u.begin(), u.end(), v.begin(), Unshare);
    SystemFunctor functor(eval, inputs, targets, abandoned);
    const int status = PowellHybrid(functor, v);
    if (!functor.error().empty()) throw StudyError(functor.error());
    std::vector<float> x = functor.Inputs(v);
    const std::vector<float>* results = functor.ResultsAt(x);
    if (results == nullptr) throw StudyError(functor.error());
    for (std::size_t t = 0; t < targets.size(); ++t) {
      if (std::fabs(functor.Residual(*results, t)) <= kSolveTolerance * functor.Scale(t)) {
        continue;
      }
      const std::string missed = targets[t].result->name + " at " +
                                 format::FloatText((*results)[t]) + ", not " +
                                 Shown(targets[t].value);
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (const std::optional<float> end = EndAt(inputs[i], x[i])) {
          throw StudyError("no solution within the brackets: " + inputs[i].key.Name() +
                               " ran into the end " + format::FloatText(*end) + " of " +
                               Shown(inputs[i].lo) + ":" + Shown(inputs[i].hi) + " with " + missed,
                           i);
        }
      }
      throw StudyError("no convergence (Powell's hybrid method, status " + std::to_string(status) +
                       "): " + targets[t].result->name + " is " + format::FloatText((*results)[t]) +
                       ", not " + Shown(targets[t].value));
    }
    attempt.found = std::move(x);
  } catch (const StudyError& e) {
    attempt.error = e.what();
    attempt.error_input = e.input();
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
  const std::size_t n = inputs.size();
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
                         " other starts within the brackets",
                     attempts[0].error_input);
  }
  answer.start = winner;
  return attempts[winner].found;
}

}  // namespace

SolveInput MakeSolveInput(const InputKey& key, double lo, double hi) {
  if (!(lo < hi)) throw InputError("LO must be below HI");
  return {key, lo, hi};
}

SolveAnswer Solve(casedata::Case& c, Engine& engine, const std::vector<SolveInput>& inputs,
                  const std::vector<SolveTarget>& targets, std::size_t jobs) {
  if (inputs.empty() || inputs.size() != targets.size()) {
    throw InputError("as many targets as inputs to solve for (" + std::to_string(inputs.size()) +
                     " and " + std::to_string(targets.size()) + ")");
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

std::vector<ImpossibleInput> FoundOutOfRange(const SolveAnswer& answer, const casedata::Case& c) {
  std::vector<InputKey> keys;
  for (const SolveInput& in : answer.inputs) keys.push_back(in.key);
  return ConcerningKeys(ImpossibleInputs(c), keys);
}

}  // namespace studies
