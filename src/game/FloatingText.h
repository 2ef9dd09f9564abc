// The money popup: "+amount" above the runner that rises, fades a little and removes itself.
#pragma once

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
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
};
