// The studio's API against the real tambro-report: the same case and the
// same values give the same bytes, a stopped run the same message, a value
// it refuses the same reason; and the file calls (version, save, def).
#include "studio/api.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "casedata/defaults_file.h"
#include "studies/case_run.h"
#include "studies/optimize.h"
#include "studies/overrides.h"
#include "tests/support/program_run.h"
#include "tests/support/source_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using studio::Api;
using studio::ApiAnswer;
using testing_support::ProgramOutcome;
using testing_support::ReadFile;

// Binary mode keeps the bytes as given, "\r\n" included, and trunc drops whatever the file held
// before. The stream is flushed and closed when it goes out of scope, so a caller can read the
// file back, or start tambro-report on it, right after the call.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A folder with the example case as DIGESTER.DEF and an odd one as ODD.DEF.
class StudioApi : public ::testing::Test {
 protected:
  // Each test gets a folder of its own, so it may rewrite or remove DIGESTER.DEF without touching
  // the example in the source tree or another test's copy.
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the template has to be a writable string that ends
    // in them; afterwards `name` is the folder that was really made.
    std::string name = (fs::temp_directory_path() / "studio-api-test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
    fs::copy_file(testing_support::ExampleDefaultsPath(), dir_ / "DIGESTER.DEF");
    fs::copy_file(testing_support::SourceDir() + "/tests/simulation/odd_case.DEF",
                  dir_ / "ODD.DEF");
    // The scratch folder lies inside dir_, so TearDown removes it too. It also gives a test room
    // for a second file named DIGESTER.DEF beside the one the API works on.
    scratch_ = dir_ / "scratch";
    fs::create_directory(scratch_);
  }
  // The error_code form of remove_all reports a failure instead of throwing, so a folder that
  // can't be removed doesn't turn a passed test into a failed one.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Starts a new tambro-report process for each call, so nothing carries over from one call to the
  // next. Some tests pass no file name at all and compare the result with an Api on dir_'s
  // DIGESTER.DEF, so a call without a name must end up at that same file.
  ProgramOutcome Report(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TAMBRO_REPORT_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::RunProgram(argv, dir_, scratch_);
  }

  // The request is filled by position as method, path, format, body, while the parameters here put
  // the body before the format so that the many calls without a format can leave it out. All four
  // are strings, so a swap of the last two would still compile. It uses no fixture state, which
  // lets several threads call it at once.
  static ApiAnswer Call(Api& api, const std::string& method, const std::string& path,
                        const std::string& body = "", const std::string& format = "") {
    return api.Handle({method, path, format, body});
  }

  // The API's answer to `body` at `path` beside tambro-report's to `args`:
  // its stdout for a run that went through, its message for one that stopped
  // (after "FILE: "); for a value it refused, the reason after the option's
  // text ("tambro-report: --set A1=x: REASON"), and `member`, the part of the
  // body at fault. Where the command line says a fault of the request in its
  // own words (`own_words`), only that both refuse it, and the member.
  void ExpectSame(Api& api, const std::string& path, const std::string& body,
                  const std::string& format, std::vector<std::string> args,
                  const std::string& file = "DIGESTER.DEF", const std::string& member = "",
                  bool own_words = false) {
    SCOPED_TRACE(path + " " + body + " format=" + format);
    args.insert(args.begin(), file);
    if (!format.empty() && path != "/api/sweep") {  // a sweep is CSV, without --format
      args.push_back("--format");
      args.push_back(format);
    }
    const ProgramOutcome want = Report(args);
    const ApiAnswer got = Call(api, "POST", path, body, format);
    const std::string prefix = "tambro-report: ";
    if (want.status == 2) {
      ASSERT_EQ(got.status, 400) << got.body;
      ASSERT_TRUE(want.err.starts_with(prefix + "--")) << want.err;
      const json answer = json::parse(got.body);
      const std::string error = answer.at("error");
      EXPECT_EQ(error.find("--"), std::string::npos) << error;  // names no option
      if (!own_words) {
        EXPECT_TRUE(want.err.ends_with(": " + error + "\n")) << want.err;
      }
      EXPECT_EQ(answer.value("member", ""), member) << got.body;
      return;
    }
    if (want.out.empty() && want.status == 1) {
      // A run that stopped (200 and "stopped"), or a study that found no
      // answer (422 and "error").
      const std::string named = prefix + file + ": ";
      ASSERT_TRUE(want.err.starts_with(named)) << want.err;
      const std::string message = want.err.substr(named.size(), want.err.size() - named.size() - 1);
      if (got.status == 422) {
        EXPECT_EQ(json::parse(got.body).at("error"), file + ": " + message);
      } else {
        ASSERT_EQ(got.status, 200) << got.body;
        EXPECT_EQ(json::parse(got.body).at("stopped"), message);
      }
      return;
    }
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.body, want.out);
    EXPECT_EQ(got.content_type, format == "text"  ? "text/plain; charset=utf-8"
                                : format == "csv" ? "text/csv; charset=utf-8"
                                                  : "application/json; charset=utf-8");
  }

  // A body `path` refuses: its status and the member named at fault ("" for
  // none).
  struct Refused {
    std::string body;
    int status;
    std::string member;
  };
  void ExpectRefused(Api& api, const std::string& path, const std::vector<Refused>& cases) {
    for (const Refused& c : cases) {
      SCOPED_TRACE(c.body);
      const ApiAnswer got = Call(api, "POST", path, c.body);
      EXPECT_EQ(got.status, c.status) << got.body;
      const json answer = json::parse(got.body);
      EXPECT_FALSE(answer.at("error").get<std::string>().empty());
      EXPECT_EQ(answer.value("member", ""), c.member) << got.body;
    }
  }

  fs::path dir_, scratch_;
};

// One run: a body and the --set options of the same values; when they are
// refused, the part of the body at fault, and whether the command line says
// why in words of its own.
struct RunCase {
  std::string body;
  std::vector<std::string> args;
  std::string member = "";
  bool own_words = false;
};

TEST_F(StudioApi, RunGivesTheBytesOfTambroReport) {
  const std::vector<RunCase> cases = {
      // Working runs: the case as loaded, inputs and model settings set.
      {R"({})", {}},
      {R"({"inputs": {"A1": 45, "waste.3": "60.5"}})", {"--set", "A1=45", "--set", "waste.3=60.5"}},
      {R"({"inputs": {"b2": 3.25}, "settings": {"heat.o2": 14000, "pressure": 95}})",
       {"--set", "b2=3.25", "--set", "heat.o2=14000", "--set", "pressure=95"}},
      // Each way a run stops.
      {R"({"inputs": {"air.3": 60}})", {"--set", "air.3=60"}},
      {R"({"inputs": {"air.2": 400}})", {"--set", "air.2=400"}},
      {R"({"inputs": {"A3": 150}})", {"--set", "A3=150"}},
      {R"({"inputs": {"air.1": 0}})", {"--set", "air.1=0"}},
      {R"({"inputs": {"waste.1": 0}})", {"--set", "waste.1=0"}},
      // Each value refused.
      {R"({"inputs": {"A1": "abc"}})", {"--set", "A1=abc"}, "inputs.A1"},
      {R"({"inputs": {"A1": "1e39"}})", {"--set", "A1=1e39"}, "inputs.A1"},
      {R"({"inputs": {"A1": 1e+39}})", {"--set", "A1=1e+39"}, "inputs.A1"},
      {R"({"inputs": {"A1": true}})", {"--set", "A1=true"}, "inputs.A1"},
      {R"({"inputs": {"Q1": 3}})", {"--set", "Q1=3"}, "inputs.Q1"},
      {R"({"settings": {"heat.o2": -1}})", {"--set", "heat.o2=-1"}, "settings.heat.o2"},
      {R"({"settings": {"heat.o2": 14000, "heat.organics": 20000}})",
       {"--set", "heat.o2=14000", "--set", "heat.organics=20000"},
       "settings.heat.organics"},
      {R"({"settings": {"pressure": 0}})", {"--set", "pressure=0"}, "settings.pressure"},
  };
  Api api((dir_ / "DIGESTER.DEF").string());
  for (const RunCase& c : cases) {
    for (const char* format : {"json", "text", "csv"})
      ExpectSame(api, "/api/run", c.body, format, c.args, "DIGESTER.DEF", c.member, c.own_words);
  }
  Api odd((dir_ / "ODD.DEF").string());
  for (const char* format : {"json", "text", "csv"}) {
    ExpectSame(odd, "/api/run", "{}", format, {}, "ODD.DEF");
  }
}

// One request per edit: ?format=full is the run's JSON, byte for byte,
// with every result by name (as a sweep of the one value gives them) and
// the closure check (as ?format=check gives it) added as its last members.
TEST_F(StudioApi, AFullRunAddsEveryResultAndTheCheckToTheRunsBytes) {
  Api api((dir_ / "DIGESTER.DEF").string());
  for (const std::string body : {R"({})", R"({"inputs": {"B1": 30}})"}) {
    SCOPED_TRACE(body);
    const std::string run = Call(api, "POST", "/api/run", body).body;
    const ApiAnswer full = Call(api, "POST", "/api/run", body, "full");
    ASSERT_EQ(full.status, 200);
    const std::size_t end = run.rfind('}');
    ASSERT_TRUE(full.body.starts_with(run.substr(0, end))) << full.body.substr(0, 200);
    const json answer = json::parse(full.body);
    const json list = json::parse(Call(api, "GET", "/api/list").body);
    std::vector<std::string> names;
    for (const json& r : list.at("results")) names.push_back(r.at("name"));
    const json results = answer.at("results");
    EXPECT_EQ(results.size(), names.size());
    const json inputs = json::parse(body).value("inputs", json::object());
    const std::string b1 = inputs.contains("B1") ? inputs["B1"].dump() : "5";
    // The sweep sets B1 itself: the one input the bodies set.
    const json sweep =
        json::parse(Call(api, "POST", "/api/sweep",
                         R"({"input": "B1", "from": )" + b1 +
                             R"(, "to": 100, "step": 1000, "outputs": )" + json(names).dump() + "}")
                        .body);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const json& one = sweep.at("y").at(i).at(0);
      if (one.is_null()) {
        EXPECT_TRUE(results.at(names[i]).is_null()) << names[i];
      } else {
        EXPECT_EQ(results.at(names[i]), one) << names[i];
      }
    }
    const json check = answer.at("check");
    EXPECT_EQ(check.at("text"), Call(api, "POST", "/api/run", body, "check").body);
    EXPECT_EQ(check.at("impossible").empty(), check.at("text").get<std::string>().find(
                                                  "IMPOSSIBLE RESULTS: none") != std::string::npos);
  }
  // The inputs that cannot be, and those to look at: none for the example;
  // for B1 = 30, no input but B1 to look at; for a negative air flow, that
  // input, as the check's text lists it.
  const auto check_of = [&](const std::string& body) {
    return json::parse(Call(api, "POST", "/api/run", body, "full").body).at("check");
  };
  const json example = check_of("{}");
  EXPECT_EQ(example.at("impossible_inputs"), json::array());
  EXPECT_EQ(example.at("look_at"), json::array());
  const json b1 = check_of(R"({"inputs": {"B1": 30}})");
  EXPECT_EQ(b1.at("impossible_inputs"), json::array());
  ASSERT_EQ(b1.at("look_at").size(), 1u);
  EXPECT_EQ(b1.at("look_at").at(0).at("input"), "B1");
  const json air = check_of(R"({"inputs": {"air.1": -7000}})");
  EXPECT_EQ(air.at("impossible_inputs"),
            json::parse(R"([{"input": "air.1", "value": "-7000", "why": "negative flow"}])"));
  EXPECT_EQ(air.at("look_at"), json::parse(R"([{"input": "air.1", "why": "negative flow"}])"));
  EXPECT_NE(air.at("text").get<std::string>().find(
                "\nIMPOSSIBLE INPUTS: 1\n  air.1 = -7000: negative flow\n"),
            std::string::npos);
  // A run that stops answers as it does in every form.
  EXPECT_EQ(Call(api, "POST", "/api/run", R"({"inputs": {"air.3": 60}})", "full").body,
            Call(api, "POST", "/api/run", R"({"inputs": {"air.3": 60}})").body);
}

