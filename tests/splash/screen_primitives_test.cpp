// The screen primitives: attributes, text and large letters in the cell
// screen, and the keyboard.
#include "splash/screen_primitives.h"

#include <gtest/gtest.h>

#include <string>

#include "splash/font8x8.h"
#include "tests/splash/cells.h"
#include "tests/support/scripted_terminal.h"

namespace {

using platform::CellScreen;
using splash::BigText;
using splash::MakeAttr;
using splash::VideoPrint;
using splash_testing::kMarkAttr;
using splash_testing::kMarkChar;
using splash_testing::MarkedScreen;
using splash_testing::SameCells;

TEST(MakeAttr, ComposesForegroundBackgroundAndBlink) {
  const struct {
    int fg, bg, attr;
  } cases[] = {
      {14, 1, 30},   // yellow on blue
      {27, 5, 219},  // blinking light cyan on magenta
      {7, 1, 23},    // white on blue
      {11, 1, 27},   // light cyan on blue
      {15, 1, 31},   // bright white on blue
      {7, 0, 7},     // the terminal's own colours
      {16, 0, 128},  // blinking black on black
      {7, 8, 135},   // a background of 8-15 sets bit 7 too
      {14, 9, 158},  // 9 * 16 + 14
      {0, 15, 240},  // 15 * 16
      {23, 8, 7},    // both bit 7s: the sum 263 keeps its low byte
      {46, 17, 30},  // only the low bits of each colour count: 14 on 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeAttr(c.fg, c.bg), c.attr) << "MakeAttr(" << c.fg << ", " << c.bg << ")";
  }
}

TEST(VideoPrint, FillsTheBottomRowWithoutScrolling) {
  CellScreen screen = MarkedScreen();
  std::string text;
  for (int i = 0; i < 80; ++i) text += static_cast<char>('A' + i % 26);
  VideoPrint(screen, text, 25, 1, 30, 0, 0);

  CellScreen expected = MarkedScreen();
  for (int c = 1; c <= 80; ++c) expected.Put(25, c, static_cast<uint8_t>('A' + (c - 1) % 26), 30);
  EXPECT_TRUE(SameCells(screen, expected));
  EXPECT_EQ(screen.cursor_row, 1);  // the cursor does not move
  EXPECT_EQ(screen.cursor_col, 1);
}

TEST(VideoPrint, GoesOnAtTheStartOfTheNextRowAndStopsAfterTheLastCell) {
  CellScreen screen = MarkedScreen();
  VideoPrint(screen, "ABCDEFGHIJ", 3, 75, 0x1F, 0, 0);
  VideoPrint(screen, "WXYZ", 25, 78, 0x2E, 0, 0);
  VideoPrint(screen, "\xC9\xCD\xB0", 10, 1, 219, 0, 0);  // codes above 127 as they are

  CellScreen expected = MarkedScreen();
  for (int i = 0; i < 6; ++i) expected.Put(3, 75 + i, static_cast<uint8_t>('A' + i), 0x1F);
  for (int i = 0; i < 4; ++i) expected.Put(4, 1 + i, static_cast<uint8_t>('G' + i), 0x1F);
  expected.Put(25, 78, 'W', 0x2E);
  expected.Put(25, 79, 'X', 0x2E);
  expected.Put(25, 80, 'Y', 0x2E);
  expected.Put(10, 1, 201, 219);
  expected.Put(10, 2, 205, 219);
  expected.Put(10, 3, 176, 219);
  EXPECT_TRUE(SameCells(screen, expected));
}

TEST(VideoPrint, WritesNothingForAnEmptyTextOrOutsideTheScreen) {
  CellScreen screen = MarkedScreen();
  VideoPrint(screen, "", 5, 5, 30, 0, 0);
  VideoPrint(screen, "far away", 26, 1, 30, 0, 0);
  VideoPrint(screen, "far away", 2000000000, 2000000000, 30, 0, 0);
  VideoPrint(screen, "before", -1000000000, 1, 30, 0, 0);
  EXPECT_TRUE(SameCells(screen, MarkedScreen()));
  EXPECT_EQ(screen.clear_count(), 0u);
}

TEST(VideoPrint, PageAndRetraceChangeNothing) {
  CellScreen plain = MarkedScreen();
  CellScreen other = MarkedScreen();
  VideoPrint(plain, "same cells", 12, 30, 27, 0, 0);
  VideoPrint(other, "same cells", 12, 30, 27, 3, 1);
  EXPECT_TRUE(SameCells(other, plain));
}

// The capital L as drawn in the font: two columns down the left of the top
// seven rows, and the bottom stroke seven pixels wide on the seventh row.
void ExpectCapitalL(const CellScreen& screen, int row, int col, uint8_t ch, uint8_t attr) {
  CellScreen expected = MarkedScreen();
  for (int r = 0; r < 6; ++r) {
    expected.Put(row + r, col, ch, attr);
    expected.Put(row + r, col + 1, ch, attr);
  }
  for (int c = 0; c < 7; ++c) expected.Put(row + 6, col + c, ch, attr);
  EXPECT_TRUE(SameCells(screen, expected));
}

TEST(BigText, WritesOnlyTheSetPixelsTopRowFirstLeftmostPixelFromBitSeven) {
  CellScreen screen = MarkedScreen();
  BigText(screen, "L", "\xB0", 5, 10, 219);
  ExpectCapitalL(screen, 5, 10, 176, 219);
  // Left on the last cell written: the end of the bottom stroke.
  EXPECT_EQ(screen.cursor_row, 11);
  EXPECT_EQ(screen.cursor_col, 16);
}

TEST(BigText, FillIsTheFirstCharacterOrTheFullBlockAndCodesCountModulo128) {
  {
    CellScreen screen = MarkedScreen();
    BigText(screen, "L", "xyz", 1, 1, 0x1E);
    ExpectCapitalL(screen, 1, 1, 'x', 0x1E);
  }
  {
    CellScreen screen = MarkedScreen();
    BigText(screen, "L", "", 1, 1, 0x1E);
    ExpectCapitalL(screen, 1, 1, 219, 0x1E);
  }
  {
    CellScreen screen = MarkedScreen();
    BigText(screen, "\xCC", "*", 1, 1, 0x1E);  // 204 AND 127 = 76, the L
    ExpectCapitalL(screen, 1, 1, '*', 0x1E);
  }
  CellScreen screen = MarkedScreen();
  BigText(screen, "", "*", 1, 1, 0x1E);
  EXPECT_TRUE(SameCells(screen, MarkedScreen()));
}

TEST(BigText, FourLettersCoverTheirThirtyTwoColumnsAndEightRowsAndNothingElse) {
  CellScreen screen = MarkedScreen();
  BigText(screen, "BIO-", "\xB0", 2, 24, 219);

  CellScreen expected = MarkedScreen();
  const std::string text = "BIO-";
  int set_pixels = 0;
  for (int i = 0; i < 4; ++i) {
    const splash::Glyph& glyph = splash::Font8x8[static_cast<uint8_t>(text[i])];
    for (int r = 0; r < 8; ++r) {
      for (int b = 0; b < 8; ++b) {
        if (((glyph[r] >> (7 - b)) & 1) == 0) continue;
        expected.Put(2 + r, 24 + 8 * i + b, 176, 219);
        ++set_pixels;
      }
    }
  }
  ASSERT_GT(set_pixels, 60) << "the letters are drawn";
  EXPECT_TRUE(SameCells(screen, expected)) << splash_testing::Picture(screen, 176, 1, 11, 20, 60);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      if (r >= 2 && r <= 9 && c >= 24 && c <= 55) continue;
      ASSERT_EQ(screen.At(r, c).ch, kMarkChar) << "row " << r << " column " << c;
      ASSERT_EQ(screen.At(r, c).attr, kMarkAttr) << "row " << r << " column " << c;
    }
  }
}

