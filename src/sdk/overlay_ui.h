// Small builders for what the SDK stand-ins draw on the window's overlay canvas (test ads, the
// banner, the debugger, the rating dialog, the consent form): rectangles by anchors, plain or
// rounded panels, centred labels and buttons. Main thread only, like the interface itself.
// Depends on: engine world/ui.
#pragma once

#include <functional>
#include <string>

#include "engine/math.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"

namespace ar {
class World;
class GameObject;
class Transform;
}  // namespace ar

namespace sdk::overlay {

ar::GameObject* Node(ar::World& world, ar::Transform* parent, const std::string& name, ar::Vec2 anchor_min,
                     ar::Vec2 anchor_max, ar::Vec2 pivot, ar::Vec2 position, ar::Vec2 size);
// Fills its parent.
ar::GameObject* Fill(ar::World& world, ar::Transform* parent, const std::string& name);
ar::Image* Paint(ar::GameObject* g, ar::Color color, bool blocks = true);
// A panel of `size` canvas units with corners rounded to `radius` units.
ar::Image* PaintRounded(ar::GameObject* g, ar::Vec2 size, float radius, ar::Color color, bool blocks = true);
ar::Text* Label(ar::World& world, ar::GameObject* parent, const std::string& text, int size,
                ar::Color color = ar::Color(1, 1, 1, 1));
ar::Button* MakeButton(ar::World& world, ar::Transform* parent, const std::string& name, const std::string& text,
                       ar::Vec2 anchor, ar::Vec2 position, ar::Vec2 size, ar::Color color, std::function<void()> onClick);

}  // namespace sdk::overlay
