// The main-thread dispatcher: order, nesting, failures, and its one scene object.
#include <mutex>
#include <stdexcept>
#include <thread>

#include "toolkit/MainThreadDispatcher.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::MainThreadDispatcher;

// Parameters, not lambda captures: the routine outlives the queued action that made it.
ar::Routine Probe(int* made, bool* resumed) {
  // Counts when the routine's body begins, which lets the test tell queueing a routine from
  // starting it.
  ++*made;
  // Long enough not to be over in the frame that starts the routine, and over within the two
  // frames the test runs afterwards.
  co_await ar::WaitForSeconds(0.25f);
  *resumed = true;
}

class DispatcherTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    Start();
  }
};

// The producers use ids 0 to 199 and 1000 to 1199, so every action can be told apart in the
// result.
TEST_F(DispatcherTest, ActionsFromTwoThreadsRunInQueueOrderInOneDrain) {
  MainThreadDispatcher* d = MainThreadDispatcher::Instance();
  ASSERT_NE(d, nullptr);
  std::mutex order_lock;
  std::vector<int> queued;
  std::vector<int> ran;
  auto producer = [&](int base) {
    for (int i = 0; i < 200; ++i) {
      // Held over both the record and the Enqueue. If it covered only one of them, the other
      // thread could slip in between and the recorded order would differ from the real queue
      // order.
      std::lock_guard lock(order_lock);
      queued.push_back(base + i);
      d->Enqueue([&ran, id = base + i] { ran.push_back(id); });
    }
  };
  std::thread a(producer, 0);
  std::thread b(producer, 1000);
  a.join();
  b.join();
  // Enqueue must not run anything itself, even long after the call. That is also why ran needs no
  // lock: only the drain on this thread writes to it.
  EXPECT_TRUE(ran.empty());
  Frames(1);
  EXPECT_EQ(ran, queued);
  EXPECT_EQ(d->queued(), 0u);
}

// The inner action goes to the back of the queue, behind "second", and still runs in the same
// frame, so the drain continues until the queue is empty. It also shows that an action may call
// Enqueue without blocking itself.
TEST_F(DispatcherTest, AnActionQueuedByAnActionRunsInTheSameDrain) {
  MainThreadDispatcher* d = MainThreadDispatcher::Instance();
  std::vector<std::string> ran;
  d->Enqueue([&] {
    ran.push_back("outer");
    d->Enqueue([&] { ran.push_back("inner"); });
  });
  d->Enqueue([&] { ran.push_back("second"); });
  Frames(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "second", "inner"}));
}

// The exception ends the drain for that frame, leaving 3 queued. The thrower has already left the
// queue, otherwise it would throw again in the next frame and 3 would never run.
TEST_F(DispatcherTest, AThrowingActionLeavesTheRestForTheNextFrame) {
  MainThreadDispatcher* d = MainThreadDispatcher::Instance();
  std::vector<int> ran;
  d->Enqueue([&] { ran.push_back(1); });
  d->Enqueue([] { throw std::runtime_error("boom"); });
  d->Enqueue([&] { ran.push_back(3); });
  Frames(1);
  EXPECT_EQ(ran, std::vector<int>{1});
  bool logged = false;
  for (const auto& l : capture.Lines()) {
    logged |= l.channel == ar::LogChannel::Exception && l.text.find("boom") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  Frames(1);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST_F(DispatcherTest, RoutinesAreMadeWhenTheDrainStartsThem) {
  MainThreadDispatcher* d = MainThreadDispatcher::Instance();
  int made = 0;
  bool resumed = false;
  // Takes a function that makes the routine, not a finished routine, so nothing of Probe has run
  // at the time of queueing.
  d->EnqueueRoutine([&] { return Probe(&made, &resumed); });
  EXPECT_EQ(made, 0);
  Frames(1);
  EXPECT_EQ(made, 1);
  EXPECT_FALSE(resumed);
  Frames(2);
  EXPECT_TRUE(resumed);
}

TEST_F(DispatcherTest, OneObjectThatSurvivesSceneLoadsAndIsRemadeWhenDestroyed) {
  MainThreadDispatcher* d = MainThreadDispatcher::Instance();
  EXPECT_EQ(d->gameObject().name(), "TarvikMainThreadDispatcher");
  EXPECT_EQ(MainThreadDispatcher::Instance(), d);
  ASSERT_TRUE(world->LoadSceneNow("Main"));
  ASSERT_TRUE(world->LoadSceneNow("Other"));
  EXPECT_EQ(MainThreadDispatcher::Instance(), d);

  // A second dispatcher made elsewhere removes its own object.
  ar::GameObject* extra = world->CreateGameObject("Extra");
  extra->AddComponent<MainThreadDispatcher>();
  ar::Ref<ar::GameObject> extra_ref(extra);
  Frames(1);
  EXPECT_FALSE(extra_ref);
  EXPECT_EQ(MainThreadDispatcher::Instance(), d);

  // Destroys the object at once, so the next Instance call has to notice that its dispatcher is
  // gone. The new one may land at the same address, which is why the test checks that it works and
  // does not compare pointers.
  world->DestroyImmediate(&d->gameObject());
  MainThreadDispatcher* again = MainThreadDispatcher::Instance();
  ASSERT_NE(again, nullptr);
  int ran = 0;
  again->Enqueue([&] { ++ran; });
  Frames(2);
  EXPECT_EQ(ran, 1);
}

TEST_F(DispatcherTest, AnotherThreadCannotMakeTheDispatcher) {
  // A non-null starting value that is never dereferenced. It makes the final check prove that
  // Instance really returned null.
  MainThreadDispatcher* seen = reinterpret_cast<MainThreadDispatcher*>(1);
  // The main thread has not asked for the dispatcher before this in the test. Joining before the
  // read makes the write to seen visible here.
  std::thread t([&] { seen = MainThreadDispatcher::Instance(); });
  t.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_TRUE(Logged("MainThreadDispatcher is used before it was created on the main thread"));
}

}  // namespace
}  // namespace toolkit_test