TEST_F(StudioApi, StoppedRunGivesItsPlaceAndHints) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const ApiAnswer got = Call(api, "POST", "/api/run", R"({"inputs": {"air.3": 60}})");
  ASSERT_EQ(got.status, 200);
  const json answer = json::parse(got.body);
  EXPECT_EQ(answer.at("compartment"), 3);
  EXPECT_EQ(answer.at("step"), "air balance");
  // The size is asserted first because operator[] on a const json array doesn't check its index.
  // Below, 60 matches whether the answer holds an integer or a float, as the library compares
  // numbers by value.
  ASSERT_EQ(answer.at("hints").size(), 1u);
  EXPECT_EQ(answer["hints"][0].at("input"), "air.3");
  EXPECT_EQ(answer["hints"][0].at("value"), 60);
  EXPECT_EQ(answer["hints"][0].at("why"), "a relative humidity is a fraction (0 to 1)");
}

TEST_F(StudioApi, StudiesGiveTheBytesOfTambroReport) {
  const std::vector<RunCase> cases = {
      {R"({"solve": [{"input": "B3", "lo": 0, "hi": 10}],
           "targets": [{"result": "cooling_load_3", "value": -202036}]})",
       {"--solve", "B3=0:10", "--target", "cooling_load_3=-202036"}},
      {R"({"solve": [{"input": "A1", "lo": 30, "hi": 80}],
           "targets": [{"result": "moisture_OUT_3", "value": 55}]})",
       {"--solve", "A1=30:80", "--target", "moisture_OUT_3=55"}},
      {R"({"solve": [{"input": "B3", "lo": 10, "hi": 0}],
           "targets": [{"result": "cooling_load_3", "value": 0}]})",
       {"--solve", "B3=10:0", "--target", "cooling_load_3=0"},
       "solve[0].lo"},
      {R"({"solve": [{"input": "B3", "lo": 0, "hi": 10}], "targets": []})",
       {"--solve", "B3=0:10"},
       "targets",
       true},
      {R"({"solve": [{"input": "B3", "lo": 0, "hi": 10}],
           "targets": [{"result": "nothing", "value": 0}]})",
       {"--solve", "B3=0:10", "--target", "nothing=0"},
       "targets[0].result",
       true},
      {R"({"solve": [{"input": "B3", "lo": 0, "hi": 10}], "inputs": {"B3": 2},
           "targets": [{"result": "cooling_load_3", "value": 0}]})",
       {"--set", "B3=2", "--solve", "B3=0:10", "--target", "cooling_load_3=0"},
       "inputs.B3",
       true},
  };
  Api api((dir_ / "DIGESTER.DEF").string());
  for (const RunCase& c : cases) {
    for (const char* format : {"json", "text", "csv"})
      ExpectSame(api, "/api/solve", c.body, format, c.args, "DIGESTER.DEF", c.member, c.own_words);
  }
  const std::vector<RunCase> sensitivities = {
      {R"({})", {"--sensitivity"}},
      {R"({"pct": 20, "vary": ["A1", "air.3", "D2"], "outputs": ["cooling_load_2", "exhaust_O2_pct_1"]})",
       {"--sensitivity", "20", "--vary", "A1,air.3,D2", "--output",
        "cooling_load_2,exhaust_O2_pct_1"}},
      {R"({"pct": 99, "outputs": ["cooling_load_3"], "inputs": {"A2": 50}})",
       {"--sensitivity", "99", "--output", "cooling_load_3", "--set", "A2=50"}},
      {R"({"pct": 150})", {"--sensitivity", "150"}, "pct"},
      {R"({"pct": "5", "inputs": ["B1", "waste.3"]})",
       {"--sensitivity", "5", "--vary", "B1,waste.3"}},
      {R"({"vary": ["Z9"]})", {"--sensitivity", "--vary", "Z9"}, "vary[0]"},
      {R"({"outputs": ["cooling_load_1", "cooling_load_1"]})",
       {"--sensitivity", "--output", "cooling_load_1,cooling_load_1"},
       "outputs"},
      {R"({"inputs": {"air.1": 0}})", {"--sensitivity", "--set", "air.1=0"}},
  };
  for (const RunCase& c : sensitivities) {
    for (const char* format : {"json", "text", "csv"}) {
      ExpectSame(api, "/api/sensitivity", c.body, format, c.args, "DIGESTER.DEF", c.member,
                 c.own_words);
    }
  }
  const std::vector<RunCase> monte_carlos = {
      {R"j({"runs": 300, "vary": [{"input": "waste.3", "dist": "uniform(53,63)"},
                                 {"input": "A1", "dist": "normal", "params": [40, 2]}],
           "outputs": ["cooling_load_1", "moisture_OUT_3"]})j",
       {"--monte-carlo", "300", "--vary", "waste.3=uniform(53,63)", "--vary", "A1=normal(40,2)",
        "--output", "cooling_load_1,moisture_OUT_3"}},
      // Draws outside the inputs' ranges, and runs whose results cannot be.
      {R"j({"runs": 400, "vary": [{"input": "D1", "dist": "normal(50,100)"},
                                 {"input": "B1", "dist": "normal(8,6)"}]})j",
       {"--monte-carlo", "400", "--vary", "D1=normal(50,100)", "--vary", "B1=normal(8,6)"}},
      {R"j({"runs": 200, "seed": 79, "vary": [{"input": "A3", "dist": "uniform(90,110)"}]
})j",
       {"--monte-carlo", "200", "--seed", "79", "--vary", "A3=uniform(90,110)"}},
      {R"j({"runs": 0, "vary": [{"input": "A3", "dist": "uniform(90,110)"}]
})j",
       {"--monte-carlo", "0", "--vary", "A3=uniform(90,110)"},
       "runs",
       true},
      {R"j({"runs": 10})j", {"--monte-carlo", "10"}, "vary", true},
      {R"j({"runs": 10, "vary": [{"input": "A1", "dist": "weibull(1,2)"}]
})j",
       {"--monte-carlo", "10", "--vary", "A1=weibull(1,2)"},
       "vary[0].dist"},
      {R"j({"runs": 10, "vary": [{"input": "A1", "dist": "uniform(5,1)"}]
})j",
       {"--monte-carlo", "10", "--vary", "A1=uniform(5,1)"},
       "vary[0].dist"},
      {R"j({"runs": 10, "seed": -1, "vary": [{"input": "A1", "dist": "uniform(1,5)"}]
})j",
       {"--monte-carlo", "10", "--seed", "-1", "--vary", "A1=uniform(1,5)"},
       "seed",
       true},
  };
  for (const RunCase& c : monte_carlos) {
    for (const char* format : {"json", "text", "csv"}) {
      ExpectSame(api, "/api/monte-carlo", c.body, format, c.args, "DIGESTER.DEF", c.member,
                 c.own_words);
    }
  }
  // The sweep: its CSV is the only form tambro-report writes.
  const std::vector<RunCase> sweeps = {
      {R"({"input": "air.3", "from": 0, "to": 1.2, "step": 0.05})",
       {"--sweep", "air.3=0:1.2:0.05"}},
      {R"({"input": "A1", "from": 20, "to": 80, "step": "2.5",
           "outputs": ["moisture_OUT_3", "cooling_load_1"], "inputs": {"air.2": -25}})",
       {"--sweep", "A1=20:80:2.5", "--output", "moisture_OUT_3,cooling_load_1", "--set",
        "air.2=-25"}},
      {R"({"input": "A1", "from": 20, "to": 80, "step": 0})", {"--sweep", "A1=20:80:0"}, "step"},
      {R"({"input": "A1", "from": 20, "to": 80, "step": 5, "inputs": {"A1": 3}})",
       {"--sweep", "A1=20:80:5", "--set", "A1=3"},
       "inputs.A1",
       true},
  };
  for (const RunCase& c : sweeps) {
    ExpectSame(api, "/api/sweep", c.body, "csv", c.args, "DIGESTER.DEF", c.member, c.own_words);
  }
}

