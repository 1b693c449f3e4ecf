/*
 * Tests the text form of a case's 32 inputs and its built-in data, and how that text is saved to
 * and loaded from disk. The helpers at the top turn a case into a flat vector of 32 floats and
 * back, so that whole cases can be compared at once. The text tests run in memory on DefaultsText
 * and ParseDefaults. The disk tests work in a temporary folder and check the file's bytes, its
 * mode and the folder's entries after SaveDefaults or LoadDefaults. Some set process-wide state
 * such as save hooks, the umask or a size limit, and must put it back before other work runs.
 */
#include "casedata/defaults_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "casedata/case_data.h"
#include "gtest/gtest.h"
#include "tests/support/source_dir.h"

namespace casedata {
namespace {

namespace fs = std::filesystem;

// The 32 inputs of a case in the order the file keeps them, written out
// member by member: inlet air, waste items 1 to 14, rows A, C, D, E, B.
std::vector<float*> FileOrder(Case& c) {
  // The position here, counted from 1, is the value number that ParseDefaults reports: 3 air
  // values, 14 waste items and 5 rows of 3 make 32. Row B, the CO2 contents, stands last as values
  // 30 to 32. The pointers lead into `c`, so they are good while that case lives.
  return {&c.InletAir(1),   &c.InletAir(2),   &c.InletAir(3),   &c.FeedWaste[1],  &c.FeedWaste[2],
          &c.FeedWaste[3],  &c.FeedWaste[4],  &c.FeedWaste[5],  &c.FeedWaste[6],  &c.FeedWaste[7],
          &c.FeedWaste[8],  &c.FeedWaste[9],  &c.FeedWaste[10], &c.FeedWaste[11], &c.FeedWaste[12],
          &c.FeedWaste[13], &c.FeedWaste[14], &c.InsideTemp[1], &c.InsideTemp[2], &c.InsideTemp[3],
          &c.AirBypass[1],  &c.AirBypass[2],  &c.AirBypass[3],  &c.WaterAdded[1], &c.WaterAdded[2],
          &c.WaterAdded[3], &c.WaterTemp[1],  &c.WaterTemp[2],  &c.WaterTemp[3],  &c.Co2Content[1],
          &c.Co2Content[2], &c.Co2Content[3]};
}

// Takes the case by value because FileOrder needs one it can point into for writing; the floats
// are copied out before that local copy goes away.
std::vector<float> Inputs(Case c) {
  std::vector<float> values;
  for (float* v : FileOrder(c)) values.push_back(*v);
  return values;
}

// Returns void because ASSERT_EQ needs that. A wrong count ends this function and marks the test
// failed, but the caller carries on with its case unchanged.
void SetInputs(Case& c, const std::vector<float>& values) {
  std::vector<float*> slots = FileOrder(c);
  ASSERT_EQ(slots.size(), values.size());
  for (std::size_t i = 0; i < slots.size(); ++i) *slots[i] = values[i];
}

// A small case whose lines show every rule of the writer: a negative value
// in a two-blank line, a zero, an exponent form, a 14-character value.
Case FixtureCase() {
  // The rows of this list do not match the file's lines: the first 3 values are the air, the next
  // 14 the waste items, then come five rows of three. Each value has at most seven significant
  // digits, so a save followed by a load gives back exactly the same floats.
  Case c;
  SetInputs(c, {7500, 20.5f, .6f, 3000,    -5,  58,  20.5f, 2.75f, 15.25f,
                1.5f, .25f,  0,   1.5e-8f, .5f, 1,   3.5f,  .125f, -1.234567e12f,
                55,   65,    0,   120,     0,   200, 0,     0,     15,
                16,   17,    5,   3.5f,    2});
  return c;
}

// Lines end with "|" so that their trailing blanks show; "|" and the line
// break stand for CR LF.
std::string Lines(std::string_view text) {
  // Only a bar directly followed by a line feed becomes CR LF, and the extra step of `pos` skips
  // that line feed. Any other character, a lone bar or line feed included, is copied as it stands.
  std::string out;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (text.substr(pos, 2) == "|\n") {
      out += "\r\n";
      ++pos;
    } else {
      out += text[pos];
    }
  }
  return out;
}

const std::string kFixtureText = Lines(R"( 7500          20.5          .6 |
 3000   -5    58    20.5    2.75 |
 15.25    1.5    .25    0    1.5E-08 |
 .5    1    3.5    .125 |
-1.234567E+12                55            65 |
 0             120           0 |
 200           0             0 |
 15            16            17 |
 5             3.5           2 |
)");

TEST(DefaultsText, WritesNineLinesInZonesAndTwoBlankLists) {
  EXPECT_EQ(DefaultsText(FixtureCase()), kFixtureText);
}

// Without a precision, to_chars gives the fewest digits that read back as the same float. It
// writes no terminating NUL, so the string's end comes from result.ptr.
std::string Shortest(float value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

TEST(SetBuiltInData, SetsLabelsUnitsAndConstants) {
  Case c;
  SetBuiltInData(c);
  EXPECT_EQ(c.FeedLabel[1], " 1. batch weight,      kg          ");
  EXPECT_EQ(c.FeedLabel[2], " 2. Temperature,       degree C    ");
  EXPECT_EQ(c.FeedLabel[9], " 9. Sulfor,            % by weight ");
  EXPECT_EQ(c.FeedLabel[11], " B. Non-ferrous metal, % by weight ");
  EXPECT_EQ(c.FeedLabel[15], " F. Specific Heat,     kJ/kg/C ");
  // The label number is one character taken from the string by index: 9 gives "9", 10 gives "A"
  // and 14 gives "E". Label 15 lies past that string and has another length, so it is checked
  // apart.
  for (int i = 1; i <= 14; ++i) {
    EXPECT_EQ(c.FeedLabel[i].size(), 35u) << "label " << i;
    EXPECT_EQ(c.FeedLabel[i].substr(1, 2), std::string(1, "0123456789ABCDE"[i]) + ".");
  }
  EXPECT_EQ(c.FeedLabel[15].size(), 31u);
  EXPECT_TRUE(c.FeedLabel[0].empty());

  EXPECT_EQ(c.FeedUnit[1], "kg");
  EXPECT_EQ(c.FeedUnit[2], "degree C ");
  EXPECT_EQ(c.FeedUnit[15], "kJ/kg/C ");
  for (int i = 3; i <= 14; ++i) EXPECT_EQ(c.FeedUnit[i], "kg") << "unit " << i;

  // Each stored float is the nearest to its decimal, so the shortest text
  // that gives it back is that decimal.
  EXPECT_EQ(Shortest(c.GasMoleFraction.O2[4]), "0.2099");
  EXPECT_EQ(Shortest(c.GasMoleFraction.N2[4]), "0.7803");
  EXPECT_EQ(Shortest(c.GasMoleFraction.Ar[4]), "0.0094");
  EXPECT_EQ(Shortest(c.GasMoleFraction.CO2[4]), "3e-04");
  EXPECT_EQ(Shortest(c.GasMoleFraction.H2[4]), "1e-04");
  // Index 4 holds the gas fractions checked above, while the slot of compartment 1 must still be
  // zero after the built-in data is set.
  EXPECT_EQ(c.GasMoleFraction.O2[1], 0.0f);
  EXPECT_EQ(Shortest(c.DryAirMassFraction.O2), "0.23187494");
  EXPECT_EQ(Shortest(c.DryAirMassFraction.N2), "0.7546896");
  EXPECT_EQ(Shortest(c.DryAirMassFraction.Ar), "0.01297975");
  EXPECT_EQ(Shortest(c.DryAirMassFraction.CO2), "0.00044876797");
  EXPECT_EQ(Shortest(c.DryAirMassFraction.H2), "6.9593557e-06");
  EXPECT_EQ(Shortest(c.OrgPctC), "50");
  EXPECT_EQ(Shortest(c.OrgPctH), "6.6");
  EXPECT_EQ(Shortest(c.OrgPctO), "41.16");
  EXPECT_EQ(Shortest(c.OrgPctN), "1");
  // Inputs are the file's business, not the built-in data's.
  EXPECT_EQ(Inputs(c), std::vector<float>(32, 0.0f));
}

// The fields "1" to "n" joined by `sep`.
std::string Counting(int n, std::string_view sep) {
  // The separator goes between fields only, so a test that wants one after the last field adds it
  // itself. Fields 1 to 9 have one digit, which lets callers cut off leading fields by length.
  std::string text;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) text += sep;
    text += std::to_string(i);
  }
  return text;
}

