// The real tambro-studio, started on a free loopback port with a case of its
// own, driven over HTTP: who it lets in, what it refuses, the headers of its
// answers, its log, its end. Every request goes to 127.0.0.1 with time
// limits, and there are a bounded number of them.
#include "studio/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "studio/page.h"
#include "tests/support/loopback.h"
#include "tests/support/program_run.h"
#include "tests/support/source_dir.h"
#include "tests/support/studio_start.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A running tambro-studio in a folder of its own, with the port and token
// of the line it printed.
class Studio {
  testing_support::StudioProcess process_;

 public:
  // `wrapper` runs the program (as in `prlimit ... --`), when given.
  explicit Studio(const std::vector<std::string>& args = {"--port", "0"}, bool browser = false,
                  const std::vector<std::string>& wrapper = {})
      : process_(Argv(args, browser, wrapper),
                 testing_support::OwnFolder{"studio_server_test",
                                            testing_support::ExampleDefaultsPath()}),
        port(process_.started().port),
        token(process_.started().token) {}

  const std::string& line() const { return process_.started().line; }
  const fs::path& folder() const { return process_.folder(); }
  pid_t Pid() const { return process_.started().pid; }
  std::string Log() const { return process_.Log(); }

  // Sends `sig` and waits up to 10 s for the end: the exit status, or -1.
  int EndBy(int sig) { return process_.EndBy(sig); }

  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    client.set_write_timeout(5);
    return client;
  }
  httplib::Headers Bearer() const { return {{"Authorization", "Bearer " + token}}; }
  std::string Own() const { return "127.0.0.1:" + std::to_string(port); }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& args, bool browser,
                                       const std::vector<std::string>& wrapper) {
    std::vector<std::string> argv = wrapper;
    argv.push_back(TAMBRO_STUDIO_BIN);
    if (!browser) argv.push_back("--no-browser");
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

 public:
  int port;
  std::string token;
};

// One shared server for the checks that leave nothing behind.
class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A server that resets a connection shows as a failed request, not as
    // the end of this program.
    std::signal(SIGPIPE, SIG_IGN);
    studio_ = new Studio();
  }
  static void TearDownTestSuite() {
    delete studio_;
    studio_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(studio_->port, 0) << "printed: " << studio_->line(); }

  static int Status(const httplib::Result& r) { return r ? r->status : -1; }

  static Studio* studio_;
};
Studio* ServerTest::studio_ = nullptr;

// The token with its last digit changed: as long as it, and wrong.
std::string Wrong(std::string token) {
  token.back() = token.back() == '0' ? '1' : '0';
  return token;
}

TEST_F(ServerTest, PrintsOneLineWithItsAddressAndAFreshToken) {
  Studio other;
  ASSERT_NE(other.port, 0) << other.line();
  EXPECT_NE(other.token, studio_->token);
  EXPECT_NE(other.port, studio_->port);
}

// `text` in lower case, for headers whose names may come in any case.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Sends `parts` with a pause and `between` between each two, then reads
// until the server closes, for at most 8 s.
std::string Exchange(int port, const std::vector<std::string>& parts, milliseconds pause,
                     const std::function<void()>& between = nullptr) {
  const int fd = testing_support::ConnectToLoopback(port);
  if (fd < 0) return "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      std::this_thread::sleep_for(pause);
      if (between) between();
      std::this_thread::sleep_for(pause);
    }
    (void)!::send(fd, parts[i].data(), parts[i].size(), MSG_NOSIGNAL);
  }
  std::string answer;
  const steady_clock::time_point end = steady_clock::now() + std::chrono::seconds(8);
  char buffer[4096];
  while (steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

TEST_F(ServerTest, TheApiOpensToABearerTokenOnly) {
  const Studio& s = *studio_;
  const std::string wrong = Wrong(s.token);
  // The cookie the studio once gave: a browser sends it to every port of
  // 127.0.0.1, so it must open nothing.
  const std::string cookie = "tambro-studio-" + std::to_string(s.port) + "=";
  struct Case {
    const char* what;
    std::string path;
    httplib::Headers headers;
  };
  const std::vector<Case> cases = {
      {"no token", "/api/case", {}},
      {"the token in the query", "/api/case?token=" + s.token, {}},
      {"wrong bearer", "/api/case", {{"Authorization", "Bearer " + wrong}}},
      {"a prefix of the token",
       "/api/case",
       {{"Authorization", "Bearer " + s.token.substr(0, 32)}}},
      {"the token and more", "/api/case", {{"Authorization", "Bearer " + s.token + "0"}}},
      {"bearer with nothing", "/api/case", {{"Authorization", "Bearer "}}},
      {"the token as a basic password", "/api/case", {{"Authorization", "Basic " + s.token}}},
      {"the token alone", "/api/case", {{"Authorization", s.token}}},
      {"the right token in the studio's cookie", "/api/case", {{"Cookie", cookie + s.token}}},
      {"the right token among cookies", "/api/list", {{"Cookie", "a=b; " + cookie + s.token}}},
      {"the token under another port's cookie",
       "/api/case",
       {{"Cookie", "tambro-studio-1=" + s.token}}},
      {"the token as a cookie of its own name", "/api/case", {{"Cookie", s.token + "=" + s.token}}},
  };
  for (const Case& c : cases) {
    httplib::Client client = s.Client();
    const httplib::Result r = client.Get(c.path, c.headers);
    ASSERT_TRUE(r) << c.what;
    ASSERT_EQ(r->status, 401) << c.what;
    EXPECT_EQ(r->get_header_value("Set-Cookie"), "") << c.what;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8") << c.what;
    EXPECT_EQ(r->body,
              "{\"error\":\"open the address that tambro-studio printed when it started\"}\n")
        << c.what;
  }
  // A cookie does not stand in for a POST either: nothing runs or is saved.
  httplib::Client client = s.Client();
  const httplib::Result save =
      client.Post("/api/save", {{"Cookie", cookie + s.token}},
                  "{\"inputs\": {}, \"version\": \"\"}", "application/json");
  ASSERT_TRUE(save);
  EXPECT_EQ(save->status, 401);
  // The bearer opens it, whatever cookies come beside it.
  httplib::Headers both = s.Bearer();
  both.emplace("Cookie", cookie + wrong);
  const httplib::Result in = client.Get("/api/case", both);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->status, 200);
}