// Sobol indices and Morris screening: tambro-report's bytes in each form,
// for inputs drawn as a Monte Carlo's, for the default design of the case
// as the body sets it, and for draws whose runs stop; each fault refused at
// its member.
TEST_F(StudioApi, GlobalStudiesGiveTheBytesOfTambroReport) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const std::vector<std::pair<std::string, RunCase>> cases = {
      {"/api/sobol",
       {R"j({"base": 64, "seed": 3, "vary": [{"input": "waste.3", "dist": "uniform(53,63)"},
                                            {"input": "A1", "dist": "normal", "params": [40, 2]}],
             "outputs": ["cooling_load_1", "moisture_OUT_3"]})j",
        {"--sobol", "64", "--seed", "3", "--vary", "waste.3=uniform(53,63)", "--vary",
         "A1=normal(40,2)", "--output", "cooling_load_1,moisture_OUT_3"}}},
      // The default design is drawn about A1 as set, not as the file holds it.
      {"/api/sobol",
       {R"j({"base": 8, "inputs": {"A1": 30}, "outputs": ["cooling_load_1"]})j",
        {"--sobol", "8", "--set", "A1=30", "--output", "cooling_load_1"}}},
      // Draws where runs stop (as counted below).
      {"/api/sobol",
       {R"j({"base": 32, "vary": [{"input": "A1", "dist": "uniform(0,150)"},
                                  {"input": "A2", "dist": "uniform(50,60)"}]})j",
        {"--sobol", "32", "--vary", "A1=uniform(0,150)", "--vary", "A2=uniform(50,60)"}}},
      {"/api/sobol",
       {R"j({"base": 1, "vary": [{"input": "A1", "dist": "uniform(1,5)"}]})j",
        {"--sobol", "1", "--vary", "A1=uniform(1,5)"},
        "base",
        true}},
      {"/api/sobol",
       {R"j({"base": 16, "vary": [{"input": "A1", "dist": "weibull(1,2)"}]})j",
        {"--sobol", "16", "--vary", "A1=weibull(1,2)"},
        "vary[0].dist"}},
      {"/api/sobol",
       {R"j({"base": 16, "outputs": ["cooling_load_1", "nothing"]})j",
        {"--sobol", "16", "--output", "cooling_load_1,nothing"},
        "outputs[1]",
        true}},
      {"/api/morris",
       {R"j({"trajectories": 20, "seed": 9,
             "vary": [{"input": "waste.3", "dist": "uniform(53,63)"},
                      {"input": "A1", "dist": "normal", "params": [40, 2]}],
             "outputs": ["cooling_load_1", "moisture_OUT_3"]})j",
        {"--morris", "20", "--seed", "9", "--vary", "waste.3=uniform(53,63)", "--vary",
         "A1=normal(40,2)", "--output", "cooling_load_1,moisture_OUT_3"}}},
      {"/api/morris",
       {R"j({"trajectories": 3, "inputs": {"air.2": -25}})j",
        {"--morris", "3", "--set", "air.2=-25"}}},
      {"/api/morris",
       {R"j({"trajectories": 20, "vary": [{"input": "A1", "dist": "uniform(0,150)"},
                                          {"input": "A2", "dist": "uniform(50,60)"}]})j",
        {"--morris", "20", "--vary", "A1=uniform(0,150)", "--vary", "A2=uniform(50,60)"}}},
      {"/api/morris",
       {R"j({"trajectories": 0, "vary": [{"input": "A1", "dist": "uniform(1,5)"}]})j",
        {"--morris", "0", "--vary", "A1=uniform(1,5)"},
        "trajectories",
        true}},
      {"/api/morris",
       {R"j({"trajectories": 4, "inputs": {"A1": 3},
             "vary": [{"input": "A1", "dist": "uniform(1,5)"}]})j",
        {"--morris", "4", "--set", "A1=3", "--vary", "A1=uniform(1,5)"},
        "inputs.A1",
        true}},
      {"/api/morris",
       {R"j({"trajectories": 4, "vary": [{"input": "A1", "dist": "uniform(5,1)"}]})j",
        {"--morris", "4", "--vary", "A1=uniform(5,1)"},
        "vary[0].dist"}},
  };
  for (const auto& [path, c] : cases) {
    for (const char* format : {"json", "text", "csv"}) {
      ExpectSame(api, path, c.body, format, c.args, "DIGESTER.DEF", c.member, c.own_words);
    }
  }
  // Those draws do stop runs, which the answer counts.
  for (const auto& [path, body] : {std::pair{"/api/sobol", cases[2].second.body},
                                   std::pair{"/api/morris", cases[8].second.body}}) {
    const json answer = json::parse(Call(api, "POST", path, body).body);
    EXPECT_GT(answer.begin().value().at("stopped").get<std::size_t>(), 0u) << path;
  }
  // What the command line cannot be given: no size, a member of another
  // study, a size that is no whole number.
  ExpectRefused(api, "/api/sobol",
                {{"{}", 400, "base"},
                 {R"({"base": 8, "runs": 8})", 400, "runs"},
                 {R"({"base": 2.5})", 400, "base"},
                 {R"({"base": 8, "vary": {}})", 400, "vary"}});
  ExpectRefused(
      api, "/api/morris",
      {{R"({"base": 8})", 400, "base"}, {R"({"trajectories": 100001})", 400, "trajectories"}});
}

// The check of a run: what tambro-report --check prints, its warning on the
// heat after it (without the hint at the option that sets the heat).
// An optimisation: tambro-report's bytes in each form it writes; a fault is
// refused at the part of the body that holds it.
TEST_F(StudioApi, AnOptimisationGivesTheBytesOfTambroReport) {
  const std::vector<RunCase> cases = {
      {R"({"minimize": "cooling_load_3", "over": [{"input": "B3", "lo": 0, "hi": 10}],
           "starts": 2})",
       {"--minimize", "cooling_load_3", "--over", "B3=0:10", "--starts", "2"}},
      {R"({"maximize": "exhaust_O2_pct_1", "over": [{"input": "A1", "lo": 30, "hi": 80}],
           "limits": ["moisture_OUT_3>=40"], "starts": 1, "seed": 7, "inputs": {"B1": 20}})",
       {"--set", "B1=20", "--maximize", "exhaust_O2_pct_1", "--over", "A1=30:80", "--subject-to",
        "moisture_OUT_3>=40", "--starts", "1", "--seed", "7"}},
      // No point keeps the limit: the answer that breaks it least, as 200.
      {R"({"minimize": "B3", "over": [{"input": "B3", "lo": 0, "hi": 10}],
           "limits": ["moisture_OUT_3<=-5"], "starts": 1})",
       {"--minimize", "B3", "--over", "B3=0:10", "--subject-to", "moisture_OUT_3<=-5", "--starts",
        "1"}},
      {R"({"minimize": "B3", "over": [{"input": "B3", "lo": 10, "hi": 0}]})",
       {"--minimize", "B3", "--over", "B3=10:0"},
       "over[0].lo"},
      {R"({"minimize": "B3", "over": [{"input": "Z9", "lo": 0, "hi": 1}]})",
       {"--minimize", "B3", "--over", "Z9=0:1"},
       "over[0].input",
       true},
      {R"({"minimize": "B3", "over": [{"input": "B3", "lo": 0, "hi": 10}],
           "limits": ["moisture_OUT_3<=1", "cooling_load_3<0"]})",
       {"--minimize", "B3", "--over", "B3=0:10", "--subject-to", "moisture_OUT_3<=1",
        "--subject-to", "cooling_load_3<0"},
       "limits[1]",
       true},
      {R"({"minimize": "nothing", "over": [{"input": "B3", "lo": 0, "hi": 10}]})",
       {"--minimize", "nothing", "--over", "B3=0:10"},
       "minimize"},
      {R"({"minimize": "B3", "over": [{"input": "B3", "lo": 0, "hi": 10}], "starts": 0})",
       {"--minimize", "B3", "--over", "B3=0:10", "--starts", "0"},
       "starts",
       true},
      {R"({"minimize": "B3", "over": [{"input": "B3", "lo": 0, "hi": 10}], "seed": "x"})",
       {"--minimize", "B3", "--over", "B3=0:10", "--seed", "x"},
       "seed",
       true},
  };
  Api api((dir_ / "DIGESTER.DEF").string());
  for (const RunCase& c : cases) {
    for (const char* format : {"json", "text", "csv"})
      ExpectSame(api, "/api/optimize", c.body, format, c.args, "DIGESTER.DEF", c.member,
                 c.own_words);
  }
  const json infeasible = json::parse(Call(api, "POST", "/api/optimize", cases[2].body).body);
  EXPECT_EQ(infeasible.at("optimize").at("status"),
            std::string(studies::StatusName(studies::OptimizeStatus::kInfeasible)));
}

// What the optimisation's own members refuse, at their parts, and a request
// of more runs than one call makes.
TEST_F(StudioApi, AnOptimisationRefusesItsFaultsAtTheirMembers) {
  const std::vector<Refused> cases = {
      {R"({"over": [{"input": "B3", "lo": 0, "hi": 10}]})", 400, ""},
      {R"({"minimize": "B3", "maximize": "B3", "over": [{"input": "B3", "lo": 0, "hi": 10}]})", 400,
       ""},
      {R"({"minimize": "B3"})", 400, "over"},
      {R"({"minimize": "B3", "over": []})", 400, "over"},
      {R"({"minimize": "B3", "over": [3]})", 400, "over[0]"},
      {R"({"minimize": "B3", "over": [{"input": "B3", "lo": 0}]})", 400, "over[0].hi"},
      {R"({"minimize": "B3", "over": [{"input": "B3", "lo": [], "hi": 1}]})", 400, "over[0].lo"},
      {R"({"minimize": "B3", "over": [{"input": "B3", "lo": 0, "hi": 10}], "limits": [5]})", 400,
       "limits[0]"},
      {R"({"minimize": "B3", "over": [{"input": "B3", "lo": 0, "hi": 10}], "limits": "x<=1"})", 400,
       "limits"},
      {R"({"minimize": "B3", "over": [{"input": "B3", "lo": 0, "hi": 10}], "starts": 5000})", 400,
       "starts"},
      {R"({"minimize": "B3", "over": [{"input": "B3", "lo": 0, "hi": 10}], "start": 5})", 400,
       "start"},
      {R"({"minimize": "B3", "over": [{"input": "B3", "lo": 0, "hi": 10}], "starts": 4000})", 413,
       "starts"},
  };
  Api api((dir_ / "DIGESTER.DEF").string());
  ExpectRefused(api, "/api/optimize", cases);
  EXPECT_EQ(Call(api, "POST", "/api/optimize",
                 R"({"minimize": "B3", "over": [{"input": "B3", "lo": 0, "hi": 10}]})", "chart")
                .status,
            400);
}

