// The writers of the studies: a solve's answer, a sensitivity and a Monte
// Carlo as text, CSV or JSON, the samples of a Monte Carlo, the check of a
// run, and the list of every input key and result name.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "casedata/case_data.h"
#include "simulation/model_options.h"
#include "studies/case_run.h"
#include "studies/closure_check.h"
#include "studies/physical_ranges.h"
#include "studies/studies.h"

namespace report {

enum class Form { kText, kCsv, kJson };
Form FormOf(const std::string& name);  // "text", "csv", "json"

// The report of a run of `c` in `form`: the six report screens as text
// (drawn by running a copy of `c` again with `engine`), or every value as
// CSV (its header and rows) or JSON (one object). A solve's answer comes
// first when given: `before_text`, `csv_rows` and `json_object` (SolveText,
// SolveCsvRows and SolveJson). Throws simulation::RunFault for a text report
// whose run stops.
void WriteRunReport(std::ostream& out, Form form, const casedata::Case& c, studies::Engine& engine,
                    const std::string& before_text = "", const std::string& csv_rows = "",
                    const std::string& json_object = "", const std::string& json_name = "solve");

// --list: every input key and result name with its unit and meaning.
void WriteList(std::ostream& out);

// The inputs found, the targets reached with their residuals and the runs
// taken; the report of the solved case follows it (text: before the report
// screens; CSV: rows of table "solve" before the report's rows; JSON: the
// object "solve" beside the report's, which also lists the `impossible`
// results of the answer's run, as {"result", "value", "why"}).
std::string SolveText(const studies::SolveAnswer& a);
std::string SolveCsvRows(const studies::SolveAnswer& a);  // without a header
// `impossible_inputs`, the inputs found outside their range, are listed the
// same way, as {"input", "value", "why"}.
std::string SolveJson(const studies::SolveAnswer& a,
                      const std::vector<studies::ImpossibleResult>& impossible,
                      const std::vector<studies::ImpossibleInput>& impossible_inputs = {});

// An optimisation's answer: the inputs found, the objective, each limit's
// result, margin and whether it holds and binds, why it ended, the starts,
// runs and stopped runs. Text: a block before the report screens; JSON: the
// object "optimize" ({"inputs": {KEY: VALUE}, "objective": {NAME, "value",
// "sense"}, "limits": {TEXT: {...}}, "status", "starts", "best_start",
// "runs", "stopped_runs", "path": [{"objective", "violation"}]}), with null
// for the objective of a run that stopped.
std::string OptimizeText(const studies::OptimizeAnswer& a);
std::string OptimizeJson(const studies::OptimizeAnswer& a);
// CSV: rows of table "optimize" before the report's rows, as a solve's
// (without a header): each input found, the objective and its sense, each
// limit's value, margin, kept and binds, then status, starts, best_start,
// runs and stopped_runs.
std::string OptimizeCsvRows(const studies::OptimizeAnswer& a);

// A two-objective front in `form`. Text: a heading that names both
// objectives, the points, the levels left out and the runs, then a table of
// the points (the bound, both objectives, each input, each limit's result,
// the status and the runs). CSV: one row a point, header
// point,bound,FIRST,SECOND,each input,each limit's text,status (a limit's
// column holds its result). JSON: one object whose only member is "front":
// {"objectives": [{"name", "sense"}, ...], "points": [{"inputs", "objective",
// "second", "bound", "limits", "status", "runs"}], "levels", "left_out",
// "runs", "stopped_runs"}.
void WriteFront(std::ostream& out, const studies::FrontAnswer& a, Form form);

// Results that cannot be as a JSON list: [{"result": NAME, "value", "why"}].
std::string ImpossibleJson(const std::vector<studies::ImpossibleResult>& impossible);
// Inputs that cannot be: [{"input": KEY, "value": TEXT, "why"}].
std::string ImpossibleInputsJson(const std::vector<studies::ImpossibleInput>& inputs);
// The inputs to look at: [{"input": KEY, "why"}].
std::string LookAtJson(const std::vector<studies::LookAt>& look);

// The warning for an answer that gives inputs that cannot be (those it
// found) or whose run gives results that cannot be (as FindImpossibleResults
// finds them): how many of each, and the first; "" for none.
std::string ImpossibleAnswerWarning(const std::vector<studies::ImpossibleResult>& impossible,
                                    const std::vector<studies::ImpossibleInput>& inputs = {});

void WriteSensitivity(std::ostream& out, const studies::SensitivityAnswer& a, Form form);
void WriteMonteCarlo(std::ostream& out, const studies::MonteCarloAnswer& a, Form form);
// Every run of a Monte Carlo: its number, the inputs drawn, the results and
// the error column.
void WriteSamples(std::ostream& out, const studies::MonteCarloAnswer& a);

// --check: the closures and heats of the three compartments, the model's
// heat per kg of O2 beside the measured range, the lists of impossible
// inputs and results, and the inputs to look at for them, as text. Returns
// whether nothing is impossible.
bool WriteCheckReport(std::ostream& out, const casedata::Case& c,
                      const simulation::ModelOptions& model = {});

}  // namespace report
