// Optimisation: COBYLA from several starts over the box of the inputs.
#include "studies/optimize.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <nlopt.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "format/float_text.h"
#include "format/shown_text.h"
#include "studies/jobs.h"

namespace studies {

namespace {

// COBYLA's first steps, in shares of each bracket, and the step in them
// below which it has converged: floats of the inputs move by about 1e-7 of
// their value, so a finer step changes no run.
constexpr double kInitialStep = 0.1;
constexpr double kStepTolerance = 1e-6;
// A worker of its own for this many starts or more: a start takes some
// hundred runs of a microsecond or so, a thread's start tens of them.
constexpr std::size_t kFewestStartsPerWorker = 1;

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// How far `value` of a limit's result misses it, in result units: positive
// past the limit, the room left as a negative number inside it.
double Excess(const OptimizeLimit& limit, double value) {
  switch (limit.kind) {
    case OptimizeLimit::Kind::kAtMost:
      return value - limit.value;
    case OptimizeLimit::Kind::kAtLeast:
      return limit.value - value;
    case OptimizeLimit::Kind::kEqual:
      return std::fabs(value - limit.value);
  }
  return 0;
}

// The violation of a limit, in shares of its scale (an equality's beyond
// its tolerance).
double Violation(const OptimizeLimit& limit, double value, double scale) {
  const double band = limit.kind == OptimizeLimit::Kind::kEqual ? kLimitTolerance : 0.0;
  return std::max(0.0, Excess(limit, value) / scale - band);
}

// The radical inverse of `index` in `base`: point `index` of the Halton
// sequence in that dimension.
double RadicalInverse(std::size_t index, std::size_t base) {
  double value = 0, weight = 1;
  for (std::size_t rest = index; rest > 0; rest /= base) {
    weight /= static_cast<double>(base);
    value += weight * static_cast<double>(rest % base);
  }
  return value;
}

// The starts as shares of the brackets: points 1 to `starts` of the Halton
// sequence in the bases of the first primes, each dimension shifted (modulo
// 1) by an amount drawn from `seed`, so that different seeds give different
// starts that are still spread evenly over the box.
std::vector<std::vector<double>> StartPoints(std::size_t starts, std::size_t n,
                                             std::uint64_t seed) {
  std::vector<std::size_t> bases;
  for (std::size_t candidate = 2; bases.size() < n; ++candidate) {
    bool prime = true;
    for (std::size_t d = 2; d * d <= candidate; ++d) prime = prime && candidate % d != 0;
    if (prime) bases.push_back(candidate);
  }
  std::mt19937_64 draw(seed);
  std::vector<double> shift(n);
  for (double& s : shift) s = static_cast<double>(draw() >> 11) * 0x1p-53;
  std::vector<std::vector<double>> points(starts, std::vector<double>(n));
  for (std::size_t s = 0; s < starts; ++s) {
    for (std::size_t i = 0; i < n; ++i) {
      const double u = RadicalInverse(s + 1, bases[i]) + shift[i];
      points[s][i] = u - std::floor(u);
    }
  }
  return points;
}

// One point of a search: the objective (as given, not negated) and the worst
// violation, with the inputs and the limits' results.
struct Point {
  std::vector<float> x;
  double objective = 0;
  double violation = 0;
  bool stopped = false;
  double second = 0;  // a front's second objective, when the search reads one
};

// A front's second objective, and the bound a search holds it to: a result
// or one of the moved inputs, at most the bound when it is made least, at
// least it when greatest.
struct Held {
  const ResultName* result = nullptr;  // when the second is a result
  std::optional<std::size_t> input;    // when it is a moved input
  bool at_least = false;
  std::optional<double> bound;  // none when the search only reads it
  double scale = 1;

