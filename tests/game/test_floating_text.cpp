#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game_fixture.h"
#include "engine/pool.h"
#include "engine/ui/text.h"
#include "game/FloatingText.h"
#include "game/number_format.h"

namespace game_test {
namespace {

TEST(NumberFormat, GeneralAndN0) {
  const std::pair<double, const char*> general[] = {
      {100, "100"}, {52.5, "52.5"}, {0, "0"}, {-3, "-3"}, {1.5, "1.5"}, {0.1, "0.1"}, {123456789, "123456789"},
      {1e20, "1E+20"}};
  for (const auto& [v, s] : general) EXPECT_EQ(FormatGeneral(v), s) << v;
  EXPECT_EQ(FormatGeneral(0.1f), "0.1") << "a float shows its own shortest digits";
  EXPECT_EQ(FormatGeneral(52.5f), "52.5");
  const std::pair<double, const char*> n0[] = {{987.6, "988"},     {0, "0"},           {999.5, "1,000"},
                                               {1234567, "1,234,567"}, {-1500.4, "-1,500"}, {-0.4, "0"},
                                               {100, "100"},        {1000, "1,000"}};
  for (const auto& [v, s] : n0) EXPECT_EQ(FormatN0(v), s) << v;
}

class PopupTest : public GameTest {
 protected:
  GameObject* Spawn(float cost, float time = 1) {
    GameObject* g = Instantiate(*world, "UI/Money_Popup");
    EXPECT_NE(g, nullptr) << Errors();
    auto* ft = g->GetComponent<FloatingText>();
    ft->Cost = cost;
    ft->Floating_Time = time;
    g->transform().SetPosition(Vec3(1, 2, 3));
    return g;
  }
};

TEST_F(PopupTest, ShowsTheAmountRisesAndGoes) {
  GameObject* g = Spawn(300);
  Ref<GameObject> ref(g);
  auto* ft = g->GetComponent<FloatingText>();
  ASSERT_TRUE(ft->_text);
  world->Frame();
  EXPECT_EQ(ft->_text->text, "+300");
  Seconds(0.5);
  EXPECT_GT(g->transform().position().y, 3.0f);
  EXPECT_NEAR(g->transform().position().z, 3.1f, 1e-4f);
  Seconds(0.46);
  ASSERT_TRUE(ref);
  EXPECT_NEAR(g->transform().position().y, 4.0f, 1e-3f);
  EXPECT_NEAR(ft->_text->color.a, 0.8f, 1e-3f);
  Frames(3);
  EXPECT_FALSE(ref) << "gone after its second";
}

TEST_F(PopupTest, GeneralFormatForFractions) {
  GameObject* g = Spawn(52.5f);
  world->Frame();
  EXPECT_EQ(g->GetComponent<FloatingText>()->_text->text, "+52.5");
}

TEST_F(PopupTest, ZeroTimeGoesAtTheNextResumption) {
  GameObject* g = Spawn(10, 0);
  Ref<GameObject> ref(g);
  world->Frame();  // its Start: the moves begin, the routine waits
  world->Frame();
  EXPECT_FALSE(ref);
}

// The runner's popups come from a pool; a reused one must show its new amount and float again
// from its own colour, exactly as a fresh one would.
TEST_F(PopupTest, APooledPopupStartsOverLikeAFreshOne) {
  InstancePool* pool = PoolFor(*world, "UI/Money_Popup");
  ASSERT_NE(pool, nullptr) << Errors();
  GameObject* g = pool->Acquire();
  ASSERT_NE(g, nullptr) << Errors();
  Ref<GameObject> ref(g);
  auto* ft = g->GetComponent<FloatingText>();
  ASSERT_TRUE(ft->_text);
  const float fresh_alpha = ft->_text->color.a;
  ft->Cost = 300;
  g->transform().SetPosition(Vec3(1, 2, 3));
  world->Frame();
  EXPECT_EQ(ft->_text->text, "+300");
  Seconds(1.1);
  ASSERT_TRUE(ref) << "parked again, not destroyed";
  EXPECT_FALSE(g->activeInHierarchy());
  EXPECT_EQ(pool->parked(), 1u);
  EXPECT_NEAR(ft->_text->color.a, 0.8f, 0.01f);

  GameObject* again = pool->Acquire();
  ASSERT_EQ(again, g);
  EXPECT_TRUE(again->activeInHierarchy());
  ft->Cost = 52.5f;
  again->transform().SetPosition(Vec3(0, 0, 0));
  world->Frame();
  EXPECT_EQ(ft->_text->text, "+52.5");
  EXPECT_NEAR(ft->_text->color.a, fresh_alpha, 0.01f) << "the fade starts from the label's own colour again";
  Seconds(0.5);
  EXPECT_GT(again->transform().position().y, 0.5f) << "it floats up from where it was put";
  EXPECT_NEAR(again->transform().position().z, 0.1f, 1e-4f);
  Seconds(0.6);
  EXPECT_TRUE(ref);
  EXPECT_FALSE(g->activeInHierarchy()) << "and parks itself again after its second";
}

// Pickups in succession read as one counter climbing, not a pile of labels over the runner: an
// amount that comes while the last popup is still up joins it, even most of a second later, and
// the counter eases on up without jumping back down or rising past one float's height.
TEST_F(GameTest, RepeatsClimbInTheLastPopupAndNeverStack) {
  Start();
  auto live = [&] {
    std::vector<FloatingText*> out;
    for (FloatingText* t : world->FindObjectsOfType<FloatingText>()) out.push_back(t);
    return out;
  };
  runner->PopUp_Text(500);
  runner->PopUp_Text(600);  // same frame: before the first has shown anything
  world->Frame();
  ASSERT_EQ(live().size(), 1u);
  FloatingText& counter = *live()[0];
  const float base = counter.transform().position().y;
  float highest = base;
  for (int amount : {700, 1000, 1500}) {
    for (int f = 0; f < 45; ++f) {  // three quarters of a second between amounts, most of a float
      world->Frame();
      const float y = counter.transform().position().y;
      EXPECT_GE(y, highest - 1e-4f) << "the counter jumped back down";
      highest = std::max(highest, y);
    }
    runner->PopUp_Text(amount);
    world->Frame();
    EXPECT_EQ(live().size(), 1u) << "+" << amount << " stacked a second label";
  }
  EXPECT_EQ(counter._text->text, "+4300");
  EXPECT_FLOAT_EQ(runner->totalsell_money, 4300) << "every amount is still earned";
  EXPECT_LE(highest, base + counter.Floating_Height + 1e-3f);
  // It stays readable for a full float after the last amount, then goes.
  Seconds(counter.Floating_Time * 0.9);
  EXPECT_EQ(live().size(), 1u);
  Seconds(counter.Floating_Time * 0.2);
  EXPECT_TRUE(live().empty());

  runner->PopUp_Text(50);
  world->Frame();
  ASSERT_EQ(live().size(), 1u) << "after it went: a popup of its own";
  EXPECT_EQ(live()[0]->_text->text, "+50");
}

// At the goal the run's earnings start again from the sale, so a popup still up from the aisle
// must not add its dropped amounts to the sale's label, nor stay beside it.
TEST_F(GameTest, TheGoalSaleGetsALabelOfItsOwn) {
  Start();
  runner->PopUp_Text(400);
  world->Frame();
  runner->GoalCartCheck();
  world->Frame();
  std::vector<FloatingText*> live;
  for (FloatingText* t : world->FindObjectsOfType<FloatingText>()) live.push_back(t);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0]->_text->text, "+0") << "the sale of an empty queue";
}

}  // namespace
}  // namespace game_test
