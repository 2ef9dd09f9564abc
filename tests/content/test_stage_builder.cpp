// The stage layout tool on the shipped builder template: where it lays floor pieces, product
// displays and obstacles, what it replaces and what it leaves alone; and `aisle-rush
// stage-builder`, whose output the runner builds like any stage.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include "common/temp_dir.h"
#include "app/cli.h"
#include "content_fixture.h"
#include "engine/assets.h"
#include "game/game_random.h"
#include "game/Product.h"
#include "game/StageManager.h"

namespace content_test {
namespace {

namespace fs = std::filesystem;

// The template's name as the asset loader takes it: relative to the assets folder and without the
// extension. The fixture instantiates it by this name, and the command tests pass the same string
// as --template.
constexpr const char* kBuilderStage = "Stage_Builder/Stage_Template";

// An absolute tolerance works for ordinary stage distances: around 500 units, neighbouring floats
// are about 0.00006 apart, far below the 0.001 allowed here.
bool Near(float a, float b) { return std::abs(a - b) < 1e-3f; }
// For places far down the aisle, where a float's step is far above a thousandth.
bool NearFar(float a, float b) { return std::abs(a - b) <= std::max(1e-3f, 1e-6f * std::abs(b)); }

// Turned about y by `yaw` degrees, whichever sign the quaternion has.
bool HasYaw(const Transform& t, float yaw) { return std::abs(glm::dot(t.rotation(), Euler(0, yaw, 0))) > 0.9999f; }

// Builder() makes a stage and root_ remembers the latest one, so a test calls Builder() first and
// Root() afterwards. A second Builder() call points root_ at the new stage without destroying the
// old one; tests that loop over cases destroy root_ themselves at the end of each round.
class StageBuilderTest : public ContentTest {
 protected:
  // The shipped builder template, as the stage-builder command instantiates it.
  StageManager* Builder() {
    GameObject* root = Instantiate(world(), kBuilderStage);
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, which does not compile in
    // a function that returns a pointer. Failure comes back as null instead, and each caller stops
    // on it with its own ASSERT_NE.
    EXPECT_NE(root, nullptr) << Errors();
    if (!root) return nullptr;
    // Set before the StageManager is looked up, so Root() follows the new stage even when the
    // component turns out to be missing.
    root_ = root;
    auto* m = root->GetComponent<StageManager>();
    EXPECT_NE(m, nullptr) << "the builder template's root has no StageManager";
    return m;
  }
  // Dereferences root_ unchecked, so it may be called only after Builder() has succeeded and
  // before that stage is destroyed.
  Transform& Root() { return root_->transform(); }

