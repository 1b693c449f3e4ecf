/*
 * Draws the answers of a sweep, a sensitivity and a Monte Carlo by writing a gnuplot script and
 * piping it through a child process. Each Plot function joins a terminal line, chosen by the
 * path's ending, to its study's script and gives both to RunGnuplot, which returns the bytes of
 * the picture; the path itself is not written to here. The number of panels sets both the
 * picture's height and the multiplot layout, so both must come from the same list. The data
 * travels inside the script as named blocks, so there are no temporary files.
 */
#include "tambro-report/plot.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "format/shown_text.h"
#include "tambro-report/float_text.h"

// POSIX leaves this declaration to the program; RunGnuplot passes it on so that the child gets the
// same environment.
extern char** environ;

namespace tambro_report {

namespace {

constexpr int kWidth = 900;
constexpr int kPanelHeight = 320;
constexpr std::size_t kHistogramBins = 40;
// A tornado shows the inputs of largest effect, at most this many.
constexpr std::size_t kTornadoRows = 16;

enum class Picture { kSvg, kPng, kPdf };

// `end` must be in lower case, as only the tail of `s` is lowered: "Plot.SVG" matches ".svg".
bool EndsWith(const std::string& s, std::string_view end) {
  if (s.size() < end.size()) return false;
  std::string tail = s.substr(s.size() - end.size());
  // Through unsigned char, because std::tolower is undefined for negative values other than EOF.
  for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return tail == end;
}

Picture PictureOf(const std::string& path) {
  if (EndsWith(path, ".svg")) return Picture::kSvg;
  if (EndsWith(path, ".png")) return Picture::kPng;
  if (EndsWith(path, ".pdf")) return Picture::kPdf;
  throw UsageError("--plot " + format::ShownText(path, 40) +
                   ": the file must end in .svg, .png or .pdf");
}

// Names are drawn as they are: no enhanced text, where _ would start a subscript.
std::string Terminal(Picture picture, int panels) {
  // 80 pixels are shared by the whole picture, the rest is per panel: 3 panels give 80 + 3 * 320 =
  // 1040.
  const int height = 80 + panels * kPanelHeight;
  switch (picture) {
    case Picture::kSvg:
      return "set terminal svg size " + std::to_string(kWidth) + "," + std::to_string(height) +
             " noenhanced font 'sans,12' background '#ffffff'\n";
    case Picture::kPng:
      return "set terminal pngcairo size " + std::to_string(kWidth) + "," + std::to_string(height) +
             " noenhanced font 'sans,10'\n";
    case Picture::kPdf:
      break;
  }
  // pdfcairo is sized in inches, so 100 pixels count as one: a single panel of 900 by 400 becomes
  // 9in by 4in.
  return "set terminal pdfcairo size " + std::to_string(kWidth / 100.0) + "in," +
         std::to_string(height / 100.0) + "in noenhanced font 'sans,9'\n";
}

// A number for gnuplot's data: "?" (missing) for a run that stopped.
std::string Datum(double v) {
  // NaN and both infinities become "?", the mark that Header declares as missing data.
  return std::isfinite(v) ? FloatText(static_cast<float>(v)) : "?";
}

// Texts of ours only (names, units): a quote cannot occur in them, but one
// is dropped all the same.
std::string Quoted(std::string text) {
  // A quote inside would end gnuplot's string early and leave the rest to be read as script.
  std::erase(text, '\'');
  return "'" + text + "'";
}

// Opens a multiplot with the panels stacked in one column; each script has to close it with "unset
// multiplot".
std::string Header(const std::string& title, int panels) {
  std::string s = "set datafile missing '?'\nset grid\nset key outside right top\n";
  s += "set multiplot layout " + std::to_string(panels) + ",1 title " + Quoted(title) + "\n";
  return s;
}

// Runs gnuplot on `script` and returns its picture.
std::string RunGnuplot(const std::string& script) {
  int in[2], out[2], err[2];
  // Close-on-exec drops the child's copies of the original pipe ends, while the dup2 copies on 0,
  // 1 and 2 stay open. Otherwise gnuplot would hold the write end of its own input and never see
  // it end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw StudyError(std::string("cannot run gnuplot: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::string arg0 = "gnuplot";
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno, hence strerror(rc) below.
  // Started without arguments, gnuplot takes its commands from standard input.
  const int rc = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must let go of the child's ends: while it held a write end of `out` or `err`,
  // reading them would never reach the end and the loop below would not finish.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    throw StudyError(std::string("cannot run gnuplot (the plots need it: apt-get install "
                                 "gnuplot-nox): ") +
                     std::strerror(rc));
  }
  // Script in, picture and messages out, at once, so that no pipe fills up.
  std::string picture, messages;
  std::size_t written = 0;
  // A descriptor set to -1 is finished: poll skips negative ones, and open_fds counts those still
  // in use.
  pollfd fds[3] = {{in[1], POLLOUT, 0}, {out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 3;
  while (open_fds > 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].fd >= 0 && fds[0].revents != 0) {
      const ssize_t n = write(fds[0].fd, script.data() + written, script.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A lasting write error counts as all sent, so that the pipe is closed and no longer polled
      // while the messages are still collected.
      if (n < 0 && errno != EINTR && errno != EAGAIN) written = script.size();
      if (written == script.size()) {
        // Closing the pipe is what tells gnuplot that the script is complete.
        close(fds[0].fd);
        fds[0].fd = -1;
        --open_fds;
      }
    }
    for (int i = 1; i <= 2; ++i) {
      // Tests for any event, not only POLLIN: a hang-up without data must also reach read, whose 0
      // closes the descriptor.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 1 ? picture : messages).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  // Something is still open here only when poll failed and the loop was left early.
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit status of 0 without any output is a failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || picture.empty()) {
    // Cuts the messages at the end of the first line that holds text. With no messages both
    // searches give npos and `first` is empty.
    const std::string first =
        messages.substr(0, messages.find('\n', messages.find_first_not_of("\n ")));
    throw StudyError("gnuplot could not draw the plot" + (first.empty() ? "" : ": " + first));
  }
  return picture;
}

// The units of `results`, each once, in their order: a sweep's panels.
std::vector<std::string> UnitsOf(const std::vector<const ResultName*>& results) {
  // PlotSweep counts the panels with this and SweepScript lays them out with it, so height and
  // layout agree.
  std::vector<std::string> units;
  for (const ResultName* r : results) {
    if (std::find(units.begin(), units.end(), r->unit) == units.end()) units.push_back(r->unit);
  }
  return units;
}

}  // namespace

