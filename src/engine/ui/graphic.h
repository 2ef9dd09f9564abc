// Things the interface draws: the Graphic base (colour, raycast target), images (a sprite or a
// plain colour, optionally filled part-way for bars or sliced into nine for plates), raw images (any texture, a video's frames)
// and the Sprite asset loaded from PNG. Text lives in text.h.
//
// A disabled graphic component, or one on an inactive object, neither draws nor takes hits. Only
// graphics with raycastTarget set stop a pointer; a fully transparent one still does (an
// invisible full-screen panel catching "press anywhere").
// Depends on: object.h, reflect.h, assets.h, render/draw_list.h. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/assets.h"  // asset fields need the loader templates
#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/render/draw_list.h"

namespace ar {

// A picture cut from a texture (here always the whole PNG it was loaded from).
struct Sprite {
  static constexpr const char* kAssetType = "Sprite";
  std::string path;
  TexturePtr texture;
  Vec2 uv_min{0, 0};  // top left, texture rows top to bottom
  Vec2 uv_max{1, 1};
  const std::string& name() const { return path; }
  // Size in texels of the part of the texture the sprite shows.
  Vec2 pixelSize() const;
};
using SpritePtr = std::shared_ptr<const Sprite>;
SpritePtr MakeSprite(TexturePtr texture, std::string name = {});

class Graphic : public Component {
 public:
  Color color = Color::White();
  bool raycastTarget = true;

  // The texture shown instead of the authored one (a video player's current frame).
  virtual void SetMainTexture(TexturePtr texture) = 0;


 private:
  friend class UiSystem;
  // Colour tint of a button or slider whose target this is, for the layout pass it was set in.
  Color tint_ = Color::White();
  uint64_t tint_pass_ = 0;
};

enum class ImageType { Simple, Filled, Sliced };
enum class FillMethod { Horizontal, Vertical };

class Image final : public Graphic {
  AR_COMPONENT(Image)
 public:
  SpritePtr sprite;
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  // Filled images show this fraction, from the left (horizontal) or the bottom (vertical);
  // fillOrigin 1 fills from the right or the top instead.
  float fillAmount = 1.0f;
  int fillOrigin = 0;
  // Fits the sprite inside the rectangle without stretching it.
  bool preserveAspect = false;
  // Sliced images keep this many texels at each edge of the sprite unstretched (one texel per
  // canvas unit, less when the rectangle is too small for both edges), so a rounded plate keeps
  // round corners at any size; only the middle stretches.
  float sliceBorder = 0;

  void SetMainTexture(TexturePtr texture) override { override_texture_ = std::move(texture); }
  // What draws: the override texture, else the sprite's, else none (plain colour).
  const Texture2D* drawnTexture() const;

 private:
  TexturePtr override_texture_;
};

class RawImage final : public Graphic {
  AR_COMPONENT(RawImage)
 public:
  TexturePtr texture;
  // The part of the texture shown: x, y of the top-left corner and the size, in 0..1.
  Vec4 uvRect{0, 0, 1, 1};

  void SetMainTexture(TexturePtr t) override { texture = std::move(t); }
};

// Registers the base fields on a derived graphic's table.
template <typename C>
void ReflectGraphic(FieldTable<C>& t) {
  t.template Field<Color>("color", &C::color);
  t.template Field<bool>("raycastTarget", &C::raycastTarget);
  t.template Property<bool>(
      "enabled", [](const C& c) { return c.enabled(); }, [](C& c, const bool& v) { c.SetEnabled(v); });
}

}  // namespace ar

AR_ENUM_NAMES(ar::ImageType, "Simple", "Filled", "Sliced");
AR_ENUM_NAMES(ar::FillMethod, "Horizontal", "Vertical");
