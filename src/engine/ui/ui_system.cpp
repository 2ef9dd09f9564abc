/*
 * Flattens the scene's canvases into a list of screen-space nodes, then draws from that list and
 * finds pointer hits in it. Layout sorts the canvases and walks each root with Visit, which
 * appends nodes in paint order. Emit runs forward through them to build quads, while HitTest runs
 * backward so that the graphic painted last wins. Pointer events go to the control where the press
 * began until it is released. Handlers can change the interface, so code that calls them clears
 * layout_valid_, and the next hit test lays out again.
 */
#include "engine/ui/ui_system.h"

#include <algorithm>
#include <cmath>

#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"

namespace ar {

namespace {

// Stored as a byte in each node, it selects the Emit function. Nodes of kind Other draw nothing
// but can still be hit.
enum class Kind : uint8_t { Image, RawImage, Text, Other };

using Parts = RectTransform::Parts;

// A graphic past the limit is not added to found either, so PartsCurrent's count of live parts
// still agrees with the cache.
void AddGraphic(Parts& p, Graphic* g, Kind kind) {
  if (p.graphic_count >= 3) return;  // one graphic per element is the rule; three is plenty
  p.graphics[p.graphic_count] = g;
  p.kinds[p.graphic_count] = static_cast<uint8_t>(kind);
  ++p.graphic_count;
  ++p.found;
}

// The first component of a kind wins. A later one is ignored and not counted, because found must
// equal the number of filled slots.
template <typename T, typename U>
void Keep(Parts& p, Ref<T>& slot, U* c) {
  if (slot) return;
  slot = c;
  ++p.found;
}

// True while every component the cache names is alive and none was added or removed.
bool PartsCurrent(const GameObject& g, const Parts& p) {
  const auto& comps = g.components();
  if (p.count != comps.size() || p.last != comps.back().get()) return false;
  // Catches a cached component that died while the count and last component still match. An image
  // and a button give found = 2; if the image's reference goes null, alive is 1 and the object is
  // scanned again.
  int alive = (p.canvas ? 1 : 0) + (p.group ? 1 : 0) + (p.selectable ? 1 : 0) + (p.slider ? 1 : 0);
  for (int i = 0; i < p.graphic_count; ++i) alive += p.graphics[i] ? 1 : 0;
  return alive == p.found;
}

// Exact type checks first (cheap); a cast only for classes defined elsewhere.
void ScanParts(const GameObject& g, Parts& p) {
  p = Parts{};
  const auto& comps = g.components();
  p.count = comps.size();
  p.last = comps.empty() ? nullptr : comps.back().get();
  for (const auto& c : comps) {
    Component* comp = c.get();
    const std::type_info& t = typeid(*comp);
    if (t == typeid(Transform) || t == typeid(RectTransform)) continue;
    if (t == typeid(Image)) {
      AddGraphic(p, static_cast<Image*>(comp), Kind::Image);
    } else if (t == typeid(Text)) {
      AddGraphic(p, static_cast<Text*>(comp), Kind::Text);
    } else if (t == typeid(RawImage)) {
      AddGraphic(p, static_cast<RawImage*>(comp), Kind::RawImage);
    } else if (t == typeid(Canvas)) {
      Keep(p, p.canvas, static_cast<Canvas*>(comp));
    } else if (t == typeid(CanvasGroup)) {
      Keep(p, p.group, static_cast<CanvasGroup*>(comp));
    } else if (t == typeid(Button)) {
      Keep(p, p.selectable, static_cast<Selectable*>(static_cast<Button*>(comp)));
    } else if (t == typeid(Slider)) {
      // A slider is cached only when it also takes the selectable slot. With a Button earlier on
      // the same object, both slots ignore the slider, so Visit never pairs one control's visuals
      // with another's tint.
      if (!p.selectable) {
        Keep(p, p.selectable, static_cast<Selectable*>(static_cast<Slider*>(comp)));
        Keep(p, p.slider, static_cast<Slider*>(comp));
      }
    } else if (auto* graphic = dynamic_cast<Graphic*>(comp)) {
      AddGraphic(p, graphic, Kind::Other);
    } else if (auto* sel = dynamic_cast<Selectable*>(comp)) {
      Keep(p, p.selectable, sel);
    }
  }
}

// The scan starts at index 1, so the first component is never considered. The exact type test also
// passes over classes derived from RectTransform.
RectTransform* FindRect(const GameObject& g) {
  const auto& comps = g.components();
  for (size_t i = 1; i < comps.size(); ++i) {
    // Through the raw pointer: typeid of a call's result would evaluate the call.
    Component* c = comps[i].get();
    if (typeid(*c) == typeid(RectTransform)) return static_cast<RectTransform*>(c);
  }
  return nullptr;
}

// Skips disabled components and goes on looking, so a disabled control does not hide a live one of
// the same type after it. The cast also accepts derived classes.
template <typename T>
T* LiveComponent(const GameObject& g) {
  for (const auto& c : g.components()) {
    if (auto* t = dynamic_cast<T*>(c.get()); t && t->isActiveAndEnabled()) return t;
  }
  return nullptr;
}

// The first object from `hit` upwards with a control that takes pointer presses.
GameObject* FindHandler(GameObject& hit) {
  for (Transform* t = &hit.transform(); t; t = t->parent()) {
    GameObject& g = t->gameObject();
    // Whether the control is interactable is not asked: a greyed-out button still takes the press,
    // which therefore does not fall through to a control further up.
    if (LiveComponent<Selectable>(g) || LiveComponent<EventTrigger>(g)) return &g;
  }
  return nullptr;
}

Color Tinted(const Color& c, const Color& tint) { return {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a}; }

}  // namespace

// The y scale is normally negative, which swaps top and bottom, so the corners are sorted again.
// With origin (0, 100) and scale (1, -1), y from 0 to 20 maps to 100 and 80, giving a rectangle
// from 80 to 100.
Rect UiSystem::Affine::Apply(const Rect& r) const {
  const Vec2 a = Apply(r.min());
  const Vec2 b = Apply(r.max());
  return Rect::MinMax(glm::min(a, b), glm::max(a, b));
}

UiSystem::UiSystem(World& world) : world_(world) {
  nodes_.reserve(256);
  draw_list_.quads.reserve(1024);
  lines_.reserve(16);
  world_.AddSystem(this);
  world_.SetService<UiSystem>(this);
  // Picks up canvases that were enabled before this system existed.
  for (Canvas* c : world_.FindObjectsOfType<Canvas>()) {
    if (c->isActiveAndEnabled()) AddCanvas(*c);
  }
}

UiSystem::~UiSystem() {
  world_.RemoveSystem(this);
  // Another UiSystem may have taken over the service by now; its registration must stay.
  if (world_.Service<UiSystem>() == this) world_.SetService<UiSystem>(nullptr);
}

void UiSystem::SetScreenSize(Vec2 pixels) {
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
  if (!(pixels.x > 0) || !(pixels.y > 0)) return;
  if (pixels == screen_) return;
  screen_ = pixels;
  layout_valid_ = false;
  for (auto& ref : canvases_) {
    if (Canvas* c = ref.get()) {
      // Each canvas holds its own copy of the size and scale, so the copies are renewed once
      // screen_ has changed.
      c->screen_units_ = canvasSize();
      c->scale_factor_ = scaleFactor();
    }
  }
}

// Reference points count y up from the bottom, screen pixels count it down from the top. At scale
// 2 on a screen 1000 pixels high, (10, 100) becomes (20, 800); ScreenToReference turns that back
// into (10, 100).
Vec2 UiSystem::ReferenceToScreen(Vec2 r) const {
  const float s = scaleFactor();
  return {r.x * s, screen_.y - r.y * s};
}

Vec2 UiSystem::ScreenToReference(Vec2 p) const {
  const float s = scaleFactor();
  return {p.x / s, (screen_.y - p.y) / s};
}

void UiSystem::AddCanvas(Canvas& canvas) {
  for (auto& ref : canvases_) {
    if (ref.get() == &canvas) return;
  }
  // The number is given once and kept, so a canvas that is removed and added again returns to its
  // old place among canvases of equal sortingOrder.
  if (canvas.order_ < 0) canvas.order_ = next_canvas_order_++;
  canvas.screen_units_ = canvasSize();
  canvas.scale_factor_ = scaleFactor();
  canvases_.emplace_back(&canvas);
  layout_valid_ = false;
}

void UiSystem::RemoveCanvas(Canvas& canvas) {
  std::erase_if(canvases_, [&canvas](const Ref<Canvas>& r) { return !r || r.get() == &canvas; });
  layout_valid_ = false;
}

void UiSystem::OnObjectDestroyed(GameObject&) {
  // Nodes point at graphics; a pass is cheap, a dangling pointer is not.
  nodes_.clear();
  layout_valid_ = false;
}

// ---- layout ----

Rect UiSystem::safeArea() const {
  // The inset is scaled to pixels. On a screen smaller than two insets the size stops at zero
  // instead of going negative.
  const float inset = kSafeAreaInset * scaleFactor();
  return {inset, inset, std::max(0.0f, screen_.x - 2 * inset), std::max(0.0f, screen_.y - 2 * inset)};
}

// Returns the offset to add to r, each axis on its own. With an area from 100 to 900, a rectangle
// from 850 to 950 gets -50. One 1000 wide is moved to start at 0, sticking out 100 on both sides.
Vec2 UiSystem::ShiftInside(const Rect& r, const Rect& area) {
  const auto axis = [](float lo, float size, float area_lo, float area_size) {
    // Too big to fit: centred on the area rather than pinned to one edge.
    if (size >= area_size) return area_lo + 0.5f * (area_size - size) - lo;
    if (lo < area_lo) return area_lo - lo;
    if (lo + size > area_lo + area_size) return area_lo + area_size - (lo + size);
    return 0.0f;
  };
  return {axis(r.x, r.width, area.x, area.width), axis(r.y, r.height, area.y, area.height)};
}

bool UiSystem::RootMap(Canvas& canvas, Affine& out) {
  if (canvas.renderMode == RenderMode::ScreenSpaceOverlay) {
    const float s = scaleFactor();
    // Local (0, 0) is the screen centre with y up, matching the centred rectangle Visit gives an
    // overlay root.
    out.origin = screen_ * 0.5f;
    out.scale = {s, -s};
    return true;
  }
  // The camera is looked up at most once in a pass, and a null result is remembered too. Layout
  // resets the flag.
  if (!pass_camera_known_) {
    pass_camera_ = Camera::Main(world_);
    pass_camera_known_ = true;
  }
  const Camera* cam = pass_camera_;
  if (!cam) return false;
  const Transform& t = canvas.transform();
  const Vec3 pos = t.position();
  const Vec3 p = cam->WorldToScreenPoint(pos, screen_);
  // Behind the camera, or past its far plane where the scene around the label is not drawn.
  if (p.z <= cam->nearClipPlane || p.z > cam->farClipPlane) return false;
  // Upright and facing the camera: one world unit along the camera's up at this depth gives
  // the pixels per unit.
  const Vec3 q = cam->WorldToScreenPoint(pos + cam->transform().up(), screen_);
  // If the point one unit up lands 50 pixels away, a canvas with a world scale of 0.01 draws each
  // of its units half a pixel large.
  const float ppu = glm::length(Vec2(q.x - p.x, q.y - p.y));
  const Vec3 ls = t.lossyScale();
  out.origin = {p.x, screen_.y - p.y};
  out.scale = {ppu * ls.x, -ppu * ls.y};
  return true;
}

void UiSystem::Layout() {
  // Tints are stamped with this number, so raising it retires all tints of earlier passes without
  // visiting the graphics.
  ++pass_;
  nodes_.clear();
  pass_camera_known_ = false;
  // Dead references must go before the sort, which dereferences every entry.
  std::erase_if(canvases_, [](const Ref<Canvas>& r) { return !r; });
  // Few canvases and nearly always already sorted: insertion sort, no allocation. Labels in the
  // scene come first, whatever their order: a sign or a popup must never cover a panel.
  const auto before = [](const Canvas& a, const Canvas& b) {
    const bool a_world = a.renderMode == RenderMode::WorldSpace;
    const bool b_world = b.renderMode == RenderMode::WorldSpace;
    // The mode outranks sortingOrder: a world-space label with order 10 still sorts before an
    // overlay with order 0 and is painted under it.
    if (a_world != b_world) return a_world;
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
    return a.order_ <= b.order_;
  };
  for (size_t i = 1; i < canvases_.size(); ++i) {
    for (size_t j = i; j > 0; --j) {
      if (before(*canvases_[j - 1], *canvases_[j])) break;
      std::swap(canvases_[j - 1], canvases_[j]);
    }
  }
  for (auto& ref : canvases_) {
    Canvas* c = ref.get();
    // A nested canvas is passed over here because Visit reaches it as a child of its root;
    // starting from it as well would add its graphics twice.
    if (!c || !c->isActiveAndEnabled() || !c->isRootCanvas()) continue;
    Affine root;
    if (!RootMap(*c, root)) continue;
    Visit(c->gameObject(), root, nullptr, Groups{}, true);
  }
  layout_valid_ = true;
}

void UiSystem::EnsureLayout() {
  if (!layout_valid_) Layout();
}

// Groups are passed by value, so what an object changes reaches its descendants but not its
// siblings. An inactive object ends the walk for its whole subtree.
void UiSystem::Visit(GameObject& g, const Affine& parent_map, const Rect* parent_rect, Groups groups, bool is_root) {
  if (!g.activeInHierarchy()) return;
  RectTransform* rt = FindRect(g);
  Parts scratch;  // objects without a layout rectangle are rare: scanned every pass
  const Parts* parts = &scratch;
  if (rt) {
    if (!PartsCurrent(g, rt->parts_)) ScanParts(g, rt->parts_);
    parts = &rt->parts_;
  } else {
    ScanParts(g, scratch);
  }

  // Alpha multiplies down the tree: 0.5 inside 0.5 gives 0.25. The two flags can only be switched
  // off by a nested group, unless ignoreParentGroups discards what was inherited first.
  if (const CanvasGroup* group = parts->group.get(); group && group->isActiveAndEnabled()) {
    if (group->ignoreParentGroups) groups = Groups{};
    groups.alpha *= group->alpha;
    groups.blocks = groups.blocks && group->blocksRaycasts;
    groups.interactable = groups.interactable && group->interactable;
  }

  Affine map = parent_map;
  Rect local;
  const Rect* child_rect = nullptr;
  // A root is placed by the map from RootMap alone, so its own local position is not applied again
  // here.
  if (is_root) {
    if (const Canvas* canvas = parts->canvas.get(); canvas && canvas->renderMode == RenderMode::ScreenSpaceOverlay) {
      const Vec2 size = canvasSize();
      local = {-0.5f * size.x, -0.5f * size.y, size.x, size.y};
      child_rect = &local;
    } else if (rt) {
      local = rt->RectIn(nullptr);
      child_rect = &local;
      if (const Canvas* canvas = parts->canvas.get(); canvas && canvas->keepInsideSafeArea) {
        // The shift is in pixels and goes into the map's origin, so the children move along with
        // the root.
        map.origin += ShiftInside(map.Apply(local), safeArea());
      }
    }
  } else {
    // Must come before the local position and scale are read below, so that the map is built from
    // the synced values.
    if (rt) rt->SyncTransformIn(parent_rect);
    const Vec3& lp = g.transform().localPosition();
    const Vec3& ls = g.transform().localScale();
    map.origin = parent_map.Apply(Vec2(lp.x, lp.y));
    // Scale and position accumulate down the tree; rotation takes no part, so every element stays
    // an upright rectangle.
    map.scale = parent_map.scale * Vec2(ls.x, ls.y);
    if (rt) {
      local = rt->RectIn(parent_rect);
      child_rect = &local;
    }
  }
  const Rect screen = map.Apply(local);
  if (rt) {
    rt->screen_rect_ = screen;
    rt->screen_rect_frame_ = world_.time().frameCount();
  }

  if (Selectable* sel = parts->selectable.get(); sel && sel->isActiveAndEnabled()) {
    // Runs before the children are visited, so changes it makes further down the tree are laid out
    // in this same pass.
    if (Slider* slider = parts->slider.get()) slider->UpdateVisuals();
    Graphic* target = sel->targetGraphic.get();
    // A control without a target graphic tints the first graphic on its own object.
    if (!target && parts->graphic_count > 0) target = parts->graphics[0].get();
    if (target) {
      const bool pressed = pressing_ && press_handler_.get() == &g;
      target->tint_ = sel->StateTint(sel->interactable && groups.interactable, pressed);
      // The target may sit anywhere in the tree. The stamp is read only in Emit, after the whole
      // walk, so it does not matter which of the two is visited first.
      target->tint_pass_ = pass_;
    }
  }

  for (int i = 0; i < parts->graphic_count; ++i) {
    Graphic* graphic = parts->graphics[i].get();
    if (!graphic || !graphic->isActiveAndEnabled()) continue;
    // The node carries everything resolved on the way down, so drawing and hit testing need no
    // second walk. The graphic is held as a raw pointer, which is why OnObjectDestroyed empties
    // the list.
    Node n;
    n.graphic = graphic;
    n.local = local;
    n.map = map;
    n.screen = screen;
    n.alpha = groups.alpha;
    n.blocks = groups.blocks;
    n.kind = parts->kinds[i];
    nodes_.push_back(n);
  }

  // Children come after the object's own graphics, so they are painted over it, and later siblings
  // over earlier ones.
  for (Transform* child : g.transform().children()) {
    Visit(child->gameObject(), map, child_rect, groups, false);
  }
}

// ---- drawing ----

const UiDrawList& UiSystem::BuildDrawList(Vec2 window_size) {
  SetScreenSize(window_size);
  // Runs even if the layout is marked valid, because a plain field such as a group's alpha can
  // change without clearing that flag.
  Layout();
  Emit();
  return draw_list_;
}

void UiSystem::PushQuad(Vec2 a, Vec2 b, Vec2 uv_a, Vec2 uv_b, const Color& color, const Texture2D* tex,
                        bool alpha_tex) {
  // Corners may arrive in any order. Each texture coordinate is swapped with its corner, so a quad
  // from x 30 to 10 with u 0 to 1 becomes 10 to 30 with u 1 to 0 and shows mirrored.
  if (a.x > b.x) {
    std::swap(a.x, b.x);
    std::swap(uv_a.x, uv_b.x);
  }
  if (a.y > b.y) {
    std::swap(a.y, b.y);
    std::swap(uv_a.y, uv_b.y);
  }
  if (b.x - a.x <= 0 || b.y - a.y <= 0) return;
  UiQuad q;
  q.min = a;
  q.max = b;
  q.uv_min = uv_a;
  q.uv_max = uv_b;
  q.color = color;
  q.texture = tex;
  q.alpha_texture = alpha_tex;
  draw_list_.quads.push_back(q);
}

void UiSystem::Emit() {
  draw_list_.Clear();
  for (const Node& n : nodes_) {
    Graphic* g = n.graphic;
    Color color = g->color;
    // A stamp from an older pass is ignored, so a graphic whose control was disabled returns to
    // its plain colour.
    if (g->tint_pass_ == pass_) color = Tinted(color, g->tint_);
    color.a *= n.alpha;
    // Fully transparent graphics produce no quads, yet their nodes remain and HitTest can still
    // return them.
    if (color.a <= 0.0f) continue;
    switch (static_cast<Kind>(n.kind)) {
      case Kind::Image: EmitImage(n, color); break;
      case Kind::RawImage: EmitRawImage(n, color); break;
      case Kind::Text: EmitText(n, static_cast<const Text&>(*g), color); break;
      case Kind::Other: break;
    }
  }
}

void UiSystem::EmitImage(const Node& n, const Color& color) {
  const auto& img = static_cast<const Image&>(*n.graphic);
  Rect r = n.local;
  const Texture2D* tex = img.drawnTexture();
  Vec2 uv0{0, 0}, uv1{1, 1};
  Vec2 texels{0, 0};
  if (tex) texels = {static_cast<float>(tex->width), static_cast<float>(tex->height)};
  // The sprite's region applies only when its own texture is the one drawn; any other texture is
  // shown whole and measured by its full size.
  if (img.sprite && tex == img.sprite->texture.get()) {
    uv0 = img.sprite->uv_min;
    uv1 = img.sprite->uv_max;
    texels = img.sprite->pixelSize();
  }
  // Shrinks the rectangle on one axis and centres it. A 200 by 100 picture in a 100 by 100
  // rectangle has aspect 2, so the height becomes 50 and the bottom edge moves up by 25.
  if (img.preserveAspect && texels.x > 0 && texels.y > 0 && r.width > 0 && r.height > 0) {
    const float aspect = texels.x / texels.y;
    if (r.width / r.height > aspect) {
      const float w = r.height * aspect;
      r.x += (r.width - w) * 0.5f;
      r.width = w;
    } else {
      const float h = r.width / aspect;
      r.y += (r.height - h) * 0.5f;
      r.height = h;
    }
  }
  // Without a texture or a border there is nothing to slice, and the image falls through to the
  // single quad at the end.
  if (img.type == ImageType::Sliced && img.sliceBorder > 0 && texels.x > 0 && texels.y > 0) {
    EmitSliced(n, r, uv0, uv1, texels, img.sliceBorder, color, tex);
    return;
  }
  if (img.type == ImageType::Filled) {
    const float t = Clamp01(img.fillAmount);
    if (t <= 0) return;
    // Crops the picture along with the rectangle instead of squeezing it. With fillAmount 0.25,
    // fillOrigin 1 and a width of 100, x moves by 75, the width becomes 25 and u runs from 0.75 to
    // 1.
    if (img.fillMethod == FillMethod::Horizontal) {
      const float du = (uv1.x - uv0.x) * t;
      if (img.fillOrigin == 1) {
        r.x += r.width * (1 - t);
        uv0.x = uv1.x - du;
      } else {
        uv1.x = uv0.x + du;
      }
      r.width *= t;
    } else {
      // Texture rows run top to bottom, so the bottom of the picture is uv1.y.
      const float dv = (uv1.y - uv0.y) * t;
      // Origin 1 keeps the top part of the picture; any other value keeps the bottom part.
      if (img.fillOrigin == 1) {
        r.y += r.height * (1 - t);
        uv1.y = uv0.y + dv;
      } else {
        uv0.y = uv1.y - dv;
      }
      r.height *= t;
    }
  }
  // Passes the local top-left and bottom-right corners, because uv0 belongs to the top-left of the
  // picture.
  PushQuad(n.map.Apply(Vec2(r.x, r.y + r.height)), n.map.Apply(Vec2(r.x + r.width, r.y)), uv0, uv1, color, tex,
           false);
}

void UiSystem::EmitSliced(const Node& n, const Rect& r, Vec2 uv0, Vec2 uv1, Vec2 texels, float border,
                          const Color& color, const Texture2D* tex) {
  // Edges in canvas units, never more than half the rectangle; in texture units, the border's
  // share of the sprite.
  const float bx = std::min(border, r.width * 0.5f);
  const float by = std::min(border, r.height * 0.5f);
  const float bu = (uv1.x - uv0.x) * std::min(border / texels.x, 0.5f);
  const float bv = (uv1.y - uv0.y) * std::min(border / texels.y, 0.5f);
  // Local y points up while texture rows run down: columns left to right, rows top to bottom.
  const float xs[4] = {r.x, r.x + bx, r.x + r.width - bx, r.x + r.width};
  const float ys[4] = {r.y + r.height, r.y + r.height - by, r.y + by, r.y};
  const float us[4] = {uv0.x, uv0.x + bu, uv1.x - bu, uv1.x};
  const float vs[4] = {uv0.y, uv0.y + bv, uv1.y - bv, uv1.y};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      PushQuad(n.map.Apply(Vec2(xs[i], ys[j])), n.map.Apply(Vec2(xs[i + 1], ys[j + 1])), Vec2(us[i], vs[j]),
               Vec2(us[i + 1], vs[j + 1]), color, tex, false);
    }
  }
}

