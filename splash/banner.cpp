#include "splash/banner.h"

#include <cstddef>
#include <string_view>

#include "splash/bwindow.h"
#include "splash/screen_primitives.h"

namespace splash {

namespace {

// Colour numbers of the PC text screen.
enum Colour {
  kBlue = 1,
  kMagenta = 5,
  kWhite = 7,
  kLightCyan = 11,
  kYellow = 14,
  kBrightWhite = 15,
  kBlink = 16,  // added to a foreground colour
};

constexpr int kVideoPage = 0;
constexpr int kRetraceWait = 0;
constexpr std::string_view kShade = "\xB0";  // code 176, the light shade

struct TextLine {
  int row;
  std::string_view text;
  int foreground;
};

// In the order they are written; all on blue.
constexpr TextLine kLines[] = {
    {17, "Welcome to TAMBRO three COMPARTMENTs SIMULATION program", kWhite},
    {25, "[ The tambro developers ]", kLightCyan},
    {19, "Part of the tambro project", kLightCyan},
    {21, "Maintained by the tambro project", kBrightWhite},
    {22, "Source: the tambro repository", kBrightWhite},
    {23, "Issues: the tambro issue tracker", kBrightWhite},
};

// The column that centres `width` columns on the 80-column screen.
int CentredColumn(std::size_t width) {
  return 40 - static_cast<int>(width) / 2;
}

constexpr int kLetterWidth = 8;

}  // namespace

void DrawBannerPage(platform::CellScreen& screen) {
  screen.cursor_visible = false;
  screen.Clear(platform::kDefaultAttr);
  DrawWindow(screen, 2, 2, 24, 79, kYellow, kBlue, kVideoPage, kRetraceWait);

  const uint8_t letters = MakeAttr(kLightCyan + kBlink, kMagenta);
  constexpr std::string_view kFirst = "BIO-";
  constexpr std::string_view kSecond = "DIGESTER";
  BigText(screen, kFirst, kShade, 2, CentredColumn(kFirst.size() * kLetterWidth), letters);
  BigText(screen, kSecond, kShade, 9, CentredColumn(kSecond.size() * kLetterWidth), letters);

  for (const TextLine& line : kLines) {
    VideoPrint(screen, line.text, line.row, CentredColumn(line.text.size()),
               MakeAttr(line.foreground, kBlue), kVideoPage, kRetraceWait);
  }
}

platform::Key ShowBanner(platform::Display& display) {
  DrawBannerPage(display.screen());
  // The keys typed so far go before the page reaches the terminal, which
  // happens as the wait begins: a key typed once the page shows is never lost.
  FlushKeys(display);
  return WaitKey(display);  // any key ends the banner
}

}  // namespace splash
