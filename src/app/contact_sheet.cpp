/*
 * Builds one PNG of labelled thumbnails. Add shrinks a picture straight away and fixes its row and
 * column from a running cursor, which EndRow moves on to a fresh row. Write changes none of that
 * state: it sizes the grid from the largest stored cell, then paints background, title, thumbnails
 * and labels into a single RGBA buffer. All text goes through DrawLabel, which blends glyphs from
 * the font's atlas directly into the pixels.
 */
#include "app/contact_sheet.h"

#include <algorithm>
#include <cmath>

#include "engine/render/screenshot.h"
#include "engine/ui/font.h"

namespace ar::app {

namespace {
constexpr int kMargin = 16;
constexpr int kTitleHeight = 56;
constexpr int kLabelHeight = 30;
constexpr float kLabelSize = 20;
constexpr float kTitleSize = 30;
constexpr uint8_t kBackground[3] = {34, 36, 42};
constexpr uint8_t kInk[3] = {236, 238, 242};
}  // namespace

// Without a valid default font the image is left untouched and nothing is reported. The pen stays
// a float from glyph to glyph, so rounding to pixels does not add up along the line.
void DrawLabel(std::vector<uint8_t>& rgba, int width, int height, int x, int y, const std::string& text, float size,
               const uint8_t rgb[3]) {
  const auto font = Font::Default();
  if (!font || !font->valid()) return;
  const Texture2D& atlas = font->atlas();
  // Glyph boxes, advances and kerning are in units of the baked size, so each is multiplied by
  // this before use.
  const float scale = size / Font::kBakeSize;
  const float baseline = static_cast<float>(y) + font->Ascent(size);
  float pen = static_cast<float>(x);
  uint32_t previous = 0;
  size_t i = 0;
  while (i < text.size()) {
    // The loop has no step of its own: it ends only because NextCodepoint moves i forward.
    const uint32_t cp = NextCodepoint(text, i);
    if (previous) pen += font->Kerning(previous, cp) * scale;
    previous = cp;
    const Glyph& g = font->GlyphFor(cp);
    // Rounding outward covers every pixel the glyph touches; the loop bounds then clip the box to
    // the image, so text partly outside it is cut off.
    const int x0 = static_cast<int>(std::floor(pen + g.x0 * scale));
    const int x1 = static_cast<int>(std::ceil(pen + g.x1 * scale));
    const int y0 = static_cast<int>(std::floor(baseline + g.y0 * scale));
    const int y1 = static_cast<int>(std::ceil(baseline + g.y1 * scale));
    for (int py = std::max(0, y0); py < std::min(height, y1); ++py) {
      for (int px = std::max(0, x0); px < std::min(width, x1); ++px) {
        // The pixel's centre in the glyph's atlas box, sampled bilinearly.
        const float gx = ((static_cast<float>(px) + 0.5f - pen) / scale - g.x0) / (g.x1 - g.x0);
        const float gy = ((static_cast<float>(py) + 0.5f - baseline) / scale - g.y0) / (g.y1 - g.y0);
        // Rounding outward also takes in pixels whose centre lies outside the glyph's box; they
        // keep their colour.
        if (gx < 0 || gx > 1 || gy < 0 || gy > 1) continue;
        // Texel centres sit at half positions, hence the 0.5: a sample at 10.5 gives u = 10 and fu
        // = 0, which reads texel 10 alone.
        const float u = g.u0 + gx * (g.u1 - g.u0) - 0.5f;
        const float v = g.v0 + gy * (g.v1 - g.v0) - 0.5f;
        const int u0 = std::clamp(static_cast<int>(std::floor(u)), 0, atlas.width - 1);
        const int v0 = std::clamp(static_cast<int>(std::floor(v)), 0, atlas.height - 1);
        const int u1 = std::min(u0 + 1, atlas.width - 1);
        const int v1 = std::min(v0 + 1, atlas.height - 1);
        const float fu = std::clamp(u - std::floor(u), 0.0f, 1.0f);
        const float fv = std::clamp(v - std::floor(v), 0.0f, 1.0f);
        auto at = [&](int tu, int tv) {
          // Only the first of the four channels is read, as the glyph's coverage.
          return atlas.pixels[(static_cast<size_t>(tv) * static_cast<size_t>(atlas.width) + static_cast<size_t>(tu)) * 4];
        };
        const float c = ((1 - fu) * (1 - fv) * at(u0, v0) + fu * (1 - fv) * at(u1, v0) + (1 - fu) * fv * at(u0, v1) +
                         fu * fv * at(u1, v1)) / 255.0f;
        uint8_t* d = &rgba[(static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)) * 4];
        // Moves each colour channel towards the ink by the coverage and leaves alpha alone: 34
        // under ink 236 at coverage 0.5 becomes 34 + 202 * 0.5 = 135.
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(std::lround(d[k] + (rgb[k] - d[k]) * c));
      }
    }
    pen += g.advance * scale;
  }
}

