/*
 * Keeps a material's named properties, paints procedural textures on the CPU and turns JSON into
 * materials. Property access sends "_Color" and "_MainTex" to the public fields and other names to
 * small name-value lists. When a field names a material path, the codec asks for the asset, and
 * the loader registered at the end parses its JSON, which may in turn paint a texture or load one
 * through the same store. That loader therefore has to be registered before the first material
 * path is resolved. Parsing failures come back as null or false with a message in the error
 * string.
 */
#include "engine/render/material.h"

#include <algorithm>
#include <cmath>

#include "engine/assets.h"

namespace ar {

namespace {
// Linear search by exact, case-sensitive name. The setters look here before appending, so a name
// occurs at most once per list. The returned pointer goes into the vector and is invalid once an
// append reallocates it, so use it at once and don't keep it.
template <typename V>
V* FindIn(std::vector<std::pair<std::string, V>>& list, std::string_view key) {
  for (auto& [k, v] : list) {
    if (k == key) return &v;
  }
  return nullptr;
}
template <typename V>
const V* FindIn(const std::vector<std::pair<std::string, V>>& list, std::string_view key) {
  for (const auto& [k, v] : list) {
    if (k == key) return &v;
  }
  return nullptr;
}
// Every texture accessor checks this first, which keeps "_MainTex" out of textures_. Without it a
// script's offset could land in a slot while the public field stayed unchanged.
bool IsMain(std::string_view p) { return p == "_MainTex"; }
}  // namespace

// "_Color" is written to the public field and never enters colors_, so code using the field and
// code using the name see the same value.
void Material::SetColor(std::string_view property, const Color& c) {
  if (property == "_Color") {
    color = c;
  } else if (Color* slot = FindIn(colors_, property)) {
    *slot = c;
  } else {
    colors_.emplace_back(std::string(property), c);
  }
}

Color Material::GetColor(std::string_view property) const {
  if (property == "_Color") return color;
  const Color* c = FindIn(colors_, property);
  return c ? *c : Color::White();
}

// Floats have a list of their own, so the same name can hold a float and a colour without either
// replacing the other.
void Material::SetFloat(std::string_view property, float v) {
  if (float* slot = FindIn(floats_, property)) {
    *slot = v;
  } else {
    floats_.emplace_back(std::string(property), v);
  }
}

float Material::GetFloat(std::string_view property) const {
  const float* f = FindIn(floats_, property);
  return f ? *f : 0.0f;
}

Material::TextureSlot* Material::FindTexture(std::string_view property) { return FindIn(textures_, property); }
const Material::TextureSlot* Material::FindTexture(std::string_view property) const {
  return FindIn(textures_, property);
}

void Material::SetTexture(std::string_view property, TexturePtr texture) {
  if (IsMain(property)) {
    mainTexture = std::move(texture);
  } else if (TextureSlot* s = FindTexture(property)) {
    s->texture = std::move(texture);
  } else {
    textures_.emplace_back(std::string(property), TextureSlot{std::move(texture)});
  }
}

// Null means either that the name was never set or that its slot holds only an offset or scale.
TexturePtr Material::GetTexture(std::string_view property) const {
  if (IsMain(property)) return mainTexture;
  const TextureSlot* s = FindTexture(property);
  return s ? s->texture : nullptr;
}

// Setting an offset before any texture creates a slot with a null texture. A later SetTexture
// fills in that slot and keeps the offset, so the order of the calls does not matter.
void Material::SetTextureOffset(std::string_view property, const Vec2& offset) {
  if (IsMain(property)) {
    mainTextureOffset = offset;
  } else if (TextureSlot* s = FindTexture(property)) {
    s->offset = offset;
  } else {
    textures_.emplace_back(std::string(property), TextureSlot{nullptr, offset});
  }
}

Vec2 Material::GetTextureOffset(std::string_view property) const {
  if (IsMain(property)) return mainTextureOffset;
  const TextureSlot* s = FindTexture(property);
  return s ? s->offset : Vec2(0, 0);
}

void Material::SetTextureScale(std::string_view property, const Vec2& scale) {
  if (IsMain(property)) {
    mainTextureScale = scale;
  } else if (TextureSlot* s = FindTexture(property)) {
    s->scale = scale;
  } else {
    // The offset is spelled out because the aggregate is filled in member order; the scale has to
    // be the third value.
    textures_.emplace_back(std::string(property), TextureSlot{nullptr, {0, 0}, scale});
  }
}

Vec2 Material::GetTextureScale(std::string_view property) const {
  if (IsMain(property)) return mainTextureScale;
  const TextureSlot* s = FindTexture(property);
  return s ? s->scale : Vec2(1, 1);
}

// "_Color" and "_MainTex" are always present, even with no main texture assigned. Another name
// counts once any setter has stored it, including a slot made only by an offset or scale; reading
// a name never adds it.
bool Material::HasProperty(std::string_view property) const {
  return property == "_Color" || IsMain(property) || FindIn(colors_, property) || FindIn(floats_, property) ||
         FindTexture(property);
}

// JSON null clears the field and succeeds. On a wrong type or a failed load, m keeps its previous
// material.
bool FieldCodec<MaterialPtr>::Set(MaterialPtr& m, const Json& j, FieldContext& ctx, std::string& err) {
  if (j.is_null()) {
    m = nullptr;
    return true;
  }
  if (!j.is_string()) {
    err = "expected the path of a Material asset";
    return false;
  }
  auto loaded = LoadAssetFor<Material>(ctx, j.get_ref<const std::string&>(), err);
  if (!loaded) return false;
  // The store made it non-const; sharing one mutable material per path is the point.
  m = std::const_pointer_cast<Material>(loaded);
  return true;
}

// ---- procedural textures ----

namespace {
// Clamping comes before the cast because a value above 1 would wrap: 1.2 would give 306, which is
// 50 in a byte. Rounding sends 0.5 to 128.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); }
// Does no bounds check, so callers keep x and y inside the texture. Four bytes per texel, row by
// row: in a texture 4 wide, (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
void Put(Texture2D& t, int x, int y, const Color& c) {
  uint8_t* p = &t.pixels[(static_cast<size_t>(y) * static_cast<size_t>(t.width) + static_cast<size_t>(x)) * 4];
  p[0] = Byte(c.r);
  p[1] = Byte(c.g);
  p[2] = Byte(c.b);
  p[3] = Byte(c.a);
}
// Starts fully transparent and is at least 1 by 1. The fresh id matters because the renderer
// caches uploads by id and version; a reused id could show another texture's pixels.
std::shared_ptr<Texture2D> Blank(int w, int h, std::string name) {
  auto t = std::make_shared<Texture2D>();
  t->name = std::move(name);
  t->width = std::max(1, w);
  t->height = std::max(1, h);
  t->pixels.assign(static_cast<size_t>(t->width) * static_cast<size_t>(t->height) * 4, 0);
  t->id = NewTextureId();
  t->version = 1;
  return t;
}
}  // namespace

TexturePtr MakeSolidTexture(const Color& c, std::string name) {
  auto t = Blank(1, 1, std::move(name));
  Put(*t, 0, 0, c);
  return t;
}

TexturePtr MakeCheckerTexture(int size, int cells, const Color& a, const Color& b, std::string name) {
  size = std::clamp(size, 2, 2048);
  // At most one cell per texel, and at least one cell.
  cells = std::clamp(cells, 1, size);
  auto t = Blank(size, size, std::move(name));
  for (int y = 0; y < size; ++y) {
    // Multiplying before dividing spreads a remainder over the cells: size 10 with 4 cells gives
    // widths 3, 2, 3, 2. Summing the column and row numbers makes neighbours differ, and the top
    // left cell takes a.
    for (int x = 0; x < size; ++x) Put(*t, x, y, ((x * cells / size + y * cells / size) % 2) ? b : a);
  }
  return t;
}

TexturePtr MakeRadialTexture(int size, float softness, std::string name) {
  size = std::clamp(size, 2, 2048);
  auto t = Blank(size, size, std::move(name));
  // The lower bound keeps the division by soft away from zero. Softness is the share of the radius
  // over which alpha fades, so at 0.5 the inner half is fully opaque.
  const float soft = std::clamp(softness, 0.01f, 1.0f);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Samples texel centres mapped to -1..1, which keeps the spot symmetric: at size 4 the
      // columns fall at -0.75, -0.25, 0.25 and 0.75.
      const float dx = (static_cast<float>(x) + 0.5f) / size * 2 - 1;
      const float dy = (static_cast<float>(y) + 0.5f) / size * 2 - 1;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float a = Clamp01((1.0f - d) / soft);
      // Smoothstep flattens both ends of the fade, so neither the rim nor the opaque core shows a
      // hard ring. Corners lie beyond distance 1 and stay at alpha 0.
      Put(*t, x, y, {1, 1, 1, a * a * (3 - 2 * a)});
    }
  }
  return t;
}

