/*
 * Start records the rig's offset and angles, and LateUpdate rebuilds the pose from them: x and y
 * ease towards the runner, z is set outright.
 */
#include "game/FollowCam.h"

#include "engine/world.h"

using namespace ar;

void FollowCam::Reflect(FieldTable<FollowCam>& t) {
  t.Field("Player", &FollowCam::Player)
      .Field("Offset", &FollowCam::Offset)
      .Field("Limit_x", &FollowCam::Limit_x)
      .Field("Follow_Speed", &FollowCam::Follow_Speed)
      .Field("temp_pos", &FollowCam::temp_pos)
      .Field("Rot", &FollowCam::Rot);
}

void FollowCam::Start() {
  if (!Player) {
    if (GameObject* p = world().FindWithTag("Player")) Player = &p->transform();
  }
  Rot = transform().eulerAngles();
  Offset = transform().position() - Player->position();
}

void FollowCam::LateUpdate() {
  // A share of the remaining gap, capped at 1 so a long frame cannot overshoot: at Follow_Speed 5,
  // a 0.02 s frame closes 0.1 of it.
  const float t = Clamp01(Follow_Speed * time().deltaTime());
  const Vec3 target = Player->position() + Offset;
  const Vec3 cam = transform().position();
  temp_pos = cam + (target - cam) * t;
  Vec3 p(temp_pos.x, temp_pos.y, Player->position().z + Offset.z);
  transform().SetPosition(p);
  transform().SetEulerAngles(Rot);
  if (p.x < -Limit_x) {
    p.x = -Limit_x;
    transform().SetPosition(p);
  } else if (p.x > Limit_x) {
    p.x = Limit_x;
    transform().SetPosition(p);
  }
}
