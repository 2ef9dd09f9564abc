// An ending counter: the first cart to touch it costs the train its last cart, which is set down
// beside the counter. Each counter fires once.
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"

namespace ar {
class Collider;
}
class Player_Move;

class Ending_Counter final : public ar::Component {
  AR_COMPONENT(Ending_Counter)
 public:
  ar::Vec3 Offset{4, 0, 0};
  bool isCol = false;
  ar::Ref<Player_Move> _player;

  void Start() override;
  void OnTriggerEnter(ar::Collider& other) override;
};
