// DrawWindow: the double-line frame around an interior of blanks.
#include "splash/bwindow.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "tests/splash/cells.h"

namespace {

using platform::CellScreen;
using splash::DrawWindow;
using splash_testing::MarkedScreen;
using splash_testing::SameCells;

// The frame characters of code page 437.
constexpr uint8_t kTopLeft = 201, kHorizontal = 205, kTopRight = 187, kVertical = 186,
                  kBottomLeft = 200, kBottomRight = 188;

TEST(DrawWindow, TheBannersWindowFramesTheWholeScreen) {
  CellScreen screen = MarkedScreen();
  DrawWindow(screen, 2, 2, 24, 79, 14, 1, 0, 0);

  constexpr uint8_t kYellowOnBlue = 30;
  CellScreen expected;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      uint8_t ch = ' ';
      if (r == 1) ch = c == 1 ? kTopLeft : c == 80 ? kTopRight : kHorizontal;
      if (r == 25) ch = c == 1 ? kBottomLeft : c == 80 ? kBottomRight : kHorizontal;
      if (r > 1 && r < 25 && (c == 1 || c == 80)) ch = kVertical;
      expected.Put(r, c, ch, kYellowOnBlue);
    }
  }
  EXPECT_TRUE(SameCells(screen, expected));
  EXPECT_FALSE(screen.cursor_visible);
}

TEST(DrawWindow, AOneCellInteriorIsAThreeByThreeFrameWithOneBlankAndNothingAround) {
  CellScreen screen = MarkedScreen();
  DrawWindow(screen, 10, 20, 10, 20, 15, 4, 0, 0);

  constexpr uint8_t kWhiteOnRed = 4 * 16 + 15;
  CellScreen expected = MarkedScreen();
  const uint8_t rows[3][3] = {{kTopLeft, kHorizontal, kTopRight},
                              {kVertical, ' ', kVertical},
                              {kBottomLeft, kHorizontal, kBottomRight}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) expected.Put(9 + r, 19 + c, rows[r][c], kWhiteOnRed);
  }
  EXPECT_TRUE(SameCells(screen, expected));
}

TEST(DrawWindow, ErasesWhatWasInsideAndDrawsTheBottomLineLast) {
  CellScreen screen = MarkedScreen();
  DrawWindow(screen, 4, 31, 6, 34, 23, 2, 0, 0);  // blinking white on green: 128 + 32 + 7
  CellScreen expected = MarkedScreen();
  for (int r = 3; r <= 7; ++r) {
    for (int c = 30; c <= 35; ++c) {
      uint8_t ch = ' ';
      if (c == 30 || c == 35) ch = kVertical;
      if (r == 3) ch = c == 30 ? kTopLeft : c == 35 ? kTopRight : kHorizontal;
      if (r == 7) ch = c == 30 ? kBottomLeft : c == 35 ? kBottomRight : kHorizontal;
      expected.Put(r, c, ch, 167);
    }
  }
  EXPECT_TRUE(SameCells(screen, expected));

  // With the bottom two rows above the top, the top and the bottom line fall
  // on the same row, and the bottom line, drawn last, is what stays.
  screen = MarkedScreen();
  DrawWindow(screen, 5, 10, 3, 12, 14, 1, 0, 0);
  expected = MarkedScreen();
  const uint8_t bottom[] = {kBottomLeft, kHorizontal, kHorizontal, kHorizontal, kBottomRight};
  for (int i = 0; i < 5; ++i) expected.Put(4, 9 + i, bottom[i], 30);
  EXPECT_TRUE(SameCells(screen, expected));
}

TEST(DrawWindow, AWindowBeyondTheScreenIsCutAtItsEdges) {
  // The frame of an interior as large as the screen lies outside it: only the
  // blanks are left, and no frame line wraps into a neighbouring row.
  for (const auto& [top, left, bottom, right] :
       {std::array{1, 1, 25, 80}, std::array{INT_MIN, INT_MIN, INT_MAX, INT_MAX}}) {
    CellScreen screen = MarkedScreen();
    DrawWindow(screen, top, left, bottom, right, 14, 1, 0, 0);
    CellScreen expected;
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) expected.Put(r, c, ' ', 30);
    }
    EXPECT_TRUE(SameCells(screen, expected)) << top << " " << left << " " << bottom << " " << right;
  }
}

}  // namespace
