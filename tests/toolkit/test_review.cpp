// The review prompt: one flow at a time, the two stages, and their failures. Every case runs with
// the flow's waits on worker threads (the desktop) and on the main thread (the browser's build).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "toolkit/Review.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::Review;

class ReviewTest : public ToolkitTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    world->routines().SetWorkersOnMainThread(GetParam());
    settings["logLevel"] = "Info";
  }
  // On worker threads the flow's waits poll every 200 ms of wall time: keep frames coming until it
  // has ended.
  bool RunUntilDone() {
    for (int i = 0; i < 1000 && Review::isWorking(); ++i) {
      world->Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !Review::isWorking();
  }
};

TEST_P(ReviewTest, ASecondRequestWhileTheFirstRunsIsRefused) {
  Start();
  Review::RequestReview();
  EXPECT_TRUE(Review::isWorking());
  Review::RequestReview();
  EXPECT_EQ(Count("[LUMORA][WARN] Review is already working"), 1);
  ASSERT_TRUE(RunUntilDone());
  EXPECT_EQ(sim->review().requests(), 1);
}

TEST_P(ReviewTest, TheTicketOfTheRequestIsWhatTheLaunchGets) {
  Start();
  Review::RequestReview();
  ASSERT_TRUE(RunUntilDone());
  const auto tickets = sim->review().launchedTickets();
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_NE(tickets[0], 0u);
  // Operations that were done before the waits began wrote no waiting line.
  EXPECT_FALSE(Logged("Waiting for"));
  EXPECT_FALSE(Logged("[LUMORA][ERROR]"));
}

TEST_P(ReviewTest, AFailedRequestNeverLaunchesAndALaterRequestWorks) {
  config.review.request_error = sdk::ReviewErrorCode::ErrorRequestingFlow;
  Start();
  Review::RequestReview();
  ASSERT_TRUE(RunUntilDone());
  EXPECT_TRUE(Logged("[LUMORA][ERROR] ErrorRequestingFlow"));
  EXPECT_TRUE(sim->review().launchedTickets().empty());
  Review::RequestReview();
  EXPECT_TRUE(Review::isWorking());
  ASSERT_TRUE(RunUntilDone());
  EXPECT_EQ(sim->review().requests(), 2);
}

TEST_P(ReviewTest, AFailedLaunchLogsItsCode) {
  config.review.launch_error = sdk::ReviewErrorCode::PlayStoreNotFound;
  Start();
  Review::RequestReview();
  ASSERT_TRUE(RunUntilDone());
  EXPECT_TRUE(Logged("[LUMORA][ERROR] PlayStoreNotFound"));
  EXPECT_EQ(sim->review().launchedTickets().size(), 1u);
}

TEST_P(ReviewTest, SlowOperationsAreWaitedForOffTheMainThread) {
  config.review.latency = 0.5;
  Start();
  Review::RequestReview();
  ASSERT_TRUE(RunUntilDone());
  EXPECT_GE(Count("[LUMORA][INFO] Waiting for review flow operation to finish"), 1);
  EXPECT_GE(Count("[LUMORA][INFO] Waiting for launch flow operation to finish"), 1);
  EXPECT_LT(IndexOf("Waiting for review flow"), IndexOf("Waiting for launch flow"));
  // The launch waited for the request's ticket: the prompt shows, nothing failed.
  const auto tickets = sim->review().launchedTickets();
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_NE(tickets[0], 0u);
  EXPECT_FALSE(Logged("[LUMORA][ERROR]"));
}

TEST_P(ReviewTest, BelowInfoTheWaitingIsSilent) {
  settings["logLevel"] = "Warning";
  config.review.latency = 0.5;
  Start();
  Review::RequestReview();
  ASSERT_TRUE(RunUntilDone());
  EXPECT_FALSE(Logged("Waiting for"));
}

// A service that never answers: its operations complete only when the test says so.
class SilentService final : public sdk::ReviewService {
 public:
  std::shared_ptr<sdk::ReviewOperation<sdk::ReviewInfo>> RequestReviewFlow() override {
    std::lock_guard lock(mutex);
    request = std::make_shared<sdk::ReviewOperation<sdk::ReviewInfo>>();
    return request;
  }
  std::shared_ptr<sdk::ReviewOperation<sdk::NoResult>> LaunchReviewFlow(const sdk::ReviewInfo&) override {
    return std::make_shared<sdk::ReviewOperation<sdk::NoResult>>();
  }
  std::mutex mutex;
  std::shared_ptr<sdk::ReviewOperation<sdk::ReviewInfo>> request;
};

TEST_P(ReviewTest, AFlowWaitingOnASilentServiceEndsWithTheSession) {
  Start();
  SilentService silent;
  Tarvik::ToolkitHost host;
  host.world = world.get();
  host.resources = &resources;
  host.sdks = sim->sdks();
  host.sdks.review = &silent;
  Tarvik::Toolkit::Bind(host);
  Review::RequestReview();
  world->Frame();
  ASSERT_TRUE(Review::isWorking());
  // Should the teardown hang on the poll, the watchdog answers the request so the test ends (and
  // fails) instead of hanging.
  std::mutex m;
  std::condition_variable cv;
  bool torn_down = false;
  bool rescued = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return torn_down; })) return;
    rescued = true;
    std::lock_guard service_lock(silent.mutex);
    silent.request->Complete(sdk::ReviewErrorCode::ErrorRequestingFlow, {});
  });
  TearDown();
  {
    std::lock_guard lock(m);
    torn_down = true;
  }
  cv.notify_all();
  watchdog.join();
  EXPECT_FALSE(rescued);
  EXPECT_FALSE(Review::isWorking());
}

INSTANTIATE_TEST_SUITE_P(Workers, ReviewTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "OnTheMainThread" : "OnThreads"; });

}  // namespace
}  // namespace toolkit_test
