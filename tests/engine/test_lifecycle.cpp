// Pins the lifecycle and frame order with probe components that record every call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/routine.h"
#include "engine/world.h"

namespace ar {
namespace {

using Calls = std::vector<std::string>;

// Where new probes record; each fixture points it at its own list.
Calls* g_recorder = nullptr;

class Probe : public Component {
 public:
  const char* TypeName() const override { return "Probe"; }
  Calls* calls = g_recorder;
  int field = 0;
  int field_seen_in_start = -1;
  std::function<void(Probe&)> on_update;
  std::function<void(Probe&)> on_awake;

  void Record(const std::string& what) {
    if (calls) calls->push_back(name() + "." + what);
  }
  void Awake() override {
    Record("Awake");
    if (on_awake) on_awake(*this);
  }
  void OnEnable() override { Record("OnEnable"); }
  void Start() override {
    field_seen_in_start = field;
    Record("Start");
  }
  void Update() override {
    Record("Update");
    if (on_update) on_update(*this);
  }
  void LateUpdate() override { Record("LateUpdate"); }
  void OnDisable() override { Record("OnDisable"); }
  void OnDestroy() override { Record("OnDestroy"); }
};

// A component that overrides nothing per frame must never be put on the update lists.
class Quiet : public Component {
 public:
  const char* TypeName() const override { return "Quiet"; }
};

struct Fixture : testing::Test {
  Log log;
  Calls calls;  // outlives the world: teardown still records OnDisable/OnDestroy
  World world{log};
  Fixture() {
    log.SetEchoToStderr(false);
    g_recorder = &calls;
  }
  // Probes keep their own pointer, so the world's teardown after this still records safely.
  void TearDown() override { g_recorder = nullptr; }