TexturePtr MakeRoundedRectTexture(int width, int height, int radius, std::string name) {
  width = std::clamp(width, 2, 2048);
  height = std::clamp(height, 2, 2048);
  // Limiting the radius to half the shorter side keeps r <= width - r and r <= height - r, which
  // the clamps below need for a valid range.
  const float r = static_cast<float>(std::clamp(radius, 0, std::min(width, height) / 2));
  auto t = Blank(width, height, std::move(name));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Distance past the rounded outline, from the nearest corner circle's centre.
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      const float cx = std::clamp(px, r, static_cast<float>(width) - r);
      const float cy = std::clamp(py, r, static_cast<float>(height) - r);
      const float d = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
      // The half texel offset centres the soft edge on the outline. With radius 4, the corner
      // texel at (0.5, 0.5) is 4.95 from its centre (4, 4) and gets 0, while (1.5, 1.5) is 3.54
      // away and gets 0.96. Radius 0 is handled apart because d is then 0 everywhere and the
      // formula would make the whole rectangle half transparent.
      const float a = r > 0 ? Clamp01(r - d + 0.5f) : 1.0f;
      Put(*t, x, y, {1, 1, 1, a});
    }
  }
  return t;
}

TexturePtr MakeStripeTexture(int size, int stripes, const Color& a, const Color& b, std::string name) {
  size = std::clamp(size, 2, 2048);
  stripes = std::clamp(stripes, 1, size);
  // Colour changes only from row to row, so four columns are enough whatever the height.
  auto t = Blank(4, size, std::move(name));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < 4; ++x) Put(*t, x, y, ((y * stripes / size) % 2) ? b : a);
  }
  return t;
}