TEST_F(ServerTest, ThePageIsServedWithoutASecretAndNothingIsRedirected) {
  const Studio& s = *studio_;
  const std::string wrong = Wrong(s.token);
  struct Case {
    const char* method;
    std::string target;
    int status;
  };
  // A target that once was exchanged for a cookie and a redirection: now
  // each is answered where it is, and none sends the browser anywhere.
  const std::vector<Case> cases = {
      {"GET", "/", 200},
      {"HEAD", "/", 200},
      {"GET", "/?token=" + s.token, 200},
      {"GET", "/?token=" + wrong, 200},
      {"GET", "/?token=" + s.token + "&token=" + wrong, 200},
      {"GET", "/favicon.ico", 204},
      {"GET", "/favicon.ico?token=" + s.token, 204},
      {"GET", "//evil.example/?token=" + s.token, 404},
      {"GET", "//evil.example/", 404},
      {"GET", "/\\evil.example/?token=" + s.token, 404},
      {"GET", "/%2F%2Fevil.example/?token=" + s.token, 404},
      {"GET", "/elsewhere?token=" + s.token, 404},
      {"HEAD", "//evil.example/?token=" + s.token, 404},
      {"GET", "/api/case?token=" + s.token, 401},
      {"GET", "/api//evil.example/?token=" + s.token, 401},
  };
  for (const Case& c : cases) {
    // As a script asks, and as a browser's navigation from a file or
    // another site does.
    for (const char* from : {"", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n"}) {
      const std::string answer =
          Exchange(s.port,
                   {std::string(c.method) + " " + c.target + " HTTP/1.1\r\nHost: " + s.Own() +
                    "\r\n" + from + "Connection: close\r\n\r\n"},
                   milliseconds(0));
      const std::string what = std::string(c.method) + " " + c.target + " " + from;
      // The API refuses another site's request before it looks for the token.
      const int status = *from != '\0' && c.target.starts_with("/api") ? 403 : c.status;
      EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(status) + " ", 0), 0U)
          << what << "\n"
          << answer.substr(0, 300);
      const std::string head = Lower(answer.substr(0, answer.find("\r\n\r\n")));
      EXPECT_EQ(head.find("\r\nlocation:"), std::string::npos) << what << "\n" << head;
      EXPECT_EQ(head.find("\r\nset-cookie:"), std::string::npos) << what << "\n" << head;
      EXPECT_EQ(head.find("\r\nrefresh:"), std::string::npos) << what << "\n" << head;
      EXPECT_EQ(answer.find("http-equiv"), std::string::npos) << what;
    }
  }
}

