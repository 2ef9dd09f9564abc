// A decorative coin that bobs and turns. It has no pick-up: `value` is there for the scene only.
#pragma once

#include <cstdint>

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/tween.h"

class Coin final : public ar::Component {
  AR_COMPONENT(Coin)
 public:
  float Height = 0.5f;
  float Start_height = 0;
  float Interval = 0.7f;
  bool isWave = false;
  ar::Ref<ar::Sequence> _sequence;
  int32_t value = 5;

  void Start() override;
  void Wave();
};