TEST(BigText, LettersPartlyOffTheScreenAreCutNotWrapped) {
  CellScreen screen = MarkedScreen();
  BigText(screen, "LL", "#", 20, 75, 30);
  CellScreen expected = MarkedScreen();
  for (int r = 20; r <= 25; ++r) {
    expected.Put(r, 75, '#', 30);
    expected.Put(r, 76, '#', 30);
  }
  EXPECT_TRUE(SameCells(screen, expected));  // the second L lies beyond column 80
  EXPECT_EQ(screen.cursor_row, 25);
  EXPECT_EQ(screen.cursor_col, 76);

  BigText(screen, "L", "#", -2000000000, 2000000000, 30);
  EXPECT_TRUE(SameCells(screen, expected));
}

TEST(Keyboard, FlushKeysDropsWhatWasTypedBeforeAndWaitKeyGivesCharacterAndScanCode) {
  testing_support::ScriptedTerminal terminal("typed early\x1b[A");
  terminal.Type("q");         // typed while the program waits
  terminal.Type("\x1b[B\r");  // and later still
  platform::Display display(terminal);
  splash::FlushKeys(display);
  EXPECT_EQ(splash::WaitKey(display), (platform::Key{'q', 0x10}));
  EXPECT_EQ(splash::WaitKey(display), (platform::Key{0, platform::scan::kDown}));
  EXPECT_EQ(splash::WaitKey(display), platform::kEnterKey);
  EXPECT_THROW(splash::WaitKey(display), platform::InputClosed);
}

}  // namespace
