// Fonts for interface text: a TrueType file baked once into a glyph atlas (an alpha texture) at a
// fixed pixel size, then scaled to any font size. Covers printable ASCII, Latin-1 and a few
// symbols the game prints; any other character shows as '?'.
//
// Sizes are em sizes in canvas units: a 60-unit font has its em square 60 units tall. Measuring
// uses the same advances and kerning as drawing, so a measured width is the drawn width.
// Depends on: render/draw_list.h (Texture2D), stb_truetype (in font.cpp only). A font is
// immutable after loading and may be shared; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/render/draw_list.h"

namespace ar {

// Decodes one UTF-8 character at `i` and moves `i` past it; malformed bytes read as U+FFFD.
uint32_t NextCodepoint(std::string_view s, size_t& i);

struct Glyph {
  // Atlas texels of the glyph's box.
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  // Box relative to the pen on the baseline, in baked pixels, y down.
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float advance = 0;  // baked pixels
};

// One line of laid-out text: bytes [begin, end) of the string and its width.
struct TextLine {
  size_t begin = 0;
  size_t end = 0;
  float width = 0;
};

class Font {
 public:
  static constexpr const char* kAssetType = "Font";
  static constexpr float kBakeSize = 64.0f;
  // The font text uses when it names none: DejaVu Sans, shipped with the game's assets.
  static constexpr const char* kDefaultAsset = "Fonts/DejaVuSans.ttf";

  // Loads and bakes a TrueType file; null with `err` naming the file and the problem.
  static std::shared_ptr<const Font> Load(const std::string& file, std::string name, std::string& err);
  // Same from the file's bytes; `err` says what is wrong (the caller names the file).
  static std::shared_ptr<const Font> FromMemory(const std::vector<unsigned char>& data, std::string name,
                                                std::string& err);
  // Where Default() reads kDefaultAsset from; the first asset store to register its loaders names
  // its own file (later calls change nothing once the default has loaded).
  static void SetDefaultFile(const std::string& file);
  // DejaVu Sans, loaded once. When that file is missing the error is logged once by the caller
  // that sees `Default()` return a font with valid() false; text then measures 0 and draws nothing.
  static std::shared_ptr<const Font> Default();
  static const std::string& DefaultError();

  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const std::string& name() const { return name_; }
  bool valid() const { return valid_; }
  const Texture2D& atlas() const { return atlas_; }

  // The glyph drawn for a character ('?' for one the atlas lacks).
  const Glyph& GlyphFor(uint32_t codepoint) const;
  // Kerning between two characters at the bake size (printable ASCII pairs only).
  float Kerning(uint32_t left, uint32_t right) const;

  // Vertical metrics at `size`: ascent above the baseline, descent below it (positive), and
  // the distance between two baselines.
  float Ascent(float size) const { return ascent_ * size; }
  float Descent(float size) const { return descent_ * size; }
  float LineHeight(float size) const { return line_height_ * size; }

  // Splits text into lines at '\n' and, when wrap_width > 0, at spaces (or inside a word that
  // is longer than a line). `out` is cleared first and keeps its capacity.
  void BreakLines(std::string_view text, float size, float wrap_width, std::vector<TextLine>& out) const;
  // Width of the widest line and the height of all lines.
  Vec2 Measure(std::string_view text, float size, float wrap_width = 0) const;

 private:
  Font() = default;
  float Advance(uint32_t prev, uint32_t cp, float size) const;

  std::string name_;
  bool valid_ = false;
  Texture2D atlas_;
  // Per-em-unit metrics (multiply by a size).
  float ascent_ = 0, descent_ = 0, line_height_ = 0;
  std::array<Glyph, 256> latin_{};        // U+0000..U+00FF
  std::array<bool, 256> has_latin_{};
  std::vector<std::pair<uint32_t, Glyph>> extra_;  // sorted by code point
  std::vector<float> ascii_kern_;         // 95 x 95, baked pixels
};

using FontPtr = std::shared_ptr<const Font>;

}  // namespace ar
