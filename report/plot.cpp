/*
 * Draws study answers by writing a gnuplot script and running gnuplot on it. Each Plot function
 * joins a terminal line, chosen by the path's ending, to the matching Script function's text, and
 * RunGnuplot returns the program's output as the picture; no file is written here. A script opens
 * a multiplot in Header, writes its numbers as inline data blocks, gives one plot command per
 * panel and closes the multiplot. The panel count goes separately to Terminal, for the size, and
 * to Header, for the layout, so both must be counted alike. A bad ending throws InputError, a
 * failed run StudyError.
 */
#include "report/plot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <numeric>

#include "format/case_fold.h"
#include "format/float_text.h"
#include "format/shown_text.h"
#include "platform/spawn.h"
#include "report/table_text.h"

namespace report {

using namespace studies;

namespace {

// The size of one panel column in pixels; the PDF terminal takes the same figures as hundredths of
// an inch.
constexpr int kWidth = 900;
constexpr int kPanelHeight = 320;
// A tornado shows the inputs of largest effect, at most this many.
constexpr std::size_t kTornadoRows = 16;
// A sweep of more runs than this is drawn thinned, from kSweepGroups groups
// of consecutive runs: the picture is kWidth pixels wide, so each group
// spans less than a pixel column.
constexpr std::size_t kThinnedAbove = 5000;
constexpr std::size_t kSweepGroups = 2000;
// DrawnRuns takes end - 1 as a group's last run. With fewer runs than groups, some group would
// have begin equal to end, and that index would fall outside it.
static_assert(kThinnedAbove >= kSweepGroups, "no group may be empty");
// The most of a picture that is taken; a larger one is an error.
constexpr std::size_t kPictureLimit = std::size_t{256} << 20;
// The longest message of gnuplot's that is passed on.
constexpr std::size_t kMessageLength = 200;

enum class Picture { kSvg, kPng, kPdf };

// Whether `s` ends in `end`, in any case.
bool EndsWith(const std::string& s, std::string_view end) {
  // The sizes are compared first, since the subtraction would wrap for a path shorter than the
  // ending.
  return s.size() >= end.size() &&
         format::EqualIgnoringCase(std::string_view(s).substr(s.size() - end.size()), end);
}

Picture PictureOf(const std::string& path) {
  if (EndsWith(path, ".svg")) return Picture::kSvg;
  if (EndsWith(path, ".png")) return Picture::kPng;
  if (EndsWith(path, ".pdf")) return Picture::kPdf;
  throw InputError("the file must end in .svg, .png or .pdf");
}

// The most panels drawn one above the other: a taller picture would pass
// 20000 pixels (200 inches as PDF, the tallest page that PDF readers open;
// cairo draws no image taller than 32767 pixels). More panels go in further
// columns, filled top to bottom.
constexpr int kColumnPanels = 62;

struct Grid {
  int rows, columns;
};

Grid GridOf(int panels) {
  // Both divisions round up: 62 panels give 1 column of 62 rows, 63 give 2 columns of 32 rows. The
  // floor of 1 keeps the next line from dividing by zero when there are no panels.
  const int columns = std::max(1, (panels + kColumnPanels - 1) / kColumnPanels);
  return {(panels + columns - 1) / columns, columns};
}

// Names are drawn as they are: no enhanced text, where _ would start a subscript.
std::string Terminal(Picture picture, int panels) {
  const Grid grid = GridOf(panels);
  const int width = kWidth * grid.columns;
  // A full column comes to 80 + 62 * 320 = 19920 pixels, just under the 20000 that kColumnPanels
  // is chosen for. Raising kPanelHeight means lowering kColumnPanels.
  const int height = 80 + grid.rows * kPanelHeight;
  switch (picture) {
    case Picture::kSvg:
      return "set terminal svg size " + std::to_string(width) + "," + std::to_string(height) +
             " noenhanced font 'sans,12' background '#ffffff'\n";
    case Picture::kPng:
      return "set terminal pngcairo size " + std::to_string(width) + "," + std::to_string(height) +
             " noenhanced font 'sans,10'\n";
    case Picture::kPdf:
      break;
  }
  // pdfcairo is given inches, not pixels: a width of 900 becomes 9 in.
  return "set terminal pdfcairo size " + std::to_string(width / 100.0) + "in," +
         std::to_string(height / 100.0) + "in noenhanced font 'sans,9'\n";
}

// A number for gnuplot's data: "?" (missing) for a run that stopped.
std::string Datum(double v) {
  // The "?" has to match the missing mark that Header declares. Infinities and NaN both become it,
  // so a script holds no "inf" or "nan".
  return std::isfinite(v) ? format::FloatText(static_cast<float>(v)) : "?";
}

// Texts of ours only (names, units): a quote cannot occur in them, but one
// is dropped all the same.
std::string Quoted(std::string text) {
  // A quote inside would end gnuplot's string early and leave the rest to be read as commands.
  std::erase(text, '\'');
  return "'" + text + "'";
}

std::string Header(const std::string& title, int panels) {
  std::string s = "set datafile missing '?'\nset grid\nset key outside right top\n";
  const Grid grid = GridOf(panels);
  // From here each plot command fills the next cell, so a script must give as many as `panels` and
  // end with "unset multiplot". The word columnsfirst makes the cells fill top to bottom; with one
  // column the order is the same without it.
  s += "set multiplot layout " + std::to_string(grid.rows) + "," + std::to_string(grid.columns) +
       (grid.columns > 1 ? " columnsfirst" : "") + " title " + Quoted(title) + "\n";
  return s;
}

// A time limit as a message says it: "60 s", "0.25 s".
std::string SecondsText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    // Adding 1000 and cutting the first digit keeps leading zeros: 50 ms gives "1050", then "050",
    // then "05", so the text is "0.05 s". The remainder is not 0, so the loop below stops at a
    // digit.
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

// The first line of gnuplot's messages that holds anything, as one line.
std::string FirstMessage(const std::string& messages) {
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    const std::string line = messages.substr(start, end - start);
    // Lines of blanks alone are skipped, and a trailing '\r' is cut along with the spaces. Once a
    // first character is found, the search for the last one finds one too.
    const auto first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos) {
      const auto last = line.find_last_not_of(" \t\r");
      return format::ShownText(line.substr(first, last - first + 1), kMessageLength);
    }
    start = end + 1;
  }
  // Nothing but blank lines: the caller then leaves out the colon and the reason.
  return "";
}