TEST_F(ServerTest, ABearerTokenReachesTheApi) {
  const Studio& s = *studio_;
  httplib::Client client = s.Client();
  const httplib::Result r = client.Get("/api/case", s.Bearer());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_NE(r->body.find("\"file\":\"DIGESTER.DEF\""), std::string::npos) << r->body;
  // The query's format reaches the API, and the answer's type comes back.
  const httplib::Result text =
      client.Post("/api/run?format=text", s.Bearer(), "{}", "application/json");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->status, 200);
  EXPECT_EQ(text->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  // A browser that asks for compression gets the bytes as they are.
  httplib::Headers compressed = s.Bearer();
  compressed.emplace("Accept-Encoding", "br, gzip");
  client.set_decompress(false);
  const httplib::Result plain =
      client.Post("/api/run?format=text", compressed, "{}", "application/json");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(plain->body, text->body);
  // A study's answer, sent from where it lies, comes whole with its length;
  // a solve whose answer cannot be brings its warning in every form.
  const std::string sweep = R"({"input": "A1", "from": 30, "to": 70, "step": 0.001})";
  const httplib::Result swept = client.Post("/api/sweep", s.Bearer(), sweep, "application/json");
  ASSERT_TRUE(swept);
  EXPECT_EQ(swept->status, 200);
  EXPECT_EQ(swept->get_header_value("Content-Length"), std::to_string(swept->body.size()));
  EXPECT_TRUE(swept->body.starts_with("{\"input\":\"A1\"") && swept->body.ends_with("]}"));
  const std::string solve = R"({"solve": [{"input": "B1", "lo": 0, "hi": 40}],
                                "targets": [{"result": "cooling_load_1", "value": 3e7}]})";
  for (const std::string format : {"", "?format=text", "?format=csv"}) {
    const httplib::Result solved =
        client.Post("/api/solve" + format, s.Bearer(), solve, "application/json");
    ASSERT_TRUE(solved);
    EXPECT_EQ(solved->status, 200);
    EXPECT_TRUE(solved->get_header_value("Tambro-Warning").starts_with("the answer gives "))
        << format << ": " << solved->get_header_value("Tambro-Warning");
  }
}

TEST_F(ServerTest, AnotherHostIsRefusedBeforeAnythingElse) {
  const Studio& s = *studio_;
  const std::string port = std::to_string(s.port);
  struct Case {
    std::string host;
    int status;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LocalHost:" + port, 200},
      {"[::1]:" + port, 200},
      {"attacker.example:" + port, 403},
      {"attacker.example", 403},
      {"127.0.0.1", 403},
      {"127.0.0.1:" + std::to_string(s.port + 1), 403},
      {"localhost.attacker.example:" + port, 403},
  };
  for (const Case& c : cases) {
    httplib::Client client = s.Client();
    httplib::Headers with_token = s.Bearer();
    with_token.emplace("Host", c.host);
    const httplib::Result r = client.Get("/api/case", with_token);
    ASSERT_TRUE(r) << c.host;
    EXPECT_EQ(r->status, c.status) << c.host;
    // Without the token the Host still comes first: the page, which needs
    // no token, and the API, which answers 401 without it.
    const httplib::Result page = client.Get("/", {{"Host", c.host}});
    ASSERT_TRUE(page) << c.host;
    EXPECT_EQ(page->status, c.status) << c.host;
    const httplib::Result bare = client.Get("/api/case", {{"Host", c.host}});
    ASSERT_TRUE(bare) << c.host;
    EXPECT_EQ(bare->status, c.status == 200 ? 401 : 403) << c.host;
  }
}

TEST_F(ServerTest, ApiRequestsFromOtherPagesAreRefused) {
  const Studio& s = *studio_;
  const std::string port = std::to_string(s.port);
  struct Case {
    const char* header;
    std::string value;
    int status;
  };
  const std::vector<Case> cases = {
      {"Origin", "http://127.0.0.1:" + port, 200},
      {"Origin", "http://localhost:" + port, 200},
      {"Origin", "http://[::1]:" + port, 200},
      {"Origin", "http://127.0.0.1:" + std::to_string(s.port + 1), 403},
      {"Origin", "https://127.0.0.1:" + port, 403},
      {"Origin", "http://attacker.example", 403},
      {"Origin", "null", 403},
      {"Sec-Fetch-Site", "same-origin", 200},
      {"Sec-Fetch-Site", "none", 200},
      {"Sec-Fetch-Site", "same-site", 403},
      {"Sec-Fetch-Site", "cross-site", 403},
  };
  for (const Case& c : cases) {
    httplib::Client client = s.Client();
    httplib::Headers headers = s.Bearer();
    headers.emplace(c.header, c.value);
    const httplib::Result get = client.Get("/api/case", headers);
    ASSERT_TRUE(get) << c.header << ": " << c.value;
    EXPECT_EQ(get->status, c.status) << c.header << ": " << c.value;
    const httplib::Result post = client.Post("/api/run", headers, "{}", "application/json");
    ASSERT_TRUE(post) << c.header << ": " << c.value;
    EXPECT_EQ(post->status, c.status) << c.header << ": " << c.value;
    if (c.status == 403) {
      EXPECT_EQ(post->body, "{\"error\":\"requests from other pages are refused\"}\n");
    }
  }
}

TEST_F(ServerTest, APostMustBeJson) {
  const Studio& s = *studio_;
  httplib::Client client = s.Client();
  for (const char* type : {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data",
                           "application/jsonx", ""}) {
    const httplib::Result r = client.Post("/api/run", s.Bearer(), "{}", type);
    ASSERT_TRUE(r) << type;
    EXPECT_EQ(r->status, 415) << type;
  }
  for (const char* type :
       {"application/json", "application/json; charset=utf-8", "Application/JSON"}) {
    const httplib::Result r = client.Post("/api/run", s.Bearer(), "{}", type);
    ASSERT_TRUE(r) << type;
    EXPECT_EQ(r->status, 200) << type;
  }
}