void UiSystem::EmitRawImage(const Node& n, const Color& color) {
  const auto& raw = static_cast<const RawImage&>(*n.graphic);
  const Rect& r = n.local;
  const Vec2 uv0{raw.uvRect.x, raw.uvRect.y};
  // The z and w of uvRect are a size, not a second corner: (0.5, 0, 0.5, 1) shows u from 0.5 to 1.
  const Vec2 uv1{raw.uvRect.x + raw.uvRect.z, raw.uvRect.y + raw.uvRect.w};
  PushQuad(n.map.Apply(Vec2(r.x, r.y + r.height)), n.map.Apply(Vec2(r.x + r.width, r.y)), uv0, uv1, color,
           raw.texture.get(), false);
}

void UiSystem::EmitText(const Node& n, const Text& text, const Color& color) {
  const Font& font = text.drawnFont();
  const float size = static_cast<float>(text.fontSize);
  if (!font.valid() || size <= 0 || text.text.empty()) return;
  const Rect& r = n.local;
  const float wrap = text.horizontalOverflow == HorizontalWrapMode::Wrap ? r.width : 0.0f;
  // The shared lines_ buffer is filled once and read by both EmitGlyphs calls, so shadow and text
  // break at the same places. A wrap width of 0 means no wrapping.
  font.BreakLines(text.text, size, wrap, lines_);
  // The shadow goes down first, offset in canvas units, faded with the text itself.
  if (text.shadowColor.a > 0) {
    Color shadow = text.shadowColor;
    shadow.a *= color.a;
    EmitGlyphs(n, text, font, shadow, Rect{r.x + text.shadowOffset.x, r.y + text.shadowOffset.y, r.width, r.height});
  }
  EmitGlyphs(n, text, font, color, r);
}

