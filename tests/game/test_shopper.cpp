// Shoppers in the aisle: sight, chase, meeting, running off, giving up, and the knock-over.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/physics/collider.h"
#include "game/Enemy_Person.h"
#include "game_fixture.h"

namespace game_test {
namespace {

// Builds shoppers in code, places them around the fixture's runner and steps the world frame by
// frame to check how Enemy_Person behaves. MakeShopper hands back a live shopper, Settle uses up
// the frames in which it does not yet act, and the next frame is the first whose movement a test
// can judge. Sight, meeting and giving up are provoked by choosing distances, either of the
// shopper at birth or of the runner moved later. Except in the test without a runner, Start comes
// before MakeShopper, so that the shopper's set-up finds the runner.
struct ShopperSetup {
  // With these defaults a shopper chases between 5 and 4 away from the runner, and speed 10 covers
  // 0.2 in a frame.
  float check = 5;
  float meet = 4;
  float speed = 10;
};

class ShopperTest : public GameTest {
 protected:
  // A shopper as the template builds it: kinematic body, animator, one body part for the knock-over.
  Enemy_Person* MakeShopper(const Vec3& at, const ShopperSetup& s = {}) {
    // The object stays unborn until Birth at the end, so its components and distances are in place
    // before the shopper's own set-up runs.
    GameObject* g = world->CreateUnborn("Shopper", nullptr);
    g->transform().SetPosition(at);
    g->AddComponent<Rigidbody>()->SetIsKinematic(true);
    g->AddComponent<Animator>();
    GameObject* part = world->CreateUnborn("Body", &g->transform());
    auto* part_body = part->AddComponent<Rigidbody>();
    part_body->SetIsKinematic(true);
    part_body->SetUseGravity(false);
    part->AddComponent<BoxCollider>();
    auto* p = g->AddComponent<Enemy_Person>();
    p->Check_Distance = s.check;
    p->Col_limit_distance = s.meet;
    p->Speed = s.speed;
    // Hit pushes the first entry of this list, so the knock-over tests read the velocity of this
    // part.
    p->_rigTest.emplace_back(part_body);
    world->Birth(*g);
    return p;
  }
  static Vec3 Pos(const Enemy_Person* p) { return p->transform().position(); }
  static bool Running(const Enemy_Person* p) { return p->_animator->GetBool("Run"); }
  // Its Start, then the two frames' grace: the next frame is the first that looks at the runner.
  void Settle() { Frames(2); }
};

TEST_F(ShopperTest, CreationClearsTheFlagsAndTakesTheAnimator) {
  Start();
  Enemy_Person* p = MakeShopper(Vec3(0, 0, 30));
  ASSERT_NE(p->_animator.get(), nullptr);
  EXPECT_FALSE(p->isCol);
  EXPECT_FALSE(p->_animator->GetBool("Run"));
  EXPECT_FALSE(p->_animator->GetBool("Hug"));
  // The animator is there as soon as the shopper is born; the runner is found and the watch begins
  // only in its first frame.
  Frames(1);
  EXPECT_EQ(p->_player.get(), &runner_obj->transform());
  EXPECT_TRUE(p->checking());
}

// Sight is a 3D distance, at most Check_Distance, both ends included.
TEST_F(ShopperTest, ActsOnlyOnceTheRunnerIsWithinSight) {
  struct Case {
    Vec3 at;
    bool chases;
  } cases[] = {
      {{0, 0, 6}, false},
      {{0, 0, 5}, true},
      {{3, 0, 4}, true},    // 5 away across and along
      {{3, 4, 0.5f}, false},  // just over 5 once height counts
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shopper at " << c.at.x << ", " << c.at.y << ", " << c.at.z);
    Enemy_Person* p = MakeShopper(c.at);
    Settle();
    EXPECT_EQ(Pos(p), c.at) << "nothing happens during the grace frames";
    Frames(1);
    EXPECT_EQ(Running(p), c.chases);
    EXPECT_EQ(Pos(p) != c.at, c.chases);
    // The distance is the one measured before the move: the shopper at 5 still reports 5 after
    // stepping closer.
    EXPECT_NEAR(p->_distance, glm::length(c.at), 1e-4f);
    p->gameObject().SetActive(false);
  }
}

TEST_F(ShopperTest, ChaserRunsStraightAtTheRunnerAndStaysUpright) {
  Start();
  // At height 0.5 the runner is about 5.02 away, so the default sight of 5 would miss it. The flat
  // offset (3, 4) has length 5, which gives the direction (-0.6, -0.8) checked below.
  Enemy_Person* p = MakeShopper(Vec3(3, 0.5f, 4), {.check = 8, .meet = 1});
  Settle();
  Frames(1);
  const Vec3 moved = Pos(p) - Vec3(3, 0.5f, 4);
  EXPECT_NEAR(glm::length(moved), 10 * kDt, 1e-4f) << "Speed times frame time";
  EXPECT_NEAR(moved.y, 0, 1e-5f) << "it looks at the runner at its own height";
  const Vec3 dir = glm::normalize(moved);
  EXPECT_NEAR(dir.x, -0.6f, 1e-3f);
  EXPECT_NEAR(dir.z, -0.8f, 1e-3f);
  EXPECT_NEAR(glm::dot(p->transform().forward(), dir), 1, 1e-4f);
}

TEST_F(ShopperTest, MeetsWithinFourAfterAMoveThenRunsOffToItsOwnSideAndBack) {
  Start();
  Enemy_Person* p = MakeShopper(Vec3(0, 0, 4.3f));
  Settle();
  Frames(1);  // 4.3 -> 4.1: still chasing
  EXPECT_FALSE(p->isCol);
  Frames(1);  // 4.1 -> 3.9: met
  EXPECT_TRUE(p->isCol);
  EXPECT_NEAR(Pos(p).z, 3.9f, 1e-4f);
  // The side is drawn at random, so only its size can be checked here.
  EXPECT_FLOAT_EQ(std::fabs(p->_tempPos.x), 4.5f);
  EXPECT_EQ(p->_tempPos.y, 0);
  EXPECT_EQ(p->_tempPos.z, -5);
  for (int i = 0; i < 3; ++i) {
    const Vec3 before = Pos(p);
    Frames(1);
    const Vec3 step = Pos(p) - before;
    EXPECT_NEAR(glm::length(step), 10 * kDt, 1e-4f);
    // _tempPos is added to the shopper's own position each time, so the direction stays the same
    // from frame to frame, wherever the runner is.
    const Vec3 want = glm::normalize(p->_tempPos);
    EXPECT_NEAR(glm::dot(glm::normalize(step), want), 1, 1e-4f) << "towards own position + _tempPos";
  }
}

TEST_F(ShopperTest, RunOffSideIsDrawnFromTheGameRandomSource) {
  Start();
  std::set<float> sides;
  // With both sides equally likely, 24 draws would all fall on one side about once in 8 million
  // runs. At 40 away none of these shoppers sees the runner.
  for (int i = 0; i < 24; ++i) {
    Enemy_Person* p = MakeShopper(Vec3(0, 0, 40));
    Frames(1);
    sides.insert(p->_tempPos.x);
    EXPECT_EQ(p->_tempPos.z, -5);
  }
  EXPECT_EQ(sides, (std::set<float>{-4.5f, 4.5f}));
}

TEST_F(ShopperTest, MetShopperStandsOnceTheRunnerIsOutOfSight) {
  Start();
  Enemy_Person* p = MakeShopper(Vec3(0, 0, 4.1f));
  Settle();
  // The first of these frames takes it from 4.1 to 3.9, which is a meeting; in the second it
  // already runs off.
  Frames(2);
  ASSERT_TRUE(p->isCol);
  runner_obj->transform().SetPosition(Vec3(0, 0, 40));
  Frames(1);
  const Vec3 stood = Pos(p);
  Frames(10);
  EXPECT_EQ(Pos(p), stood);
  EXPECT_TRUE(Running(p)) << "the run flag is never cleared by the shopper";
  EXPECT_TRUE(p->checking()) << "it keeps watching";
  runner_obj->transform().SetPosition(stood + Vec3(0, 0, -2));
  Frames(1);
  EXPECT_NE(Pos(p), stood) << "back in sight, it runs off again";
}

TEST_F(ShopperTest, ChaserLeftMoreThanTenBehindGivesUpForGood) {
  Start();
  // Long sight so the runner is still seen from far away; the second one is 10 behind exactly.
  Enemy_Person* far = MakeShopper(Vec3(0, 0, -15), {.check = 50, .meet = 1, .speed = 1});
  Enemy_Person* near = MakeShopper(Vec3(0, 0, -9.98f), {.check = 50, .meet = 1, .speed = 1});
  Settle();
  Frames(1);
  EXPECT_FALSE(far->checking());
  EXPECT_TRUE(near->checking()) << "at 10 behind after its move it keeps chasing";
  const Vec3 gave_up = Pos(far);
  // Two ahead is well within its sight of 50, so standing still here shows that giving up is
  // final, unlike merely losing sight of the runner.
  runner_obj->transform().SetPosition(gave_up + Vec3(0, 0, 2));
  Frames(5);
  EXPECT_EQ(Pos(far), gave_up);
}

TEST_F(ShopperTest, WithoutTheRunnerItStaysIdle) {
  // A manager without a Player (and nothing tagged so), and no manager at all.
  for (const bool with_manager : {true, false}) {
    SCOPED_TRACE(with_manager ? "manager without a runner" : "no manager");
    GameObject* m = nullptr;
    if (with_manager) {
      // The manager is also held unborn, so that playOnAwake is off before its audio source comes
      // to life.
      m = world->CreateUnborn("Game_Manager", nullptr);
      m->AddComponent<AudioSource>()->playOnAwake = false;
      m->AddComponent<Game_Manager>();
      world->Birth(*m);
    }
    Enemy_Person* p = MakeShopper(Vec3(0, 0, 1));
    Frames(5);
    EXPECT_FALSE(p->checking());
    EXPECT_EQ(Pos(p), Vec3(0, 0, 1));
    EXPECT_FALSE(Running(p));
    EXPECT_EQ(p->_tempPos, Vec3(0, 0, 0)) << "set-up stopped before the run-off side was drawn";
    p->gameObject().SetActive(false);
    if (m) world->Destroy(m);
    // This frame lets the destruction take effect, so the second round really starts without a
    // manager.
    Frames(1);
  }
  EXPECT_EQ(Errors(), "");
}

TEST_F(ShopperTest, HitTwiceKnocksOverOncePushingTheFirstBodyPart) {
  Start();
  Enemy_Person* once = MakeShopper(Vec3(-20, 0, 40));
  Enemy_Person* twice = MakeShopper(Vec3(20, 0, 40));
  Frames(1);
  const Vec3 power(0, 0, 500);
  once->Hit(power);
  twice->Hit(power);
  twice->Hit(power);
  const int noncol = world->NameToLayer("NonCol");
  // No frame has run since the hits, so all of these changes must be made within Hit itself.
  for (Enemy_Person* p : {once, twice}) {
    EXPECT_TRUE(p->isHit);
    EXPECT_EQ(p->gameObject().layer(), noncol);
    EXPECT_FALSE(p->_animator->enabled());
    EXPECT_FALSE(p->_animator->GetBool("Run"));
    Rigidbody& part = *p->_rigTest[0];
    EXPECT_FALSE(part.isKinematic());
    EXPECT_TRUE(part.useGravity());
    EXPECT_EQ(part.gameObject().layer(), noncol);
    EXPECT_FALSE(p->GetComponent<Rigidbody>()->isKinematic());
  }
  Frames(1);
  // The push shows up as velocity only after a physics step, hence the frame before this. A second
  // push would give the shopper hit twice about double the speed.
  const float v_once = once->_rigTest[0]->velocity().z;
  EXPECT_GT(v_once, 1.0f);
  EXPECT_NEAR(twice->_rigTest[0]->velocity().z, v_once, 1e-3f) << "the second Hit pushes nothing";
}

TEST_F(ShopperTest, KnockedOverShopperNoLongerChases) {
  Start();
  // Left alone it would go from 4.5 to 4.3, 4.1 and 3.9 in the three frames below and meet the
  // runner, so both checks would fail if the chase went on.
  Enemy_Person* p = MakeShopper(Vec3(0, 0, 4.5f));
  p->_rigTest[0]->SetUseGravity(false);
  Settle();
  p->Hit(Vec3(0, 0, 0));
  // Hit makes the shopper's own body non-kinematic, so with gravity left on it would fall and the
  // position check would fail.
  p->GetComponent<Rigidbody>()->SetUseGravity(false);
  Frames(3);
  EXPECT_EQ(Pos(p), Vec3(0, 0, 4.5f));
  EXPECT_FALSE(p->isCol);
}

TEST_F(ShopperTest, SpaceKeyPushesItsOwnBodyUpOnce) {
  Start();
  Enemy_Person* p = MakeShopper(Vec3(0, 0, 40));
  auto* body = p->GetComponent<Rigidbody>();
  // A kinematic body does not respond to forces, and without gravity the key's push is the only
  // thing that changes the upward speed.
  body->SetIsKinematic(false);
  body->SetUseGravity(false);
  Frames(1);
  input.KeyDown(Key::Space);
  Frames(2);  // the push is applied at the physics step after the key's frame
  const float v = body->velocity().y;
  // The push acts as a force of 50 over one step, so the speed gained is force times step time
  // divided by mass.
  EXPECT_NEAR(v, 50 * kDt / body->mass(), 0.05f);
  Frames(3);  // held, not pressed again
  // The key is never released, so a push repeated while it is held would raise the speed again in
  // every frame.
  EXPECT_NEAR(body->velocity().y, v, 1e-3f);
}

}  // namespace
}  // namespace game_test