  // Builds parent + child the way a template does: unborn, fields set, then born.
  GameObject* MakePair(bool child_active = true) {
    GameObject* parent = world.CreateUnborn("P", nullptr);
    GameObject* child = world.CreateUnborn("C", &parent->transform());
    parent->AddComponent<Probe>()->calls = &calls;
    child->AddComponent<Probe>()->calls = &calls;
    child->SetActive(child_active);
    return parent;
  }
};

TEST_F(Fixture, BirthRunsAwakeThenOnEnableInHierarchyOrderAndStartWaitsForTheFrame) {
  GameObject* root = MakePair();
  EXPECT_TRUE(calls.empty()) << "no callback may run while a template is being built";
  world.Birth(*root);
  EXPECT_EQ(calls, (Calls{"P.Awake", "P.OnEnable", "C.Awake", "C.OnEnable"}));
  root->GetComponent<Probe>()->field = 7;  // the creator's next line sets a field...
  calls.clear();
  world.Frame();
  EXPECT_EQ(calls, (Calls{"P.Start", "C.Start", "P.Update", "C.Update", "P.LateUpdate", "C.LateUpdate"}));
  EXPECT_EQ(root->GetComponent<Probe>()->field_seen_in_start, 7);  // ...and Start sees it
  calls.clear();
  world.Frame();
  EXPECT_EQ(calls, (Calls{"P.Update", "C.Update", "P.LateUpdate", "C.LateUpdate"}));
}

TEST_F(Fixture, InactiveChildWakesOnFirstActivationAndOnEnableRepeats) {
  GameObject* root = MakePair(/*child_active=*/false);
  world.Birth(*root);
  EXPECT_EQ(calls, (Calls{"P.Awake", "P.OnEnable"}));
  GameObject& child = root->transform().GetChild(0)->gameObject();
  calls.clear();
  child.SetActive(true);
  EXPECT_EQ(calls, (Calls{"C.Awake", "C.OnEnable"}));
  calls.clear();
  root->SetActive(false);
  EXPECT_EQ(calls, (Calls{"P.OnDisable", "C.OnDisable"}));
  EXPECT_FALSE(child.activeInHierarchy());
  EXPECT_TRUE(child.activeSelf());
  calls.clear();
  root->SetActive(true);
  EXPECT_EQ(calls, (Calls{"P.OnEnable", "C.OnEnable"}));
  calls.clear();
  world.Frame();  // Start still comes once, before the first Update
  EXPECT_EQ(calls[0], "P.Start");
  EXPECT_EQ(calls[1], "C.Start");
}

TEST_F(Fixture, ComponentCreatedDuringUpdateStartsNextFrame) {
  GameObject* spawner = world.CreateGameObject("S");
  auto* p = spawner->AddComponent<Probe>();
  p->calls = &calls;
  bool spawned = false;
  p->on_update = [&](Probe& self) {
    if (spawned) return;
    spawned = true;
    GameObject* g = self.world().CreateGameObject("N");
    g->AddComponent<Probe>();
  };
  world.Frame();
  EXPECT_EQ(calls, (Calls{"S.Awake", "S.OnEnable", "S.Start", "S.Update", "N.Awake", "N.OnEnable", "S.LateUpdate"}));
  calls.clear();
  world.Frame();
  EXPECT_EQ(calls, (Calls{"N.Start", "S.Update", "N.Update", "S.LateUpdate", "N.LateUpdate"}));
}

TEST_F(Fixture, DestroyWaitsForTheEndOfTheFrameDestroyImmediateDoesNot) {
  GameObject* a = world.CreateGameObject("A");
  GameObject* b = world.CreateGameObject("B");
  a->AddComponent<Probe>()->calls = &calls;
  b->AddComponent<Probe>()->calls = &calls;
  Ref<GameObject> ra(a), rb(b);
  Ref<Probe> pb(b->GetComponent<Probe>());
  world.Frame();
  calls.clear();
  a->GetComponent<Probe>()->on_update = [&](Probe& self) { self.world().Destroy(rb.get()); };
  world.Frame();
  // B still updates in the frame it was destroyed; it goes at the end of the frame.
  EXPECT_EQ(calls, (Calls{"A.Update", "B.Update", "A.LateUpdate", "B.LateUpdate", "B.OnDisable", "B.OnDestroy"}));
  EXPECT_FALSE(rb);
  EXPECT_FALSE(pb);
  EXPECT_THROW((void)pb->field, MissingReferenceError);
  calls.clear();
  world.DestroyImmediate(ra.get());
  EXPECT_EQ(calls, (Calls{"A.OnDisable", "A.OnDestroy"}));
  EXPECT_FALSE(ra);
  EXPECT_EQ(world.objectCount(), 0u);
}

TEST_F(Fixture, DestroyingAParentTakesTheChildrenAndOnlyFoundObjectsAreActive) {
  GameObject* root = MakePair();
  root->SetTag("Player");
  world.Birth(*root);
  Ref<GameObject> child(&root->transform().GetChild(0)->gameObject());
  EXPECT_EQ(world.FindWithTag("Player"), root);
  root->SetActive(false);
  EXPECT_EQ(world.FindWithTag("Player"), nullptr);
  world.Destroy(root);
  world.Frame();
  EXPECT_FALSE(child);
  EXPECT_EQ(world.objectCount(), 0u);
}

TEST_F(Fixture, ExceptionInACallbackIsLoggedAndTheFrameGoesOn) {
  CaptureSink capture(log);
  GameObject* a = world.CreateGameObject("Broken");
  auto* p = a->AddComponent<Probe>();
  Ref<GameObject> missing;
  p->on_update = [&](Probe&) { missing->SetActive(false); };
  GameObject* b = world.CreateGameObject("Fine");
  b->AddComponent<Probe>()->calls = &calls;
  world.Frame();
  EXPECT_TRUE(capture.Contains("Probe.Update on 'Broken'"));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Fine.Update"), calls.end());
}

TEST_F(Fixture, QuietComponentsStayOffTheUpdateLists) {
  GameObject* g = world.CreateGameObject("Q");
  g->AddComponent<Quiet>();
  static_assert(CallbacksOf<Quiet>() == 0);
  static_assert(CallbacksOf<Probe>() == (kCallsUpdate | kCallsLateUpdate));
  world.Frame();
  SUCCEED();
}

TEST_F(Fixture, SetParentKeepsOrDropsTheWorldPosition) {
  GameObject* a = world.CreateGameObject("A");
  GameObject* b = world.CreateGameObject("B");
  a->transform().SetPosition({10, 0, 0});
  a->transform().SetRotation(Euler(0, 90, 0));
  b->transform().SetPosition({10, 0, 5});
  b->transform().SetParent(&a->transform(), true);
  EXPECT_NEAR(glm::length(b->transform().position() - Vec3(10, 0, 5)), 0.0f, 1e-4f);
  EXPECT_NEAR(b->transform().localPosition().x, -5.0f, 1e-4f);
  GameObject* c = world.CreateGameObject("C");
  c->transform().SetPosition({1, 0, 0});
  c->transform().SetParent(&a->transform(), false);
  EXPECT_NEAR(glm::length(c->transform().position() - Vec3(10, 0, -1)), 0.0f, 1e-4f);
  EXPECT_EQ(a->transform().GetChild(1), &c->transform());
  EXPECT_EQ(a->transform().GetChild(2), nullptr);
  EXPECT_EQ(c->transform().GetSiblingIndex(), 1);
  c->transform().SetAsFirstSibling();
  EXPECT_EQ(a->transform().GetChild(0), &c->transform());
  EXPECT_EQ(world.Find("A/B"), b);
}

TEST_F(Fixture, AdvanceWithRestingYawMovesAlongWorldPlusZ) {
  GameObject* g = world.CreateGameObject("Runner");
  g->transform().SetRotation(Euler(0, 180, 0));
  Transform& t = g->transform();
  t.Translate(t.forward() * 2.0f, Space::Self);
  EXPECT_NEAR(t.position().z, 2.0f, 1e-5f);
  EXPECT_NEAR(t.position().x, 0.0f, 1e-5f);
}

// ---- routines ----

class Runner : public Component {
 public:
  const char* TypeName() const override { return "Runner"; }
  Calls* calls = nullptr;
  Routine Cor_Steps() {
    calls->push_back("begin");
    co_await WaitForSeconds(0.25f);
    calls->push_back("after 0.25");
    co_await NextFrame();
    calls->push_back("next frame");
  }
  Routine Cor_Loop() {
    for (;;) {
      ++ticks;
      co_await NextFrame();
    }
  }
  Routine Cor_Worker() {
    int value = 0;
    co_await RunOnWorker([&value] { value = 42; });
    worker_value = value;
    worker_on_main = std::this_thread::get_id() == main;
  }
  // Waits on something that never comes, as a poll of a service that has gone away does.
  Routine Cor_WaitForever() {
    co_await RunOnWorker([](StopToken stop) {
      while (SleepUnlessStopped(stop, std::chrono::milliseconds(200))) {
      }
    });
    calls->push_back("resumed");
  }
  // Polls until `answered`, noting the frame of each ask.
  Routine Cor_Poll(std::atomic<bool>* answered, std::vector<int>* asks) {
    co_await PollOnWorker(std::chrono::milliseconds(200), [answered, asks, this] {
      asks->push_back(asked_at);
      return answered->load();
    });
    calls->push_back("answered");
  }
  int asked_at = 0;  // set by the test before each frame: a poll must not read the scene itself
  std::thread::id main = std::this_thread::get_id();
  int ticks = 0;
  int worker_value = 0;
  bool worker_on_main = false;
};

struct RoutineFixture : testing::Test {
  Log log;
  Calls calls;
  World world{log, std::make_unique<FixedClock>(0.1)};
  GameObject* g = nullptr;
  Runner* r = nullptr;
  RoutineFixture() {
    log.SetEchoToStderr(false);
    g = world.CreateGameObject("R");
    r = g->AddComponent<Runner>();
    r->calls = &calls;
  }
};

TEST_F(RoutineFixture, StartingRunsToTheFirstWaitAndWaitsUseGameTime) {
  r->StartCoroutine(r->Cor_Steps());
  EXPECT_EQ(calls, (Calls{"begin"}));
  world.Frame();  // t = 0.1
  world.Frame();  // t = 0.2
  EXPECT_EQ(calls.size(), 1u);
  world.Frame();  // t = 0.3
  EXPECT_EQ(calls.back(), "after 0.25");
  world.Frame();
  EXPECT_EQ(calls.back(), "next frame");
  EXPECT_EQ(world.routines().running(), 0u);
}

TEST_F(RoutineFixture, TimeScaleZeroHoldsScaledWaits) {
  r->StartCoroutine(r->Cor_Steps());
  world.time().SetTimeScale(0);
  world.RunFrames(10);
  EXPECT_EQ(calls.size(), 1u);
  world.time().SetTimeScale(1);
  world.RunFrames(3);
  EXPECT_EQ(calls.back(), "after 0.25");
}

TEST_F(RoutineFixture, DeactivationAndDestructionStopRoutines) {
  r->StartCoroutine(r->Cor_Loop());
  world.RunFrames(3);
  const int before = r->ticks;
  g->SetActive(false);
  EXPECT_EQ(world.routines().running(), 0u);
  g->SetActive(true);
  world.RunFrames(3);
  EXPECT_EQ(r->ticks, before);  // re-activation does not restart it
  r->StartCoroutine(r->Cor_Loop());
  world.Destroy(g);
  world.Frame();
  EXPECT_EQ(world.routines().running(), 0u);
}

TEST_F(RoutineFixture, WorkerContinuationResumesOnTheMainThread) {
  r->StartCoroutine(r->Cor_Worker());
  // The worker may not even be scheduled for a while on a loaded machine; frames run until it is.
  for (int i = 0; i < 5000 && r->worker_value == 0; ++i) {
    world.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(r->worker_value, 42);
  EXPECT_TRUE(r->worker_on_main);
}

TEST_F(RoutineFixture, StoppingAWorkerTaskThatWaitsForeverEndsIt) {
  // Each way a routine ends: stopped by hand, its object destroyed, the whole world going.
  r->StopCoroutine(r->StartCoroutine(r->Cor_WaitForever()));
  EXPECT_EQ(world.routines().running(), 0u);
  GameObject* other = world.CreateGameObject("Other");
  auto* waiter = other->AddComponent<Runner>();
  waiter->calls = &calls;
  waiter->StartCoroutine(waiter->Cor_WaitForever());
  world.RunFrames(2);
  world.DestroyImmediate(other);
  EXPECT_EQ(world.routines().running(), 0u);
  r->StartCoroutine(r->Cor_WaitForever());
  world.routines().StopEverything();
  EXPECT_EQ(world.routines().running(), 0u);
  EXPECT_TRUE(calls.empty());
}

TEST_F(RoutineFixture, OnTheMainThreadAPollIsAskedAtItsTimesWithoutHoldingUpAFrame) {
  // The browser's way: no worker thread, so the routine step asks the poll once 200 ms of unscaled
  // time have passed (every second 0.1 s frame), and the frames keep coming while it waits.
  world.routines().SetWorkersOnMainThread(true);
  world.time().SetTimeScale(0);
  std::atomic<bool> answered{false};
  std::vector<int> asks;
  r->StartCoroutine(r->Cor_Poll(&answered, &asks));
  EXPECT_EQ(asks.size(), 1u);  // at once, as a worker thread would
  for (int frame = 1; frame <= 6; ++frame) {
    r->asked_at = frame;
    if (frame == 3) answered = true;
    world.Frame();
  }
  EXPECT_EQ(asks, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(calls, (Calls{"answered"}));
  // Stopped while it still polls: nothing is asked again and the routine never resumes.
  answered = false;
  RoutineHandle again = r->StartCoroutine(r->Cor_Poll(&answered, &asks));
  r->StopCoroutine(again);
  world.RunFrames(5);
  EXPECT_EQ(asks.size(), 4u);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(world.routines().running(), 0u);
}

TEST_F(RoutineFixture, OnAWorkerThreadAPollEndsWhenAnsweredOrStopped) {
  std::atomic<bool> answered{false};
  std::vector<int> asks;  // written on the worker only until the routine resumed
  RoutineHandle polling = r->StartCoroutine(r->Cor_Poll(&answered, &asks));
  answered = true;
  for (int i = 0; i < 5000 && world.routines().IsRunning(polling); ++i) {
    world.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(calls, (Calls{"answered"}));
  answered = false;
  // A poll that is never answered: the stop wakes it from its sleep and ends it.
  r->StopCoroutine(r->StartCoroutine(r->Cor_Poll(&answered, &asks)));
  EXPECT_EQ(world.routines().running(), 0u);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(RoutineFixture, StopCoroutineStopsOnlyThatOne) {
  RoutineHandle a = r->StartCoroutine(r->Cor_Loop());
  r->StartCoroutine(r->Cor_Steps());
  r->StopCoroutine(a);
  EXPECT_EQ(world.routines().running(), 1u);
  world.RunFrames(5);
  EXPECT_EQ(calls.back(), "next frame");
}

// ---- fixed steps ----

class CountingSystem : public WorldSystem {
 public:
  int steps = 0;
  void FixedStep(float) override { ++steps; }
};

TEST(FrameOrder, OneFrameOfAFiftiethIsExactlyOneFixedStepAndSlowFramesAreCapped) {
  Log log;
  World world(log, std::make_unique<FixedClock>(1.0 / 50.0));
  CountingSystem physics;
  world.AddSystem(&physics);
  world.RunFrames(500);
  EXPECT_EQ(physics.steps, 500);
  World slow(log, std::make_unique<FixedClock>(0.3));
  CountingSystem capped;
  slow.AddSystem(&capped);
  slow.Frame();
  EXPECT_EQ(capped.steps, World::kMaxFixedStepsPerFrame);
}

}  // namespace
}  // namespace ar
