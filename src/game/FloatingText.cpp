#include "game/FloatingText.h"

#include <algorithm>

#include "engine/pool.h"
#include "engine/time.h"
#include "engine/tween.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_tween.h"
#include "engine/world.h"
#include "game/number_format.h"

using namespace ar;

void FloatingText::Reflect(FieldTable<FloatingText>& t) {
  t.Field("Floating_Time", &FloatingText::Floating_Time)
      .Field("Floating_Height", &FloatingText::Floating_Height)
      .Field("Cost", &FloatingText::Cost)
      .Field("_text", &FloatingText::_text);
}

void FloatingText::Awake() {
  Transform* label = transform().GetChild(0);
  if (label) label = label->GetChild(0);
  if (label) label = label->GetChild(0);
  _text = label ? label->gameObject().GetComponent<Text>() : nullptr;
  if (_text) start_color_ = _text->color;
  if (Transform* canvas = transform().GetChild(0)) canvas_scale_ = canvas->localScale();
}

// Parked: the next use is a fresh popup that starts over.
void FloatingText::OnDisable() { started_ = false; }

void FloatingText::Start() {
  // A reused popup was left faded (and maybe swollen) by its last float.
  if (_text) _text->color = start_color_;
  if (Transform* canvas = transform().GetChild(0)) canvas->SetLocalScale(canvas_scale_);
  started_ = true;
  top_ = transform().position().y + Floating_Height;
  floating_ = StartCoroutine(Cor_Floating());
  ShowCost();
}

void FloatingText::ShowCost() {
  if (!_text) return;
  std::string& label = _text->text;
  label.assign("+");
  label += FormatGeneral(Cost);
}

bool FloatingText::Merge(float amount) {
  if (!gameObject().activeInHierarchy()) return false;
  // Not started yet: it has shown nothing, so the sum is simply what it will show.
  if (!started_) {
    Cost += amount;
    return true;
  }
  Cost += amount;
  ShowCost();
  world().tweens().KillInHierarchy(transform());
  StopCoroutine(floating_);
  if (_text) _text->color = start_color_;
  floating_ = StartCoroutine(Cor_Floating());
  if (Transform* canvas = transform().GetChild(0)) {
    canvas->SetLocalScale(canvas_scale_ * kMergePunch);
    DOScale(*canvas, canvas_scale_, 0.15f).SetEase(Ease::OutBack);
  }
  return true;
}

Routine FloatingText::Cor_Floating() {
  const Vec3 p = transform().position();
  // The first float rises Floating_Height; one restarted by a merge eases on to the same top, so
  // the counter never jumps back down under the runner nor climbs out of the picture.
  DOMoveY(transform(), std::min(p.y + Floating_Height, top_), Floating_Time);
  DOMoveZ(transform(), p.z + 0.1f, 0.1f);
  if (_text) DOFade(*_text, 0.8f, Floating_Time);
  co_await WaitForSeconds(Floating_Time);
  Recycle(gameObject());
}
