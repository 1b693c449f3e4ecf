// tambro itself in a pseudo-terminal of 80x25, started from a folder of its
// own with the example DIGESTER.DEF and no banner program beside it: the
// time from its start to the first menu on the terminal, and the bytes of
// each screen change of a scripted session as the terminal receives them
// (the line ends after the pty's output processing).
//
// Each benchmark runs the tambro built beside this program ("built") and,
// when TAMBRO_BASELINE_BIN names another tambro binary, that one too
// ("baseline"), e.g. one built from an older commit; with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N the
// two alternate.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ExampleDefaultsPath() {
  if (const char* dir = std::getenv("TAMBRO_SOURCE_DIR")) {
    return std::string(dir) + "/examples/DIGESTER.DEF";
  }
  return TAMBRO_SOURCE_DIR "/examples/DIGESTER.DEF";
}

// A temporary folder with a copy of each program in a folder of its own
// (so no banner program is found beside it) and a working folder holding
// the example case; removed at exit.
class Folders {
 public:
  Folders() {
    std::string root = (fs::temp_directory_path() / "tambro-session-bench-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    root_ = root;
    fs::create_directory(work());
    fs::copy_file(ExampleDefaultsPath(), work() / "DIGESTER.DEF");
  }
  ~Folders() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  fs::path work() const { return root_ / "work"; }
  // The copy of `binary` under the name `name`.
  fs::path Install(const fs::path& binary, const std::string& name) const {
    const fs::path dir = root_ / name;
    fs::create_directories(dir);
    fs::copy_file(binary, dir / "tambro", fs::copy_options::overwrite_existing);
    return dir / "tambro";
  }

 private:
  fs::path root_;
};

Folders& TheFolders() {
  static Folders folders;
  return folders;
}

// One run of a program whose terminal is a new pty of 80x25.
class PtyRun {
 public:
  PtyRun(const fs::path& binary, const fs::path& cwd) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
      throw std::system_error(errno, std::generic_category(), "openpty");
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    const std::string path = binary.string();
    const std::string dir = cwd.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    char env_term[] = "TERM=xterm-256color";
    char env_lang[] = "LANG=C.UTF-8";
    char env_path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {env_term, env_lang, env_path, nullptr};
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0) {
      close(slave);
      close(master_);
      throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      if (chdir(dir.c_str()) != 0) _exit(127);
      execve(argv[0], argv, envp);
      _exit(127);
    }
    close(slave);
  }
  ~PtyRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  Clock::time_point started() const { return started_; }
  const std::string& output() const { return output_; }

  void Send(std::string_view bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("the keys could not be typed");
    }
  }

  // Reads until `done` holds for the output, or `timeout` has passed.
  bool ReadUntil(const std::function<bool(const std::string&)>& done,
                 std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    while (!done(output_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()) + 1)) return false;
    }
    return true;
  }

  // Reads the bytes of one change: waits up to `first` for them to begin,
  // then takes what comes until nothing has come for `quiet`.
  std::size_t ReadChange(std::chrono::milliseconds first, std::chrono::milliseconds quiet) {
    const std::size_t before = output_.size();
    if (!ReadSome(static_cast<int>(first.count()))) return 0;
    while (ReadSome(static_cast<int>(quiet.count()))) {
    }
    return output_.size() - before;
  }

  // Waits for the program to end; false if it has not within `timeout`.
  bool WaitExit(std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      ReadSome(10);
    }
    return false;
  }

 private:
  // Waits up to `timeout_ms` for output and reads what is there; false on a
  // timeout or when the terminal has closed.
  bool ReadSome(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::string output_;
};

// The first menu is on the terminal: after the real clear, its notice of the
// missing banner on row 25 and the cursor placed below the prompt.
bool MenuDrawn(const std::string& out) {
  const std::size_t clear = out.find("\x1b[2J");
  if (clear == std::string::npos) return false;
  const std::size_t notice = out.find("\x1b[25;1HBanner", clear);
  return notice != std::string::npos && out.find("\x1b[23;1H", notice) != std::string::npos;
}

