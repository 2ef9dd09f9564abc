// A sell zone: notes whether the runner is inside and keeps an interval timer that restarts
// while it is. It makes no sale of its own.
#pragma once

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/routine.h"

namespace ar {
class Collider;
}
class Player_Move;

class SellZone final : public ar::Component {
  AR_COMPONENT(SellZone)
 public:
  float Sell_interval = 0.2f;
  bool isStay = false;
  float _time = 0;
  ar::Ref<Player_Move> _player;

  void Start() override;
  void OnTriggerEnter(ar::Collider& other) override;
  void OnTriggerExit(ar::Collider& other) override;

 private:
  ar::Routine Cor_Sell();
};
