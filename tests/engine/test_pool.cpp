#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "engine/assets.h"
#include "engine/engine_types.h"
#include "engine/log.h"
#include "engine/pool.h"
#include "engine/recycler.h"
#include "engine/reflect.h"
#include "engine/routine.h"
#include "engine/tween.h"
#include "engine/world.h"

namespace ar {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_log;

// Logs its lifecycle; on Start it floats its child up and counts seconds in a routine, the way a
// popup does, so a reused instance can be told from a fresh one.
class PoolProbe final : public Component {
  AR_COMPONENT(PoolProbe)
 public:
  int cost = 0;
  int ticks = 0;

  void Awake() override { g_log.push_back("Awake " + name()); }
  void OnEnable() override { g_log.push_back("OnEnable " + name()); }
  void Start() override {
    g_log.push_back("Start " + name() + " cost=" + std::to_string(cost));
    if (Transform* child = transform().GetChild(0)) DOLocalMoveY(*child, 5.0f, 1.0f);
    StartCoroutine(Count());
  }
  void OnDisable() override { g_log.push_back("OnDisable " + name()); }
  void OnDestroy() override { g_log.push_back("OnDestroy " + name()); }

 private:
  Routine Count() {
    for (;;) {
      co_await WaitForSeconds(0.1f);
      ++ticks;
    }
  }
};

void PoolProbe::Reflect(FieldTable<PoolProbe>& t) { t.Field("cost", &PoolProbe::cost); }

// Gives itself back to its pool when switched off, whoever switched it off.
class SelfRecycler final : public Component {
  AR_COMPONENT(SelfRecycler)
 public:
  void OnDisable() override { Recycle(gameObject()); }
};

void SelfRecycler::Reflect(FieldTable<SelfRecycler>&) {}

class PoolTest : public ::testing::Test {
 protected:
  PoolTest() {
    log_.SetEchoToStderr(false);
    g_log.clear();
    RegisterEngineTypes(types_);
    types_.Register<PoolProbe>();
    types_.Register<SelfRecycler>();
    Write("ProjectSettings.json", R"({"type": "ProjectSettings", "layers": ["Default"], "tags": [], "scenes": []})");
    Write("Popup.json", R"({"type": "Template", "root": {
      "name": "Popup", "position": [0, 1, 0], "scale": [2, 2, 2],
      "components": [{"type": "PoolProbe", "cost": 7}],
      "children": [{"name": "Label", "position": [0, 0.5, 0]}]}})");
    store_ = std::make_unique<AssetStore>(dir_, types_, log_);
    world_ = std::make_unique<World>(log_, std::make_unique<FixedClock>(0.02));
    world_->SetService<AssetStore>(store_.get());
    tmpl_ = store_->Load<Template>("Popup");
    EXPECT_TRUE(tmpl_);
  }
  ~PoolTest() override {
    world_.reset();
  }

  void Write(const std::string& rel, const std::string& text) {
    test_support::WriteFile(dir_ / rel, text);
  }
  std::vector<std::string> TakeLog() { return std::exchange(g_log, {}); }
  InstancePool& Pool() { return PoolFor(*world_, tmpl_); }
  int Named(const std::string& name) const {
    int n = 0;
    for (GameObject* g : world_->objects()) n += g && g->name() == name ? 1 : 0;
    return n;
  }

  test_support::TempDir scratch_;
  const fs::path dir_ = scratch_.path();
  Log log_;
  TypeRegistry types_;
  std::unique_ptr<AssetStore> store_;
  std::unique_ptr<World> world_;
  TemplatePtr tmpl_;
};

using Events = std::vector<std::string>;

TEST_F(PoolTest, AReusedInstanceGetsOnEnableAndStartAgainButAwakeOnce) {
  GameObject* g = Pool().Acquire();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(TakeLog(), (Events{"Awake Popup", "OnEnable Popup"})) << "before Acquire returns, as Instantiate";
  g->GetComponent<PoolProbe>()->cost = 100;  // the caller's field, before Start
  world_->Frame();
  EXPECT_EQ(TakeLog(), (Events{"Start Popup cost=100"}));

  EXPECT_TRUE(Pool().Release(*g));
  EXPECT_EQ(TakeLog(), (Events{"OnDisable Popup"}));
  EXPECT_FALSE(g->activeInHierarchy());
  EXPECT_FALSE(Pool().Release(*g)) << "parked already";

  GameObject* again = Pool().Acquire();
  EXPECT_EQ(again, g) << "the parked instance is handed out, not a new one";
  EXPECT_EQ(Pool().created(), 1u);
  again->GetComponent<PoolProbe>()->cost = 250;
  EXPECT_EQ(TakeLog(), (Events{"OnEnable Popup"}));
  world_->Frame();
  EXPECT_EQ(TakeLog(), (Events{"Start Popup cost=250"})) << "Start runs again, after the caller set its fields";
}

