// The banner page: a framed blue screen, "BIO-" and "DIGESTER" in large
// blinking letters, and six centred lines of text.
#pragma once

#include "platform/cell_screen.h"
#include "platform/display.h"
#include "platform/keys.h"

namespace splash {

// Draws the whole page into `screen`, the cursor hidden.
void DrawBannerPage(platform::CellScreen& screen);

// The banner program: draws the page, shows it in one write, discards the
// keys typed meanwhile and waits for one more key, which it gives back.
// Throws platform::InputClosed when the input ends first.
platform::Key ShowBanner(platform::Display& display);

}  // namespace splash
