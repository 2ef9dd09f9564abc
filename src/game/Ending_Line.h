// The ending line: the first cart or runner to reach it finishes the run; the runner is carried
// to the line's marker (its first child) and the ground's staircase rises.
#pragma once

#include "engine/object.h"
#include "engine/reflect.h"

namespace ar {
class Collider;
}

class Ending_Line final : public ar::Component {
  AR_COMPONENT(Ending_Line)
 public:
  bool iscol = false;

  void OnTriggerEnter(ar::Collider& other) override;
};