// A front: tambro-report's bytes of --front in each form, a fault refused
// at its member in its words.
TEST_F(StudioApi, AFrontGivesTheBytesOfTambroReport) {
  const std::string over = R"("over": [{"input": "air.1", "lo": 100, "hi": 5000},
                                       {"input": "A1", "lo": 30, "hi": 70}], "starts": 2)";
  const std::vector<std::string> args = {"--minimize", "air.1",    "--over",   "air.1=100:5000",
                                         "--over",     "A1=30:70", "--starts", "2"};
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), args.begin(), args.end());
    return more;
  };
  const std::vector<RunCase> cases = {
      {R"({"minimize": "air.1", )" + over + R"(, "front": {"minimize": "moisture_OUT_3"},
           "points": 4})",
       with({"--front", "moisture_OUT_3", "--points", "4"})},
      {R"({"minimize": "air.1", )" + over + R"(, "front": {"maximize": "A1"}, "points": 3,
           "limits": ["moisture_OUT_3<=58"]})",
       with({"--front", "max:A1", "--points", "3", "--subject-to", "moisture_OUT_3<=58"})},
      // No point keeps the limit: an empty front, as 200 (the command line exits 4).
      {R"({"minimize": "air.1", )" + over + R"(, "front": {"minimize": "moisture_OUT_3"},
           "points": 2, "limits": ["moisture_OUT_3<=-5"]})",
       with({"--front", "moisture_OUT_3", "--points", "2", "--subject-to", "moisture_OUT_3<=-5"})},
      {R"({"minimize": "air.1", )" + over + R"(, "front": {"minimize": "nothing"}})",
       with({"--front", "nothing"}), "front"},
      {R"({"minimize": "air.1", )" + over + R"(, "front": {"maximize": "AIR.1"}})",
       with({"--front", "max:AIR.1"}), "front"},
      {R"({"minimize": "air.1", )" + over + R"(, "front": {"minimize": "A1"}, "points": 1})",
       with({"--front", "A1", "--points", "1"}), "points"},
      {R"({"minimize": "air.1", )" + over + R"(, "front": {"minimize": "A1"}, "points": 201})",
       with({"--front", "A1", "--points", "201"}), "points"},
  };
  Api api((dir_ / "DIGESTER.DEF").string());
  for (const RunCase& c : cases) {
    for (const char* format : {"json", "text", "csv"})
      ExpectSame(api, "/api/optimize", c.body, format, c.args, "DIGESTER.DEF", c.member,
                 c.own_words);
  }
  const json front = json::parse(Call(api, "POST", "/api/optimize", cases[0].body).body);
  ASSERT_EQ(front.size(), 1u);
  EXPECT_EQ(front.at("front").at("levels"), 4);
  EXPECT_FALSE(front.at("front").at("points").empty());
  EXPECT_TRUE(json::parse(Call(api, "POST", "/api/optimize", cases[2].body).body)
                  .at("front")
                  .at("points")
                  .empty());
}

// What a front's own members refuse, at their parts, and a front of more
// runs than one call makes: its ends and its points counted.
TEST_F(StudioApi, AFrontRefusesItsFaultsAtTheirMembers) {
  const std::string over = R"("minimize": "B3", "over": [{"input": "B3", "lo": 0, "hi": 10}])";
  const std::vector<Refused> cases = {
      {"{" + over + R"(, "points": 5})", 400, "points"},
      {"{" + over + R"(, "front": "moisture_OUT_3"})", 400, "front"},
      {"{" + over + R"(, "front": {}})", 400, "front"},
      {"{" + over + R"(, "front": {"minimize": "moisture_OUT_3", "maximize": "A1"}})", 400,
       "front"},
      {"{" + over + R"(, "front": {"least": "moisture_OUT_3"}})", 400, "front.least"},
      {"{" + over + R"(, "front": {"minimize": 5}})", 400, "front.minimize"},
      {"{" + over + R"(, "front": {"minimize": "b3"}})", 400, "front"},
      {"{" + over + R"(, "front": {"minimize": "moisture_OUT_3"}, "points": "x"})", 400, "points"},
      {"{" + over + R"(, "front": {"minimize": "moisture_OUT_3"}, "points": [2]})", 400, "points"},
      // 2 ends of 200 starts of 200 runs and 1 more each, and 200 points of
      // 200 runs: 120002 runs, where the optimisation alone takes 40001.
      {"{" + over + R"(, "front": {"minimize": "moisture_OUT_3"}, "points": 200,
                        "starts": 200})",
       413, "points"},
      {"{" + over + R"(, "front": {"minimize": "moisture_OUT_3"}, "starts": 4000})", 413, "points"},
  };
  Api api((dir_ / "DIGESTER.DEF").string());
  ExpectRefused(api, "/api/optimize", cases);
}

// A solve whose answer gives results that cannot be: the same bytes as
// tambro-report's, which list them, and the warning it says on stderr.
TEST_F(StudioApi, SolveWhoseAnswerCannotBeCarriesTheWarning) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const ProgramOutcome want =
      Report({"--solve", "B1=0:40", "--target", "cooling_load_1=3e7", "--format", "json"});
  ASSERT_EQ(want.status, 3) << want.err;
  const ApiAnswer got = Call(api, "POST", "/api/solve",
                             R"({"solve": [{"input": "B1", "lo": 0, "hi": 40}],
                                 "targets": [{"result": "cooling_load_1", "value": 3e7}]})");
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.body, want.out);
  const json impossible = json::parse(got.body).at("solve").at("impossible");
  ASSERT_GT(impossible.size(), 1u);
  EXPECT_EQ(want.err, "tambro-report: warning: " + got.warning +
                          " (--check with the inputs found lists them all)\n");
  EXPECT_TRUE(got.warning.starts_with("the answer gives " + std::to_string(impossible.size()) +
                                      " results that cannot be, the first: compartment "))
      << got.warning;
  // Each is a result --output names, at the value the report gives it.
  const json report = json::parse(got.body);
  for (const json& r : impossible) {
    const ApiAnswer one =
        Call(api, "POST", "/api/sweep",
             R"({"input": "B1", "from": )" + report.at("solve").at("inputs").at("B1").dump() +
                 R"(, "to": 41, "step": 100, "outputs": [)" + r.at("result").dump() + "]}");
    ASSERT_EQ(one.status, 200) << one.body;
    EXPECT_EQ(json::parse(one.body).at("y").at(0).at(0), r.at("value")) << r;
  }
  // An input found outside its range: listed, and warned of, as
  // tambro-report lists it and warns.
  const ProgramOutcome water =
      Report({"--solve", "waste.3=0:1000", "--target", "moisture_OUT_1=80", "--format", "json"});
  ASSERT_EQ(water.status, 3) << water.err;
  const ApiAnswer found = Call(api, "POST", "/api/solve",
                               R"({"solve": [{"input": "waste.3", "lo": 0, "hi": 1000}],
                                   "targets": [{"result": "moisture_OUT_1", "value": 80}]})");
  EXPECT_EQ(found.body, water.out);
  EXPECT_EQ(water.err, "tambro-report: warning: " + found.warning +
                           " (--check with the inputs found lists them all)\n");
  const json found_inputs = json::parse(found.body).at("solve").at("impossible_inputs");
  ASSERT_EQ(found_inputs.size(), 2u);
  EXPECT_EQ(found_inputs.at(0).at("input"), "waste.3");
  EXPECT_GT(std::stof(found_inputs.at(0).at("value").get<std::string>()), 100);
  EXPECT_EQ(found_inputs.at(1).at("input"), "waste.3 to waste.E");
  // One that can be lists none, and warns of nothing.
  const ApiAnswer fine = Call(api, "POST", "/api/solve",
                              R"({"solve": [{"input": "B3", "lo": 0, "hi": 10}],
                                  "targets": [{"result": "cooling_load_3", "value": 0}]})");
  EXPECT_EQ(json::parse(fine.body).at("solve").at("impossible"), json::array());
  EXPECT_EQ(json::parse(fine.body).at("solve").at("impossible_inputs"), json::array());
  EXPECT_EQ(fine.warning, "");
}

// A solve of several inputs gives one answer, tambro-report's, however
// often it is asked and from however many threads at once.
TEST_F(StudioApi, ASolveOfSeveralInputsGivesOneAnswerEveryTime) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const std::string want = Report({"--solve", "D3=31.24:60.92", "--solve", "D2=41.87:66.72",
                                   "--target", "moisture_OUT_1=66.62105", "--target",
                                   "cooling_load_total=6082615", "--format", "json"})
                               .out;
  ASSERT_NE(want.find("\"solve\""), std::string::npos) << want;
  const std::string body = R"({"solve": [{"input": "D3", "lo": 31.24, "hi": 60.92},
                                         {"input": "D2", "lo": 41.87, "hi": 66.72}],
                               "targets": [{"result": "moisture_OUT_1", "value": 66.62105},
                                           {"result": "cooling_load_total", "value": 6082615}]})";
  std::vector<std::string> got(12);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] { got[i] = Call(api, "POST", "/api/solve", body).body; });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& g : got) EXPECT_EQ(g, want);
}

// The check of a run: what tambro-report --check prints, its warning on the
// heat after it (without the hint at the option that sets the heat).
TEST_F(StudioApi, CheckGivesWhatTambroReportChecks) {
  const std::vector<RunCase> cases = {
      {R"({})", {}},
      {R"({"settings": {"heat.o2": 20000}})", {"--set", "heat.o2=20000"}},
      {R"({"inputs": {"B1": 30}})", {"--set", "B1=30"}},
  };
  Api api((dir_ / "DIGESTER.DEF").string());
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.body);
    std::vector<std::string> args{"DIGESTER.DEF", "--check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramOutcome want = Report(args);
    // The program writes its check to stdout and the warning to stderr, while the API gives both
    // in one text, so the expected text is put together from the two. Without a warning it is
    // stdout alone.
    std::string expected = want.out;
    const std::string warned = "tambro-report: warning: ";
    const std::string hint = " (--set heat.o2 sets it)\n";
    if (want.err.starts_with(warned)) {
      ASSERT_TRUE(want.err.ends_with(hint)) << want.err;
      // "tambro-report: warning: X (--set heat.o2 sets it)\n" becomes "warning: X\n". The hint
      // includes the line feed, so one is added again at the end.
      expected += "warning: " +
                  want.err.substr(warned.size(), want.err.size() - warned.size() - hint.size()) +
                  "\n";
    }
    const ApiAnswer got = Call(api, "POST", "/api/run", c.body, "check");
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(got.body, expected);
  }
  // The loop above would also pass if neither side ever warned, so this makes sure that a warning
  // does appear, and on a line of its own after the check.
  EXPECT_NE(Call(api, "POST", "/api/run", R"({"settings": {"heat.o2": 20000}})", "check")
                .body.find("\nwarning: "),
            std::string::npos);
}