TEST_F(PoolTest, ReleaseStopsItsTweensAndRoutinesAndAcquireRestoresTheTemplatePose) {
  GameObject* parent = world_->CreateGameObject("Parent");
  parent->transform().SetPosition(Vec3(10, 0, 0));
  GameObject* g = Pool().Acquire(&parent->transform());
  auto* probe = g->GetComponent<PoolProbe>();
  Transform* label = g->transform().GetChild(0);
  EXPECT_EQ(g->transform().localPosition(), Vec3(0, 1, 0));
  EXPECT_EQ(g->transform().localScale(), Vec3(2, 2, 2));
  world_->RunFrames(10);  // Start, then 0.18 s of the move and the count
  EXPECT_GT(label->localPosition().y, 0.5f);
  EXPECT_GT(probe->ticks, 0);
  g->transform().SetLocalScale(Vec3(9, 9, 9));
  g->transform().SetLocalPosition(Vec3(3, 3, 3));

  ASSERT_TRUE(Pool().Release(*g));
  const int ticks = probe->ticks;
  const Vec3 left_at = label->localPosition();
  world_->RunFrames(30);
  EXPECT_EQ(probe->ticks, ticks) << "its routine stopped with OnDisable";
  EXPECT_EQ(label->localPosition(), left_at) << "its tween was killed, not left to run on";

  label->SetLocalPosition(Vec3(0, 0.5f, 0));  // what a script's own reset would do
  GameObject* again = Pool().Acquire(Vec3(1, 2, 3), QuatIdentity());
  ASSERT_EQ(again, g);
  EXPECT_EQ(again->transform().parent(), nullptr);
  EXPECT_EQ(again->transform().position(), Vec3(1, 2, 3));
  EXPECT_EQ(again->transform().localScale(), Vec3(2, 2, 2)) << "the template's scale, not the last use's";
  world_->RunFrames(10);
  EXPECT_GT(label->localPosition().y, 0.5f) << "a fresh float from Start";
  EXPECT_GT(probe->ticks, ticks) << "a fresh routine from Start";
}

TEST_F(PoolTest, AnInstanceDestroyedByItsOwnerIsNeverHandedOutAgain) {
  GameObject* a = Pool().Acquire();
  GameObject* b = Pool().Acquire();
  ASSERT_NE(a, b);
  Ref<GameObject> ra(a), rb(b);

  // Destroyed while in use: Release refuses it, and it is gone at the end of the frame.
  world_->Destroy(a);
  EXPECT_FALSE(Pool().Release(*a));
  // Parked, then destroyed by someone holding a stale pointer: skipped when handing out.
  ASSERT_TRUE(Pool().Release(*b));
  world_->Destroy(b);
  GameObject* c = Pool().Acquire();
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  world_->Frame();
  EXPECT_FALSE(ra);
  EXPECT_FALSE(rb);
  EXPECT_EQ(Pool().parked(), 0u);

  // The holder going (a scene load takes every root) empties the pool; it builds again.
  ASSERT_TRUE(Pool().Release(*c));
  Ref<GameObject> rc(c);
  for (GameObject* root : world_->RootObjects()) world_->DestroyImmediate(root);
  EXPECT_FALSE(rc);
  EXPECT_EQ(Pool().parked(), 0u);
  GameObject* d = Pool().Acquire();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->activeInHierarchy());
}