// ---- the asset ----

namespace {

// Three numbers leave alpha at 1. The result is assigned only after every component has passed, so
// a failed read leaves c as it was.
bool ReadColor(const Json& j, Color& c) {
  if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return false;
  float v[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number()) return false;
    v[i] = j[i].get<float>();
  }
  c = {v[0], v[1], v[2], v[3]};
  return true;
}

bool ReadVec2(const Json& j, Vec2& out) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) return false;
  out = {j[0].get<float>(), j[1].get<float>()};
  return true;
}

// A key of the wrong JSON type makes value() throw, and MaterialFromJson catches that. Sizes and
// counts need no check here because the Make functions clamp them.
TexturePtr ProceduralTexture(const Json& j, const std::string& name, std::string& err) {
  const std::string kind = j.value("procedural", std::string());
  const int size = j.value("size", 64);
  std::vector<Color> colors = {Color::White(), Color::Gray()};
  if (j.contains("colors")) {
    const Json& cs = j["colors"];
    if (!cs.is_array() || cs.size() != 2 || !ReadColor(cs[0], colors[0]) || !ReadColor(cs[1], colors[1])) {
      err = "/texture/colors: expected two [r, g, b(, a)] colours";
      return nullptr;
    }
  }
  if (kind == "checker") return MakeCheckerTexture(size, j.value("cells", 8), colors[0], colors[1], name);
  if (kind == "stripes") return MakeStripeTexture(size, j.value("stripes", 8), colors[0], colors[1], name);
  if (kind == "radial") return MakeRadialTexture(size, j.value("softness", 1.0f), name);
  err = "/texture/procedural: expected \"checker\", \"stripes\" or \"radial\"";
  return nullptr;
}

}  // namespace