// The fields "1" to "32" with field `n` replaced by `field`.
std::string WithField(int n, const std::string& field) {
  // Separates with single blanks, so a replacement that contains a blank or a comma would count as
  // more than one field and shift the numbers of those behind it.
  std::string text;
  for (int i = 1; i <= 32; ++i) {
    if (i > 1) text += ' ';
    text += i == n ? field : std::to_string(i);
  }
  return text;
}

// The values that Counting(32, ...) should load as: value n is n, so a value in the wrong slot
// shows at once.
std::vector<float> OneToThirtyTwo() {
  std::vector<float> values;
  for (int i = 1; i <= 32; ++i) values.push_back(static_cast<float>(i));
  return values;
}

struct Layout {
  const char* what;
  std::string text;
};

// Each text carries the values 1 to 32 in another layout. In "other number forms" substr(8) drops
// "1 2 3 4 ", and the four forms put before it read as 1, 2, 3 and 4, since 30E-1 is 3 and .4e1 is
// 4. The last three texts show that reading ends with value 32, whatever follows it.
TEST(ParseDefaults, ReadsAStreamOfFieldsWhateverTheLayout) {
  const Layout layouts[] = {
      {"as written",
       Lines(" 1  2  3|\n 4  5  6  7  8|\n 9  10  11  12  13|\n 14  15  16  17|\n"
             " 18  19  20|\n 21  22  23|\n 24  25  26|\n 27  28  29|\n 30  31  32|\n")},
      {"one value per line", Counting(32, "\r\n") + "\r\n"},
      {"all on one line", Counting(32, " ")},
      {"line feeds only", Counting(32, "\n") + "\n"},
      {"blanks and tabs", "\t \r\n  " + Counting(32, " \t  \r\n\t") + " \t"},
      {"commas", Counting(32, ",")},
      {"commas with blanks", Counting(32, " ,\t")},
      {"other number forms", "+1 2. 30E-1 .4e1 " + Counting(32, " ").substr(8)},
      {"Ctrl-Z after value 32", Counting(32, " ") + "\x1a" + "garbage"},
      {"a 33rd value and garbage", Counting(32, " ") + " 33 abc ,, \x01\xff"},
      {"garbage right after value 32", Counting(32, " ") + ",x,y"},
  };
  for (const Layout& layout : layouts) {
    Case c;
    // Item 15 is not among the 32 inputs. The marker 99 shows that a load leaves it alone.
    c.FeedWaste[15] = 99;
    ParseDefaults(layout.text, c);
    EXPECT_EQ(Inputs(c), OneToThirtyTwo()) << layout.what;
    EXPECT_EQ(c.FeedWaste[15], 99) << layout.what;
  }
}