void UiSystem::EmitGlyphs(const Node& n, const Text& text, const Font& font, const Color& color, const Rect& r) {
  const float size = static_cast<float>(text.fontSize);
  const float line_h = font.LineHeight(size);
  const float total = line_h * static_cast<float>(lines_.size());
  // Relies on the order of TextAnchor, three columns to a row: MiddleRight is 5, giving column 2
  // and row 1. Reordering the enum would move text.
  const int col = static_cast<int>(text.alignment) % 3;
  const int row = static_cast<int>(text.alignment) / 3;
  // The top of the whole block of lines, y up. For a middle row in a rectangle from 0 to 100 with
  // 40 of text, it is 70, so the lines fill 70 down to 30.
  const float top = row == 0 ? r.y + r.height : row == 1 ? r.y + r.height * 0.5f + total * 0.5f : r.y + total;
  const float k = size / Font::kBakeSize;
  const Texture2D& atlas = font.atlas();
  const float aw = static_cast<float>(atlas.width);
  const float ah = static_cast<float>(atlas.height);
  const std::string_view s = text.text;
  for (size_t li = 0; li < lines_.size(); ++li) {
    const TextLine& line = lines_[li];
    const float baseline = top - static_cast<float>(li) * line_h - font.Ascent(size);
    float pen = col == 0 ? r.x : col == 1 ? r.x + (r.width - line.width) * 0.5f : r.x + r.width - line.width;
    uint32_t prev = 0;
    size_t i = line.begin;
    while (i < line.end) {
      // Advances i past the bytes it decodes, so the loop has no step of its own.
      const uint32_t cp = NextCodepoint(s, i);
      if (cp == '\r' || cp == '\n') continue;
      // A prev of 0 marks the start of a line, where there is no pair to kern. Font metrics are in
      // bake-size units, hence the factor k.
      if (prev) pen += font.Kerning(prev, cp) * k;
      const Glyph& gl = font.GlyphFor(cp);
      // A glyph without an area, such as a space, adds no quad but still moves the pen below.
      if (gl.x1 > gl.x0 && gl.y1 > gl.y0) {
        const Vec2 tl{pen + gl.x0 * k, baseline - gl.y0 * k};
        const Vec2 br{pen + gl.x1 * k, baseline - gl.y1 * k};
        PushQuad(n.map.Apply(tl), n.map.Apply(br), {gl.u0 / aw, gl.v0 / ah}, {gl.u1 / aw, gl.v1 / ah}, color, &atlas,
                 true);
      }
      pen += gl.advance * k;
      prev = cp;
    }
  }
}

