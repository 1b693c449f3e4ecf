/*
 * Draws a title box from column 10 to column 74 out of half-block characters, starting at row 1.
 * SetTitle has to come first, since the number of title rows and the centring are both taken from
 * TitleData. Each helper ends its own line, so the order of the calls alone places the rows.
 */
#include "shell/title_frame.h"

#include <cmath>

namespace shell {

namespace {
constexpr char kLowerHalf = static_cast<char>(220);
constexpr char kLeftHalf = static_cast<char>(221);
constexpr char kRightHalf = static_cast<char>(222);
constexpr char kUpperHalf = static_cast<char>(223);
constexpr int kLeftCol = 10, kRightCol = 74, kInnerWidth = 63;

void Edge(Console& console, char block) {
  console.Tab(kLeftCol);
  console.Print(std::string(kRightCol - kLeftCol + 1, block));
  console.EndLine();
}

void BlankFramedRow(Console& console) {
  console.Tab(kLeftCol);
  console.Print(std::string(1, kLeftHalf));
  console.Print(std::string(kInnerWidth, ' '));
  console.Print(std::string(1, kRightHalf));
  console.EndLine();
}

void TitleRows(Console& console, const TitleData& title) {
  const int lines = static_cast<int>(std::lround(title.BaseRow));
  // The left margin is the smaller one when the two differ; a title too long
  // for the frame gets none.
  const int margin = (kInnerWidth - static_cast<int>(std::lround(title.TitleLen))) / 2;
  for (int i = 1; i <= lines && i < static_cast<int>(title.TitleText.size()); ++i) {
    console.Tab(kLeftCol);
    console.Print(std::string(1, kLeftHalf));
    // For a 35-character title the margin is (63 - 35) / 2 = 14. The test matters because a
    // negative count would turn into a huge string size.
    if (margin > 0) console.Print(std::string(margin, ' '));
    console.Print(title.TitleText[i]);
    // Tab pads the right side, again 14 blanks for that title. Text of more than 63 characters is
    // already past column 74, so the border then lands on the next row.
    console.Tab(kRightCol);
    console.Print(std::string(1, kRightHalf));
    console.EndLine();
  }
}
}  // namespace

void SetTitle(TitleData& title, const std::string& text) {
  title.BaseRow = 1;
  title.TitleText[1] = text;
  title.TitleLen = static_cast<float>(text.size());
}

void DrawTitleFrame(Console& console, const TitleData& title) {
  console.Locate(1, 1);
  Edge(console, kLowerHalf);
  BlankFramedRow(console);
  TitleRows(console, title);
  BlankFramedRow(console);
  Edge(console, kUpperHalf);
}

void DrawCompactTitleFrame(Console& console, const TitleData& title) {
  console.Locate(1, 1);
  Edge(console, kLowerHalf);
  TitleRows(console, title);
  Edge(console, kUpperHalf);
}

void WaitAnyKey(Console& console) {
  console.Locate(24, 20);
  console.Print("Press any key to continue..");
  console.ReadKey();
}

}  // namespace shell