// Runs gnuplot on `script` and returns its picture.
std::string RunGnuplot(const std::string& script, const PlotProgram& program) {
  platform::ProgramRequest request;
  // Without arguments gnuplot reads its commands from standard input, which is where the script
  // goes.
  request.argv = {program.name};
  request.input = script;
  request.time_limit = program.time_limit;
  request.output_limit = kPictureLimit;
  const platform::ProgramOutcome outcome = platform::RunProgram(request);
  if (!outcome.failure.empty()) {
    // No such file, or one that may not be run: the two cases where installing the package is the
    // likely remedy.
    const bool missing = outcome.failure_errno == ENOENT || outcome.failure_errno == EACCES;
    throw StudyError(std::string("cannot run gnuplot") +
                     (missing ? " (the plots need it: apt-get install gnuplot-nox)" : "") + ": " +
                     outcome.failure);
  }
  // Time and size are tested before the exit status, since a run cut short may also end with a bad
  // status or a partial picture, and the message should give the real cause.
  if (outcome.timed_out) {
    throw StudyError("gnuplot did not finish the plot within " + SecondsText(program.time_limit) +
                     " and was stopped");
  }
  if (outcome.output_over_limit) {
    throw StudyError("gnuplot could not draw the plot: the picture is over " +
                     std::to_string(kPictureLimit >> 20) + " MiB");
  }
  // An exit status of 0 is not enough: empty output or refused input also counts as a failure, so
  // an empty picture is not returned.
  if (outcome.exit_status != 0 || outcome.input_refused || outcome.out.empty()) {
    const std::string first = FirstMessage(outcome.err);
    throw StudyError("gnuplot could not draw the plot" + (first.empty() ? "" : ": " + first));
  }
  return outcome.out;
}

// The units of `results`, each once, in their order: a sweep's panels.
std::vector<std::string> UnitsOf(const std::vector<const ResultName*>& results) {
  std::vector<std::string> units;
  for (const ResultName* r : results) {
    // A linear search keeps the units in order of first appearance: kW, K, kW gives kW, K.
    // PlotSweep takes its panel count from this list and SweepScript its panels.
    if (std::find(units.begin(), units.end(), r->unit) == units.end()) units.push_back(r->unit);
  }
  return units;
}

}  // namespace