// A Monte Carlo for a chart: the histograms of its results, then tambro-report's
// JSON as it prints it.
TEST_F(StudioApi, MonteCarloChartHoldsHistogramsAndTheReportBytes) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const std::string body =
      R"j({"runs": 500, "seed": 7, "vary": [{"input": "air.3", "dist": "uniform(0.5,80)"}],
           "outputs": ["cooling_load_1", "moisture_OUT_3"]})j";
  const ApiAnswer got = Call(api, "POST", "/api/monte-carlo", body, "chart");
  ASSERT_EQ(got.status, 200) << got.body;
  const ProgramOutcome want = Report({"DIGESTER.DEF", "--monte-carlo", "500", "--seed", "7",
                                      "--vary", "air.3=uniform(0.5,80)", "--output",
                                      "cooling_load_1,moisture_OUT_3", "--format", "json"});
  const std::string lead = "\"report\":";
  const std::size_t at = got.body.find(lead);
  ASSERT_NE(at, std::string::npos);
  ASSERT_TRUE(got.body.ends_with("}"));
  EXPECT_EQ(got.body.substr(at + lead.size(), got.body.size() - at - lead.size() - 1), want.out);
  const json answer = json::parse(got.body);
  const json report = json::parse(want.out);
  for (const char* name : {"cooling_load_1", "moisture_OUT_3"}) {
    SCOPED_TRACE(name);
    const json& h = answer.at("histograms").at(name);
    ASSERT_EQ(h.at("counts").size(), 40u);
    std::size_t total = 0;
    for (const json& count : h.at("counts")) total += count.get<std::size_t>();
    // Some runs stop (a humidity above 1): only those that went through count.
    EXPECT_EQ(total, report.at("results").at(name).at("runs").get<std::size_t>());
    EXPECT_LT(total, 500u);
    EXPECT_DOUBLE_EQ(h.at("from").get<double>(), report["results"][name].at("min").get<double>());
    EXPECT_NEAR(h.at("to").get<double>(), report["results"][name].at("max").get<double>(),
                1e-6 * std::abs(h.at("to").get<double>()));
  }
  EXPECT_EQ(answer.at("csv"), Call(api, "POST", "/api/monte-carlo", body, "csv").body);
}

// A solve's and a sensitivity's answer for a page holds both forms it shows
// and downloads: the CSV's text, then, last, the bytes of the JSON.
TEST_F(StudioApi, AStudyForAPageHoldsItsCsvAndItsJson) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const std::pair<const char*, const char*> cases[] = {
      {"/api/solve", R"({"solve": [{"input": "B3", "lo": 0, "hi": 10}],
                        "targets": [{"result": "cooling_load_3", "value": 0}]})"},
      {"/api/sensitivity", R"({"pct": 20, "vary": ["A1", "B2"]})"},
  };
  for (const auto& [path, body] : cases) {
    SCOPED_TRACE(path);
    const ApiAnswer got = Call(api, "POST", path, body, "chart");
    ASSERT_EQ(got.status, 200) << got.body;
    const std::string json_bytes = Call(api, "POST", path, body).body;
    const std::string lead = "\"report\":";
    ASSERT_TRUE(got.body.ends_with(lead + json_bytes + "}")) << got.body.substr(0, 300);
    EXPECT_EQ(json::parse(got.body).at("csv"), Call(api, "POST", path, body, "csv").body);
  }
}

TEST_F(StudioApi, SweepAsJsonHoldsTheRowsOfItsCsv) {
  Api api((dir_ / "DIGESTER.DEF").string());
  // Four runs, at 0.5, 20.5, 40.5 and 60.5, both ends included. Only the first is a possible
  // relative humidity, so the sweep holds rows of both kinds.
  const std::string request = R"({"input": "air.3", "from": 0.5, "to": 60.5, "step": 20,
                                  "outputs": ["cooling_load_3"]})";
  const ApiAnswer csv = Call(api, "POST", "/api/sweep", request, "csv");
  const ApiAnswer got = Call(api, "POST", "/api/sweep", request);
  ASSERT_EQ(got.status, 200) << got.body;
  const json sweep = json::parse(got.body);
  EXPECT_EQ(sweep.at("input"), "air.3");
  EXPECT_EQ(sweep.at("results"), json::array({"cooling_load_3"}));
  ASSERT_EQ(sweep.at("runs"), 4);
  // The CSV rows: header, then "value,result,error".
  std::vector<std::string> rows;
  std::istringstream lines(csv.body);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u);
  std::size_t stopped = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Row 0 is the header, so run i stands in row i + 1. In the JSON, "y" is indexed by result
    // first and then by run, and "errors" by run, with an empty text for a run that went through.
    const std::string& row = rows[i + 1];
    const std::string error = sweep["errors"][i];
    stopped += error.empty() ? 0 : 1;
    if (error.empty()) {
      EXPECT_TRUE(sweep["y"][0][i].is_number()) << row;
      // The error is the last field, so a row that ends in a comma has none.
      EXPECT_TRUE(row.ends_with(",")) << row;
    } else {
      EXPECT_TRUE(sweep["y"][0][i].is_null()) << row;
      EXPECT_NE(row.find(error), std::string::npos) << row;
    }
  }
  EXPECT_GT(stopped, 0u);  // a relative humidity above 1 stops
  EXPECT_EQ(sweep.at("stopped"), stopped);
}

// A sweep for a chart: a short one whole, a long one thinned as
// tambro-report's plot thins it, each group's ends, extremes and first
// stopped run kept, with the counts of all its runs.
TEST_F(StudioApi, ASweepForAChartKeepsWhatItsPictureDraws) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const std::string short_sweep =
      R"({"input": "air.3", "from": 0.5, "to": 60.5, "step": 20, "outputs": ["cooling_load_3"]})";
  const json whole = json::parse(Call(api, "POST", "/api/sweep", short_sweep).body);
  const json chart = json::parse(Call(api, "POST", "/api/sweep", short_sweep, "chart").body);
  EXPECT_EQ(chart.at("sweep"), whole);
  EXPECT_EQ(chart.at("shown"), 4);
  EXPECT_EQ(chart.at("stopped"), whole.at("stopped"));
  // A2 from 10 to 100: the runs stop above the boiling point.
  const std::string long_sweep =
      R"({"input": "A2", "from": 10, "to": 109.999, "step": 0.001, "outputs": ["cooling_load_2"]})";
  const json all = json::parse(Call(api, "POST", "/api/sweep", long_sweep).body);
  const json thin = json::parse(Call(api, "POST", "/api/sweep", long_sweep, "chart").body);
  ASSERT_EQ(all.at("runs"), 100000);
  EXPECT_EQ(thin.at("runs"), 100000);
  EXPECT_EQ(thin.at("stopped"), all.at("stopped"));
  const json& x = thin.at("sweep").at("x");
  const json& y = thin.at("sweep").at("y").at(0);
  EXPECT_EQ(thin.at("shown"), x.size());
  EXPECT_LE(x.size(), 2000u * 5);
  EXPECT_GE(x.size(), 4000u);
  EXPECT_EQ(x.front(), all.at("x").front());
  EXPECT_EQ(x.back(), all.at("x").back());
  // The highest and the lowest value, and a stopped run, are among those drawn.
  float high = -1e30F, low = 1e30F;
  for (const json& v : all.at("y").at(0)) {
    if (v.is_null()) continue;
    high = std::max(high, v.get<float>());
    low = std::min(low, v.get<float>());
  }
  bool has_high = false, has_low = false, has_stopped = false;
  for (const json& v : y) {
    has_stopped = has_stopped || v.is_null();
    if (v.is_null()) continue;
    has_high = has_high || v.get<float>() == high;
    has_low = has_low || v.get<float>() == low;
  }
  EXPECT_TRUE(has_high && has_low);
  EXPECT_EQ(has_stopped, all.at("stopped").get<int>() > 0);
  EXPECT_EQ(thin.at("impossible").size(), x.size());
}

// A sweep for a chart marks each run that has a result that cannot be, as
// the full run of its value finds them: B1 from 0 takes up CO2 below 3.5
// (the CO2 of the gas from compartment 2), more O2 than there is from
// about 20.
TEST_F(StudioApi, ASweepForAChartMarksTheRunsThatCannotBe) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const json chart = json::parse(
      Call(api, "POST", "/api/sweep",
           R"({"input": "B1", "from": 0, "to": 40, "step": 2.5, "outputs": ["cooling_load_1"]})",
           "chart")
          .body);
  const json& x = chart.at("sweep").at("x");
  const json& marks = chart.at("impossible");
  ASSERT_EQ(marks.size(), x.size());
  std::size_t impossible = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    SCOPED_TRACE(x.at(i).dump());
    const json check = json::parse(Call(api, "POST", "/api/run",
                                        R"({"inputs": {"B1": )" + x.at(i).dump() + "}}", "full")
                                       .body)
                           .at("check");
    EXPECT_EQ(marks.at(i).get<bool>(), !check.at("impossible").empty());
    impossible += marks.at(i).get<bool>() ? 1 : 0;
  }
  EXPECT_GT(impossible, 4u);
  EXPECT_LT(impossible, x.size() - 4);
  EXPECT_EQ(chart.at("impossible_runs"), impossible);
}

TEST_F(StudioApi, StudyOfManyRunsIsAJob) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/api/sweep", R"j({"input": "A1", "from": 0, "to": 100, "step": 0.0009})j"},
      {"/api/monte-carlo",
       R"j({"runs": 100001, "vary": [{"input": "A1", "dist": "uniform(1,5)"}]})j"},
      // N (k + 2) and R (k + 1) runs.
      {"/api/sobol", R"j({"base": 33334, "vary": [{"input": "A1", "dist": "uniform(1,5)"}]})j"},
      {"/api/morris",
       R"j({"trajectories": 50001, "vary": [{"input": "A1", "dist": "uniform(1,5)"}]})j"},
  };
  for (const auto& [path, body] : cases) {
    const ApiAnswer got = Call(api, "POST", path, body);
    EXPECT_EQ(got.status, 202) << path;
    const json answer = json::parse(got.body);
    EXPECT_GT(answer.at("runs").get<std::size_t>(), 100000u) << path;
    EXPECT_EQ(answer.at("job").get<std::string>().size(), 32u) << path;
  }
  // At the limit it runs.
  const std::string limit = R"j({"input": "A1", "from": 1, "to": 100000, "step": 1,
                                 "outputs": ["cooling_load_1"]})j";
  EXPECT_EQ(Call(api, "POST", "/api/sweep", limit, "csv").status, 200);
  const std::string sobol = R"j({"base": 25000, "outputs": ["cooling_load_1"],
                                 "vary": [{"input": "A1", "dist": "uniform(1,5)"},
                                          {"input": "A2", "dist": "uniform(50,60)"}]})j";
  EXPECT_EQ(Call(api, "POST", "/api/sobol", sobol, "csv").status, 200);
}

