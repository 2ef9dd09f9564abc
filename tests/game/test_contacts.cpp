/*
 * Stages contacts between the runner and obstacles, goals, ending carts or stray objects, then
 * checks the state, motion, money and feedback that follow. Touch delivers the contact at once,
 * while a spin, a knock-back or an easing of speed plays out over the Frames or Seconds calls
 * after it. A frame lasts 0.02 s and the runner covers 0.2 units in it at normal speed, which
 * explains the frame counts and distances. Tests that expect a certain pulse clear haptic_record
 * first, so earlier feedback is not counted.
 */
#include <gtest/gtest.h>

#include "common/case_name.h"
#include "game_fixture.h"
#include "game/FloatingText.h"

namespace game_test {
namespace {

using State = Player_Move::State;

// Heading in degrees. Comparisons go through DeltaAngle because the raw angle wraps at 360; the
// runner's rest heading is 180.
float Yaw(const GameObject* g) { return g->transform().eulerAngles().y; }

// Half speed is 5 units per second, so 0.8 s of spin covers 4.0 units. A finger still down adds
// one full-speed frame of 0.2, giving 4.2; a lifted one leaves the runner waiting at 4.0.
struct PoolCase {
  bool finger_held;
  State after;
  float slid;  // 0.8 s at half speed, plus the running frame after the recovery when held
};

class PoolHit : public GameTest, public ::testing::WithParamInterface<PoolCase> {};

TEST_P(PoolHit, SpinsWhileSlidingForwardThenGoesOn) {
  Start();
  auto carts = Train(2);
  Begin();
  Press(500);
  Frames(5);
  if (!GetParam().finger_held) Release();
  haptic_record->Clear();
  GameObject* pool = MakeEnemy(Enemy::EnemyType::Pool, Vec3(0, 0, 30));
  const float z0 = RunnerPos().z;
  Touch(*runner_obj, *pool);
  EXPECT_EQ(Pulses(), std::vector<HapticImpact>{HapticImpact::Heavy});
  EXPECT_EQ(runner->state, State::Hit);
  EXPECT_TRUE(runner->isSlide);
  EXPECT_EQ(runner->Cart_List_cpi.size(), 2u) << "a pool keeps the train";
  EXPECT_EQ(pool->layer(), world->NameToLayer("NonCol"));

  Frames(12);
  EXPECT_EQ(runner->state, State::Hit);
  EXPECT_GT(std::abs(DeltaAngle(Yaw(runner_obj), 180)), 1.0f) << "spinning";
  Frames(29);  // 41 frames: the 0.8 s spin has ended
  EXPECT_EQ(runner->state, GetParam().after);
  EXPECT_FALSE(runner->isSlide);
  EXPECT_NEAR(DeltaAngle(Yaw(runner_obj), 180), 0, 1e-3f);
  const float slid = RunnerPos().z - z0;
  EXPECT_NEAR(slid, GetParam().slid, 1e-2f) << "half speed while spinning";
}

INSTANTIATE_TEST_SUITE_P(Table, PoolHit, ::testing::Values(PoolCase{true, State::Run, 4.2f},
                                                                PoolCase{false, State::Wait, 4.0f}),
    [](const auto& info) { return info.param.finger_held ? std::string("FingerHeld") : std::string("FingerUp"); });

TEST_F(GameTest, ObstacleKnocksTheRunnerFourUnitsBack) {
  Start(Vec3(0, 0, 20));
  Begin();
  Press(500);
  GameObject* bar = MakeEnemy(Enemy::EnemyType::Bar, Vec3(0, 0, 40));
  Touch(*runner_obj, *bar);
  EXPECT_TRUE(capture.Contains("isNot Pool"));
  Frames(12);
  EXPECT_GT(RunnerPos().y, 50.0f) << "the hop's height is Hit_Jump_Power";
  Frames(20);
  EXPECT_EQ(runner->state, State::Finish) << "the train was empty";

  // With a cart to lose the run goes on, steering from where the runner landed.
  runner->SetStage();
  // The first hit ended the run, so the stage is set up and begun again before the same bar is
  // used a second time.
  Begin();
  Train(1);
  Press(500);
  Frames(10);
  const float z1 = RunnerPos().z;
  Touch(*runner_obj, *bar);
  EXPECT_FALSE(runner->Cart_List_cpi.size());
  // The knock-back takes 0.5 s, or 25 frames; the other two run forward at 0.2 each, so the runner
  // ends 3.6 units behind z1.
  Frames(27);
  EXPECT_EQ(runner->state, State::Run) << "the finger is still down";
  EXPECT_NEAR(RunnerPos().z, z1 - 4 + 0.4f, 1e-3f) << "landed 4 back, then two running frames";
  EXPECT_NEAR(RunnerPos().y, 0, 1e-3f);
  const float x = RunnerPos().x;
  // Twenty pixels of drag move the runner one unit. Measuring from the landed x shows that
  // steering resumes there instead of jumping back.
  DragTo(520);
  EXPECT_NEAR(RunnerPos().x, x + 1, 1e-3f);
}

TEST_F(GameTest, TwoObstaclesInOneKnockBackLoseTheTrainThenTheRun) {
  Start(Vec3(0, 0, 20));
  Train(2);
  GameObject* a = MakeEnemy(Enemy::EnemyType::Bar, Vec3(0, 0, 40));
  GameObject* b = MakeEnemy(Enemy::EnemyType::Door, Vec3(0, 0, 41));
  Touch(*runner_obj, *a);
  EXPECT_TRUE(runner->Cart_List_cpi.empty());
  EXPECT_EQ(runner->state, State::Hit);
  Frames(3);
  // Falls three frames into the first knock-back, with the train already gone, so it ends the run.
  // It must not start another push: z goes from 20 to 16 and no further.
  Touch(*runner_obj, *b);
  EXPECT_EQ(runner->state, State::Finish);
  EXPECT_EQ(runner->resultPanelCalls(), 1);
  EXPECT_FALSE(runner->lastResultClear());
  Seconds(1);
  EXPECT_NEAR(RunnerPos().z, 16, 1e-3f) << "one knock-back, not two";
}

TEST_F(GameTest, GoalCartSellsTheHaulWithTheMoneyBonus) {
  Start(Vec3(0, 0, 10));
  runner->Money_Level = 2;
  GameObject* apple = MakeProduct(Vec3(9, 0, 0), 100);
  GameObject* milk = MakeProduct(Vec3(-9, 0, 0), 40);
  Frames(1);
  runner->Coll_Product(&apple->transform());
  runner->Coll_Product(&milk->transform());
  // Track earnings for the sale to replace: adding to them instead would leave 2654.
  runner->totalsell_money = 2500;
  GameObject* goal = Tagged("Goal", "GoalCart", Vec3(0, 0, 40));
  Touch(*runner_obj, *goal);
  EXPECT_EQ(runner->state, State::Ending1);
  EXPECT_FLOAT_EQ(runner->Ending_Speed, 50);
  EXPECT_FLOAT_EQ(runner->lastGoalSale(), 154) << "(100 + 40) x 1.10";
  EXPECT_FLOAT_EQ(runner->totalsell_money, 154) << "the earnings start again from the sale";
  EXPECT_FALSE(apple->activeSelf());
  EXPECT_FALSE(milk->activeSelf());
  EXPECT_TRUE(runner->Products_Queue.empty());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(runner->_effect[static_cast<size_t>(i)]->isPlaying()) << i;
  ASSERT_EQ(Popups(), 1);
  GameObject* popup = world->Find("Money_Popup");
  EXPECT_FLOAT_EQ(popup->GetComponent<FloatingText>()->Cost, 154);
  EXPECT_EQ(popup->transform().parent(), &runner_obj->transform());

  // On by itself at 50 units per second, finger up.
  const float z = RunnerPos().z;
  Seconds(1);
  EXPECT_NEAR(RunnerPos().z - z, 50, 1e-2f);
}

// The expected sale is the sum of the costs times 1 + 0.05 x money_level: 35 at level 1 gives
// 36.75, and 1000 at level 10 gives 1500. An empty haul gives 0 even at level 5.
struct SaleCase {
  std::vector<int> costs;
  int money_level;
  float sale;
};

class GoalSale : public GameTest, public ::testing::WithParamInterface<SaleCase> {};

TEST_P(GoalSale, HaulIsSoldWithFivePercentPerMoneyLevel) {
  Start();
  runner->Money_Level = GetParam().money_level;
  for (int cost : GetParam().costs) runner->Coll_Product(&MakeProduct(Vec3(9, 0, 0), cost)->transform());
  runner->GoalCartCheck();
  EXPECT_FLOAT_EQ(runner->lastGoalSale(), GetParam().sale);
  EXPECT_FLOAT_EQ(runner->totalsell_money, GetParam().sale);
}

INSTANTIATE_TEST_SUITE_P(Table, GoalSale,
                         ::testing::Values(SaleCase{{100, 40}, 2, 154}, SaleCase{{100}, 3, 115},
                                           SaleCase{{35}, 1, 36.75f}, SaleCase{{}, 5, 0},
                                           SaleCase{{50, 50, 150}, 0, 250}, SaleCase{{1000}, 10, 1500}),
    [](const auto& info) {
      // GoogleTest needs unique names made of letters, digits and underscores: the first case
      // becomes Costs_100_40_MoneyLevel2 and the empty haul Costs_MoneyLevel5.
      std::string name = "Costs";
      for (int c : info.param.costs) name += "_" + std::to_string(c);
      return name + "_MoneyLevel" + std::to_string(info.param.money_level);
    });

TEST_F(GameTest, GoalCartWithNothingCollectedSellsNothing) {
  Start();
  runner->totalsell_money = 900;
  GameObject* goal = Tagged("Goal", "GoalCart", Vec3(0, 0, 40));
  Touch(*runner_obj, *goal);
  EXPECT_FLOAT_EQ(runner->totalsell_money, 0);
  EXPECT_EQ(Popups(), 1) << "a popup for the empty sale still shows";
}

TEST_F(GameTest, StopBlockBringsTheFinaleRunToAStandWithASmallOvershoot) {
  Start();
  runner->GoalCartCheck();
  Frames(10);
  GameObject* stop = Tagged("Stop", "CPI_Stop_Block", Vec3(0, 0, 40));
  Touch(*runner_obj, *stop);
  EXPECT_FALSE(runner->_animator[0]->GetBool("Run"));
  EXPECT_FALSE(runner->_effect[0]->isPlaying());
  float lowest = 100, farthest = 0;
  // Sampled frame by frame because the dip lies between start and end: the speed passes 0, turns
  // negative so the runner backs up, then settles at 0. A check after the 52 frames alone would
  // miss it.
  for (int i = 0; i < 52; ++i) {
    Frames(1);
    lowest = std::min(lowest, runner->Ending_Speed);
    farthest = std::max(farthest, RunnerPos().z);
  }
  EXPECT_LT(lowest, 0.0f) << "OutBack dips below 0";
  EXPECT_FLOAT_EQ(runner->Ending_Speed, 0);
  EXPECT_LT(RunnerPos().z, farthest) << "eased back a little";
  const float z = RunnerPos().z;
  Frames(20);
  EXPECT_FLOAT_EQ(RunnerPos().z, z);
  EXPECT_EQ(runner->state, State::Ending1) << "the stop block changes no state";
}

TEST_F(GameTest, GoalBlockCentresTheRunnerAndSwitchesCamera) {
  Start(Vec3(2, 0, 0));
  GameObject* block = Tagged("Goal_Block", "GoalBlock", Vec3(0, 0, 40));
  Touch(*runner_obj, *block);
  EXPECT_EQ(runner->state, State::Ending2);
  EXPECT_FLOAT_EQ(runner->Ani_Speed, 2);
  EXPECT_EQ(ActiveCam(), 2);
  Seconds(0.6);
  EXPECT_NEAR(RunnerPos().x, 0, 1e-4f);
  EXPECT_FLOAT_EQ(runner->_animator[0]->speed, 2);
}

// The object is assembled unborn and handed to Birth last, so it enters the world with tag, body,
// force and collider in place. Gravity is off, and the ConstantForce has to be there because the
// knock-aside sets its force to pull the cart down.
GameObject* MakeEndingCart(World& world, const Vec3& at) {
  GameObject* c = world.CreateUnborn("Ending_Cart", nullptr);
  c->SetTag("EndingCart");
  c->transform().SetPosition(at);
  auto* rb = c->AddComponent<Rigidbody>();
  rb->SetUseGravity(false);
  c->AddComponent<ConstantForce>();
  c->AddComponent<BoxCollider>()->SetSize(Vec3(1, 1, 1.5f));
  world.Birth(*c);
  return c;
}

TEST_F(GameTest, HookedEndingCartsLineUpHalfAUnitApart) {
  Start();
  // Selects hooking; with false, the same contact knocks the cart aside.
  runner->Connect_Cart = true;
  Frames(10);  // past the pulse interval since the start
  Transform& own = *runner_obj->transform().GetChild(0);
  for (int n = 1; n <= 3; ++n) {
    GameObject* c = MakeEndingCart(*world, Vec3(1.5f, 0, 5.0f * n));
    haptic_record->Clear();
    Touch(*runner_obj, *c);
    EXPECT_EQ(Pulses(), std::vector<HapticImpact>{HapticImpact::Light});
    EXPECT_EQ(c->transform().parent(), &own);
    EXPECT_EQ(c->layer(), world->NameToLayer("NonCol"));
    EXPECT_EQ(c->GetComponent<Rigidbody>()->constraints(), RigidbodyConstraints::FreezeAll);
    // Gives the cart time to move from 1.5 units aside to its slot at local z 0.5, 1.0 or 1.5, and
    // also keeps the pulses of successive carts apart.
    Frames(12);
    EXPECT_NEAR(glm::length(c->transform().localPosition() - Vec3(0, 0, 0.5f * n)), 0, 1e-4f) << "cart " << n;
    EXPECT_EQ(runner->Cart_Count, n);
  }
}

struct KnockCase {
  float x;
  float sign;
};

class KnockAside : public GameTest, public ::testing::WithParamInterface<KnockCase> {};

TEST_P(KnockAside, LooseEndingCartFliesOffOnItsOwnSide) {
  Start();
  runner->Connect_Cart = false;
  GameObject* c = MakeEndingCart(*world, Vec3(GetParam().x, 0, 0.5f));
  Touch(*runner_obj, *c);
  EXPECT_EQ(c->layer(), world->NameToLayer("ColEndingCart"));
  EXPECT_EQ(c->GetComponent<ConstantForce>()->force(), Vec3(0, -10, 0));
  // Lets the push act before the velocity is read. The x sign must match the side the cart stood
  // on: positive from 2, negative from -1.5.
  Frames(2);
  const Vec3 v = c->GetComponent<Rigidbody>()->velocity();
  EXPECT_GT(v.x * GetParam().sign, 0.0f);
  EXPECT_GT(v.z, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, KnockAside, ::testing::Values(KnockCase{2, 1}, KnockCase{-1.5f, -1}),
    [](const auto& info) { return "FromX" + test_support::CaseNumber(info.param.x); });

TEST_F(GameTest, PopupWithoutItsTemplateBooksNothing) {
  // Removed before Start so that the template cannot be found later. PopUp_Text books its amount
  // only along with a popup, so the 300 never reaches the earnings.
  fs::remove(dir / "UI" / "Money_Popup.json");
  Start();
  runner->PopUp_Text(300);
  EXPECT_FLOAT_EQ(runner->totalsell_money, 0);
  EXPECT_NE(Errors().find("UI/Money_Popup"), std::string::npos);
}

TEST_F(GameTest, UnknownTagsAndBareEnemiesAreIgnored) {
  Start();
  GameObject* stray = Tagged("Stray", "Enemy", Vec3(0, 0, 30));  // tagged, but no obstacle on it
  GameObject* other = Tagged("Box", "CrushBlock", Vec3(0, 0, 31));
  Touch(*runner_obj, *stray);
  Touch(*runner_obj, *other);
  // Still the state that Start left: neither contact may begin a knock-back or end the run.
  EXPECT_EQ(runner->state, State::Ready);
  EXPECT_TRUE(Pulses().empty());
}

}  // namespace
}  // namespace game_test
