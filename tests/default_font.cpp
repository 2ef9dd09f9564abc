// Every test program finds the default font among the source tree's assets, as the game finds it
// among its own, whether or not a test opens an asset store before measuring text.
#include "engine/ui/font.h"

namespace {
[[maybe_unused]] const bool kDefaultFontNamed = (ar::Font::SetDefaultFile(AR_TEST_ASSETS "/Fonts/DejaVuSans.ttf"), true);
}  // namespace
