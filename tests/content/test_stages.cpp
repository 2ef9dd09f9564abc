// The ten stage templates as the runner builds them: each an aisle with products on both sides,
// a goal cart and a finale; together every kind of stage object and every finale; no two alike;
// the first gentle and the last the longest and busiest.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "content_fixture.h"
#include "engine/physics/collider.h"
#include "engine/render/particles.h"
#include "engine/ui/text.h"
#include "game/Adder.h"
#include "game/AutoShelf.h"
#include "game/Cart_Parent.h"
#include "game/Checkout_Till.h"
#include "game/Coin.h"
#include "game/Counter.h"
#include "game/CrushBlock_Parent.h"
#include "game/Door.h"
#include "game/Ending_Counter.h"
#include "game/Ending_Ground.h"
#include "game/Ending_Line.h"
#include "game/Enemy.h"
#include "game/LimitRange.h"
#include "game/Product.h"
#include "game/Rot_Obj.h"
#include "game/SellZone.h"
#include "game/Shelf.h"
#include "game/TreasureBox.h"

namespace content_test {
namespace {

// The kinds of end Read can recognise behind the goal cart. None is what it leaves when no pattern
// matches, and the numeric value closes the layout string, so two stages with equal tracks but
// different finales still differ.
enum class Finale { None, Tower, Counters, Treasure, CrushRow };

// What a built stage holds, read from its hierarchy.
struct Facts {
  // NAN stands for no single goal cart. Comparing with it is false, so past_goal then rejects
  // everything, the finale stays None, and the range checks on goal_z fail too.
  float goal_z = NAN;
  int goal_carts = 0;
  int free_carts = 0;
  std::set<int> adder_nums;
  int changers = 0;
  int enemies = 0;
  std::set<int> enemy_kinds;
  int limit_ranges = 0;
  // Pairs whose two shelves name each other, each pair counted once.
  int auto_pairs = 0;
  int counters = 0;
  int doors = 0;
  int coins = 0;
  int turning_props = 0;
  int sell_zones = 0;
  int labelled_walls = 0;
  int stop_blocks = 0;
  int ending_carts = 0;
  int products_left = 0;
  int products_right = 0;
  Finale finale = Finale::None;
  std::string layout;  // kind and place of everything on the track, to tell stages apart
};

template <typename T>
std::vector<T*> All(GameObject& root) {
  return root.GetComponentsInChildren<T>(true);
}

// Files the object and everything below it under its tag, parents before children, so one walk
// answers all the tag questions in Read.
void Tags(Transform& t, std::map<std::string, std::vector<GameObject*>>& out) {
  out[t.gameObject().tag()].push_back(&t.gameObject());
  for (Transform* c : t.children()) Tags(*c, out);
}

// Turns a stage into plain values. The goal cart comes first because past_goal measures the finale
// pieces against its z; the finale is then chosen from what lies beyond it, and the layout string
// is built last since it ends with that choice.
Facts Read(GameObject& stage) {
  Facts f;
  std::map<std::string, std::vector<GameObject*>> tagged;
  Tags(stage.transform(), tagged);
  // Indexing the map by a tag nobody wears adds an empty list, so an absent tag counts as 0.
  f.goal_carts = static_cast<int>(tagged["GoalCart"].size());
  if (f.goal_carts == 1) f.goal_z = tagged["GoalCart"][0]->transform().position().z;
  const auto past_goal = [&f](const Component& c) { return c.transform().position().z > f.goal_z; };

  f.free_carts = static_cast<int>(All<Cart_Parent>(stage).size());
  for (Adder* a : All<Adder>(stage)) f.adder_nums.insert(a->_Num);
  f.changers = static_cast<int>(tagged["Changer"].size());
  for (Enemy* e : All<Enemy>(stage)) {
    ++f.enemies;
    f.enemy_kinds.insert(static_cast<int>(e->enemytype));
  }
  f.limit_ranges = static_cast<int>(All<LimitRange>(stage).size());
  // A shelf counts only if its partner points back at it, so a one-way link adds nothing. Both
  // ends of a true pair are visited: two shelves naming each other give 2, halved below to 1.
  for (AutoShelf* a : All<AutoShelf>(stage)) {
    AutoShelf* partner = a->Pair ? a->Pair->GetComponent<AutoShelf>() : nullptr;
    if (partner && partner->Pair.get() == &a->gameObject()) ++f.auto_pairs;
  }
  f.auto_pairs /= 2;
  f.counters = static_cast<int>(All<Counter>(stage).size());
  f.doors = static_cast<int>(All<Door>(stage).size());
  f.coins = static_cast<int>(All<Coin>(stage).size());
  f.turning_props = static_cast<int>(All<Rot_Obj>(stage).size());
  f.sell_zones = static_cast<int>(All<SellZone>(stage).size());
  f.stop_blocks = static_cast<int>(tagged["CPI_Stop_Block"].size());
  f.ending_carts = static_cast<int>(tagged["EndingCart"].size());

  int walls_after_goal = 0;
  for (CrushBlock_Parent* w : All<CrushBlock_Parent>(stage)) {
    // rfind with position 0 can match only at the start, so this asks whether the label begins
    // with "X ".
    if (w->Scope_Text && w->Scope_Text->text.rfind("X ", 0) == 0) ++f.labelled_walls;
    if (past_goal(*w)) ++walls_after_goal;
  }
  for (Shelf* s : All<Shelf>(stage)) {
    for (Transform* c : s->transform().children()) {
      if (!c->gameObject().GetComponent<Product>()) continue;
      const float x = c->position().x;
      // Products from -4.5 to 4.5, both ends included, belong to neither side.
      if (x < -4.5f) ++f.products_left;
      if (x > 4.5f) ++f.products_right;
    }
  }

  bool ground = false, line = false, box = false;
  int ending_counters = 0;
  for (Ending_Ground* g : All<Ending_Ground>(stage)) {
    // all_of is true for an empty list, so emptiness is ruled out first; otherwise a ground with
    // no blocks could pass.
    const bool blocks = !g->Block.empty() && std::all_of(g->Block.begin(), g->Block.end(), [](auto& b) { return b; });
    ground = ground || (past_goal(*g) && blocks && g->transform().childCount() > 0);
  }
  for (Ending_Line* l : All<Ending_Line>(stage)) line = line || (past_goal(*l) && l->transform().GetChild(0));
  // The counters of a checkout hall ring their carts up at its till; a bank without one only
  // clears the way to a treasure box.
  for (Ending_Counter* c : All<Ending_Counter>(stage)) {
    ending_counters += past_goal(*c) && c->GetComponentInParent<Checkout_Till>() ? 1 : 0;
  }
  for (TreasureBox* t : All<TreasureBox>(stage)) {
    // The sparkle must be the fifth child and carry a particle system, so reordering the box's
    // children can make the treasure finale go unrecognised.
    Transform* sparkle = t->transform().GetChild(4);
    box = box || (past_goal(*t) && t->transform().GetChild(0) && sparkle &&
                  sparkle->gameObject().GetComponent<ParticleSystem>());
  }
  // The first match wins, so order matters when a stage fits several patterns: three walls past
  // the goal together with a treasure box read as CrushRow, not Treasure.
  if (ground && line) {
    f.finale = Finale::Tower;
  } else if (ending_counters >= 3) {
    f.finale = Finale::Counters;
  } else if (walls_after_goal >= 3) {
    f.finale = Finale::CrushRow;
  } else if (box) {
    f.finale = Finale::Treasure;
  }

  std::ostringstream layout;
  if (Transform* track = stage.transform().Find("Track")) {
    for (Transform* c : track->children()) {
      const Vec3 p = c->position();
      // A name loses its last underscore and what follows, so a running number doesn't make equal
      // stages look different; a name without one is kept whole. Coin_3 at x 1.6, z 20.2 gives
      // "Coin@2,20;". Height is left out.
      layout << c->name().substr(0, c->name().rfind('_')) << '@' << std::lround(p.x) << ',' << std::lround(p.z) << ';';
    }
  }
  layout << static_cast<int>(f.finale);
  f.layout = layout.str();
  return f;
}

class StagesTest : public ContentTest {
 protected:
  // Every stage, built once per test in order 1 ... 10 by the runner.
  std::vector<Facts> ReadAll() {
    std::vector<Facts> out;
    for (int n = 1; n <= kStages; ++n) {
      // Each stage is reduced to Facts before the next is asked for, so no pointer into an earlier
      // stage is used later.
      GameObject* stage = Stage(n);
      EXPECT_NE(stage, nullptr) << "stage " << n << " was not built\n" << Errors();
      // A stage that failed still takes its place with default Facts, which keeps index i matched
      // to stage i + 1.
      out.push_back(stage ? Read(*stage) : Facts{});
    }
    return out;
  }
};

TEST_F(StagesTest, EachStageIsAnAisleWithAGoalCartAndAFinale) {
  const std::vector<Facts> stages = ReadAll();
  for (size_t i = 0; i < stages.size(); ++i) {
    const Facts& f = stages[i];
    SCOPED_TRACE("stage " + std::to_string(i + 1));
    EXPECT_EQ(f.goal_carts, 1);
    EXPECT_GE(f.goal_z, 150.f);
    EXPECT_LE(f.goal_z, 400.f);
    EXPECT_NE(f.finale, Finale::None) << "nothing after the goal cart ends the run";
    // Products to collect on the shelves of both sides.
    EXPECT_GE(f.products_left, 20);
    EXPECT_GE(f.products_right, 20);
    EXPECT_GE(f.free_carts, 8);
  }
  EXPECT_EQ(Errors(), "");
}

TEST_F(StagesTest, TogetherTheStagesHoldEveryKindOfObjectAndEveryFinale) {
  const std::vector<Facts> stages = ReadAll();
  std::set<int> nums, kinds;
  std::set<Finale> finales;
  // Only the counts are added up here; the sets are merged separately, because what matters there
  // is which values occur, not how often.
  Facts sum;
  for (const Facts& f : stages) {
    nums.insert(f.adder_nums.begin(), f.adder_nums.end());
    kinds.insert(f.enemy_kinds.begin(), f.enemy_kinds.end());
    finales.insert(f.finale);
    sum.changers += f.changers;
    sum.limit_ranges += f.limit_ranges;
    sum.auto_pairs += f.auto_pairs;
    sum.counters += f.counters;
    sum.doors += f.doors;
    sum.coins += f.coins;
    sum.turning_props += f.turning_props;
    sum.sell_zones += f.sell_zones;
    sum.labelled_walls += f.labelled_walls;
    sum.stop_blocks += f.stop_blocks;
    sum.ending_carts += f.ending_carts;
  }
  // Equality with the whole set cuts both ways: a missing value fails, and so does one outside it.
  EXPECT_EQ(nums, (std::set<int>{0, 1, 2})) << "product gates using every _Num";
  EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 3, 4, 5, 6})) << "all seven obstacle kinds";
  EXPECT_EQ(finales, (std::set<Finale>{Finale::Tower, Finale::Counters, Finale::Treasure, Finale::CrushRow}));
  EXPECT_GT(sum.changers, 0);
  EXPECT_GT(sum.limit_ranges, 0);
  EXPECT_GT(sum.auto_pairs, 0);
  EXPECT_GT(sum.counters, 0);
  EXPECT_GT(sum.doors, 0);
  EXPECT_GT(sum.coins, 0);
  EXPECT_GT(sum.turning_props, 0);
  EXPECT_GT(sum.sell_zones, 0);
  EXPECT_GT(sum.labelled_walls, 0);
  EXPECT_GT(sum.stop_blocks, 0);
  EXPECT_GT(sum.ending_carts, 0);
}

