// A shopping cart on the track: free until the runner or a cart of the train touches it, then
// hooked into the train; it can be thrown out, dropped, or taken at the finale. Its three child
// models are its three looks, stepped up by changer gates.
#pragma once

#include <cstdint>

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/routine.h"

namespace ar {
class Collider;
}
class Player_Move;

class Cart_Parent final : public ar::Component {
  AR_COMPONENT(Cart_Parent)
 public:
  ar::Ref<Player_Move> _player;
  bool isConnect = false;
  int32_t _index = 0;
  int32_t _num = 0;
  int32_t Product_Level = 0;
  bool isReady = true;

  void ChangeCart();
  void TweenScale();
  // Out of the train and unpickable for 0.6 s.
  void Disconnect();

  void Awake() override;
  void Start() override;
  void OnTriggerEnter(ar::Collider& other) override;

 private:
  ar::Routine Cor_Ready();
};

// The 1.5-then-1 scale pulse every cart (and the runner) gives when its look or load changes.
void PulseScale(ar::Transform& t);