  // How far `second` misses the bound, in its units: positive past it.
  double Excess(double second) const { return at_least ? *bound - second : second - *bound; }
};

// Whether `a` is better than `b` for the sense `maximize`: a point that
// keeps the limits before one that does not, then the better objective;
// among points that break them, the smaller violation.
bool Better(const Point& a, const Point& b, bool maximize) {
  const bool a_kept = a.violation == 0, b_kept = b.violation == 0;
  if (a_kept != b_kept) return a_kept;
  if (!a_kept) return a.violation < b.violation;
  return maximize ? a.objective > b.objective : a.objective < b.objective;
}

// The runs of one search on its own copy of the case.
class Search {
 public:
  Search(casedata::Case c, const Engine& engine, const OptimizeProblem& problem,
         std::optional<std::size_t> objective_input, const std::vector<double>& scales,
         const Held* held = nullptr)
      : c_(std::move(c)),
        engine_(engine),
        problem_(problem),
        objective_input_(objective_input),
        objective_result_(FindResult(problem.objective.name)),
        scales_(scales),
        held_(held) {}

  // The inputs at shares `u` of their brackets, as the case stores them.
  std::vector<float> Inputs(const double* u) const {
    std::vector<float> x;
    for (std::size_t i = 0; i < problem_.inputs.size(); ++i) {
      const SolveInput& in = problem_.inputs[i];
      x.push_back(static_cast<float>(std::clamp(in.lo + u[i] * (in.hi - in.lo), in.lo, in.hi)));
    }
    return x;
  }

  // The point at `x`, run once for each set of floats.
  const Point& At(const std::vector<float>& x) {
    const auto seen = points_.find(x);
    if (seen != points_.end()) return seen->second;
    for (std::size_t i = 0; i < x.size(); ++i) InputCell(c_, problem_.inputs[i].key) = x[i];
    Point p;
    p.x = x;
    ++runs_;
    results_.clear();
    if (!RunCase(c_, engine_).ran()) {
      ++stopped_;
      p.stopped = true;
      p.violation = kStoppedViolation;
    } else {
      p.objective = objective_input_ ? static_cast<double>(x[*objective_input_])
                                     : static_cast<double>(objective_result_->Read(c_));
      for (std::size_t l = 0; l < problem_.limits.size(); ++l) {
        const float value = problem_.limits[l].result->Read(c_);
        results_.push_back(value);
        p.violation = std::max(
            p.violation, Violation(problem_.limits[l], static_cast<double>(value), scales_[l]));
      }
      if (held_ != nullptr) {
        p.second = held_->input ? static_cast<double>(x[*held_->input])
                                : static_cast<double>(held_->result->Read(c_));
        if (held_->bound) {
          p.violation =
              std::max(p.violation, std::max(0.0, held_->Excess(p.second) / held_->scale));
        }
      }
    }
    path_.push_back({p.objective, p.violation, p.stopped});
    if (!best_ || Better(p, *best_, problem_.objective.maximize)) best_ = p;
    if (!scale_) scale_ = p.stopped ? 1 : std::max(1.0, std::fabs(p.objective));
    limit_values_[x] = results_;
    return points_.emplace(x, std::move(p)).first->second;
  }
  // The results of the limits at `x` (after At(x)); none when it stopped.
  const std::vector<float>& LimitValues(const std::vector<float>& x) { return limit_values_[x]; }
  double ObjectiveScale() const { return scale_.value_or(1); }
  const std::vector<OptimizeLimit>& limits() const { return problem_.limits; }
  double Scale(std::size_t l) const { return scales_[l]; }
  const Held* held() const { return held_; }

  const std::optional<Point>& best() const { return best_; }
  std::size_t runs() const { return runs_; }
  std::size_t stopped() const { return stopped_; }
  const std::vector<OptimizeStep>& path() const { return path_; }
  casedata::Case& c() { return c_; }
  Engine& engine() { return engine_; }

