/*
 * Checks a camera that keeps its starting offset from the runner: exactly along the track, eased
 * and limited sideways, and with its first rotation held. Each test births the camera and runs one
 * frame, by which time it has found the runner and taken the offset, and only then moves the
 * runner. The sideways easing depends on the frame time, so two tests set the clock's step
 * themselves.
 */
#include <gtest/gtest.h>

#include "game_fixture.h"
#include "game/FollowCam.h"

namespace game_test {
namespace {

class FollowCamTest : public GameTest {
 protected:
  FollowCam* MakeCam(const Vec3& at, const Vec3& euler = Vec3(20, 0, 0)) {
    GameObject* c = world->CreateUnborn("Follow_Cam", nullptr);
    c->transform().SetPosition(at);
    c->transform().SetEulerAngles(euler);
    auto* cam = c->AddComponent<FollowCam>();
    world->Birth(*c);
    return cam;
  }
  // The cast is unchecked, so the world must be running on a FixedClock.
  void SetDelta(double dt) { static_cast<FixedClock&>(world->time().clock()).SetDelta(dt); }
  Vec3 CamPos(FollowCam* c) const { return c->transform().position(); }
};

TEST_F(FollowCamTest, SidewaysStepIsClosedByATwelfthPerFrameAtSixtyFps) {
  Start();
  FollowCam* cam = MakeCam(Vec3(0, 6, 8));  // behind the runner, who faces +z from z 0
  Frames(1);
  EXPECT_EQ(cam->Player.get(), &runner_obj->transform()) << "found by tag";
  EXPECT_EQ(cam->Offset, Vec3(0, 6, 8));
  SetDelta(1.0 / 60.0);
  runner_obj->transform().SetPosition(Vec3(1.2f, 0, 0));
  Frames(1);
  // The gap is 1.2 and a twelfth of it is 0.1. The next frame closes a twelfth of the remaining
  // 1.1, not another 0.1.
  EXPECT_NEAR(CamPos(cam).x, 0.1f, 1e-4f);
  Frames(1);
  EXPECT_NEAR(CamPos(cam).x, 0.1f + 1.1f / 12, 1e-4f);
}

TEST_F(FollowCamTest, SlowFramesSnapOntoTheTarget) {
  Start();
  FollowCam* cam = MakeCam(Vec3(0, 6, 8));
  Frames(1);
  // A twelfth in 1/60 s is a rate of 5 a second, which over 0.25 s comes to 1.25, more than the
  // whole gap. The camera must stop on the target, (-2, 1, 30) + (0, 6, 8), and not shoot past it.
  SetDelta(0.25);
  runner_obj->transform().SetPosition(Vec3(-2, 1, 30));
  Frames(1);
  EXPECT_NEAR(Distance(CamPos(cam), Vec3(-2, 7, 38)), 0, 1e-4f);
}

TEST_F(FollowCamTest, SidewaysPositionIsClampedToTheBand) {
  Start();
  FollowCam* cam = MakeCam(Vec3(0, 6, 8));
  Frames(1);
  runner_obj->transform().SetPosition(Vec3(4.2f, 0, 0));
  // Long enough for the easing to settle. The target at 4.2 lies beyond the band, so the camera
  // comes to rest exactly on the limit of 4.
  Seconds(3);
  EXPECT_FLOAT_EQ(CamPos(cam).x, 4.0f);
  runner_obj->transform().SetPosition(Vec3(-4.2f, 0, 0));
  Seconds(3);
  EXPECT_FLOAT_EQ(CamPos(cam).x, -4.0f);
}

TEST_F(FollowCamTest, NeverLagsAlongTheTrackAndKeepsItsOrientation) {
  Start();
  FollowCam* cam = MakeCam(Vec3(0, 6, -8), Vec3(25, 10, 0));
  Frames(1);
  const Quat start = cam->transform().rotation();
  Begin();
  Press(500);
  for (int i = 0; i < 20; ++i) {
    // Turned away again before every frame, so the check below passes only if the camera restores
    // its rotation each time.
    cam->transform().SetEulerAngles(Vec3(0, 90, 0));  // something else turns it
    DragTo(500 + 10.0f * i);
    EXPECT_FLOAT_EQ(CamPos(cam).z, RunnerPos().z - 8) << "frame " << i;
    EXPECT_NEAR(Angle(cam->transform().rotation(), start), 0, 0.01f);
  }
  runner->SetStage();  // back to the start: followed at the same offset
  Frames(1);
  EXPECT_FLOAT_EQ(CamPos(cam).z, -8);
}

}  // namespace
}  // namespace game_test
