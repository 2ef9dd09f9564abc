// The toolkit's thread rules under real concurrency: SDK callbacks arriving on their own threads
// while the main thread runs frames (the SDK clock runs free here, not in lock step), reports
// racing analytics' ready step, callbacks while the game is paused. Meant for ThreadSanitizer as
// much as for the assertions; nothing here opens a window.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "sdk/event.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/EventTracker.h"
#include "toolkit/Lumora.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/MainThreadDispatcher.h"
#include "toolkit/Review.h"
#include "common/temp_dir.h"
#include "toolkit/toolkit_fixture.h"

namespace concurrency_test {
namespace {

using Tarvik::AdsManager;
using Tarvik::EventTracker;
using Tarvik::MainThreadDispatcher;
using toolkit_test::ToolkitTest;

class ConcurrencyTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    settings["initializationDelay"] = 0;
    settings["adSettings"]["adInitializationDelay"] = 0;
    config.mediation.init_delay = 0;
    config.analytics.dependency_delay = 0;
  }
  // Lanes run whenever their time has come, alongside the frame.
  void FreeRunning() { sim->hub().SetSynchronous(false); }
  // Frames with a breath between them, until `done` or the budget runs out. The budget is frames
  // and at least some seconds of wall time: a loaded two-core machine can starve the SDK threads
  // for longer than a few thousand quick frames take.
  bool Spin(const std::function<bool()>& done, int max_frames = 4000) {
    const auto give_up_after = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < max_frames || std::chrono::steady_clock::now() < give_up_after; ++i) {
      if (done()) return true;
      world->Frame();
      std::this_thread::yield();
      if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  }
};

TEST_F(ConcurrencyTest, ManyThreadsQueueWhileFramesDrain) {
  Start();
  MainThreadDispatcher* d = MainThreadDispatcher::Instance();
  ASSERT_NE(d, nullptr);
  constexpr int kThreads = 8;
  constexpr int kEach = 3000;
  // Written by the actions only, which all run on the main thread.
  std::vector<int> next(kThreads, 0);
  int out_of_order = 0;
  std::atomic<int> producers_done{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        d->Enqueue([&, t, i] {
          if (next[t] != i) ++out_of_order;
          next[t] = i + 1;
        });
        if (i % 64 == 0) std::this_thread::yield();
      }
      ++producers_done;
    });
  }
  Spin([&] {
    if (producers_done.load() < kThreads) return false;
    for (int t = 0; t < kThreads; ++t) {
      if (next[t] != kEach) return false;
    }
    return true;
  }, 200000);
  for (auto& p : producers) p.join();
  Frames(1);
  EXPECT_EQ(out_of_order, 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach) << t;
}

TEST_F(ConcurrencyTest, ReportsRacingTheReadyStepAreSentExactlyOnce) {
  // The side reporter sends more than memory keeps: the record file is what is counted.
  const test_support::TempDir scratch;
  data_dir = scratch.path();
  const auto events_in_file = [&] {
    std::vector<nlohmann::json> out;
    std::ifstream in(data_dir / sdk::Simulation::kAnalyticsFile);
    // The replay may still be appending: a last line without its line break is not in yet.
    for (std::string line; std::getline(in, line) && !in.eof();) out.push_back(nlohmann::json::parse(line));
    return out;
  };
  // Several launches, each racing its own ready step.
  for (int round = 0; round < 8; ++round) {
    if (round > 0) {
      sim->Stop();
      Tarvik::Toolkit::Uninstall();
      sim.reset();
      world = std::make_unique<ar::World>(log, std::make_unique<ar::FixedClock>(kDt));
      world->SetSceneSource(&scenes);
      resources = Tarvik::MemoryResources();
      std::filesystem::remove(data_dir / sdk::Simulation::kAnalyticsFile);
    }
    Launch();
    FreeRunning();
    std::atomic<bool> stop{false};
    std::atomic<int> side_sent{0};
    // A second reporter on its own thread, besides the game's main-thread reports.
    std::thread side([&] {
      int i = 0;
      while (!stop.load()) {
        EventTracker::LogCustomEvent("Side", EventTracker::Parameters{{"n", std::to_string(i++)}});
        ++side_sent;
        std::this_thread::yield();
      }
    });
    int sent = 0;
    Spin([&] {
      EventTracker::TryStage(sent++, "Stage");
      return EventTracker::isReady() && sent > 200;
    });
    stop = true;
    side.join();
    ASSERT_TRUE(EventTracker::isReady());
    // Everything queued has been replayed by now: the ready step ran on the analytics thread.
    Spin([&] {
      size_t tries = 0;
      for (const auto& e : events_in_file()) tries += e["event"] == "Try" ? 1 : 0;
      return tries == static_cast<size_t>(sent);
    }, 2000);
    std::map<std::string, int> tries;
    int sides = 0;
    int opens = 0;
    const auto events = events_in_file();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["event"], "app_open");
    for (const auto& e : events) {
      if (e["event"] == "Try") ++tries[e["params"][0]["value"].get<std::string>()];
      if (e["event"] == "Side") ++sides;
      if (e["event"] == "app_open") ++opens;
    }
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(static_cast<int>(tries.size()), sent);
    for (const auto& [text, n] : tries) EXPECT_EQ(n, 1) << text;
    EXPECT_EQ(sides, side_sent.load());
  }
}