 private:
  casedata::Case c_;
  Engine engine_;
  const OptimizeProblem& problem_;
  std::optional<std::size_t> objective_input_;
  const ResultName* objective_result_;  // when the objective is a result
  const std::vector<double>& scales_;
  const Held* held_;  // a front's second objective, or none
  std::map<std::vector<float>, Point> points_;
  std::map<std::vector<float>, std::vector<float>> limit_values_;
  std::vector<float> results_;
  std::optional<Point> best_;
  std::optional<double> scale_;
  std::size_t runs_ = 0, stopped_ = 0;
  std::vector<OptimizeStep> path_;
};

// What COBYLA's callbacks are given.
struct Callback {
  Search* search;
  std::size_t limit;  // the limit of a constraint
  bool upper;         // an equality's side: result - value <= tol (else >=)
  bool maximize;      // the objective is negated for COBYLA, which minimises
};

double ObjectiveCall(unsigned, const double* u, double*, void* data) {
  auto& call = *static_cast<Callback*>(data);
  Search& s = *call.search;
  const Point& p = s.At(s.Inputs(u));
  if (p.stopped) return kStoppedViolation;
  const double f = p.objective / s.ObjectiveScale();
  return call.maximize ? -f : f;
}

// A run that went through: -1; one that stopped: kStoppedViolation.
double RanCall(unsigned, const double* u, double*, void* data) {
  auto& call = *static_cast<Callback*>(data);
  return call.search->At(call.search->Inputs(u)).stopped ? kStoppedViolation : -1;
}

// A limit, scaled, as COBYLA's constraint c(u) <= 0.
double LimitCall(unsigned, const double* u, double*, void* data) {
  auto& call = *static_cast<Callback*>(data);
  Search& s = *call.search;
  const std::vector<float> x = s.Inputs(u);
  if (s.At(x).stopped) return kStoppedViolation;
  const OptimizeLimit& limit = s.limits()[call.limit];
  const double d =
      (static_cast<double>(s.LimitValues(x)[call.limit]) - limit.value) / s.Scale(call.limit);
  switch (limit.kind) {
    case OptimizeLimit::Kind::kAtMost:
      return d;
    case OptimizeLimit::Kind::kAtLeast:
      return -d;
    case OptimizeLimit::Kind::kEqual:
      return call.upper ? d - kLimitTolerance : -d - kLimitTolerance;
  }
  return 0;
}

// A front's second objective held to its bound, scaled, as COBYLA's
// constraint c(u) <= 0.
double BoundCall(unsigned, const double* u, double*, void* data) {
  Search& s = *static_cast<Callback*>(data)->search;
  const Point& p = s.At(s.Inputs(u));
  if (p.stopped) return kStoppedViolation;
  return s.held()->Excess(p.second) / s.held()->scale;
}

// What one start found.
struct StartResult {
  std::optional<Point> best;
  std::vector<float> best_limits;  // the limits' results there
  bool budget_used = false;
  std::size_t runs = 0, stopped = 0;
  std::vector<OptimizeStep> path;
};

StartResult SearchFrom(const std::vector<double>& start, const casedata::Case& c,
                       const Engine& engine, const OptimizeProblem& problem,
                       std::optional<std::size_t> objective_input,
                       const std::vector<double>& scales, const Held* held = nullptr) {
  const std::size_t n = problem.inputs.size();
  Search search(c, engine, problem, objective_input, scales, held);
  nlopt::opt opt(nlopt::LN_COBYLA, static_cast<unsigned>(n));
  opt.set_lower_bounds(std::vector<double>(n, 0.0));
  opt.set_upper_bounds(std::vector<double>(n, 1.0));
  opt.set_initial_step(kInitialStep);
  opt.set_xtol_abs(kStepTolerance);
  const std::size_t budget = problem.runs_per_start > 0 ? problem.runs_per_start : 100 * (n + 1);
  opt.set_maxeval(static_cast<int>(std::min<std::size_t>(budget, std::numeric_limits<int>::max())));
  // The callbacks' data outlive the search: NLopt keeps pointers to them.
  std::vector<Callback> calls;
  calls.reserve(2 * problem.limits.size() + 3);
  calls.push_back({&search, 0, false, problem.objective.maximize});
  opt.set_min_objective(ObjectiveCall, &calls.back());
  calls.push_back({&search, 0, false, false});
  opt.add_inequality_constraint(RanCall, &calls.back(), 0);
  for (std::size_t l = 0; l < problem.limits.size(); ++l) {
    calls.push_back({&search, l, true, false});
    opt.add_inequality_constraint(LimitCall, &calls.back(), 0);
    if (problem.limits[l].kind == OptimizeLimit::Kind::kEqual) {
      calls.push_back({&search, l, false, false});
      opt.add_inequality_constraint(LimitCall, &calls.back(), 0);
    }
  }
  if (held != nullptr && held->bound) {
    calls.push_back({&search, 0, false, false});
    opt.add_inequality_constraint(BoundCall, &calls.back(), 0);
  }
  std::vector<double> u = start;
  double f = 0;
  StartResult result;
  try {
    result.budget_used = opt.optimize(u, f) == nlopt::MAXEVAL_REACHED;
  } catch (const nlopt::roundoff_limited&) {
    // Ended where the arithmetic allows no finer step: as converged.
  } catch (const std::runtime_error&) {
    // NLopt's own failure: the best point so far stands.
  }
  result.best = search.best();
  if (result.best) result.best_limits = search.LimitValues(result.best->x);
  result.runs = search.runs();
  result.stopped = search.stopped();
  result.path = search.path();
  return result;
}

// What a run at the middle of the box gives: the limits' scales (the
// largest of |limit|, |the result there| and 1) and a front's second
// objective there.
struct Middle {
  std::vector<double> scales;
  std::optional<double> second;  // none when the run stopped or none is read
  std::size_t runs = 0, stopped = 0;
};

Middle MiddleRun(const casedata::Case& c, const Engine& engine, const OptimizeProblem& problem,
                 std::optional<std::size_t> objective_input, const Held* held) {
  Middle m;
  for (const OptimizeLimit& limit : problem.limits)
    m.scales.push_back(std::max(1.0, std::fabs(limit.value)));
  Search middle(c, engine, problem, objective_input, m.scales, held);
  const std::vector<double> half(problem.inputs.size(), 0.5);
  const Point& p = middle.At(middle.Inputs(half.data()));
  if (!p.stopped) {
    if (held != nullptr) m.second = p.second;
    const std::vector<float>& values = middle.LimitValues(middle.Inputs(half.data()));
    for (std::size_t l = 0; l < m.scales.size(); ++l) {
      m.scales[l] = std::max(m.scales[l], std::fabs(static_cast<double>(values[l])));
    }
  }
  m.runs = middle.runs();
  m.stopped = middle.stopped();
  return m;
}

// Each limit at a point whose limits' results are `values`.
std::vector<LimitAtAnswer> LimitsAt(const OptimizeProblem& problem,
                                    const std::vector<float>& values,
                                    const std::vector<double>& scales, bool stopped) {
  std::vector<LimitAtAnswer> limits;
  for (std::size_t l = 0; l < problem.limits.size(); ++l) {
    const OptimizeLimit& limit = problem.limits[l];
    LimitAtAnswer la;
    la.scale = scales[l];
    if (!stopped) {
      la.value = values[l];
      // 0 - x, not -x: a limit met exactly leaves no room, not -0.
      la.margin = 0.0 - Excess(limit, static_cast<double>(values[l]));
      la.kept = Violation(limit, static_cast<double>(values[l]), scales[l]) == 0;
      la.binds = std::fabs(la.margin) <= kBindingShare * scales[l];
    }
    limits.push_back(la);
  }
  return limits;
}

// A front's second objective, as the searches read it. Throws
// OptimizeInputError (kFront) for one that is neither a result nor a moved
// input, or is the first objective.
Held SecondObjective(const OptimizeProblem& problem, const OptimizeObjective& second) {
  Held held;
  held.at_least = second.maximize;
  const std::string shown = "the second objective \"" + format::ShownText(second.name) + "\"";
  held.result = FindResult(second.name);
  if (held.result != nullptr) {
    if (held.result == FindResult(problem.objective.name)) {
      throw OptimizeInputError(OptimizePart::kFront, shown + " is the first");
    }
    return held;
  }
  std::optional<InputKey> key;
  try {
    key = FindKey(second.name);
  } catch (const InputError&) {
  }
  for (std::size_t i = 0; key && i < problem.inputs.size(); ++i) {
    if (problem.inputs[i].key == *key) held.input = i;
  }
  if (!held.input) {
    throw OptimizeInputError(OptimizePart::kFront,
                             shown + " is neither a result nor an input optimised over");
  }
  if (FindResult(problem.objective.name) == nullptr && FindKey(problem.objective.name) == *key) {
    throw OptimizeInputError(OptimizePart::kFront, shown + " is the first");
  }
  return held;
}

// Whether front point `a` dominates `b`: no worse in either objective and
// better in one.
bool Dominates(const FrontPoint& a, const FrontPoint& b, bool first_max, bool second_max) {
  const auto no_worse = [](double x, double y, bool max) { return max ? x >= y : x <= y; };
  return no_worse(a.objective, b.objective, first_max) &&
         no_worse(a.second, b.second, second_max) &&
         (a.objective != b.objective || a.second != b.second);
}

// The place of the objective among the inputs, when it names one.
std::optional<std::size_t> ObjectiveInput(const OptimizeProblem& problem) {
  if (FindResult(problem.objective.name) != nullptr) return std::nullopt;
  const InputKey key = FindKey(problem.objective.name);
  for (std::size_t i = 0; i < problem.inputs.size(); ++i) {
    if (problem.inputs[i].key == key) return i;
  }
  throw std::logic_error("the objective is no moved input");
}

}  // namespace

std::string OptimizeLimit::Text() const {
  const char* relation = kind == Kind::kAtMost ? "<=" : kind == Kind::kAtLeast ? ">=" : "=";
  return result->name + relation + format::FloatText(static_cast<float>(value));
}

OptimizeLimit ParseLimit(std::string_view text, std::size_t index) {
  const auto bad = [&](const std::string& why) {
    return OptimizeInputError(OptimizePart::kLimits,
                              "limit \"" + format::ShownText(text) + "\": " + why, index);
  };
  const std::size_t at = text.find_first_of("<>=");
  if (at == std::string_view::npos) throw bad("not NAME<=VALUE, NAME>=VALUE or NAME=VALUE");
  OptimizeLimit limit;
  std::size_t after = at + 1;
  if (text[at] == '<' || text[at] == '>') {
    if (at + 1 >= text.size() || text[at + 1] != '=') {
      throw bad("not NAME<=VALUE, NAME>=VALUE or NAME=VALUE");
    }
    limit.kind = text[at] == '<' ? OptimizeLimit::Kind::kAtMost : OptimizeLimit::Kind::kAtLeast;
    after = at + 2;
  } else {
    limit.kind = OptimizeLimit::Kind::kEqual;
  }
  const std::string_view name = Trimmed(text.substr(0, at));
  const std::string_view number = Trimmed(text.substr(after));
  limit.result = FindResult(name);
  if (limit.result == nullptr) throw bad("unknown result \"" + format::ShownText(name) + "\"");
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), limit.value);
  if (number.empty() || ec != std::errc() || end != number.data() + number.size() ||
      !std::isfinite(limit.value)) {
    throw bad("the value is no finite number");
  }
  return limit;
}

