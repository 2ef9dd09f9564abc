// The money popup: "+amount" above the runner that rises, fades a little and removes itself (back
// to its pool when it came from one, so a reused popup starts over from Start like a fresh one).
// Money earned again while the last popup is still up goes into that popup instead of a new one,
// so a run of pickups reads as one counter climbing rather than a pile of labels over the runner.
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
  // How much a popup swells when an amount joins it.
  static constexpr float kMergePunch = 1.25f;

  float Floating_Time = 1;
  float Floating_Height = 2;
  float Cost = 10;
  ar::Ref<ar::Text> _text;

  void Awake() override;
  void Start() override;
  void OnDisable() override;

  // Adds `amount` to this popup, which then floats on for a full float from where it is, never
  // above the height its first float rises to; false (and nothing changed) when it is gone.
  bool Merge(float amount);

 private:
  ar::Routine Cor_Floating();
  void ShowCost();
  ar::Color start_color_ = ar::Color::White();  // the label's colour before its first fade
  bool started_ = false;
  float top_ = 0;        // world height its first float rises to; later floats end there too
  ar::Vec3 canvas_scale_{1, 1, 1};  // the label canvas's authored scale, the punch's rest
  ar::RoutineHandle floating_;
};
