// The renderer, checked by playing its bytes on a small terminal model.
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

using platform::CellScreen;
using platform::Renderer;

// Enough of an ANSI terminal to play what the renderer sends: cursor
// position and moves, carriage return and line feed, clear, erase to the end
// of the line, SGR, cursor visibility, UTF-8 text with pending wrap. What
// terminals do differently (a move or erase while a wrap is pending, an
// erase in colours, a scroll) is a failure.
struct TerminalModel {
  struct Cell {
    std::string text = " ";
    std::string sgr = "0";
  };
  std::vector<std::vector<Cell>> cells = std::vector<std::vector<Cell>>(25, std::vector<Cell>(80));
  int row = 1, col = 1;  // col 81: the last column written, wrap pending
  bool cursor_visible = true;
  std::string sgr = "0";
  int clears = 0;

  void Play(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      if (bytes[i] == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        std::size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        ASSERT_LT(j, bytes.size());
        Sequence(bytes.substr(i + 2, j - i - 2), bytes[j]);
        if (::testing::Test::HasFatalFailure()) return;
        i = j + 1;
        continue;
      }
      if (bytes[i] == '\r') {
        col = 1;
        ++i;
        continue;
      }
      if (bytes[i] == '\n') {
        ASSERT_LE(col, 80) << "a line feed while a wrap is pending";
        ASSERT_LT(row, 25) << "the renderer must never make the terminal scroll";
        ++row;
        ++i;
        continue;
      }
      ASSERT_GE(static_cast<unsigned char>(bytes[i]), 0x20) << "control code " << int(bytes[i]);
      std::size_t len = 1;
      const auto lead = static_cast<unsigned char>(bytes[i]);
      if (lead >= 0xF0)
        len = 4;
      else if (lead >= 0xE0)
        len = 3;
      else if (lead >= 0xC0)
        len = 2;
      if (col > 80) {  // pending wrap
        col = 1;
        ++row;
      }
      ASSERT_GE(row, 1);
      ASSERT_LE(row, 25) << "the renderer must never make the terminal scroll";
      cells[row - 1][col - 1] = Cell{bytes.substr(i, len), sgr};
      ++col;
      i += len;
    }
  }

  void Sequence(const std::string& params, char final) {
    auto count = [&] { return params.empty() ? 1 : std::stoi(params); };
    const bool relative = final == 'C' || final == 'D' || final == 'G' || final == 'K';
    if (relative) {
      ASSERT_LE(col, 80) << "a move or erase while a wrap is pending: " << final;
    }
    if (final == 'H') {
      const auto semi = params.find(';');
      row = params.empty() ? 1 : std::stoi(params.substr(0, semi));
      col = semi == std::string::npos ? 1 : std::stoi(params.substr(semi + 1));
    } else if (final == 'C') {
      col = std::min(80, col + count());
    } else if (final == 'D') {
      col = std::max(1, col - count());
    } else if (final == 'G') {
      col = count();
    } else if (final == 'J') {
      EXPECT_EQ(params, "2");
      for (auto& r : cells) r.assign(80, Cell{" ", sgr});
      ++clears;
    } else if (final == 'K') {
      EXPECT_TRUE(params == "" || params == "2") << params;
      // Terminals differ in what an erase keeps of the pen's colours.
      EXPECT_EQ(sgr, "0") << "an erase in colours";
      for (int c = params == "2" ? 1 : col; c <= 80; ++c) cells[row - 1][c - 1] = Cell{" ", sgr};
    } else if (final == 'm') {
      sgr = params.empty() ? "0" : params;
    } else if (final == 'h' || final == 'l') {
      EXPECT_EQ(params, "?25");
      cursor_visible = final == 'h';
    } else {
      ADD_FAILURE() << "unexpected sequence " << params << final;
    }
    ASSERT_GE(row, 1);
    ASSERT_LE(row, 25);
    ASSERT_GE(col, 1);
    ASSERT_LE(col, 80);
  }

  std::string Text(int r) const {
    std::string text;
    for (const Cell& c : cells[r - 1]) text += c.text;
    return text;
  }
};

