// tambro-studio: the studies of a tambro case in a browser page, served on
// this machine's loopback address; its API answers whoever shows the token
// it prints.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "format/shown_text.h"
#include "platform/child_process.h"
#include "platform/process_signals.h"
#include "studio/api.h"
#include "studio/page.h"
#include "studio/server.h"
#include "tambro_version.h"

namespace {

// Exit statuses.
constexpr int kDone = 0;    // ended by Ctrl-C, SIGTERM or SIGHUP
constexpr int kFailed = 1;  // the file cannot be read, no port or thread, stdout failed
constexpr int kUsage = 2;

// --help: each option with its value's form and default, then what it does.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    std::string out;
    if (opt->get_type_size() == 0) return out;
    if (!opt->get_type_name().empty()) out += " " + opt->get_type_name();
    if (!opt->get_default_str().empty()) out += " (default " + opt->get_default_str() + ")";
    return out;
  }
};

const CLI::Validator kPortNumber(
    [](const std::string& value) {
      if (value.empty() || value.size() > 5 ||
          value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) > 65535) {
        return std::string("not a port number (0 to 65535)");
      }
      return std::string();
    },
    "", "PORT");

void Say(const std::string& message) {
  std::cerr << "tambro-studio: " << format::ShownText(message, std::string::npos) << std::endl;
}

// A folder of this user's only, holding the page that sends the browser to
// the tokened address, where the page takes the token in: xdg-open and the
// browser it starts are given the file's name, so the token never stands in
// a command line, which every user of the machine may read. Removed when
// the program ends.
class OpenerPage {
 public:
  ~OpenerPage() {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }
  // The file's path, or "" when it cannot be made.
  std::string Make(const std::string& url) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (runtime != nullptr && *runtime == '/')
                             ? runtime
                             : (tmp != nullptr && *tmp == '/' ? tmp : "/tmp");
    folder += "/tambro-studio-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return "";  // made 0700
    folder_ = folder;
    const std::string path = folder + "/open.html";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "";
    path_ = path;
    const std::string page = studio::LeadingPage(url);
    const bool written = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    ::close(fd);
    return written ? path : "";
  }

 private:
  std::string folder_, path_;
};

// Opens the page in the desktop's browser, if there is a desktop; a
// missing xdg-open is no fault. It runs in a group of its own, so that the
// terminal's Ctrl-C does not reach the browser it starts, and its output
// stays off this program's.
void OpenBrowser(const std::string& url, OpenerPage& opener) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) return;
  const std::string page = opener.Make(url);
  if (page.empty()) return;
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  platform::ChildSpec spec;
  spec.argv = {"xdg-open", page};
  spec.search_path = true;
  spec.in = spec.out = spec.err = platform::ChildStream::Descriptor(null);
  spec.own_group = true;
  spec.close_other_descriptors = true;
  const platform::StartedChild child = platform::StartChild(spec);
  ::close(null);
  if (child.error != 0) return;
  try {
    std::thread([pid = child.pid] { platform::ReapChild(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to wait for it: it is left to end unwatched.
  }
}

// Waits until an ending signal comes; Ctrl-Z stops the program meanwhile.
void WaitForEndSignal() {
  while (platform::PendingEndSignal() == 0) {
    pollfd p{platform::SignalWakeFd(), POLLIN, 0};
    if (::poll(&p, 1, 1000) < 0 && errno != EINTR)
      std::this_thread::sleep_for(std::chrono::seconds(1));
    platform::DrainSignalWake();
    if (platform::TakeStopRequest()) platform::StopProcess();
    platform::TakeContinued();
    platform::TakeResized();
    platform::TakeChildChanged();
  }
}

// Each connection is a descriptor: the soft limit of them is raised to the
// hard one, so that many clients at once are served rather than refused.
void RaiseDescriptorLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max) return;
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenClosedStandardStreams();
  platform::InstallProcessSignals();
  RaiseDescriptorLimit();
  std::string file = "DIGESTER.DEF";
  studio::ServerOptions options;
  int port = options.port;
  bool no_browser = false;
  // No description before the usage line: the help starts with it.
  CLI::App app("", "tambro-studio");
  app.formatter(std::make_shared<HelpFormatter>());
  app.get_formatter()->column_width(30);
  app.add_option("FILE", file, "The case file")->type_name("FILE")->capture_default_str();
  app.add_option("--port", port,
                 "The port, or the next free one of the " + std::to_string(options.port_tries - 1) +
                     " after it; 0: any free port")
      ->type_name("N")
      ->check(kPortNumber)
      ->capture_default_str();
  app.add_flag("--no-browser", no_browser, "Do not open the page in the desktop's browser");
  app.set_version_flag("--version", "tambro-studio " TAMBRO_VERSION);
  app.footer(
      "Serves the studies of a tambro case (FILE) to a browser page on this machine.\n"
      "Prints one line with the page's address and its token, then one line per request on\n"
      "standard error. Only this machine's loopback address is served, and the API only to\n"
      "clients that show the token as a bearer token. Ctrl-C or SIGTERM ends it once the\n"
      "requests under way are answered.\n"
      "\n"
      "Exit status: 0 ended by a signal; 1 the case cannot be read, no port is free, too\n"
      "few threads can start, or standard output cannot be written; 2 usage error.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help, --version
      app.exit(e);
      std::cout.flush();
      return std::cout ? kDone : kFailed;
    }
    Say(std::string(e.what()) + " (see --help)");
    return kUsage;
  }

  std::unique_ptr<studio::Api> api;
  std::string token;
  try {
    api = std::make_unique<studio::Api>(file);
    token = studio::NewToken();
  } catch (const std::exception& e) {
    Say(e.what());
    return kFailed;
  }
  options.port = port;
  options.token = token;
  studio::Server server([&api](const studio::ApiRequest& r) { return api->Handle(r); }, options);
  int bound = 0;
  try {
    bound = server.Listen();
  } catch (const studio::ServerError& e) {
    Say(e.what());
    return kFailed;
  }
  if (const std::string warning = server.ThreadWarning(); !warning.empty()) {
    Say("warning: " + warning);
  }
  std::thread serving;
  try {
    serving = std::thread([&server] { server.Serve(); });
  } catch (const std::system_error& e) {
    Say("cannot start the server's threads: " + e.code().message());
    return kFailed;
  }

  const std::string url = "http://127.0.0.1:" + std::to_string(bound) + "/?token=" + token;
  std::cout << "tambro-studio: serving " << format::ShownText(file, std::string::npos) << " at "
            << url << std::endl;
  int status = kDone;
  OpenerPage opener;
  if (!std::cout) {
    Say("cannot write to standard output");
    status = kFailed;
  } else {
    if (!no_browser) OpenBrowser(url, opener);
    WaitForEndSignal();
  }
  server.Stop();
  serving.join();
  return status;
}
