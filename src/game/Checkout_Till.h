// The checkout hall's till: each counter that takes a cart rings it up here. The cart's loads are
// lifted out onto the counter and scanned away one by one, and the board over the hall counts the
// run's earnings up as the carts are emptied, reaching the whole of it with the last cart.
// Presentation only: what the run earned is the runner's, and nothing here changes it.
#pragma once

#include <cstdint>

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"

namespace ar {
class Text;
}
class Player_Move;

class Checkout_Till final : public ar::Component {
  AR_COMPONENT(Checkout_Till)
 public:
  ar::Ref<ar::Text> Total_Text;
  float Count_Speed = 4;     // fraction of the gap to the board's target closed per second
  float Scan_Interval = 0.15f;  // seconds between two loads leaving one cart
  int32_t _rung = 0;         // carts emptied so far
  float _shown = 0;          // the amount on the board

  // Called by a counter once it has taken `cart` and sent it to `counter_top`.
  void Ring(ar::Transform& cart, ar::Transform& counter);

  void Start() override;
  void Update() override;

 private:
  float Target() const;
  void Show();
};