TEST_F(ServerTest, ABodyOver1MiBAndHeadersOver8KiBAreRefused) {
  const Studio& s = *studio_;
  httplib::Client client = s.Client();
  // Blanks around {} are still a JSON body; the size alone decides.
  const httplib::Result big =
      client.Post("/api/run", s.Bearer(), std::string(2 << 20, ' ') + "{}", "application/json");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(big->body, "{\"error\":\"the body is over 1 MiB\"}\n");
  const httplib::Result fits =
      client.Post("/api/run", s.Bearer(), std::string(1000 * 1000, ' ') + "{}", "application/json");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);

  httplib::Headers long_header = s.Bearer();
  long_header.emplace("X-Padding", std::string(9 * 1024, 'a'));
  const httplib::Result header = client.Get("/api/case", long_header);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->status, 431);
  // Many headers that add up to more, each of them short.
  httplib::Headers many = s.Bearer();
  for (int i = 0; i < 100; ++i)
    many.emplace("X-Padding-" + std::to_string(i), std::string(90, 'a'));
  const httplib::Result sum = client.Get("/api/case", many);
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->status, 431);
  httplib::Headers short_header = s.Bearer();
  short_header.emplace("X-Padding", std::string(4 * 1024, 'a'));
  const httplib::Result ok = client.Get("/api/case", short_header);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST_F(ServerTest, EveryAnswerCarriesTheSecurityHeaders) {
  const Studio& s = *studio_;
  httplib::Headers long_header = s.Bearer();
  long_header.emplace("X-Padding", std::string(9 * 1024, 'a'));
  httplib::Headers foreign = s.Bearer();
  foreign.emplace("Host", "attacker.example");
  struct Case {
    const char* method;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"GET", "/", {}, 200},
      {"GET", "/favicon.ico", {}, 204},
      {"GET", "/api/case", s.Bearer(), 200},
      {"GET", "/api/case", {}, 401},
      {"GET", "/api/case", foreign, 403},
      {"GET", "/", foreign, 403},
      {"GET", "/elsewhere", {}, 404},
      {"GET", "/api/nothing", s.Bearer(), 404},
      {"POST", "/api/run", s.Bearer(), 415},
      {"GET", "/api/case", long_header, 431},
  };
  for (const Case& c : cases) {
    httplib::Client client = s.Client();
    const httplib::Result r = std::string(c.method) == "GET"
                                  ? client.Get(c.path, c.headers)
                                  : client.Post(c.path, c.headers, "{}", "text/plain");
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"),
              "default-src 'self'; frame-ancestors 'none'")
        << c.path;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer") << c.path;
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store") << c.path;
  }
}