std::vector<std::size_t> DrawnRuns(const SweepRuns& runs) {
  const std::size_t n = runs.x.size();
  std::vector<std::size_t> drawn(n);
  // Few enough runs are drawn whole, as the indexes 0 to n - 1.
  if (n <= kThinnedAbove) {
    std::iota(drawn.begin(), drawn.end(), std::size_t{0});
    return drawn;
  }
  drawn.clear();
  std::vector<std::size_t> kept;
  for (std::size_t g = 0; g < kSweepGroups; ++g) {
    // One group's end is the next one's begin, so the groups cover the runs without gap or
    // overlap, though their sizes differ. For 5001 runs the first group is runs 0 and 1, the
    // second runs 2 to 4.
    const std::size_t begin = g * n / kSweepGroups;
    const std::size_t end = (g + 1) * n / kSweepGroups;
    // Both ends of a group are kept, so the curve starts and finishes at the sweep's own first and
    // last runs.
    kept.assign({begin, end - 1});
    for (const std::vector<float>& y : runs.y) {
      // Here `end` stands for "none found", as no index in the group can equal it. Lowest and
      // highest keep the peaks that plain thinning would lose; one missing run keeps a gap
      // visible.
      std::size_t low = end, high = end, missing = end;
      for (std::size_t i = begin; i < end; ++i) {
        if (!std::isfinite(y[i])) {
          if (missing == end) missing = i;
        } else {
          if (low == end || y[i] < y[low]) low = i;
          if (high == end || y[i] > y[high]) high = i;
        }
      }
      for (const std::size_t i : {low, high, missing}) {
        if (i != end) kept.push_back(i);
      }
    }
    // One run can be kept for several reasons, such as the lowest of one result and the first of
    // the group. Sorting puts the repeats side by side for unique and keeps the indexes rising,
    // which the line through the points needs.
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    drawn.insert(drawn.end(), kept.begin(), kept.end());
  }
  return drawn;
}

std::size_t MostDrawnRuns(std::size_t runs, std::size_t results) {
  if (runs <= kThinnedAbove) return runs;
  // Two ends per group, and up to three runs per result: lowest, highest and missing. With 3
  // results that is 2000 * 11 = 22000, an upper bound, as repeats are dropped. It must change
  // together with DrawnRuns.
  return std::min(runs, kSweepGroups * (2 + 3 * results));
}

void CheckPlotPath(const std::string& path) {
  // Called for its exception alone, so a path can be refused without drawing anything.
  PictureOf(path);
}

std::string SweepScript(const Sweep& sweep, const std::vector<const ResultName*>& results,
                        const SweepRuns& runs) {
  // One panel per unit, its results as curves.
  const std::vector<std::string> units = UnitsOf(results);
  std::string s = Header("Sweep of " + sweep.key.Name(), static_cast<int>(units.size()));
  // One block serves all panels: column 1 is the input's value, and column r + 2 holds result r.
  // The series in runs.y must therefore be in the order of `results`.
  s += "$data << EOD\n";
  for (const std::size_t i : DrawnRuns(runs)) {
    s += Datum(static_cast<double>(runs.x[i]));
    for (const std::vector<float>& y : runs.y) s += ' ' + Datum(static_cast<double>(y[i]));
    s += '\n';
  }
  s += "EOD\n";
  s += "set xlabel " + Quoted(sweep.key.Name() + " [" + InputUnit(sweep.key) + "]") + "\n";
  for (const std::string& unit : units) {
    std::vector<std::size_t> in_panel;
    for (std::size_t r = 0; r < results.size(); ++r) {
      if (results[r]->unit == unit) in_panel.push_back(r);
    }
    // A panel with one curve names the result on its axis; with several the axis shows the unit
    // alone and the key tells the curves apart.
    const std::string ylabel =
        in_panel.size() == 1 ? results[in_panel[0]]->name + " [" + unit + "]" : "[" + unit + "]";
    s += "set ylabel " + Quoted(ylabel) + "\nplot ";
    for (std::size_t i = 0; i < in_panel.size(); ++i) {
      if (i > 0) s += ", ";
      // Columns count from 1 and the first is x, so result 0 is read from column 2.
      s += "$data using 1:" + std::to_string(in_panel[i] + 2) +
           " with linespoints pt 7 ps 0.5 title " + Quoted(results[in_panel[i]]->name);
    }
    s += '\n';
  }
  return s + "unset multiplot\n";
}