std::string_view StatusName(OptimizeStatus status) {
  switch (status) {
    case OptimizeStatus::kConverged:
      return "converged";
    case OptimizeStatus::kRunBudget:
      return "run budget";
    case OptimizeStatus::kInfeasible:
      return "no point keeps the limits";
  }
  return "";
}

void CheckOptimizeProblem(const OptimizeProblem& problem) {
  const std::vector<SolveInput>& inputs = problem.inputs;
  if (inputs.empty() || inputs.size() > kMaxOptimizeInputs) {
    throw OptimizeInputError(OptimizePart::kInputs,
                             "from 1 to " + std::to_string(kMaxOptimizeInputs) +
                                 " inputs to optimise over, not " + std::to_string(inputs.size()));
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!(inputs[i].lo < inputs[i].hi) || !std::isfinite(inputs[i].lo) ||
        !std::isfinite(inputs[i].hi)) {
      throw OptimizeInputError(OptimizePart::kInputs,
                               inputs[i].key.Name() + ": LO must be below HI", i);
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (inputs[j].key == inputs[i].key) {
        throw OptimizeInputError(OptimizePart::kInputs, inputs[i].key.Name() + " is named twice",
                                 i);
      }
    }
  }
  const std::string& name = problem.objective.name;
  if (FindResult(name) == nullptr) {
    bool moved = false;
    try {
      const InputKey key = FindKey(name);
      moved = std::any_of(inputs.begin(), inputs.end(),
                          [&](const SolveInput& in) { return in.key == key; });
    } catch (const InputError&) {
    }
    if (!moved) {
      throw OptimizeInputError(OptimizePart::kObjective,
                               "the objective \"" + format::ShownText(name) +
                                   "\" is neither a result nor an input optimised over");
    }
  }
  for (std::size_t l = 0; l < problem.limits.size(); ++l) {
    if (problem.limits[l].result == nullptr || !std::isfinite(problem.limits[l].value)) {
      throw OptimizeInputError(OptimizePart::kLimits, "a limit needs a result and a finite value",
                               l);
    }
  }
  if (problem.starts == 0 || problem.starts > kMaxOptimizeStarts) {
    throw OptimizeInputError(OptimizePart::kStarts,
                             "from 1 to " + std::to_string(kMaxOptimizeStarts) + " starts, not " +
                                 std::to_string(problem.starts));
  }
}