// ---- pointer ----

GameObject* UiSystem::Raycast(Vec2 reference_point) {
  // Lays out afresh every time, unlike HitTest, which reuses a valid pass.
  Layout();
  return HitTest(reference_point);
}

GameObject* UiSystem::HitTest(Vec2 reference_point) {
  EnsureLayout();
  const Vec2 p = ReferenceToScreen(reference_point);
  for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
    // Tests the bounding rectangle only, not the picture's alpha. A graphic that does not block
    // lets the point through to whatever lies beneath it.
    if (it->blocks && it->graphic->raycastTarget && it->screen.Contains(p)) return &it->graphic->gameObject();
  }
  return nullptr;
}

void UiSystem::BeginFrame() {
  layout_valid_ = false;
  // The flag holds for as long as a press lasts, and after a release until the next BeginFrame.
  if (!pressing_) pointer_over_ui_ = false;
  for (const InputEvent& e : world_.input().frameEvents()) {
    switch (e.kind) {
      case InputEvent::Kind::PointerDown: OnPointerDown(e.position); break;
      case InputEvent::Kind::PointerMove: OnPointerMove(e.position); break;
      case InputEvent::Kind::PointerUp: OnPointerUp(e.position); break;
      default: break;
    }
  }
}

void UiSystem::DragSlider(Slider& slider, Vec2 reference_point) {
  const RectTransform* track = nullptr;
  if (RectTransform* fill = slider.fillRect.get(); fill && fill->transform().parent()) {
    track = fill->transform().parent()->gameObject().GetComponent<RectTransform>();
  }
  // The track is the fill's parent; the slider's own rectangle stands in when there is none or it
  // has no width on screen.
  if (!track || track->screenRect().width <= 0) track = slider.GetComponent<RectTransform>();
  if (!track) return;
  const Rect& r = track->screenRect();
  const Vec2 p = ReferenceToScreen(reference_point);
  // For a track from x 100 to 300, a pointer at 150 gives 0.25 left to right and 0.75 right to
  // left. Screen y runs down, so BottomToTop measures from the lower edge. A pointer beyond the
  // track gives values outside 0 to 1, passed on as they are.
  float t = 0;
  switch (slider.direction) {
    case SliderDirection::LeftToRight: t = r.width > 0 ? (p.x - r.x) / r.width : 0; break;
    case SliderDirection::RightToLeft: t = r.width > 0 ? 1 - (p.x - r.x) / r.width : 0; break;
    case SliderDirection::BottomToTop: t = r.height > 0 ? (r.y + r.height - p.y) / r.height : 0; break;
    case SliderDirection::TopToBottom: t = r.height > 0 ? (p.y - r.y) / r.height : 0; break;
  }
  slider.SetNormalizedValue(t);
  layout_valid_ = false;
}