// Value n is the number n, so the expected figure is also the position in the file. InletAir(3)
// and the supply humidity in row 3 of AirTable must both show 3: they reach the same input.
TEST(ParseDefaults, PutsValuesIntoTheirMembers) {
  Case c;
  ParseDefaults(Counting(32, " "), c);
  EXPECT_EQ(c.InletAir(3), 3);
  EXPECT_EQ(c.AirTable[3][kRelHumidity][SUPPLY], 3);
  EXPECT_EQ(c.FeedWaste[1], 4);
  EXPECT_EQ(c.FeedWaste[14], 17);
  EXPECT_EQ(c.InsideTemp[1], 18);  // row A
  EXPECT_EQ(c.AirBypass[1], 21);   // row C
  EXPECT_EQ(c.WaterAdded[2], 25);  // row D
  EXPECT_EQ(c.WaterTemp[3], 29);   // row E
  EXPECT_EQ(c.Co2Content[1], 30);  // row B comes last
  EXPECT_EQ(c.Co2Content[3], 32);
}

TEST(ParseDefaults, LoadsExtremeMagnitudesAsTheyRound) {
  Case c;
  // The first five values are replaced: substr(10) drops "1 2 3 4 5 ", so value 6 is the first
  // ordinary one and lands in FeedWaste[3]. Values too small for a float load as a zero or the
  // smallest denormal; they are not errors.
  ParseDefaults("-1E-50 3.4028235E+38 -3.4028235E+38 1.4E-45 1E-50 " + Counting(32, " ").substr(10),
                c);
  EXPECT_EQ(c.InletAir(1), 0.0f);
  // Minus zero compares equal to zero, so the check above cannot see the sign that -1E-50 must
  // keep.
  EXPECT_TRUE(std::signbit(c.InletAir(1)));
  EXPECT_EQ(c.InletAir(2), FLT_MAX);
  EXPECT_EQ(c.InletAir(3), -FLT_MAX);
  EXPECT_EQ(c.FeedWaste[1], std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(c.FeedWaste[2], 0.0f);
  EXPECT_EQ(c.FeedWaste[3], 6.0f);
}

// A text that must be refused and the exact message for it; `what` names the row when a check
// fails.
struct BadText {
  const char* what;
  std::string text;
  std::string message;
};

TEST(ParseDefaults, RejectsBadTextAndLeavesTheCase) {
  // Running out of text and a bad field are different errors: a comma after value 31 leaves no
  // field 32, while two commas in a row make an empty field. The limit is where rounding leaves
  // the float range, about 3.40282357E+38, so 3.4028236E+38 is refused although 3.4028235E+38
  // loads as FLT_MAX. Unprintable bytes appear as hex escapes and long fields are cut, so a
  // message stays short even for a field of 1 MB.
  const BadText cases[] = {
      {"31 values", Counting(31, " "), "Input past end of file"},
      {"empty", "", "Input past end of file"},
      {"only blanks and line ends", "\r\n \t\r\n", "Input past end of file"},
      {"trailing comma after 31", Counting(31, ",") + ",", "Input past end of file"},
      {"Ctrl-Z before value 32", Counting(31, " ") + " \x1a 32", "Input past end of file"},
      {"lone sign", WithField(32, "-"), R"(DIGESTER.DEF: value 32 "-" is not a number)"},
      {"letters", WithField(7, "abc"), R"(DIGESTER.DEF: value 7 "abc" is not a number)"},
      {"digits then letters", WithField(5, "12abc"),
       R"(DIGESTER.DEF: value 5 "12abc" is not a number)"},
      {"empty field", "1,," + Counting(32, ",").substr(4),
       R"(DIGESTER.DEF: value 2 "" is not a number)"},
      {"nan", WithField(3, "nan"), R"(DIGESTER.DEF: value 3 "nan" is not a number)"},
      {"inf", WithField(3, "inf"), R"(DIGESTER.DEF: value 3 "inf" is not a number)"},
      {"NUL and high bytes", WithField(3, std::string("3\0\xff", 3)),
       R"(DIGESTER.DEF: value 3 "3\x00\xFF" is not a number)"},
      {"above the float range", WithField(7, "1E+39"),
       R"(DIGESTER.DEF: value 7 "1E+39" is out of range)"},
      {"below the float range", WithField(1, "-1E+39"),
       R"(DIGESTER.DEF: value 1 "-1E+39" is out of range)"},
      {"just past the largest float", WithField(32, "3.4028236E+38"),
       R"(DIGESTER.DEF: value 32 "3.4028236E+38" is out of range)"},
      {"beyond double", WithField(9, "1E+400"),
       R"(DIGESTER.DEF: value 9 "1E+400" is out of range)"},
      {"1 MB of letters", WithField(4, std::string(1 << 20, 'x')),
       R"(DIGESTER.DEF: value 4 "xxxxxxxxxxxxxxxxxxxx..." is not a number)"},
      {"1 MB of digits", WithField(4, std::string(1 << 20, '7')),
       R"(DIGESTER.DEF: value 4 "77777777777777777777..." is out of range)"},
  };
  for (const BadText& bad : cases) {
    Case c;
    // No text in the table holds -7, so a single input stored before the error was found would
    // show. Even when value 32 is the bad one, the 31 good ones before it must not reach the case.
    SetInputs(c, std::vector<float>(32, -7.0f));
    try {
      ParseDefaults(bad.text, c);
      ADD_FAILURE() << bad.what << ": no error";
    } catch (const DefaultsFileError& e) {
      EXPECT_EQ(e.what(), bad.message) << bad.what;
    }
    EXPECT_EQ(Inputs(c), std::vector<float>(32, -7.0f)) << bad.what;
  }
}

// The third argument takes the place of DIGESTER.DEF in the message, so the error names the file
// that was actually read.
TEST(ParseDefaults, NamesTheFileInMessages) {
  Case c;
  try {
    ParseDefaults(WithField(2, "?"), c, "OTHER.DEF");
    ADD_FAILURE() << "no error";
  } catch (const DefaultsFileError& e) {
    EXPECT_STREQ(e.what(), R"(OTHER.DEF: value 2 "?" is not a number)");
  }
}

TEST(ParseDefaults, GivesBackWhatWasWrittenToSevenDigits) {
  // The fixed seed gives the same engine output on each run, so a failing round can be repeated.
  // Mantissas from 1 to 10 with exponents from -37 to 37 stay inside the range of normal floats,
  // which keeps overflow and denormals out of this test.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-37, 37);
  std::bernoulli_distribution negative(0.5);
  for (int round = 0; round < 300; ++round) {
    std::vector<float> values;
    for (int i = 0; i < 32; ++i) {
      double v = mantissa(random) * std::pow(10.0, exponent(random));
      values.push_back(static_cast<float>(negative(random) ? -v : v));
    }
    // Round 0 uses hand-picked values instead, such as thirds that do not end in decimal and
    // magnitudes near a change of notation. The resize below fills the other 24 places with zeros;
    // in later rounds it changes nothing.
    if (round == 0) values = {1.0f / 3, 2.0f / 3, .1f, 123456.7f, 9999999.5f, -1e-7f, 1e-8f, 1e8f};
    values.resize(32, 0.0f);
    Case written;
    SetInputs(written, values);
    Case read;
    ParseDefaults(DefaultsText(written), read);
    std::vector<float> back = Inputs(read);
    // The relative error is largest for a mantissa near 1: half a unit of the seventh digit is
    // then 5e-7, and rounding to float adds about 0.6e-7, which gives 5.6e-7 against the 5.7e-7
    // allowed. For a zero the tolerance is zero too, so it must come back exactly.
    for (std::size_t i = 0; i < 32; ++i) {
      // Half a unit of the 7th digit, plus the rounding back to float.
      EXPECT_NEAR(back[i], values[i], 5.7e-7 * static_cast<double>(std::fabs(values[i])))
          << "value " << i + 1 << " of round " << round;
    }
  }
}

// A fresh folder for each test, removed afterwards.
class DefaultsFileOnDisk : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X's in place, so it needs a writable string, and `pattern` afterwards
  // holds the real folder name.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tambro-casedata-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // The hooks outlive a test, so they are cleared even when it ended early. The owner's
  // permissions come back before the removal, because a test may have stopped with the folder
  // read-only. Errors go into `ignored`, so cleaning up does not throw.
  void TearDown() override {
    test_hooks::SetSaveHooks({});
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Binary mode keeps CR LF as written. A file that cannot be opened reads as an empty string, so
  // a missing file also shows up as a mismatch with the expected text.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  // The order of directory_iterator is unspecified, so the names are sorted. Dot files are listed
  // as well, which is how a leftover new file of a save is noticed; they sort ahead of names that
  // start with a letter.
  static std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the permission bits,
  // so a test can see that they are gone. stat follows a symbolic link to its file.
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // Runs the action and gives its message, or "no error" if it returns. Another type of exception
  // is not caught here, so it fails the test instead of passing for a message.
  template <typename F>
  static std::string ErrorOf(F action) {
    try {
      action();
    } catch (const DefaultsFileError& e) {
      return e.what();
    }
    return "no error";
  }

  fs::path dir_;
};

using Names = std::vector<std::string>;

TEST_F(DefaultsFileOnDisk, SaveWritesANewFileWithTheUmaskMode) {
  // A new file asks for 0666, and the mask 027 takes away group write and all rights of others,
  // which leaves 0640. The mask belongs to the whole process, so it is put back right after the
  // save.
  mode_t old_mask = ::umask(027);
  SaveDefaults(FixtureCase(), Path("DIGESTER.DEF"));
  ::umask(old_mask);
  EXPECT_EQ(Read(Path("DIGESTER.DEF")), kFixtureText);
  EXPECT_EQ(Mode(Path("DIGESTER.DEF")), 0640u);
  EXPECT_EQ(Entries(dir_), Names{"DIGESTER.DEF"});

  Case loaded;
  LoadDefaults(loaded, Path("DIGESTER.DEF"));
  EXPECT_EQ(Inputs(loaded), Inputs(FixtureCase()));
}

TEST_F(DefaultsFileOnDisk, SaveReplacesAFileAndKeepsItsPermissionBits) {
  // Of the old file's mode, the permission bits carry over; a save makes no
  // set-user-ID, set-group-ID or sticky file.
  const std::pair<mode_t, mode_t> modes[] = {
      {0640, 0640}, {0604, 0604}, {06755, 0755}, {01666, 0666}};
  // With an empty mask, a bit missing after the save was dropped by the save itself and not by the
  // umask.
  const mode_t old_mask = ::umask(0);
  for (const auto& [before, after] : modes) {
    Write(Path("DIGESTER.DEF"), "old");
    ASSERT_EQ(::chmod(Path("DIGESTER.DEF").c_str(), before), 0);
    SaveDefaults(FixtureCase(), Path("DIGESTER.DEF"));
    EXPECT_EQ(Read(Path("DIGESTER.DEF")), kFixtureText);
    EXPECT_EQ(Mode(Path("DIGESTER.DEF")), after) << "mode was " << std::oct << before;
  }
  ::umask(old_mask);
  EXPECT_EQ(Entries(dir_), Names{"DIGESTER.DEF"});
}

TEST_F(DefaultsFileOnDisk, SaveThroughASymbolicLinkKeepsTheLink) {
  // A rename onto the link's own name would replace the link with a plain file and leave real.def
  // old. The save therefore has to replace the file that the link leads to.
  Write(Path("real.def"), "old");
  ASSERT_EQ(::symlink("real.def", Path("DIGESTER.DEF").c_str()), 0);
  SaveDefaults(FixtureCase(), Path("DIGESTER.DEF"));
  EXPECT_EQ(fs::read_symlink(Path("DIGESTER.DEF")), "real.def");
  EXPECT_EQ(Read(Path("real.def")), kFixtureText);

  // A link to a file that does not exist yet creates that file.
  fs::create_directory(Path("store"));
  // The target is relative to the folder that holds the link, so the file must appear in `store`,
  // and the new file made during the save belongs there too.
  ASSERT_EQ(::symlink("store/new.def", Path("OTHER.DEF").c_str()), 0);
  // A killed save's new file is looked for beside the file the link leads to.
  Write(Path("store/.new.def.Zz0123"), "left by a killed save");
  SaveDefaults(FixtureCase(), Path("OTHER.DEF"));
  EXPECT_EQ(fs::read_symlink(Path("OTHER.DEF")), "store/new.def");
  EXPECT_EQ(Read(Path("store/new.def")), kFixtureText);
  EXPECT_EQ(Entries(dir_), (Names{"DIGESTER.DEF", "OTHER.DEF", "real.def", "store"}));
  EXPECT_EQ(Entries(Path("store")), Names{"new.def"});
}

// Whose link a save follows in a folder that others may write, as the
// kernel's fs.protected_symlinks would: root plays the user, nobody the
// other user.
struct SharedFolderLink {
  // One arrangement of folder and link. The two owner flags mean the user nobody when true and
  // root when false; `followed` is the expected outcome.
  const char* what;
  mode_t folder_mode;
  bool folder_of_other;
  bool link_of_other;
  bool followed;
};

TEST_F(DefaultsFileOnDisk, ALinkOfAnotherUserInASharedFolderIsNotFollowed) {
  const passwd* other = ::getpwnam("nobody");
  if (::geteuid() != 0 || other == nullptr) GTEST_SKIP() << "needs root and a user nobody";
  const std::string refused =
      "DIGESTER.DEF: not following a link owned by another user in a shared folder";
  // A link is refused when three things hold together: the folder is sticky and writable by
  // anyone, the link belongs to neither the user nor the folder's owner, and the user is about to
  // follow it. Each row after the first changes one of these. Mode 01775 gives write access to the
  // group but not to others, so the link is followed.
  const SharedFolderLink cases[] = {
      {"another user's link in a sticky folder anyone may write", 01777, false, true, false},
      {"the user's own link there", 01777, false, false, true},
      {"the link of the folder's owner", 01777, true, true, true},
      {"another user's link in a folder that is not sticky", 0777, false, true, true},
      {"another user's link in a sticky folder others may not write", 01775, false, true, true},
  };
  for (const SharedFolderLink& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from a new folder keeps the owner and mode of the previous row from leaking into
    // this one.
    fs::remove_all(Path("shared"));
    ASSERT_TRUE(fs::create_directory(Path("shared")));
    if (c.folder_of_other) {
      ASSERT_EQ(::chown(Path("shared").c_str(), other->pw_uid, other->pw_gid), 0);
    }
    // Folder creation is subject to the umask, so the exact mode is set afterwards with chmod.
    ASSERT_EQ(::chmod(Path("shared").c_str(), c.folder_mode), 0);
    Write(Path("victim"), "old");
    const std::string link = Path("shared/DIGESTER.DEF");
    ASSERT_EQ(::symlink("../victim", link.c_str()), 0);
    if (c.link_of_other) {
      // lchown changes the owner of the link itself; chown would follow it and change the victim.
      ASSERT_EQ(::lchown(link.c_str(), other->pw_uid, other->pw_gid), 0);
    }

    EXPECT_EQ(ErrorOf([&] { SaveDefaults(FixtureCase(), link); }),
              c.followed ? "no error" : refused);
    EXPECT_EQ(Read(Path("victim")), c.followed ? kFixtureText : "old");
    EXPECT_EQ(fs::read_symlink(link), "../victim");
    EXPECT_EQ(Entries(Path("shared")), Names{"DIGESTER.DEF"});
  }

  // Each link on the way is checked: the user's own link, in a folder of
  // the user's, to another user's link in a shared folder.
  ASSERT_EQ(::chmod(Path("shared").c_str(), 01777), 0);
  // The way is now DIGESTER.DEF to shared/hop to victim. The first link passes, and the message
  // names "hop", the link where the save stopped.
  ASSERT_EQ(::symlink("../victim", Path("shared/hop").c_str()), 0);
  ASSERT_EQ(::lchown(Path("shared/hop").c_str(), other->pw_uid, other->pw_gid), 0);
  ASSERT_EQ(::symlink("shared/hop", Path("DIGESTER.DEF").c_str()), 0);
  Write(Path("victim"), "old");
  EXPECT_EQ(ErrorOf([&] { SaveDefaults(FixtureCase(), Path("DIGESTER.DEF")); }),
            "hop: not following a link owned by another user in a shared folder");
  EXPECT_EQ(Read(Path("victim")), "old");
}

TEST_F(DefaultsFileOnDisk, ASaveRemovesTheNewFilesOfKilledSavesAndNothingElse) {
  Write(Path("DIGESTER.DEF"), "old");
  Write(Path("mine"), "mine");
  // What killed saves of DIGESTER.DEF leave: the user's own regular files
  // of the name pattern, with one name, unlocked.
  for (const char* left : {".DIGESTER.DEF.a1B2c3", ".DIGESTER.DEF.XXXXXX"}) Write(Path(left), "x");
  // Names outside the pattern.
  Names kept = {"DIGESTER.DEF",         "mine",
                ".DIGESTER.DEF.abcde",  ".DIGESTER.DEF.abcdefg",
                ".DIGESTER.DEF.abc-ef", "DIGESTER.DEF.abcdef",
                ".OTHER.DEF.abcdef",    ".DIGESTER.DEF.abcdef.old"};
  // The first two names were written above with contents that matter later, so the loop starts at
  // the third.
  for (std::size_t i = 2; i < kept.size(); ++i) Write(Path(kept[i]), "x");
  // Names of the pattern that are no leftover: a live save's file (locked),
  // a link, a second name of a file, a folder, a FIFO.
  Write(Path(".DIGESTER.DEF.locked"), "x");
  // An flock lock belongs to this one opening of the file. A save that opens the file again is
  // therefore shut out even though it runs in the same process. The descriptor stays open until
  // the save is over, as closing it would drop the lock.
  const int held = ::open(Path(".DIGESTER.DEF.locked").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(::symlink("mine", Path(".DIGESTER.DEF.linked").c_str()), 0);
  ASSERT_EQ(::link(Path("mine").c_str(), Path(".DIGESTER.DEF.hardln").c_str()), 0);
  ASSERT_TRUE(fs::create_directory(Path(".DIGESTER.DEF.folder")));
  ASSERT_EQ(::mkfifo(Path(".DIGESTER.DEF.fifo00").c_str(), 0600), 0);
  // These names all have six letters or digits after the prefix, so the name alone would match;
  // what protects them is the lock, the file type or the second name.
  kept.insert(kept.end(), {".DIGESTER.DEF.locked", ".DIGESTER.DEF.linked", ".DIGESTER.DEF.hardln",
                           ".DIGESTER.DEF.folder", ".DIGESTER.DEF.fifo00"});
  // Another user's file of the pattern.
  if (const passwd* other = ::getpwnam("nobody"); ::geteuid() == 0 && other != nullptr) {
    Write(Path(".DIGESTER.DEF.nobody"), "x");
    ASSERT_EQ(::chown(Path(".DIGESTER.DEF.nobody").c_str(), other->pw_uid, other->pw_gid), 0);
    kept.push_back(".DIGESTER.DEF.nobody");
  }

  SaveDefaults(FixtureCase(), Path("DIGESTER.DEF"));
  ::close(held);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Entries(dir_), kept);
  EXPECT_EQ(Read(Path("DIGESTER.DEF")), kFixtureText);
  EXPECT_EQ(Read(Path("mine")), "mine");
  EXPECT_EQ(Read(Path(".DIGESTER.DEF.locked")), "x");
}

// The words for SCOPED_TRACE that tell which of the two ways of making the new file a failure came
// from.
const char* PathName(bool named_only) {
  return named_only ? "new file named from the start" : "new file unnamed until complete";
}

// Runs a save in a child process that dies just before its rename, as one
// killed there would; the child's exit status, 0 when it died there.
int SaveKilledBeforeItsRename(const Case& c, const std::string& path, bool named_only) {
  // The hook is set in the child alone, so the parent's later saves are not cut off. _exit skips
  // destructors, so no cleanup code removes the new file, while the system closes its descriptors
  // and thereby releases its locks. Status 1 means that the save returned or threw without
  // reaching the hook, and -1 that the child could not be started or waited for, or was ended by a
  // signal.
  const pid_t pid = ::fork();
  if (pid == 0) {
    test_hooks::SetSaveHooks({named_only, [](const std::string&) { ::_exit(0); }});
    try {
      SaveDefaults(c, path);
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DefaultsFileOnDisk, TheNextSaveRemovesTheNewFileOfASaveKilledBeforeItsRename) {
  Case next;
  SetInputs(next, OneToThirtyTwo());
  for (const bool named_only : {false, true}) {
    SCOPED_TRACE(PathName(named_only));
    Write(Path("DIGESTER.DEF"), "old");
    ASSERT_EQ(SaveKilledBeforeItsRename(FixtureCase(), Path("DIGESTER.DEF"), named_only), 0);
    // The leftover's name starts with a dot, which sorts before the D of DIGESTER.DEF, so it is
    // left[0].
    const Names left = Entries(dir_);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(std::regex_match(left[0], std::regex(R"(\.DIGESTER\.DEF\.[A-Za-z0-9]{6})")))
        << left[0];
    EXPECT_EQ(Read(Path(left[0])), kFixtureText);
    EXPECT_EQ(Read(Path("DIGESTER.DEF")), "old");

    // A null hook lets this save run through its rename, while named_only still selects the same
    // way of making the new file.
    test_hooks::SetSaveHooks({named_only, nullptr});
    SaveDefaults(next, Path("DIGESTER.DEF"));
    EXPECT_EQ(Entries(dir_), Names{"DIGESTER.DEF"});
    EXPECT_EQ(Read(Path("DIGESTER.DEF")), DefaultsText(next));
  }
}

TEST_F(DefaultsFileOnDisk, TheNewFileIsCompleteAndLockedUntilItIsRenamed) {
  Case other;
  SetInputs(other, OneToThirtyTwo());
  for (const bool named_only : {false, true}) {
    SCOPED_TRACE(PathName(named_only));
    Write(Path("DIGESTER.DEF"), "old");
    // Filled by the hook and checked after the outer save. The hook refers to these variables by
    // reference, so it is removed before they go out of scope at the end of the round.
    bool inside = false, locked = false, kept = false;
    std::string contents;
    test_hooks::SetSaveHooks({named_only, [&](const std::string& new_file) {
                                // The save made inside the hook calls the hook again. Without this
                                // test it would start a further save each time and never end.
                                if (inside) return;  // the save started below
                                inside = true;
                                contents = Read(new_file);
                                const int fd = ::open(new_file.c_str(), O_RDONLY | O_CLOEXEC);
                                // The lock is tried through a separate opening of the file, so it
                                // fails with EWOULDBLOCK while the save holds its own.
                                locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 &&
                                         errno == EWOULDBLOCK;
                                if (fd >= 0) ::close(fd);
                                // Another save meanwhile looks for leftovers.
                                SaveDefaults(other, Path("DIGESTER.DEF"));
                                kept = fs::exists(new_file);
                              }});
    SaveDefaults(FixtureCase(), Path("DIGESTER.DEF"));
    test_hooks::SetSaveHooks({});
    EXPECT_EQ(contents, kFixtureText);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(kept);
    // The inner save renames first and the outer one last, so the file ends up with the fixture's
    // text and not with 1 to 32.
    EXPECT_EQ(Read(Path("DIGESTER.DEF")), kFixtureText);
    EXPECT_EQ(Entries(dir_), Names{"DIGESTER.DEF"});
  }
}

// The message of a save made as the user nobody in the folder `dir`, in a
// child process; "no error" when it succeeds.
std::string SaveErrorAsNobodyIn(const std::string& dir, const passwd& nobody) {
  // The child gives up root for good, so the save runs in a process of its own and its message
  // comes back through a pipe.
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string message = "no error";
    // The order matters: after setuid the process may no longer change its groups. The folder is
    // entered last, as nobody, so that user must be able to pass through the folders above it.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody.pw_gid) != 0 ||
        ::setuid(nobody.pw_uid) != 0 || ::chdir(dir.c_str()) != 0) {
      message = "cannot become nobody";
    } else {
      try {
        SaveDefaults(FixtureCase());
      } catch (const DefaultsFileError& e) {
        // Its end too, for a front end that names no folder.
        message = std::string(e.what()) + "\n" + e.why();
      }
    }
    (void)!::write(fds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  // Reading goes on until end of file, which comes once no write end is open. That is why the
  // parent has closed its own above; otherwise it would wait forever.
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return message;
}

TEST_F(DefaultsFileOnDisk, AFolderWhereNoFileMayBeMadeIsNamedInOneScreenRow) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
  // mkdtemp makes the folder with mode 0700, which would keep nobody from reaching the folders
  // inside it.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string tail = ": Permission denied";
  // A folder given as "." is shown by its full name.
  ASSERT_TRUE(fs::create_directory(Path("short")));
  EXPECT_EQ(SaveErrorAsNobodyIn(Path("short"), *nobody), "cannot create a file in " +
                                                             fs::canonical(Path("short")).string() +
                                                             tail + "\nPermission denied");
  // A long one keeps its end, where the names differ.
  const std::string folder = "a-folder-whose-name-alone-would-fill-most-of-the-row";
  ASSERT_TRUE(fs::create_directory(Path(folder)));
  std::string message = SaveErrorAsNobodyIn(Path(folder), *nobody);
  // Stops the test here if the second line is missing, because the cut below relies on finding a
  // line break.
  ASSERT_TRUE(message.ends_with("\nPermission denied")) << message;
  message.resize(message.rfind('\n'));
  EXPECT_LE(message.size(), 79u) << message;
  EXPECT_EQ(message.rfind("cannot create a file in ...", 0), 0u) << message;
  EXPECT_TRUE(message.ends_with("-row" + tail)) << message;
  EXPECT_TRUE(Entries(Path(folder)).empty());
}

TEST_F(DefaultsFileOnDisk, PermissionsAreReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
  Write(Path("DIGESTER.DEF"), "old");
  // A new file needs write permission on the folder, not on the old file, so taking it from the
  // folder is enough to make the save fail.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  EXPECT_EQ(ErrorOf([&] { SaveDefaults(FixtureCase(), Path("DIGESTER.DEF")); }),
            "Permission denied");
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(Read(Path("DIGESTER.DEF")), "old");
  EXPECT_EQ(Entries(dir_), Names{"DIGESTER.DEF"});

  ASSERT_EQ(::chmod(Path("DIGESTER.DEF").c_str(), 0), 0);
  Case c;
  EXPECT_EQ(ErrorOf([&] { LoadDefaults(c, Path("DIGESTER.DEF")); }), "Permission denied");
}

TEST_F(DefaultsFileOnDisk, ADirectoryOfThatNameIsReported) {
  fs::create_directory(Path("DIGESTER.DEF"));
  EXPECT_EQ(ErrorOf([&] { SaveDefaults(FixtureCase(), Path("DIGESTER.DEF")); }),
            "DIGESTER.DEF: Is a directory");
  EXPECT_EQ(Entries(dir_), Names{"DIGESTER.DEF"});
  // Neither the outer folder nor the one that bears the file's name may hold a new file after the
  // refusal.
  EXPECT_TRUE(Entries(Path("DIGESTER.DEF")).empty());
  Case c;
  EXPECT_EQ(ErrorOf([&] { LoadDefaults(c, Path("DIGESTER.DEF")); }),
            "DIGESTER.DEF: Is a directory");
}

TEST_F(DefaultsFileOnDisk, AFailedWriteLeavesTheOldFile) {
  Write(Path("DIGESTER.DEF"), "old");
  // Past the size limit a write fails with EFBIG, as the program ignores SIGXFSZ.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered, so it can be raised again without privileges. The fixture's
  // text is longer than 100 bytes, so the write cannot complete. Limit and signal action are put
  // back before the checks, so that they do not affect what the test program writes next.
  struct rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error = ErrorOf([&] { SaveDefaults(FixtureCase(), Path("DIGESTER.DEF")); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(error, "File too large");
  EXPECT_EQ(Read(Path("DIGESTER.DEF")), "old");
  EXPECT_EQ(Entries(dir_), Names{"DIGESTER.DEF"});
}

TEST_F(DefaultsFileOnDisk, LoadReportsAMissingFile) {
  Write(Path("plain"), "1");
  Case c;
  EXPECT_EQ(ErrorOf([&] { LoadDefaults(c, Path("DIGESTER.DEF")); }), "File not found");
  // Here "plain" is a file and not a folder, which the system reports with another error code than
  // a missing name; the message must be the same.
  EXPECT_EQ(ErrorOf([&] { LoadDefaults(c, Path("plain/DIGESTER.DEF")); }), "File not found");
  EXPECT_EQ(ErrorOf([&] { LoadDefaults(c, Path("missing/DIGESTER.DEF")); }), "File not found");
}

TEST_F(DefaultsFileOnDisk, LoadRefusesAFifoWithoutWaiting) {
  // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would hang the
  // test instead of failing it.
  ASSERT_EQ(::mkfifo(Path("DIGESTER.DEF").c_str(), 0600), 0);
  Case c;
  EXPECT_EQ(ErrorOf([&] { LoadDefaults(c, Path("DIGESTER.DEF")); }),
            "DIGESTER.DEF: not a regular file");
}

TEST_F(DefaultsFileOnDisk, LoadReadsNoFurtherThan16MiB) {
  // The blanks take up exactly 16 MiB, so value 1 starts just past the limit and the load finds no
  // values. The second file is longer than the limit, but its values come first, so it loads.
  Write(Path("late.def"), std::string(16 << 20, ' ') + Counting(32, " "));
  Case c;
  EXPECT_EQ(ErrorOf([&] { LoadDefaults(c, Path("late.def")); }), "Input past end of file");
  Write(Path("long.def"), Counting(32, " ") + std::string(17 << 20, ' '));
  LoadDefaults(c, Path("long.def"));
  EXPECT_EQ(Inputs(c), OneToThirtyTwo());
}

using testing_support::SourceDir;

TEST(ExampleDefaults, IsExactlyWhatTheWriterProduces) {
  // Loading the example and writing it again must give the same bytes, so the file has to keep the
  // writer's blanks, number forms and CR LF line ends. A change to the writer's layout means that
  // the example must be written anew.
  const std::string path = SourceDir() + "/examples/DIGESTER.DEF";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  Case c;
  LoadDefaults(c, path);
  EXPECT_EQ(DefaultsText(c), bytes.str());

  // A plausible case: the components add up to the batch, and the CO2 set
  // points rise along the air's way from compartment 3 to compartment 1.
  float percent = 0;
  // Items 1 and 2 are the batch weight and the temperature, so the sum runs over the twelve
  // components from 3 to 14. It is added up in float, hence the small tolerance.
  for (int i = 3; i <= 14; ++i) percent += c.FeedWaste[i];
  EXPECT_NEAR(percent, 100, 1e-3);
  EXPECT_LT(c.Co2Content[3], c.Co2Content[2]);
  EXPECT_LT(c.Co2Content[2], c.Co2Content[1]);
}

}  // namespace
}  // namespace casedata
