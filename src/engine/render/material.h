// Materials: colour, main texture with offset and tiling, transparency, lighting on or off, and
// further named colours, floats and textures that scripts set by shader property name ("_Color",
// "_MainTex", "_HColor"...). A material asset is shared by everything that names its path, so
// changing it (the floor's scrolling "_MainTex" offset) changes every renderer that uses it; a
// renderer's material() makes that renderer its own copy first.
// Also procedural textures (checker, radial spot) so scenes need no image files for simple looks.
// Depends on: math.h, draw_list.h (Texture2D), reflect.h. Pure CPU data; never touches GL.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/math.h"
#include "engine/reflect.h"
#include "engine/render/draw_list.h"

namespace ar {

class AssetStore;

class Material {
 public:
  static constexpr const char* kAssetType = "Material";

  Material() = default;
  explicit Material(std::string name) : name_(std::move(name)) {}
  Material(std::string name, Color c) : color(c), name_(std::move(name)) {}

  // The resource path for materials loaded from assets, else whatever the maker named it.
  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // "_Color" and "_MainTex" are these fields.
  Color color = Color::White();
  TexturePtr mainTexture;
  Vec2 mainTextureOffset{0, 0};
  Vec2 mainTextureScale{1, 1};
  // Blended over what is behind it by the colour's alpha, drawn after everything opaque.
  bool transparent = false;
  // Off: the colour is shown as is (signs, particles, shadows).
  bool lit = true;

  // Shader properties by name. Unknown names are kept, so scripts can copy colours between
  // materials under any name; GetColor of a name never set answers white, GetFloat 0.
  void SetColor(std::string_view property, const Color& c);
  Color GetColor(std::string_view property) const;
  void SetFloat(std::string_view property, float v);
  float GetFloat(std::string_view property) const;
  void SetTexture(std::string_view property, TexturePtr texture);
  TexturePtr GetTexture(std::string_view property) const;
  void SetTextureOffset(std::string_view property, const Vec2& offset);
  Vec2 GetTextureOffset(std::string_view property) const;
  void SetTextureScale(std::string_view property, const Vec2& scale);
  Vec2 GetTextureScale(std::string_view property) const;
  bool HasProperty(std::string_view property) const;

 private:
  struct TextureSlot {
    TexturePtr texture;
    Vec2 offset{0, 0};
    Vec2 scale{1, 1};
  };
  TextureSlot* FindTexture(std::string_view property);
  const TextureSlot* FindTexture(std::string_view property) const;

  std::string name_;
  std::vector<std::pair<std::string, Color>> colors_;
  std::vector<std::pair<std::string, float>> floats_;
  std::vector<std::pair<std::string, TextureSlot>> textures_;
};

// Scripts hold materials they change, so fields carry a mutable pointer; the asset store hands
// out the same shared material for the same path.
using MaterialPtr = std::shared_ptr<Material>;

template <>
struct FieldCodec<MaterialPtr> {
  static const char* Name() { return Material::kAssetType; }
  static Json Get(const MaterialPtr& m) { return m ? Json(m->name()) : Json(nullptr); }
  static bool Set(MaterialPtr& m, const Json& j, FieldContext& ctx, std::string& err);
};

// ---- procedural textures (RGBA8, rows top to bottom) ----
TexturePtr MakeSolidTexture(const Color& c, std::string name = "Texture/Solid");
TexturePtr MakeCheckerTexture(int size, int cells, const Color& a, const Color& b,
                              std::string name = "Texture/Checker");
// White, with alpha falling from 1 at the centre to 0 at the rim (soft particles, blob shadows).
TexturePtr MakeRadialTexture(int size, float softness = 1.0f, std::string name = "Texture/Radial");
// White, opaque inside a rectangle of `width` x `height` texels with corners rounded to `radius`
// and an anti-aliased edge; drawn stretched to a rectangle of the same shape, the corners stay
// round (interface cards, buttons, pills; tint with the image's colour).
TexturePtr MakeRoundedRectTexture(int width, int height, int radius, std::string name = "Texture/RoundedRect");
// Horizontal stripes along v (lane markings, shelves): `stripes` bands alternating a and b.
TexturePtr MakeStripeTexture(int size, int stripes, const Color& a, const Color& b,
                             std::string name = "Texture/Stripes");

// Registers the "Material" loader: {"type": "Material", "color": [r, g, b, a],
// "texture": "Textures/Floor.png" | {"procedural": "checker", ...}, "tiling": [x, y],
// "offset": [x, y], "transparent": false, "lit": true, "colors": {"_HColor": [...]},
// "floats": {"_Glossiness": 0.5}}.
void RegisterMaterialLoader(AssetStore& store);
// The material description parser on its own (tests, code-built scenes). `store` may be null
// when the description names no texture file.
MaterialPtr MaterialFromJson(const Json& j, const std::string& name, AssetStore* store, std::string& err);

}  // namespace ar
