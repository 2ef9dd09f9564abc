// Sell zones on the shipped stages: while the runner stays inside, one product of its haul is
// sold every Sell_interval for its Cost (with the Money bonus, doubled in a fever), hops out of
// its cart and is gone; the sales stop when the runner leaves or has nothing left, and their
// money outlives the goal sale's fresh start.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "content/content_fixture.h"
#include "game/Adder.h"
#include "game/Fever.h"
#include "game/Product.h"
#include "game/SellZone.h"

namespace content_test {
namespace {

constexpr int kZoneStage = 5;

class SellZoneTest : public ContentTest {
 protected:
  void SetUp() override {
    stage_ = Stage(kZoneStage);
    ASSERT_NE(stage_, nullptr) << Errors();
    auto zones = stage_->GetComponentsInChildren<SellZone>();
    ASSERT_EQ(zones.size(), 1u);
    zone_ = zones[0];
  }

  Player_Move& R() { return *Runner(); }

  void Put(float z) {
    R().transform().SetPosition(Vec3(0, 0, z));
    world().Frame();
  }

  // Takes n of the first stage's shelf products into the runner's cart, through its trigger.
  std::vector<Ref<Transform>> Take(int n) {
    Put(2);
    std::vector<Product*> all;
    for (Product* p : stage_->GetComponentsInChildren<Product>()) {
      if (!p->isCol) all.push_back(p);
    }
    std::sort(all.begin(), all.end(), [](Product* a, Product* b) {
      return a->transform().position().z < b->transform().position().z;
    });
    for (int i = 0; i < n && i < static_cast<int>(all.size()); ++i) {
      all[static_cast<size_t>(i)]->transform().SetPosition(R().transform().position() + Vec3(0, 1, 0));
      world().Frame();
    }
    EXPECT_EQ(R().Products_Queue.size(), static_cast<size_t>(n)) << "the cart did not take them";
    return R().Products_Queue;
  }

  float CostOf(const Ref<Transform>& t) const {
    return static_cast<float>(t->gameObject().GetComponent<Product>()->Cost);
  }

  // Frames until the next sale (at most a second's worth); how many it took, -1 when none came.
  int UntilSale() {
    const int before = zone_->sold();
    for (int i = 1; i <= 60; ++i) {
      world().Frame();
      if (zone_->sold() > before) return i;
    }
    return -1;
  }

  float ZoneZ() const { return zone_->transform().position().z; }

