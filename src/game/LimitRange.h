// A narrowing of the track to one side: while the runner is inside, it stays on the zone's side
// of the track, at least Limit away from the centre line.
#pragma once

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"

namespace ar {
class Collider;
}
class Player_Move;

class LimitRange final : public ar::Component {
  AR_COMPONENT(LimitRange)
 public:
  bool isLeft = false;
  float Limit = 2;
  ar::Ref<Player_Move> _player;

  void Awake() override;
  void OnTriggerEnter(ar::Collider& other) override;
  void OnTriggerExit(ar::Collider& other) override;
};
