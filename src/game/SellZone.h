// A sell zone, a checkout in the aisle: while the runner stays inside, every `Sell_interval`
// seconds the product it took first is sold for its Cost (with the Money upgrade's bonus, as at
// the goal), shown as a money popup (doubled in a fever) and hops out of its cart onto the
// counter. The money is kept when the goal sale starts the run's earnings again.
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

  // Sells the runner's first product still in the run; false when there is none to sell.
  bool SellOne();
  int sold() const { return sold_; }

  void Start() override;
  void OnTriggerEnter(ar::Collider& other) override;
  void OnTriggerExit(ar::Collider& other) override;

 private:
  ar::Routine Cor_Sell();
  int sold_ = 0;
};
