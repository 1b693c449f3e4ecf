// The file's version as the page polls it: from a stat alone while the file
// stays as it was read, from a read once it changed; the same version as
// /api/case; the studio's token rules on it.
#include "studio/file_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "studio/api.h"
#include "tests/support/program_run.h"
#include "tests/support/source_dir.h"
#include "tests/support/studio_start.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using studio::FileWatch;
using studio::StampOf;

// A FileWatch is driven over a scratch copy of the example case, first alone with a counting
// reader and a clock tied to the file's change time, then through studio::Api, and last through a
// running studio over HTTP. The reader returns "v1", "v2" and so on, so each version shows whether
// the call read the file or answered from its stamp. The tests then change, remove or spoil the
// file between calls, and the later ones compare the version with that of /api/case.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Each test gets its own folder and its own count of reads. The watches made by Counting hold a
// pointer to the fixture, so they must not outlive the test.
class FileWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "file-watch-test.XXXXXX").string();
    // mkdtemp overwrites the X's of the name in place, so the string must be mutable and dir_ is
    // taken from it only afterwards.
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
    file_ = dir_ / "DIGESTER.DEF";
    fs::copy_file(testing_support::ExampleDefaultsPath(), file_);
  }
  void TearDown() override {
    // With an error code remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A clock `seconds` past the file's last change (or now, with no file),
  // whenever it is asked.
  FileWatch::Clock After(long seconds) const {
    // The path is captured by value and stamped again at each call, so the clock moves along with
    // the file: after a rewrite it still reads the new ctime plus `seconds`, and no test has to
    // sleep for a file to settle.
    return [path = file_.string(), seconds] {
      const std::optional<studio::FileStamp> stamp = StampOf(path);
      timespec at = stamp ? stamp->ctime : FileWatch::RealTime();
      at.tv_sec += seconds;
      return at;
    };
  }

  // A watch whose reader counts its reads and gives "v" and their number.
  FileWatch Counting(FileWatch::Clock clock) {
    return FileWatch(
        file_.string(), [this] { return "v" + std::to_string(++reads_); }, std::move(clock));
  }

  fs::path dir_, file_;
  int reads_ = 0;
};

TEST_F(FileWatchTest, AFileThatStaysAsReadIsNotReadAgain) {
  // One second beyond kSettledSeconds lets the first read be kept, so four calls cost one read.
  FileWatch watch = Counting(After(FileWatch::kSettledSeconds + 1));
  EXPECT_EQ(watch.Version(), "v1");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(watch.Version(), "v1");
  EXPECT_EQ(reads_, 1);
}

TEST_F(FileWatchTest, AFileChangedLessThanASecondBeforeItsReadIsReadEveryTime) {
  // Another write within the file system's tick could leave the same
  // stamp: only a read tells.
  FileWatch watch = Counting(After(0));
  EXPECT_EQ(watch.Version(), "v1");
  EXPECT_EQ(watch.Version(), "v2");
  EXPECT_EQ(reads_, 2);
}

TEST_F(FileWatchTest, EveryChangeOfTheFileIsReadAnew) {
  const std::string text = testing_support::ReadFile(file_);
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // The order matters: the last change leaves the file readable by its owner only, and a later
  // case that writes in place could then fail to open it.
  const std::vector<Change> changes = {
      {"replaced by a rename, as a save does",
       [&] {
         // The rename puts another file under the same name, with the same bytes as before.
         WriteFile(dir_ / "new", text);
         fs::rename(dir_ / "new", file_);
       }},
      {"written in place, one byte more", [&] { WriteFile(file_, text + " "); }},
      {"written in place, its times set back",
       [&] {
         struct stat before {};
         ASSERT_EQ(::stat(file_.c_str(), &before), 0);
         WriteFile(file_, text);
         // utimensat restores the access and modification times but cannot set ctime, which moves
         // on with the write and with this call. Size and mtime are as before, so the change has
         // to be noticed by something else in the stamp.
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
       }},
      {"its mode changed", [&] { fs::permissions(file_, fs::perms::owner_read); }},
  };
  FileWatch watch = Counting(After(FileWatch::kSettledSeconds + 1));
  int expected = 1;
  EXPECT_EQ(watch.Version(), "v1");
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    // The first call after a change must read, the second must not. Four changes take the count
    // from v1 to v5, and reads_ must then be 5 as well.
    EXPECT_EQ(watch.Version(), "v" + std::to_string(++expected));
    EXPECT_EQ(watch.Version(), "v" + std::to_string(expected)) << "and then from its stamp";
  }
  EXPECT_EQ(reads_, expected);
}

