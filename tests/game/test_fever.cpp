// The fever, in the shipped game scene on shipped stages: products taken fill the heads-up
// display's gauge; a full gauge starts a fever of (3 + Fever_Level) seconds that speeds the run
// by 30 %, doubles money popups, drains the gauge and ends by itself or at the goal cart.
#include <algorithm>
#include <cmath>
#include <vector>

#include "content/content_fixture.h"
#include "engine/render/particles.h"
#include "engine/ui/controls.h"
#include "game/Fever.h"
#include "game/FloatingText.h"
#include "game/Game_Manager.h"
#include "game/Product.h"
#include "ui/UI_Manager.h"

namespace content_test {
namespace {

constexpr float kDt = 1.0f / 60.0f;

class FeverTest : public ContentTest {
 protected:
  Fever& F() {
    Fever* f = Runner()->GetComponent<Fever>();
    EXPECT_NE(f, nullptr) << "the runner has no fever";
    return *f;
  }
  UI_Manager& Ui() { return *UI_Manager::Of(Game_Manager::instance.get()); }

  // The stage's products still on display, nearest the start first.
  std::vector<Product*> Products(GameObject& stage) {
    std::vector<Product*> out;
    for (Product* p : stage.GetComponentsInChildren<Product>()) {
      if (!p->isCol) out.push_back(p);
    }
    std::sort(out.begin(), out.end(), [](Product* a, Product* b) {
      return a->transform().position().z < b->transform().position().z;
    });
    return out;
  }

  // Books products on the runner the way a cart taking them does, until the gauge is full.
  // Returns how many it took.
  int FillGauge(GameObject& stage) {
    int n = 0;
    for (Product* p : Products(stage)) {
      if (F().isFever) break;
      Runner()->Coll_Product(&p->transform());
      ++n;
    }
    return n;
  }

  // The start panel's tap, then a press held down: the runner runs.
  void Run() {
    auto& in = session->input();
    in.PointerDown({540, 600});
    world().Frame();
    in.PointerUp({540, 600});
    world().Frame();
    in.PointerDown({540, 600});
    world().Frame();
    ASSERT_EQ(Runner()->state, Player_Move::State::Run);
  }