TEST_F(PoolTest, PrewarmedInstancesSleepUntilTheirFirstAcquire) {
  Pool().Prewarm(3);
  EXPECT_EQ(Pool().created(), 3u);
  EXPECT_EQ(Pool().parked(), 3u);
  EXPECT_TRUE(TakeLog().empty()) << "no callback runs for a parked instance";
  Pool().Prewarm(2);
  EXPECT_EQ(Pool().created(), 3u) << "enough are parked already";
  EXPECT_EQ(Named("Popup"), 0) << "parked ones do not answer to their name";
  EXPECT_EQ(Named("Popup (parked)"), 3);
  GameObject* g = Pool().Acquire();
  EXPECT_EQ(Pool().created(), 3u);
  EXPECT_EQ(g->name(), "Popup");
  EXPECT_EQ(Named("Popup"), 1);
  EXPECT_EQ(TakeLog(), (Events{"Awake Popup", "OnEnable Popup"}));
  EXPECT_TRUE(g->activeInHierarchy());
  EXPECT_EQ(Pool().parked(), 2u);
}

TEST_F(PoolTest, RecycleParksPooledInstancesAndDestroysEverythingElse) {
  GameObject* pooled = Pool().Acquire();
  GameObject* plain = Instantiate(*world_, *tmpl_);
  Ref<GameObject> rp(pooled), rq(plain);
  TakeLog();
  Recycle(*pooled);
  Recycle(*plain);
  world_->Frame();
  EXPECT_TRUE(rp);
  EXPECT_FALSE(rq) << "not from a pool: destroyed at the end of the frame";
  // The plain one still lives out its frame (its Start included), as after any Destroy.
  EXPECT_EQ(TakeLog(), (Events{"OnDisable Popup", "Start Popup cost=7", "OnDisable Popup", "OnDestroy Popup"}));
  EXPECT_EQ(PoolFor(*world_, "Popup"), &Pool()) << "by path, the same pool";
  EXPECT_EQ(PoolFor(*world_, "Missing"), nullptr);
}

TEST_F(PoolTest, AnInstanceRecyclingItselfFromOnDisableIsParkedOnce) {
  Write("Self.json", R"({"type": "Template", "root": {"name": "Self", "components": [{"type": "SelfRecycler"}]}})");
  TemplatePtr self = store_->Load<Template>("Self");
  ASSERT_TRUE(self);
  InstancePool& pool = PoolFor(*world_, self);
  GameObject* g = pool.Acquire();
  ASSERT_TRUE(pool.Release(*g));
  EXPECT_EQ(pool.parked(), 1u);
  EXPECT_EQ(g->name(), "Self (parked)");
  GameObject* a = pool.Acquire();
  GameObject* b = pool.Acquire();
  EXPECT_EQ(a, g);
  EXPECT_NE(a, b) << "one parked instance, handed out once";
  EXPECT_EQ(a->name(), "Self");
}

TEST(Recycler, AFreedBlockServesTheNextRequestOfItsSizeClass) {
  void* a = recycler::Allocate(40);
  const size_t parked = recycler::Parked();
  recycler::Free(a, 40);
  EXPECT_EQ(recycler::Parked(), parked + 1);
  void* other = recycler::Allocate(200);  // another class: a new block
  EXPECT_NE(other, a);
  void* b = recycler::Allocate(33);  // 33..48 bytes share a class with 40
  EXPECT_EQ(b, a);
  EXPECT_EQ(recycler::Parked(), parked);
  void* big = recycler::Allocate(recycler::kMaxBlock + 1);  // straight to the heap, never parked
  recycler::Free(big, recycler::kMaxBlock + 1);
  EXPECT_EQ(recycler::Parked(), parked);
  recycler::Free(b, 33);
  recycler::Free(other, 200);
}

// A fresh thread's lists start empty; warming them parks the asked number of every class up to the
// size, tops up rather than adds, serves requests as freed blocks would, and all of it can be
// given back before the thread ends.
TEST(Recycler, PrewarmParksBlocksOfEveryClassUpToTheSize) {
  std::thread([] {
    ASSERT_EQ(recycler::Parked(), 0u);
    recycler::Prewarm(64, 3);  // classes of 16, 32, 48 and 64 bytes
    EXPECT_EQ(recycler::Parked(), 12u);
    recycler::Prewarm(64, 3);
    EXPECT_EQ(recycler::Parked(), 12u);
    void* a = recycler::Allocate(50);
    EXPECT_EQ(recycler::Parked(), 11u);
    void* b = recycler::Allocate(65);  // past the warmed classes: the heap
    EXPECT_EQ(recycler::Parked(), 11u);
    recycler::Free(a, 50);
    recycler::Free(b, 65);
    recycler::ReleaseParked();
    EXPECT_EQ(recycler::Parked(), 0u);
  }).join();
}

}  // namespace
}  // namespace ar
