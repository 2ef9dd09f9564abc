// Another shopper in the aisle. Stands until the runner comes within sight, then runs straight at
// it; once close enough it counts as having met the runner and runs off sideways and backwards,
// away from the track. Meeting the runner costs nothing by itself: a shopper only hurts when its
// object (or a child) also carries an Enemy obstacle. It can be knocked over into a limp body.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics/rigidbody.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/render/animator.h"
#include "engine/routine.h"

class Enemy_Person final : public ar::Component {
  AR_COMPONENT(Enemy_Person)
 public:
  enum class State : int32_t { Idle = 0, Run = 1, Still = 2, Hit = 3 };

  float Check_Distance = 5;
  float Speed = 10;
  bool isCol = false;
  bool isHit = false;
  ar::Ref<ar::Transform> _player;
  ar::Ref<ar::Animator> _animator;
  // Kept for the scene; nothing here reads or writes it.
  State enemyState = State::Idle;
  // Editor aids (the sight sphere); carried as data only.
  bool isDraw = false;
  ar::Color _color{1, 0, 0, 1};
  float _distance = 0;
  float Col_limit_distance = 4;
  ar::Vec3 _tempPos{0, 0, 0};
  std::vector<ar::Ref<ar::Rigidbody>> _rigTest;

  // Knocks the shopper over: the body parts go limp and the first one is pushed by Power.
  void Hit(ar::Vec3 Power);

  void Awake() override;
  void Start() override;
  void Update() override;

  // Whether the sight check is still polling (it ends for good once a chaser falls behind).
  bool checking() const;

 private:
  ar::Routine CheckPlayerDistance();

  ar::RoutineHandle check_;
};

AR_ENUM_NAMES(Enemy_Person::State, "Idle", "Run", "Still", "Hit");