std::string SensitivityScript(const SensitivityAnswer& a) {
  const int panels = static_cast<int>(a.results.size());
  std::string s = Header("Sensitivity: each input moved by " + Datum(a.pct) +
                             " % (temperatures by " + Datum(TemperatureStep(a.pct)) + " K)",
                         panels);
  s += "set style fill solid 0.8 border -1\nset grid noytics\n";
  // An upright line at zero change. It is set once, before the panels, and stays in force for all
  // of them.
  s += "set arrow 1 from 0, graph 0 to 0, graph 1 nohead lc rgb '#555555'\n";
  for (std::size_t r = 0; r < a.results.size(); ++r) {
    const ResultName* result = a.results[r];
    std::vector<std::size_t> order = a.Order(r);
    // Order gives row indexes by falling effect, so cutting the tail drops the smallest.
    if (order.size() > kTornadoRows) order.resize(kTornadoRows);
    const std::string block = "$t" + std::to_string(r);
    s += block + " << EOD\n";
    // Largest effect on top: the first row is drawn highest.
    for (std::size_t i = 0; i < order.size(); ++i) {
      const SensitivityRow& row = a.rows[order[i]];
      // Height counts down as i goes up: with 16 inputs the first stands at 15 and the last at 0.
      const double y = static_cast<double>(order.size() - 1 - i);
      // The columns are name, height, change at the low move and change at the high move. A run
      // that stopped has no finite change, so its field becomes "?" and its bar is left out.
      s += row.key.Name() + ' ' + Datum(y) + ' ' +
           Datum(static_cast<double>(row.low[r]) - static_cast<double>(a.base[r])) + ' ' +
           Datum(static_cast<double>(row.high[r]) - static_cast<double>(a.base[r])) + '\n';
    }
    s += "EOD\n";
    s += "set xlabel " +
         Quoted("change of " + result->name + " [" + result->unit + "] from " +
                Datum(static_cast<double>(a.base[r]))) +
         "\nset ylabel 'input'\n";
    // Rows stand at whole heights from 0, and the range leaves 0.7 beyond the outer ones: 16 rows
    // give -0.7 to 15.7. The bars reach 0.35 to either side, so none is cut.
    s += "set yrange [-0.7:" + Datum(static_cast<double>(order.size()) - 0.3) + "]\n";
    // Each bar runs between 0 and the change, whichever side that lies: a change of -3 is centred
    // on -1.5 and spans -3 to 0. The input names are set as tics by the first series alone, since
    // the second uses the same heights.
    s += "plot " + block +
         " using ($3/2):2:($3<0?$3:0):($3<0?0:$3):($2-0.35):($2+0.35):ytic(1) with boxxyerror "
         "lc rgb '#3a6ea5' title 'input low', " +
         block +
         " using ($4/2):2:($4<0?$4:0):($4<0?0:$4):($2-0.35):($2+0.35) with boxxyerror "
         "lc rgb '#d9822b' title 'input high'\n";
  }
  return s + "unset multiplot\n";
}

std::string MonteCarloScript(const MonteCarloAnswer& a) {
  const int panels = static_cast<int>(a.results.size());
  std::string s = Header("Monte Carlo: " + std::to_string(a.runs) + " runs, seed " +
                             std::to_string(a.seed) + ", " + std::to_string(a.stopped) + " stopped",
                         panels);
  // These settings hold for all panels. Counts start at 0, so bar heights can be compared by eye.
  s += "set style fill solid 0.7 border -1\nset ylabel 'runs'\nunset key\nset yrange [0:*]\n";
  s += "set xtics rotate by -30 nomirror\nset format x '%.7g'\n";
  const std::size_t nr = a.results.size();
  for (std::size_t r = 0; r < nr; ++r) {
    const ResultStats& st = a.stats[r];
    const Histogram h = HistogramOf(a, r);
    const double width = h.width;
    const std::string block = "$h" + std::to_string(r);
    s += block + " << EOD\n";
    for (std::size_t b = 0; b < kHistogramBins; ++b) {
      // A bar is placed at the middle of its bin: from 10 with a width of 2, the first bin is
      // drawn at 11.
      s += Datum(h.from + (static_cast<double>(b) + 0.5) * width) + ' ' +
           std::to_string(h.counts[b]) + '\n';
    }
    s += "EOD\n";
    s += "set xlabel " + Quoted(a.results[r]->name + " [" + a.results[r]->unit + "]") + "\n";
    // Set again for each panel, because each result has its own bin width; at exactly that width
    // neighbouring bars touch.
    s += "set boxwidth " + Datum(width) + "\n";
    s += "set title " +
         Quoted(a.results[r]->name + ": mean " + Datum(st.mean) + ", sd " + Datum(st.sd) + ", P5 " +
                Datum(st.p5) + ", P95 " + Datum(st.p95)) +
         "\n";
    s += "plot " + block + " using 1:2 with boxes lc rgb '#3a6ea5' notitle\n";
  }
  return s + "unset multiplot\n";
}

