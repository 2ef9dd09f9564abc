// Interface text: a string drawn in its layout rectangle with a font size, a colour (alpha
// included) and one of nine alignments. Lines break at '\n'; with horizontalOverflow set to Wrap
// they also break at spaces to fit the rectangle's width. Text that does not fit vertically is
// drawn anyway (overflowing the rectangle), never cut.
// Depends on: ui/graphic.h, ui/font.h. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "engine/ui/font.h"
#include "engine/ui/graphic.h"

namespace ar {

enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight,
};

enum class HorizontalWrapMode { Wrap, Overflow };

class Text final : public Graphic {
  AR_COMPONENT(Text)
 public:
  std::string text;
  int fontSize = 14;  // em size in canvas units
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Overflow;
  FontPtr font;  // none: the default font (Font::kDefaultAsset)
  // A copy of the text drawn first in this colour, shifted by shadowOffset canvas units (x
  // right, y up), so light lettering stays readable on a light scene. Alpha 0: no shadow.
  Color shadowColor{0, 0, 0, 0};
  Vec2 shadowOffset{4, -4};

  Text() { color = Color(0.196f, 0.196f, 0.196f, 1); }

  const Font& drawnFont() const;
  // Size the text would take unwrapped: the widest line and the height of all lines.
  float preferredWidth() const;
  float preferredHeight() const;

  void SetMainTexture(TexturePtr) override {}
};

// Measures a string at a font size (canvas units) with a font, or DejaVu Sans when none.
Vec2 MeasureText(std::string_view text, float font_size, const Font* font = nullptr, float wrap_width = 0);

}  // namespace ar

AR_ENUM_NAMES(ar::TextAnchor, "UpperLeft", "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter", "MiddleRight",
              "LowerLeft", "LowerCenter", "LowerRight");
AR_ENUM_NAMES(ar::HorizontalWrapMode, "Wrap", "Overflow");
