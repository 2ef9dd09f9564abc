// The finales as the stages build them, played out by a runner that reaches the goal with a train
// of a given length: what a good train is worth at the tower, and that at the treasure the runner
// itself gets to the box; at the checkout that the carts are emptied and the run counted up.
#include "content_fixture.h"
#include <functional>
#include <vector>

#include "engine/assets.h"
#include "engine/ui/text.h"
#include "game/Checkout_Till.h"
#include "game/Ending_Ground.h"
#include "game/TreasureBox.h"

namespace content_test {
namespace {

using State = Player_Move::State;

class FinalesTest : public ContentTest {
 protected:
  // Builds stage n, hooks `carts` fresh carts onto the runner a little before the goal cart and
  // lets the finale run until 1.5 s after the result panel was asked for (or 20 s pass).
  void RunFinale(int n, int carts, const std::function<void(Player_Move&)>& past_goal = nullptr) {
    GameObject* stage = Stage(n);
    ASSERT_NE(stage, nullptr) << Errors();
    Player_Move& r = *Runner();
    GameObject* goal = world().FindWithTag("GoalCart");
    ASSERT_NE(goal, nullptr);
    goal_z = goal->transform().position().z;
    r.transform().SetPosition(Vec3(0, 0, goal_z - 4));
    for (int i = 0; i < carts; ++i) {
      GameObject* cart = app->assets->Instantiate(world(), "Objects/Cart/Cart", &stage->transform());
      ASSERT_NE(cart, nullptr) << Errors();
      cart->transform().SetPosition(Vec3(0, 0, goal_z - 60));  // out of everyone's way until it is hooked
      GameObject* load = app->assets->Instantiate(world(), "Product_Group/Apple_Group", &cart->transform());
      ASSERT_NE(load, nullptr) << Errors();
      loads.emplace_back(load);
      world().Frame();
      r.Add_Cart_Stack(&cart->transform());
    }
    ASSERT_EQ(r.Cart_List_cpi.size(), static_cast<size_t>(carts));
    // The goal cart sets the pace from here on; nothing needs the pointer.
    r.state = State::Ending1;
    r.Ending_Speed = r.Max_Speed;
    double panel_at = -1;
    bool goal_passed = false;
    for (int f = 0; f < 1200; ++f) {
      world().Frame();
      if (!goal_passed && r.transform().position().z > goal_z + 1) {
        goal_passed = true;
        if (past_goal) past_goal(r);
      }
      const double now = world().time().time();
      if (panel_at < 0 && r.resultPanelCalls() > 0) panel_at = now;
      if (panel_at >= 0 && now > panel_at + 1.5) break;  // every move of the cash-in is over
    }
  }

  float goal_z = 0;
  std::vector<Ref<GameObject>> loads;  // one in every cart
};

struct Climb {
  int stage;
  int carts;
  int at_least;
};

class TowerClimb : public FinalesTest, public ::testing::WithParamInterface<Climb> {};

TEST_P(TowerClimb, AGoodTrainRaisesAStaircase) {
  const Climb c = GetParam();
  RunFinale(c.stage, c.carts);
  Player_Move& r = *Runner();
  EXPECT_GE(r._ending_Count, c.at_least) << "stage " << c.stage << " with " << c.carts << " carts";
  EXPECT_EQ(r.resultPanelCalls(), 1);
  EXPECT_TRUE(r.lastResultClear());
  // The runner stands on the top tier, 5 units a block above the first.
  EXPECT_NEAR(r.transform().position().y, 5.0f * static_cast<float>(r._ending_Count - 1) + 7, 1e-3f);
  EXPECT_EQ(Errors(), "");
}

// Every tower stage: 8 carts are worth at least three blocks, 12 a good deal more.
INSTANTIATE_TEST_SUITE_P(Stages, TowerClimb,
                         ::testing::Values(Climb{2, 8, 3}, Climb{5, 8, 3}, Climb{9, 8, 3}, Climb{10, 8, 3},
                                           Climb{2, 10, 6}, Climb{2, 12, 8}),
    [](const auto& info) { return "Stage" + std::to_string(info.param.stage) + "_" + std::to_string(info.param.carts) + "Carts"; });

class TreasureReach : public FinalesTest, public ::testing::WithParamInterface<int> {};

// The front of a long train must not open the box while the runner is still far behind it (the
// camera behind the runner would then sit back at the goal arch for the whole cash-in).
TEST_P(TreasureReach, TheRunnerGetsToTheBoxWithItsTrainParked) {
  RunFinale(GetParam(), 12);
  Player_Move& r = *Runner();
  TreasureBox* box = r.Current_Stage->GetComponentsInChildren<TreasureBox>().at(0);
  EXPECT_TRUE(r.Cart_List_cpi.empty()) << "the ground took the train before the box";
  EXPECT_GT(r.transform().position().z, box->transform().position().z - 6) << "the runner stopped short of the box";
  EXPECT_EQ(r.resultPanelCalls(), 1);
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Stages, TreasureReach, ::testing::Values(1, 6),
    ::testing::PrintToStringParamName());

class CheckoutTill : public FinalesTest, public ::testing::WithParamInterface<int> {};

TEST_P(CheckoutTill, EmptiesTheCartsAndCountsTheRunUp) {
  RunFinale(GetParam(), 6, [](Player_Move& r) { r.totalsell_money = 4321; });
  Player_Move& r = *Runner();
  Checkout_Till* till = r.Current_Stage->GetComponentsInChildren<Checkout_Till>().at(0);
  EXPECT_EQ(till->_rung, 6);
  ASSERT_TRUE(till->Total_Text);
  EXPECT_EQ(till->Total_Text->text, "TOTAL 4,321") << "the board ends on the run's earnings";
  EXPECT_FLOAT_EQ(r.totalsell_money, 4321) << "the till only shows the earnings";
  for (const Ref<GameObject>& load : loads) EXPECT_FALSE(load && load->activeSelf()) << "a cart still holds its load";
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Stages, CheckoutTill, ::testing::Values(3, 8),
    ::testing::PrintToStringParamName());

}  // namespace
}  // namespace content_test
