// What the interface hands the renderer each frame: screen-space quads in draw order, plain data.
// The UI module fills it (headless too); the renderer draws it over the 3D scene.
// Depends on: math.h. No GL here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"

namespace ar {

// CPU pixels (RGBA8, rows top to bottom). The renderer uploads it once per version.
struct Texture2D {
  static constexpr const char* kAssetType = "Texture";
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  uint64_t id = 0;       // unique per texture, for the renderer's cache
  uint32_t version = 0;  // bump after changing pixels
};
using TexturePtr = std::shared_ptr<const Texture2D>;
uint64_t NewTextureId();

struct UiQuad {
  // Window pixels, origin top left, y down (what the GL viewport and screenshots use).
  Vec2 min{0, 0};
  Vec2 max{0, 0};
  Vec2 uv_min{0, 0};
  Vec2 uv_max{1, 1};
  Color color = Color::White();
  const Texture2D* texture = nullptr;  // null: plain colour
  // Single-channel textures (font atlases) put coverage in the red channel.
  bool alpha_texture = false;
};

struct UiDrawList {
  std::vector<UiQuad> quads;
  void Clear() { quads.clear(); }
};

}  // namespace ar
