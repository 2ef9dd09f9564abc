/*
 * Checks how each kind of obstacle moves: doors slide, bars and gears spin or sweep, and pools and
 * drop zones stay still. The fixture's constructor calls Start, so a test only has to make its
 * obstacle and let time pass. An obstacle draws its delay and begins its motion when it starts, so
 * many tests run one frame first and measure from there. Positions and angles are compared to
 * within about a frame of motion, since the motion advances in steps of 0.02 s.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "game_fixture.h"

namespace game_test {
namespace {

using ET = Enemy::EnemyType;

class ObstacleTest : public GameTest {
 protected:
  ObstacleTest() { Start(); }
  // The default range of 0 to 0 gives a delay of exactly 0, which lets the motion tests work from
  // fixed times.
  GameObject* Make(ET type, const Vec3& at, const Vec2& delay = Vec2(0, 0)) {
    GameObject* e = MakeEnemy(type, at, delay);
    // A scale other than 1 makes the reset to (1, 1, 1) by ChangeObj visible in the last test.
    e->transform().SetLocalScale(Vec3(2, 2, 2));
    return e;
  }
};

TEST_F(ObstacleTest, DoorStartsAfterItsDelay) {
  GameObject* now = Make(ET::Door, Vec3(0, 0, 30), Vec2(0, 0));
  GameObject* later = Make(ET::Door, Vec3(0, 0, 40), Vec2(2, 2));
  Frames(3);
  EXPECT_LT(now->transform().localPosition().y, -0.05f) << "moving from the first frame";
  // With the three frames above this makes 1.96 s, just short of the later door's 2 s delay. The
  // 0.3 s further on takes it past.
  Seconds(1.9);
  EXPECT_FLOAT_EQ(later->transform().localPosition().y, 0);
  EXPECT_FLOAT_EQ(later->GetComponent<Enemy>()->drawnDelay(), 2);
  Seconds(0.3);
  EXPECT_LT(later->transform().localPosition().y, -0.1f);
}

TEST_F(ObstacleTest, DoorSlidesDownToMinusEightAndBack) {
  GameObject* door = Make(ET::Door, Vec3(0, 0, 30), Vec2(0, 0));
  Frames(1);  // its Start: the slide begins in the next step
  // 4 units a second, linear, within a frame of the timeline.
  for (const auto& [t, y] : {std::pair{0.5, -2.0f}, {0.5, -4.0f}, {1.0, -8.0f}, {1.0, -4.0f}, {1.0, 0.0f}}) {
    // The times are steps, not totals: the checks fall at 0.5, 1, 2, 3 and 4 s. At 4 units a
    // second the bottom at -8 is reached after 2 s, and the door is back at 0 after 4. One frame
    // is 0.08 units, hence the tolerance of 0.09.
    Seconds(t);
    EXPECT_NEAR(door->transform().localPosition().y, y, 0.09f);
  }
}

// A range authored backwards is the same range, not a fixed wait at its first end.
TEST_F(ObstacleTest, DelayIsDrawnWithinItsRange) {
  for (const Vec2 range : {Vec2(0.5f, 1.5f), Vec2(1.5f, 0.5f)}) {
    SCOPED_TRACE(testing::Message() << "MinMax_Delay " << range.x << ", " << range.y);
    // Both start outside the range on the far side, so the first draw replaces them both.
    float lowest = 2, highest = 0;
    for (int i = 0; i < 20; ++i) {
      GameObject* e = Make(ET::Horizontal_Gear, Vec3(0, 0, 30), range);
      // The delay is drawn when the obstacle starts, so it can be read only after a frame.
      Frames(1);
      const float d = e->GetComponent<Enemy>()->drawnDelay();
      lowest = std::min(lowest, d);
      highest = std::max(highest, d);
    }
    EXPECT_GE(lowest, 0.5f);
    EXPECT_LE(highest, 1.5f);
    EXPECT_GT(highest - lowest, 0.1f) << "twenty draws that all came out alike";
  }
}

TEST_F(ObstacleTest, DoorAlreadyAtTheBottomStaysPut) {
  GameObject* e = world->CreateUnborn("Low_Door", nullptr);
  // A slide from -8 to -8 has no length. Checking every frame for 2 s would catch a brief jump, or
  // a position that is no longer a number.
  e->transform().SetLocalPosition(Vec3(0, -8, 30));
  e->AddComponent<Enemy>()->enemytype = ET::Door;
  world->Birth(*e);
  for (int i = 0; i < 100; ++i) {
    Frames(1);
    ASSERT_NEAR(e->transform().localPosition().y, -8, 1e-4f);
  }
}

// Spins are checked to within a frame of their timeline (3.6 degrees at 180 degrees a second).
TEST_F(ObstacleTest, BarSpinsAFullTurnEveryTwoSeconds) {
  GameObject* bar = Make(ET::Bar, Vec3(0, 0, 30));
  Frames(1);
  Seconds(0.5);
  EXPECT_NEAR(DeltaAngle(bar->transform().eulerAngles().y, 90), 0, 4.0f);
  Seconds(0.5);
  EXPECT_NEAR(DeltaAngle(bar->transform().eulerAngles().y, 180), 0, 4.0f);
  Seconds(1.0);
  // DeltaAngle treats 360 and 0 as equal, so this check alone would also pass for a bar that swung
  // back. The readings of 90 before and after it show that the bar keeps turning the same way.
  EXPECT_NEAR(DeltaAngle(bar->transform().eulerAngles().y, 0), 0, 4.0f) << "a full turn, not a shortest path";
  Seconds(0.5);
  EXPECT_NEAR(DeltaAngle(bar->transform().eulerAngles().y, 90), 0, 4.0f) << "and again";
}

TEST_F(ObstacleTest, FixedGearSpinsAboutTheTrack) {
  GameObject* gear = Make(ET::Fix_Gear, Vec3(0, 0, 30));
  Frames(1);
  Seconds(0.5);
  EXPECT_NEAR(DeltaAngle(gear->transform().eulerAngles().z, 90), 0, 4.0f);
  EXPECT_NEAR(DeltaAngle(gear->transform().eulerAngles().y, 0), 0, 1e-2f);
}

TEST_F(ObstacleTest, HorizontalBarAtItsSweepEndSpinsInPlace) {
  GameObject* e = world->CreateUnborn("Sweeper", nullptr);
  // This is already the far end of the sweep, so there is no distance left to travel, and the spin
  // must still run: 180 degrees after 1 s.
  e->transform().SetLocalPosition(Vec3(6.5f, 0, 30));
  e->AddComponent<Enemy>()->enemytype = ET::Horizontal_Bar;
  e->GetComponent<Enemy>()->MinMax_Delay = Vec2(0, 0);
  world->Birth(*e);
  Frames(1);
  Seconds(1.0);
  EXPECT_NEAR(e->transform().localPosition().x, 6.5f, 1e-4f);
  EXPECT_NEAR(DeltaAngle(e->transform().eulerAngles().y, 180), 0, 1.5f);

  GameObject* g = Make(ET::Horizontal_Gear, Vec3(0, 0, 40));
  Frames(1);
  Seconds(1.0);
  EXPECT_NEAR(g->transform().localPosition().x, 3.25f, 0.15f) << "half way to 6.5 after 1 of 2 s";
}

TEST_F(ObstacleTest, PoolAndDropNeverMove) {
  // A range of 0 to 3 would give a draw of 0 or more, so the -1 read below means that none was
  // made. The 4 s wait outlasts the longest delay the range allows.
  GameObject* pool = Make(ET::Pool, Vec3(0, 0, 30), Vec2(0, 3));
  GameObject* drop = Make(ET::Drop, Vec3(0, 0, 40), Vec2(0, 3));
  Seconds(4);
  EXPECT_EQ(pool->transform().position(), Vec3(0, 0, 30));
  EXPECT_EQ(drop->transform().position(), Vec3(0, 0, 40));
  EXPECT_NEAR(Angle(pool->transform().rotation(), QuatIdentity()), 0, 1e-4f);
  EXPECT_FALSE(drop->GetComponent<MeshRenderer>()->enabled()) << "the drop zone is invisible";
  EXPECT_EQ(pool->GetComponent<Enemy>()->drawnDelay(), -1) << "no wait drawn";
}

TEST_F(ObstacleTest, HitPlayerReturnsTheLoseValueAndLeavesCollisions) {
  GameObject* e = Make(ET::Pool, Vec3(0, 0, 30));
  auto* enemy = e->GetComponent<Enemy>();
  enemy->LoseValue = 12;
  EXPECT_EQ(enemy->Hit_Player(), 12);
  // The hit also moves the obstacle to another layer.
  EXPECT_EQ(e->layer(), world->NameToLayer("NonCol"));
  enemy->ChangeObj();
  EXPECT_EQ(e->transform().localScale(), Vec3(1, 1, 1));
}

}  // namespace
}  // namespace game_test