OptimizeAnswer Optimize(casedata::Case& c, Engine& engine, const OptimizeProblem& problem,
                        std::size_t jobs) {
  CheckOptimizeProblem(problem);
  const std::optional<std::size_t> objective_input = ObjectiveInput(problem);
  const std::vector<std::vector<double>> starts =
      StartPoints(problem.starts, problem.inputs.size(), problem.seed);
  const Middle middle = MiddleRun(c, engine, problem, objective_input, nullptr);
  const std::vector<double>& scales = middle.scales;
  std::vector<StartResult> results(starts.size());
  ForEachTask(WorkersFor(jobs, starts.size(), kFewestStartsPerWorker), starts.size(),
              [&](std::size_t, std::size_t s) {
                results[s] = SearchFrom(starts[s], c, engine, problem, objective_input, scales);
              });
  OptimizeAnswer answer;
  answer.runs = middle.runs;
  answer.stopped_runs = middle.stopped;
  answer.problem = problem;
  answer.starts = starts.size();
  std::optional<std::size_t> best;
  for (std::size_t s = 0; s < results.size(); ++s) {
    answer.runs += results[s].runs;
    answer.stopped_runs += results[s].stopped;
    if (!results[s].best) continue;
    if (!best || Better(*results[s].best, *results[*best].best, problem.objective.maximize)) {
      best = s;
    }
  }
  const StartResult& winner = results[best.value_or(0)];
  answer.best_start = best.value_or(0);
  answer.path = winner.path;
  // The case is left with the run of the answer.
  const Point& point = *winner.best;
  answer.found = point.x;
  Search final_run(c, engine, problem, objective_input, scales);
  const Point& at = final_run.At(point.x);
  answer.runs += 1;
  answer.stopped_runs += at.stopped ? 1 : 0;
  answer.objective = at.objective;
  answer.limits = LimitsAt(problem, final_run.LimitValues(point.x), scales, at.stopped);
  answer.status = at.violation > 0     ? OptimizeStatus::kInfeasible
                  : winner.budget_used ? OptimizeStatus::kRunBudget
                                       : OptimizeStatus::kConverged;
  c = final_run.c();
  engine = final_run.engine();
  return answer;
}