void UiSystem::OnPointerDown(Vec2 position) {
  // One press at a time: a second pointer going down is ignored until the first is released.
  if (pressing_) return;
  GameObject* hit = HitTest(position);
  pointer_over_ui_ = hit != nullptr;
  // Set even when nothing was hit, so a press that starts on the scene and slides onto a button
  // does not click it.
  pressing_ = true;
  press_position_ = position;
  press_hit_ = hit;
  press_handler_ = hit ? FindHandler(*hit) : nullptr;
  if (!press_handler_) return;
  const PointerEventData data{position, position, hit};
  if (auto* trigger = LiveComponent<EventTrigger>(*press_handler_)) {
    trigger->Dispatch(EventTriggerType::PointerDown, data);
    layout_valid_ = false;
  }
  // Read again from the reference, because the trigger's handler may have destroyed the object.
  if (GameObject* h = press_handler_.get()) {
    if (auto* slider = LiveComponent<Slider>(*h); slider && slider->IsInteractable()) DragSlider(*slider, position);
  }
}

void UiSystem::OnPointerMove(Vec2 position) {
  if (!pressing_) return;
  GameObject* h = press_handler_.get();
  if (!h) return;
  // No hit test is made: the slider where the press began keeps following the pointer after it
  // leaves the track.
  if (auto* slider = LiveComponent<Slider>(*h); slider && slider->IsInteractable()) DragSlider(*slider, position);
  if (GameObject* again = press_handler_.get()) {
    if (auto* trigger = LiveComponent<EventTrigger>(*again); trigger && trigger->Handles(EventTriggerType::Drag)) {
      trigger->Dispatch(EventTriggerType::Drag, PointerEventData{position, press_position_, press_hit_.get()});
      layout_valid_ = false;
    }
  }
}

