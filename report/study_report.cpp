/*
 * Renders the answers of the studies as text, CSV or JSON, and prints a run's report and its
 * check. The solve and optimise functions return strings in the three shapes WriteRunReport places
 * ahead of a run's values; the front, sensitivity and Monte Carlo writers build a whole document
 * before sending it out. The samples are made in chunks by workers. Text tables are gathered as
 * rows of cells and laid out by Columns, and a NaN becomes an empty cell through Figure or null
 * through JsonFigure. Vectors of an answer run parallel to its inputs, targets, limits or results,
 * so one index serves both.
 */
#include "report/study_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "format/float_text.h"
#include "report/report_csv.h"
#include "report/report_json.h"
#include "report/report_text.h"
#include "report/table_text.h"
#include "studies/closure_check.h"
#include "studies/jobs.h"

namespace report {

using namespace studies;

namespace {

// Left-aligns `text`. A text already as wide as `width` comes back whole and without a blank after
// it, so callers that need a gap must ask for a width beyond the longest entry.
std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

// Lays out a table in two passes: the first widens the columns to fit, the second writes the rows.
// `widths` are minimums: with a width of 10, a cell of 12 characters makes that column 13 wide,
// its text and one blank.
std::string Columns(const std::vector<std::vector<std::string>>& rows,
                    std::vector<std::size_t> widths, const std::string& indent) {
  for (const std::vector<std::string>& row : rows) {
    // A row's last cell is not measured, as nothing follows it: a long note at the end of one row
    // leaves the columns of the others alone.
    for (std::size_t i = 0; i + 1 < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], row[i].size() + 1);
    }
  }
  std::string text;
  for (const std::vector<std::string>& row : rows) {
    text += indent;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // A cell past the end of `widths` goes in without padding, so a table needs a width for each
      // column but its last.
      text += i + 1 < row.size() && i < widths.size() ? Pad(row[i], widths[i]) : row[i];
    }
    text += '\n';
  }
  return text;
}

// The figure as CSV and text cells show it: empty for NaN, so that a missing value leaves its
// column in place. Narrowing to float first gives the digits of a float, as the inputs and results
// beside it have.
std::string Figure(double v) {
  return std::isnan(v) ? std::string() : format::FloatText(static_cast<float>(v));
}
// The JSON counterpart of Figure: null stands where Figure leaves a cell empty, and other values
// are narrowed to float in the same way.
StudyJson JsonFigure(double v) {
  return std::isnan(v) ? StudyJson(nullptr) : StudyJson(static_cast<float>(v));
}

// One line without a line end, the messages in the map's sorted order: with 3 stopped runs of 100
// it might read "STOPPED: 3 of 100 runs; 2 at A; 1 at B". With no stopped run it still gives the
// count, 0.
std::string StoppedText(std::size_t stopped, std::size_t runs,
                        const std::map<std::string, std::size_t>& stopped_by) {
  std::string text =
      "STOPPED: " + std::to_string(stopped) + " of " + std::to_string(runs) + " runs";
  for (const auto& [message, count] : stopped_by) {
    text += "; " + std::to_string(count) + " at " + message;
  }
  return text;
}

StudyJson StoppedJson(const std::map<std::string, std::size_t>& stopped_by) {
  // Made an object at the start, so that no stopped runs give {} and not null.
  StudyJson j = StudyJson::object();
  for (const auto& [message, count] : stopped_by) j[message] = static_cast<std::uint64_t>(count);
  return j;
}

// The name with its unit in brackets; a name FindResult does not know, or a result without a unit,
// comes back as the bare name.
std::string ResultLabel(const std::string& name) {
  const ResultName* r = FindResult(name);
  return r != nullptr && !r->unit.empty() ? name + " [" + r->unit + "]" : name;
}

