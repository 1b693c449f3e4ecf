/*
 * Loads cases for the studies and runs the balance on them, turning a defaults-file error into a
 * CaseError whose message names its source once.
 */
#include "studies/case_run.h"

#include "casedata/defaults_file.h"
#include "simulation/balance.h"

namespace studies {

void Engine::Run(casedata::Case& c, const std::function<void(int)>& air_done,
                 const std::function<void(int)>& solid_done) {
  // The same memo goes into every run of this engine, so air states found earlier can be reused.
  simulation::RunBalance(c, air, pk, air_done, solid_done, model, &memo);
}

casedata::Case LoadCase(const std::string& path) {
  casedata::Case c;
  try {
    casedata::LoadDefaults(c, path);
  } catch (const casedata::DefaultsFileError& e) {
    // Some messages name the file by its last component already; the user
    // gets the path as typed, once.
    std::string message = e.what();
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // For "data/A.DEF", a message "A.DEF: File not found" loses its first 7 characters, the name
    // and ": ", before the full path goes in front. A path ending in a slash has an empty base and
    // skips this.
    if (!base.empty() && message.starts_with(base + ": ")) message.erase(0, base.size() + 2);
    throw CaseError(path + ": " + message);
  }
  casedata::SetBuiltInData(c);
  return c;
}

casedata::Case ParseCase(const std::string& text, const std::string& name) {
  casedata::Case c;
  try {
    casedata::ParseDefaults(text, c, name);
  } catch (const casedata::DefaultsFileError& e) {
    std::string message = e.what();
    // Here `name` is compared whole, with no directory part cut off.
    if (message.starts_with(name + ": ")) message.erase(0, name.size() + 2);
    throw CaseError(name + ": " + message);
  }
  casedata::SetBuiltInData(c);
  return c;
}

}  // namespace studies
