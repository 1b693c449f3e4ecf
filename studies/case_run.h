// The case of a report: read from its file, with the built-in data of the
// interactive tool, and the moist-air engine that its runs use.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "casedata/case_data.h"
#include "psychro/moist_air.h"
#include "psychro/state_memo.h"
#include "simulation/model_options.h"

namespace studies {

// A case that cannot be reported: its file is missing or not a case. what()
// is the one line the user sees, naming the file.
class CaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The constants and the state of the moist-air engine, set up once as the
// interactive tool does at start-up, and the model settings of a study
// (the total pressure is pk.TotalPressure).
struct Engine {
  Engine() { psychro::StorePsychroConstants(pk); }
  psychro::PsychroConstants pk;
  psychro::MoistAirState air;
  psychro::StateMemo memo;  // the air states of earlier runs
  simulation::ModelOptions model;

  // One run of the balance of `c` with this engine and model; the callbacks
  // are those of simulation::RunBalance. Throws psychro::ArithmeticFault.
  void Run(casedata::Case& c, const std::function<void(int)>& air_done = {},
           const std::function<void(int)>& solid_done = {});
};

// Reads the case file at `path` and sets the built-in constants and texts.
// Throws CaseError ("DIGESTER.DEF: File not found").
casedata::Case LoadCase(const std::string& path);
// The same from the text of a case file; `name` names it in messages.
casedata::Case ParseCase(const std::string& text, const std::string& name);

}  // namespace studies
