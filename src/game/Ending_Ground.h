// The finale ground: when the runner enters, the carts leave the train one by one and hop onto
// the ground's invisible place markers (its children); later the blocks rise into a staircase,
// one per cart still in the train when the ending line was reached.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/routine.h"

namespace ar {
class Collider;
}
class Player_Move;

class Ending_Ground final : public ar::Component {
  AR_COMPONENT(Ending_Ground)
 public:
  std::vector<ar::Ref<ar::Transform>> Ground_Trans;
  int32_t _index = 0;
  int32_t _count = 0;
  ar::Ref<Player_Move> _player;
  std::vector<ar::Ref<ar::Transform>> Block;

  void Ending_Block();

  void Start() override;
  void OnTriggerEnter(ar::Collider& other) override;

 private:
  ar::Routine Cor_Ending();
  ar::Routine Cor_Block();
};
