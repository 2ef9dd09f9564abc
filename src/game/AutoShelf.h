// The auto zone along a shelf run: entering it centres the runner and hands it to the Auto state.
#pragma once

#include "game/Auto.h"

namespace ar {
class Collider;
}

class AutoShelf final : public Auto {
  AR_COMPONENT(AutoShelf)
 public:
  void OnTriggerEnter(ar::Collider& other) override;
};