TEST_F(StagesTest, NoTwoStagesAlikeAndTheyGrowFromGentleToBusy) {
  const std::vector<Facts> stages = ReadAll();
  std::set<std::string> layouts;
  for (const Facts& f : stages) layouts.insert(f.layout);
  EXPECT_EQ(layouts.size(), stages.size());

  EXPECT_EQ(stages.front().enemies, 1) << "stage 1 has a single easy obstacle";
  EXPECT_EQ(stages.front().enemy_kinds, std::set<int>{static_cast<int>(Enemy::EnemyType::Pool)});
  // The goal must lie strictly farther away each time, while the obstacles need only stay at or
  // below the last stage's number: counts of 1, 5, 3, 6 would pass.
  for (size_t i = 1; i < stages.size(); ++i) {
    EXPECT_GT(stages[i].goal_z, stages[i - 1].goal_z) << "stage " << i + 1 << " is no longer than stage " << i;
    EXPECT_LE(stages[i - 1].enemies, stages.back().enemies) << "stage " << i << " is busier than stage 10";
  }
}

TEST_F(StagesTest, EveryProductIsWithinReachOfTheRunnerAndNothingTouchesItAtTheStart) {
  Player_Move* runner = Runner();
  ASSERT_NE(runner, nullptr);
  auto* body = runner->GetComponent<BoxCollider>();
  ASSERT_NE(body, nullptr);
  const float reach_x = runner->BaseLimit_x + body->size().x / 2;  // the runner hugging either side
  const float body_top = body->center().y + body->size().y / 2;
  for (int n = 1; n <= kStages; ++n) {
    GameObject* stage = Stage(n);
    ASSERT_NE(stage, nullptr) << Errors();
    world().RunFrames(30);
    // Standing at the start, before the first tap, the runner has met nothing.
    EXPECT_EQ(runner->state, Player_Move::State::Ready) << "stage " << n;
    EXPECT_TRUE(runner->Cart_List_cpi.empty()) << "stage " << n;
    EXPECT_TRUE(runner->Products_Queue.empty()) << "stage " << n;
    EXPECT_EQ(runner->Product_Level, 0) << "stage " << n;
    // A product whose trigger box (grown before its first frame, Magnet level 0) the runner can
    // never touch is stock that only looks collectible.
    for (Product* p : All<Product>(*stage)) {
      BoxCollider* box = p->FirstBox();
      ASSERT_NE(box, nullptr) << p->name();
      ASSERT_TRUE(box->isTrigger()) << p->name();
      const Vec3 at = p->transform().position();
      // Distance from the centre line to the near edge of the box, or 0 when the box spans the
      // line: at x -6 and 2 wide it is 5. The comparison is strict, so merely touching edges don't
      // count as reach.
      const float nearest_x = std::max(0.f, std::abs(at.x) - box->size().x / 2);
      EXPECT_LT(nearest_x, reach_x) << "stage " << n << ": " << p->name() << " at x " << at.x;
      EXPECT_LT(at.y - box->size().y / 2, body_top) << "stage " << n << ": " << p->name();
    }
  }
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace content_test