namespace {

// An objective's name as the registry spells it (a name is found in any
// case), and its unit: the picture holds no text as the user typed it.
std::pair<std::string, std::string> NameAndUnit(const OptimizeObjective& objective) {
  // Results are looked up first, and a name that is none is taken as an input key.
  if (const ResultName* r = FindResult(objective.name)) return {r->name, r->unit};
  const InputKey key = FindKey(objective.name);
  return {key.Name(), InputUnit(key)};
}

std::string ObjectiveLabel(const OptimizeObjective& objective) {
  const auto [name, unit] = NameAndUnit(objective);
  return name + (unit.empty() ? "" : " [" + unit + "]");
}

std::string Made(const OptimizeObjective& objective) {
  return (objective.maximize ? "maximised " : "minimised ") + NameAndUnit(objective).first;
}

// Red lines the height of a panel at the runs of `block`, on an axis of
// their own so that they take no part in the panel's range.
std::string StoppedLines(const std::string& block) {
  // The leading comma continues a plot command. Each line rises to 1 on the second axis, so the
  // caller must set y2range to [0:1] for it to span the panel.
  return ", " + block + " using 1:(1) axes x1y2 with impulses lw 1 lc rgb '#c0392b' " +
         "title 'run stopped'";
}

}  // namespace

std::string OptimizeScript(const OptimizeAnswer& a) {
  // The start is counted from 0 in the answer and shown from 1. The 2 panels, objective and
  // violation, must match the count that PlotOptimize gives Terminal.
  std::string s = Header("Optimisation: " + Made(a.problem.objective) + ", the search of start " +
                             std::to_string(a.best_start + 1) + " of " + std::to_string(a.starts) +
                             " (" + std::string(StatusName(a.status)) + ")",
                         2);
  s += "$path << EOD\n";
  std::string stopped;
  for (std::size_t i = 0; i < a.path.size(); ++i) {
    const OptimizeStep& step = a.path[i];
    const std::string run = std::to_string(i + 1);
    // A stopped run keeps its row with "?" in both columns, so run numbers still match the path
    // and the gap shows in the curve.
    s += run + ' ' + (step.stopped ? "?" : Datum(step.objective)) + ' ' +
         (step.stopped ? "?" : Datum(step.violation)) + '\n';
    if (step.stopped) stopped += run + '\n';
  }
  s += "EOD\n";
  // The block is written under the same condition as the marks that refer to it, so no plot names
  // a block that was not defined.
  if (!stopped.empty()) s += "$stopped << EOD\n" + stopped + "EOD\n";
  const std::string marks = stopped.empty() ? "" : StoppedLines("$stopped");
  s += "set xlabel 'run of the search'\nset y2range [0:1]\nunset y2tics\n";
  s += "set ylabel " + Quoted(ObjectiveLabel(a.problem.objective)) + "\n";
  s += "plot $path using 1:2 with linespoints pt 7 ps 0.5 lc rgb '#3a6ea5' title 'objective'" +
       marks + "\n";
  s += "set ylabel 'worst violation [share of a limit scale]'\n";
  // Set after the first plot, so that the objective's panel keeps a range fitted to its own
  // values; a violation is shown from 0.
  s += "set yrange [0:*]\n";
  s += "plot $path using 1:3 with linespoints pt 7 ps 0.5 lc rgb '#d9822b' title 'violation'" +
       marks + "\n";
  return s + "unset multiplot\n";
}

