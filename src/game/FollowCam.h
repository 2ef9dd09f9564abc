// A camera rig that follows the runner: rigidly along the track, with lag sideways and in
// height, at its starting orientation, and never further out than Limit_x from the centre.
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"

class FollowCam final : public ar::Component {
  AR_COMPONENT(FollowCam)
 public:
  ar::Ref<ar::Transform> Player;
  ar::Vec3 Offset{0, 0, 0};
  float Limit_x = 4;
  float Follow_Speed = 5;
  ar::Vec3 temp_pos{0, 0, 0};
  ar::Vec3 Rot{0, 0, 0};

  void Start() override;
  // After every script and tween of the frame has moved the runner, so z never lags a frame.
  void LateUpdate() override;
};
