/*
 * Turns presses, values and pointer events into state, visuals and guarded listener calls. Buttons
 * and sliders share the reflected fields, the interactability test and the tint choice. A slider
 * change runs through one path: it is clamped, stored, drawn through anchors or fillAmount, and
 * only then announced. Event triggers keep listeners grouped by event type and run them from a
 * copy.
 */
#include "engine/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/canvas.h"
#include "engine/world.h"

namespace ar {

namespace {

// A template, because the accessors must be registered on the concrete control type C although the
// members live in Selectable.
template <typename C>
void ReflectSelectable(FieldTable<C>& t) {
  t.template Field<bool>("interactable", &C::interactable);
  t.template Field<Ref<Graphic>>("targetGraphic", &C::targetGraphic);
  t.template Property<Color>(
      "normalColor", [](const C& c) { return c.colors.normalColor; },
      [](C& c, const Color& v) { c.colors.normalColor = v; });
  t.template Property<Color>(
      "pressedColor", [](const C& c) { return c.colors.pressedColor; },
      [](C& c, const Color& v) { c.colors.pressedColor = v; });
  t.template Property<Color>(
      "disabledColor", [](const C& c) { return c.colors.disabledColor; },
      [](C& c, const Color& v) { c.colors.disabledColor = v; });
  t.template Property<bool>(
      "enabled", [](const C& c) { return c.enabled(); }, [](C& c, const bool& v) { c.SetEnabled(v); });
}

}  // namespace

// ---- Selectable ----

bool Selectable::IsInteractable() const {
  return interactable && isActiveAndEnabled() && GroupsAllowInteraction(gameObject());
}

Graphic* Selectable::tintedGraphic() const {
  if (Graphic* g = targetGraphic.get()) return g;
  return GetComponent<Graphic>();
}

Color Selectable::StateTint(bool interactable, bool pressed) const {
  Color c = colors.normalColor;
  if (!interactable) {
    c = colors.disabledColor;
  } else if (pressed) {
    c = colors.pressedColor;
  }
  // Scales alpha as well and caps only at 1: with a multiplier of 2 the default disabledColor,
  // 0.7843 grey at alpha 0.5, comes out as opaque white.
  const float k = colors.colorMultiplier;
  return {std::min(c.r * k, 1.0f), std::min(c.g * k, 1.0f), std::min(c.b * k, 1.0f), std::min(c.a * k, 1.0f)};
}

// ---- Button ----

void Button::Reflect(FieldTable<Button>& t) {
  ReflectSelectable(t);
  t.Field("onClick", &Button::onClickCalls);
  t.Method("Press", &Button::Press);
}

bool Button::Press() {
  if (!IsInteractable()) return false;
  // Interactability is tested once, above: a bound call that turns the button off does not stop
  // the listeners that follow.
  InvokePersistentCalls(world(), onClickCalls, name().c_str());
  onClick.InvokeWith([this](auto&& call) { world().Guard(*this, "onClick", call); });
  return true;
}

// ---- Slider ----

void Slider::Reflect(FieldTable<Slider>& t) {
  ReflectSelectable(t);
  t.Field("fillRect", &Slider::fillRect)
      .Field("handleRect", &Slider::handleRect)
      .Field("direction", &Slider::direction)
      .Field("minValue", &Slider::minValue)
      .Field("maxValue", &Slider::maxValue)
      .Field("wholeNumbers", &Slider::wholeNumbers)
      .Property<float>(
          "value", [](const Slider& s) { return s.value(); }, [](Slider& s, const float& v) { s.SetValue(v); });
}

float Slider::ClampValue(float v) const {
  // std::clamp needs ordered bounds, and minValue may be the larger one on a slider that runs
  // downward.
  const float lo = std::min(minValue, maxValue);
  const float hi = std::max(minValue, maxValue);
  // NaN would pass through std::clamp unchanged and then differ from every value, itself included.
  if (std::isnan(v)) v = lo;
  v = std::clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  return v;
}

void Slider::SetValueWithoutNotify(float v) {
  value_ = ClampValue(v);
  UpdateVisuals();
}

void Slider::SetValue(float v) {
  const float before = value_;
  SetValueWithoutNotify(v);
  // Compares stored values, not the request: on a 0 to 1 slider already at 1, SetValue(5) clamps
  // to 1 and notifies nobody.
  if (value_ != before) {
    onValueChanged.InvokeWith([this](auto&& call) { world().Guard(*this, "onValueChanged", call); }, value_);
  }
}

float Slider::normalizedValue() const {
  // Equal bounds would divide by zero. Swapped bounds work, as both differences change sign: from
  // 10 to 0, a value of 7.5 gives -2.5 / -10 = 0.25.
  if (maxValue == minValue) return 0;
  return Clamp01((value_ - minValue) / (maxValue - minValue));
}

void Slider::SetNormalizedValue(float t) { SetValue(minValue + (maxValue - minValue) * Clamp01(t)); }

void Slider::UpdateVisuals() {
  const float t = normalizedValue();
  const bool reverse = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
  const int axis = direction == SliderDirection::BottomToTop || direction == SliderDirection::TopToBottom ? 1 : 0;
  if (RectTransform* fill = fillRect.get()) {
    Image* filled = fill->GetComponent<Image>();
    if (filled && filled->type == ImageType::Filled) {
      filled->fillAmount = t;
    } else {
      // The fill spans the whole track across the axis and only its share along it: at t = 0.25,
      // LeftToRight gives x anchors 0 to 0.25 and RightToLeft 0.75 to 1.
      Vec2 lo{0, 0}, hi{1, 1};
      if (reverse) {
        lo[axis] = 1 - t;
      } else {
        hi[axis] = t;
      }
      fill->anchorMin = lo;
      fill->anchorMax = hi;
    }
  }
  if (RectTransform* handle = handleRect.get()) {
    const float at = reverse ? 1 - t : t;
    // Both anchors meet at one point, so the handle does not stretch with the track; its anchors
    // on the other axis stay as they were set.
    handle->anchorMin[axis] = at;
    handle->anchorMax[axis] = at;
  }
}

// ---- EventTrigger ----

void EventTrigger::Reflect(FieldTable<EventTrigger>&) {}

void EventTrigger::AddListener(EventTriggerType type, std::function<void(const PointerEventData&)> listener) {
  for (auto& e : triggers) {
    // The first entry of the type takes the listener, so entries added here stay one per type.
    if (e.eventID == type) {
      e.callback.AddListener(std::move(listener));
      return;
    }
  }
  triggers.emplace_back();
  triggers.back().eventID = type;
  triggers.back().callback.AddListener(std::move(listener));
}

bool EventTrigger::Handles(EventTriggerType type) const {
  // An entry counts even while its callback has no listeners.
  return std::any_of(triggers.begin(), triggers.end(), [type](const Entry& e) { return e.eventID == type; });
}

void EventTrigger::Dispatch(EventTriggerType type, const PointerEventData& data) {
  // Entries may be added by a listener; walk by index and copy each entry's listeners first.
  for (size_t i = 0; i < triggers.size(); ++i) {
    if (triggers[i].eventID != type) continue;
    // Adding an entry can reallocate triggers while listeners run, which the copy survives. A
    // listener added to this entry meanwhile waits for the next Dispatch.
    const auto callback = triggers[i].callback;
    callback.InvokeWith([this](auto&& call) { world().Guard(*this, "EventTrigger", call); }, data);
  }
}

}  // namespace ar