  std::vector<float> PopupCosts() {
    std::vector<float> out;
    for (FloatingText* t : world().FindObjectsOfType<FloatingText>()) out.push_back(t->Cost);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(FeverTest, TheRunnerCarriesAFeverShownOnTheHeadsUpDisplay) {
  ASSERT_NE(Stage(1), nullptr) << Errors();
  Fever& f = F();
  ASSERT_NE(f.Fever_Slider, nullptr);
  EXPECT_EQ(f.Fever_Slider.get(), Ui().Fever_Slider.get()) << "the gauge must be the interface's slider";
  ASSERT_NE(f._effect, nullptr);
  EXPECT_TRUE(f._effect->isStopped());
  Run();
  EXPECT_TRUE(f.Fever_Slider->gameObject().activeInHierarchy()) << "the gauge is hidden during the run";
  EXPECT_GT(f.Fill_Per_Product, 0.0f);
}

struct LevelCase {
  int level;
  float seconds;
};

class FeverLength : public FeverTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(FeverLength, AFullGaugeStartsAFeverThatDrainsItAndEndsByItself) {
  const LevelCase c = GetParam();
  GameObject* stage = Stage(1);
  ASSERT_NE(stage, nullptr) << Errors();
  Runner()->Fever_Level = c.level;
  Fever& f = F();
  Slider& slider = *f.Fever_Slider;

  const int expected = static_cast<int>(std::ceil(1.0f / f.Fill_Per_Product - 1e-4f));
  const int taken = FillGauge(*stage);
  ASSERT_TRUE(f.isFever) << "the stage has too few products to fill the gauge";
  EXPECT_EQ(taken, expected) << "the gauge filled after the wrong number of products";
  EXPECT_FLOAT_EQ(slider.value(), 1.0f);
  EXPECT_FLOAT_EQ(f.Fever_Duration, c.seconds);
  EXPECT_EQ(f.Fever_Count, 1);
  EXPECT_TRUE(f._effect->isPlaying());

  // A product taken during the fever does not fill the draining gauge, nor the next one.
  Runner()->Coll_Product(&Products(*stage).at(static_cast<size_t>(taken))->transform());
  EXPECT_FLOAT_EQ(slider.value(), 1.0f);

  const int frames = static_cast<int>(std::lround(c.seconds / kDt));
  world().RunFrames(frames / 2);
  EXPECT_TRUE(f.isFever);
  EXPECT_NEAR(slider.value(), 0.5f, 0.02f) << "half way the gauge shows half the fever left";
  world().RunFrames(frames / 2 - 2);
  EXPECT_TRUE(f.isFever) << "ended before its " << c.seconds << " s";
  world().RunFrames(4);
  EXPECT_FALSE(f.isFever) << "still on after its " << c.seconds << " s";
  EXPECT_EQ(slider.value(), 0.0f);
  EXPECT_EQ(f.Fever_Gauge, 0.0f);
  EXPECT_FALSE(f._effect->isPlaying());
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Levels, FeverLength,
                         ::testing::Values(LevelCase{0, 3}, LevelCase{2, 5}, LevelCase{5, 8}),
                         [](const auto& info) { return "Level" + std::to_string(info.param.level); });

// Fills whose float steps sum to just under 1 (0.02, 0.025, 0.0125, 0.01) must still fill the
// gauge with the n-th product, not the one after; 0.03 fills on the 34th, past its 33 steps.
TEST_F(FeverTest, TheGaugeFillsOnTheProductTheTuningSays) {
  ASSERT_NE(Stage(1), nullptr) << Errors();
  struct Case {
    float fill;
    int products;
  };
  for (const Case c : {Case{0.05f, 20}, Case{0.02f, 50}, Case{0.025f, 40}, Case{0.0125f, 80}, Case{0.01f, 100},
                       Case{0.1f, 10}, Case{0.03f, 34}}) {
    SCOPED_TRACE(testing::Message() << "Fill_Per_Product " << c.fill);
    Fever& f = F();
    f.Resetting();
    f.Fill_Per_Product = c.fill;
    for (int i = 1; i < c.products; ++i) f.Collect();
    EXPECT_FALSE(f.isFever) << "full before product " << c.products;
    f.Collect();
    EXPECT_TRUE(f.isFever) << "not full after product " << c.products;
  }
}

TEST_F(FeverTest, AFeverSpeedsTheRunUnderTheFingerByThirtyPercentButNotTheAutoZones) {
  ASSERT_NE(Stage(1), nullptr) << Errors();
  Run();
  Player_Move& r = *Runner();
  const auto advance = [&](int frames) {
    const float z0 = r.transform().position().z;
    world().RunFrames(frames);
    return r.transform().position().z - z0;
  };
  const float normal = advance(12);
  EXPECT_NEAR(normal, r.Move_Speed * 12 * kDt, 1e-3f);
  F().StartFever();
  EXPECT_NEAR(advance(12), normal * 1.3f, 1e-3f);

  r.state = Player_Move::State::Auto;
  EXPECT_NEAR(advance(12), r.Move_Speed * 0.7f * 12 * kDt, 1e-3f) << "an auto zone keeps its own pace";
}

TEST_F(FeverTest, AFeverDoublesWhatAPopupShowsAndEarns) {
  ASSERT_NE(Stage(1), nullptr) << Errors();
  Player_Move& r = *Runner();
  struct Case {
    bool fever;
    float shown;
  };
  for (const Case c : {Case{false, 100}, Case{true, 200}}) {
    if (c.fever) F().StartFever();
    // Past the last popup's float, which a repeat would join: this amount gets its own.
    for (int f = 0; f < 70; ++f) world().Frame();
    const float before = r.totalsell_money;
    const std::vector<float> popups = PopupCosts();
    r.PopUp_Text(100);
    std::vector<float> now = PopupCosts();
    for (float cost : popups) now.erase(std::find(now.begin(), now.end(), cost));
    ASSERT_EQ(now.size(), 1u) << "fever " << c.fever;
    EXPECT_EQ(now[0], c.shown) << "fever " << c.fever;
    EXPECT_EQ(r.totalsell_money - before, c.shown) << "fever " << c.fever;
  }
}

TEST_F(FeverTest, TheGoalCartEndsTheFeverAndItsSaleIsNotDoubled) {
  GameObject* stage = Stage(1);
  ASSERT_NE(stage, nullptr) << Errors();
  Player_Move& r = *Runner();
  FillGauge(*stage);
  ASSERT_TRUE(F().isFever);
  int64_t worth = 0;
  for (const auto& p : r.Products_Queue) worth += p->gameObject().GetComponent<Product>()->Cost;

  r.GoalCartCheck();
  EXPECT_FALSE(F().isFever);
  EXPECT_EQ(F().Fever_Slider->value(), 0.0f);
  EXPECT_FALSE(F()._effect->isPlaying());
  EXPECT_FLOAT_EQ(r.lastGoalSale(), static_cast<float>(worth));
  EXPECT_FLOAT_EQ(r.totalsell_money, static_cast<float>(worth));
  EXPECT_EQ(Errors(), "");
}

TEST_F(FeverTest, ARunLostOnTheTrackEndsItsFeverUnderTheResultPanel) {
  GameObject* stage = Stage(1);
  ASSERT_NE(stage, nullptr) << Errors();
  FillGauge(*stage);
  ASSERT_TRUE(F().isFever);
  ASSERT_TRUE(Runner()->Cart_List_cpi.empty());
  Runner()->Lose_Cart_Stack(1, false, 0);  // an obstacle with no train left: the run is lost
  EXPECT_EQ(Runner()->state, Player_Move::State::Finish);
  EXPECT_FALSE(F().isFever);
  EXPECT_FALSE(F()._effect->isPlaying());
}

TEST_F(FeverTest, ANewStageStartsWithAnEmptyGaugeAndNoFever) {
  GameObject* stage = Stage(2);
  ASSERT_NE(stage, nullptr) << Errors();
  FillGauge(*stage);
  ASSERT_TRUE(F().isFever);
  ASSERT_NE(Stage(3), nullptr) << Errors();
  EXPECT_FALSE(F().isFever);
  EXPECT_EQ(F().Fever_Gauge, 0.0f);
  EXPECT_EQ(F().Fever_Count, 0);
  EXPECT_EQ(F().Fever_Slider->value(), 0.0f);
  EXPECT_EQ(F().SpeedFactor(), 1.0f);
  EXPECT_EQ(F().PopupFactor(), 1.0f);
}

}  // namespace
}  // namespace content_test
