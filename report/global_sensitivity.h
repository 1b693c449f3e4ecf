// The writers of the global sensitivity (Sobol indices) and of the
// screening (Morris's elementary effects) as text, CSV or JSON, the design
// they take when none is given, and the texts of their option values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/case_data.h"
#include "report/study_report.h"
#include "studies/case_run.h"
#include "studies/monte_carlo.h"
#include "studies/morris.h"
#include "studies/sobol.h"

namespace report {

// The design of a study given no inputs: every input of `c` whose value is
// not 0, uniform within 10 % either side of its value, a temperature within
// the kelvin a sensitivity of 10 % moves it by (5 K) either side; each cut
// to the values the input can take (RangeOf), when its value lies in them.
std::vector<studies::VaryInput> DefaultDesign(const casedata::Case& c);
// That design in words, for a heading.
std::string DefaultDesignText();

// --sobol N (2 to kMaxSobolBase) and --morris R (1 to
// kMaxMorrisTrajectories), whole numbers in decimal digits. Each throws
// studies::InputError with the whole message, naming the option.
std::size_t ParseSobolBase(std::string_view text);
std::size_t ParseMorrisTrajectories(std::string_view text);
// The same counts as a value named `name` ("base", "trajectories"): the
// reason alone, naming the value, for a caller that names where it stands.
std::size_t ParseSobolBaseValue(std::string_view text, std::string_view name);
std::size_t ParseMorrisTrajectoriesValue(std::string_view text, std::string_view name);

// What a global study draws and reads, as every front end builds it: the
// inputs given, or none for the default design of the case as set.
struct GlobalDesign {
  std::vector<studies::VaryInput> varied;
  std::vector<const studies::ResultName*> results;
  bool default_design = false;  // `varied` is DefaultDesign's
};
// `varied` as given; when empty, DefaultDesign(c).
GlobalDesign MakeGlobalDesign(const casedata::Case& c, std::vector<studies::VaryInput> varied,
                              std::vector<const studies::ResultName*> results);
// The requests of `design` with their size and seed, checked: throws
// studies::InputError (no input, too many, a size out of range).
studies::SobolRequest SobolRequestOf(const GlobalDesign& design, std::size_t base,
                                     std::uint64_t seed);
studies::MorrisRequest MorrisRequestOf(const GlobalDesign& design, std::size_t trajectories,
                                       std::uint64_t seed);
// The study of `request` on the balance of `c` with `engine` (BalanceModel
// of the design's inputs and results), on up to `jobs` workers;
// `block_done` as the library's.
studies::SobolAnswer RunSobol(const casedata::Case& c, const studies::Engine& engine,
                              const GlobalDesign& design, const studies::SobolRequest& request,
                              std::size_t jobs, const studies::BlockDone& block_done = nullptr);
studies::MorrisAnswer RunMorris(const casedata::Case& c, const studies::Engine& engine,
                                const GlobalDesign& design, const studies::MorrisRequest& request,
                                std::size_t jobs, const studies::BlockDone& block_done = nullptr);

// The forms of an answer. `default_design`: its inputs are DefaultDesign's,
// which the text's heading says.
// Text: a heading (the base N, the inputs and their distributions, the
// runs, those stopped and why, the seed), then per result its mean,
// variance and rows used and a table of the inputs ranked by ST with S1, ST
// and their intervals (and the pairs' S2 when asked for); a note when the
// ST intervals of two inputs next in rank overlap, so that their order is
// not settled, with the base that narrows the widest of them to half (4 N:
// an interval narrows as 1/sqrt(N)). Two inputs whose intervals both lie
// below 0.01 get no note: neither explains 1 % of the variance.
std::string SobolText(const studies::SobolAnswer& a, bool default_design = false);
// CSV: result,input,S1,S1_lo,S1_hi,ST,ST_lo,ST_hi, a row per result and
// input in the order asked for.
std::string SobolCsv(const studies::SobolAnswer& a);
// JSON: one object whose only member is "sobol": {"base", "seed", "runs",
// "stopped", "stopped_by": {MESSAGE: count}, "bootstrap", "level",
// "inputs": [{"key", "dist"}], "results": {NAME: {"mean", "variance",
// "rows", "indices": {KEY: {"S1", "S1_interval": [lo, hi], "ST",
// "ST_interval"}}, and with second-order inputs "second": {"KEY1,KEY2":
// {"S2", "S2_interval"}}}}}; a number that is none (no rows went
// through) is null.
std::string SobolJson(const studies::SobolAnswer& a);
void WriteSobol(std::ostream& out, const studies::SobolAnswer& a, Form form,
                bool default_design = false);

// Text: a heading (the trajectories, levels, inputs, runs, stopped, seed),
// then per result a table of the inputs ranked by mu* with mu, sigma and
// the effects that went through.
std::string MorrisText(const studies::MorrisAnswer& a, bool default_design = false);
// CSV: result,input,mu,mu_star,sigma,effects.
std::string MorrisCsv(const studies::MorrisAnswer& a);
// JSON: {"morris": {"trajectories", "levels", "seed", "runs", "stopped",
// "stopped_by", "inputs": [{"key", "dist"}], "results": {NAME: {KEY: {"mu",
// "mu_star", "sigma", "effects"}}}}}.
std::string MorrisJson(const studies::MorrisAnswer& a);
void WriteMorris(std::ostream& out, const studies::MorrisAnswer& a, Form form,
                 bool default_design = false);

}  // namespace report
