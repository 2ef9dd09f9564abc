// The animation controller's flags and the procedural character they drive, headless on the
// fixed clock (1/60 s a frame).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/log.h"
#include "engine/render/animator.h"
#include "engine/render/mesh_renderer.h"
#include "engine/world.h"

namespace ar {
namespace {

// Signed swing about the limb's local x, in degrees (forward is negative).
float Pitch(const Transform* t) {
  // Turns the rest direction, straight down, by the limb's rotation and reads the angle in the y-z
  // plane. A turn of 40 degrees about x gives (0, -0.766, -0.643), so atan2(0.643, 0.766) returns
  // 40. Any sideways x part is ignored.
  const Vec3 down = t->localRotation() * Vec3(0, -1, 0);
  return std::atan2(-down.z, -down.y) * kRad2Deg;
}

// How far a hanging limb is raised from straight down, in degrees, whichever way it points.
float Raised(const Transform* t) {
  const Vec3 down = t->localRotation() * Vec3(0, -1, 0);
  // The clamp matters because rounding can push the cosine just past 1, where acos returns NaN.
  return std::acos(Clamp(-down.y, -1, 1)) * kRad2Deg;
}

class Character : public ::testing::Test {
 protected:
  Character() {
    log.SetEchoToStderr(false);
    // Both components go on before Birth, so the model and the animator are present together when
    // the object comes alive.
    GameObject* g = world.CreateUnborn("Runner", nullptr);
    g->AddComponent<CharacterModel>();
    animator = g->AddComponent<Animator>();
    world.Birth(*g);
    root = &g->transform();
  }
  Transform* Limb(const char* path) const { return root->Find(path); }