void CheckPlotPath(const std::string& path) {
  // Called only for its exception; the picture kind is dropped.
  PictureOf(path);
}

std::string SweepScript(const Sweep& sweep, const std::vector<const ResultName*>& results,
                        const SweepRuns& runs) {
  // One panel per unit, its results as curves.
  const std::vector<std::string> units = UnitsOf(results);
  std::string s = Header("Sweep of " + sweep.key.Name(), static_cast<int>(units.size()));
  // One block serves all panels: column 1 is the swept input, column r + 2 is result r. Each
  // vector of runs.y must be in the order of `results` and as long as runs.x.
  s += "$data << EOD\n";
  for (std::size_t i = 0; i < runs.x.size(); ++i) {
    s += Datum(static_cast<double>(runs.x[i]));
    for (const std::vector<float>& y : runs.y) s += ' ' + Datum(static_cast<double>(y[i]));
    s += '\n';
  }
  s += "EOD\n";
  s += "set xlabel " + Quoted(sweep.key.Name() + " [" + InputUnit(sweep.key) + "]") + "\n";
  for (const std::string& unit : units) {
    std::vector<std::size_t> in_panel;
    for (std::size_t r = 0; r < results.size(); ++r) {
      // Keeps the index into `results`, not the place in the panel, since the data column follows
      // from it.
      if (results[r]->unit == unit) in_panel.push_back(r);
    }
    const std::string ylabel =
        in_panel.size() == 1 ? results[in_panel[0]]->name + " [" + unit + "]" : "[" + unit + "]";
    s += "set ylabel " + Quoted(ylabel) + "\nplot ";
    for (std::size_t i = 0; i < in_panel.size(); ++i) {
      if (i > 0) s += ", ";
      // gnuplot counts columns from 1 and x takes the first, so result 0 is in column 2.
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
                             " % (temperatures by " + Datum(a.pct / 2) + " K)",
                         panels);
  s += "set style fill solid 0.8 border -1\nset grid noytics\n";
  // A vertical line at no change, over the full height of every panel.
  s += "set arrow 1 from 0, graph 0 to 0, graph 1 nohead lc rgb '#555555'\n";
  for (std::size_t r = 0; r < a.results.size(); ++r) {
    const ResultName* result = a.results[r];
    std::vector<std::size_t> order = a.Order(r);
    if (order.size() > kTornadoRows) order.resize(kTornadoRows);
    const std::string block = "$t" + std::to_string(r);
    s += block + " << EOD\n";
    // Largest effect on top: the first row is drawn highest.
    for (std::size_t i = 0; i < order.size(); ++i) {
      const SensitivityRow& row = a.rows[order[i]];
      // y grows upwards, so the order is reversed: of 16 rows the first gets 15 and the last 0.
      const double y = static_cast<double>(order.size() - 1 - i);
      // Columns: name, y, change at the low input, change at the high input. The name is unquoted,
      // so a blank in it would shift the columns.
      s += row.key.Name() + ' ' + Datum(y) + ' ' +
           Datum(static_cast<double>(row.low[r]) - static_cast<double>(a.base[r])) + ' ' +
           Datum(static_cast<double>(row.high[r]) - static_cast<double>(a.base[r])) + '\n';
    }
    s += "EOD\n";
    s += "set xlabel " +
         Quoted("change of " + result->name + " [" + result->unit + "] from " +
                Datum(static_cast<double>(a.base[r]))) +
         "\nset ylabel 'input'\n";
    // Bars reach 0.35 to each side of their row, which leaves a margin of 0.35 at both ends: 3
    // rows fill -0.35 to 2.35 in a range of -0.7 to 2.7.
    s += "set yrange [-0.7:" + Datum(static_cast<double>(order.size()) - 0.3) + "]\n";
    // boxxyerror takes centre x and y, then the x and y limits. A change of -4 gives centre -2 and
    // a bar from -4 to 0; a positive one starts at 0. Only the first plot sets the row labels.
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
  s += "set style fill solid 0.7 border -1\nset ylabel 'runs'\nunset key\nset yrange [0:*]\n";
  s += "set xtics rotate by -30 nomirror\nset format x '%.7g'\n";
  const std::size_t nr = a.results.size();
  for (std::size_t r = 0; r < nr; ++r) {
    const ResultStats& st = a.stats[r];
    std::vector<std::size_t> counts(kHistogramBins, 0);
    // When all values are equal the width is 1, which avoids a division by zero and puts every run
    // in bin 0.
    const double width = st.max > st.min ? (st.max - st.min) / kHistogramBins : 1;
    for (std::size_t i = 0; i < a.runs; ++i) {
      if (a.stop[i] != 0) continue;
      // The values lie run by run: with 3 results, result 1 of run 2 is at 2 * 3 + 1 = 7.
      const double v = static_cast<double>(a.values[i * nr + r]);
      auto bin = static_cast<std::size_t>((v - st.min) / width);
      // The maximum falls just past the last bin and is pulled back: from 0 to 80 the width is 2,
      // so 5 goes to bin 2 and 80 to bin 40, counted in 39.
      counts[std::min(bin, kHistogramBins - 1)]++;
    }
    const std::string block = "$h" + std::to_string(r);
    s += block + " << EOD\n";
    for (std::size_t b = 0; b < kHistogramBins; ++b) {
      // Boxes are centred on x, so the middle of the bin is written: bin 2 of width 2 from 0 gives
      // 5.
      s += Datum(st.min + (static_cast<double>(b) + 0.5) * width) + ' ' +
           std::to_string(counts[b]) + '\n';
    }
    s += "EOD\n";
    s += "set xlabel " + Quoted(a.results[r]->name + " [" + a.results[r]->unit + "]") + "\n";
    s += "set boxwidth " + Datum(width) + "\n";
    s += "set title " +
         Quoted(a.results[r]->name + ": mean " + Datum(st.mean) + ", sd " + Datum(st.sd) + ", P5 " +
                Datum(st.p5) + ", P95 " + Datum(st.p95)) +
         "\n";
    s += "plot " + block + " using 1:2 with boxes lc rgb '#3a6ea5' notitle\n";
  }
  return s + "unset multiplot\n";
}

std::string PlotSweep(const std::string& path, const Sweep& sweep,
                      const std::vector<const ResultName*>& results, const SweepRuns& runs) {
  return RunGnuplot(Terminal(PictureOf(path), static_cast<int>(UnitsOf(results).size())) +
                    SweepScript(sweep, results, runs));
}

std::string PlotSensitivity(const std::string& path, const SensitivityAnswer& answer) {
  return RunGnuplot(Terminal(PictureOf(path), static_cast<int>(answer.results.size())) +
                    SensitivityScript(answer));
}

std::string PlotMonteCarlo(const std::string& path, const MonteCarloAnswer& answer) {
  return RunGnuplot(Terminal(PictureOf(path), static_cast<int>(answer.results.size())) +
                    MonteCarloScript(answer));
}

}  // namespace tambro_report