FrontAnswer OptimizeFront(casedata::Case& c, Engine& engine, const OptimizeProblem& problem,
                          const OptimizeObjective& second, std::size_t points, std::size_t jobs) {
  CheckOptimizeProblem(problem);
  const Held read = SecondObjective(problem, second);
  if (points < 2 || points > kMaxFrontPoints) {
    throw OptimizeInputError(OptimizePart::kPoints, "from 2 to " + std::to_string(kMaxFrontPoints) +
                                                        " points of a front, not " +
                                                        std::to_string(points));
  }
  const std::optional<std::size_t> objective_input = ObjectiveInput(problem);
  FrontAnswer answer;
  answer.problem = problem;
  answer.second = second;
  answer.levels = points;
  const auto count = [&](std::size_t runs, std::size_t stopped) {
    answer.runs += runs;
    answer.stopped_runs += stopped;
  };

  // The two ends, each objective optimised alone on copies of the case.
  OptimizeProblem second_alone = problem;
  second_alone.objective = second;
  std::vector<OptimizeAnswer> ends;
  const OptimizeProblem* const alone_problems[] = {&problem, &second_alone};
  for (const OptimizeProblem* alone : alone_problems) {
    casedata::Case end_case = c;
    Engine end_engine = engine;
    ends.push_back(Optimize(end_case, end_engine, *alone, jobs));
    count(ends.back().runs, ends.back().stopped_runs);
  }
  const Middle middle = MiddleRun(c, engine, problem, objective_input, &read);
  count(middle.runs, middle.stopped);
  // The second objective at the first's end (the second's end is its
  // objective) spans the levels.
  Search first_end(c, engine, problem, objective_input, middle.scales, &read);
  const double from = first_end.At(ends[0].found).second, to = ends[1].objective;
  count(first_end.runs(), first_end.stopped());

  // Each level's bound, its search warm-started from its neighbour's point:
  // the first half chained from the first objective's end, the rest from
  // the second's, the two chains side by side.
  std::vector<Held> held(points, read);
  for (std::size_t k = 0; k < points; ++k) {
    const double share = static_cast<double>(k) / static_cast<double>(points - 1);
    held[k].bound = k + 1 == points ? to : from + (to - from) * share;
    held[k].scale =
        std::max({1.0, std::fabs(*held[k].bound), std::fabs(middle.second.value_or(0))});
  }
  const std::size_t half = (points + 1) / 2;
  std::vector<StartResult> levels(points);
  const auto shares = [&](const std::vector<float>& x) {
    std::vector<double> u;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const SolveInput& in = problem.inputs[i];
      u.push_back(std::clamp((static_cast<double>(x[i]) - in.lo) / (in.hi - in.lo), 0.0, 1.0));
    }
    return u;
  };
  ForEachTask(WorkersFor(jobs, 2), 2, [&](std::size_t, std::size_t chain) {
    std::vector<float> x = ends[chain].found;
    for (std::size_t step = 0; step < (chain == 0 ? half : points - half); ++step) {
      const std::size_t k = chain == 0 ? step : points - 1 - step;
      levels[k] =
          SearchFrom(shares(x), c, engine, problem, objective_input, middle.scales, &held[k]);
      if (levels[k].best) x = levels[k].best->x;
    }
  });

  // The points that keep the limits and their bounds, less those another
  // dominates (or an earlier one equals).
  std::vector<FrontPoint> kept;
  for (std::size_t k = 0; k < points; ++k) {
    const StartResult& level = levels[k];
    count(level.runs, level.stopped);
    if (!level.best || level.best->stopped || level.best->violation > 0) continue;
    FrontPoint point;
    point.found = level.best->x;
    point.objective = level.best->objective;
    point.second = level.best->second;
    point.bound = *held[k].bound;
    point.limits = LimitsAt(problem, level.best_limits, middle.scales, false);
    point.status = level.budget_used ? OptimizeStatus::kRunBudget : OptimizeStatus::kConverged;
    point.runs = level.runs;
    kept.push_back(std::move(point));
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    bool out = false;
    for (std::size_t j = 0; j < kept.size() && !out; ++j) {
      out = Dominates(kept[j], kept[i], problem.objective.maximize, second.maximize) ||
            (j < i && kept[j].objective == kept[i].objective && kept[j].second == kept[i].second);
    }
    if (!out) answer.points.push_back(kept[i]);
  }
  answer.left_out = points - answer.points.size();
  return answer;
}

}  // namespace studies