TEST_F(FileWatchTest, AFileGoneIsNotAnsweredFromItsOldStamp) {
  FileWatch watch = Counting(After(FileWatch::kSettledSeconds + 1));
  EXPECT_EQ(watch.Version(), "v1");
  fs::remove(file_);
  // The reader is called even with no file, and this one never opens it, so the count goes on. The
  // clock falls back to the real time here.
  EXPECT_EQ(watch.Version(), "v2");
  EXPECT_EQ(watch.Version(), "v3") << "nothing to stamp: read every time";
}

TEST_F(FileWatchTest, TheApisVersionIsTheCasesAndFollowsTheFile) {
  studio::Api api(file_.string());
  // Asks the Api directly, with no server or token between, and takes the version out of the JSON
  // answer.
  const auto version = [&api](const std::string& path) {
    const studio::ApiAnswer a = api.Handle({"GET", path, "", ""});
    EXPECT_EQ(a.status, 200) << a.body;
    return json::parse(a.body).at("version").get<std::string>();
  };
  const std::string first = version("/api/version");
  EXPECT_EQ(first, version("/api/case"));
  EXPECT_EQ(first, version("/api/version"));
  // Same size, other bytes, the old times set back.
  std::string text = testing_support::ReadFile(file_);
  const std::size_t at = text.find_first_of("123456789");
  ASSERT_NE(at, std::string::npos);
  // One digit becomes another, 9 to 8 and any other one up, so the size stays the same and the
  // number remains a number.
  text[at] = text[at] == '9' ? '8' : static_cast<char>(text[at] + 1);
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  WriteFile(file_, text);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
  const std::string second = version("/api/version");
  EXPECT_NE(second, first);
  EXPECT_EQ(second, version("/api/case"));
  EXPECT_EQ(api.Handle({"POST", "/api/version", "", "{}"}).status, 405);
  // A file that is no case now, or none: told, with why, and no version.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"7000 x\r\n", "DIGESTER.DEF: value 2 \"x\" is not a number"},
      {"", "DIGESTER.DEF: File not found"},
  };
  for (const auto& [def, why] : faults) {
    // An empty text stands for removing the file, not for writing an empty one.
    if (def.empty()) {
      fs::remove(file_);
    } else {
      WriteFile(file_, def);
    }
    const studio::ApiAnswer a = api.Handle({"GET", "/api/version", "", ""});
    // A case that cannot be read is still answered with 200; the fault is told in the body, where
    // the version is null.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(json::parse(a.body), json::parse(json{{"version", nullptr}, {"error", why}}.dump()))
        << a.body;
  }
}

TEST(FileWatchServer, TheVersionTakesTheTokenAndItsPollsAreNotLogged) {
  // Without this, a write to a connection the other side has closed would end the test program by
  // signal.
  std::signal(SIGPIPE, SIG_IGN);
  testing_support::StudioProcess studio(
      {TAMBRO_STUDIO_BIN, "--no-browser", "--port", "0"},
      testing_support::OwnFolder{"file_watch_test", testing_support::ExampleDefaultsPath()});
  const testing_support::StartedStudio& s = studio.started();
  ASSERT_NE(s.port, 0) << s.line;
  httplib::Client client("127.0.0.1", s.port);
  client.set_read_timeout(5);
  std::string wrong = s.token;
  // Changing only the last character keeps the length, so the refused token differs from the right
  // one in a single place.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  // The right token sent as a cookie is refused too: this path takes it only from the
  // Authorization header.
  const std::vector<std::pair<httplib::Headers, int>> cases = {
      {{}, 401},
      {{{"Authorization", "Bearer " + wrong}}, 401},
      {{{"Cookie", "tambro-studio-" + std::to_string(s.port) + "=" + s.token}}, 401},
      {{{"Authorization", "Bearer " + s.token}}, 200},
  };
  for (const auto& [headers, status] : cases) {
    const httplib::Result r = client.Get("/api/version", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status) << r->body;
  }
  const httplib::Result c = client.Get("/api/case", {{"Authorization", "Bearer " + s.token}});
  const httplib::Result v = client.Get("/api/version", {{"Authorization", "Bearer " + s.token}});
  ASSERT_TRUE(c && v);
  EXPECT_EQ(json::parse(v->body).at("version"), json::parse(c->body).at("version"));
  // The studio is ended before its log is searched, so no request is still being served then.
  ASSERT_EQ(studio.EndBy(SIGTERM), 0);
  const std::string log = studio.Log();
  EXPECT_EQ(log.find("GET /api/version 200"), std::string::npos) << log;
  // The refused poll and the /api/case request must be in the log, which shows that the absent
  // line above is not due to an empty log.
  EXPECT_NE(log.find("GET /api/version 401"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /api/case 200"), std::string::npos) << log;
}

}  // namespace
