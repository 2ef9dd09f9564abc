// An obstacle on the track: a spinning bar, a door sliding down and up, a gear spinning and
// sweeping sideways, a fixed spinning gear, a pool or an invisible drop zone. It only runs its own
// endless motion; what a touch does is the runner's and the carts' business.
#pragma once

#include <cstdint>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/routine.h"

class Enemy final : public ar::Component {
  AR_COMPONENT(Enemy)
 public:
  enum class EnemyType : int32_t {
    Bar = 0, Door = 1, Horizontal_Gear = 2, Fix_Gear = 3, Horizontal_Bar = 4, Pool = 5, Drop = 6
  };

  int32_t LoseValue = 5;
  EnemyType enemytype = EnemyType::Bar;
  ar::Vec2 MinMax_Delay{0, 3};

  // Takes the obstacle out of every further collision ("NonCol") and returns LoseValue.
  int32_t Hit_Player();
  void ChangeObj();

  void Start() override;

  // The start delay drawn for the kinds that wait (-1 for the kinds that do not).
  float drawnDelay() const { return drawn_delay_; }

 private:
  ar::Routine Cor_Start();
  void Spin(const ar::Vec3& axis_turn);
  void SweepX();

  float drawn_delay_ = -1;
};

AR_ENUM_NAMES(Enemy::EnemyType, "Bar", "Door", "Horizontal_Gear", "Fix_Gear", "Horizontal_Bar", "Pool", "Drop");