namespace {

using Json = StudyJson;

// Brings its own leading blank, so it can follow a name directly and leaves nothing behind when
// there is no unit. `r` must not be null.
std::string Unit(const ResultName* r) {
  return r->unit.empty() ? "" : " [" + r->unit + "]";
}

// Both are widened before the subtraction, so the difference is not rounded to float here. A NaN
// on either side carries through, and Figure then leaves the cell empty.
double Change(float base, float v) {
  return static_cast<double>(v) - static_cast<double>(base);
}

// `form` must be a printf format for exactly one double. snprintf keeps the text within the
// buffer, at most 63 characters.
std::string Fixed(double value, const char* form) {
  char text[64];
  std::snprintf(text, sizeof text, form, value);
  return text;
}

std::string OrNa(const std::optional<double>& value, const char* form) {
  return value ? Fixed(*value, form) : std::string("n/a");
}

// `text` right-aligned in `width`.
std::string Padded(std::string text, std::size_t width) {
  // A text wider than `width` is kept whole and pushes the rest of its line to the right.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

// Every name but "csv" and "json" gives the text form, so a caller that wants to refuse an unknown
// name must do so before this.
Form FormOf(const std::string& name) {
  if (name == "csv") return Form::kCsv;
  if (name == "json") return Form::kJson;
  return Form::kText;
}

// Writes a run's report with a study's answer ahead of it, taking the one argument that suits the
// form and ignoring the others. CSV and JSON print the values `c` holds, so the balance must have
// been run on it; the text form runs it again, because the screens are drawn in the course of a
// run.
void WriteRunReport(std::ostream& out, Form form, const casedata::Case& c, studies::Engine& engine,
                    const std::string& before_text, const std::string& csv_rows,
                    const std::string& json_object, const std::string& json_name) {
  if (form == Form::kCsv) {
    out << kCsvReportHeader << csv_rows;
    // No header from here: it is already written above, so that the study's rows stand between it
    // and the run's rows under the same columns.
    WriteCsvReport(out, c, false);
  } else if (form == Form::kJson) {
    WriteJsonReport(out, c, json_object, json_name);
  } else {
    out << before_text;
    // The run writes into the case it is given and `c` is const, so the screens are drawn from a
    // copy.
    casedata::Case copy = c;
    WriteTextReport(out, RunReportScreens(copy, engine));
  }
}

void WriteList(std::ostream& out) {
  std::string text = "INPUTS (--set, --sweep, --solve, --vary)\n";
  for (const InputKey& key : AllInputKeys()) {
    text += "  " + Pad(key.Name(), 10) + Pad(InputUnit(key), 13) + InputMeaning(key) + '\n';
  }
  text += "\nMODEL SETTINGS (--set, for studies; not part of the case)\n";
  for (const ModelSettingName& setting : kModelSettingNames) {
    // What the setting is when it is not given. The last branch takes whatever is neither of the
    // two heat settings and describes it as the pressure, so a new setting needs a branch of its
    // own.
    const std::string note = setting.which == ModelSetting::kHeatOrganics
                                 ? "built in: the formula's"
                             : setting.which == ModelSetting::kHeatO2
                                 ? "measured: " + Figure(kMeasuredHeatPerKgO2Low) + " to " +
                                       Figure(kMeasuredHeatPerKgO2High)
                                 : "built in: " + format::FloatText(BuiltInPressurePsia()) +
                                       " psia, " + Figure(BuiltInPressureKpa()) + " kPa";
    text += "  " + Pad(std::string(setting.name), 15) + Pad(std::string(setting.unit), 10) +
            std::string(setting.meaning) + " (" + note + ")\n";
  }
  text += "\nRESULTS (--output, --target)\n";
  // The columns as wide as their longest entry and a blank, so that no name
  // runs into its unit.
  std::size_t name_width = 0;
  // Both widths need the whole list first, hence one loop to measure and a second to write.
  std::size_t unit_width = 0;
  for (const ResultName& r : AllResults()) {
    name_width = std::max(name_width, r.name.size() + 1);
    unit_width = std::max(unit_width, r.unit.size() + 1);
  }
  for (const ResultName& r : AllResults()) {
    // 28 and 10 are the least widths: a longest name of 20 characters still gives a column of 28,
    // one of 30 gives 31.
    text += "  " + Pad(r.name, std::max<std::size_t>(name_width, 28)) +
            Pad(r.unit, std::max<std::size_t>(unit_width, 10)) + r.meaning + '\n';
  }
  out << text;
}

// The answer as lines to print above the report: found[i] belongs to inputs[i], reached[t] and
// residual[t] to targets[t]. It ends with an empty line to set it off from what follows.
std::string SolveText(const SolveAnswer& a) {
  std::string text = "SOLVED in " + std::to_string(a.runs) + " balance runs\n";
  for (std::size_t i = 0; i < a.inputs.size(); ++i) {
    const SolveInput& in = a.inputs[i];
    text += "  input   " + in.key.Name() + " = " + format::FloatText(a.found[i]) + " " +
            InputUnit(in.key) + "   (searched " + Figure(in.lo) + " to " + Figure(in.hi) + ")\n";
  }
  for (std::size_t t = 0; t < a.targets.size(); ++t) {
    const SolveTarget& target = a.targets[t];
    text += "  target  " + target.result->name + " = " + Figure(target.value) + " " +
            target.result->unit + ": reached " + format::FloatText(a.reached[t]) + ", residual " +
            Figure(a.residual[t]) + "\n";
  }
  return text + "\n";
}

// Rows without a header, made to fit kCsvReportHeader: the compartment is left empty, "solve" is
// the table, then come quantity, column and value, as in ",solve,air.1,found,0.5".
std::string SolveCsvRows(const SolveAnswer& a) {
  std::string text;
  for (std::size_t i = 0; i < a.inputs.size(); ++i) {
    text += ",solve," + a.inputs[i].key.Name() + ",found," + format::FloatText(a.found[i]) + '\n';
  }
  for (std::size_t t = 0; t < a.targets.size(); ++t) {
    const std::string& name = a.targets[t].result->name;
    text += ",solve," + name + ",target," + Figure(a.targets[t].value) + '\n';
    text += ",solve," + name + ",reached," + format::FloatText(a.reached[t]) + '\n';
    text += ",solve," + name + ",residual," + Figure(a.residual[t]) + '\n';
  }
  // The run count has no column name, so two commas stand together to keep five fields in the row.
  text += ",solve,runs,," + std::to_string(a.runs) + '\n';
  return text;
}

// The solve object on one line. WriteJsonReport parses such a string again and indents it to fit
// its own layout, so line breaks here would be wasted.
std::string SolveJson(const SolveAnswer& a, const std::vector<ImpossibleResult>& impossible,
                      const std::vector<ImpossibleInput>& impossible_inputs) {
  Json solve = Json::object();
  Json inputs = Json::object();
  for (std::size_t i = 0; i < a.inputs.size(); ++i) inputs[a.inputs[i].key.Name()] = a.found[i];
  solve["inputs"] = std::move(inputs);
  Json targets = Json::object();
  for (std::size_t t = 0; t < a.targets.size(); ++t) {
    Json target = Json::object();
    target["target"] = JsonFigure(a.targets[t].value);
    target["reached"] = a.reached[t];
    target["residual"] = JsonFigure(a.residual[t]);
    target["unit"] = a.targets[t].result->unit;
    targets[a.targets[t].result->name] = std::move(target);
  }
  solve["targets"] = std::move(targets);
  solve["runs"] = static_cast<std::uint64_t>(a.runs);
  // Both lists arrive as JSON text; parsing them makes them arrays inside the object, where
  // assigning the text would give one quoted string.
  solve["impossible"] = Json::parse(ImpossibleJson(impossible));
  solve["impossible_inputs"] = Json::parse(ImpossibleInputsJson(impossible_inputs));
  return solve.dump();
}

namespace {

std::string_view Sense(const OptimizeObjective& objective) {
  return objective.maximize ? "maximize" : "minimize";
}

// An object with one member per limit, its key the limit's text, so two limits of the same text
// would share a member and the later one would stand. `at` must be as long as `limits`, in the
// same order.
Json LimitsJson(const std::vector<OptimizeLimit>& limits, const std::vector<LimitAtAnswer>& at) {
  Json json = Json::object();
  for (std::size_t l = 0; l < limits.size(); ++l) {
    // The library reads a braced list as an object when each element is a pair that starts with a
    // string; the other Json{{...}} values here rely on the same rule.
    json[limits[l].Text()] = Json{{"value", at[l].value},
                                  {"margin", JsonFigure(at[l].margin)},
                                  {"kept", at[l].kept},
                                  {"binds", at[l].binds}};
  }
  return json;
}

}  // namespace

// The text form of an optimisation, to go above the run's report. The best start is stored
// counting from 0 and shown counting from 1, so best_start 0 reads "best 1"; the JSON and CSV
// forms give the stored number.
std::string OptimizeText(const OptimizeAnswer& a) {
  const OptimizeObjective& objective = a.problem.objective;
  std::string text =
      std::string(objective.maximize ? "MAXIMISED " : "MINIMISED ") + objective.name + " = " +
      Figure(a.objective) + " (" + std::string(StatusName(a.status)) + ") in " +
      std::to_string(a.runs) + " balance runs from " + std::to_string(a.starts) + " starts (best " +
      std::to_string(a.best_start + 1) + "), " + std::to_string(a.stopped_runs) + " stopped\n";
  for (std::size_t i = 0; i < a.problem.inputs.size(); ++i) {
    const SolveInput& in = a.problem.inputs[i];
    text += "  input   " + in.key.Name() + " = " + format::FloatText(a.found[i]) + " " +
            InputUnit(in.key) + "   (searched " + Figure(in.lo) + " to " + Figure(in.hi) + ")\n";
  }
  for (std::size_t l = 0; l < a.problem.limits.size(); ++l) {
    const LimitAtAnswer& at = a.limits[l];
    // "binds" is said of a kept limit alone: a limit that is not kept reads "broken" whatever its
    // binds flag holds, while JSON and CSV give both flags.
    text += "  limit   " + a.problem.limits[l].Text() + ": " + format::FloatText(at.value) +
            ", margin " + Figure(at.margin) +
            (at.kept ? (at.binds ? ", binds" : ", kept") : ", broken") + "\n";
  }
  return text + "\n";
}

// The optimisation as one object on one line, with the path of the search, which the text and CSV
// forms leave out.
std::string OptimizeJson(const OptimizeAnswer& a) {
  Json optimize = Json::object();
  Json inputs = Json::object();
  for (std::size_t i = 0; i < a.problem.inputs.size(); ++i) {
    inputs[a.problem.inputs[i].key.Name()] = a.found[i];
  }
  optimize["inputs"] = std::move(inputs);
  optimize["objective"] = Json{{"name", a.problem.objective.name},
                               {"value", JsonFigure(a.objective)},
                               {"sense", Sense(a.problem.objective)}};
  optimize["limits"] = LimitsJson(a.problem.limits, a.limits);
  optimize["status"] = std::string(StatusName(a.status));
  optimize["starts"] = static_cast<std::uint64_t>(a.starts);
  optimize["best_start"] = static_cast<std::uint64_t>(a.best_start);
  optimize["runs"] = static_cast<std::uint64_t>(a.runs);
  optimize["stopped_runs"] = static_cast<std::uint64_t>(a.stopped_runs);
  Json path = Json::array();
  for (const OptimizeStep& step : a.path) {
    // A stopped run keeps its place in the path with a null objective, so a position in the array
    // still tells which step it was. Its stored objective is not looked at.
    path.push_back(Json{{"objective", step.stopped ? Json(nullptr) : JsonFigure(step.objective)},
                        {"violation", JsonFigure(step.violation)}});
  }
  optimize["path"] = std::move(path);
  return optimize.dump();
}

// Rows for the same five columns as SolveCsvRows, with "optimize" as the table. Figures of the
// whole search, such as status and runs, leave the column name empty.
std::string OptimizeCsvRows(const OptimizeAnswer& a) {
  std::string text;
  for (std::size_t i = 0; i < a.problem.inputs.size(); ++i) {
    text += ",optimize," + a.problem.inputs[i].key.Name() + ",found," +
            format::FloatText(a.found[i]) + '\n';
  }
  const OptimizeObjective& objective = a.problem.objective;
  text += ",optimize," + objective.name + ",objective," + Figure(a.objective) + '\n';
  text += ",optimize," + objective.name + ",sense," +
          (objective.maximize ? "maximize" : "minimize") + '\n';
  for (std::size_t l = 0; l < a.problem.limits.size(); ++l) {
    const LimitAtAnswer& at = a.limits[l];
    // The limit's text is used as the quantity and goes through CsvField, so a comma or quote in
    // it cannot split the row. The prefix is shared by the four rows of the limit.
    const std::string limit = ",optimize," + CsvField(a.problem.limits[l].Text());
    text += limit + ",value," + format::FloatText(at.value) + '\n';
    text += limit + ",margin," + Figure(at.margin) + '\n';
    text += limit + ",kept," + (at.kept ? "true" : "false") + '\n';
    text += limit + ",binds," + (at.binds ? "true" : "false") + '\n';
  }
  text += ",optimize,status,," + std::string(StatusName(a.status)) + '\n';
  text += ",optimize,starts,," + std::to_string(a.starts) + '\n';
  text += ",optimize,best_start,," + std::to_string(a.best_start) + '\n';
  text += ",optimize,runs,," + std::to_string(a.runs) + '\n';
  text += ",optimize,stopped_runs,," + std::to_string(a.stopped_runs) + '\n';
  return text;
}

namespace {

// A summary line, then a table with one row per point of the front. Header and rows are built
// apart, so their cells must be added in the same order: point, bound, the two objectives, inputs,
// limits, status, runs.
std::string FrontText(const FrontAnswer& a) {
  const OptimizeObjective& first = a.problem.objective;
  const auto made = [](const OptimizeObjective& o) {
    return (o.maximize ? "maximised " : "minimised ") + o.name;
  };
  std::string text = "FRONT of " + made(first) + " against " + made(a.second) + ": " +
                     std::to_string(a.points.size()) + " points of " + std::to_string(a.levels) +
                     " levels, " + std::to_string(a.left_out) + " left out, in " +
                     std::to_string(a.runs) + " balance runs, " + std::to_string(a.stopped_runs) +
                     " stopped\n";
  std::vector<std::vector<std::string>> table = {{"point", "bound", first.name, a.second.name}};
  for (const SolveInput& in : a.problem.inputs) table[0].push_back(in.key.Name());
  for (const OptimizeLimit& limit : a.problem.limits) table[0].push_back(limit.Text());
  table[0].insert(table[0].end(), {"status", "runs"});
  for (std::size_t p = 0; p < a.points.size(); ++p) {
    const FrontPoint& point = a.points[p];
    // Points are numbered from 1 here and in the CSV; the JSON leaves the number to the place in
    // the array.
    table.push_back({std::to_string(p + 1), Figure(point.bound), Figure(point.objective),
                     Figure(point.second)});
    for (const float v : point.found) table.back().push_back(format::FloatText(v));
    for (const LimitAtAnswer& at : point.limits) {
      table.back().push_back(format::FloatText(at.value));
    }
    table.back().emplace_back(StatusName(point.status));
    table.back().push_back(std::to_string(point.runs));
  }
  // Sized from the header, so this must come after the input and limit columns have been added;
  // with 2 inputs and 1 limit there are 9 columns. Columns widens those whose text is longer, such
  // as a limit's.
  std::vector<std::size_t> widths(table[0].size(), 14);
  widths[0] = 7;
  return text + Columns(table, widths, "  ");
}

// A table under a header of its own, not rows for kCsvReportHeader. It has the columns of the text
// form except the runs of each point.
std::string FrontCsv(const FrontAnswer& a) {
  std::string text =
      "point,bound," + CsvField(a.problem.objective.name) + ',' + CsvField(a.second.name);
  for (const SolveInput& in : a.problem.inputs) text += ',' + in.key.Name();
  for (const OptimizeLimit& limit : a.problem.limits) text += ',' + CsvField(limit.Text());
  text += ",status\n";
  for (std::size_t p = 0; p < a.points.size(); ++p) {
    const FrontPoint& point = a.points[p];
    text += std::to_string(p + 1) + ',' + Figure(point.bound) + ',' + Figure(point.objective) +
            ',' + Figure(point.second);
    for (const float v : point.found) text += ',' + format::FloatText(v);
    for (const LimitAtAnswer& at : point.limits) text += ',' + format::FloatText(at.value);
    text += ',' + std::string(StatusName(point.status)) + '\n';
  }
  return text;
}

std::string FrontJson(const FrontAnswer& a) {
  Json front = Json::object();
  Json objectives = Json::array();
  // Pointers, so that the two objectives are not copied into the list. The order matters: the
  // first is the one a point gives as "objective", the other is its "second".
  for (const OptimizeObjective* o : {&a.problem.objective, &a.second}) {
    objectives.push_back(Json{{"name", o->name}, {"sense", Sense(*o)}});
  }
  front["objectives"] = std::move(objectives);
  Json points = Json::array();
  for (const FrontPoint& point : a.points) {
    Json inputs = Json::object();
    for (std::size_t i = 0; i < a.problem.inputs.size(); ++i) {
      // found[i] follows the order of the problem's inputs, which are the same for all points;
      // each point repeats the keys so that it can be read alone.
      inputs[a.problem.inputs[i].key.Name()] = point.found[i];
    }
    points.push_back(Json{{"inputs", std::move(inputs)},
                          {"objective", JsonFigure(point.objective)},
                          {"second", JsonFigure(point.second)},
                          {"bound", JsonFigure(point.bound)},
                          {"limits", LimitsJson(a.problem.limits, point.limits)},
                          {"status", StatusName(point.status)},
                          {"runs", static_cast<std::uint64_t>(point.runs)}});
  }
  front["points"] = std::move(points);
  front["levels"] = static_cast<std::uint64_t>(a.levels);
  front["left_out"] = static_cast<std::uint64_t>(a.left_out);
  front["runs"] = static_cast<std::uint64_t>(a.runs);
  front["stopped_runs"] = static_cast<std::uint64_t>(a.stopped_runs);
  Json top = Json::object();
  top["front"] = std::move(front);
  return top.dump(2) + '\n';
}

}  // namespace

// Writes the front as a document of its own in the form asked for; unlike a solve or an
// optimisation it has no run report after it.
void WriteFront(std::ostream& out, const FrontAnswer& a, Form form) {
  switch (form) {
    case Form::kText:
      out << FrontText(a);
      return;
    case Form::kCsv:
      out << FrontCsv(a);
      return;
    case Form::kJson:
      out << FrontJson(a);
      return;
  }
}

// A JSON array on one line, [] when there is nothing to list. SolveJson parses it back to nest it
// in its answer.
std::string ImpossibleInputsJson(const std::vector<ImpossibleInput>& inputs) {
  Json list = Json::array();
  for (const ImpossibleInput& i : inputs) {
    list.push_back(Json{{"input", i.input}, {"value", i.value}, {"why", i.why}});
  }
  return list.dump();
}

std::string LookAtJson(const std::vector<LookAt>& look) {
  Json list = Json::array();
  for (const LookAt& l : look) list.push_back(Json{{"input", l.input}, {"why", l.why}});
  return list.dump();
}

// The same kind of array for results: [] when empty, otherwise objects with the result's name, its
// value and the reason it cannot be.
std::string ImpossibleJson(const std::vector<ImpossibleResult>& impossible) {
  Json list = Json::array();
  for (const ImpossibleResult& r : impossible) {
    Json result = Json::object();
    result["result"] = r.ResultName();
    result["value"] = r.value;
    result["why"] = std::string(r.why);
    list.push_back(std::move(result));
  }
  return list.dump();
}

// One sentence for both kinds of finding, empty when there are none. It counts them but spells out
// just the first of each: 1 input and 2 results give "the answer gives 1 input that cannot be:
// ...; and 2 results that cannot be, the first: ...".
std::string ImpossibleAnswerWarning(const std::vector<ImpossibleResult>& impossible,
                                    const std::vector<ImpossibleInput>& inputs) {
  std::string warning;
  if (!inputs.empty()) {
    const ImpossibleInput& first = inputs.front();
    warning =
        "the answer gives " + std::to_string(inputs.size()) +
        (inputs.size() == 1 ? " input that cannot be: " : " inputs that cannot be, the first: ") +
        first.input + " = " + first.value + ": " + first.why;
  }
  if (impossible.empty()) return warning;
  // The results open the sentence when no input was found impossible and otherwise continue it
  // after "; and ".
  return warning + (warning.empty() ? "the answer gives " : "; and ") +
         std::to_string(impossible.size()) +
         (impossible.size() == 1 ? " result that cannot be: "
                                 : " results that cannot be, the first: ") +
         impossible.front().Text();
}

// One pass over results and rows serves all three forms: text and CSV grow in `text`, while JSON
// collects in `results` and is dumped at the end. Nothing reaches `out` before the last line.
void WriteSensitivity(std::ostream& out, const SensitivityAnswer& a, Form form) {
  std::string text;
  if (form == Form::kCsv) {
    text =
        "result,input,base_input,low_input,high_input,base,low,high,low_change,high_change,error\n";
  }
  Json results = Json::array();
  for (std::size_t r = 0; r < a.results.size(); ++r) {
    const ResultName* result = a.results[r];
    const float base = a.base[r];
    if (form == Form::kText) {
      if (r > 0) text += '\n';
      text += "SENSITIVITY of " + result->name + Unit(result) + ", base " +
              format::FloatText(base) + ", each input moved by " + Figure(a.pct) +
              " % (temperatures by " + Figure(TemperatureStep(a.pct)) + " K)\n";
    }
    // A fresh table for each result, as the rows are ordered anew and the columns are widened for
    // that result alone.
    std::vector<std::vector<std::string>> table = {
        {"input", "low", "high", "change at low", "change at high"}};
    Json rows = Json::array();
    // Order(r) gives places in a.rows, so an input can stand at a different height under each
    // result; row.low[r] and row.high[r] still pick the result.
    for (std::size_t i : a.Order(r)) {
      const SensitivityRow& row = a.rows[i];
      // One message per row: when both the low and the high run stopped, the low one is given and
      // the high one is not mentioned.
      const std::string error = !row.low_error.empty()
                                    ? "low: " + row.low_error
                                    : (!row.high_error.empty() ? "high: " + row.high_error : "");
      const double low_change = Change(base, row.low[r]);
      const double high_change = Change(base, row.high[r]);
      switch (form) {
        case Form::kText:
          table.push_back({row.key.Name(), format::FloatText(row.low_input),
                           format::FloatText(row.high_input), Figure(low_change),
                           Figure(high_change)});
          // A sixth cell, without a heading, that exists just in rows with a stopped run. Being
          // last it is not padded, and it makes the fifth cell be padded to its width.
          if (!error.empty()) table.back().push_back("stopped (" + error + ")");
          break;
        case Form::kCsv:
          // The error column is there in every row, empty when both runs went through; the JSON
          // form adds its "error" member only when there is a message.
          text += result->name + ',' + row.key.Name() + ',' + format::FloatText(row.base_input) +
                  ',' + format::FloatText(row.low_input) + ',' + format::FloatText(row.high_input) +
                  ',' + format::FloatText(base) + ',' + Figure(static_cast<double>(row.low[r])) +
                  ',' + Figure(static_cast<double>(row.high[r])) + ',' + Figure(low_change) + ',' +
                  Figure(high_change) + ',' + CsvField(error) + '\n';
          break;
        case Form::kJson: {
          Json j = Json::object();
          j["input"] = row.key.Name();
          j["base_input"] = row.base_input;
          j["low_input"] = row.low_input;
          j["high_input"] = row.high_input;
          j["low"] = JsonFigure(static_cast<double>(row.low[r]));
          j["high"] = JsonFigure(static_cast<double>(row.high[r]));
          j["low_change"] = JsonFigure(low_change);
          j["high_change"] = JsonFigure(high_change);
          if (!error.empty()) j["error"] = error;
          rows.push_back(std::move(j));
          break;
        }
      }
    }
    // The five widths are for the headed columns. The last takes effect in rows that go on with a
    // "stopped" note.
    if (form == Form::kText) text += Columns(table, {10, 14, 14, 18, 18}, "  ");
    if (form == Form::kJson) {
      Json j = Json::object();
      j["result"] = result->name;
      j["unit"] = result->unit;
      j["base"] = base;
      j["rows"] = std::move(rows);
      results.push_back(std::move(j));
    }
  }
  if (form == Form::kJson) {
    Json top = Json::object();
    top["pct"] = static_cast<float>(a.pct);
    top["runs"] = static_cast<std::uint64_t>(a.runs);
    top["results"] = std::move(results);
    text = top.dump(2) + '\n';
  }
  out << text;
}

namespace {

// The varied inputs with draws outside their range: {input's place, draws}.
std::vector<std::pair<std::size_t, std::size_t>> OutOfRange(const MonteCarloAnswer& a) {
  // Keeps the input's place beside its count, so that callers can look up its name and range:
  // counts of 0, 3, 0, 1 give {1, 3} and {3, 1}.
  std::vector<std::pair<std::size_t, std::size_t>> drawn;
  for (std::size_t j = 0; j < a.out_of_range.size(); ++j) {
    if (a.out_of_range[j] > 0) drawn.emplace_back(j, a.out_of_range[j]);
  }
  return drawn;
}

}  // namespace

// Summarises the runs, with one row or member per result. The statistics come from kStatistics in
// all three forms, so names and values stay in step; counts that concern the whole study, such as
// stopped runs, are not split by result.
void WriteMonteCarlo(std::ostream& out, const MonteCarloAnswer& a, Form form) {
  std::string text;
  auto stats_row = [](const ResultStats& s) {
    std::vector<double> values;
    // `member` is a pointer to a field of ResultStats, so the values come out in the order of
    // kStatistics, which the headings also follow.
    for (const Statistic& stat : kStatistics) values.push_back(s.*stat.member);
    return values;
  };
  switch (form) {
    case Form::kText: {
      text = "MONTE CARLO: " + std::to_string(a.runs) + " runs, seed " + std::to_string(a.seed);
      for (const VaryInput& v : a.inputs) text += "; " + v.key.Name() + " ~ " + v.dist.Text();
      text += '\n';
      std::vector<std::vector<std::string>> table = {{"result", "unit"}};
      for (const Statistic& stat : kStatistics) table[0].emplace_back(stat.heading);
      table[0].emplace_back("runs");
      for (std::size_t r = 0; r < a.results.size(); ++r) {
        table.push_back({a.results[r]->name, a.results[r]->unit});
        for (double v : stats_row(a.stats[r])) table.back().push_back(Figure(v));
        table.back().push_back(std::to_string(a.stats[r].runs));
      }
      // Widths for the name, the unit and seven statistics; the run count is last and needs none.
      // With more statistics than that, another width is needed here, or their figures run
      // together.
      text += Columns(table, {24, 10, 14, 14, 14, 14, 14, 14, 14}, "  ");
      text += StoppedText(a.stopped, a.runs, a.stopped_by);
      text += "\nIMPOSSIBLE: " + std::to_string(a.impossible_runs) + " of " +
              std::to_string(a.runs) + " runs went through with a result that cannot be\n";
      text += "OUT OF RANGE: ";
      if (OutOfRange(a).empty()) text += "none";
      for (const auto& [j, draws] : OutOfRange(a)) {
        // Tells the first entry from the later ones: the text still ends in the blank of "OUT OF
        // RANGE: " before the first, and in a closing bracket after it, so "; " goes between
        // entries only.
        if (text.back() != ' ') text += "; ";
        text += a.inputs[j].key.Name() + " " + std::to_string(draws) +
                (draws == 1 ? " draw (" : " draws (") + std::string(RangeOf(a.inputs[j].key).why) +
                ")";
      }
      text += '\n';
      break;
    }
    case Form::kCsv:
      text = "result,unit";
      for (const Statistic& stat : kStatistics) text += ',' + std::string(stat.name);
      text += ",runs,stopped,impossible_runs,out_of_range\n";
      for (std::size_t r = 0; r < a.results.size(); ++r) {
        text += a.results[r]->name + ',' + CsvField(a.results[r]->unit);
        for (double v : stats_row(a.stats[r])) text += ',' + Figure(v);
        // The stopped and impossible counts are of the whole study and are repeated in each
        // result's row; stats[r].runs is the result's own.
        text += ',' + std::to_string(a.stats[r].runs) + ',' + std::to_string(a.stopped) + ',' +
                std::to_string(a.impossible_runs) + ',';
        std::string drawn;
        for (const auto& [j, draws] : OutOfRange(a)) {
          // Joined with semicolons so that the list stays one CSV field, as in "air.1=3;B2=1"; it
          // is empty when no draw was out of range.
          drawn +=
              (drawn.empty() ? "" : ";") + a.inputs[j].key.Name() + "=" + std::to_string(draws);
        }
        text += drawn + '\n';
      }
      break;
    case Form::kJson: {
      Json top = Json::object();
      top["runs"] = static_cast<std::uint64_t>(a.runs);
      top["seed"] = a.seed;
      Json inputs = Json::object();
      for (const VaryInput& v : a.inputs) inputs[v.key.Name()] = v.dist.Text();
      top["inputs"] = std::move(inputs);
      Json results = Json::object();
      for (std::size_t r = 0; r < a.results.size(); ++r) {
        Json j = Json::object();
        j["unit"] = a.results[r]->unit;
        const std::vector<double> values = stats_row(a.stats[r]);
        // values[i] was read through kStatistics[i], so the same index gives its name.
        for (std::size_t i = 0; i < values.size(); ++i)
          j[std::string(kStatistics[i].name)] = JsonFigure(values[i]);
        j["runs"] = static_cast<std::uint64_t>(a.stats[r].runs);
        results[a.results[r]->name] = std::move(j);
      }
      top["results"] = std::move(results);
      // Counts by message, not a single number as in the CSV form.
      top["stopped"] = StoppedJson(a.stopped_by);
      top["impossible_runs"] = static_cast<std::uint64_t>(a.impossible_runs);
      Json out_of_range = Json::array();
      for (const auto& [j, draws] : OutOfRange(a)) {
        out_of_range.push_back(
            Json{{"input", a.inputs[j].key.Name()}, {"draws", static_cast<std::uint64_t>(draws)}});
      }
      top["out_of_range"] = std::move(out_of_range);
      text = top.dump(2) + '\n';
      break;
    }
  }
  out << text;
}

namespace {

// The samples' rows are made in chunks of this many runs, by as many
// workers as the runs had, and written in order.
constexpr std::size_t kSampleChunkRuns = 2048;
// Handed to WorkersFor together with the number of chunks, when it settles how many workers to
// use.
constexpr std::size_t kSampleChunksPerWorker = 4;
// Texts held at once per worker, so that a worker can go on while earlier chunks wait to be
// written: 4 workers get 12 slots, or fewer when there are fewer chunks. It also bounds the
// memory, whatever the number of runs.
constexpr std::size_t kSampleSlotsPerWorker = 3;

// A chunk's text, on cache lines of its own.
struct alignas(64) SampleText {
  // Neighbouring slots are filled by different threads at the same time; sharing a cache line
  // would make them slow each other down.
  std::string text;
};

// The rows of runs `first` to `end` - 1 of `a`.
void AppendSampleRows(std::string& text, const MonteCarloAnswer& a, std::size_t first,
                      std::size_t end) {
  // `drawn` and `values` are flat, run after run: with 2 inputs, the run at index 3, numbered 4 in
  // the output, has its draws at 6 and 7.
  const std::size_t ni = a.inputs.size(), nr = a.results.size();
  for (std::size_t i = first; i < end; ++i) {
    text += std::to_string(i + 1);
    for (std::size_t j = 0; j < ni; ++j) {
      text += ',';
      // The comma is written even when the draws were not kept, so the columns still match the
      // header.
      if (a.keep_samples) format::AppendFloatText(text, a.drawn[i * ni + j]);
    }
    for (std::size_t r = 0; r < nr; ++r) {
      text += ',';
      // stop[i] is 0 for a run that went through; a stopped run gets empty result cells and its
      // message in the last column.
      if (a.stop[i] == 0) format::AppendFloatText(text, a.values[i * nr + r]);
    }
    text += ',';
    // A stop code counts messages from 1, since 0 means no stop: code 1 is messages[0]. The
    // message is quoted if it holds a comma.
    if (a.stop[i] != 0) text += CsvField(a.messages[a.stop[i] - 1]);
    text += '\n';
  }
}

}  // namespace

// Writes one CSV row per run. Workers format chunks of rows into slots, and the finished chunks go
// out in run order, so the output does not depend on the number of workers.
void WriteSamples(std::ostream& out, const MonteCarloAnswer& a) {
  std::string header = "run";
  for (const VaryInput& v : a.inputs) header += ',' + v.key.Name();
  for (const ResultName* r : a.results) header += ',' + r->name;
  header += ",error\n";
  out << header;
  // Rounded up so that a last, shorter chunk counts: 5000 runs give 3 chunks, and 0 runs give 0,
  // which leaves the header alone.
  const std::size_t chunks = (a.runs + kSampleChunkRuns - 1) / kSampleChunkRuns;
  const std::size_t workers = WorkersFor(a.jobs, chunks, kSampleChunksPerWorker);
  // No more slots than chunks, but at least one even when there are no chunks.
  std::vector<SampleText> slots(
      std::max<std::size_t>(std::min(kSampleSlotsPerWorker * workers, chunks), 1));
  ForEachTaskInOrder(
      workers, chunks, slots.size(),
      [&](std::size_t, std::size_t chunk, std::size_t slot) {
        std::string& text = slots[slot].text;
        // A slot is used again for later chunks; clearing drops the old rows and usually spares a
        // new allocation.
        text.clear();
        const std::size_t first = chunk * kSampleChunkRuns;
        // The last chunk ends at the number of runs: of 5000 runs, chunk 2 covers indexes 4096 to
        // 4999.
        AppendSampleRows(text, a, first, std::min(a.runs, first + kSampleChunkRuns));
      },
      [&](std::size_t, std::size_t slot) {
        out << slots[slot].text;
        return static_cast<bool>(out);  // the output is gone: no point in going on
      });
}

// Prints the closures, the reaction heat and what cannot be in the inputs and results. Returns
// true when no input and no result is impossible; a poor closure, a heat outside the measured
// range or an input to look at is printed but does not change the answer.
bool WriteCheckReport(std::ostream& out, const casedata::Case& c,
                      const simulation::ModelOptions& model) {
  for (int k = 1; k <= casedata::kCompartments; ++k) {
    if (k > 1) out << '\n';
    const CompartmentCheck check = CheckCompartment(c, k, model);
    out << "CLOSURE OF COMPARTMENT " << k
        << " (kg/day; closure = enters + formed - leaves, relative to enters)\n";
    out << "  quantity             enters         formed         leaves      closure  relative\n";
    for (const Closure& q : check.closures) {
      std::string line = "  " + std::string(q.quantity);
      // Pads or cuts the label to exactly 14 characters, its two leading blanks included, so a
      // long quantity name cannot shift the figures.
      line.resize(14, ' ');
      // The widths match the heading line above: "enters" ends at character 29, which is 14 for
      // the label plus 15. Change them together.
      line += Padded(Fixed(q.enters, "%.4f"), 15) + Padded(Fixed(q.formed, "%.4f"), 15) +
              Padded(Fixed(q.leaves, "%.4f"), 15) + Padded(Fixed(q.Absolute(), "%.3e"), 13) +
              Padded(OrNa(q.Relative(), "%.2e"), 10);
      out << line << '\n';
    }
    out << "  heat released: " << OrNa(check.heat_per_kg_o2, "%.2f") << " kJ per kg O2 consumed, "
        << OrNa(check.heat_per_kg_co2, "%.2f") << " kJ per kg CO2 produced\n";
  }
  const std::optional<double> heat = ModelHeatPerKgO2(c, model);
  out << "\nREACTION HEAT: ";
  // Without a heat per kg of O2 there is nothing to compare with the measured range, so the line
  // says n/a instead.
  if (heat) {
    out << MegajoulesPerKgO2(*heat) << " consumed, "
        << (WithinMeasuredRange(*heat) ? "within" : "outside") << " the " << MeasuredHeatRange()
        << " measured in composting\n";
  } else {
    out << "n/a (the molecule uses no O2)\n";
  }
  const std::vector<ImpossibleInput> inputs = ImpossibleInputs(c);
  out << "\nIMPOSSIBLE INPUTS: ";
  if (inputs.empty()) {
    out << "none\n";
  } else {
    out << inputs.size() << '\n';
    for (const ImpossibleInput& i : inputs) {
      out << "  " << i.input << " = " << i.value << ": " << i.why << '\n';
    }
  }
  const std::vector<ImpossibleResult> impossible = FindImpossibleResults(c);
  out << '\n';
  if (impossible.empty()) {
    out << "IMPOSSIBLE RESULTS: none\n";
  } else {
    out << "IMPOSSIBLE RESULTS: " << impossible.size() << '\n';
    for (const ImpossibleResult& result : impossible) out << "  " << result.Text() << '\n';
  }
  // Builds on both lists found above, so it must come after them. Its section is left out when
  // empty, where the two before it say "none".
  const std::vector<LookAt> look = InputsToLookAt(c, inputs, impossible);
  if (!look.empty()) {
    out << "\nINPUTS TO LOOK AT: " << look.size() << '\n';
    for (const LookAt& l : look) out << "  " << l.input << ": " << l.why << '\n';
  }
  return inputs.empty() && impossible.empty();
}

}  // namespace report