std::string FrontScript(const FrontAnswer& a) {
  std::string s = Header("Front: " + Made(a.problem.objective) + " against " + Made(a.second) +
                             ", " + std::to_string(a.points.size()) + " points of " +
                             std::to_string(a.levels) + " levels",
                         1);
  s += "set xlabel " + Quoted(ObjectiveLabel(a.second)) + "\n";
  s += "set ylabel " + Quoted(ObjectiveLabel(a.problem.objective)) + "\n";
  if (a.points.empty()) {
    // Nothing to draw but the axes and why they are empty.
    s += "set xrange [0:1]\nset yrange [0:1]\nset format x ''\nset format y ''\n";
    s += "set label 1 'no point keeps the limits' at graph 0.5, graph 0.5 center\n";
    // gnuplot draws axes and labels with a plot command, so a constant line at 2 is plotted, out
    // of sight above the range of 0 to 1.
    s += "plot 2 notitle\n";
    return s + "unset multiplot\n";
  }
  s += "$front << EOD\n";
  for (std::size_t p = 0; p < a.points.size(); ++p) {
    // The second objective goes along x and the first along y; the third column numbers the points
    // from 1 for the labels. The line joins them in the order of the answer.
    s += Datum(a.points[p].second) + ' ' + Datum(a.points[p].objective) + ' ' +
         std::to_string(p + 1) + '\n';
  }
  s += "EOD\n";
  s += "set offsets graph 0.05, graph 0.05, graph 0.05, graph 0.05\n";
  s += "plot $front using 1:2 with linespoints pt 7 ps 0.8 lc rgb '#3a6ea5' title 'point', "
       "$front using 1:2:3 with labels offset char 1, char 0.8 notitle\n";
  return s + "unset multiplot\n";
}

std::string PlotOptimize(const std::string& path, const OptimizeAnswer& answer,
                         const PlotProgram& program) {
  // The terminal line comes first, as it has to be set before Header opens the multiplot.
  return RunGnuplot(Terminal(PictureOf(path), 2) + OptimizeScript(answer), program);
}

std::string PlotFront(const std::string& path, const FrontAnswer& answer,
                      const PlotProgram& program) {
  return RunGnuplot(Terminal(PictureOf(path), 1) + FrontScript(answer), program);
}

std::string PlotSweep(const std::string& path, const Sweep& sweep,
                      const std::vector<const ResultName*>& results, const SweepRuns& runs,
                      const PlotProgram& program) {
  // The panels are units, not results, so the picture is sized by UnitsOf just as SweepScript lays
  // it out.
  return RunGnuplot(Terminal(PictureOf(path), static_cast<int>(UnitsOf(results).size())) +
                        SweepScript(sweep, results, runs),
                    program);
}

std::string PlotSensitivity(const std::string& path, const SensitivityAnswer& answer,
                            const PlotProgram& program) {
  return RunGnuplot(Terminal(PictureOf(path), static_cast<int>(answer.results.size())) +
                        SensitivityScript(answer),
                    program);
}

std::string PlotMonteCarlo(const std::string& path, const MonteCarloAnswer& answer,
                           const PlotProgram& program) {
  return RunGnuplot(
      Terminal(PictureOf(path), static_cast<int>(answer.results.size())) + MonteCarloScript(answer),
      program);
}

namespace {

// A screening's points that get their input's name, of the first `n`:
// by mu*, largest first, each whose point stands clear of those named
// before (by kMorrisClear of the largest mu* and sigma of the panel) and
// of the origin (by kMorrisUnnamed), so that no two names are written over
// each other; the others are drawn without one.
constexpr double kMorrisClear = 0.07;
constexpr double kMorrisUnnamed = 0.02;
std::vector<bool> NamedPoints(const std::vector<MorrisEffect>& effects, std::size_t n) {
  // The largest finite values of the panel scale both axes to shares of 1, so the two thresholds
  // mean the same on any result's units.
  double most_mu = 0, most_sigma = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(effects[i].mu_star)) most_mu = std::max(most_mu, effects[i].mu_star);
    if (std::isfinite(effects[i].sigma)) most_sigma = std::max(most_sigma, effects[i].sigma);
  }
  // When all values are 0 the share is 0, not a division by zero, and the points then count as
  // lying at the origin.
  const auto share = [](double v, double most) { return most > 0 ? v / most : 0.0; };
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return effects[a].mu_star > effects[b].mu_star;
  });
  std::vector<bool> named(n, false);
  std::vector<std::pair<double, double>> taken;
  for (const std::size_t i : order) {
    const double x = share(effects[i].mu_star, most_mu), y = share(effects[i].sigma, most_sigma);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    // Both shares must be small: a point with little mu* but a marked sigma still gets its name.
    if (x <= kMorrisUnnamed && y <= kMorrisUnnamed) continue;
    bool clear = true;
    for (const auto& [tx, ty] : taken) {
      // Distance on one axis is enough. Against a name at (0.50, 0.50), a point at (0.55, 0.60) is
      // clear by its 0.10 in sigma, while one at (0.55, 0.55) is not.
      clear = clear && (std::abs(x - tx) >= kMorrisClear || std::abs(y - ty) >= kMorrisClear);
    }
    if (!clear) continue;
    named[i] = true;
    // A point left unnamed is not recorded, so it does not keep later ones from being named.
    taken.emplace_back(x, y);
  }
  return named;
}

