/*
 * Chooses the inputs of a Sobol or Morris study, has the study run on the balance, and writes its
 * answer as text, CSV or JSON. A design goes from MakeGlobalDesign into SobolRequestOf or
 * MorrisRequestOf, which check it, then with that request into RunSobol or RunMorris, whose answer
 * goes to the matching writer. Names, distributions, model keys and estimates are matched by their
 * place in the design's list, so these lists must keep one order. The answer carries its request,
 * so a writer needs besides it only the form and whether the design was the default.
 */
#include "report/global_sensitivity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "format/float_text.h"
#include "format/number_text.h"
#include "format/shown_text.h"
#include "report/report_csv.h"
#include "report/table_text.h"
#include "studies/overrides.h"
#include "studies/physical_ranges.h"
#include "studies/results.h"
#include "studies/sensitivity.h"

namespace report {

using namespace studies;

namespace {

using Json = StudyJson;

// The share either side of an input's value, and the move of a sensitivity
// whose temperature step the default design takes.
constexpr double kDesignShare = 0.10;
// The same 10 % as kDesignShare, in percent because TemperatureStep takes it so. Change the two
// together, or temperatures and other inputs get ranges of different strength.
constexpr double kDesignPct = 10;

Json JsonInterval(const IndexEstimate& e) {
  return Json::array({JsonFigure(e.lo), JsonFigure(e.hi)});
}
// One NaN end is enough to leave the cell blank, so a half-known interval is not shown.
std::string IntervalText(const IndexEstimate& e) {
  if (std::isnan(e.lo) || std::isnan(e.hi)) return "";
  return "[" + Figure(e.lo) + ", " + Figure(e.hi) + "]";
}

// Only 1 takes the singular: "1 run", but "0 runs" and "2 runs".
std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The inputs and their distributions, as one line of a heading.
std::string InputsLine(const std::vector<std::string>& keys, const std::vector<Distribution>& dists,
                       bool default_design) {
  std::string text = "INPUTS";
  if (default_design) text += " (" + DefaultDesignText() + ")";
  text += ":";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // For inputs A and B the line reads "INPUTS: A ~ ...; B ~ ...". An input without a
    // distribution keeps its name with nothing after the tilde.
    text += (i == 0 ? " " : "; ") + keys[i] + " ~ " + (i < dists.size() ? dists[i].Text() : "");
  }
  return text + '\n';
}

// An array, not an object by key, so that the order of the request survives in the output.
Json InputsJson(const std::vector<std::string>& keys, const std::vector<Distribution>& dists) {
  Json inputs = Json::array();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    inputs.push_back(Json{{"key", keys[i]}, {"dist", i < dists.size() ? dists[i].Text() : ""}});
  }
  return inputs;
}

// The places 0 .. n - 1 ordered by `value` of each, largest first, those
// that are none (NaN) last; ties keep their order.
template <typename Value>
std::vector<std::size_t> Ranked(std::size_t n, Value value) {
  std::vector<std::size_t> order(n);
  // The places are sorted, not the estimates, so the result can index the names, the totals and
  // the first-order list alike. Values 0.2, NaN, 0.5 give the order 2, 0, 1.
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double va = value(a), vb = value(b);
    // With a plain va > vb a NaN would count as equal to every number, which is not the strict
    // weak order std::stable_sort requires. Here a number precedes a NaN, and two NaNs are equal.
    if (std::isnan(va) || std::isnan(vb)) return !std::isnan(va) && std::isnan(vb);
    return va > vb;
  });
  return order;
}

// The ends belong to the intervals: [0.1, 0.3] and [0.3, 0.5] overlap.
bool Overlap(const IndexEstimate& a, const IndexEstimate& b) {
  return a.lo <= b.hi && b.lo <= a.hi;  // false for a NaN end
}

// An input whose whole ST interval lies below this explains less than 1 %
// of the variance: the order of two such inputs is no finding to settle.
constexpr double kNegligibleIndex = 0.01;

