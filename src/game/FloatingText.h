// The money popup: "+amount" above the runner that rises, fades a little and removes itself (back
// to its pool when it came from one, so a reused popup starts over from Start like a fresh one).
#pragma once

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/math.h"
#include "engine/routine.h"

namespace ar {
class Text;
}

class FloatingText final : public ar::Component {
  AR_COMPONENT(FloatingText)
 public:
  float Floating_Time = 1;
  float Floating_Height = 2;
  float Cost = 10;
  ar::Ref<ar::Text> _text;

  void Awake() override;
  void Start() override;

 private:
  ar::Routine Cor_Floating();
  ar::Color start_color_ = ar::Color::White();  // the label's colour before its first fade
};
