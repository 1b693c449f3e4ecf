// The banner page, cell by cell, and the banner program on the in-memory
// terminal.
#include "splash/banner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/display.h"
#include "splash/font8x8.h"
#include "tests/splash/cells.h"
#include "tests/support/scripted_terminal.h"

namespace {

using platform::CellScreen;
using splash_testing::Picture;
using splash_testing::SameCells;

constexpr uint8_t kFrameAttr = 30;     // yellow on blue
constexpr uint8_t kLettersAttr = 219;  // blinking light cyan on magenta
constexpr uint8_t kShade = 176;

// The large letters of `text` at `row`, `col` as the font draws them.
void PutLetters(CellScreen& screen, std::string_view text, int row, int col) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const splash::Glyph& glyph = splash::Font8x8[static_cast<uint8_t>(text[i])];
    for (int r = 0; r < 8; ++r) {
      for (int b = 0; b < 8; ++b) {
        if ((glyph[r] << b) & 0x80) {
          screen.Put(row + r, col + 8 * static_cast<int>(i) + b, kShade, kLettersAttr);
        }
      }
    }
  }
}

void PutText(CellScreen& screen, int row, int col, std::string_view text, uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    screen.Put(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
  }
}

CellScreen ExpectedPage() {
  CellScreen page;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      uint8_t ch = ' ';
      if (c == 1 || c == 80) ch = 186;
      if (r == 1) ch = c == 1 ? 201 : c == 80 ? 187 : 205;
      if (r == 25) ch = c == 1 ? 200 : c == 80 ? 188 : 205;
      page.Put(r, c, ch, kFrameAttr);
    }
  }
  PutLetters(page, "BIO-", 2, 24);
  PutLetters(page, "DIGESTER", 9, 8);
  // Centred at column 40 - length \ 2.
  PutText(page, 17, 13, "Welcome to TAMBRO three COMPARTMENTs SIMULATION program", 23);
  PutText(page, 25, 28, "[ The tambro developers ]", 27);
  PutText(page, 19, 27, "Part of the tambro project", 27);
  PutText(page, 21, 24, "Maintained by the tambro project", 31);
  PutText(page, 22, 26, "Source: the tambro repository", 31);
  PutText(page, 23, 24, "Issues: the tambro issue tracker", 31);
  return page;
}

TEST(BannerPage, IsTheFrameTheLargeLettersAndTheSixLines) {
  CellScreen screen = splash_testing::MarkedScreen();
  splash::DrawBannerPage(screen);
  SCOPED_TRACE("large letters:" + Picture(screen, kShade, 2, 16, 8, 71));
  EXPECT_TRUE(SameCells(screen, ExpectedPage()));
  EXPECT_FALSE(screen.cursor_visible);
  EXPECT_EQ(screen.clear_count(), 1u) << "the terminal is cleared before the page is drawn";

  // The large letters lie in their rectangles, rows 2-9 and 9-16; on row 9,
  // shared by both words, the upper one leaves its bottom row clear.
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      if (screen.At(r, c).attr != kLettersAttr) continue;
      EXPECT_EQ(screen.At(r, c).ch, kShade);
      const bool upper = r >= 2 && r <= 8 && c >= 24 && c <= 55;
      const bool lower = r >= 9 && r <= 16 && c >= 8 && c <= 71;
      EXPECT_TRUE(upper || lower) << "row " << r << " column " << c;
    }
  }
  // The top row of D, I, G, E, S, T, E, R each has pixels on row 9.
  for (int i = 0; i < 8; ++i) {
    bool any = false;
    for (int c = 8 + 8 * i; c < 16 + 8 * i; ++c) any = any || screen.At(9, c).ch == kShade;
    EXPECT_TRUE(any) << "letter " << i + 1 << " of DIGESTER on row 9";
  }
}

TEST(BannerPage, TheTextsStayInsideTheFrameButTheAuthorsLine) {
  CellScreen screen;
  splash::DrawBannerPage(screen);
  // Row 25 keeps its frame on both sides of the authors line.
  EXPECT_EQ(screen.At(25, 1).ch, 200);
  EXPECT_EQ(screen.At(25, 27).ch, 205);
  EXPECT_EQ(screen.At(25, 28).ch, '[');
  EXPECT_EQ(screen.At(25, 52).ch, ']');
  EXPECT_EQ(screen.At(25, 53).ch, 205);
  EXPECT_EQ(screen.At(25, 80).ch, 188);
  for (int r = 17; r <= 23; ++r) {
    EXPECT_EQ(screen.At(r, 1).ch, 186) << "row " << r;
    EXPECT_EQ(screen.At(r, 80).ch, 186) << "row " << r;
  }
}

TEST(ShowBanner, DrawsThePageInOneWriteDropsEarlyKeysAndEndsOnTheNextKey) {
  testing_support::ScriptedTerminal terminal("early keys\x1b[A");  // typed before the page
  terminal.Type("k");
  terminal.Type("later");
  platform::Display display(terminal);
  EXPECT_EQ(splash::ShowBanner(display), (platform::Key{'k', 0x25}));
  EXPECT_EQ(terminal.writes(), 1);
  EXPECT_TRUE(SameCells(display.screen(), ExpectedPage()));
  const std::string& out = terminal.output();
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u) << "starts by clearing the terminal";
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos) << "hides the cursor";
  EXPECT_NE(out.find("\x1b[0;96;45;5m\xe2\x96\x91"), std::string::npos)
      << "blinking light cyan on magenta light shades";
  // The key after "k" is still waiting: the banner took one key only.
  EXPECT_EQ(display.ReadKey().ch, 'l');
}

TEST(ShowBanner, EndsWithInputClosedWhenNoKeyComesAfterThePage) {
  testing_support::ScriptedTerminal terminal("typed before the page");
  platform::Display display(terminal);
  EXPECT_THROW(splash::ShowBanner(display), platform::InputClosed);
  EXPECT_EQ(terminal.writes(), 1);
}

}  // namespace