// The runs of a Sobol study are counted in the account before any run: one
// too large for what is left is refused with what to lower, a small one
// beside it goes through.
TEST_F(StudioApi, ASobolStudyTooLargeForTheMemoryIsRefusedBeforeItRuns) {
  Api api((dir_ / "DIGESTER.DEF").string(), std::size_t{3'000'000});
  const auto body = [](const std::string& base) {
    return R"j({"base": )j" + base + R"j(, "outputs": ["cooling_load_1"],
               "vary": [{"input": "A1", "dist": "uniform(30,50)"},
                        {"input": "A2", "dist": "uniform(50,60)"}]})j";
  };
  const ApiAnswer refused = Call(api, "POST", "/api/sobol", body("1048576"));
  ASSERT_EQ(refused.status, 413) << refused.body;
  const std::string error = json::parse(refused.body).at("error");
  EXPECT_TRUE(
      error.starts_with("keeping the runs of base 1048576 for 2 inputs and 1 result takes "))
      << error;
  EXPECT_TRUE(
      error.ends_with("of memory the studio has left; lower \"base\", or the number of "
                      "\"vary\" inputs or \"outputs\""))
      << error;
  EXPECT_EQ(Call(api, "POST", "/api/sobol", body("64")).status, 200);
}

// One account of memory for every sweep and Monte Carlo: a job holds its
// share while it runs and while its result waits to be fetched, so a
// second study that fits alone is refused beside it, and admitted once the
// first result is fetched; a study too large for the whole account is
// refused before any run, with what to lower.
TEST_F(StudioApi, StudiesShareOneAccountOfMemory) {
  const std::string job = R"j({"input": "air.1", "from": 1, "to": 200001, "step": 1,
                               "outputs": ["cooling_load_1"]})j";
  const std::string sweep = R"j({"input": "air.1", "from": 1, "to": 50001, "step": 1,
                                 "outputs": ["cooling_load_1"]})j";
  const std::string monte_carlo = R"j({"runs": 60000, "outputs": ["cooling_load_1"],
                                       "vary": [{"input": "A1", "dist": "uniform(40,50)"}]})j";
  // The job takes 33.6 MB, the sweep 8.4 MB, the Monte Carlo 1.5 MB (of 38).
  Api api((dir_ / "DIGESTER.DEF").string(), std::size_t{38'000'000});
  const ApiAnswer first = Call(api, "POST", "/api/sweep", job);
  ASSERT_EQ(first.status, 202) << first.body;
  for (const auto& [path, body] : {std::pair{"/api/sweep", job}, std::pair{"/api/sweep", sweep}}) {
    const ApiAnswer refused = Call(api, "POST", path, body);
    EXPECT_EQ(refused.status, 413) << body;
    const std::string error = json::parse(refused.body).at("error");
    EXPECT_TRUE(error.starts_with("keeping every run of the sweep's ")) << error;
    EXPECT_NE(error.find("the studies under way and the results not yet fetched hold 34 MB)"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("lower the runs (a larger \"step\")"), std::string::npos) << error;
  }
  EXPECT_EQ(Call(api, "POST", "/api/monte-carlo", monte_carlo).status, 200);
  EXPECT_EQ(Call(api, "POST", "/api/run", "{}").status, 200);  // a run keeps little
  // Fetched, the result gives its share back.
  std::string events;
  api.Handle({"GET",
              "/api/jobs/" + json::parse(first.body).at("job").get<std::string>() + "/events", "",
              ""})
      .stream([&events](std::string_view bytes) {
        events += bytes;
        return true;
      });
  EXPECT_NE(events.find("event: result"), std::string::npos);
  EXPECT_EQ(Call(api, "POST", "/api/sweep", sweep).status, 200);
  const ApiAnswer second = Call(api, "POST", "/api/sweep", job);
  EXPECT_EQ(second.status, 202) << second.body;
  // Too large for the whole account: refused alone.
  Api small((dir_ / "DIGESTER.DEF").string(), std::size_t{1'000'000});
  const ApiAnswer alone = Call(small, "POST", "/api/monte-carlo", monte_carlo);
  EXPECT_EQ(alone.status, 413);
  EXPECT_EQ(json::parse(alone.body).at("error"),
            "keeping every run of 60000 runs of 1 result takes 2 MB, more than the 1 MB of "
            "memory the studio has left; lower \"runs\" or the number of \"outputs\"");
}

// A sweep whose runs mostly stop keeps a long message for each: it takes
// more of the account as they come, and ends with a refusal when none is
// left, in either form; nothing is held once it has ended.
TEST_F(StudioApi, ASweepWhoseRunsStopTakesMoreMemoryAsItNeedsIt) {
  const std::string sweep = R"j({"input": "A1", "from": 1, "to": 50001, "step": 1,
                                 "outputs": ["cooling_load_1"]})j";
  for (const std::string format : {"", "csv"}) {
    SCOPED_TRACE(format);
    Api roomy((dir_ / "DIGESTER.DEF").string(), std::size_t{100'000'000});
    const ApiAnswer fine = Call(roomy, "POST", "/api/sweep", sweep, format);
    EXPECT_EQ(fine.status, 200);
    EXPECT_GT(fine.body.size(), std::size_t{8'000'000});
    Api tight((dir_ / "DIGESTER.DEF").string(), std::size_t{12'000'000});
    const ApiAnswer refused = Call(tight, "POST", "/api/sweep", sweep, format);
    EXPECT_EQ(refused.status, 413);
    const std::string error = json::parse(refused.body).at("error");
    EXPECT_TRUE(error.starts_with("keeping the messages of the sweep's runs that stopped takes "))
        << error;
    EXPECT_TRUE(
        error.ends_with("sweep a range where more of its runs go through, or lower the "
                        "runs (a larger \"step\") or the number of \"outputs\""))
        << error;
    // Given back: a smaller sweep that stops as often fits.
    EXPECT_EQ(Call(tight, "POST", "/api/sweep",
                   R"j({"input": "A1", "from": 1, "to": 20001, "step": 1,
                        "outputs": ["cooling_load_1"]})j",
                   format)
                  .status,
              200);
  }
}

TEST_F(StudioApi, CaseVersionFollowsTheFile) {
  const fs::path file = dir_ / "DIGESTER.DEF";
  Api api(file.string());
  const json first = json::parse(Call(api, "GET", "/api/case").body);
  EXPECT_EQ(first.at("file"), "DIGESTER.DEF");
  EXPECT_EQ(first.at("inputs"), json::parse(Report({"--format", "json"}).out).at("inputs"));
  EXPECT_EQ(json::parse(Call(api, "GET", "/api/case").body).at("version"), first.at("version"));
  // Same size, other bytes: the value read changes and so does the version.
  std::string text = ReadFile(file);
  const std::size_t at = text.find_first_of("123456789");
  ASSERT_NE(at, std::string::npos);
  text[at] = text[at] == '9' ? '8' : static_cast<char>(text[at] + 1);
  // In place, and with the old times set back: only the bytes tell.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  WriteFile(file, text);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const json second = json::parse(Call(api, "GET", "/api/case").body);
  EXPECT_NE(second.at("version"), first.at("version"));
  EXPECT_NE(second.at("inputs"), first.at("inputs"));
  // The same bytes again, written anew: another version all the same.
  WriteFile(file, text);
  const json third = json::parse(Call(api, "GET", "/api/case").body);
  EXPECT_EQ(third.at("inputs"), second.at("inputs"));
  // A run reads the file as it is now.
  EXPECT_EQ(Call(api, "POST", "/api/run", "{}").body, Report({"--format", "json"}).out);
  // A file that is gone: an error that names it by its name only, and no
  // API made for it.
  fs::remove(file);
  const ApiAnswer gone = Call(api, "GET", "/api/case");
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(json::parse(gone.body).at("error"), "DIGESTER.DEF: File not found");
  EXPECT_THROW(Api{file.string()}, studies::CaseError);
}

TEST_F(StudioApi, SaveWritesWhatTambroSavesUnlessTheFileChanged) {
  const fs::path file = dir_ / "DIGESTER.DEF";
  Api api(file.string());
  // A save must name the version the client last read. The test follows that path: read the
  // version, save with it, then try it again once the save has made it out of date.
  const std::string version = json::parse(Call(api, "GET", "/api/case").body).at("version");
  const ApiAnswer saved =
      Call(api, "POST", "/api/save",
           R"({"inputs": {"A1": 47.5, "waste.B": "2"}, "version": ")" + version + "\"}");
  ASSERT_EQ(saved.status, 200) << saved.body;
  // tambro's save of the same case, made through casedata.
  casedata::Case c = studies::LoadCase(testing_support::ExampleDefaultsPath());
  // The cells are set directly, on a case loaded from the source tree, because the copy in dir_
  // has already been written over by the save. The body gives waste.B as the text "2", which must
  // end up as the same number.
  studies::InputCell(c, studies::FindKey("A1")) = 47.5F;
  studies::InputCell(c, studies::FindKey("waste.B")) = 2;
  const fs::path expected = scratch_ / "DIGESTER.DEF";
  casedata::SaveDefaults(c, expected.string());
  EXPECT_EQ(ReadFile(file), ReadFile(expected));
  const json now = json::parse(Call(api, "GET", "/api/case").body);
  // The save hands back the version that the next read gives, so a client can save again without
  // reading the case in between.
  EXPECT_EQ(json::parse(saved.body).at("version"), now.at("version"));
  EXPECT_NE(now.at("version"), version);

  // A version that is no longer the file's: 409 with the version now, and
  // the file left as it is.
  const std::string before = ReadFile(file);
  const ApiAnswer conflict =
      Call(api, "POST", "/api/save", R"({"inputs": {"A1": 10}, "version": ")" + version + "\"}");
  EXPECT_EQ(conflict.status, 409);
  EXPECT_EQ(json::parse(conflict.body).at("version"), now.at("version"));
  EXPECT_EQ(ReadFile(file), before);
  // An input that is no input of the case saves nothing either.
  const ApiAnswer model = Call(api, "POST", "/api/save",
                               R"({"inputs": {"heat.o2": 14000}, "version": ")" +
                                   now.at("version").get<std::string>() + "\"}");
  // The request carries the current version, so the refusal can only be for heat.o2, a model
  // setting and not an input; with the old version a 409 could hide it.
  EXPECT_EQ(model.status, 400);
  EXPECT_EQ(ReadFile(file), before);
}

