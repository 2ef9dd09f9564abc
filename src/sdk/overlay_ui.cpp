/*
 * Builds overlay pieces in layers: Node makes an object with its rectangle, Paint and Label add a
 * graphic, and MakeButton combines the three. Each builder returns the object or component it
 * made, so the caller can adjust it further.
 */
#include "sdk/overlay_ui.h"

#include <algorithm>
#include <cmath>

#include "engine/render/material.h"
#include "engine/ui/rect_transform.h"
#include "engine/world.h"

namespace sdk::overlay {

ar::GameObject* Node(ar::World& world, ar::Transform* parent, const std::string& name, ar::Vec2 anchor_min, ar::Vec2 anchor_max,
                     ar::Vec2 pivot, ar::Vec2 position, ar::Vec2 size) {
  ar::GameObject* g = world.CreateGameObject(name, parent);
  auto* rt = g->AddComponent<ar::RectTransform>();
  rt->anchorMin = anchor_min;
  rt->anchorMax = anchor_max;
  rt->pivot = pivot;
  rt->sizeDelta = size;
  rt->SetAnchoredPosition(position);
  return g;
}

ar::GameObject* Fill(ar::World& world, ar::Transform* parent, const std::string& name) {
  // Anchors at opposite corners with a zero size delta make the rectangle equal to its parent's,
  // and it follows when the parent is resized.
  return Node(world, parent, name, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
}

ar::Image* Paint(ar::GameObject* g, ar::Color color, bool blocks) {
  auto* image = g->AddComponent<ar::Image>();
  image->color = color;
  image->raycastTarget = blocks;
  return image;
}

ar::Text* Label(ar::World& world, ar::GameObject* parent, const std::string& text, int size, ar::Color color) {
  ar::GameObject* g = Fill(world, &parent->transform(), "Label");
  auto* t = g->AddComponent<ar::Text>();
  t->text = text;
  t->fontSize = size;
  t->alignment = ar::TextAnchor::MiddleCenter;
  t->color = color;
  // The label covers its whole parent, so as a raycast target it would sit between the pointer and
  // a button's own panel.
  t->raycastTarget = false;
  return t;
}

ar::Button* MakeButton(ar::World& world, ar::Transform* parent, const std::string& name, const std::string& text,
                       ar::Vec2 anchor, ar::Vec2 position, ar::Vec2 size, ar::Color color, std::function<void()> onClick) {
  ar::GameObject* g = Node(world, parent, name, anchor, anchor, {0.5f, 0.5f}, position, size);
  Paint(g, color);
  auto* b = g->AddComponent<ar::Button>();
  b->onClick.AddListener(std::move(onClick));
  Label(world, g, text, 48);
  return b;
}

ar::Image* PaintRounded(ar::GameObject* g, ar::Vec2 size, float radius, ar::Color color, bool blocks) {
  // Half a texel per canvas unit is one texel per pixel in the 540-wide window, and keeps the
  // textures small.
  constexpr float kTexelsPerUnit = 0.5f;
  // A 600 by 100 panel with radius 24 gets a 300 by 50 texture with radius 12. The floor of 2
  // keeps a tiny or zero size from asking for an empty texture.
  const int w = std::max(2, static_cast<int>(std::lround(size.x * kTexelsPerUnit)));
  const int h = std::max(2, static_cast<int>(std::lround(size.y * kTexelsPerUnit)));
  ar::Image* image = Paint(g, color, blocks);
  image->sprite = ar::MakeSprite(ar::MakeRoundedRectTexture(w, h, static_cast<int>(std::lround(radius * kTexelsPerUnit))),
                                 "Overlay/Rounded");
  return image;
}

}  // namespace sdk::overlay