// Every written cell of `screen` must show in the model with its colours;
// with `unwritten` given, every other cell must show that, in the terminal's
// own colours.
void ExpectShows(const TerminalModel& model, const CellScreen& screen,
                 const char* unwritten = nullptr) {
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const platform::Cell& cell = screen.At(r, c);
      if (!cell.written) {
        if (unwritten == nullptr) continue;
        ASSERT_EQ(model.cells[r - 1][c - 1].text, unwritten) << r << "," << c;
        ASSERT_EQ(model.cells[r - 1][c - 1].sgr, "0") << r << "," << c;
        continue;
      }
      ASSERT_EQ(model.cells[r - 1][c - 1].text, std::string(platform::Cp437ToUtf8(cell.ch)))
          << r << "," << c;
      ASSERT_EQ(model.cells[r - 1][c - 1].sgr, platform::SgrOf(cell.attr)) << r << "," << c;
    }
  }
  EXPECT_EQ(model.row, screen.cursor_row);
  EXPECT_EQ(model.col, screen.cursor_col);
  EXPECT_EQ(model.cursor_visible, screen.cursor_visible);
}

TEST(SgrOf, MapsPcColoursToAnsi) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "0"},          // the terminal's own colours
      {0x1E, "0;93;44"},    // yellow on blue
      {0x17, "0;37;44"},    // white on blue
      {0x1B, "0;96;44"},    // light cyan on blue
      {0x1F, "0;97;44"},    // bright white on blue
      {0xDB, "0;96;45;5"},  // blinking light cyan on magenta
      {0x00, "0;30;40"},    // black on black
      {0x64, "0;31;43"},    // red on brown
      {0x08, "0;90;40"},    // grey on black
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SgrOf(c.attr), c.sgr) << int(c.attr);
}

TEST(Renderer, BeforeTheFirstClearWritesOnlyTheCellsTheProgramWrote) {
  TerminalModel model;
  for (auto& r : model.cells) r.assign(80, TerminalModel::Cell{"#", "0"});  // what was there
  CellScreen screen;
  const std::string heading = "===== HEADING =====";
  for (std::size_t i = 0; i < heading.size(); ++i) {
    screen.Put(1, 6 + static_cast<int>(i), static_cast<uint8_t>(heading[i]));
  }
  screen.cursor_row = 4;
  Renderer renderer;
  model.Play(renderer.Render(screen));
  EXPECT_EQ(model.clears, 0);
  EXPECT_EQ(model.Text(1), "#####" + heading + std::string(80 - 5 - heading.size(), '#'));
  EXPECT_EQ(model.Text(2), std::string(80, '#'));
  ExpectShows(model, screen);

  // Blanked again: written as blanks, not erased with what lies beyond them.
  for (std::size_t i = 0; i < heading.size(); ++i) screen.Put(1, 6 + static_cast<int>(i), ' ');
  model.Play(renderer.Render(screen));
  EXPECT_EQ(model.Text(1),
            "#####" + std::string(heading.size(), ' ') + std::string(80 - 5 - heading.size(), '#'));
}

TEST(Renderer, AClearBecomesARealClearAndOnlyChangesFollow) {
  TerminalModel model;
  for (auto& r : model.cells) r.assign(80, TerminalModel::Cell{"#", "0"});
  CellScreen screen;
  screen.Clear();
  screen.Put(25, 80, 223);  // the last cell must not scroll the terminal
  screen.Put(3, 10, 'A');
  Renderer renderer;
  model.Play(renderer.Render(screen));
  EXPECT_EQ(model.clears, 1);
  EXPECT_EQ(model.Text(2), std::string(80, ' '));
  ExpectShows(model, screen);

  EXPECT_EQ(renderer.Render(screen), "");  // nothing changed, nothing sent
  screen.Put(3, 11, 'B');
  const std::string change = renderer.Render(screen);
  EXPECT_LE(change.size(), 16u) << change;
  model.Play(change);
  EXPECT_EQ(model.clears, 1);
  ExpectShows(model, screen);
}

