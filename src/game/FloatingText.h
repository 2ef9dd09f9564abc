// The money popup: "+amount" above the runner that rises, fades a little and removes itself (back
// to its pool when it came from one, so a reused popup starts over from Start like a fresh one).
// Money earned again while the last popup is still young goes into that popup instead of a new
// one, so a quick run of pickups reads as one counter climbing rather than a pile of labels.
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
  // Seconds after it appeared during which a popup still takes in the next amount.
  static constexpr float kMergeWindow = 0.35f;
  // How much a popup swells when an amount joins it.
  static constexpr float kMergePunch = 1.25f;

  float Floating_Time = 1;
  float Floating_Height = 2;
  float Cost = 10;
  ar::Ref<ar::Text> _text;

  void Awake() override;
  void Start() override;
  void OnDisable() override;

  // Adds `amount` to this popup and starts its float over from where it appeared; false (and
  // nothing changed) when the popup is gone or too old to take it.
  bool Merge(float amount);

 private:
  ar::Routine Cor_Floating();
  void ShowCost();
  ar::Color start_color_ = ar::Color::White();  // the label's colour before its first fade
  bool started_ = false;
  double born_ = 0;      // game time of the last amount it showed
  float born_y_ = 0;     // world height it rises from
  ar::Vec3 canvas_scale_{1, 1, 1};  // the label canvas's authored scale, the punch's rest
  ar::RoutineHandle floating_;
};