TEST_F(ServerTest, ThePageAndItsFilesAreServedAndOtherPathsAreNotFound) {
  const Studio& s = *studio_;
  httplib::Client client = s.Client();
  // The page holds no secret: it is served without the token.
  const httplib::Result page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // Each file the page names is served from the program itself, with its type.
  std::size_t named = 0;
  for (std::size_t at = page->body.find("/assets/"); at != std::string::npos;
       at = page->body.find("/assets/", at + 1)) {
    const std::string path = page->body.substr(at, page->body.find('"', at) - at);
    const httplib::Result file = client.Get(path);
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(file->status, 200) << path;
    EXPECT_FALSE(file->body.empty()) << path;
    if (path.ends_with(".js")) {
      EXPECT_EQ(file->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    }
    ++named;
  }
  EXPECT_GE(named, 1u) << page->body;
  for (const char* path : {"/index.html", "/DIGESTER.DEF", "/apix", "/../DIGESTER.DEF"}) {
    const httplib::Result r = client.Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_EQ(r->body.find("inputs"), std::string::npos) << path;
  }
}

TEST_F(ServerTest, AHeaderThatNeverEndsIsRefusedAtOnce) {
  const Studio& s = *studio_;
  // 64 KiB of one header line, no end: answered once 8 KiB are in, and
  // the connection closed, well before the read limit.
  const steady_clock::time_point start = steady_clock::now();
  const std::string answer = Exchange(s.port,
                                      {"GET /api/case HTTP/1.1\r\nHost: " + s.Own() +
                                       "\r\nX-Padding: " + std::string(64 << 10, 'a')},
                                      milliseconds(0));
  EXPECT_EQ(answer.rfind("HTTP/1.1 431 ", 0), 0U) << answer.substr(0, 200);
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(ServerTest, ABodyInChunksIsRefusedUnread) {
  const Studio& s = *studio_;
  // 2 MiB in chunks: no length to check first, so none is taken.
  std::string chunks;
  for (int i = 0; i < 32; ++i) chunks += "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  const std::string answer = Exchange(
      s.port,
      {"POST /api/run HTTP/1.1\r\nHost: " + s.Own() + "\r\nAuthorization: Bearer " + s.token +
           "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
       chunks + "2\r\n{}\r\n0\r\n\r\n"},
      milliseconds(0));
  EXPECT_EQ(answer.rfind("HTTP/1.1 411 ", 0), 0U) << answer.substr(0, 200);
}

TEST_F(ServerTest, TheLogHasOneLinePerRequestAndNoSecret) {
  Studio s;
  ASSERT_NE(s.port, 0) << s.line();
  httplib::Client client = s.Client();
  const std::string cookie = "tambro-studio-" + std::to_string(s.port) + "=" + s.token;
  ASSERT_EQ(
      Status(client.Get("/?token=" + s.token, {{"Referer", "http://127.0.0.1/?token=" + s.token}})),
      200);
  ASSERT_EQ(Status(client.Get("/api/case?token=" + s.token + "&format=text")), 401);
  ASSERT_EQ(Status(client.Get("/api/case", {{"Cookie", cookie}})), 401);
  ASSERT_EQ(Status(client.Get("/api/case", s.Bearer())), 200);
  ASSERT_EQ(Status(client.Get("/?token=" + Wrong(s.token))), 200);
  ASSERT_EQ(s.EndBy(SIGTERM), 0);
  const std::string log = s.Log();
  EXPECT_EQ(log.find(s.token), std::string::npos) << log;
  EXPECT_EQ(log.find(s.token.substr(0, 16)), std::string::npos) << log;
  EXPECT_EQ(log.find("token"), std::string::npos) << log;
  EXPECT_EQ(log.find("?"), std::string::npos) << log;
  // One line per request, each logged once its answer is sent: in the
  // order the answers went, which a client that moves on may overtake.
  static const std::regex kTime(R"( [0-9]+\.[0-9] ms\n)");
  std::vector<std::string> lines;
  std::istringstream in(std::regex_replace(log, kTime, "\n"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"GET / 200", "GET / 200", "GET /api/case 200",
                                             "GET /api/case 401", "GET /api/case 401"}))
      << log;
}

TEST_F(ServerTest, AFloodOfRefusalsIsSummedUpInTheLog) {
  Studio s;
  ASSERT_NE(s.port, 0) << s.line();
  constexpr int kRefused = 400;
  const steady_clock::time_point start = steady_clock::now();
  for (int i = 0; i < kRefused; ++i) {
    const std::string answer = Exchange(
        s.port, {"GET /api/case HTTP/1.1\r\nHost: attacker.example\r\nConnection: close\r\n\r\n"},
        milliseconds(0));
    ASSERT_EQ(answer.rfind("HTTP/1.1 403 ", 0), 0U) << i << ": " << answer.substr(0, 100);
    // A request that is let in, in the middle of the flood, has its own line.
    if (i == kRefused / 2) {
      httplib::Client client = s.Client();
      ASSERT_EQ(Status(client.Get("/api/case", s.Bearer())), 200);
    }
  }
  const double seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
  ASSERT_EQ(s.EndBy(SIGTERM), 0);
  const std::string log = s.Log();
  static const std::regex kLine(R"(GET /api/case 403 [0-9]+\.[0-9] ms\n)");
  static const std::regex kSum(R"(([0-9]+) more refused requests \(([0-9]+) of 403\)\n)");
  const auto written = static_cast<long>(
      std::distance(std::sregex_iterator(log.begin(), log.end(), kLine), std::sregex_iterator()));
  long summed = 0;
  long sums = 0;
  for (std::sregex_iterator m(log.begin(), log.end(), kSum); m != std::sregex_iterator(); ++m) {
    EXPECT_EQ((*m)[1], (*m)[2]) << log;
    summed += std::stol((*m)[1]);
    ++sums;
  }
  // Every refusal is told, most of them summed up: ten lines at most in
  // each second, and one sum at most for each.
  EXPECT_EQ(written + summed, kRefused) << log;
  EXPECT_LE(written, 10 * (static_cast<long>(seconds) + 2)) << log;
  EXPECT_GE(sums, 1) << log;
  EXPECT_LE(sums, static_cast<long>(seconds) + 2) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), written + sums + 1) << log;
  EXPECT_NE(log.find("GET /api/case 200 "), std::string::npos) << log;
}

