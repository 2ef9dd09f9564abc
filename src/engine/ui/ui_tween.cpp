/*
 * Builds each interface tween from a getter and a setter around one component property and hands
 * both to the generic tween functions with the component's world. Except in the DOScale pair,
 * which passes the work to the object's Transform, the lambdas capture a raw pointer to the
 * component, and that same pointer goes along as the tween's target. The returned reference lets
 * the caller go on configuring the tween.
 */
#include "engine/ui/ui_tween.h"

#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/world.h"

namespace ar {

Tween& DOAnchorPos(RectTransform& rt, const Vec2& to, float duration) {
  RectTransform* r = &rt;
  return DOTo(
      rt.world(), std::function<Vec2()>([r] { return r->anchoredPosition(); }),
      std::function<void(const Vec2&)>([r](const Vec2& v) { r->SetAnchoredPosition(v); }), to, duration, r);
}

// Getter and setter deal in x alone, so an X and a Y tween can run side by side on one rectangle.
Tween& DOAnchorPosX(RectTransform& rt, float to, float duration) {
  RectTransform* r = &rt;
  return DOTo(
      rt.world(), std::function<float()>([r] { return r->anchoredPosition().x; }),
      std::function<void(float)>([r](float v) { r->SetAnchoredPositionX(v); }), to, duration, r);
}

Tween& DOAnchorPosY(RectTransform& rt, float to, float duration) {
  RectTransform* r = &rt;
  return DOTo(
      rt.world(), std::function<float()>([r] { return r->anchoredPosition().y; }),
      std::function<void(float)>([r](float v) { r->SetAnchoredPositionY(v); }), to, duration, r);
}

Tween& DOSizeDelta(RectTransform& rt, const Vec2& to, float duration) {
  RectTransform* r = &rt;
  return DOTo(
      rt.world(), std::function<Vec2()>([r] { return r->sizeDelta; }),
      std::function<void(const Vec2&)>([r](const Vec2& v) { r->sizeDelta = v; }), to, duration, r);
}

Tween& DOScale(RectTransform& rt, float to, float duration) { return DOScale(rt.transform(), to, duration); }
Tween& DOScale(RectTransform& rt, const Vec3& to, float duration) { return DOScale(rt.transform(), to, duration); }

Tween& DOColor(Graphic& graphic, const Color& to, float duration) {
  Graphic* g = &graphic;
  return DOColor(
      graphic.world(), [g] { return g->color; }, [g](const Color& c) { g->color = c; }, to, duration, g);
}

// The setter stores a whole colour, not just its alpha, so a fade and a DOColor running on the
// same graphic write the same field.
Tween& DOFade(Graphic& graphic, float to_alpha, float duration) {
  Graphic* g = &graphic;
  return DOFade(
      graphic.world(), [g] { return g->color; }, [g](const Color& c) { g->color = c; }, to_alpha, duration, g);
}

Tween& DOFade(CanvasGroup& group, float to_alpha, float duration) {
  CanvasGroup* g = &group;
  return DOTo(
      group.world(), std::function<float()>([g] { return g->alpha; }),
      std::function<void(float)>([g](float v) { g->alpha = v; }), to_alpha, duration, g);
}

// Steps go through SetValue, so the slider treats each one as it treats a value set by code.
Tween& DOValue(Slider& slider, float to, float duration) {
  Slider* s = &slider;
  return DOTo(
      slider.world(), std::function<float()>([s] { return s->value(); }),
      std::function<void(float)>([s](float v) { s->SetValue(v); }), to, duration, s);
}

}  // namespace ar
