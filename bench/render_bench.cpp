// The cost of showing a screen: time per render and bytes sent to the terminal.
#include <benchmark/benchmark.h>

#include "platform/cell_screen.h"
#include "platform/renderer.h"

namespace {

// A screen full of text, like a report: every cell written.
platform::CellScreen FullScreen() {
  platform::CellScreen screen;
  screen.Clear();
  for (int r = 1; r <= platform::CellScreen::kRows; ++r) {
    for (int c = 1; c <= platform::CellScreen::kCols; ++c) {
      screen.Put(r, c, static_cast<uint8_t>('!' + (r * 7 + c) % 90));
    }
  }
  return screen;
}

// A whole screen drawn after a clear, as every new screen of the program is.
void BM_RenderFullScreen(benchmark::State& state) {
  const platform::CellScreen screen = FullScreen();
  std::size_t bytes = 0;
  for (auto _ : state) {
    platform::Renderer renderer;
    const std::string out = renderer.Render(screen);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderFullScreen);

// One changed field on a screen already shown, as an edited value is.
void BM_RenderOneField(benchmark::State& state) {
  platform::CellScreen screen = FullScreen();
  platform::Renderer renderer;
  renderer.Render(screen);
  std::size_t bytes = 0;
  uint8_t digit = '0';
  for (auto _ : state) {
    for (int c = 60; c < 70; ++c) screen.Put(9, c, digit);
    digit = digit == '9' ? '0' : static_cast<uint8_t>(digit + 1);
    const std::string out = renderer.Render(screen);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderOneField);

}  // namespace