  Ref<GameObject> root_;
};

// The other tests find the groups by position (0 floor, 1 products, 2 obstacles) and draw from the
// shipped lists, so this one pins down what they take for granted. If it fails, look here before
// the placement tests.
TEST_F(StageBuilderTest, TheBuilderTemplateStartsWithItsThreeGroupsAndALayoutToDrawFrom) {
  StageManager* m = Builder();
  ASSERT_NE(m, nullptr);
  ASSERT_GE(Root().childCount(), 3);
  EXPECT_EQ(Root().GetChild(0)->name(), StageManager::kFloorGroupName);
  EXPECT_EQ(Root().GetChild(1)->name(), StageManager::kProductGroupName);
  EXPECT_EQ(Root().GetChild(2)->name(), StageManager::kEnemyGroupName);
  EXPECT_EQ(m->Floor_Group.get(), &Root().GetChild(0)->gameObject());
  ASSERT_EQ(m->Floor_Piece.size(), 1u);
  EXPECT_NE(m->Ending_Part, nullptr);
  EXPECT_GE(m->Products.size(), 4u);
  // One obstacle per placement rule at least: 0 ... 4 and the "5 and above" catch-all.
  EXPECT_GE(m->Enemy.size(), 6u);
}

// Piece i stands at interval * (i - 1), for i from 0 to count, so a count of 10 gives eleven
// pieces. The finale stands at interval * (count - 1) + 69.7: with count 3 and interval 30 the
// last piece is at 60 and the finale at 129.7. With count 0 only the piece at -50 remains, and the
// finale is at 19.7.
TEST_F(StageBuilderTest, FloorPiecesRunFromOneBehindTheStartToTheFinalePiece) {
  struct Case {
    int32_t count;
    float interval;
    std::vector<float> pieces;
    float finale;
  };
  // In the last case the count is turned into a float before 1 is taken off, because INT_MIN - 1
  // overflows a 32-bit integer, which is undefined behaviour. The code under test meets the same
  // sum with this count.
  const std::vector<Case> cases = {
      {0, 50, {-50}, 19.7f},
      {10, 50, {-50, 0, 50, 100, 150, 200, 250, 300, 350, 400, 450}, 519.7f},
      {3, 30, {-30, 0, 30, 60}, 129.7f},
      // The lowest count a template can hold: still only the piece behind the start.
      {std::numeric_limits<int32_t>::min(), 50, {-50},
       50 * (static_cast<float>(std::numeric_limits<int32_t>::min()) - 1) + 69.7f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + ", interval " + std::to_string(c.interval));
    StageManager* m = Builder();
    ASSERT_NE(m, nullptr);
    m->Floor_Piece_Count = c.count;
    m->Floor_Piece_Interval = c.interval;
    // A Ref turns false once its object is destroyed, which a raw pointer cannot show. The product
    // and obstacle groups are kept as raw pointers because they must survive, and comparing
    // addresses proves they are the same objects and not lookalikes.
    const Ref<GameObject> old_floor(&Root().GetChild(0)->gameObject());
    Transform* products = Root().GetChild(1);
    Transform* enemies = Root().GetChild(2);
    const int children = Root().childCount();

    m->SpawnStage();

    EXPECT_FALSE(old_floor) << "the old group must be gone at once, not at the end of the frame";
    ASSERT_EQ(Root().childCount(), children);
    Transform* group = Root().GetChild(0);
    EXPECT_EQ(group->name(), StageManager::kFloorGroupName);
    EXPECT_EQ(m->Floor_Group.get(), &group->gameObject());
    EXPECT_EQ(Root().GetChild(1), products);
    EXPECT_EQ(Root().GetChild(2), enemies);
    // The finale is a child of the floor group too, after the last ordinary piece, hence one more
    // than the listed positions.
    ASSERT_EQ(group->childCount(), static_cast<int>(c.pieces.size()) + 1);
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Vec3 p = group->GetChild(static_cast<int>(i))->position();
      EXPECT_TRUE(Near(p.x, 0) && Near(p.y, -1.2f) && Near(p.z, c.pieces[i])) << "piece " << i << " at " << p.z;
    }
    const Transform* finale = group->GetChild(static_cast<int>(c.pieces.size()));
    // Placements are recorded in the order they are made, so after SpawnStage() the last record is
    // the finale and its source must be Ending_Part.
    EXPECT_EQ(m->placements().back().source, m->Ending_Part);
    // For the INT_MIN case the expected z is about -1.07e11, where neighbouring floats are 8192
    // apart. NearFar allows a millionth of the value there, about 107,000, while the small cases
    // keep the 0.001 limit.
    EXPECT_TRUE(Near(finale->position().y, 0) && NearFar(finale->position().z, c.finale)) << finale->position().z;
    // Each case starts from a freshly built template, so the counts and groups of one cannot leak
    // into the next.
    world().DestroyImmediate(root_.get());
  }
  EXPECT_EQ(Errors(), "");
}

// Pins the numbers a StageManager has when a template sets none. One piece at -50 and the finale
// at 19.7 are what count 0 and interval 50 give; no displays and ten obstacles follow from the
// other defaults.
TEST_F(StageBuilderTest, AStageManagerLeftAtItsDefaultsLaysOneFloorPieceAndTenObstaclesTenApart) {
  StageManager* shipped = Builder();
  ASSERT_NE(shipped, nullptr);
  GameObject* root = world().CreateGameObject("Default_Stage");
  // Each spawn call replaces the child at its own index, so the root needs three children
  // beforehand. Their names do not matter, as the new groups bring their own.
  for (const char* name : {"a", "b", "c"}) world().CreateGameObject(name, &root->transform());
  auto* m = root->AddComponent<StageManager>();
  // Only the lists, which always come with the stage; every number stays as the class sets it.
  m->Floor_Piece = shipped->Floor_Piece;
  m->Ending_Part = shipped->Ending_Part;
  m->Products = shipped->Products;
  m->Enemy = shipped->Enemy;

  m->SpawnStage();
  m->Spawn_Products();
  m->Spawn_Enemy();

  Transform& r = root->transform();
  ASSERT_EQ(r.childCount(), 3);
  Transform* floor = r.GetChild(0);
  ASSERT_EQ(floor->childCount(), 2);
  EXPECT_TRUE(Near(floor->GetChild(0)->position().z, -50)) << floor->GetChild(0)->position().z;
  EXPECT_TRUE(Near(floor->GetChild(1)->position().z, 19.7f)) << floor->GetChild(1)->position().z;
  // With no products to place, the old child is still replaced: the group has its proper name but
  // is empty.
  EXPECT_EQ(r.GetChild(1)->name(), StageManager::kProductGroupName);
  EXPECT_EQ(r.GetChild(1)->childCount(), 0);
  Transform* enemies = r.GetChild(2);
  ASSERT_EQ(enemies->childCount(), 10);
  for (int i = 0; i < 10; ++i) {
    const Vec3 p = enemies->GetChild(i)->position();
    EXPECT_TRUE(Near(p.z, 60 + 10.0f * i)) << "obstacle " << i << " at " << p.z;
    // A lane is -1, 0 or 1 times Limit_x, so these values also fix its default at 4. Which lane
    // comes up is random here, and any of the three is accepted.
    EXPECT_TRUE(Near(p.x, -4) || Near(p.x, 0) || Near(p.x, 4)) << "obstacle " << i << " off the lanes: " << p.x;
  }
  EXPECT_EQ(Errors(), "");
}

// The distance depends only on the index, not on what was drawn: the sixth display is at 60 + 24 *
// 5 = 180 and the eighth obstacle at 60 + 10 * 7 = 130. The x position is random and is only
// checked for being on a lane.
TEST_F(StageBuilderTest, ProductsAndObstaclesStartAtSixtyAndStepByTheirIntervals) {
  StageManager* m = Builder();
  ASSERT_NE(m, nullptr);
  m->Product_Count = 6;
  m->Product_Interval = 24;
  m->Enemy_interval = 10;  // the default
  m->Enemy_Count = 8;
  m->Spawn_Products();
  m->Spawn_Enemy();

  Transform* products = Root().GetChild(1);
  Transform* enemies = Root().GetChild(2);
  EXPECT_EQ(products->name(), StageManager::kProductGroupName);
  EXPECT_EQ(enemies->name(), StageManager::kEnemyGroupName);
  // The manager's own fields must follow the replacement; left alone, they would refer to the
  // groups that were just destroyed.
  EXPECT_EQ(m->Product_Group.get(), &products->gameObject());
  EXPECT_EQ(m->Enemy_Group.get(), &enemies->gameObject());
  ASSERT_EQ(products->childCount(), 6);
  ASSERT_EQ(enemies->childCount(), 8);
  for (int i = 0; i < 6; ++i) {
    const Vec3 p = products->GetChild(i)->position();
    EXPECT_TRUE(Near(p.z, 60 + 24.0f * i) && Near(p.y, 1)) << "display " << i << " at " << p.z;
    EXPECT_TRUE(Near(p.x, -4) || Near(p.x, 0) || Near(p.x, 4)) << "display " << i << " off the lanes: " << p.x;
  }
  for (int i = 0; i < 8; ++i) {
    const Vec3 p = enemies->GetChild(i)->position();
    EXPECT_TRUE(Near(p.z, 60 + 10.0f * i) && Near(p.y, 0.2f)) << "obstacle " << i << " at " << p.z;
  }
  EXPECT_EQ(Errors(), "");
}

// Works out the expected layout by making the same draws from the same seed, then compares it with
// what Spawn_Enemy() lays. Any change to the number, order or ranges of the draws breaks this test
// and also changes the layout every existing seed gives.
TEST_F(StageBuilderTest, EachObstacleIsPlacedByItsIndexAfterALaneDrawnForEveryOne) {
  StageManager* m = Builder();
  ASSERT_NE(m, nullptr);
  ASSERT_GE(m->Enemy.size(), 6u);
  const int kinds = static_cast<int>(m->Enemy.size());
  m->Enemy_Count = 120;
  // Differs from the default 4, which shows that the field is used. A whole number also lets the
  // lanes be counted as ints further down without rounding two of them together.
  m->Limit_x = 3;
  constexpr uint32_t kSeed = 4242;

  // The sequence of draws as the placement rules make them: index, lane always, then the yaw
  // only for indices 2, 3 and 4. A lane left out for the centred ones would shift every draw
  // after the first of them.
  struct Expect {
    int k;
    float x;
    float yaw;
  };
  std::vector<Expect> expected;
  SeedGameRandom(kSeed);
  for (int i = 0; i < m->Enemy_Count; ++i) {
    // The upper bound of GameRandomInt is exclusive: (0, kinds) gives a valid index into Enemy,
    // and (-1, 2) below gives -1, 0 or 1.
    Expect e{GameRandomInt(0, kinds), 0, 0};
    const float lane = static_cast<float>(GameRandomInt(-1, 2)) * m->Limit_x;
    // Only indices 1 and 3 use the lane. If the lane draw is -1, an obstacle with k = 1 stands at
    // x = -3, while one with k = 0 stays at 0 although it used up the same draw.
    e.x = (e.k == 1 || e.k == 3) ? lane : 0;
    if (e.k >= 2 && e.k <= 4) e.yaw = GameRandomInt(0, 2) == 1 ? 180.0f : 0.0f;
    expected.push_back(e);
  }

  // Puts the generator back where the prediction began. Nothing may draw between this line and
  // Spawn_Enemy(), or every expectation is off.
  SeedGameRandom(kSeed);
  m->Spawn_Enemy();
  Transform* group = Root().GetChild(2);
  ASSERT_EQ(group->childCount(), m->Enemy_Count);
  ASSERT_EQ(m->placements().size(), static_cast<size_t>(m->Enemy_Count));
  std::set<int> kinds_seen;
  std::set<std::pair<int, int>> turned_seen, lanes_seen;
  for (int i = 0; i < m->Enemy_Count; ++i) {
    const Expect& e = expected[static_cast<size_t>(i)];
    const Transform& t = *group->GetChild(i);
    // Index 5 and above share one rule, so position and yaw cannot tell those obstacles apart. The
    // recorded source template can.
    EXPECT_EQ(m->placements()[static_cast<size_t>(i)].source, m->Enemy[static_cast<size_t>(e.k)]) << "obstacle " << i;
    EXPECT_EQ(m->placements()[static_cast<size_t>(i)].object.get(), &t.gameObject());
    EXPECT_TRUE(Near(t.position().x, e.x)) << "obstacle " << i << " (k " << e.k << ") at x " << t.position().x;
    EXPECT_TRUE(HasYaw(t, e.yaw)) << "obstacle " << i << " (k " << e.k << ") should face yaw " << e.yaw;
    kinds_seen.insert(e.k);
    if (e.k >= 2 && e.k <= 4) turned_seen.insert({e.k, static_cast<int>(e.yaw)});
    if (e.k == 1 || e.k == 3) lanes_seen.insert({e.k, static_cast<int>(e.x)});
  }
  // The seed is worth its salt only if it shows every rule both ways.
  EXPECT_EQ(static_cast<int>(kinds_seen.size()), kinds);
  // Three indices that may turn (2, 3, 4) times two yaws make 6.
  EXPECT_EQ(turned_seen.size(), 6u);
  // Two indices that use lanes (1, 3) times three lanes make 6.
  EXPECT_EQ(lanes_seen.size(), 6u);
  EXPECT_EQ(Errors(), "");
}

// The tool can be run again for one group while the others are kept. Addresses and child counts
// show that the floor and displays were not rebuilt, and the placement records must agree with
// what is standing.
TEST_F(StageBuilderTest, SpawningTheObstaclesAgainReplacesOnlyTheirGroup) {
  StageManager* m = Builder();
  ASSERT_NE(m, nullptr);
  m->SpawnStage();
  m->Spawn_Products();
  m->Spawn_Enemy();
  Transform* floor = Root().GetChild(0);
  Transform* products = Root().GetChild(1);
  const int floor_pieces = floor->childCount(), displays = products->childCount();
  const Ref<GameObject> first_enemies(&Root().GetChild(2)->gameObject());
  // An obstacle is watched as well as its group, to show that the children go with it at once and
  // are not left loose in the world.
  const Ref<GameObject> first_obstacle(&Root().GetChild(2)->GetChild(0)->gameObject());
  const int children = Root().childCount();

  m->Spawn_Enemy();

  EXPECT_FALSE(first_enemies);
  EXPECT_FALSE(first_obstacle);
  ASSERT_EQ(Root().childCount(), children);
  EXPECT_EQ(Root().GetChild(0), floor);
  EXPECT_EQ(Root().GetChild(1), products);
  EXPECT_EQ(floor->childCount(), floor_pieces);
  EXPECT_EQ(products->childCount(), displays);
  EXPECT_EQ(Root().GetChild(2)->name(), StageManager::kEnemyGroupName);
  EXPECT_EQ(Root().GetChild(2)->childCount(), m->Enemy_Count);
  EXPECT_EQ(m->Enemy_Group.get(), &Root().GetChild(2)->gameObject());
  // What was placed before in the other groups is still on record; the old obstacles are not.
  size_t recorded = 0;
  for (const auto& p : m->placements()) {
    // A record left over from the first run would hold a reference to a destroyed obstacle and
    // fail here.
    EXPECT_TRUE(static_cast<bool>(p.object));
    ++recorded;
  }
  // The floor group's child count already includes the finale, so the three numbers together cover
  // every placement once.
  EXPECT_EQ(recorded, static_cast<size_t>(floor_pieces + displays + m->Enemy_Count));
  EXPECT_EQ(Errors(), "");
}

// Each case gives the root exactly as many children as the index its operation replaces, so that
// child is the first one missing: Spawn_Enemy needs index 2 and finds only 0 and 1. The call must
// do nothing and log no error, unlike an empty list, which is reported.
TEST_F(StageBuilderTest, AMissingChildLeavesTheRootAsItIs) {
  StageManager* shipped = Builder();
  ASSERT_NE(shipped, nullptr);
  struct Case {
    int children;
    void (StageManager::*op)();
    const char* name;
  };
  const std::vector<Case> cases = {
      {0, &StageManager::SpawnStage, "SpawnStage"},
      {1, &StageManager::Spawn_Products, "Spawn_Products"},
      {2, &StageManager::Spawn_Enemy, "Spawn_Enemy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* root = world().CreateGameObject("Short_Stage");
    std::vector<Transform*> kids;
    for (int i = 0; i < c.children; ++i) {
      kids.push_back(&world().CreateGameObject("Child_" + std::to_string(i), &root->transform())->transform());
    }
    auto* m = root->AddComponent<StageManager>();
    m->Floor_Piece = shipped->Floor_Piece;
    m->Ending_Part = shipped->Ending_Part;
    m->Products = shipped->Products;
    // The default places no products, so without a count Spawn_Products would have nothing to lay
    // even if it ignored the missing child.
    m->Product_Count = 3;
    m->Enemy = shipped->Enemy;
    // Counted after the root, its children and the component exist, so any difference afterwards
    // comes from the operation, including objects created outside the root.
    const size_t objects = world().objectCount();

    (m->*c.op)();

    EXPECT_EQ(world().objectCount(), objects);
    const auto& now = root->transform().children();
    EXPECT_EQ(std::vector<Transform*>(now.begin(), now.end()), kids);
    EXPECT_FALSE(m->Floor_Group || m->Product_Group || m->Enemy_Group);
    EXPECT_TRUE(m->placements().empty());
    world().DestroyImmediate(root);
  }
  EXPECT_EQ(Errors(), "");
}

// The lists must be checked before the old group is destroyed, or a half-filled template would
// cost the user the existing layout. One null entry is enough to refuse the whole operation,
// whether or not it would have been drawn.
TEST_F(StageBuilderTest, AnEmptyListIsReportedAndNothingIsReplaced) {
  struct Case {
    const char* what;
    void (*empty)(StageManager&);
    void (StageManager::*op)();
    int child;
  };
  const std::vector<Case> cases = {
      {"Floor_Piece", [](StageManager& m) { m.Floor_Piece.clear(); }, &StageManager::SpawnStage, 0},
      {"Floor_Piece[0]", [](StageManager& m) { m.Floor_Piece = {nullptr}; }, &StageManager::SpawnStage, 0},
      {"Ending_Part", [](StageManager& m) { m.Ending_Part = nullptr; }, &StageManager::SpawnStage, 0},
      {"Products", [](StageManager& m) { m.Products.clear(); }, &StageManager::Spawn_Products, 1},
      {"Enemy", [](StageManager& m) { m.Enemy.clear(); }, &StageManager::Spawn_Enemy, 2},
      {"Enemy[1]", [](StageManager& m) { m.Enemy[1] = nullptr; }, &StageManager::Spawn_Enemy, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StageManager* m = Builder();
    ASSERT_NE(m, nullptr);
    c.empty(*m);
    const Ref<GameObject> before(&Root().GetChild(c.child)->gameObject());
    // Clears what building the template logged, so the messages found below can only come from
    // this operation.
    capture->Clear();

    (m->*c.op)();

    EXPECT_EQ(Root().GetChild(c.child), &before->transform());
    // The name is matched together with " is ", so a report about "Enemy" does not pass for one
    // about "Enemy[1]".
    EXPECT_TRUE(capture->Contains(std::string(c.what) + " is ")) << Errors();
    EXPECT_TRUE(capture->Contains("the stage is left as it was")) << Errors();
    world().DestroyImmediate(root_.get());
  }
}

TEST_F(StageBuilderTest, ResettingSwitchesItsObjectsOffAndOnSoDisplaysComeBack) {
  StageManager* m = Builder();
  ASSERT_NE(m, nullptr);
  // Displays only, so there is a product to move on every one.
  std::vector<TemplatePtr> displays;
  for (const auto& t : m->Products) {
    if (t->name().find("Display_") != std::string::npos) displays.push_back(t);
  }
  ASSERT_FALSE(displays.empty());
  // The matches are gathered in a separate list first, because changing Products inside the loop
  // over it would invalidate the iteration.
  m->Products = displays;
  m->Product_Count = 3;
  m->Spawn_Products();
  Transform* group = Root().GetChild(1);
  auto* product = group->gameObject().GetComponentInChildren<Product>();
  ASSERT_NE(product, nullptr);
  const Vec3 start = product->transform().position();
  // Moved directly and with no frame run before the check, so the product can only be back in
  // place if Resetting() itself put it there.
  product->transform().SetPosition(start + Vec3(0, 5, 3));
  m->Resetting_Obj = {&group->gameObject()};

  m->Resetting();

  EXPECT_TRUE(group->gameObject().activeSelf());
  const Vec3 back = product->transform().position();
  EXPECT_TRUE(Near(back.x, start.x) && Near(back.y, start.y) && Near(back.z, start.z))
      << back.x << ", " << back.y << ", " << back.z;
  EXPECT_EQ(Errors(), "");
}

// ---- the command ----

using test_support::TempDir;

using test_support::ReadAll;

// The code starts at -1, which is none of the values the tests expect (0, 1 or 2), so a result
// that was never filled in cannot pass.
struct CommandRun {
  int code = -1;
  std::string err;
};

// The command in-process, as the binary runs it.
CommandRun StageBuilder(std::vector<std::string> args) {
  // The subcommand name comes first and there is no program name before it; callers pass only the
  // options.
  args.insert(args.begin(), "stage-builder");
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  CommandRun r;
  r.code = app::Main(args);
  ::testing::internal::GetCapturedStdout();
  // Both captures have to be ended before the next call, since gtest allows one at a time per
  // stream. The standard output is dropped, while the error text is kept for the message checks.
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

// The shipped assets seen through links, with a Stage_Stack folder of its own to add stages to.
fs::path LinkedAssets(const fs::path& dir) {
  const fs::path assets = dir / "assets";
  fs::create_directories(assets / "Stage_Stack");
  for (const auto& e : fs::directory_iterator(AR_TEST_ASSETS)) {
    // Stage_Stack is a real folder whose files are linked one by one, so a new stage written there
    // lands in the temporary folder. Were the folder itself a link, the tests would write into the
    // shipped assets.
    if (e.path().filename() == "Stage_Stack") {
      for (const auto& s : fs::directory_iterator(e.path())) {
        fs::create_symlink(s.path(), assets / "Stage_Stack" / s.path().filename());
      }
    } else {
      fs::create_symlink(e.path(), assets / e.path().filename());
    }
  }
  return assets;
}

// Runs the command several times to show that the seed alone decides the layout, then loads the
// written file in a full app session. The file therefore has to be both repeatable and playable.
TEST(StageBuilderCommand, LaysOutAnEleventhStageThatTheRunnerBuildsAndASeedRepeats) {
  TempDir tmp;
  const fs::path assets = LinkedAssets(tmp.path());
  // Written inside the linked assets so that the app can later load it by name as
  // Stage_Stack/Stage_11. The comparison files go outside, where the app does not see them.
  const fs::path out = assets / "Stage_Stack" / "Stage_11.json";
  const auto args = [&](const std::string& seed, const fs::path& to) {
    return std::vector<std::string>{"--assets", assets.string(), "--template", kBuilderStage, "--seed", seed,
                                    "--floors", "4", "--products", "7", "--enemies", "9", "--out", to.string()};
  };
  CommandRun r = StageBuilder(args("11", out));
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string text = ReadAll(out);
  ASSERT_FALSE(text.empty());
  r = StageBuilder(args("11", tmp.path() / "again.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadAll(tmp.path() / "again.json"), text) << "one seed, one layout";
  r = StageBuilder(args("12", tmp.path() / "other.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadAll(tmp.path() / "other.json"), text);
  // A file given by its path inside the assets folder is the same template.
  const fs::path file = assets / "Stage_Builder" / "Stage_Template.json";
  r = StageBuilder({"--assets", assets.string(), "--template", file.string(), "--seed", "11", "--floors", "4",
                    "--products", "7", "--enemies", "9", "--out", (tmp.path() / "by_file.json").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadAll(tmp.path() / "by_file.json"), text);

  // The runner builds it as stage 11, as it builds the shipped ten.
  app::AppConfig config;
  config.assets = assets;
  config.persistent_prefs = false;
  config.echo_log = false;
  app::App app(config);
  CaptureSink capture(app.log);
  // Reads everything captured so far, so the last check covers the whole session. Only errors and
  // exceptions count; lines on other channels do not fail the test.
  const auto errors = [&] {
    std::string s;
    for (const auto& l : capture.Lines()) {
      if (l.channel == LogChannel::Error || l.channel == LogChannel::Exception) s += l.text + "\n";
    }
    return s;
  };
  {
    // The inner scope ends the session before the capture and the app it uses are destroyed, also
    // when an ASSERT leaves the test early.
    app::GameSession session(app, {.seed = 3});
    ASSERT_NE(app.assets->Load<Template>("Stage_Stack/Stage_11"), nullptr) << errors();
    ASSERT_TRUE(session.LoadGameScene()) << errors();
    Player_Move* runner = nullptr;
    for (GameObject* g : app.world->FindGameObjectsWithTag("Player")) {
      if (auto* p = g->GetComponent<Player_Move>()) runner = p;
    }
    ASSERT_NE(runner, nullptr);
    // Both levels are set before SetStage(), since the shipped stages stop at ten and this run
    // needs the eleventh.
    runner->Max_Stage_Level = 11;
    runner->Stage_Level = 11;
    runner->SetStage();
    app.world->Frame();
    GameObject* stage = runner->Current_Stage.get();
    ASSERT_NE(stage, nullptr) << errors();
    Transform& root = stage->transform();
    ASSERT_GE(root.childCount(), 3);
    EXPECT_EQ(root.GetChild(0)->name(), StageManager::kFloorGroupName);
    EXPECT_EQ(root.GetChild(0)->childCount(), 4 + 2);  // the piece behind the start and the finale piece
    EXPECT_EQ(root.GetChild(1)->childCount(), 7);
    EXPECT_EQ(root.GetChild(2)->childCount(), 9);
    // Children 0 to 4 are the floor pieces at -50, 0, 50, 100 and 150, so index 5 is the finale,
    // at 150 + 69.7 = 219.7.
    const Transform* finale = root.GetChild(0)->GetChild(5);
    EXPECT_TRUE(Near(finale->position().z, 50 * 3 + 69.7f)) << finale->position().z;
    bool goal = false;
    // The tag search covers the whole world, so a goal counts only if it hangs under this stage's
    // root.
    for (GameObject* g : app.world->FindGameObjectsWithTag("GoalCart")) goal = goal || g->transform().IsChildOf(root);
    EXPECT_TRUE(goal) << "a built stage must be one the runner can finish";
    // The number given with --floors must also be saved in the component, so the file describes
    // the layout it holds.
    EXPECT_EQ(stage->GetComponent<StageManager>()->Floor_Piece_Count, 4);
    EXPECT_EQ(errors(), "");
    session.Shutdown();
  }
}

// Exit code 1 means the input was read and found unusable or the output could not be written; 2
// means the command line itself is wrong. Whatever the reason, no output file may appear.
TEST(StageBuilderCommand, BadInputIsNamedAndWritesNothing) {
  TempDir tmp;
  const fs::path assets = LinkedAssets(tmp.path());
  fs::create_directories(tmp.path() / "bad");
  const fs::path bad_dir = assets / "Stage_Stack";  // a real folder inside the assets
  std::ofstream(bad_dir / "Broken.json") << "{\"type\": \"Template\", \"root\": {";
  // This file and the next two each get one step further: No_Manager has three children but no
  // component, Two_Groups has the component but one child too few, and Empty_Lists has both but
  // nothing to lay. Each therefore fails for one reason.
  std::ofstream(bad_dir / "No_Manager.json")
      << R"({"type": "Template", "root": {"name": "Plain",
            "children": [{"name": "a"}, {"name": "b"}, {"name": "c"}]}})";
  std::ofstream(bad_dir / "Two_Groups.json")
      << R"({"type": "Template", "root": {"name": "Short", "components": [{"type": "StageManager"}],
            "children": [{"name": "a"}, {"name": "b"}]}})";
  std::ofstream(bad_dir / "Empty_Lists.json")
      << R"({"type": "Template", "root": {"name": "Bare", "components": [{"type": "StageManager"}],
            "children": [{"name": "a"}, {"name": "b"}, {"name": "c"}]}})";
  std::ofstream(bad_dir / "Unknown_Piece.json")
      << R"({"type": "Template", "root": {"name": "Odd", "components": [{"type": "StageManager",
            "Floor_Piece": ["Stage_Builder/No_Such_Piece"]}],
            "children": [{"name": "a"}, {"name": "b"}, {"name": "c"}]}})";
  // Fields of the wrong JSON type are named like any other shape problem, not as a JSON error.
  std::ofstream(bad_dir / "Odd_Types.json")
      << R"({"type": "Template", "root": {"name": 5, "components": [{"type": 7}],
            "children": [{"name": "a"}, {"name": "b"}, {"name": "c"}]}})";
  // A number no double holds: not a parse error to the JSON reader, but bad JSON all the same.
  std::ofstream(bad_dir / "Overflow.json")
      << R"({"type": "Template", "root": {"name": "Big", "position": [0, 0, 1e999]}})";
  // Read like every outside JSON: a key twice is refused, not settled by keeping one value.
  std::ofstream(bad_dir / "Twice.json") << R"({"type": "Template", "root": {"name": "A", "name": "B"}})";
  std::ofstream(tmp.path() / "bad" / "Outside.json") << R"({"type": "Template", "root": {"name": "Out"}})";

  // All cases share this path, and it is a place the command could write to. A missing file
  // therefore means the command refused, not that it was unable to write.
  const fs::path out = tmp.path() / "out.json";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const std::string a = assets.string();
  // Messages are fragments, because the full text may include the temporary folder's path. All but
  // the last case pass a seed, so its absence cannot hide the fault being tested.
  const std::vector<Case> cases = {
      {{"--template", "Stage_Builder/No_Such", "--seed", "1"}, 1, "Stage_Builder/No_Such: no such template"},
      {{"--template", (tmp.path() / "missing.json").string(), "--seed", "1"}, 1, "missing.json: no such file"},
      {{"--template", "Stage_Stack/Broken", "--seed", "1"}, 1, "Broken.json: not valid JSON: parse error"},
      {{"--template", "Stage_Stack/Overflow", "--seed", "1"}, 1, "Overflow.json: not valid JSON: number overflow"},
      {{"--template", "Stage_Stack/Twice", "--seed", "1"}, 1, "Twice.json: /root/name: the key \"name\" appears twice"},
      {{"--template", "Stage_Stack/No_Manager", "--seed", "1"}, 1, "the stage root 'Plain' has no StageManager"},
      {{"--template", "Stage_Stack/Two_Groups", "--seed", "1"}, 1, "has 2 children; the StageManager replaces"},
      {{"--template", "Stage_Stack/Odd_Types", "--seed", "1"}, 1, "Odd_Types.json: /root: the stage root '?' has no StageManager"},
      {{"--template", "Stage_Stack/Empty_Lists", "--seed", "1"}, 1, "Floor_Piece is empty"},
      {{"--template", "Stage_Stack/Unknown_Piece", "--seed", "1"}, 1, "Unknown_Piece.json: cannot be built"},
      {{"--template", (tmp.path() / "bad" / "Outside.json").string(), "--seed", "1"}, 1,
       "not a template file inside the assets folder"},
      {{"--template", kBuilderStage, "--seed", "-3"}, 2, "--seed expects a whole number"},
      {{"--template", kBuilderStage, "--seed", "seven"}, 2, "--seed expects a whole number"},
      {{"--template", kBuilderStage, "--seed", "1", "--floors", "-1"}, 2, "--floors expects a whole number"},
      {{"--template", kBuilderStage, "--seed", "1", "--enemies", "2.5"}, 2, "--enemies expects a whole number"},
      {{"--template", kBuilderStage}, 2, "--seed is required"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    for (const std::string& extra : {std::string("--assets"), a, std::string("--out"), out.string()}) {
      args.push_back(extra);
    }
    std::string line;
    for (const auto& s : c.args) line += s + " ";
    const CommandRun r = StageBuilder(args);
    EXPECT_EQ(r.code, c.code) << line << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << line << "\n" << r.err;
    EXPECT_FALSE(fs::exists(out)) << line;
  }
  // A folder in the way of --out: the laid-out stage cannot be moved there, and nothing is left
  // beside it.
  const fs::path folder = tmp.path() / "taken";
  fs::create_directories(folder);
  const CommandRun taken = StageBuilder({"--assets", a, "--template", kBuilderStage, "--seed", "1", "--out", folder.string()});
  // The arguments are well formed and the layout succeeds, so a destination that cannot be written
  // gives 1, not the 2 of a usage error.
  EXPECT_EQ(taken.code, 1);
  EXPECT_NE(taken.err.find(folder.string() + ": cannot be written"), std::string::npos) << taken.err;
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder.string() + ".part"));
  // Without --out there is nothing to write to.
  const CommandRun r = StageBuilder({"--assets", a, "--template", kBuilderStage, "--seed", "1"});
  // Template and seed are valid here, so the missing option is the only thing left to complain
  // about, and it counts as a usage error.
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--out is required"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace content_test
