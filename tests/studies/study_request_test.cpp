// A study request as any front end builds it: which part is at fault, how,
// and the defaults a request that goes together gets.
#include "studies/study_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using studies::RequestPart;
using studies::StudyRequest;
using Fault = studies::RequestError::Fault;

studies::InputKey Key(const char* name) {
  return studies::FindKey(name);
}
// Requests hold pointers to registry entries, so comparing two lists of results compares which
// entries they point at.
const studies::ResultName* Result(const char* name) {
  return &studies::ResultNamed(name);
}
// The numbers 30 and 40 serve for any key, even E3 or waste.3: the tests look at how the parts of
// a request go together, and nothing is run.
studies::VaryInput Uniform(const char* key) {
  return {Key(key), studies::MakeDistribution(studies::FindDistributionForm("uniform"), {30, 40})};
}

// Each case starts from an empty request, makes one change to it and names the part, the kind of
// fault and the exact wording expected. Apart from the fault under test the request is kept in
// order, since the first fault found is the one reported.
TEST(StudyRequest, NamesThePartAtFaultAndHow) {
  const struct {
    const char* why;
    std::function<void(StudyRequest&)> set;
    RequestPart part;
    Fault fault;
    const char* reason;
  } cases[] = {
      {"two studies",
       [](StudyRequest& r) {
         // The sweep is sound by itself; the fault is laid on the check that was added to it.
         r.sweep = studies::MakeSweep(Key("A1"), 30, 40, 10);
         r.check = true;
       },
       RequestPart::kCheck, Fault::kTwoStudies, "one study at a time"},
      {"a picture of one run", [](StudyRequest& r) { r.plot = true; }, RequestPart::kPlot,
       Fault::kAlone, "a picture goes with a sweep, a sensitivity or a Monte Carlo"},
      {"results of a solve",
       [](StudyRequest& r) {
         // The solve has one input and one target, so the count agrees and the choice of results
         // is what remains to refuse.
         r.solves = {studies::MakeSolveInput(Key("B3"), 0, 10)};
         r.targets = {{Result("cooling_load_3"), 0}};
         r.results = {Result("cooling_load_1")};
       },
       RequestPart::kResults, Fault::kAlone,
       "a choice of results goes with a sweep, a sensitivity or a Monte Carlo"},
      {"targets alone",
       [](StudyRequest& r) {
         r.targets = {{Result("cooling_load_3"), 0}};
       },
       RequestPart::kTarget, Fault::kAlone, "targets go with a solve"},
      {"keys without a sensitivity",
       [](StudyRequest& r) {
         // The draws are in order here; it is the list of sensitivity keys that has no study, and
         // it is reported under the same part as the draws.
         r.monte_carlo_runs = 10;
         r.varied = {Uniform("A1")};
         r.sensitivity_keys = {Key("A1")};
       },
       RequestPart::kVary, Fault::kAlone, "inputs to vary go with a sensitivity or a Monte Carlo"},
      {"draws without a Monte Carlo",
       [](StudyRequest& r) {
         // The reverse of the case above: a sensitivity takes its inputs from sensitivity_keys, so
         // distributions in varied belong to no study.
         r.sensitivity_pct = 10;
         r.varied = {Uniform("A1")};
       },
       RequestPart::kVary, Fault::kAlone, "inputs to vary go with a sensitivity or a Monte Carlo"},
      {"samples of a sweep",
       [](StudyRequest& r) {
         r.sweep = studies::MakeSweep(Key("A1"), 30, 40, 10);
         r.samples = true;
       },
       RequestPart::kSamples, Fault::kAlone, "the samples go with a Monte Carlo"},
      {"both heats",
       [](StudyRequest& r) {
         // Either heat could be given by itself; the pair is refused as a fault of the settings,
         // although both values sit in the model.
         r.model.model.heat_per_kg_o2 = 13600;
         r.model.model.heat_per_kg_organics = 20000;
       },
       RequestPart::kSettings, Fault::kValue, "heat.organics and heat.o2 exclude each other"},
      {"no pressure", [](StudyRequest& r) { r.model.pressure_psia = 0; }, RequestPart::kSettings,
       Fault::kValue, "the pressure must be above 0 kPa"},
      {"a sweep of no step",
       [](StudyRequest& r) {
         // The sweep is made with a good step and then spoilt, so the check has to come from the
         // validation and not from MakeSweep.
         r.sweep = studies::MakeSweep(Key("A1"), 30, 40, 10);
         r.sweep->step = 0;
       },
       RequestPart::kSweep, Fault::kValue, "STEP must not be 0"},
      {"a bracket upside down",
       [](StudyRequest& r) {
         // Filled in directly rather than through MakeSolveInput, so that the reversed bracket of
         // 10 to 0 reaches the validation as it is.
         r.solves = {{Key("B3"), 10, 0}};
         r.targets = {{Result("cooling_load_3"), 0}};
       },
       RequestPart::kSolve, Fault::kValue, "LO must be below HI"},
      {"a pct of 100", [](StudyRequest& r) { r.sensitivity_pct = 100; }, RequestPart::kSensitivity,
       Fault::kValue, "PCT must lie between 0 and 100"},
      {"a pct of 0", [](StudyRequest& r) { r.sensitivity_pct = 0; }, RequestPart::kSensitivity,
       Fault::kValue, "PCT must lie between 0 and 100"},
      {"no runs",
       [](StudyRequest& r) {
         // A count of 0 differs from a count left unset: it still asks for a Monte Carlo, and is
         // refused for its value.
         r.monte_carlo_runs = 0;
         r.varied = {Uniform("A1")};
       },
       RequestPart::kMonteCarlo, Fault::kValue, "from 1 to 100000000 runs"},
      {"a spread of 0",
       [](StudyRequest& r) {
         // The second parameter of the normal distribution is its spread, here 0 around 40.
         r.monte_carlo_runs = 10;
         r.varied = {{Key("A1"), {studies::Distribution::Kind::kNormal, {40, 0}}}};
       },
       RequestPart::kVary, Fault::kValue, "the spread must be above 0"},
      {"a result twice",
       [](StudyRequest& r) {
         r.monte_carlo_runs = 10;
         r.varied = {Uniform("A1")};
         r.results = {Result("cooling_load_1"), Result("cooling_load_1")};
       },
       RequestPart::kResults, Fault::kValue, "cooling_load_1 is named twice"},
      {"swept and set",
       [](StudyRequest& r) {
         // Setting A1 to 35 would clash with the sweep that moves it; the blame goes to the study,
         // not to the settings.
         r.sweep = studies::MakeSweep(Key("A1"), 30, 40, 10);
         r.settings = {{Key("A1"), 35}};
       },
       RequestPart::kSweep, Fault::kMovedAndSet, "A1 is swept and also set"},
      {"solved for twice",
       [](StudyRequest& r) {
         // Two inputs for two targets, so the count is right, and the brackets differ: the
         // repeated key alone makes the fault.
         r.solves = {studies::MakeSolveInput(Key("B3"), 0, 10),
                     studies::MakeSolveInput(Key("B3"), 1, 2)};
         r.targets = {{Result("cooling_load_3"), 0}, {Result("cooling_load_2"), 0}};
       },
       RequestPart::kSolve, Fault::kMovedTwice, "B3 is solved for twice"},
      {"more targets",
       [](StudyRequest& r) {
         // A solve needs as many inputs as targets.
         r.solves = {studies::MakeSolveInput(Key("B3"), 0, 10)};
         r.targets = {{Result("cooling_load_3"), 0}, {Result("cooling_load_2"), 0}};
       },
       RequestPart::kSolve, Fault::kCount, "1 inputs for 2 targets"},
      {"drawn and set",
       [](StudyRequest& r) {
         r.monte_carlo_runs = 10;
         r.varied = {Uniform("E3")};
         r.settings = {{Key("E3"), 20}};
       },
       RequestPart::kVary, Fault::kMovedAndSet, "E3 is varied and also set"},
      {"nothing drawn", [](StudyRequest& r) { r.monte_carlo_runs = 10; }, RequestPart::kMonteCarlo,
       Fault::kNoInputs, "no input to draw"},
      {"drawn twice",
       [](StudyRequest& r) {
         // The repeated key is not next to its twin, so comparing neighbours would not find it.
         r.monte_carlo_runs = 10;
         r.varied = {Uniform("waste.3"), Uniform("A1"), Uniform("waste.3")};
       },
       RequestPart::kVary, Fault::kMovedTwice, "waste.3 is varied twice"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.why);
    // A fresh request for every case, so that no change carries over to the next.
    StudyRequest r;
    t.set(r);
    try {
      studies::ValidateStudyRequest(r);
      // Reached only when the validation returns without throwing; the failure is recorded and the
      // remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const studies::RequestError& e) {
      EXPECT_EQ(e.part(), t.part);
      EXPECT_EQ(e.fault(), t.fault);
      EXPECT_STREQ(e.what(), t.reason);
      // Faults about one moved input also carry its key, so a front end can point at it without
      // taking the message apart.
      if (t.fault == Fault::kMovedTwice || t.fault == Fault::kMovedAndSet) {
        ASSERT_TRUE(e.key());
        // Finding the text at position 0 means the reason starts with it, as "A1 is " does in "A1
        // is swept and also set".
        EXPECT_EQ(std::string(t.reason).rfind(e.key()->Name() + " is ", 0), 0u);
      }
    }
  }
}