TEST(Renderer, InvalidateRepaintsEverything) {
  CellScreen screen;
  screen.Clear();
  screen.Put(12, 40, 'Q', 0x1E);
  Renderer renderer;
  renderer.Render(screen);
  renderer.Invalidate();
  TerminalModel fresh;  // a terminal that lost its picture
  for (auto& r : fresh.cells) r.assign(80, TerminalModel::Cell{"?", "0"});
  fresh.Play(renderer.Render(screen));
  EXPECT_EQ(fresh.clears, 1);
  ExpectShows(fresh, screen);
}

TEST(Renderer, RandomScreensPlayBackExactly) {
  std::mt19937 rng(7);
  CellScreen screen;
  screen.Clear();
  Renderer renderer;
  TerminalModel model;
  for (int round = 0; round < 50; ++round) {
    const int changes = static_cast<int>(rng() % 200);
    for (int i = 0; i < changes; ++i) {
      screen.Put(static_cast<int>(rng() % 25) + 1, static_cast<int>(rng() % 80) + 1,
                 static_cast<uint8_t>(rng() % 256), static_cast<uint8_t>(rng() % 256));
    }
    if (round % 10 == 9) screen.ScrollUp();
    screen.cursor_row = static_cast<int>(rng() % 25) + 1;
    screen.cursor_col = static_cast<int>(rng() % 80) + 1;
    screen.cursor_visible = rng() % 2 == 0;
    model.Play(renderer.Render(screen));
    ExpectShows(model, screen);
    if (HasFatalFailure()) return;
  }
}

// After the first clear a new screen is sent as the cells that differ from
// the last one; the same screen drawn again after a clear costs nothing.
TEST(Renderer, LaterClearsSendOnlyWhatDiffers) {
  auto draw = [](CellScreen& screen, const std::string& text) {
    screen.Clear();
    for (int r = 3; r <= 20; ++r) {
      for (std::size_t i = 0; i < text.size(); ++i) {
        screen.Put(r, 10 + static_cast<int>(i), static_cast<uint8_t>(text[i]));
      }
    }
    screen.cursor_row = 22;
  };
  CellScreen screen;
  Renderer renderer;
  TerminalModel model;
  draw(screen, "A report line of some length, with numbers 1234.56");
  model.Play(renderer.Render(screen));
  draw(screen, "A report line of some length, with numbers 1234.56");
  EXPECT_EQ(renderer.Render(screen), "");
  draw(screen, "A report line of some length, with numbers 1299.56");
  const std::string change = renderer.Render(screen);
  EXPECT_LE(change.size(), 18u * 10) << change;
  model.Play(change);
  draw(screen, "Short");
  model.Play(renderer.Render(screen));
  EXPECT_EQ(model.clears, 1);
  ExpectShows(model, screen);
}

