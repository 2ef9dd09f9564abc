// Interface controls: buttons, sliders and event triggers, and the colour tint that shows their
// state. The UiSystem (ui_system.h) finds the control under the pointer and calls into these.
//
//   Button* b = go->GetComponent<Button>();
//   b->onClick.AddListener([this] { Retry(); });
//   b->interactable = false;  // drawn with disabledColor, clicks ignored
//
//   auto* trigger = panel->AddComponent<EventTrigger>();   // at run time
//   trigger->AddListener(EventTriggerType::PointerDown, [this](const PointerEventData&) { Go(); });
//
// A click is a press and a release over the same control. A control that is not interactable
// (its flag, or a canvas group above it) still swallows the press, so the panel behind a greyed
// button does not react either. Click listeners run inside the frame's input step, before the
// fixed steps and Update; an exception in one is logged with the object's name and the others
// still run.
// Depends on: ui/graphic.h, ui/rect_transform.h, ui/ui_event.h. Main thread only.
#pragma once

#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_event.h"

namespace ar {

struct ColorBlock {
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{0.9608f, 0.9608f, 0.9608f, 1};
  Color pressedColor{0.7843f, 0.7843f, 0.7843f, 1};
  Color disabledColor{0.7843f, 0.7843f, 0.7843f, 0.5f};
  float colorMultiplier = 1;
};

// What a pointer handler is told. Positions are reference pixels (input.h).
struct PointerEventData {
  Vec2 position{0, 0};
  Vec2 pressPosition{0, 0};
  GameObject* target = nullptr;  // the object whose graphic was hit (may be a child)
};

// Common state of buttons and sliders.
class Selectable : public Component {
 public:
  bool interactable = true;
  // The graphic tinted by the state; none means the graphic on the same object.
  Ref<Graphic> targetGraphic;
  ColorBlock colors;

  // Interactable flag, enabled and active, and no canvas group above forbids it.
  bool IsInteractable() const;
  Graphic* tintedGraphic() const;
  // The tint for a state: disabled unless `interactable`, else pressed or normal.
  Color StateTint(bool interactable, bool pressed) const;
};

class Button final : public Selectable {
  AR_COMPONENT(Button)
 public:
  UiEvent<> onClick;
  // Calls bound in the template; run before the listeners added in code.
  std::vector<PersistentCall> onClickCalls;

  // What a click does: when interactable, the bound calls then the listeners. Returns whether
  // it ran.
  bool Press();
};

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

// A value between minValue and maxValue shown by a fill rectangle stretched from the start of the
// track to the value (or a filled image's fillAmount, when the fill rectangle carries a Filled
// image), and an optional handle placed at the value. Dragging sets the value when interactable.
class Slider final : public Selectable {
  AR_COMPONENT(Slider)
 public:
  Ref<RectTransform> fillRect;
  Ref<RectTransform> handleRect;
  SliderDirection direction = SliderDirection::LeftToRight;
  float minValue = 0;
  float maxValue = 1;
  bool wholeNumbers = false;
  UiEvent<float> onValueChanged;

  float value() const { return value_; }
  void SetValue(float v);  // clamped (and rounded for whole numbers); notifies when it changed
  void SetValueWithoutNotify(float v);
  float normalizedValue() const;
  void SetNormalizedValue(float t);

  // Puts the fill and the handle where the value says. The layout pass calls it every frame, so
  // a fill assigned late still follows.
  void UpdateVisuals();
  void OnEnable() override { UpdateVisuals(); }

 private:
  float ClampValue(float v) const;
  float value_ = 0;
};

enum class EventTriggerType { PointerDown, PointerUp, PointerClick, Drag };

// Pointer callbacks on any object with a raycast-target graphic on it or below it.
class EventTrigger final : public Component {
  AR_COMPONENT(EventTrigger)
 public:
  struct Entry {
    EventTriggerType eventID = EventTriggerType::PointerDown;
    UiEvent<const PointerEventData&> callback;
  };
  std::vector<Entry> triggers;

  // Adds a listener to the entry for `type`, creating the entry if there is none.
  void AddListener(EventTriggerType type, std::function<void(const PointerEventData&)> listener);
  bool Handles(EventTriggerType type) const;
  // Runs the entries for `type` in order, each listener guarded.
  void Dispatch(EventTriggerType type, const PointerEventData& data);
};

}  // namespace ar

AR_ENUM_NAMES(ar::SliderDirection, "LeftToRight", "RightToLeft", "BottomToTop", "TopToBottom");
AR_ENUM_NAMES(ar::EventTriggerType, "PointerDown", "PointerUp", "PointerClick", "Drag");
