/*
 * Hooks carts to a runner, steps time or stages contacts, and then compares the train's list,
 * positions, flags and earnings. A typical test calls Start, then Train to hook a number of carts,
 * with Begin and Press added where the runner has to run under the finger. Cart_List_cpi is
 * ordered from the runner outwards, so a higher index lies further ahead. Hooking books 500 per
 * cart, and Lose_Cart_Stack takes the same amount back for a lost one.
 */
#include <gtest/gtest.h>

#include "game_fixture.h"

namespace game_test {
namespace {

using State = Player_Move::State;

Cart_Parent& CP(GameObject* g) { return *g->GetComponent<Cart_Parent>(); }

TEST_F(GameTest, TrainIsHeldRigidlyAlongTheTrack) {
  Start(Vec3(0, 0, 100));
  Train(3);
  Begin();
  Press(500);
  for (int frame = 0; frame < 30; ++frame) {
    DragTo(500 + 3.0f * frame);  // steer while running: z spacing must not care
    const float z = RunnerPos().z;
    for (int i = 0; i < 3; ++i) {
      // Slots sit 2.5 units apart, starting ahead of the runner: with the runner at z 106 the
      // carts belong at 108.5, 111 and 113.5.
      EXPECT_NEAR(runner->Cart_List_cpi[static_cast<size_t>(i)]->position().z, z + 2.5f * (i + 1), 1e-3f)
          << "frame " << frame << " cart " << i;
    }
  }
}

TEST_F(GameTest, TrainSnakesAfterTheSteering) {
  Start(Vec3(0, 0, 100));
  Train(3);
  Frames(60);  // settle on the centre line
  // Moves the runner directly instead of dragging, so the sideways step is exactly 2 units. Three
  // frames later the carts must still be strung out between the old line and the new one.
  runner_obj->transform().SetPosition(Vec3(2, 0, 100));
  Frames(3);
  const auto x = [&](int i) { return runner->Cart_List_cpi[static_cast<size_t>(i)]->position().x; };
  EXPECT_GT(x(0), x(1));
  EXPECT_GT(x(1), x(2));
  EXPECT_GT(x(2), 0.0f);
  EXPECT_LT(x(0), 2.0f) << "eased, not snapped";
  Seconds(3);
  // The interpolation turns position vectors about the world origin, so far down the track the
  // carts settle a hair inside the runner's line rather than exactly on it.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x(i), 2.0f, 0.05f);
}

TEST_F(GameTest, HookingACartPaysFiveHundredAndGrowsItIn) {
  Start();
  GameObject* cart = MakeCart(Vec3(3, 0, 30));
  Frames(12);
  haptic_record->Clear();
  runner->Add_Cart_Stack(&cart->transform());
  EXPECT_TRUE(CP(cart).isConnect);
  EXPECT_EQ(CP(cart)._index, 0);
  EXPECT_FLOAT_EQ(runner->totalsell_money, 500);
  EXPECT_EQ(Popups(), 1);
  EXPECT_EQ(Pulses(), std::vector<HapticImpact>{HapticImpact::Light});
  EXPECT_FLOAT_EQ(cart->transform().localScale().x, 0);
  Frames(5);
  // Half grown after five frames means about 0.1 per frame, so the tolerance of 0.11 allows for
  // being one frame early or late.
  EXPECT_NEAR(cart->transform().localScale().x, 0.5f, 0.11f);
  Frames(6);
  EXPECT_FLOAT_EQ(cart->transform().localScale().x, 1);
  runner->Add_Cart_Stack(&cart->transform());
  EXPECT_EQ(runner->Cart_List_cpi.size(), 1u) << "a connected cart is not hooked twice";
}

TEST_F(GameTest, RunningIntoAFreeCartHooksIt) {
  Start();
  Begin();
  GameObject* cart = MakeCart(Vec3(0, 0, 6));
  Press(500);
  Seconds(1);
  EXPECT_TRUE(CP(cart).isConnect);
  ASSERT_EQ(runner->Cart_List_cpi.size(), 1u);
  EXPECT_NEAR(cart->transform().position().z, RunnerPos().z + 2.5f, 1e-3f);
}

TEST_F(GameTest, ObstacleOnTheRunnerThrowsTheWholeTrainLastFirst) {
  Start();
  auto carts = Train(3);
  EXPECT_FLOAT_EQ(runner->totalsell_money, 1500);
  GameObject* bar = MakeEnemy(Enemy::EnemyType::Bar, Vec3(0, 0, 40));
  // There are carts to lose, so the runner goes to Hit; with an empty train the same contact gives
  // Finish.
  Touch(*runner_obj, *bar);
  EXPECT_EQ(runner->state, State::Hit);
  EXPECT_TRUE(runner->Cart_List_cpi.empty());
  EXPECT_FLOAT_EQ(runner->totalsell_money, 0);
  // While this flag is set Add_Cart_Stack refuses the cart, so it cannot be hooked back before it
  // lands.
  for (GameObject* c : carts) EXPECT_TRUE(CP(c).isConnect) << "still flying";
  Seconds(0.5);
  for (GameObject* c : carts) {
    EXPECT_FALSE(CP(c).isConnect) << "free once landed";
    EXPECT_TRUE(CP(c).isReady);
  }
}

TEST_F(GameTest, ACartGoneInMidAirIsDroppedWithItsLanding) {
  Start();
  auto carts = Train(3);
  runner->Lose_Cart_Stack(3, false, 0);
  // The cart vanishes while its landing is still pending. That landing must be discarded without
  // disturbing those of its two neighbours or logging an error.
  world->DestroyImmediate(carts[1]);
  Seconds(0.5);
  EXPECT_FALSE(CP(carts[0]).isConnect);
  EXPECT_FALSE(CP(carts[2]).isConnect);
  EXPECT_EQ(Errors(), "");
}

TEST_F(GameTest, LostCartsNeverTakeTheEarningsBelowZero) {
  Start();
  Train(3);
  runner->totalsell_money = 300;  // as after a small goal sale, with the carts still on
  // Two carts at 500 each would give 300 - 1000 = -700; the result has to stop at 0.
  runner->Lose_Cart_Stack(2, false, 0);
  EXPECT_EQ(runner->Cart_List_cpi.size(), 1u);
  EXPECT_FLOAT_EQ(runner->totalsell_money, 0);
}

TEST_F(GameTest, LosingOneCartTakesItFromTheFront) {
  Start();
  auto carts = Train(3);
  // The front is the far end of the list: carts[2] goes, the other two keep their slots, and 1500
  // drops to 1000.
  runner->Lose_Cart_Stack(1, false, 0);
  ASSERT_EQ(runner->Cart_List_cpi.size(), 2u);
  EXPECT_EQ(runner->Cart_List_cpi[1].get(), &carts[1]->transform());
  EXPECT_FLOAT_EQ(runner->totalsell_money, 1000);
}

TEST_F(GameTest, ObstacleOnAMiddleCartThrowsItAndTheOnesAhead) {
  Start();
  auto carts = Train(3);
  Frames(5);
  const Vec3 before = carts[1]->transform().position();
  GameObject* gear = MakeEnemy(Enemy::EnemyType::Fix_Gear, Vec3(5, 0, 40));
  // Hitting slot 1 cuts the train there: slots 1 and 2 leave, slot 0 stays. Unlike a hit on the
  // runner, this clears isConnect at once for the cart ahead, and isReady marks how long the
  // struck cart has to wait.
  Touch(*carts[1], *gear);
  ASSERT_EQ(runner->Cart_List_cpi.size(), 1u);
  EXPECT_EQ(runner->Cart_List_cpi[0].get(), &carts[0]->transform());
  EXPECT_FLOAT_EQ(runner->totalsell_money, 1500) << "no money changes";
  EXPECT_FALSE(CP(carts[1]).isReady);
  EXPECT_FALSE(CP(carts[2]).isConnect);
  Seconds(0.5);
  const Vec3 after = carts[1]->transform().position();
  EXPECT_GE(after.z - before.z, 7.0f - 1e-3f);
  EXPECT_LE(after.z - before.z, 9.0f + 1e-3f);
  EXPECT_LE(std::abs(after.x - before.x), 4.0f + 1e-3f);
  EXPECT_FALSE(CP(carts[1]).isReady);
  // Brings the total to 0.64 s, just past the 0.6 s wait; at 0.5 s the flag still had to be false.
  Seconds(0.14);
  EXPECT_TRUE(CP(carts[1]).isReady) << "pickable again 0.6 s after the throw";
  runner->Add_Cart_Stack(&carts[1]->transform());
  EXPECT_EQ(runner->Cart_List_cpi.size(), 2u);
}

TEST_F(GameTest, DropZoneTakesCartsForGood) {
  Start();
  auto carts = Train(3);
  GameObject* drop = MakeEnemy(Enemy::EnemyType::Drop, Vec3(5, 0, 40));
  Touch(*carts[1], *drop);
  ASSERT_EQ(runner->Cart_List_cpi.size(), 1u);
  const int noncol = world->NameToLayer("NonCol");
  for (int i : {1, 2}) {
    auto* rb = carts[static_cast<size_t>(i)]->GetComponent<Rigidbody>();
    EXPECT_FALSE(rb->isKinematic());
    EXPECT_TRUE(rb->useGravity());
    EXPECT_EQ(carts[static_cast<size_t>(i)]->layer(), noncol);
    EXPECT_TRUE(CP(carts[static_cast<size_t>(i)]).isConnect) << "dropped carts never rejoin";
  }
  Seconds(1);
  // Time alone must not free the cart: isConnect is still set, so this call leaves the list as it
  // was.
  runner->Add_Cart_Stack(&carts[2]->transform());
  EXPECT_EQ(runner->Cart_List_cpi.size(), 1u);
  EXPECT_LT(carts[2]->transform().position().y, -1.0f) << "it falls";
}

TEST_F(GameTest, PoolLeavesCartsAlone) {
  Start();
  auto carts = Train(2);
  GameObject* pool = MakeEnemy(Enemy::EnemyType::Pool, Vec3(5, 0, 40));
  Touch(*carts[0], *pool);
  EXPECT_EQ(runner->Cart_List_cpi.size(), 2u);
}

TEST_F(GameTest, ObstacleWithAnEmptyTrainEndsTheRunAsLost) {
  Start();
  GameObject* bar = MakeEnemy(Enemy::EnemyType::Bar, Vec3(0, 0, 40));
  Touch(*runner_obj, *bar);
  EXPECT_EQ(runner->state, State::Finish);
  EXPECT_EQ(runner->resultPanelCalls(), 1);
  EXPECT_FALSE(runner->lastResultClear());
  Seconds(1);
  EXPECT_EQ(runner->state, State::Finish) << "the knock-back's recovery does not revive a finished run";
}

TEST_F(GameTest, ChangerStepsTheRunnersCartUpToTheLastModel) {
  Start();
  Transform& own = *runner_obj->transform().GetChild(0);
  // Gives the index of the one active model, -1 if none is active and -2 if several are: with
  // models 0 and 1 both on, n goes from -1 to 0 to -2 and stays there.
  const auto shown = [&] {
    int n = -1;
    for (int i = 0; i < 3; ++i) {
      if (own.GetChild(i)->gameObject().activeSelf()) n = n == -1 ? i : -2;
    }
    return n;
  };
  for (int expected : {1, 2, 2}) {
    runner->ChangeCart();
    EXPECT_EQ(runner->Cart_Num, expected);
    EXPECT_EQ(shown(), expected);
    Frames(3);
    EXPECT_GT(runner_obj->transform().localScale().x, 1.1f) << "every change pulses the scale";
    Frames(10);
    EXPECT_FLOAT_EQ(runner_obj->transform().localScale().x, 1.0f);
  }
}

TEST_F(GameTest, ChangerGateThroughTheRunnerPaysThreeHundred) {
  Start();
  GameObject* gate = Tagged("Changer_Gate", "Changer", Vec3(0, 0, 30));
  Touch(*runner_obj, *gate);
  EXPECT_EQ(runner->Cart_Num, 1);
  EXPECT_FLOAT_EQ(runner->totalsell_money, 300);
  EXPECT_EQ(Popups(), 1);
}

TEST_F(GameTest, ChangerGateThroughATrainCartUpgradesThatCart) {
  Start();
  auto carts = Train(1);
  GameObject* gate = Tagged("Changer_Gate", "Changer", Vec3(0, 0, 30));
  // The upgrade shows in the cart's own _num, and the earnings reach 500 for the hook plus 300 for
  // the gate.
  Touch(*carts[0], *gate);
  EXPECT_EQ(CP(carts[0])._num, 1);
  EXPECT_TRUE(carts[0]->transform().GetChild(1)->gameObject().activeSelf());
  EXPECT_FALSE(carts[0]->transform().GetChild(0)->gameObject().activeSelf());
  EXPECT_FLOAT_EQ(runner->totalsell_money, 800);
}

TEST_F(GameTest, ATrainCartHooksTheFreeCartItTouches) {
  Start();
  auto carts = Train(1);
  GameObject* free_cart = MakeCart(Vec3(4, 0, 80), "Free");
  Frames(1);
  // The contact is delivered from both sides, and the pair must still add a single entry to the
  // list.
  Touch(*free_cart, *carts[0]);
  Touch(*carts[0], *free_cart);
  EXPECT_TRUE(CP(free_cart).isConnect);
  EXPECT_EQ(CP(free_cart)._index, 1);
  EXPECT_EQ(runner->Cart_List_cpi.size(), 2u);
}

}  // namespace
}  // namespace game_test
