/*
 * Bakes the bytes of a TrueType file into one glyph atlas with lookup tables, then decodes,
 * measures and wraps UTF-8 text against them. Loading ends in FromMemory, which fills the whole
 * font before handing it out as const. The default font is loaded once and its result kept, so
 * SetDefaultFile has to run before the first Default or DefaultError call. Measuring goes from
 * Measure through BreakLines to Advance, which scales baked pixels to the requested size.
 */
#include "engine/ui/font.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

// The implementation is static so another module baking its own text cannot collide with it.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

namespace ar {

namespace {

// Characters beyond Latin-1 that the interface prints.
constexpr int kExtraCodepoints[] = {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026,
                                    0x20AC, 0x2190, 0x2191, 0x2192, 0x2193, 0x2605, 0x2606, 0x2713,
                                    0x2715, 0x2764, 0xFFFD};
constexpr int kAsciiFirst = 32;
constexpr int kAsciiCount = 95;  // 32..126

Glyph FromPacked(const stbtt_packedchar& p) {
  Glyph g;
  g.u0 = p.x0;
  g.v0 = p.y0;
  g.u1 = p.x1;
  g.v1 = p.y1;
  g.x0 = p.xoff;
  g.y0 = p.yoff;
  g.x1 = p.xoff2;
  g.y1 = p.yoff2;
  g.advance = p.xadvance;
  return g;
}

}  // namespace

// The caller must ensure i < s.size(), since the first byte is read unchecked. The lead byte gives
// the number of continuation bytes, and each of those adds six bits: E2 82 AC starts as 2, becomes
// 0x82, then 0x20AC.
uint32_t NextCodepoint(std::string_view s, size_t& i) {
  constexpr uint32_t kBad = 0xFFFD;
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra = 0;
  uint32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    return kBad;
  }
  for (int k = 0; k < extra; ++k) {
    // The offending byte is not consumed, so after a cut-off sequence the next call starts on it
    // and a valid character there is kept.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return kBad;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

Font::~Font() = default;

std::shared_ptr<const Font> Font::Load(const std::string& file, std::string name, std::string& err) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err = "font '" + file + "': cannot open the file";
    return nullptr;
  }
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto font = FromMemory(data, std::move(name), err);
  if (!font) err = "font '" + file + "': " + err;
  return font;
}