  // Declared before the world, which is constructed with it. Members are destroyed in reverse
  // order, so the log outlives the world.
  Log log;
  World world{log};
  Animator* animator = nullptr;
  Transform* root = nullptr;
};

TEST(CharacterPose, RunSwingsOppositeLimbsAndHugLiftsArms) {
  const struct {
    float phase, run, hug;
    float leg_l, arm_l, arm_l_yaw;
  } cases[] = {
      {0.25f, 1, 0, 40, -35, 0},     // left leg fully back, left arm forward
      {0.75f, 1, 0, -40, 35, 0},
      {0.25f, 0.5f, 0, 20, -17.5f, 0},  // half blended in
      {0.25f, 0, 0, 0, 0, 0},        // standing
      {0.0f, 0, 1, 0, -80, 25},      // hugging
  };
  // The run weight scales the swing linearly: at phase 0.25, a weight of 0.5 gives 20 of the full
  // 40 degrees for the leg and -17.5 of -35 for the arm.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.phase << " " << c.run << " " << c.hug);
    const CharacterPose p = ComputeCharacterPose(c.phase, c.run, c.hug);
    EXPECT_NEAR(p.leg_l, c.leg_l, 1e-3f);
    EXPECT_NEAR(p.leg_r, -c.leg_l, 1e-3f);
    EXPECT_NEAR(p.arm_l, c.arm_l, 1e-3f);
    EXPECT_NEAR(p.arm_l_yaw, c.arm_l_yaw, 1e-3f);
    EXPECT_NEAR(p.arm_r_yaw, -c.arm_l_yaw, 1e-3f);
  }
}

TEST_F(Character, FlagsDefaultToFalseAndKeepTheirValue) {
  // Nothing has set this flag yet: an unknown name reads as false.
  EXPECT_FALSE(animator->GetBool("Run"));
  animator->SetBool("Run", true);
  animator->SetBool("Hug", false);
  EXPECT_TRUE(animator->GetBool("Run"));
  EXPECT_FALSE(animator->GetBool("Hug"));
  animator->SetBool("Run", false);
  EXPECT_FALSE(animator->GetBool("Run"));
}

TEST_F(Character, ModelBuildsARigOnceWithOneShadow) {
  ASSERT_TRUE(animator->hasRig());
  for (const char* limb : {"Body", "Body/Arm_L", "Body/Arm_R", "Body/Leg_L", "Body/Leg_R", "Body/Torso", "Body/Head"}) {
    EXPECT_TRUE(Limb(limb)) << limb;
  }
  const size_t parts = root->gameObject().GetComponentsInChildren<MeshRenderer>().size();
  root->gameObject().GetComponent<CharacterModel>()->Build();  // already built: nothing added
  EXPECT_EQ(root->gameObject().GetComponentsInChildren<MeshRenderer>().size(), parts);
  int casters = 0;
  for (auto* r : root->gameObject().GetComponentsInChildren<MeshRenderer>()) casters += r->castShadows ? 1 : 0;
  EXPECT_EQ(casters, 1);
}

TEST_F(Character, RunSwingsLegsAtThePlaybackSpeed) {
  animator->SetBool("Run", true);
  world.RunFrames(30);
  const float legs = Pitch(Limb("Body/Leg_L"));
  // After half a second the leg may be on either side of its swing, so the size is tested, not the
  // sign.
  EXPECT_GT(std::abs(legs), 1.0f);
  EXPECT_NEAR(Pitch(Limb("Body/Leg_R")), -legs, 1e-2f);
  EXPECT_NEAR(animator->runWeight(), 1.0f, 1e-5f);
  // The phase advances by strides a second times the speed.
  const float before = animator->phase();
  animator->speed = 2;
  world.RunFrames(6);
  // Six frames are 0.1 s, and the doubled speed doubles the advance. Repeat brings the difference
  // back into 0 to 1 if the phase wrapped meanwhile: from 0.95 to 0.15 is -0.8, which becomes 0.2.
  EXPECT_NEAR(Repeat(animator->phase() - before, 1), animator->strideRate * 2 * 0.1f, 1e-3f);
  const CharacterPose want = ComputeCharacterPose(animator->phase(), 1, 0);
  EXPECT_NEAR(Pitch(Limb("Body/Leg_L")), want.leg_l, 0.05f);
  EXPECT_NEAR(Pitch(Limb("Body/Arm_R")), want.arm_r, 0.05f);
}

TEST_F(Character, SpeedZeroOrSwitchedOffFreezesThePose) {
  animator->SetBool("Run", true);
  world.RunFrames(20);
  const Quat held = Limb("Body/Leg_L")->localRotation();
  animator->speed = 0;
  world.RunFrames(10);
  EXPECT_EQ(Limb("Body/Leg_L")->localRotation(), held);
  // Speed goes back to 1 first, so that the disabled component is the sole reason for the pose to
  // hold.
  animator->speed = 1;
  animator->SetEnabled(false);
  world.RunFrames(10);
  EXPECT_EQ(Limb("Body/Leg_L")->localRotation(), held);
}

TEST_F(Character, StoppingEasesBackToStanding) {
  animator->SetBool("Run", true);
  world.RunFrames(25);
  animator->SetBool("Run", false);
  world.RunFrames(60);
  // Compared exactly: the blend has to arrive at 0 within the second, not just approach it.
  EXPECT_EQ(animator->runWeight(), 0);
  EXPECT_NEAR(Pitch(Limb("Body/Leg_L")), 0, 1e-3f);
  EXPECT_NEAR(Limb("Body")->localPosition().y, 0.9f, 1e-4f);  // no bounce left
}

TEST_F(Character, HugRaisesBothArmsToTheFront) {
  animator->SetBool("Hug", true);
  world.RunFrames(60);
  // Raised is used because the hug also yaws the arms by 25 degrees. Turning about the vertical
  // leaves the angle from straight down at 80, while Pitch would read about 79.
  EXPECT_NEAR(Raised(Limb("Body/Arm_L")), 80, 0.5f);
  EXPECT_NEAR(Raised(Limb("Body/Arm_R")), 80, 0.5f);
  // The hands come forward (+z) in front of the chest.
  const Vec3 hand = Limb("Body/Arm_L/Hand")->position();
  EXPECT_GT(hand.z, root->position().z + 0.3f);
}

TEST(AnimatorAlone, FlagsWorkWithoutARig) {
  Log log;
  log.SetEchoToStderr(false);
  World world(log);
  auto* a = world.CreateGameObject("Shopper")->AddComponent<Animator>();
  a->SetBool("Run", true);
  world.RunFrames(5);
  EXPECT_FALSE(a->hasRig());
  EXPECT_TRUE(a->GetBool("Run"));
  // The phase advances even though there are no limbs to pose.
  EXPECT_GT(a->phase(), 0);
}

}  // namespace
}  // namespace ar
