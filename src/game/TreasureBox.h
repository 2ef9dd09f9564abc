// The treasure box finale: touched by the runner or a cart, its lid swings open, its sparkle
// plays and the stage is cleared.
#pragma once

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"

namespace ar {
class Collider;
}
class Player_Move;

class TreasureBox final : public ar::Component {
  AR_COMPONENT(TreasureBox)
 public:
  ar::Ref<Player_Move> _player;

  void Start() override;
  void OnTriggerEnter(ar::Collider& other) override;
};