TEST_F(ConcurrencyTest, CallbacksArriveAndRewardsPayWhileTheGameIsPaused) {
  Launch();
  FreeRunning();
  ASSERT_TRUE(Spin([] { return AdsManager::IsRewardedReady() && AdsManager::IsInterstitialReady(); }));
  world->time().SetTimeScale(0);
  const double paused_at = world->time().time();
  std::atomic<int> after{0};
  AdsManager::OnAfterRewarded().Subscribe({this, 0}, [&] { ++after; });
  int paid = 0;
  ASSERT_TRUE(AdsManager::ShowRewarded([&] { ++paid; }));
  // The ad closes itself after 15 s of unscaled time: game time stands still meanwhile.
  ASSERT_TRUE(Spin([&] { return after.load() == 1 && paid == 1; }));
  EXPECT_EQ(world->time().time(), paused_at);
  EXPECT_TRUE(Spin([] { return AdsManager::IsRewardedReady(); }));
  // The interstitial's pacing clock runs on while paused as well.
  ASSERT_TRUE(Spin([] { return AdsManager::GetTimeUntilNextInterstitial() <= 0; }, 100000));
  ASSERT_TRUE(AdsManager::ShowInterstitial());
  ASSERT_TRUE(Spin([&] { return !sim->mediation().IsShowingFullscreen(); }, 100000));
  EXPECT_EQ(paid, 1);
}

TEST_F(ConcurrencyTest, AdTrafficWithFlakyFillsAndRetriesStaysOnTheMainThread) {
  config.mediation.interstitial_fill_rate = 0.5;
  config.mediation.rewarded_fill_rate = 0.5;
  config.mediation.banner_fill_rate = 0.5;
  config.mediation.load_latency = 0;
  config.mediation.interstitial_duration = 0.25;
  config.mediation.rewarded_duration = 0.25;
  config.mediation.banner_refresh = 0.5;
  config.mediation.reward_order = sdk::RewardOrder::Duplicate;
  settings["adSettings"]["interstitialInterval"] = 0;
  Launch();
  FreeRunning();
  const std::thread::id main = std::this_thread::get_id();
  std::atomic<int> off_main{0};
  auto check = [&] { off_main += std::this_thread::get_id() != main ? 1 : 0; };
  AdsManager::OnBeforeInterstitial().Subscribe({this, 1}, check);
  AdsManager::OnAfterInterstitial().Subscribe({this, 2}, check);
  AdsManager::OnAfterRewarded().Subscribe({this, 3}, check);
  int rewards = 0;
  int shows = 0;
  for (int frame = 0; frame < 6000; ++frame) {
    world->Frame();
    if (frame % 7 == 0 && AdsManager::ShowInterstitial()) ++shows;
    if (frame % 11 == 0 && AdsManager::ShowRewarded([&] { check(); ++rewards; })) ++shows;
    if (frame % 13 == 0) AdsManager::HideBanner();
    if (frame % 17 == 0) AdsManager::ShowBanner();
    if (frame % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(off_main.load(), 0);
  EXPECT_GT(shows, 0);
  EXPECT_LE(rewards, shows);
}

TEST(EventRaceTest, SubscribersComeAndGoFromManyThreadsWhileItIsRaised) {
  sdk::Event<int> event;
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      int token = 0;
      for (int i = 0; i < 2000; ++i) {
        const sdk::HandlerKey key{&token, i % 4};
        event.Unsubscribe(key);
        event.Subscribe(key, [&calls](int v) { calls += v; });
        if (i % 3 == 0) event.Unsubscribe(key);
      }
      (void)t;
    });
  }
  std::thread raiser([&] {
    while (!stop.load()) event.Raise(1);
  });
  for (auto& t : threads) t.join();
  stop = true;
  raiser.join();
  // Each thread ends with its four keys subscribed at most once each.
  EXPECT_LE(event.SubscriberCount(), 6u * 4u);
  EXPECT_GE(calls.load(), 0);
}

TEST_F(ConcurrencyTest, AReviewStillPollingWhenTheSessionEndsStopsBeforeTheToolkitForgetsItsState) {
  settings["logLevel"] = "Info";
  config.review.latency = 1e6;  // the service never answers
  Start();
  FreeRunning();
  Tarvik::Review::RequestReview();
  ASSERT_TRUE(Tarvik::Review::isWorking());
  ASSERT_TRUE(Spin([&] { return Logged("Waiting for review flow operation to finish"); }));
  // The poll logs (reading the settings) on its worker thread while the teardown forgets them.
  TearDown();
  EXPECT_FALSE(Tarvik::Review::isWorking());
}

TEST_F(ConcurrencyTest, WorkersLogWhileTheMainThreadSwitchesTheLevel) {
  Start();
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      while (!stop.load()) Tarvik::LumoraLogger::Info("Waiting for review flow operation to finish");
    });
  }
  for (int i = 0; i < 2000; ++i) {
    const Tarvik::LogLevel level = Tarvik::LumoraSettings::GetLogLevel();
    Tarvik::LumoraSettings::SetLogLevel(Tarvik::LogLevel::Warning);
    Tarvik::LumoraSettings::SetLogLevel(level);
  }
  stop = true;
  for (auto& w : workers) w.join();
  EXPECT_EQ(Tarvik::LumoraSettings::GetLogLevel(), Tarvik::LogLevel::Debug);
}

}  // namespace
}  // namespace concurrency_test
