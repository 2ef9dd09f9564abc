#include "game/FloatingText.h"

#include "engine/pool.h"
#include "engine/tween.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_tween.h"
#include "engine/world.h"
#include "game/Number_Format.h"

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
}

void FloatingText::Start() {
  // A reused popup was left faded by its last float.
  if (_text) _text->color = start_color_;
  StartCoroutine(Cor_Floating());
  std::string& label = _text->text;
  label.assign("+");
  label += FormatGeneral(Cost);
}

Routine FloatingText::Cor_Floating() {
  const Vec3 p = transform().position();
  DOMoveY(transform(), p.y + Floating_Height, Floating_Time);
  DOMoveZ(transform(), p.z + 0.1f, 0.1f);
  if (_text) DOFade(*_text, 0.8f, Floating_Time);
  co_await WaitForSeconds(Floating_Time);
  Recycle(gameObject());
}