// The note of a result whose ranking by ST is not settled: the inputs next
// in rank whose ST intervals overlap, and the base that halves the widest
// of those intervals; "" when every step of the ranking is settled.
std::string UnsettledNote(const SobolAnswer& a, const SobolResult& r,
                          const std::vector<std::size_t>& order) {
  std::string pairs;
  std::size_t widest = 0;
  // Below any real width, so that even an interval of width 0 replaces it and `widest` names an
  // input of a listed pair.
  double width = -1;
  const auto widen = [&](std::size_t i) {
    // No NaN gets here, since widen is called only for pairs that Overlap accepted. Of equal
    // widths the first met stays.
    if (r.total[i].hi - r.total[i].lo > width) {
      width = r.total[i].hi - r.total[i].lo;
      widest = i;
    }
  };
  // Only neighbours in rank are compared. With A, B, C in rank order, A overlapping B and B
  // overlapping C gives "A and B, B and C"; an overlap of A with C is not listed by itself.
  // Writing k + 1 on the left keeps an empty order from wrapping below zero.
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    const std::size_t i = order[k], j = order[k + 1];
    if (!Overlap(r.total[i], r.total[j])) continue;
    // Both intervals must lie below the limit. If one reaches 0.01 or more, the pair is still
    // reported.
    if (r.total[i].hi < kNegligibleIndex && r.total[j].hi < kNegligibleIndex) continue;
    pairs += (pairs.empty() ? "" : ", ") + a.request.inputs[i] + " and " + a.request.inputs[j];
    widen(i);
    widen(j);
  }
  if (pairs.empty()) return "";
  const std::size_t base = a.request.base;
  std::string text = "  NOTE: the ST intervals overlap for " + pairs +
                     ": their order is not settled. The widest of them (" +
                     a.request.inputs[widest] + "'s) narrows to half with ";
  // Dividing the limit rather than multiplying the base gives the same answer without a product
  // that could overflow. The factor is 4 because the width goes as 1/sqrt(N): a base of 500 would
  // need 2000 for half the width. Past the limit the number is still given, but not as an option
  // to type.
  if (base <= kMaxSobolBase / 4) {
    text += "--sobol " + std::to_string(4 * base) + " (4 times the base)";
  } else {
    text += "4 times the base, " + std::to_string(4 * base) + ", beyond the largest, " +
            std::to_string(kMaxSobolBase);
  }
  return text + '\n';
}

// The pairs of the second-order inputs, in the order of SobolResult::second.
std::vector<std::pair<std::size_t, std::size_t>> SecondPairs(const SobolRequest& request) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  const std::vector<std::size_t>& m = request.second_order;
  for (std::size_t i = 0; i < m.size(); ++i) {
    // j starts after i, so each pair of places in the list comes once: members 0, 2, 5 give (0,2),
    // (0,5), (2,5). Fewer than two members give no pairs, and the writers then leave out the S2
    // part.
    for (std::size_t j = i + 1; j < m.size(); ++j) pairs.emplace_back(m[i], m[j]);
  }
  return pairs;
}

// Shared by the option and the named-value parsers. An empty `option` drops the option and the
// text from the message, which then starts with `name`, so the caller can put its own place in
// front.
std::size_t ParseCount(std::string_view option, std::string_view text, std::string_view name,
                       std::size_t least, std::size_t most) {
  const std::optional<std::uint64_t> n = format::ParseDecimalWhole(text, most);
  // The upper limit was handed to ParseDecimalWhole; only the lower one is left to test here.
  if (!n || *n < least) {
    throw InputError(
        (option.empty() ? "" : std::string(option) + " " + format::ShownText(text) + ": ") +
        std::string(name) + " must be a whole number from " + std::to_string(least) + " to " +
        std::to_string(most) + ", in decimal digits");
  }
  return static_cast<std::size_t>(*n);
}

}  // namespace

