/*
 * Sets an obstacle moving according to its enemytype, with tweens that loop forever. Start
 * launches Cor_Start, which first waits a random time for the door and the two horizontal kinds,
 * then picks the motion: Spin, SweepX, both, or a vertical slide. A pool gets no motion, and a
 * drop zone is only made invisible.
 */
#include "game/Enemy.h"

#include "engine/render/mesh_renderer.h"
#include "engine/tween.h"
#include "engine/world.h"
#include "game/game_layers.h"
#include "game/game_random.h"

using namespace ar;

void Enemy::Reflect(FieldTable<Enemy>& t) {
  t.Field("LoseValue", &Enemy::LoseValue)
      .Field("enemytype", &Enemy::enemytype)
      .Field("MinMax_Delay", &Enemy::MinMax_Delay)
      .Method("Hit_Player", &Enemy::Hit_Player)
      .Method("ChangeObj", &Enemy::ChangeObj);
}

int32_t Enemy::Hit_Player() {
  // Only the layer changes here, so the obstacle's looping motion carries on after the hit.
  MoveToLayer(gameObject(), "NonCol");
  return LoseValue;
}

void Enemy::ChangeObj() { transform().SetLocalScale(kVec3One); }

void Enemy::Start() { StartCoroutine(Cor_Start()); }

void Enemy::Spin(const Vec3& axis_turn) {
  // A full turn per loop, read as Euler numbers so +360 really turns instead of folding to nothing.
  DORotate(transform(), axis_turn, 2.0f, RotateMode::FastBeyond360)
      .SetRelative()
      .SetEase(Ease::Linear)
      .SetLoops(-1, LoopType::Restart);
}

void Enemy::SweepX() {
  // 6.5 is a local position, not a distance: a gear placed at -6.5 sweeps 13 units, two seconds
  // each way.
  DOLocalMoveX(transform(), 6.5f, 2.0f).SetEase(Ease::Linear).SetLoops(-1, LoopType::Yoyo);
}

Routine Enemy::Cor_Start() {
  const bool waits = enemytype == EnemyType::Door || enemytype == EnemyType::Horizontal_Gear ||
                     enemytype == EnemyType::Horizontal_Bar;
  if (waits) {
    // Drawn separately for each obstacle, so that neighbours with the same settings do not move in
    // step; the default range gives a wait of 0 to 3 s.
    drawn_delay_ = GameRandomRange(MinMax_Delay.x, MinMax_Delay.y);
    co_await WaitForSeconds(drawn_delay_);
  }
  switch (enemytype) {
    case EnemyType::Bar:
      Spin({0, 360, 0});
      break;
    case EnemyType::Door:
      // The target is an absolute local height, so a door that starts at 2 travels 10 units down
      // before it turns back.
      DOLocalMoveY(transform(), -8.0f, 2.0f).SetEase(Ease::Linear).SetLoops(-1, LoopType::Yoyo);
      break;
    case EnemyType::Horizontal_Gear:
    case EnemyType::Horizontal_Bar:
      Spin({0, 360, 0});
      SweepX();
      break;
    case EnemyType::Fix_Gear:
      Spin({0, 0, 360});
      break;
    case EnemyType::Pool:
      break;
    case EnemyType::Drop: {
      auto* r = GetComponent<MeshRenderer>();
      if (!r) throw MissingReferenceError("the drop zone has no renderer to hide");
      r->SetEnabled(false);
      break;
    }
  }
}