// A name for gnuplot's data: one field, without blanks or quotes.
std::string Field(std::string text) {
  for (char& ch : text) {
    // A blank would split the name in two and shift the columns after it. An empty name becomes
    // "_" for the same reason.
    if (ch == ' ' || ch == '\t' || ch == '"' || ch == '\'' || ch == '\n' || ch == '\r') ch = '_';
  }
  return text.empty() ? "_" : text;
}

}  // namespace

std::string SobolScript(const SobolAnswer& a) {
  const SobolRequest& q = a.request;
  // Results are read from the answer and from the request by one index, so the shorter list sets
  // the count.
  const std::size_t nr = std::min(a.results.size(), q.results.size());
  std::string s =
      Header("Sobol indices: base " + std::to_string(q.base) + ", " + std::to_string(a.runs) +
                 " runs, " + std::to_string(a.stopped) + " stopped, seed " +
                 std::to_string(q.seed) + "; " + Datum(100 * kSobolLevel) + " % intervals",
             static_cast<int>(nr));
  s += "set style fill solid 0.7 border -1\nset boxwidth 0.38\nset ylabel 'index'\n";
  s += "set xtics rotate by -30 nomirror\nset xzeroaxis lt -1\n";
  s += "set xrange [-0.7:" + Datum(static_cast<double>(q.inputs.size()) - 0.3) + "]\n";
  for (std::size_t r = 0; r < nr; ++r) {
    const SobolResult& res = a.results[r];
    const std::string block = "$s" + std::to_string(r);
    // The range starts as 0 to 1, where indices normally lie, and is widened by estimates or
    // interval ends beyond it.
    double low = 0, high = 1;
    s += block + " << EOD\n";
    for (std::size_t i = 0; i < q.inputs.size(); ++i) {
      s += std::to_string(i) + ' ' + Field(q.inputs[i]);
      // After position and name come value, low and high of the first-order index as columns 3 to
      // 5, then of the total index as 6 to 8. The plot command below relies on this order.
      for (const IndexEstimate& e : {res.first[i], res.total[i]}) {
        s += ' ' + Datum(e.value) + ' ' + Datum(e.lo) + ' ' + Datum(e.hi);
        for (double v : {e.value, e.lo, e.hi}) {
          if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
        }
      }
      s += '\n';
    }
    s += "EOD\n";
    // A twentieth of the span is left free at both ends: values from -0.2 to 1.1 give a margin of
    // 0.065 and a range of -0.265 to 1.165.
    const double margin = 0.05 * (high - low);
    s += "set yrange [" + Datum(low - margin) + ":" + Datum(high + margin) + "]\n";
    s += "set title " +
         Quoted(ResultLabel(q.results[r]) + ": " + std::to_string(res.rows) + " of " +
                std::to_string(q.base) + " rows") +
         "\n";
    const bool none = std::none_of(res.total.begin(), res.total.end(),
                                   [](const IndexEstimate& e) { return std::isfinite(e.value); });
    // No rows is tested first, as it is the more exact reason when there are no finite totals
    // either. A label lasts from panel to panel, so the normal case has to remove it.
    s += res.rows == 0 ? "set label 1 'no row went through' at graph 0.5, graph 0.5 center\n"
         : none        ? "set label 1 'the result does not vary' at graph 0.5, graph 0.5 center\n"
                       : "unset label 1\n";
    // The bars stand 0.2 to either side of the input's position and are 0.38 wide, which leaves a
    // gap of 0.02 between them. Error bars are drawn after their boxes so as to lie on top.
    s += "plot " + block + " using ($1-0.2):3:xtic(2) with boxes lc rgb '#3a6ea5' title 'S1', " +
         block + " using ($1-0.2):3:4:5 with yerrorbars lc rgb '#000000' pt 7 ps 0.4 notitle, " +
         block + " using ($1+0.2):6 with boxes lc rgb '#d9822b' title 'ST', " + block +
         " using ($1+0.2):6:7:8 with yerrorbars lc rgb '#000000' pt 7 ps 0.4 notitle\n";
  }
  return s + "unset multiplot\n";
}