std::shared_ptr<const Font> Font::FromMemory(const std::vector<unsigned char>& data, std::string name,
                                             std::string& err) {
  // stb_truetype receives a bare pointer with no length, so this test must come before the first
  // call that reads the data.
  if (data.size() < 12) {
    err = "the file is too short to be a TrueType font";
    return nullptr;
  }
  stbtt_fontinfo info;
  const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&info, data.data(), offset)) {
    err = "not a TrueType font stb_truetype can read";
    return nullptr;
  }

  std::shared_ptr<Font> font(new Font());
  font->name_ = std::move(name);
  // Font units to baked pixels. Dividing by kBakeSize below makes the metrics fractions of an em:
  // with 2048 units per em the scale is 0.03125, and an ascent of 1536 becomes 48 / 64 = 0.75.
  const float em_scale = stbtt_ScaleForMappingEmToPixels(&info, kBakeSize);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  font->ascent_ = static_cast<float>(ascent) * em_scale / kBakeSize;
  // TrueType stores the descent as a negative number below the baseline; the sign is flipped
  // because Descent returns a positive distance.
  font->descent_ = static_cast<float>(-descent) * em_scale / kBakeSize;
  font->line_height_ = static_cast<float>(ascent - descent + gap) * em_scale / kBakeSize;

  std::vector<stbtt_packedchar> ascii(kAsciiCount), latin(96);
  std::vector<int> extra_cps(std::begin(kExtraCodepoints), std::end(kExtraCodepoints));
  std::vector<stbtt_packedchar> extra(extra_cps.size());
  stbtt_pack_range ranges[3] = {};
  // STBTT_POINT_SIZE selects em-based scaling, matching em_scale. A plain size would scale by
  // ascent minus descent, and glyphs would disagree with the metrics and kerning.
  ranges[0].font_size = STBTT_POINT_SIZE(kBakeSize);
  ranges[0].first_unicode_codepoint_in_range = kAsciiFirst;
  ranges[0].num_chars = kAsciiCount;
  ranges[0].chardata_for_range = ascii.data();
  ranges[1].font_size = STBTT_POINT_SIZE(kBakeSize);
  ranges[1].first_unicode_codepoint_in_range = 160;
  ranges[1].num_chars = 96;
  ranges[1].chardata_for_range = latin.data();
  ranges[2].font_size = STBTT_POINT_SIZE(kBakeSize);
  // Setting this array makes the packer take code points from the list instead of a consecutive
  // run. Results land in extra in the same order, so index i matches in both vectors.
  ranges[2].array_of_unicode_codepoints = extra_cps.data();
  ranges[2].num_chars = static_cast<int>(extra_cps.size());
  ranges[2].chardata_for_range = extra.data();

  std::vector<unsigned char> coverage;
  int w = 512, h = 512;
  bool packed = false;
  for (int attempt = 0; attempt < 4 && !packed; ++attempt) {
    // Each attempt starts from a cleared buffer of the current size, because the packer places
    // everything anew. A failure doubles the width first, then the height, in turn: 512 x 512,
    // 1024 x 512, 1024 x 1024.
    coverage.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    stbtt_pack_context pc;
    if (!stbtt_PackBegin(&pc, coverage.data(), w, h, 0, 1, nullptr)) break;
    packed = stbtt_PackFontRanges(&pc, data.data(), 0, ranges, 3) != 0;
    stbtt_PackEnd(&pc);
    if (!packed) (attempt % 2 == 0 ? w : h) *= 2;
  }
  if (!packed) {
    err = "its glyphs do not fit a 2048 x 2048 atlas";
    return nullptr;
  }

  Texture2D& atlas = font->atlas_;
  atlas.name = "font atlas " + font->name_;
  atlas.width = w;
  atlas.height = h;
  atlas.pixels.resize(coverage.size() * 4);
  // Coverage in every channel: the renderer reads red for alpha textures, and a plain RGBA draw
  // of the atlas still shows the glyphs.
  for (size_t i = 0; i < coverage.size(); ++i) {
    std::fill_n(atlas.pixels.begin() + static_cast<std::ptrdiff_t>(i * 4), 4, coverage[i]);
  }
  atlas.id = NewTextureId();
  atlas.version = 1;

  for (int i = 0; i < kAsciiCount; ++i) {
    const int cp = kAsciiFirst + i;
    font->latin_[static_cast<size_t>(cp)] = FromPacked(ascii[static_cast<size_t>(i)]);
    // ASCII is marked present without asking the font, so '?' always has an entry for GlyphFor to
    // fall back on in a loaded font.
    font->has_latin_[static_cast<size_t>(cp)] = true;
  }
  for (int i = 0; i < 96; ++i) {
    const int cp = 160 + i;
    // The packer bakes the font's missing-glyph box for absent characters. Skipping them here
    // leaves has_latin_ false, so GlyphFor shows '?' instead of that box.
    if (!stbtt_FindGlyphIndex(&info, cp)) continue;
    font->latin_[static_cast<size_t>(cp)] = FromPacked(latin[static_cast<size_t>(i)]);
    font->has_latin_[static_cast<size_t>(cp)] = true;
  }
  for (size_t i = 0; i < extra_cps.size(); ++i) {
    if (!stbtt_FindGlyphIndex(&info, extra_cps[i])) continue;
    font->extra_.emplace_back(static_cast<uint32_t>(extra_cps[i]), FromPacked(extra[i]));
  }
  // GlyphFor does a binary search on this list, so it must stay sorted even if kExtraCodepoints is
  // edited out of order.
  std::sort(font->extra_.begin(), font->extra_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  // One row per left character, one column per right: "AV" is at 33 * 95 + 54 = 3189. Values are
  // stored in baked pixels so that Advance can add them to glyph advances before scaling.
  font->ascii_kern_.assign(kAsciiCount * kAsciiCount, 0.0f);
  for (int a = 0; a < kAsciiCount; ++a) {
    for (int b = 0; b < kAsciiCount; ++b) {
      const int k = stbtt_GetCodepointKernAdvance(&info, kAsciiFirst + a, kAsciiFirst + b);
      font->ascii_kern_[static_cast<size_t>(a * kAsciiCount + b)] = static_cast<float>(k) * em_scale;
    }
  }
  font->valid_ = true;
  return font;
}

namespace {
struct DefaultFont {
  std::shared_ptr<const Font> font;
  std::string error;
};
std::mutex& DefaultFileMutex() {
  static std::mutex m;
  return m;
}
std::string& DefaultFile() {
  static std::string file;
  return file;
}
// The static initialiser runs once, even with concurrent callers, and its outcome is final: a
// failed load or an unset path is remembered and not retried.
const DefaultFont& DefaultFontOnce() {
  static const DefaultFont d = [] {
    DefaultFont out;
    std::string file;
    {
      // Only the path is copied under the lock, so the mutex is not held during file reading and
      // baking.
      std::lock_guard lock(DefaultFileMutex());
      file = DefaultFile();
    }
    if (file.empty()) {
      out.error = std::string("font '") + Font::kDefaultAsset + "': no asset folder has been opened to find it in";
    } else {
      out.font = Font::Load(file, "DejaVuSans", out.error);
    }
    return out;
  }();
  return d;
}
}  // namespace

