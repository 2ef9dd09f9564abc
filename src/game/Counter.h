// The auto zone at a checkout counter: like AutoShelf, and leaving it gives control back.
#pragma once

#include "game/Auto.h"

namespace ar {
class Collider;
}

class Counter final : public Auto {
  AR_COMPONENT(Counter)
 public:
  void OnTriggerEnter(ar::Collider& other) override;
  void OnTriggerExit(ar::Collider& other) override;
};