TEST_F(StudioApi, DefGoesBothWays) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const std::string text = ReadFile(dir_ / "DIGESTER.DEF");
  const ApiAnswer inputs = Call(api, "POST", "/api/def", json{{"text", text}}.dump());
  ASSERT_EQ(inputs.status, 200) << inputs.body;
  EXPECT_EQ(json::parse(inputs.body).at("inputs"),
            json::parse(Call(api, "GET", "/api/case").body).at("inputs"));
  // The inputs back to a file's text: the bytes of the file tambro saved.
  const ApiAnswer back =
      Call(api, "POST", "/api/def", json{{"inputs", json::parse(inputs.body).at("inputs")}}.dump());
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(json::parse(back.body).at("text"),
            casedata::DefaultsText(studies::LoadCase((dir_ / "DIGESTER.DEF").string())));
  // A text that is no case: tambro-report's message for such a file.
  for (const std::string& bad :
       {std::string("1, 2, 3\r\n"), text.substr(0, text.size() / 2) + "x,"}) {
    const ApiAnswer got = Call(api, "POST", "/api/def", json{{"text", bad}}.dump());
    WriteFile(dir_ / "DIGESTER.DEF", bad);
    const ProgramOutcome want = Report({});
    ASSERT_EQ(got.status, 400);
    // The reason of tambro-report's, without the name of a file the text is not.
    EXPECT_EQ("tambro-report: DIGESTER.DEF: " +
                  json::parse(got.body).at("error").get<std::string>() + "\n",
              want.err);
    EXPECT_EQ(json::parse(got.body).at("member"), "text");
    WriteFile(dir_ / "DIGESTER.DEF", text);
  }
  EXPECT_EQ(ReadFile(dir_ / "DIGESTER.DEF"), text);
}

// The file keeps seven significant digits: a value it cannot hold as it is
// is named, with the text it will hold, before the save and by the save.
TEST_F(StudioApi, ValuesTheFileCannotHoldAreNamedWithWhatItWillHold) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const json def = json::parse(
      Call(api, "POST", "/api/def", R"({"inputs": {"A1": 123456789.123, "B1": 47.5, "C2": "0.1"}})")
          .body);
  ASSERT_EQ(def.at("rounded").size(), 1u) << def;
  EXPECT_EQ(def.at("rounded")[0].at("input"), "A1");
  EXPECT_EQ(def.at("rounded")[0].at("saved"), "1.234568E+08");
  EXPECT_NE(def.at("text").get<std::string>().find("1.234568E+08"), std::string::npos);
  const std::string version = json::parse(Call(api, "GET", "/api/case").body).at("version");
  const json saved =
      json::parse(Call(api, "POST", "/api/save",
                       R"({"inputs": {"A1": 123456789.123}, "version": ")" + version + "\"}")
                      .body);
  EXPECT_EQ(saved.at("rounded"), def.at("rounded"));
  EXPECT_EQ(json::parse(Call(api, "GET", "/api/case").body).at("inputs").at("A1"), 123456800.0);
  EXPECT_EQ(json::parse(Call(api, "POST", "/api/def", "{\"inputs\": {}}").body).at("rounded"),
            json::array());
}

TEST_F(StudioApi, MalformedRequestsGetAClearRefusal) {
  Api api((dir_ / "DIGESTER.DEF").string());
  struct Bad {
    std::string path, body;
    int status;
    std::string error;   // the start of the message
    std::string member;  // the part at fault, "" for the body as a whole
  };
  const std::vector<Bad> cases = {
      {"/api/run", "", 400, "the body is not JSON", ""},
      {"/api/run", "{\"inputs\": {", 400, "the body is not JSON", ""},
      {"/api/run", "[1, 2]", 400, "the body must be a JSON object", ""},
      {"/api/run", "{\"inputs\": 5}", 400, "\"inputs\" must be an object", "inputs"},
      {"/api/run", "{\"inputs\": [\"A1\"]}", 400, "\"inputs\" must be an object", "inputs"},
      {"/api/run", "{\"inputs\": {\"A1\": null}}", 400, "\"null\" is not a number", "inputs.A1"},
      {"/api/sweep", "{\"input\": 5}", 400, "\"input\" must be a text", "input"},
      {"/api/sweep", "{\"input\": \"A1\", \"from\": 1}", 400, "\"to\" is missing", "to"},
      {"/api/solve", "{}", 400, "\"solve\" must list", "solve"},
      {"/api/solve", "{\"solve\": [7]}", 400, "\"solve[0]\" must be {", "solve[0]"},
      {"/api/solve",
       R"({"solve": [{"input": "B3", "lo": 0, "hi": 10}, {"input": "A1", "lo": 30, "hi": "x"}]})",
       400, "\"x\" is not a number", "solve[1].hi"},
      {"/api/solve",
       R"({"solve": [{"input": "B3", "lo": 0, "hi": 10}],
           "targets": [{"result": "cooling_load_3", "value": []}]})",
       400, "\"targets[0].value\" must be a number or a text of one, not a list",
       "targets[0].value"},
      {"/api/solve",
       R"({"solve": [{"input": "B3", "lo": 0, "hi": 10}, {"input": "b3", "lo": 0, "hi": 5}],
           "targets": [{"result": "cooling_load_3", "value": 0},
                       {"result": "cooling_load_2", "value": 0}]})",
       400, "B3 is solved for twice", "solve[1].input"},
      {"/api/monte-carlo", "{\"runs\": 5, \"vary\": {}}", 400, "\"vary\" must be a list", "vary"},
      {"/api/monte-carlo", R"({"runs": 5, "vary": [{"input": "A1", "dist": "uniform"}]})", 400,
       "expected one of normal(MEAN,SD)", "vary[0].dist"},
      {"/api/monte-carlo",
       R"({"runs": 5, "vary": [{"input": "A1", "dist": "normal", "params": [40, -2]}]})", 400,
       "the spread must be above 0", "vary[0].params"},
      {"/api/monte-carlo", R"j({"runs": 1.5, "vary": [{"input": "A1", "dist": "uniform(1,2)"}]})j",
       400, "runs must be a whole number from 1 to ", "runs"},
      {"/api/sensitivity", "{\"outputs\": [1]}", 400, "\"outputs[0]\" must be a text",
       "outputs[0]"},
      {"/api/sensitivity", R"({"outputs": ["cooling_load_1", "nothing"]})", 400,
       "unknown result \"nothing\"", "outputs[1]"},
      {"/api/sensitivity", R"({"vary": ["A1", "a1"]})", 400, "A1 is varied twice", "vary[1]"},
      {"/api/def", "{}", 400, "give either", ""},
      {"/api/def", R"({"text": "1, 2, 3"})", 400, "Input past end of file", "text"},
      {"/api/save", "{\"inputs\": {}}", 400, "\"version\" is missing", "version"},
      {"/api/save", R"({"version": "x"})", 400, "\"inputs\" is missing", "inputs"},
      {"/api/run", std::string(100000, '[') + std::string(100000, ']'), 400,
       "the body is refused: lists and objects nest deeper than 32 levels (at byte 33)", ""},
      {"/api/run", "{\"inputs\": {\"A1\": 4, \"A1\": 5}}", 400,
       "the body is not JSON: an object names a member twice (at byte 22)", ""},
      {"/api/run", "{\"inputs\": {\"A1\": [4]}}", 400,
       "\"inputs.A1\" must be a number or a text of one, not a list", "inputs.A1"},
      {"/api/sweep", "{\"input\": \"A1\", \"from\": {}, \"to\": 2, \"step\": 1}", 400,
       "\"from\" must be a number or a text of one, not an object", "from"},
      {"/api/sweep", R"({"input": "A1", "from": 70, "to": 45, "step": 1})", 400,
       "STEP leads away from TO", "step"},
      {"/api/run", "{\"inputs\": {\"A1\": 01}}", 400,
       "the body is not JSON: no comma between members", ""},
      {"/api/run", "{\"inputs\": {\"A1\": \"\\ud800\"}}", 400,
       "the body is not JSON: a \\u escape of a lone high surrogate", ""},
      {"/api/run", "{\"inputs\": {\"A\xff\": 1}}", 400,
       "the body is not JSON: a text that is not UTF-8", ""},
      {"/api/run", "{\"input\": {\"A1\": 4}}", 400,
       "unknown member \"input\" (this call takes inputs, settings)", "input"},
      {"/api/solve", "{\"solve\": [], \"outputs\": []}", 400, "unknown member \"outputs\"",
       "outputs"},
      {"/api/nothing", "{}", 404, "no such call", ""},
  };
  for (const Bad& b : cases) {
    const ApiAnswer got = Call(api, "POST", b.path, b.body);
    SCOPED_TRACE(b.path + " " + b.body.substr(0, 60));
    EXPECT_EQ(got.status, b.status);
    const json answer = json::parse(got.body);
    const std::string error = answer.at("error");
    EXPECT_TRUE(error.starts_with(b.error)) << got.body;
    EXPECT_EQ(error.find("--"), std::string::npos) << error;  // names no option
    EXPECT_EQ(answer.value("member", ""), b.member) << got.body;
  }
  EXPECT_EQ(Call(api, "GET", "/api/run").status, 405);
  EXPECT_EQ(Call(api, "POST", "/api/case").status, 405);
  EXPECT_EQ(Call(api, "GET", "/api/case", "", "csv").status, 400);
  EXPECT_EQ(
      Call(api, "POST", "/api/sweep", R"({"input": "A1", "from": 1, "to": 2, "step": 1})", "text")
          .status,
      400);
}

// Bodies at the edges: nesting far deeper than any request, inside a run
// and inside a save (read before its version is looked at), numbers
// outside the single-precision range and negative zeros, as tambro-report
// takes them from --set, and an object of very many members.
TEST_F(StudioApi, BodiesAtTheEdgesAreReadAsTambroReportReadsItsOptions) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const std::string deep = std::string(50000, '[') + std::string(50000, ']');
  for (const std::string path : {"/api/run", "/api/save", "/api/def"}) {
    const ApiAnswer got = Call(api, "POST", path, R"({"inputs": {"A1": )" + deep + "}}");
    EXPECT_EQ(got.status, 400) << path;
    EXPECT_NE(got.body.find("nest deeper than 32 levels"), std::string::npos) << got.body;
  }
  for (const std::string number : {"1e400", "1e999", "-1e39", "1e-60"}) {
    SCOPED_TRACE(number);
    const ProgramOutcome want = Report({"--set", "A1=" + number});
    const ApiAnswer got = Call(api, "POST", "/api/run", R"({"inputs": {"A1": )" + number + "}}");
    if (want.status == 0) {
      EXPECT_EQ(got.status, 200);  // a value that rounds to zero or a denormal is a value
      continue;
    }
    ASSERT_EQ(got.status, 400);
    EXPECT_EQ("tambro-report: --set A1=" + number + ": " +
                  json::parse(got.body).at("error").get<std::string>() + "\n",
              want.err);
  }
  // -0 keeps its sign, as --set keeps it.
  for (const std::string key : {"air.3", "A1", "waste.3"}) {
    SCOPED_TRACE(key);
    const std::string minus = Report({"--set", key + "=-0", "--format", "json"}).out;
    ASSERT_NE(minus, Report({"--set", key + "=0", "--format", "json"}).out);
    EXPECT_EQ(Call(api, "POST", "/api/run", R"({"inputs": {")" + key + R"(": -0}})").body, minus);
  }
  // 131,566 members in 1 MiB: read at once, refused at the first unknown key.
  std::string many = R"({"inputs": {)";
  for (int i = 0; many.size() < (std::size_t{1} << 20) - 16; ++i) {
    many += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":1";
  }
  many += "}}";
  const ApiAnswer refused = Call(api, "POST", "/api/run", many);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(json::parse(refused.body).at("member"), "inputs.k0") << refused.body;
}

