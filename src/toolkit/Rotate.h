// Scene decoration: swings its object about the vertical axis by 60 degrees * sin(t), t being the
// seconds since the scene loaded.
#pragma once

#include "engine/reflect.h"

namespace Tarvik {

class Rotate final : public ar::Component {
  AR_COMPONENT(Rotate)
 public:
  void Update() override;
};

}  // namespace Tarvik