ContactSheet::ContactSheet(std::string title, int columns) : title_(std::move(title)), columns_(std::max(1, columns)) {}

// The buffer must hold width * height * 4 bytes. Sizes divide as integers, so leftover pixels at
// the right and bottom are dropped: a width of 541 gives 180 columns and ignores the last pixel.
void ContactSheet::Add(const std::string& label, const std::vector<uint8_t>& rgba, int width, int height) {
  Cell c;
  c.label = label;
  c.width = std::max(1, width / kShrink);
  c.height = std::max(1, height / kShrink);
  c.pixels.assign(static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 4, 0);
  // Each thumbnail pixel is the mean of its kShrink x kShrink block.
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      int sum[4] = {0, 0, 0, 0}, n = 0;
      // The bounds cut a block short only when a side is smaller than kShrink: a width of 2 still
      // gives one column, averaged over 2 pixels.
      for (int sy = y * kShrink; sy < std::min(height, (y + 1) * kShrink); ++sy) {
        for (int sx = x * kShrink; sx < std::min(width, (x + 1) * kShrink); ++sx) {
          const uint8_t* p = &rgba[(static_cast<size_t>(sy) * static_cast<size_t>(width) + static_cast<size_t>(sx)) * 4];
          for (int k = 0; k < 4; ++k) sum[k] += p[k];
          ++n;
        }
      }
      uint8_t* d = &c.pixels[(static_cast<size_t>(y) * static_cast<size_t>(c.width) + static_cast<size_t>(x)) * 4];
      // n is 0 when a side of the picture is 0, and the single pixel then comes out black.
      for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(n ? sum[k] / n : 0);
      // Replaces the averaged alpha, so thumbnails are opaque whatever the source held.
      d[3] = 255;
    }
  }
  // A full row wraps only when another picture arrives. EndRow called right after a full row
  // therefore starts the next row without leaving an empty one.
  if (column_ >= columns_) EndRow();
  c.row = row_;
  c.column = column_++;
  cells_.push_back(std::move(c));
}

void ContactSheet::EndRow() {
  // Nothing has been placed in this row yet, so repeated calls add no blank rows.
  if (column_ == 0) return;
  ++row_;
  column_ = 0;
}

bool ContactSheet::Write(const std::string& path, std::string& error) const {
  // Starting at 1 keeps the cell size valid for a sheet without pictures, which becomes a title
  // band and margins.
  int cell_w = 1, cell_h = 1, rows = 0;
  for (const Cell& c : cells_) {
    cell_w = std::max(cell_w, c.width);
    cell_h = std::max(cell_h, c.height);
    rows = std::max(rows, c.row + 1);
  }
  // Five columns of 180 x 320 thumbnails give a width of 16 + 5 * 196 = 996; two rows give a
  // height of 56 + 2 * 366 + 16 = 804.
  const int width = kMargin + columns_ * (cell_w + kMargin);
  const int height = kTitleHeight + rows * (cell_h + kLabelHeight + kMargin) + kMargin;
  std::vector<uint8_t> sheet(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (size_t i = 0; i < sheet.size(); i += 4) {
    sheet[i] = kBackground[0];
    sheet[i + 1] = kBackground[1];
    sheet[i + 2] = kBackground[2];
    sheet[i + 3] = 255;
  }
  DrawLabel(sheet, width, height, kMargin, (kTitleHeight - static_cast<int>(kTitleSize)) / 2, title_, kTitleSize, kInk);
  for (const Cell& c : cells_) {
    const int left = kMargin + c.column * (cell_w + kMargin);
    const int top = kTitleHeight + c.row * (cell_h + kLabelHeight + kMargin);
    for (int y = 0; y < c.height; ++y) {
      // Copied row by row because the sheet's rows are longer than the thumbnail's. It fits
      // because cell_w and cell_h are the maxima over all cells.
      std::copy_n(&c.pixels[static_cast<size_t>(y) * static_cast<size_t>(c.width) * 4], static_cast<size_t>(c.width) * 4,
                  &sheet[(static_cast<size_t>(top + y) * static_cast<size_t>(width) + static_cast<size_t>(left)) * 4]);
    }
    // Placed by this thumbnail's own height, so a short picture has its label right under it and
    // not at the bottom of the row.
    DrawLabel(sheet, width, height, left, top + c.height + 4, c.label, kLabelSize, kInk);
  }
  return WritePng(path, sheet, width, height, error);
}

}  // namespace ar::app
