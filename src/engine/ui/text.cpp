/*
 * Lists the text fields for reflection and measures strings, falling back to the default font
 * wherever none is set.
 */
#include "engine/ui/text.h"

namespace ar {

void Text::Reflect(FieldTable<Text>& t) {
  ReflectGraphic(t);
  t.Field("text", &Text::text)
      .Field("fontSize", &Text::fontSize)
      .Field("alignment", &Text::alignment)
      .Field("horizontalOverflow", &Text::horizontalOverflow)
      .Field("font", &Text::font)
      .Field("shadowColor", &Text::shadowColor)
      .Field("shadowOffset", &Text::shadowOffset);
}

const Font& Text::drawnFont() const { return font ? *font : *Font::Default(); }

// No wrap width is passed, so a Text whose overflow mode is Wrap still reports its unwrapped size
// here.
float Text::preferredWidth() const { return drawnFont().Measure(text, static_cast<float>(fontSize)).x; }
float Text::preferredHeight() const { return drawnFont().Measure(text, static_cast<float>(fontSize)).y; }

Vec2 MeasureText(std::string_view text, float font_size, const Font* font, float wrap_width) {
  const Font& f = font ? *font : *Font::Default();
  return f.Measure(text, font_size, wrap_width);
}

}  // namespace ar
