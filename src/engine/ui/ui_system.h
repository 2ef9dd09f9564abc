// The interface's frame work: layout of every canvas, pointer hit-testing and click dispatch, and
// the draw list the renderer puts over the 3D scene. Runs the same headless and in a window;
// only the final drawing of the list needs a window.
//
//   UiSystem ui(world);                          // joins the frame and becomes world.Service<UiSystem>()
//   const UiDrawList& list = ui.BuildDrawList({540, 960});   // the renderer, once per frame
//   UiSystem::ClickPath(world, "Canvas/Start_Panel/Button", &why);  // automation
//
// Order: BeginFrame (right after input) lays the canvases out as the last frame left them and
// plays the frame's pointer events in order: a press goes to the topmost raycast-target graphic
// (later siblings above earlier ones, later canvases above earlier ones) and from there up the
// hierarchy to the first control (button, slider, event trigger) that is enabled and active; a
// release over the same control is a click. BuildDrawList lays out again (scripts moved things
// since) and emits quads in hierarchy order. Neither allocates once the buffers are warm.
//
// Coordinates: canvases use canvas units (canvas.h); the draw list uses window pixels (origin top
// left, y down); the pointer uses reference pixels (origin bottom left, y up, 1080 across).
// Depends on: world.h, the ui components, render/draw_list.h, render/camera.h. Main thread only.
// Destroy it before the world it serves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/render/draw_list.h"
#include "engine/ui/font.h"
#include "engine/ui/rect_transform.h"
#include "engine/world.h"

namespace ar {

class Canvas;
class Graphic;
class Selectable;
class Slider;
class Text;

class UiSystem final : public WorldSystem {
 public:
  explicit UiSystem(World& world);
  ~UiSystem() override;
  UiSystem(const UiSystem&) = delete;
  UiSystem& operator=(const UiSystem&) = delete;

  // Window size in pixels (1080 x 1920 until told otherwise, which is what headless runs use).
  void SetScreenSize(Vec2 pixels);
  Vec2 screenSize() const { return screen_; }
  // Window pixels per canvas unit of a screen canvas, and a screen canvas's size in units.
  float scaleFactor() const { return screen_.x / kReferenceWidth; }
  Vec2 canvasSize() const { return {kReferenceWidth, screen_.y / scaleFactor()}; }

  // Canvas units kept clear at every edge of the window: a phone's rounded corners and notch.
  static constexpr float kSafeAreaInset = 24.0f;
  // The part of the window, in window pixels, where nothing a player must read is cut off.
  Rect safeArea() const;
  // How far to move `r` so it lies inside `area` (centred on it when it is bigger).
  static Vec2 ShiftInside(const Rect& r, const Rect& area);

  // Reference pixels (the pointer's) to window pixels and back.
  Vec2 ReferenceToScreen(Vec2 reference) const;
  Vec2 ScreenToReference(Vec2 screen) const;

  // Lays out and returns this frame's quads. `window_size` in pixels.
  const UiDrawList& BuildDrawList(Vec2 window_size);
  const UiDrawList& drawList() const { return draw_list_; }

  // Lays out every canvas: rectangles, screen positions, control tints.
  void Layout();
  // The object of the topmost raycast-target graphic at a reference-pixel point, or none. Lays
  // out first, so it sees every change made since the last pass.
  GameObject* Raycast(Vec2 reference_point);
  // Whether the pointer's press this frame (or the one being held) started on the interface;
  // gameplay touch handling can ignore such presses.
  bool pointerOverUi() const { return pointer_over_ui_; }
  // Graphics laid out by the last pass (drawn or not): for tests and the test panel.
  size_t elementCount() const { return nodes_.size(); }
  // The graphic of element i of the last pass, in draw order (later ones draw on top).
  const Graphic* elementGraphic(size_t i) const { return i < nodes_.size() ? nodes_[i].graphic : nullptr; }

  // Clicks the button (or fires the event trigger) at a hierarchy path, as automation does:
  // false, with the reason in `why_not`, when there is no such object, it is inactive, it has no
  // control, the control is disabled or not interactable.
  static bool ClickPath(World& world, std::string_view path, std::string* why_not = nullptr);

  // WorldSystem.
  void BeginFrame() override;
  void OnObjectDestroyed(GameObject& object) override;

  // Canvases join and leave as they are enabled and disabled.
  void AddCanvas(Canvas& canvas);
  void RemoveCanvas(Canvas& canvas);

 private:
  struct Affine {
    Vec2 origin{0, 0};  // window pixels of the local origin
    Vec2 scale{1, -1};  // window pixels per local unit (y negative: window y points down)
    Vec2 Apply(Vec2 p) const { return origin + p * scale; }
    Rect Apply(const Rect& r) const;
  };
  struct Node {
    Graphic* graphic = nullptr;
    Rect local;     // the rectangle in its own space
    Affine map;     // own space to window pixels
    Rect screen;    // window pixels
    float alpha = 1;
    bool blocks = true;
    uint8_t kind = 0;
  };
  struct Groups {
    float alpha = 1;
    bool blocks = true;
    bool interactable = true;
  };

  void Visit(GameObject& g, const Affine& parent_map, const Rect* parent_rect, Groups groups, bool is_root);
  bool RootMap(Canvas& canvas, Affine& out);
  void Emit();
  void EmitImage(const Node& n, const Color& color);
  void EmitRawImage(const Node& n, const Color& color);
  void EmitSliced(const Node& n, const Rect& r, Vec2 uv0, Vec2 uv1, Vec2 texels, float border, const Color& color,
                  const Texture2D* tex);
  void EmitText(const Node& n, const Text& text, const Color& color);
  // One pass of a text's glyphs (lines_ already broken) inside `r`, its local rectangle.
  void EmitGlyphs(const Node& n, const Text& text, const Font& font, const Color& color, const Rect& r);
  void PushQuad(Vec2 a, Vec2 b, Vec2 uv_a, Vec2 uv_b, const Color& color, const Texture2D* tex, bool alpha_tex);

  void OnPointerDown(Vec2 position);
  void OnPointerMove(Vec2 position);
  void OnPointerUp(Vec2 position);
  void EnsureLayout();
  GameObject* HitTest(Vec2 reference_point);  // on the current pass
  void DragSlider(Slider& slider, Vec2 reference_point);

  World& world_;
  Vec2 screen_{kReferenceWidth, kReferenceHeight};
  std::vector<Ref<Canvas>> canvases_;
  int64_t next_canvas_order_ = 0;
  std::vector<Node> nodes_;
  UiDrawList draw_list_;
  std::vector<TextLine> lines_;
  uint64_t pass_ = 0;
  bool layout_valid_ = false;
  // The camera world canvases face, looked up once per pass.
  const class Camera* pass_camera_ = nullptr;
  bool pass_camera_known_ = false;

  // The press in progress.
  bool pressing_ = false;
  Ref<GameObject> press_handler_;
  Ref<GameObject> press_hit_;
  Vec2 press_position_{0, 0};
  bool pointer_over_ui_ = false;
};

}  // namespace ar