void Font::SetDefaultFile(const std::string& file) {
  std::lock_guard lock(DefaultFileMutex());
  // The first non-empty path wins; an empty one leaves the slot open for a later call.
  if (DefaultFile().empty()) DefaultFile() = file;
}

std::shared_ptr<const Font> Font::Default() {
  const DefaultFont& d = DefaultFontOnce();
  if (d.font) return d.font;
  // A stand-in that measures nothing, so a missing system font never takes the game down.
  static const std::shared_ptr<const Font> empty(new Font());
  return empty;
}

const std::string& Font::DefaultError() { return DefaultFontOnce().error; }

const Glyph& Font::GlyphFor(uint32_t cp) const {
  if (cp < 256 && has_latin_[cp]) return latin_[cp];
  auto it = std::lower_bound(extra_.begin(), extra_.end(), cp,
                             [](const auto& e, uint32_t c) { return e.first < c; });
  if (it != extra_.end() && it->first == cp) return it->second;
  return latin_['?'];
}

float Font::Kerning(uint32_t left, uint32_t right) const {
  // The range test also protects the unsigned subtractions below from wrapping around. The empty
  // table is that of a font that was never baked.
  if (left < kAsciiFirst || right < kAsciiFirst || left >= kAsciiFirst + kAsciiCount ||
      right >= kAsciiFirst + kAsciiCount || ascii_kern_.empty()) {
    return 0;
  }
  return ascii_kern_[(left - kAsciiFirst) * kAsciiCount + (right - kAsciiFirst)];
}

// A prev of 0 means the start of a line, where no kerning applies. With an advance of 40, kerning
// of -4 and size 32, the result is 36 * 32 / 64 = 18.
float Font::Advance(uint32_t prev, uint32_t cp, float size) const {
  return (GlyphFor(cp).advance + (prev ? Kerning(prev, cp) : 0.0f)) * size / kBakeSize;
}

// Greedy wrapping over byte offsets. Ignoring kerning, "ab cd" with 10-unit characters and a wrap
// width of 35 overflows at 'c' (30 + 10), so it yields {0, 2, 20} and then {3, 5, 20}. Empty text
// still yields one empty line, and so does the end of text after a final '\n'.
void Font::BreakLines(std::string_view text, float size, float wrap_width, std::vector<TextLine>& out) const {
  out.clear();
  size_t line_begin = 0;
  size_t last_space = std::string_view::npos;
  float width = 0;
  float width_at_space = 0;
  uint32_t prev = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = i;
    const uint32_t cp = NextCodepoint(text, i);
    if (cp == '\n') {
      out.push_back({line_begin, at, width});
      line_begin = i;
      width = 0;
      prev = 0;
      last_space = std::string_view::npos;
      continue;
    }
    // A carriage return adds no width and leaves prev alone, but its byte stays inside the line's
    // range.
    if (cp == '\r') continue;
    const float adv = Advance(prev, cp, size);
    // Spaces may hang past the edge without causing a break. Requiring at > line_begin puts at
    // least one character on a line; without it, a character wider than wrap_width would be
    // retried forever.
    if (wrap_width > 0 && cp != ' ' && width + adv > wrap_width && at > line_begin) {
      if (last_space != std::string_view::npos) {
        // Break at the last space and lay the word out again on the next line.
        out.push_back({line_begin, last_space, width_at_space});
        i = last_space + 1;
      } else {
        out.push_back({line_begin, at, width});
        // The character that did not fit is decoded again as the first of the next line, where it
        // gets no kerning.
        i = at;
      }
      line_begin = i;
      width = 0;
      prev = 0;
      last_space = std::string_view::npos;
      continue;
    }
    if (cp == ' ') {
      last_space = at;
      // Taken before the space is added, so a line broken here does not count that space in its
      // width.
      width_at_space = width;
    }
    width += adv;
    prev = cp;
  }
  out.push_back({line_begin, text.size(), width});
}

Vec2 Font::Measure(std::string_view text, float size, float wrap_width) const {
  // BreakLines would report one line for empty text, so without this exit an empty string would
  // measure one line high.
  if (text.empty() || !valid_) return {0, 0};
  std::vector<TextLine> lines;
  BreakLines(text, size, wrap_width, lines);
  float w = 0;
  for (const auto& l : lines) w = std::max(w, l.width);
  return {w, LineHeight(size) * static_cast<float>(lines.size())};
}

}  // namespace ar
