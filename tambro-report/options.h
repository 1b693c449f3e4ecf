// The options of tambro-report: what a command line holds, the one table of
// which option needs or cannot go with which, and the CLI11 application
// that reads them and answers --help.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "casedata/defaults_file.h"

namespace CLI {
class App;
}

namespace tambro_report {

// A command line as typed: each option's texts, read later.
struct Options {
  std::string file = casedata::kDefaultsFileName;
  std::string format = "text";
  std::vector<std::string> settings;
  std::optional<std::string> sweep;
  bool check = false;
  bool list = false;
  std::optional<std::string> output;
  std::vector<std::string> solves, targets, varies;
  std::optional<std::string> sensitivity;
  std::optional<std::string> minimize, maximize;  // the objective of an optimisation
  std::vector<std::string> overs, limits;         // --over, --subject-to
  std::string starts = "8";
  std::optional<std::string> front;        // the second objective: [min:|max:]NAME
  std::string points = "10";               // of the front
  std::optional<std::string> monte_carlo;  // N, read as a decimal whole number
  std::optional<std::string> sobol;        // N, the base sample of the Sobol indices
  std::optional<std::string> morris;       // R, the trajectories of a screening
  std::string seed = "1";
  std::optional<std::string> samples, plot;
  std::optional<std::string> jobs_text;
  std::size_t jobs = 1;         // from jobs_text, or the cores available
  std::set<std::string> given;  // the options of the relations table given
};

// How an option goes with the others: it does nothing without one of
// `goes_with` (needed outright when that is a single option), and cannot
// go with any of `excludes` (nor they with it).
struct Relation {
  std::string_view option;
  std::vector<std::string_view> goes_with;
  std::vector<std::string_view> excludes;
};
const std::vector<Relation>& Relations();

// The options `option` goes with, in words: "--sweep, --sensitivity or
// --monte-carlo"; "" for one that goes with anything.
std::string GoesWith(std::string_view option);

// The application that fills `o` from a command line: every option, its
// checks, the relations (CLI11's needs and excludes) and --help.
std::unique_ptr<CLI::App> MakeApp(Options& o);
// After a parse: which options of the relations table were given.
void NoteGiven(const CLI::App& app, Options& o);

}  // namespace tambro_report