std::vector<VaryInput> DefaultDesign(const casedata::Case& c) {
  const DistributionForm& uniform = FindDistributionForm("uniform");
  std::vector<VaryInput> design;
  for (const InputKey& key : AllInputKeys()) {
    const double v = static_cast<double>(InputValue(c, key));
    // A share of 0 would have no width. The test stands before the temperature case, so a
    // temperature whose stored value is 0 is left out as well.
    if (v == 0 || !std::isfinite(v)) continue;
    // std::abs keeps the half-width positive for a negative value: -20 gives -22 to -18, not
    // reversed ends. A temperature takes a fixed step instead, as a share of it would depend on
    // where its scale has its zero.
    const double half =
        IsTemperature(key) ? TemperatureStep(kDesignPct) : kDesignShare * std::abs(v);
    double lo = v - half, hi = v + half;
    // Within the values the input can take (a share up to 100 %, a relative
    // humidity up to 1), unless the case's value already lies outside them.
    const InputRange range = RangeOf(key);
    // For a value of 0.95 with a maximum of 1, the range 0.855 to 1.045 becomes 0.855 to 1. The
    // cut is made only round a value inside the limits; otherwise it could leave the case's own
    // value out of its range.
    if (range.Holds(static_cast<float>(v))) {
      if (range.min) lo = std::max(lo, *range.min);
      if (range.max) hi = std::min(hi, *range.max);
    }
    // A uniform distribution needs a positive width, so when the cut leaves none the uncut ends
    // are taken again.
    if (!(lo < hi)) lo = v - half, hi = v + half;
    design.push_back({key, MakeDistribution(uniform, {lo, hi})});
  }
  return design;
}

// Put together from the constants DefaultDesign works with, so the heading follows a change to
// either of them.
std::string DefaultDesignText() {
  return "the default design: every input of the case that is not 0, uniform within " +
         format::FloatText(static_cast<float>(100 * kDesignShare)) +
         " % either side of its value, temperatures within " +
         format::FloatText(static_cast<float>(TemperatureStep(kDesignPct))) +
         " K either side, each within the values it can take";
}

// The least base is 2, while ParseMorrisTrajectories accepts a single trajectory.
std::size_t ParseSobolBase(std::string_view text) {
  return ParseCount("--sobol", text, "N", 2, kMaxSobolBase);
}

std::size_t ParseMorrisTrajectories(std::string_view text) {
  return ParseCount("--morris", text, "R", 1, kMaxMorrisTrajectories);
}

std::size_t ParseSobolBaseValue(std::string_view text, std::string_view name) {
  return ParseCount("", text, name, 2, kMaxSobolBase);
}

std::size_t ParseMorrisTrajectoriesValue(std::string_view text, std::string_view name) {
  return ParseCount("", text, name, 1, kMaxMorrisTrajectories);
}

GlobalDesign MakeGlobalDesign(const casedata::Case& c, std::vector<VaryInput> varied,
                              std::vector<const ResultName*> results) {
  GlobalDesign design;
  // Must be read before `varied` is moved from on the next line. It stays true when the case
  // yields no input at all; the request check then refuses the empty design.
  design.default_design = varied.empty();
  design.varied = design.default_design ? DefaultDesign(c) : std::move(varied);
  design.results = std::move(results);
  return design;
}

namespace {

// The names and distributions of a design's inputs and its results' names,
// into a request of either study.
template <typename Request>
Request RequestOf(const GlobalDesign& design, std::uint64_t seed) {
  Request request;
  // Names and distributions are added in one pass, so place i of both belongs to design.varied[i].
  // The size of the study is left to the caller.
  for (const VaryInput& v : design.varied) {
    request.inputs.push_back(v.key.Name());
    request.dists.push_back(v.dist);
  }
  for (const ResultName* r : design.results) request.results.push_back(r->name);
  request.seed = seed;
  return request;
}

// Walks design.varied in the same order as RequestOf, so the value drawn for input i of the
// request reaches key i of the model.
ModelMaker ModelOf(const casedata::Case& c, const Engine& engine, const GlobalDesign& design) {
  std::vector<InputKey> keys;
  for (const VaryInput& v : design.varied) keys.push_back(v.key);
  return BalanceModel(c, engine, keys, design.results);
}

}  // namespace

SobolRequest SobolRequestOf(const GlobalDesign& design, std::size_t base, std::uint64_t seed) {
  SobolRequest request = RequestOf<SobolRequest>(design, seed);
  // The size has to be set before the check, which also covers its range.
  request.base = base;
  CheckSobolRequest(request);
  return request;
}

