// What a ReplacementFile adds to the save of the defaults file, whose tests
// cover the rest (links, modes, leftovers, locks, permissions): contents
// written in pieces, room reserved, a file dropped or a commit failed, and
// the errno its errors carry.
#include "casedata/replacement_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace casedata {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Kind = ReplacementFileError::Kind;

// Each test works in a temporary folder of its own, so a listing of that folder shows whatever a
// replacement left behind. The hooks are set per test but live outside the fixture, which is why
// the teardown has to clear them.
class ReplacementFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern must end in them and be a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / "tambro-replacement-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // A hook may hold a lambda that refers to this fixture, so it must not outlive the test.
    test_hooks::SetReplacementHooks({});
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // A missing file reads as "", the same as an empty one; check Entries() too where the difference
  // matters.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Names starting with a dot are listed as well, so a leftover new file shows. Directory order is
  // unspecified, hence the sort.
  Names Entries() const {
    Names names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

const char* Way(bool named_only) {
  return named_only ? "new file named from the start" : "new file unnamed until complete";
}

TEST_F(ReplacementFileOnDisk, ThePiecesTakeTheOldFilesPlaceOnlyAtTheCommit) {
  for (const bool named_only : {false, true}) {
    SCOPED_TRACE(Way(named_only));
    test_hooks::SetReplacementHooks({named_only, nullptr});
    Write(Path("out.csv"), "old contents, longer than the new ones\n");
    ReplacementFile file(Path("out.csv"));
    // More room than is written: what is not written is given back.
    file.Reserve(8192);
    file.Write("a,b\n");
    file.Write("");
    // The pieces make 4 + 0 + 3001 = 3005 bytes of the 8192 reserved. The comparison after the
    // commit is of whole contents, so reserved bytes left at the end would fail it.
    file.Write(std::string(3000, 'x') + "\n");
    EXPECT_EQ(Read(Path("out.csv")), "old contents, longer than the new ones\n");
    if (named_only) {
      // The whole name must match, as .out.csv.a1B2c3 does: hidden, and built on the target's
      // name.
      EXPECT_TRUE(std::regex_match(fs::path(file.new_file_name()).filename().string(),
                                   std::regex(R"(\.out\.csv\.[A-Za-z0-9]{6})")))
          << file.new_file_name();
      // The random part of the name is not known beforehand, so the entries are counted here.
      EXPECT_EQ(Entries().size(), 2u);
    } else {
      EXPECT_EQ(file.new_file_name(), "");
      EXPECT_EQ(Entries(), Names{"out.csv"});
    }
    file.Commit();
    EXPECT_EQ(Read(Path("out.csv")), "a,b\n" + std::string(3000, 'x') + "\n");
    EXPECT_EQ(file.new_file_name(), "");
    EXPECT_EQ(Entries(), Names{"out.csv"});
  }
}

TEST_F(ReplacementFileOnDisk, AFileDroppedLeavesTheOldOneAndNothingElse) {
  for (const bool named_only : {false, true}) {
    for (const bool old_file : {false, true}) {
      SCOPED_TRACE(std::string(Way(named_only)) + (old_file ? ", old file" : ", no old file"));
      test_hooks::SetReplacementHooks({named_only, nullptr});
      // Clears what the previous pass left; removing a file that is not there is no error.
      fs::remove(Path("out.csv"));
      if (old_file) Write(Path("out.csv"), "old");
      {
        ReplacementFile file(Path("out.csv"));
        file.Reserve(100);
        file.Write("new");
        // Even contents already synced must not take the old file's place without a commit.
        file.Sync();
      }
      EXPECT_EQ(Entries(), old_file ? Names{"out.csv"} : Names{});
      EXPECT_EQ(Read(Path("out.csv")), old_file ? "old" : "");
    }
  }
}

TEST_F(ReplacementFileOnDisk, AFailedCommitLeavesNoNewFile) {
  for (const bool named_only : {false, true}) {
    SCOPED_TRACE(Way(named_only));
    // The first pass leaves a folder with an entry in it here, which a plain remove would refuse
    // and Write could not open.
    fs::remove_all(Path("out.csv"));
    Write(Path("out.csv"), "old");
    // A folder in the old file's place just before the rename makes it fail,
    // once the new file has its name.
    test_hooks::SetReplacementHooks({named_only, [&](const std::string& name) {
                                       EXPECT_TRUE(fs::exists(name)) << name;
                                       fs::remove(Path("out.csv"));
                                       // The inner folder marks this directory, so the last check
                                       // can tell that the failed commit left it as it was.
                                       fs::create_directories(Path("out.csv/in"));
                                     }});
    int error = 0;
    {
      ReplacementFile file(Path("out.csv"));
      file.Write("new");
      try {
        file.Commit();
      } catch (const ReplacementFileError& e) {
        EXPECT_EQ(e.kind(), Kind::kFailed);
        error = e.error();
      }
    }
    EXPECT_EQ(error, EISDIR);
    EXPECT_EQ(Entries(), Names{"out.csv"});
    EXPECT_EQ(fs::directory_iterator(Path("out.csv"))->path().filename(), "in");
  }
}

TEST_F(ReplacementFileOnDisk, RoomThatCannotBeHadFailsTheReservation) {
  Write(Path("out.csv"), "old");
  struct sigaction ignore {
  }, previous{};
  // By default SIGXFSZ ends the process; ignored, it lets the call over the limit fail with EFBIG.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit drops, so the saved value can be put back without privileges. At 1000
  // bytes, "old" is unaffected but a reservation of 4096 cannot fit.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  int error = 0;
  {
    ReplacementFile file(Path("out.csv"));
    try {
      file.Reserve(4096);
    } catch (const ReplacementFileError& e) {
      error = e.error();
    }
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  // Checked once the limit and the signal are restored, since both hold for the whole process.
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(Read(Path("out.csv")), "old");
  EXPECT_EQ(Entries(), Names{"out.csv"});
}

struct Refused {
  const char* what;
  std::string path;
  int error;
};

TEST_F(ReplacementFileOnDisk, ErrorsCarryTheErrnoAndItsText) {
  fs::create_directory(Path("folder"));
  Write(Path("plain"), "x");
  const Refused cases[] = {
      {"a directory", Path("folder"), EISDIR},
      {"in a folder that does not exist", Path("missing/out.csv"), ENOENT},
      {"under a regular file", Path("plain/out.csv"), ENOTDIR},
  };
  for (const Refused& c : cases) {
    // The constructor alone must throw; nothing is reserved, written or committed.
    try {
      ReplacementFile file(c.path);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ReplacementFileError& e) {
      EXPECT_EQ(e.kind(), Kind::kFailed) << c.what;
      EXPECT_EQ(e.error(), c.error) << c.what;
      EXPECT_STREQ(e.what(), std::strerror(c.error)) << c.what;
    }
  }
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Entries(), (Names{"folder", "plain"}));
}

}  // namespace
}  // namespace casedata