TEST_F(StudioApi, ListHoldsTheRegistry) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const ApiAnswer got = Call(api, "GET", "/api/list");
  ASSERT_EQ(got.status, 200);
  const json list = json::parse(got.body);
  // Every key, setting and result of --list, with its unit, in its order.
  const std::string text = Report({"--list"}).out;
  std::size_t at = 0;
  for (const char* part : {"inputs", "settings", "results"}) {
    for (const json& entry : list.at(part)) {
      const std::string name = entry.contains("key") ? entry["key"] : entry["name"];
      at = text.find("  " + name + " ", at);
      ASSERT_NE(at, std::string::npos) << name;
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      EXPECT_NE(line.find(entry.at("unit").get<std::string>()), std::string::npos) << line;
      EXPECT_NE(line.find(entry.at("meaning").get<std::string>()), std::string::npos) << line;
    }
  }
  // What the page shows beside: each input's label, the distributions a
  // Monte Carlo takes as --help names them, the measured heat as --list does.
  for (const json& input : list.at("inputs")) {
    EXPECT_FALSE(input.at("label").get<std::string>().empty()) << input;
  }
  const std::string help = Report({"--help"}).out;
  ASSERT_EQ(list.at("distributions").size(), 4u);
  for (const json& d : list.at("distributions")) {
    const std::string usage = d.at("usage");
    EXPECT_NE(help.find(usage), std::string::npos) << usage;
    std::string params;
    for (const json& p : d.at("params"))
      params += (params.empty() ? "" : ",") + p.get<std::string>();
    EXPECT_EQ(d.at("name").get<std::string>() + "(" + params + ")", [&] {
      std::string lower = usage;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return lower;
    }()) << usage;
  }
  // The six report screens as the text report shows them: their titles in
  // its order, each row's label in its screen, and each cell a
  // result of the list.
  const std::string screens = Report({"--format", "text"}).out;
  std::set<std::string> names;
  for (const json& r : list.at("results")) names.insert(r.at("name"));
  ASSERT_EQ(list.at("reports").size(), 6u);
  std::size_t from = 0;
  for (const json& screen : list.at("reports")) {
    const std::size_t title = screens.find(screen.at("title").get<std::string>(), from);
    ASSERT_NE(title, std::string::npos) << screen.at("title");
    from = title;
    for (const json& row : screen.at("rows")) {
      std::string label = row.at("label");
      while (!label.empty() && label.back() == ' ') label.pop_back();
      EXPECT_NE(screens.find(label, title), std::string::npos) << label;
      ASSERT_EQ(row.at("results").size(), screen.at("columns").size());
      for (const json& name : row.at("results")) EXPECT_TRUE(names.contains(name)) << name;
    }
  }
  const json& heat = list.at("heat_o2_measured");
  EXPECT_NE(text.find("measured: " + std::to_string(heat.at("low").get<int>()) + " to " +
                      std::to_string(heat.at("high").get<int>())),
            std::string::npos);
}

// Each input's group and physical range, each result's group and kind, and
// the US customary units, whose factors are checked against the figures
// that define the units.
TEST_F(StudioApi, ListGivesRangesGroupsAndUnits) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const json list = json::parse(Call(api, "GET", "/api/list").body);
  std::map<std::string, json> inputs;
  for (const json& input : list.at("inputs")) inputs[input.at("key")] = input;
  ASSERT_EQ(inputs.size(), 32u);
  const json none;  // an unbounded side: no member
  const struct {
    const char* key;
    const char* group;
    json min, max;
  } kInputs[] = {
      {"air.1", "air", 0, none},
      {"air.2", "air", -273.15, none},
      {"air.3", "air", 0, 1},
      {"waste.1", "waste", 0, none},
      {"waste.2", "waste", -273.15, none},
      {"waste.3", "waste", 0, 100},
      {"waste.E", "waste", 0, 100},
      {"A1", "compartment 1", -273.15, none},
      {"B2", "compartment 2", 0, 100},
      {"C3", "compartment 3", 0, none},
      {"D1", "compartment 1", 0, none},
      {"E2", "compartment 2", -273.15, none},
  };
  for (const auto& want : kInputs) {
    SCOPED_TRACE(want.key);
    const json& input = inputs.at(want.key);
    EXPECT_EQ(input.at("group"), want.group);
    const json& range = input.at("range");
    EXPECT_EQ(range.value("min", none), want.min);
    EXPECT_EQ(range.value("max", none), want.max);
    EXPECT_FALSE(range.at("why").get<std::string>().empty());
  }
  const std::set<std::string> kinds = {"flows", "temperatures", "moisture",
                                       "gas",   "loads",        "other"};
  std::map<std::string, json> results;
  for (const json& r : list.at("results")) {
    EXPECT_TRUE(kinds.contains(r.at("kind"))) << r;
    results[r.at("name")] = r;
  }
  const struct {
    const char* name;
    const char* group;
    const char* kind;
  } kResults[] = {
      {"air_flow_rate_IN_1", "compartment 1", "flows"},
      {"air_temperature_OUT_2", "compartment 2", "temperatures"},
      {"solid_water_OUT_3", "compartment 3", "moisture"},
      {"moisture_OUT_1", "compartment 1", "moisture"},
      {"exhaust_O2_pct_2", "compartment 2", "gas"},
      {"air_CO2_OUT_3", "compartment 3", "gas"},
      {"cooling_load_1", "compartment 1", "loads"},
      {"solid_specific_heat_IN_2", "compartment 2", "other"},
      {"cooling_load_total", "vessel", "loads"},
      {"water_evaporated_total", "vessel", "moisture"},
  };
  for (const auto& want : kResults) {
    SCOPED_TRACE(want.name);
    EXPECT_EQ(results.at(want.name).at("group"), want.group);
    EXPECT_EQ(results.at(want.name).at("kind"), want.kind);
  }

  // SI figure -> its US customary figure by definition: 1 lb = 0.45359237
  // kg, 1 BTU (IT) = 1.05505585262 kJ, 1 BTU/lb = 2.326 kJ/kg, 1 BTU/lb/F
  // = 4.1868 kJ/kg/C, 1 psi = 6.894757293168361 kPa, water boils at 212 F.
  const std::map<std::string, std::pair<std::string, std::pair<double, double>>> kFigures = {
      {"kg/day", {"lb/day", {0.45359237, 1}}},
      {"kg", {"lb", {0.45359237, 1}}},
      {"C", {"F", {100, 212}}},
      {"kJ/day", {"BTU/day", {1.05505585262, 1}}},
      {"kJ/kg", {"BTU/lb", {2.326, 1}}},
      {"kJ/kg O2", {"BTU/lb O2", {2.326, 1}}},
      {"kJ/kg/C", {"BTU/lb/F", {4.1868, 1}}},
      {"kPa", {"psia", {6.894757293168361, 1}}},
  };
  std::set<std::string> converted;
  for (const json& u : list.at("units")) {
    const std::string si = u.at("si");
    SCOPED_TRACE(si);
    ASSERT_TRUE(kFigures.contains(si));
    const auto& [us, figure] = kFigures.at(si);
    EXPECT_EQ(u.at("us"), us);
    EXPECT_NEAR(figure.first * u.at("scale").get<double>() + u.at("offset").get<double>(),
                figure.second, 1e-14 * figure.second);
    converted.insert(si);
  }
  EXPECT_EQ(list.at("units").at(0).at("scale").get<double>(), 2.2046226218487757);
  // Every unit in use is converted, or is one without a counterpart.
  const std::set<std::string> kUnitless = {"%", "% vol", "% by weight", "fraction"};
  std::set<std::string> used;
  for (const char* part : {"inputs", "settings", "results"}) {
    for (const json& entry : list.at(part)) used.insert(entry.at("unit"));
  }
  for (const std::string& unit : used) {
    EXPECT_TRUE(converted.contains(unit) != kUnitless.contains(unit)) << unit;
  }
  for (const std::string& unit : converted) EXPECT_TRUE(used.contains(unit)) << unit;
}

TEST_F(StudioApi, SavesAtOnceOnOneVersionWriteOnce) {
  Api api((dir_ / "DIGESTER.DEF").string());
  const std::string version = json::parse(Call(api, "GET", "/api/case").body).at("version");
  // Sized before the threads start and never resized while they run, so each thread writes to its
  // own element without a lock.
  std::vector<int> status(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < status.size(); ++i) {
    // `i` is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and stays alive until the joins below.
    threads.emplace_back([&, i] {
      status[i] = Call(api, "POST", "/api/save",
                       R"({"inputs": {"A1": )" + std::to_string(40 + i) + R"(}, "version": ")" +
                           version + "\"}")
                      .status;
    });
  }
  for (std::thread& t : threads) t.join();
  // Comparing the version and writing the file must be one step within the Api. If two threads
  // could both compare before either wrote, both would get 200 and one save would be lost.
  EXPECT_EQ(std::count(status.begin(), status.end(), 200), 1);
  EXPECT_EQ(std::count(status.begin(), status.end(), 409), 7);
}

TEST_F(StudioApi, ManyThreadsAtOnceGetTheSameAnswers) {
  Api api((dir_ / "DIGESTER.DEF").string());
  // Made once, before the threads start, so all eight answers are held against the same bytes from
  // a single run of the program.
  const std::string want = Report({"--format", "json", "--set", "A1=44"}).out;
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back(
        [&, i] { got[i] = Call(api, "POST", "/api/run", R"({"inputs": {"A1": 44}})").body; });
  }
  for (std::thread& t : threads) t.join();
  // Compared only after the joins, when no thread writes to `got` any more.
  for (const std::string& g : got) EXPECT_EQ(g, want);
}

}  // namespace