MorrisRequest MorrisRequestOf(const GlobalDesign& design, std::size_t trajectories,
                              std::uint64_t seed) {
  MorrisRequest request = RequestOf<MorrisRequest>(design, seed);
  // Set before the check for the same reason as the base in SobolRequestOf.
  request.trajectories = trajectories;
  CheckMorrisRequest(request);
  return request;
}

// The model comes from `design` and the distributions from `request`, so the request must have
// been made from this same design; with another, values drawn for one input would be fed to a
// different one.
SobolAnswer RunSobol(const casedata::Case& c, const Engine& engine, const GlobalDesign& design,
                     const SobolRequest& request, std::size_t jobs, const BlockDone& block_done) {
  return SobolIndices(ModelOf(c, engine, design), request, jobs, block_done);
}

MorrisAnswer RunMorris(const casedata::Case& c, const Engine& engine, const GlobalDesign& design,
                       const MorrisRequest& request, std::size_t jobs,
                       const BlockDone& block_done) {
  return MorrisScreening(ModelOf(c, engine, design), request, jobs, block_done);
}

std::string SobolText(const SobolAnswer& a, bool default_design) {
  const SobolRequest& q = a.request;
  std::string text = "SOBOL INDICES: base " + std::to_string(q.base) + ", " +
                     Plural(q.inputs.size(), "input", "inputs") + ", " +
                     Plural(a.runs, "run", "runs") + ", " + std::to_string(a.stopped) +
                     " stopped, seed " + std::to_string(q.seed) + "; intervals at " +
                     format::FloatText(static_cast<float>(100 * kSobolLevel)) + " % from " +
                     std::to_string(kSobolBootstrap) + " bootstrap resamples\n";
  text += InputsLine(q.inputs, q.dists, default_design);
  if (a.stopped > 0) text += StoppedText(a.stopped, a.runs, a.stopped_by) + '\n';
  const auto pairs = SecondPairs(q);
  for (std::size_t r = 0; r < a.results.size() && r < q.results.size(); ++r) {
    const SobolResult& res = a.results[r];
    text += '\n' + ResultLabel(q.results[r]) + ": ";
    // Without a row there is no mean or variance to show either, so this comes before the line
    // that prints them.
    if (res.rows == 0) {
      text += "no row of the base went through: no indices\n";
      continue;
    }
    text += "mean " + Figure(res.mean) + ", variance " + Figure(res.variance) + ", " +
            std::to_string(res.rows) + " of " + std::to_string(q.base) + " rows\n";
    // One finite ST is enough for the table; inputs without one are then ranked last. Only when
    // none is finite does the sentence replace the table and its note.
    if (std::none_of(res.total.begin(), res.total.end(),
                     [](const IndexEstimate& e) { return std::isfinite(e.value); })) {
      text += "  no indices: the result does not vary over the rows\n";
      continue;
    }
    const std::vector<std::size_t> order =
        Ranked(q.inputs.size(), [&](std::size_t i) { return res.total[i].value; });
    std::vector<std::vector<std::string>> table = {
        {"rank", "input", "ST", "ST interval", "S1", "S1 interval"}};
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = order[k];
      table.push_back({std::to_string(k + 1), q.inputs[i], Figure(res.total[i].value),
                       IntervalText(res.total[i]), Figure(res.first[i].value),
                       IntervalText(res.first[i])});
    }
    // Five widths for six columns: the last column is given none. The S2 table below likewise has
    // two for three.
    text += Columns(table, {6, 10, 12, 20, 12}, "  ");
    text += UnsettledNote(a, res, order);
    if (!pairs.empty()) {
      std::vector<std::vector<std::string>> second = {{"pair", "S2", "S2 interval"}};
      for (std::size_t p = 0; p < pairs.size() && p < res.second.size(); ++p) {
        second.push_back({q.inputs[pairs[p].first] + "," + q.inputs[pairs[p].second],
                          Figure(res.second[p].value), IntervalText(res.second[p])});
      }
      text += Columns(second, {18, 12}, "  ");
    }
  }
  return text;
}