TEST_F(ServerTest, SigtermLetsTheRequestUnderWayFinishAndExitsZero) {
  Studio s;
  ASSERT_NE(s.port, 0) << s.line();
  const std::string head = "POST /api/run HTTP/1.1\r\nHost: " + s.Own() +
                           "\r\nAuthorization: Bearer " + s.token +
                           "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                           "Connection: close\r\n\r\n{";
  // The headers and half of the body, then SIGTERM, then the rest: the run
  // is answered.
  const std::string answer =
      Exchange(s.port, {head, "}"}, milliseconds(300), [&s] { ::kill(s.Pid(), SIGTERM); });
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0U) << answer.substr(0, 200);
  EXPECT_NE(answer.find("\"inputs\""), std::string::npos);
  EXPECT_EQ(s.EndBy(SIGTERM), 0);
  // Once it has ended, nothing listens there.
  httplib::Client client = s.Client();
  EXPECT_FALSE(client.Get("/", s.Bearer()));
}

// A connection to the server that sends `bytes` and stays open.
int OpenConnection(int port, const std::string& bytes) {
  const int fd = testing_support::ConnectToLoopback(port);
  if (fd >= 0) (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return fd;
}

TEST_F(ServerTest, IdleAndUnfinishedConnectionsDoNotHoldTheEnd) {
  Studio s;
  ASSERT_NE(s.port, 0) << s.line();
  std::vector<int> connections;
  // Kept alive after an answer, and stopped in the middle of the headers.
  httplib::Client client = s.Client();
  client.set_keep_alive(true);
  ASSERT_EQ(Status(client.Get("/api/case", s.Bearer())), 200);
  for (int i = 0; i < 3; ++i) connections.push_back(OpenConnection(s.port, ""));
  connections.push_back(OpenConnection(s.port, "GET /api/case HTTP/1.1\r\nHost: " + s.Own()));
  std::this_thread::sleep_for(milliseconds(200));
  const steady_clock::time_point start = steady_clock::now();
  EXPECT_EQ(s.EndBy(SIGTERM), 0);
  // Well before a connection's idle or read limit of 5 s.
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(2));
  for (const int fd : connections) ::close(fd);
}

TEST_F(ServerTest, ATakenPortMovesItToTheNextFreeOne) {
  const Studio& first = *studio_;
  Studio second({"--port", std::to_string(first.port)});
  ASSERT_NE(second.port, 0) << second.line();
  EXPECT_GT(second.port, first.port);
  EXPECT_LE(second.port, first.port + 20);
  // Each answers with its own token only.
  httplib::Client client = second.Client();
  EXPECT_EQ(Status(client.Get("/api/case", second.Bearer())), 200);
  EXPECT_EQ(Status(client.Get("/api/case", first.Bearer())), 401);
}

}  // namespace