std::string MorrisScript(const MorrisAnswer& a) {
  const MorrisRequest& q = a.request;
  const std::size_t nr = std::min(a.effects.size(), q.results.size());
  std::string s =
      Header("Morris screening: " + std::to_string(q.trajectories) + " trajectories on " +
                 std::to_string(kMorrisLevels) + " levels, " + std::to_string(a.runs) + " runs, " +
                 std::to_string(a.stopped) + " stopped, seed " + std::to_string(q.seed),
             static_cast<int>(nr));
  s += "unset key\nset offsets graph 0.05, graph 0.15, graph 0.1, graph 0.05\nset rmargin 8\n";
  s += "set format x '%.4g'\nset format y '%.4g'\n";
  for (std::size_t r = 0; r < nr; ++r) {
    const std::vector<MorrisEffect>& effects = a.effects[r];
    const std::size_t n = std::min(effects.size(), q.inputs.size());
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      // A point needs both coordinates to be drawn, so an input with just one finite value does
      // not count.
      any = any || (std::isfinite(effects[i].mu_star) && std::isfinite(effects[i].sigma));
    }
    const std::vector<bool> named = NamedPoints(effects, n);
    const std::string block = "$m" + std::to_string(r);
    s += block + " << EOD\n";
    std::size_t unnamed = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const MorrisEffect& e = effects[i];
      unnamed += named[i] ? 0 : 1;
      // An unnamed point still gets a third field, an empty quoted text, so that its row has the
      // columns the labels are read from.
      s += Datum(e.mu_star) + ' ' + Datum(e.sigma) + ' ' +
           (named[i] ? Field(q.inputs[i]) : "\"\"") + '\n';
    }
    s += "EOD\n";
    const std::string label = ResultLabel(q.results[r]);
    // The note on unnamed inputs is left out when nothing can be drawn, as the panel then says so
    // itself.
    s += "set title " +
         Quoted(label + (unnamed == 0 || !any
                             ? ""
                             : "; " + std::to_string(unnamed) + " of " + std::to_string(n) +
                                   " inputs unnamed (near 0, or crowded)")) +
         "\n";
    s += "set xlabel " +
         Quoted("mu* of " + label + ", per a move over the whole grid of an input") + "\n";
    s += "set ylabel 'sigma'\n";
    if (!any) {
      // Nothing to draw but the axes and why they are empty.
      s += "set xrange [0:1]\nset yrange [0:1]\n";
      s += "set label 1 'no effect went through' at graph 0.5, graph 0.5 center\n";
      // The label is removed at once, so that it does not show in the panels that follow.
      s += "plot 2 notitle\nunset label 1\n";
      continue;
    }
    // Set for each drawn panel, as an empty one before it may have left the ranges at 0 to 1.
    s += "set xrange [0:*]\nset yrange [0:*]\n";
    s += "plot " + block + " using 1:2 with points pt 7 ps 1 lc rgb '#3a6ea5', " + block +
         " using 1:2:3 with labels offset char 1, char 0.6 left\n";
  }
  return s + "unset multiplot\n";
}

std::string PlotSobol(const std::string& path, const SobolAnswer& answer,
                      const PlotProgram& program) {
  // The same minimum as in SobolScript, so that size and layout agree. The floor of 1 below keeps
  // Terminal from sizing a picture with no rows, just 80 pixels high.
  const auto panels =
      static_cast<int>(std::min(answer.results.size(), answer.request.results.size()));
  return RunGnuplot(Terminal(PictureOf(path), std::max(panels, 1)) + SobolScript(answer), program);
}

std::string PlotMorris(const std::string& path, const MorrisAnswer& answer,
                       const PlotProgram& program) {
  // Counted as MorrisScript counts its panels, by the shorter of effects and requested results.
  const auto panels =
      static_cast<int>(std::min(answer.effects.size(), answer.request.results.size()));
  return RunGnuplot(Terminal(PictureOf(path), std::max(panels, 1)) + MorrisScript(answer), program);
}

}  // namespace report