std::string SobolCsv(const SobolAnswer& a) {
  const SobolRequest& q = a.request;
  std::string text = "result,input,S1,S1_lo,S1_hi,ST,ST_lo,ST_hi\n";
  for (std::size_t r = 0; r < a.results.size() && r < q.results.size(); ++r) {
    const SobolResult& res = a.results[r];
    // Each result needs a first and a total estimate for every input, as neither list is checked
    // for length here. A result without rows still gets its lines, so the row count depends only
    // on the request.
    for (std::size_t i = 0; i < q.inputs.size(); ++i) {
      text += CsvField(q.results[r]) + ',' + CsvField(q.inputs[i]);
      // S1 before ST, as the header line has them; the text table shows ST first.
      for (const IndexEstimate& e : {res.first[i], res.total[i]}) {
        text += ',' + Figure(e.value) + ',' + Figure(e.lo) + ',' + Figure(e.hi);
      }
      text += '\n';
    }
  }
  return text;
}

std::string SobolJson(const SobolAnswer& a) {
  const SobolRequest& q = a.request;
  Json s = Json::object();
  s["base"] = static_cast<std::uint64_t>(q.base);
  s["seed"] = q.seed;
  s["runs"] = static_cast<std::uint64_t>(a.runs);
  s["stopped"] = static_cast<std::uint64_t>(a.stopped);
  s["stopped_by"] = StoppedJson(a.stopped_by);
  s["bootstrap"] = static_cast<std::uint64_t>(kSobolBootstrap);
  // The fraction itself, where the text heading shows 100 times it: a level of 0.95 would read 95
  // % there.
  s["level"] = static_cast<float>(kSobolLevel);
  s["inputs"] = InputsJson(q.inputs, q.dists);
  const auto pairs = SecondPairs(q);
  Json results = Json::object();
  for (std::size_t r = 0; r < a.results.size() && r < q.results.size(); ++r) {
    const SobolResult& res = a.results[r];
    Json j = Json::object();
    j["mean"] = JsonFigure(res.mean);
    j["variance"] = JsonFigure(res.variance);
    j["rows"] = static_cast<std::uint64_t>(res.rows);
    Json indices = Json::object();
    for (std::size_t i = 0; i < q.inputs.size(); ++i) {
      // Keyed by name, so two inputs of the same name would leave only the later one's indices.
      indices[q.inputs[i]] = Json{{"S1", JsonFigure(res.first[i].value)},
                                  {"S1_interval", JsonInterval(res.first[i])},
                                  {"ST", JsonFigure(res.total[i].value)},
                                  {"ST_interval", JsonInterval(res.total[i])}};
    }
    j["indices"] = std::move(indices);
    // The member is absent, not empty, when no pairs were asked for.
    if (!pairs.empty()) {
      Json second = Json::object();
      for (std::size_t p = 0; p < pairs.size() && p < res.second.size(); ++p) {
        second[q.inputs[pairs[p].first] + "," + q.inputs[pairs[p].second]] = Json{
            {"S2", JsonFigure(res.second[p].value)}, {"S2_interval", JsonInterval(res.second[p])}};
      }
      j["second"] = std::move(second);
    }
    results[q.results[r]] = std::move(j);
  }
  s["results"] = std::move(results);
  // The inner braces hold a string and a value, which the JSON library reads as a member, so the
  // whole becomes an object and not an array.
  return Json{{"sobol", std::move(s)}}.dump(2) + '\n';
}

void WriteSobol(std::ostream& out, const SobolAnswer& a, Form form, bool default_design) {
  // There is no default label, so a compiler that checks enum switches can point out a Form added
  // later. Any value not returned above ends in the JSON writer.
  switch (form) {
    case Form::kText:
      out << SobolText(a, default_design);
      return;
    case Form::kCsv:
      out << SobolCsv(a);
      return;
    case Form::kJson:
      break;
  }
  out << SobolJson(a);
}

