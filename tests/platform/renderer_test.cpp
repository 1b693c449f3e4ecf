// The renderer, checked by playing its bytes on a small terminal model.
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

using platform::CellScreen;
using platform::Renderer;

// Enough of an ANSI terminal to play what the renderer sends: cursor
// position, clear, SGR, cursor visibility, UTF-8 text with pending wrap.
struct TerminalModel {
  struct Cell {
    std::string text = " ";
    std::string sgr = "0";
  };
  std::vector<std::vector<Cell>> cells = std::vector<std::vector<Cell>>(25, std::vector<Cell>(80));
  int row = 1, col = 1;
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
        const std::string params = bytes.substr(i + 2, j - i - 2);
        const char final = bytes[j];
        if (final == 'H') {
          const auto semi = params.find(';');
          row = params.empty() ? 1 : std::stoi(params.substr(0, semi));
          col = semi == std::string::npos ? 1 : std::stoi(params.substr(semi + 1));
        } else if (final == 'J') {
          EXPECT_EQ(params, "2");
          for (auto& r : cells) r.assign(80, Cell{" ", sgr});
          ++clears;
        } else if (final == 'm') {
          sgr = params.empty() ? "0" : params;
        } else if (final == 'h' || final == 'l') {
          EXPECT_EQ(params, "?25");
          cursor_visible = final == 'h';
        } else {
          ADD_FAILURE() << "unexpected sequence " << params << final;
        }
        i = j + 1;
        continue;
      }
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

  std::string Text(int r) const {
    std::string text;
    for (const Cell& c : cells[r - 1]) text += c.text;
    return text;
  }
};

// Every written cell of `screen` must show in the model with its colours.
void ExpectShows(const TerminalModel& model, const CellScreen& screen) {
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const platform::Cell& cell = screen.At(r, c);
      if (!cell.written) continue;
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

}  // namespace
