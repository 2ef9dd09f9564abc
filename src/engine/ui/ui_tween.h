// Tweens for the interface, on top of the tween module's value tweens: anchored position, size,
// scale (the object's Transform scale), graphic colour and fade, canvas-group fade and slider
// value. Each tween targets its component, so destroying the object drops the tween.
//
//   DOAnchorPosX(*rt, 0.0f, 0.3f).SetEase(Ease::OutCubic);
//   DOFade(*text, 0.8f, 1.0f);
// Depends on: tween.h, ui components. Main thread only.
#pragma once

#include "engine/tween.h"

namespace ar {

class RectTransform;
class Graphic;
class CanvasGroup;
class Slider;

Tween& DOAnchorPos(RectTransform& rt, const Vec2& to, float duration);
Tween& DOAnchorPosX(RectTransform& rt, float to, float duration);
Tween& DOAnchorPosY(RectTransform& rt, float to, float duration);
Tween& DOSizeDelta(RectTransform& rt, const Vec2& to, float duration);
Tween& DOScale(RectTransform& rt, float to, float duration);
Tween& DOScale(RectTransform& rt, const Vec3& to, float duration);
Tween& DOColor(Graphic& graphic, const Color& to, float duration);
Tween& DOFade(Graphic& graphic, float to_alpha, float duration);
Tween& DOFade(CanvasGroup& group, float to_alpha, float duration);
Tween& DOValue(Slider& slider, float to, float duration);

}  // namespace ar
