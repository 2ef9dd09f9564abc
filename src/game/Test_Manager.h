// Fixes the frame rate for capture and reloads the active scene on Escape (keyboard only).
#pragma once

#include "engine/object.h"
#include "engine/reflect.h"

class Test_Manager final : public ar::Component {
  AR_COMPONENT(Test_Manager)
 public:
  void Awake() override;
  void Update() override;
};
