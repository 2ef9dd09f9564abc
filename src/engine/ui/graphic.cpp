/*
 * Holds the out-of-line parts of sprites and images: building a sprite, choosing the texture to
 * draw and registering fields for reflection.
 */
#include "engine/ui/graphic.h"

namespace ar {

Vec2 Sprite::pixelSize() const {
  if (!texture) return {0, 0};
  return {static_cast<float>(texture->width) * (uv_max.x - uv_min.x),
          static_cast<float>(texture->height) * (uv_max.y - uv_min.y)};
}

// A sprite without a name takes its texture's name. The path has to be set before the texture
// pointer is moved away.
SpritePtr MakeSprite(TexturePtr texture, std::string name) {
  auto s = std::make_shared<Sprite>();
  s->path = name.empty() && texture ? texture->name : std::move(name);
  s->texture = std::move(texture);
  return s;
}

void Image::Reflect(FieldTable<Image>& t) {
  ReflectGraphic(t);
  t.Field("sprite", &Image::sprite)
      .Field("type", &Image::type)
      .Field("fillMethod", &Image::fillMethod)
      .Field("fillAmount", &Image::fillAmount)
      .Field("fillOrigin", &Image::fillOrigin)
      .Field("preserveAspect", &Image::preserveAspect)
      .Field("sliceBorder", &Image::sliceBorder);
}

// The override set through SetMainTexture wins until it is set to null. The returned pointer is
// borrowed from this image or its sprite.
const Texture2D* Image::drawnTexture() const {
  if (override_texture_) return override_texture_.get();
  if (sprite && sprite->texture) return sprite->texture.get();
  return nullptr;
}

void RawImage::Reflect(FieldTable<RawImage>& t) {
  ReflectGraphic(t);
  t.Field("texture", &RawImage::texture);
}

}  // namespace ar