// The bytes of one change on row 5 of a screen whose row 5 held `before`:
// which cursor move, gap, erase and attribute each change is sent with.
TEST(Renderer, SendsEachChangeTheShortestWay) {
  struct Text {
    const char* text;
    uint8_t attr = platform::kDefaultAttr;
  };
  struct Case {
    const char* what;
    const char* before;
    std::vector<Text> after;  // row 5 from column 1, the rest of it blank
    const char* bytes;
  };
  const Case cases[] = {
      {"one cell", "abcdef", {{"abXdef"}}, "\x1b[5;3HX"},
      {"a short gap sent as its cells", "abcdef", {{"aXcdYf"}}, "\x1b[5;2HXcdY"},
      {"a long gap moved over", "abcdefghij", {{"Xbcdefghiy"}}, "\x1b[5;1HX\x1b[8Cy"},
      {"the blank rest of a row erased", "abcdefghij", {{"ab"}}, "\x1b[5;3H\x1b[K"},
      {"a short blank rest written", "abcd", {{"abc"}}, "\x1b[5;4H "},
      {"blanks in colours written", "abcd", {{"ab"}, {"  ", 0x17}}, "\x1b[5;3H\x1b[0;37;44m  "},
      {"an erase after colours resets them first",
       "abcdefghijklmnopqrstuvwxyz",
       {{"abcdefghijklmnopqrst"}, {"X", 0x17}},
       "\x1b[5;21H\x1b[0;37;44mX\x1b[0m\x1b[K"},
      {"a row rewritten after an erase of it all",
       "abcdef",
       {{"X", 0x17}},
       "\x1b[5;1H\x1b[K\x1b[0;37;44mX"},
      {"a blank run inside a row erased",
       "abcdefghijklmnopqrstuvwxyz",
       {{"ab                      yz"}},
       "\x1b[5;3H\x1b[K\x1b[22Cyz"},
      {"a gap in other colours moved over",
       "abcd",
       {{"X"}, {"bc", 0x17}, {"Y"}},
       "\x1b[5;1HX\x1b[0;37;44mbc\x1b[0mY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellScreen screen;
    screen.Clear();
    for (int i = 0; c.before[i] != '\0'; ++i)
      screen.Put(5, 1 + i, static_cast<uint8_t>(c.before[i]));
    screen.cursor_row = 25;
    Renderer renderer;
    TerminalModel model;
    model.Play(renderer.Render(screen));
    screen.Clear();
    int col = 1;
    for (const Text& t : c.after) {
      for (int i = 0; t.text[i] != '\0'; ++i)
        screen.Put(5, col++, static_cast<uint8_t>(t.text[i]), t.attr);
    }
    screen.cursor_row = 25;
    const std::string bytes = renderer.Render(screen);
    EXPECT_EQ(bytes, std::string(c.bytes) + "\x1b[25;1H");
    model.Play(bytes);
    ExpectShows(model, screen);
  }
}

TEST(Renderer, MovesToTheNextRowByCarriageReturnAndLineFeed) {
  CellScreen screen;
  screen.Clear();
  Renderer renderer;
  renderer.Render(screen);
  screen.Put(5, 1, 'X');
  screen.Put(6, 1, 'Y');
  screen.Put(7, 2, 'Z');
  screen.cursor_row = 7;
  screen.cursor_col = 3;
  EXPECT_EQ(renderer.Render(screen), "\x1b[5;1HX\r\nY\r\n\x1b[CZ");
}

// Changes like a program's: runs of text, rows blanked to their end, a few
// colours, clears, scrolls, and the terminal's picture lost now and then. The
// first clear is the only real one unless the picture was lost; cells never
// written keep what the terminal showed before.
TEST(Renderer, ScreenLikeChangesPlayBackExactly) {
  std::mt19937 rng(11);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const uint8_t attrs[] = {platform::kDefaultAttr, platform::kDefaultAttr, 0x1E, 0x17, 0x87, 0x70};
  CellScreen screen;
  Renderer renderer;
  TerminalModel model;
  for (auto& r : model.cells) r.assign(80, TerminalModel::Cell{"#", "0"});
  const char* unwritten = "#";
  int real_clears = 0;
  bool invalidated = false;
  for (int round = 0; round < 400; ++round) {
    const int op = pick(20);
    if (round > 20 && op == 0) {
      screen.Clear(pick(4) == 0 ? attrs[pick(6)] : platform::kDefaultAttr);
    } else if (op == 1) {
      screen.ScrollUp();
    } else if (op == 2) {
      const int r = pick(25) + 1;
      for (int c = pick(80) + 1; c <= 80; ++c) screen.Put(r, c, ' ');
    }
    for (int runs = pick(6); runs > 0; --runs) {
      const int r = pick(25) + 1;
      const uint8_t attr = attrs[pick(6)];
      for (int c = pick(80) + 1, n = pick(30); n > 0 && c <= 80; ++c, --n) {
        screen.Put(r, c, pick(5) == 0 ? ' ' : static_cast<uint8_t>(pick(256)), attr);
      }
    }
    screen.cursor_row = pick(25) + 1;
    screen.cursor_col = pick(80) + 1;
    screen.cursor_visible = pick(2) == 0;
    if (round > 0 && pick(40) == 0) {
      renderer.Invalidate();
      for (auto& r : model.cells) r.assign(80, TerminalModel::Cell{"?", "0"});
      invalidated = true;
    }
    if (invalidated || (screen.clear_count() > 0 && real_clears == 0)) {
      ++real_clears;
      unwritten = " ";
      invalidated = false;
    }
    model.Play(renderer.Render(screen));
    if (HasFatalFailure()) return;
    ASSERT_EQ(model.clears, real_clears) << "round " << round;
    ExpectShows(model, screen, unwritten);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
