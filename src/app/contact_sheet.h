// Contact sheets for the gallery: each shot shrunk to a thumbnail with its name written under it,
// laid out in rows on a dark sheet with a title, written as one PNG. The text is drawn with the
// interface's own font (the glyph atlas), so the sheets need nothing but the engine.
//
//   ContactSheet sheet("Aisle Rush - stages 1-5", 5);
//   sheet.Add("stage01_early", rgba, 540, 960);   // RGBA rows top to bottom
//   sheet.Write("gallery/sheet_stages_01-05.png", error);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ar::app {

class ContactSheet {
 public:
  static constexpr int kShrink = 3;  // a 540 x 960 shot becomes a 180 x 320 thumbnail

  ContactSheet(std::string title, int columns);
  // Shrinks the picture now (the caller may reuse its buffer).
  void Add(const std::string& label, const std::vector<uint8_t>& rgba, int width, int height);
  // Starts the next thumbnail on a new row.
  void EndRow();
  bool empty() const { return cells_.empty(); }
  // False with `error` naming the file when it cannot be written.
  bool Write(const std::string& path, std::string& error) const;

 private:
  struct Cell {
    std::string label;
    std::vector<uint8_t> pixels;  // RGBA
    int width = 0;
    int height = 0;
    int row = 0;
    int column = 0;
  };
  std::string title_;
  int columns_;
  int row_ = 0;
  int column_ = 0;
  std::vector<Cell> cells_;
};

// Writes `text` into an RGBA image at (x, y) (top left of the line), `size` pixels tall, in
// `rgb`; clipped to the image.
void DrawLabel(std::vector<uint8_t>& rgba, int width, int height, int x, int y, const std::string& text, float size,
               const uint8_t rgb[3]);

}  // namespace ar::app