// Any error returns null, so a half-filled material never reaches the caller.
MaterialPtr MaterialFromJson(const Json& j, const std::string& name, AssetStore* store, std::string& err) {
  err.clear();
  if (!j.is_object()) {
    err = "expected a JSON object describing a material";
    return nullptr;
  }
  auto m = std::make_shared<Material>(name);
  static const char* const kKeys[] = {"type", "color", "texture", "tiling", "offset", "transparent",
                                      "lit", "colors", "floats"};
  // Rejecting unknown keys up front turns a misspelt one into an error instead of a silently
  // ignored setting.
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return it.key() == k; }) ==
        std::end(kKeys)) {
      err = "/" + it.key() + ": unknown key (known: color, texture, tiling, offset, transparent, lit, colors, floats)";
      return nullptr;
    }
  }
  if (j.contains("color") && !ReadColor(j["color"], m->color)) {
    err = "/color: expected [r, g, b] or [r, g, b, a]";
    return nullptr;
  }
  if (j.contains("tiling") && !ReadVec2(j["tiling"], m->mainTextureScale)) {
    err = "/tiling: expected [x, y]";
    return nullptr;
  }
  if (j.contains("offset") && !ReadVec2(j["offset"], m->mainTextureOffset)) {
    err = "/offset: expected [x, y]";
    return nullptr;
  }
  for (const char* flag : {"transparent", "lit"}) {
    if (!j.contains(flag)) continue;
    if (!j[flag].is_boolean()) {
      err = std::string("/") + flag + ": expected true or false";
      return nullptr;
    }
    (std::string_view(flag) == "lit" ? m->lit : m->transparent) = j[flag].get<bool>();
  }
  if (j.contains("colors")) {
    if (!j["colors"].is_object()) {
      err = "/colors: expected an object of named colours";
      return nullptr;
    }
    for (auto it = j["colors"].begin(); it != j["colors"].end(); ++it) {
      Color c;
      if (!ReadColor(it.value(), c)) {
        err = "/colors/" + it.key() + ": expected [r, g, b] or [r, g, b, a]";
        return nullptr;
      }
      // Goes through SetColor, so a "_Color" entry here overrides the top-level "color" read
      // earlier.
      m->SetColor(it.key(), c);
    }
  }
  if (j.contains("floats")) {
    if (!j["floats"].is_object()) {
      err = "/floats: expected an object of named numbers";
      return nullptr;
    }
    for (auto it = j["floats"].begin(); it != j["floats"].end(); ++it) {
      if (!it.value().is_number()) {
        err = "/floats/" + it.key() + ": expected a number";
        return nullptr;
      }
      m->SetFloat(it.key(), it.value().get<float>());
    }
  }
  if (j.contains("texture")) {
    const Json& t = j["texture"];
    if (t.is_object()) {
      try {
        m->mainTexture = ProceduralTexture(t, name + "#texture", err);
      } catch (const Json::exception& e) {
        err = std::string("/texture: ") + e.what();
      }
      // Covers both failures: a null return and a caught exception, where the assignment never
      // happened. err is already set in either case.
      if (!m->mainTexture) return nullptr;
    } else if (t.is_string()) {
      if (!store) {
        err = "/texture: no asset store to load '" + t.get<std::string>() + "' from";
        return nullptr;
      }
      std::string terr;
      m->mainTexture = store->Load<Texture2D>(t.get<std::string>(), &terr);
      if (!m->mainTexture) {
        err = "/texture: cannot load '" + t.get<std::string>() + "'" + (terr.empty() ? "" : ": " + terr);
        return nullptr;
      }
    } else if (!t.is_null()) {
      err = "/texture: expected a texture path or a {\"procedural\": ...} description";
      return nullptr;
    }
  }
  return m;
}

void RegisterMaterialLoader(AssetStore& store) {
  // The path becomes the material's name, which FieldCodec's Get writes back out, so a loaded
  // reference survives saving. Passing the store on lets the description name texture files.
  store.RegisterLoader(Material::kAssetType, [](AssetStore& s, const std::string& path, std::string& err)
                                                 -> std::shared_ptr<const void> {
    const Json* j = s.LoadJson(path);
    if (!j) {
      err = "cannot read the material asset";
      return nullptr;
    }
    return MaterialFromJson(*j, path, &s, err);
  });
}

}  // namespace ar