namespace {

// Sets an environment variable for its scope, and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Browser, IsSentToTheTokenThroughAFileOfThisUsersOnly) {
  // A fake xdg-open that notes its arguments and the page it was given.
  const fs::path bin = fs::temp_directory_path() / ("studio_browser." + std::to_string(::getpid()));
  fs::remove_all(bin);
  fs::create_directories(bin / "runtime");
  fs::permissions(bin / "runtime", fs::perms::owner_all);
  {
    std::ofstream fake(bin / "xdg-open");
    fake << "#!/bin/sh\necho \"$@\" > '" << (bin / "argv").string() << "'\n"
         << "stat -c %a \"$1\" > '" << (bin / "mode").string() << "'\n"
         << "cat \"$1\" > '" << (bin / "page").string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  ScopedEnv display("DISPLAY", ":99");
  ScopedEnv search("PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  ScopedEnv runtime("XDG_RUNTIME_DIR", (bin / "runtime").string());
  std::string page;
  {
    Studio s({"--port", "0"}, true);
    ASSERT_NE(s.port, 0) << s.line();
    for (int i = 0; i < 500 && page.empty(); ++i) {
      std::this_thread::sleep_for(milliseconds(10));
      page = testing_support::ReadFile(bin / "page");
    }
    const std::string argv = testing_support::ReadFile(bin / "argv");
    EXPECT_EQ(argv.find(s.token), std::string::npos) << argv;
    EXPECT_EQ(argv.rfind((bin / "runtime").string(), 0), 0U) << argv;
    EXPECT_EQ(testing_support::ReadFile(bin / "mode"), "600\n");
    EXPECT_NE(page.find("http://127.0.0.1:" + std::to_string(s.port) + "/?token=" + s.token),
              std::string::npos)
        << page;
    EXPECT_EQ(s.EndBy(SIGTERM), 0);
  }
  // The page and its folder go with the program.
  EXPECT_TRUE(fs::is_empty(bin / "runtime"));
  fs::remove_all(bin);
}

// A streamed answer whose writer fails part way (memory running out while a
// big job result is written) is cut short, its connection closed without
// the end of the chunks, so that the client sees it unfinished; the server
// goes on answering. The server runs in this process, on a loopback port.
TEST(StreamedAnswer, AFailureWhileStreamingCutsTheAnswerShortAndNothingElse) {
  const std::string token(64, 'a');
  studio::Server server(
      [](const studio::ApiRequest& r) {
        studio::ApiAnswer answer{200, "text/event-stream; charset=utf-8", "", nullptr};
        answer.stream = [fails = r.path == "/api/fails"](const studio::ChunkWriter& write) {
          write("event: progress\ndata: {}\n\n");
          if (fails) throw std::bad_alloc();
          write("event: result\ndata: {}\n\n");
        };
        return answer;
      },
      studio::ServerOptions{0, 1, token, -1});
  const int port = server.Listen();
  std::thread serving([&server] { server.Serve(); });
  const auto ask = [&](const std::string& path) {
    return Exchange(port,
                    {"GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nAuthorization: Bearer " + token + "\r\nConnection: close\r\n\r\n"},
                    milliseconds(0));
  };
  const std::string cut = ask("/api/fails");
  EXPECT_EQ(cut.rfind("HTTP/1.1 200 ", 0), 0U) << cut;
  EXPECT_NE(cut.find("event: progress\ndata: {}\n\n"), std::string::npos) << cut;
  EXPECT_FALSE(cut.ends_with("\r\n0\r\n\r\n")) << cut;
  const std::string whole = ask("/api/works");
  EXPECT_NE(whole.find("event: result\ndata: {}\n\n"), std::string::npos) << whole;
  EXPECT_TRUE(whole.ends_with("\r\n0\r\n\r\n")) << whole;
  server.Stop();
  serving.join();
}

// Under a limit on the threads of its user, the studio serves with those it
// could start and says so, or with too few says why and ends; it never
// aborts. Only root may run it as a user of its own.
TEST(ThreadLimit, TheStudioServesWithTheThreadsItGetsOrSaysWhyNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as a user of its own";
  const auto limited = [](const char* nproc) {
    return std::vector<std::string>{"/usr/bin/prlimit",
                                    std::string("--nproc=") + nproc,
                                    "--",
                                    "/usr/bin/setpriv",
                                    "--reuid=54321",
                                    "--regid=54321",
                                    "--clear-groups"};
  };
  {
    Studio some({"--port", "0"}, false, limited("14"));
    ASSERT_NE(some.port, 0) << some.line() << some.Log();
    httplib::Client client = some.Client();
    const httplib::Result run = client.Post("/api/run", some.Bearer(), "{}", "application/json");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, 200);
    EXPECT_EQ(some.EndBy(SIGTERM), 0);
    EXPECT_NE(some.Log().find("tambro-studio: warning: the system let only "), std::string::npos)
        << some.Log();
  }
  Studio none({"--port", "0"}, false, limited("3"));
  EXPECT_EQ(none.port, 0) << none.line();
  EXPECT_EQ(none.EndBy(SIGTERM), 1);
  EXPECT_EQ(none.Log(),
            "tambro-studio: cannot start the server's threads: Resource temporarily unavailable\n");
}

}  // namespace