std::string MorrisText(const MorrisAnswer& a, bool default_design) {
  const MorrisRequest& q = a.request;
  std::string text =
      "MORRIS SCREENING: " + Plural(q.trajectories, "trajectory", "trajectories") + " on " +
      std::to_string(kMorrisLevels) + " levels, " + Plural(q.inputs.size(), "input", "inputs") +
      ", " + Plural(a.runs, "run", "runs") + ", " + std::to_string(a.stopped) + " stopped, seed " +
      std::to_string(q.seed) + "; effects per the whole grid of each input\n";
  text += InputsLine(q.inputs, q.dists, default_design);
  if (a.stopped > 0) text += StoppedText(a.stopped, a.runs, a.stopped_by) + '\n';
  for (std::size_t r = 0; r < a.effects.size() && r < q.results.size(); ++r) {
    const std::vector<MorrisEffect>& e = a.effects[r];
    text += '\n' + ResultLabel(q.results[r]) + '\n';
    // mu* averages the sizes of the effects, so opposite signs do not cancel: effects of +2 and -2
    // have mu 0 but mu* 2. Ranking by mu would put such an input last.
    const std::vector<std::size_t> order =
        Ranked(e.size(), [&](std::size_t i) { return e[i].mu_star; });
    std::vector<std::vector<std::string>> table = {
        {"rank", "input", "mu*", "mu", "sigma", "effects"}};
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = order[k];
      // The ranking runs over the effects, not the names, so an effect beyond the list of inputs
      // gets a row with a blank name.
      table.push_back({std::to_string(k + 1), i < q.inputs.size() ? q.inputs[i] : "",
                       Figure(e[i].mu_star), Figure(e[i].mu), Figure(e[i].sigma),
                       std::to_string(e[i].effects)});
    }
    text += Columns(table, {6, 10, 14, 14, 14}, "  ");
  }
  return text;
}

std::string MorrisCsv(const MorrisAnswer& a) {
  const MorrisRequest& q = a.request;
  std::string text = "result,input,mu,mu_star,sigma,effects\n";
  for (std::size_t r = 0; r < a.effects.size() && r < q.results.size(); ++r) {
    for (std::size_t i = 0; i < a.effects[r].size() && i < q.inputs.size(); ++i) {
      const MorrisEffect& e = a.effects[r][i];
      // mu comes before mu_star here, the reverse of the text table; the order must match the
      // header line.
      text += CsvField(q.results[r]) + ',' + CsvField(q.inputs[i]) + ',' + Figure(e.mu) + ',' +
              Figure(e.mu_star) + ',' + Figure(e.sigma) + ',' + std::to_string(e.effects) + '\n';
    }
  }
  return text;
}

std::string MorrisJson(const MorrisAnswer& a) {
  const MorrisRequest& q = a.request;
  Json m = Json::object();
  m["trajectories"] = static_cast<std::uint64_t>(q.trajectories);
  // Taken from the library's constant, as the request does not supply it.
  m["levels"] = static_cast<std::uint64_t>(kMorrisLevels);
  m["seed"] = q.seed;
  m["runs"] = static_cast<std::uint64_t>(a.runs);
  m["stopped"] = static_cast<std::uint64_t>(a.stopped);
  m["stopped_by"] = StoppedJson(a.stopped_by);
  m["inputs"] = InputsJson(q.inputs, q.dists);
  Json results = Json::object();
  for (std::size_t r = 0; r < a.effects.size() && r < q.results.size(); ++r) {
    Json j = Json::object();
    for (std::size_t i = 0; i < a.effects[r].size() && i < q.inputs.size(); ++i) {
      const MorrisEffect& e = a.effects[r][i];
      // The inputs sit directly under the result's name, with no "indices" level between as in
      // SobolJson.
      j[q.inputs[i]] = Json{{"mu", JsonFigure(e.mu)},
                            {"mu_star", JsonFigure(e.mu_star)},
                            {"sigma", JsonFigure(e.sigma)},
                            {"effects", static_cast<std::uint64_t>(e.effects)}};
    }
    results[q.results[r]] = std::move(j);
  }
  m["results"] = std::move(results);
  return Json{{"morris", std::move(m)}}.dump(2) + '\n';
}

// `default_design` reaches only the text; CSV and JSON do not say where the inputs came from.
void WriteMorris(std::ostream& out, const MorrisAnswer& a, Form form, bool default_design) {
  switch (form) {
    case Form::kText:
      out << MorrisText(a, default_design);
      return;
    case Form::kCsv:
      out << MorrisCsv(a);
      return;
    case Form::kJson:
      break;
  }
  out << MorrisJson(a);
}

}  // namespace report