constexpr std::chrono::milliseconds kStartTimeout{5000};

// From the start of the program (just before its fork) to the first menu's
// last bytes on the terminal.
void BM_StartUpToMenu(benchmark::State& state, const fs::path& binary) {
  for (auto _ : state) {
    PtyRun run(binary, TheFolders().work());
    if (!run.ReadUntil(MenuDrawn, kStartTimeout)) {
      state.SkipWithError("the menu did not appear");
      break;
    }
    const std::chrono::duration<double> took = Clock::now() - run.started();
    state.SetIterationTime(took.count());
    run.Send("6");
    run.WaitExit(std::chrono::milliseconds(2000));
  }
}

// The keys of each screen change of the session, after the start-up: each
// editor and back to the menu, then a run with its six reports and the menu.
struct Step {
  const char* name;
  const char* keys;
};
constexpr Step kSteps[] = {
    {"02_air_editor", "1"}, {"03_menu", "\r"},  {"04_waste_editor", "2"}, {"05_menu", "\r"},
    {"06_conditions", "3"}, {"07_menu", "\r"},  {"08_air3", "4"},         {"09_air2", " "},
    {"10_air1", " "},       {"11_solid1", " "}, {"12_solid2", " "},       {"13_solid3", " "},
    {"14_menu", " "},
};

void BM_SessionBytesOnPty(benchmark::State& state, const fs::path& binary) {
  constexpr std::chrono::milliseconds kFirst{2000}, kQuiet{60};
  std::array<std::size_t, std::size(kSteps)> bytes{};
  std::size_t start_up = 0;
  for (auto _ : state) {
    PtyRun run(binary, TheFolders().work());
    if (!run.ReadUntil(MenuDrawn, kStartTimeout)) {
      state.SkipWithError("the menu did not appear");
      return;
    }
    run.ReadChange(kQuiet, kQuiet);  // anything after the menu's last bytes
    start_up = run.output().size();
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
      run.Send(kSteps[i].keys);
      bytes[i] = run.ReadChange(kFirst, kQuiet);
      if (bytes[i] == 0) {
        state.SkipWithError((std::string("no change after ") + kSteps[i].name).c_str());
        return;
      }
    }
    run.Send("6");
    run.WaitExit(std::chrono::milliseconds(2000));
  }
  state.counters["01_start_up"] = static_cast<double>(start_up);
  std::size_t total = start_up;
  for (std::size_t i = 0; i < std::size(kSteps); ++i) {
    state.counters[kSteps[i].name] = static_cast<double>(bytes[i]);
    total += bytes[i];
  }
  state.counters["total"] = static_cast<double>(total);
}

// The tambro built beside this benchmark, and the baseline if one is named.
std::vector<std::pair<std::string, fs::path>> Programs() {
  std::vector<std::pair<std::string, fs::path>> programs;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error && fs::exists(self.parent_path() / "tambro")) {
    programs.emplace_back("built", self.parent_path() / "tambro");
  }
  if (const char* baseline = std::getenv("TAMBRO_BASELINE_BIN"); baseline && *baseline) {
    programs.emplace_back("baseline", baseline);
  }
  return programs;
}

const bool kRegistered = [] {
  for (const auto& [name, binary] : Programs()) {
    const std::string label = name;
    const fs::path program = binary;
    benchmark::RegisterBenchmark(("BM_StartUpToMenu/" + label).c_str(),
                                 [label, program](benchmark::State& state) {
                                   BM_StartUpToMenu(state, TheFolders().Install(program, label));
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(100);
    benchmark::RegisterBenchmark(("BM_SessionBytesOnPty/" + label).c_str(),
                                 [label, program](benchmark::State& state) {
                                   BM_SessionBytesOnPty(state,
                                                        TheFolders().Install(program, label));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  return true;
}();

}  // namespace