// Validation also completes the request in place: what was left empty is filled in according to
// the study chosen.
TEST(StudyRequest, ARequestThatGoesTogetherGetsItsDefaults) {
  StudyRequest one_run;
  studies::ValidateStudyRequest(one_run);
  EXPECT_EQ(one_run.results, studies::DefaultStudyResults());

  StudyRequest sweep;
  sweep.sweep = studies::MakeSweep(Key("A1"), 30, 40, 10);
  // Setting A2 while A1 is swept is allowed, since the clash is only between a moved input and a
  // setting of the same key.
  sweep.settings = {{Key("A2"), 35}};
  sweep.plot = true;
  studies::ValidateStudyRequest(sweep);
  EXPECT_EQ(sweep.results, studies::DefaultSweepResults());

  StudyRequest sensitivity;
  sensitivity.sensitivity_pct = 10;
  studies::ValidateStudyRequest(sensitivity);
  // With no keys named, a sensitivity covers every input.
  EXPECT_EQ(sensitivity.sensitivity_keys, studies::AllInputKeys());

  StudyRequest monte_carlo;
  monte_carlo.monte_carlo_runs = 10;
  monte_carlo.varied = {Uniform("A1")};
  // Results named by the caller must come through unchanged, not be replaced by or added to the
  // defaults.
  monte_carlo.results = {Result("moisture_OUT_3")};
  monte_carlo.samples = true;
  studies::ValidateStudyRequest(monte_carlo);
  EXPECT_EQ(monte_carlo.results, std::vector<const studies::ResultName*>{Result("moisture_OUT_3")});
}

// These are the words the refusals above are built with, as in "B3 is solved for twice" and "E3 is
// varied and also set".
TEST(StudyRequest, SaysHowEachPartMovesItsInputs) {
  EXPECT_EQ(studies::MovedHow(RequestPart::kSweep), "swept");
  EXPECT_EQ(studies::MovedHow(RequestPart::kSolve), "solved for");
  EXPECT_EQ(studies::MovedHow(RequestPart::kVary), "varied");
}

}  // namespace