namespace {

TEST(LeadingPage, SendsTheBrowserOnToTheAddressEscaped) {
  const std::string page = studio::LeadingPage("http://127.0.0.1:8790/?token=ab&x=\"<y>'");
  EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"0;url="
                      "http://127.0.0.1:8790/?token=ab&amp;x=&quot;&lt;y&gt;'\">"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<y>"), std::string::npos) << page;
}

// Reads one answer from `fd` (its head, and the body its Content-Length
// gives) within `wait`: "" when none came whole.
std::string ReadAnswer(int fd, milliseconds wait) {
  std::string got;
  const steady_clock::time_point end = steady_clock::now() + wait;
  char buffer[4096];
  while (steady_clock::now() < end) {
    const std::size_t head = got.find("\r\n\r\n");
    if (head != std::string::npos) {
      static const std::regex kLength("\r\nContent-Length: ([0-9]+)\r\n", std::regex::icase);
      std::smatch m;
      const std::string header = got.substr(0, head + 2);
      const std::size_t length = std::regex_search(header, m, kLength) ? std::stoul(m[1]) : 0;
      if (got.size() >= head + 4 + length) return got;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return "";
}

// How long until the server closes `fd`, reading whatever comes, for at
// most `wait`; what came is put in `got`.
milliseconds UntilClosed(int fd, milliseconds wait, std::string& got) {
  const steady_clock::time_point start = steady_clock::now();
  char buffer[4096];
  while (steady_clock::now() - start < wait) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

// A server in this process, on a loopback port, whose connections may wait
// 300 ms for their next request and whose requests must arrive within 300 ms.
class ShortLimits : public ::testing::Test {
 protected:
  static constexpr milliseconds kLimit{300};

  void SetUp() override {
    studio::ServerOptions options{0, 1, token_, -1};
    options.keep_alive = kLimit;
    options.request_time = kLimit;
    server_ = std::make_unique<studio::Server>(
        [](const studio::ApiRequest&) {
          return studio::ApiAnswer{200, "application/json; charset=utf-8", "{}\n"};
        },
        options);
    port_ = server_->Listen();
    serving_ = std::thread([this] { server_->Serve(); });
  }
  void TearDown() override {
    server_->Stop();
    serving_.join();
  }

  std::string Request() const {
    return "GET /api/case HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nAuthorization: Bearer " + token_ + "\r\n\r\n";
  }

  const std::string token_ = std::string(64, 'b');
  std::unique_ptr<studio::Server> server_;
  int port_ = 0;
  std::thread serving_;
};

TEST_F(ShortLimits, AWaitingConnectionIsServedWhenItsClientSendsAndClosedWhenSilent) {
  const int fd = OpenConnection(port_, Request());
  EXPECT_EQ(ReadAnswer(fd, milliseconds(2000)).rfind("HTTP/1.1 200 ", 0), 0U);
  // Within its wait, the next request is served on the same connection.
  std::this_thread::sleep_for(kLimit * 2 / 3);
  ASSERT_EQ(::send(fd, Request().data(), Request().size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(Request().size()));
  EXPECT_EQ(ReadAnswer(fd, milliseconds(2000)).rfind("HTTP/1.1 200 ", 0), 0U);
  // Silent, it is closed once its wait has passed, and not long after.
  std::string got;
  const milliseconds open = UntilClosed(fd, milliseconds(3000), got);
  EXPECT_GE(open, kLimit * 2 / 3);
  EXPECT_LT(open, kLimit * 4);
  EXPECT_EQ(got, "");
  ::close(fd);
}

TEST_F(ShortLimits, ARequestStillArrivingPastItsTimeIsDroppedThoughItsBytesKeepComing) {
  // The request line at once, then a header one byte every 20 ms.
  const int fd = OpenConnection(
      port_, "GET /api/case HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nX-Slow: ");
  const steady_clock::time_point start = steady_clock::now();
  bool closed = false;
  while (!closed && steady_clock::now() - start < milliseconds(3000)) {
    std::this_thread::sleep_for(milliseconds(20));
    closed = ::send(fd, "a", 1, MSG_NOSIGNAL) != 1;
    pollfd p{fd, POLLIN, 0};
    char c;
    if (!closed && ::poll(&p, 1, 0) == 1) closed = ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
  }
  const auto took = steady_clock::now() - start;
  EXPECT_TRUE(closed);
  EXPECT_GE(took, kLimit * 2 / 3);
  EXPECT_LT(took, kLimit * 4);
  ::close(fd);
}

// Writing the log never holds a request: with standard error a pipe that
// nobody reads, the studio answers, drops the lines the pipe cannot take,
// and says how many once the pipe takes lines again.
TEST(Log, AStudioWhoseStandardErrorIsNeverReadAnswersTenThousandRequests) {
  std::signal(SIGPIPE, SIG_IGN);
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  testing_support::StudioProcess process(
      {TAMBRO_STUDIO_BIN, "--no-browser", "--port", "0"},
      testing_support::OwnFolder{"studio_server_test", testing_support::ExampleDefaultsPath()},
      err[1]);
  ::close(err[1]);
  const int port = process.started().port;
  const std::string token = process.started().token;
  ASSERT_NE(port, 0) << process.started().line;
  constexpr int kClients = 8;
  constexpr int kEach = 1250;
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_connection_timeout(2);
      client.set_read_timeout(5);
      // A studio that stops answering fails the test at the first wait.
      for (int r = 0; r < kEach && wrong == 0; ++r) {
        // One in ten without the token: a refusal, which ends its connection.
        const bool refused = r % 10 == 0;
        const httplib::Result got =
            refused ? client.Get("/api/case")
                    : client.Get("/api/case", {{"Authorization", "Bearer " + token}});
        if (got && got->status == (refused ? 401 : 200)) {
          ++answered;
        } else {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(answered, kClients * kEach);
  EXPECT_EQ(wrong, 0);

  // Once the pipe is read, the next line comes after the count of those
  // that were dropped.
  ASSERT_EQ(::fcntl(err[0], F_SETFL, O_NONBLOCK), 0);
  std::string log;
  const auto drain = [&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) {
      log.append(buffer, static_cast<std::size_t>(n));
    }
  };
  drain();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(5);
  ASSERT_TRUE(client.Get("/api/case", {{"Authorization", "Bearer " + token}}));
  static const std::regex kDropped(
      "\ntambro-studio: ([0-9]+) log lines dropped: "
      "standard error took no more\n");
  std::smatch m;
  for (int i = 0; i < 300 && !std::regex_search(log, m, kDropped); ++i) {
    std::this_thread::sleep_for(milliseconds(10));
    drain();
  }
  ASSERT_TRUE(std::regex_search(log, m, kDropped)) << log.substr(log.size() - 300);
  EXPECT_GT(std::stol(m[1]), 0);
  EXPECT_EQ(log.find(token), std::string::npos);
  EXPECT_EQ(process.EndBy(SIGTERM), 0);
  ::close(err[0]);
}

}  // namespace