void UiSystem::OnPointerUp(Vec2 position) {
  if (!pressing_) return;
  pressing_ = false;
  Ref<GameObject> handler = press_handler_;
  // The press is over before any callback runs, so a layout made from inside one no longer shows
  // the control as pressed. The local copy keeps track of the handler.
  press_handler_ = nullptr;
  if (!handler) return;
  GameObject* hit = HitTest(position);
  GameObject* over = hit ? FindHandler(*hit) : nullptr;
  const PointerEventData data{position, press_position_, hit};
  if (auto* trigger = LiveComponent<EventTrigger>(*handler)) {
    trigger->Dispatch(EventTriggerType::PointerUp, data);
    layout_valid_ = false;
  }
  // PointerUp is sent wherever the pointer is released, but a click needs the release to resolve
  // to the same handler as the press, and that object must have survived PointerUp.
  if (!handler || over != handler.get()) return;
  if (auto* button = LiveComponent<Button>(*handler)) {
    button->Press();
    layout_valid_ = false;
  }
  if (!handler) return;
  if (auto* trigger = LiveComponent<EventTrigger>(*handler)) {
    trigger->Dispatch(EventTriggerType::PointerClick, data);
    layout_valid_ = false;
  }
}

// ---- automation ----

bool UiSystem::ClickPath(World& world, std::string_view path, std::string* why_not) {
  auto fail = [why_not](std::string reason) {
    if (why_not) *why_not = std::move(reason);
    return false;
  };
  const std::string p(path);
  GameObject* g = world.Find(path);
  if (!g) return fail("no object at '" + p + "'");
  if (!g->activeInHierarchy()) return fail("'" + p + "' is inactive");
  // A button takes precedence over an event trigger and is pressed directly, without a hit test,
  // so one covered by another graphic still responds.
  if (auto* button = g->GetComponent<Button>()) {
    if (!button->isActiveAndEnabled()) return fail("the button at '" + p + "' is disabled");
    if (!button->IsInteractable()) return fail("the button at '" + p + "' is not interactable");
    button->Press();
    return true;
  }
  if (auto* trigger = g->GetComponent<EventTrigger>()) {
    if (!trigger->isActiveAndEnabled()) return fail("the event trigger at '" + p + "' is disabled");
    // Stays at (0, 0) when there is no UiSystem or no layout rectangle; otherwise the events carry
    // the element's centre.
    Vec2 at{0, 0};
    if (auto* ui = world.Service<UiSystem>()) {
      if (const auto* rt = g->GetComponent<RectTransform>()) at = ui->ScreenToReference(rt->screenRect().center());
    }
    const PointerEventData data{at, at, g};
    // Each handler may destroy the trigger, so the reference is checked before the next event.
    Ref<EventTrigger> t(trigger);
    t->Dispatch(EventTriggerType::PointerDown, data);
    if (t) t->Dispatch(EventTriggerType::PointerUp, data);
    if (t) t->Dispatch(EventTriggerType::PointerClick, data);
    return true;
  }
  return fail("'" + p + "' has no button or event trigger");
}

}  // namespace ar