  GameObject* stage_ = nullptr;
  SellZone* zone_ = nullptr;
};

TEST_F(SellZoneTest, SellsOneProductEveryIntervalForItsCostAndItLeavesTheCart) {
  std::vector<Ref<Transform>> haul = Take(4);
  ASSERT_EQ(haul.size(), 4u);
  Transform* cart = haul[0]->parent();
  ASSERT_NE(cart, nullptr);
  const float first_three = CostOf(haul[0]) + CostOf(haul[1]) + CostOf(haul[2]);

  const float money0 = R().totalsell_money;
  world().RunFrames(15);  // the zone's timer runs from the start: a runner arriving sells at once
  Put(ZoneZ());
  if (zone_->sold() == 0) {
    EXPECT_LE(UntilSale(), 2) << "the first sale waits";
  }
  ASSERT_TRUE(zone_->isStay);
  ASSERT_EQ(zone_->sold(), 1);
  const int interval = static_cast<int>(zone_->Sell_interval * 60 + 0.5f);
  for (int k = 2; k <= 3; ++k) {
    const int frames = UntilSale();
    EXPECT_GE(frames, interval) << "sale " << k;
    EXPECT_LE(frames, interval + 1) << "sale " << k;
  }
  ASSERT_EQ(zone_->sold(), 3);
  EXPECT_FLOAT_EQ(R().totalsell_money - money0, first_three) << "first taken, first sold, each for its Cost";
  ASSERT_EQ(R().Products_Queue.size(), 1u);
  EXPECT_EQ(R().Products_Queue[0], haul[3]);
  ASSERT_TRUE(static_cast<bool>(haul[2])) << "the last one sold is gone before its hop";
  EXPECT_NE(haul[2]->parent(), cart) << "a sold product still rides in the cart";
  EXPECT_EQ(haul[3]->parent(), cart);

  // Out of the zone: no more sales, and the hop is over with the product gone.
  Put(ZoneZ() + 8);
  world().RunFrames(40);
  EXPECT_FALSE(zone_->isStay);
  EXPECT_EQ(zone_->sold(), 3);
  EXPECT_FALSE(static_cast<bool>(haul[2])) << "a sold product stays after its hop";
  EXPECT_EQ(Errors(), "");
}

TEST_F(SellZoneTest, StopsWhenTheHaulIsSold) {
  std::vector<Ref<Transform>> haul = Take(2);
  Put(ZoneZ());
  world().RunFrames(90);
  EXPECT_TRUE(zone_->isStay);
  EXPECT_EQ(zone_->sold(), 2);
  EXPECT_TRUE(R().Products_Queue.empty());
  EXPECT_EQ(Errors(), "");
}

struct SaleCase {
  const char* name;
  int money_level;
  bool fever;
  float factor;
};

class ZoneSale : public SellZoneTest, public ::testing::WithParamInterface<SaleCase> {};

TEST_P(ZoneSale, HasTheMoneyBonusAndIsDoubledInAFever) {
  const SaleCase c = GetParam();
  R().Money_Level = c.money_level;
  std::vector<Ref<Transform>> haul = Take(1);
  ASSERT_EQ(haul.size(), 1u);
  if (c.fever) R().GetComponent<Fever>()->StartFever();
  const float money0 = R().totalsell_money;
  ASSERT_TRUE(zone_->SellOne());
  EXPECT_FLOAT_EQ(R().totalsell_money - money0, CostOf(haul[0]) * c.factor);
}

INSTANTIATE_TEST_SUITE_P(Sales, ZoneSale,
                         ::testing::Values(SaleCase{"Plain", 0, false, 1.0f}, SaleCase{"MoneyLevel2", 2, false, 1.1f},
                                           SaleCase{"Fever", 0, true, 2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// A product destroyed while still in the haul is passed over, not sold, and does not stop the sale.
TEST_F(SellZoneTest, ADestroyedProductInTheHaulIsSkipped) {
  std::vector<Ref<Transform>> haul = Take(3);
  ASSERT_EQ(haul.size(), 3u);
  const float second = CostOf(haul[1]);
  world().Destroy(&haul[0]->gameObject());
  world().Frame();
  ASSERT_FALSE(static_cast<bool>(haul[0]));
  const float money0 = R().totalsell_money;
  ASSERT_TRUE(zone_->SellOne());
  EXPECT_FLOAT_EQ(R().totalsell_money - money0, second);
  ASSERT_EQ(R().Products_Queue.size(), 1u);
  EXPECT_EQ(R().Products_Queue[0], haul[2]);
  EXPECT_EQ(zone_->sold(), 1);
}

TEST_F(SellZoneTest, ZoneSalesAreKeptWhenTheGoalSaleStartsTheEarningsAgain) {
  std::vector<Ref<Transform>> haul = Take(3);
  R().PopUp_Text(500);  // a pickup's popup: the goal sale starts again without it
  ASSERT_TRUE(zone_->SellOne());
  const float zone_sale = CostOf(haul[0]);
  const float rest = CostOf(haul[1]) + CostOf(haul[2]);
  R().GoalCartCheck();
  EXPECT_FLOAT_EQ(R().lastGoalSale(), rest) << "the goal sold what the zone sold again";
  EXPECT_FLOAT_EQ(R().totalsell_money, zone_sale + rest);
  EXPECT_FALSE(zone_->SellOne()) << "nothing is sold after the goal";
}

// Where the stages put their sell zones: on at least three stages, each after a stretch of
// shelves to take products from, before the goal and clear of every gate and obstacle.
TEST_F(ContentTest, SellZonesStandAfterAStretchOfProductsOnAtLeastThreeStages) {
  std::set<int> with_zone;
  for (int n = 1; n <= kStages; ++n) {
    GameObject* stage = Stage(n);
    ASSERT_NE(stage, nullptr) << n << "\n" << Errors();
    GameObject* goal = nullptr;
    for (GameObject* g : world().FindGameObjectsWithTag("GoalCart")) goal = g;
    ASSERT_NE(goal, nullptr) << n;
    const float goal_z = goal->transform().position().z;
    for (SellZone* zone : stage->GetComponentsInChildren<SellZone>()) {
      with_zone.insert(n);
      const float z = zone->transform().position().z;
      EXPECT_LT(z + 4, goal_z) << "stage " << n << ": the zone runs into the goal";
      int before = 0;
      for (Product* p : stage->GetComponentsInChildren<Product>()) before += p->transform().position().z < z;
      EXPECT_GE(before, 20) << "stage " << n << ": too few products to sell before the zone";
      for (GameObject* g : world().FindGameObjectsWithTag("Enemy")) {
        EXPECT_GT(std::abs(g->transform().position().z - z), 4.0f) << "stage " << n << ": " << g->name();
      }
      for (GameObject* g : world().FindGameObjectsWithTag("Changer")) {
        EXPECT_GT(std::abs(g->transform().position().z - z), 4.0f) << "stage " << n << ": " << g->name();
      }
      for (Adder* a : stage->GetComponentsInChildren<Adder>()) {
        EXPECT_GT(std::abs(a->transform().position().z - z), 4.0f) << "stage " << n << ": " << a->name();
      }
    }
  }
  EXPECT_GE(with_zone.size(), 3u);
}

}  // namespace
}  // namespace content_test
