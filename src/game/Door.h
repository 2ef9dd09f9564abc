// A door leaf that swings to its open orientation when the runner touches it.
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"

namespace ar {
class Collider;
}

class Door final : public ar::Component {
  AR_COMPONENT(Door)
 public:
  ar::Vec3 Open_Rot{0, 0, 0};
  float Open_Duration = 1;

  void Open();
  void OnTriggerEnter(ar::Collider& other) override;
};
