// Pictures of the studies, drawn by gnuplot: the script and its data go to
// gnuplot's standard input and the picture comes back on its standard
// output, so no name or text of the user's ever stands in a gnuplot command.
// The form follows the extension of the file it is for: .svg, .png or .pdf.
// Each Plot function returns the picture's bytes; writing them is the
// caller's. Throws StudyError when gnuplot cannot draw it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "report/sweep.h"
#include "studies/morris.h"
#include "studies/optimize.h"
#include "studies/sobol.h"
#include "studies/studies.h"

namespace report {

// Throws studies::InputError, its reason without the path, for a file whose
// extension names no picture form.
void CheckPlotPath(const std::string& path);

// The program that draws, looked up on PATH unless the name holds a '/',
// and how long it may take before it is stopped.
struct PlotProgram {
  std::string name = "gnuplot";
  std::chrono::milliseconds time_limit{60000};
};

// Result curves against the swept input, one panel per unit.
std::string PlotSweep(const std::string& path, const studies::Sweep& sweep,
                      const std::vector<const studies::ResultName*>& results, const SweepRuns& runs,
                      const PlotProgram& program = {});
// A tornado chart per result: the change at the low and the high input,
// largest effect on top.
std::string PlotSensitivity(const std::string& path, const studies::SensitivityAnswer& answer,
                            const PlotProgram& program = {});
// A histogram per result of the runs that went through.
std::string PlotMonteCarlo(const std::string& path, const studies::MonteCarloAnswer& answer,
                           const PlotProgram& program = {});
// Bars of S1 and ST per input for each result, their intervals as error
// bars, the inputs in the order asked for.
std::string PlotSobol(const std::string& path, const studies::SobolAnswer& answer,
                      const PlotProgram& program = {});
// Per result, each input's mu* against its sigma, the point labelled with
// the input's key.
std::string PlotMorris(const std::string& path, const studies::MorrisAnswer& answer,
                       const PlotProgram& program = {});
// The path of an optimisation's best start: its objective against the run,
// and its worst violation against the run; the runs that stopped marked.
std::string PlotOptimize(const std::string& path, const studies::OptimizeAnswer& answer,
                         const PlotProgram& program = {});
// A front: the first objective against the second, the points joined and
// numbered.
std::string PlotFront(const std::string& path, const studies::FrontAnswer& answer,
                      const PlotProgram& program = {});

// The runs of a sweep that a picture of it draws, in run order: every run
// of a short sweep; of a long one, per group of consecutive runs narrower
// than a pixel, the first and the last, those of each result's least and
// greatest value, and the first where a result is missing (a run that
// stopped), so that its line still breaks there.
std::vector<std::size_t> DrawnRuns(const SweepRuns& runs);
// The most runs DrawnRuns keeps of `runs` runs of `results` results.
std::size_t MostDrawnRuns(std::size_t runs, std::size_t results);

// The gnuplot script of each picture, without its terminal line: for tests.
// A long sweep draws the DrawnRuns only.
std::string SweepScript(const studies::Sweep& sweep,
                        const std::vector<const studies::ResultName*>& results,
                        const SweepRuns& runs);
std::string SensitivityScript(const studies::SensitivityAnswer& answer);
std::string MonteCarloScript(const studies::MonteCarloAnswer& answer);
std::string SobolScript(const studies::SobolAnswer& answer);
std::string MorrisScript(const studies::MorrisAnswer& answer);
std::string OptimizeScript(const studies::OptimizeAnswer& answer);
std::string FrontScript(const studies::FrontAnswer& answer);

}  // namespace report
