// Helpers of the banner tests: a screen marked in every cell, so that a test
// sees each cell a routine writes, and a comparison of whole screens of cells.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "platform/cell_screen.h"

namespace splash_testing {

using platform::CellScreen;

inline constexpr uint8_t kMarkChar = '~';
inline constexpr uint8_t kMarkAttr = 0x42;  // red on green: used by nothing on the page

inline CellScreen MarkedScreen() {
  CellScreen screen;
  for (int r = 1; r <= CellScreen::kRows; ++r) {
    for (int c = 1; c <= CellScreen::kCols; ++c) screen.Put(r, c, kMarkChar, kMarkAttr);
  }
  return screen;
}

// Every cell of `actual` as in `expected`: character, attribute and whether
// it was written. Lists the first differences.
inline ::testing::AssertionResult SameCells(const CellScreen& actual, const CellScreen& expected) {
  std::ostringstream out;
  int differences = 0;
  for (int r = 1; r <= CellScreen::kRows; ++r) {
    for (int c = 1; c <= CellScreen::kCols; ++c) {
      const platform::Cell& a = actual.At(r, c);
      const platform::Cell& e = expected.At(r, c);
      if (a == e) continue;
      if (++differences <= 12) {
        out << "\n  row " << r << " column " << c << ": char " << int{a.ch} << " attr "
            << int{a.attr} << (a.written ? "" : " unwritten") << ", expected char " << int{e.ch}
            << " attr " << int{e.attr} << (e.written ? "" : " unwritten");
      }
    }
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << " cells differ:" << out.str();
}

// Rows `top` to `bottom`, columns `left` to `right` as a picture: '#' where
// a cell holds `ch`, '.' elsewhere. For looking at large letters.
inline std::string Picture(const CellScreen& screen, uint8_t ch, int top, int bottom, int left,
                           int right) {
  std::string out;
  for (int r = top; r <= bottom; ++r) {
    out += '\n';
    for (int c = left; c <= right; ++c) out += screen.At(r, c).ch == ch ? '#' : '.';
  }
  return out;
}

}  // namespace splash_testing
