// Analytics and attribution events: names, parameter texts, the queue before analytics is ready,
// the milestones.
#include "common/case_name.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/EventTracker.h"
#include "toolkit/Lumora.h"
#include "toolkit/SingularAdDataSender.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::EventTracker;
using Tarvik::SingularAdDataSender;

class EventTrackerTest : public ToolkitTest {
 protected:
  // Returns once events go out directly. A test about the time before readiness calls Launch on
  // its own instead.
  void LaunchUntilReady() {
    Launch();
    ASSERT_TRUE(RunUntil([] { return EventTracker::isReady(); }));
  }
  // Needs at least one recorded event, as back() on an empty list is undefined. Returns a copy, so
  // a value kept by a test is not changed by later events.
  nlohmann::json LastEvent() const { return sim->analytics().Events().back(); }
};

struct StageTextCase {
  int stage;
  const char* text;
};

// Needs no toolkit fixture: StageText is called without anything having been started.
class StageTextTest : public ::testing::TestWithParam<StageTextCase> {};

TEST_P(StageTextTest, PadsTheNumberToThreeDigits) {
  EXPECT_EQ(EventTracker::StageText(GetParam().stage, "Stage"), GetParam().text);
}

// Three is a minimum width, so 1234 keeps its four digits. The minus sign is not counted in it: -7
// becomes "-007". CaseNumber makes the case names, since a minus sign is not allowed in a
// GoogleTest name.
INSTANTIATE_TEST_SUITE_P(Cases, StageTextTest,
                         ::testing::Values(StageTextCase{7, "Stage 007"}, StageTextCase{0, "Stage 000"},
                                           StageTextCase{42, "Stage 042"}, StageTextCase{1234, "Stage 1234"},
                                           StageTextCase{-7, "Stage -007"}),
    [](const auto& info) { return "Stage" + test_support::CaseNumber(info.param.stage); });

TEST_F(EventTrackerTest, TryAndClearCarryTheStageParameter) {
  LaunchUntilReady();
  EventTracker::TryStage(7, "Stage");
  auto e = LastEvent();
  EXPECT_EQ(e["event"], "Try");
  EXPECT_EQ(e["params"], nlohmann::json::parse(R"([{"name": "Stage", "value": "Stage 007"}])"));
  EventTracker::ClearStage(10, "Stage");
  e = LastEvent();
  EXPECT_EQ(e["event"], "Clear");
  EXPECT_EQ(e["params"][0]["value"], "Stage 010");
  // The two services get different texts for the same stage: "Stage 010" is padded for analytics,
  // "Stage_10" is not for attribution. The try before it sent nothing to attribution.
  EXPECT_EQ(AttributionEvents(), std::vector<std::string>{"Stage_10"});
}

TEST_F(EventTrackerTest, OnlyClearsOfTenTwentyAndThirtyReachAttribution) {
  LaunchUntilReady();
  // 40, -10 and 0 are multiples of ten too, so a plain divisibility rule would fail here. The
  // neighbours 9, 11 and 31 rule out a threshold.
  for (int stage : {9, 10, 11, 20, 30, 31, 40, -10, 0}) EventTracker::ClearStage(stage, "Stage");
  EXPECT_EQ(AttributionEvents(), (std::vector<std::string>{"Stage_10", "Stage_20", "Stage_30"}));
}

// Uses Launch without waiting, so all four reports are made while analytics is still unavailable
// and have to be queued.
TEST_F(EventTrackerTest, ReportsBeforeReadinessFollowTheAppOpenEventInCallOrder) {
  Launch();
  EventTracker::TryStage(1, "Stage");
  EventTracker::ClearStage(10, "Stage");
  // "b" is given before "a" on purpose. The parameters must come out in the order written, which a
  // sorted container would not keep.
  EventTracker::LogCustomEvent("Custom", EventTracker::Parameters{{"b", "2"}, {"a", "1"}});
  EventTracker::TryStage(2, "Stage");
  // The attribution half of the clear does not wait for analytics.
  EXPECT_EQ(AttributionEvents(), std::vector<std::string>{"Stage_10"});
  EXPECT_TRUE(sim->analytics().Events().empty());
  ASSERT_TRUE(RunUntil([] { return EventTracker::isReady(); }));
  // app_open comes first although it was sent after the reports were made; the queue is replayed
  // behind it.
  EXPECT_EQ(AnalyticsEventNames(), (std::vector<std::string>{"app_open", "Try", "Clear", "Custom", "Try"}));
  const auto events = sim->analytics().Events();
  EXPECT_EQ(events[0]["params"], nlohmann::json::array());
  EXPECT_EQ(events[1]["params"][0]["value"], "Stage 001");
  EXPECT_EQ(events[3]["params"], nlohmann::json::parse(R"([{"name": "b", "value": "2"}, {"name": "a", "value": "1"}])"));
  EXPECT_EQ(events[4]["params"][0]["value"], "Stage 002");
  // The replayed clear sends its attribution event a second time.
  EXPECT_EQ(AttributionEvents(), (std::vector<std::string>{"Stage_10", "Stage_10"}));
}

// No parameters and an empty list are different inputs with one result, an event with an empty
// parameter array. Neither may suppress the event.
TEST_F(EventTrackerTest, CustomEventsWithoutOrWithEmptyParametersHaveNone) {
  LaunchUntilReady();
  EventTracker::LogCustomEvent("Bare", std::nullopt);
  EXPECT_EQ(LastEvent()["event"], "Bare");
  EXPECT_EQ(LastEvent()["params"], nlohmann::json::array());
  EventTracker::LogCustomEvent("Empty", EventTracker::Parameters{});
  EXPECT_EQ(LastEvent()["event"], "Empty");
  EXPECT_EQ(LastEvent()["params"], nlohmann::json::array());
}

TEST_F(EventTrackerTest, TheAppOpenEventIsSentOnceAndASecondInitializeWarns) {
  LaunchUntilReady();
  EventTracker::Initialize();
  Step(2);
  EXPECT_TRUE(Logged("[LUMORA][WARN] Firebase is already initialized!"));
  int opens = 0;
  // Counted by name, so other events in the log do not disturb the check.
  for (const auto& name : AnalyticsEventNames()) opens += name == "app_open" ? 1 : 0;
  EXPECT_EQ(opens, 1);
}

TEST_F(EventTrackerTest, AFailedDependencyCheckLogsItsStatusAndKeepsQueueing) {
  // Makes the dependency check fail, so analytics never becomes ready during this test.
  config.analytics.dependency_status = sdk::DependencyStatus::UnavailableMissing;
  Launch();
  EventTracker::TryStage(3, "Stage");
  // The toolkit as a whole still finishes its initialization; a failure in analytics does not hold
  // up the rest.
  ASSERT_TRUE(RunUntil([] { return Tarvik::Lumora::isInitialized(); }));
  Step(5);
  EXPECT_TRUE(Logged("[LUMORA][ERROR] Could not resolve all Firebase dependencies: UnavailableMissing"));
  EXPECT_FALSE(EventTracker::isReady());
  EventTracker::TryStage(4, "Stage");
  EXPECT_TRUE(sim->analytics().Events().empty());
  EventTracker::ClearStage(20, "Stage");
  // Attribution is independent of the failed check. There is one entry only, because the queued
  // clear is never replayed and so cannot send it again.
  EXPECT_EQ(AttributionEvents(), std::vector<std::string>{"Stage_20"});
}

TEST_F(EventTrackerTest, PaidImpressionsBecomeAdImpressionEvents) {
  settings["adSettings"]["adInitializationDelay"] = 0;
  LaunchUntilReady();
  ASSERT_TRUE(RunUntil([] { return Tarvik::AdsManager::IsRewardedReady(); }));
  ASSERT_TRUE(Tarvik::AdsManager::ShowRewarded([] {}));
  nlohmann::json impression;
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& e : sim->analytics().Events()) {
      // The name is tested first, so the fourth parameter is read only on impression events. The
      // format check is needed because other ad formats can report impressions as well.
      if (e["event"] == "ad_impression" && e["params"][3]["value"] == "REWARDED") impression = e;
    }
    // The JSON value stays null until a matching event has been assigned, which serves as the
    // "found" flag.
    return !impression.is_null();
  }));
  ASSERT_FALSE(impression.is_null());
  const auto& p = impression["params"];
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0], nlohmann::json({{"name", "ad_platform"}, {"value", "AppLovin"}}));
  EXPECT_EQ(p[1], nlohmann::json({{"name", "ad_source"}, {"value", "SimNetwork"}}));
  EXPECT_EQ(p[2], nlohmann::json({{"name", "ad_unit_name"}, {"value", "rewarded-unit"}}));
  EXPECT_EQ(p[3], nlohmann::json({{"name", "ad_format"}, {"value", "REWARDED"}}));
  EXPECT_EQ(p[4]["name"], "value");
  // Revenue must travel as a number; stage values, by contrast, are sent as text.
  EXPECT_TRUE(p[4]["value"].is_number_float());
  EXPECT_DOUBLE_EQ(p[4]["value"].get<double>(), config.mediation.rewarded_revenue);
  EXPECT_EQ(p[5], nlohmann::json({{"name", "currency"}, {"value", "USD"}}));
  // The same impression goes to attribution as a revenue record.
  bool record = false;
  for (const auto& r : sim->attribution().Records()) {
    // Attribution also holds records of other kinds and other units, so the search goes by kind
    // and unit id.
    if (r["kind"] == "ad_revenue" && r["ad_unit_id"] == "rewarded-unit") {
      record = true;
      EXPECT_EQ(r["ad_platform"], "AppLovin");
      EXPECT_EQ(r["currency"], "USD");
      EXPECT_EQ(r["network_name"], "SimNetwork");
      EXPECT_DOUBLE_EQ(r["revenue"].get<double>(), config.mediation.rewarded_revenue);
    }
  }
  EXPECT_TRUE(record);
}

class MilestoneTest : public ToolkitTest {
 protected:
  // Feeds impressions to the sender directly, with no ad being loaded or shown. The first argument
  // plays no part in the expected results, as its text says.
  void Send(const char* format, int times) {
    sdk::AdInfo info;
    info.AdFormat = format;
    info.AdUnitIdentifier = "unit";
    info.Revenue = 0.01;
    for (int i = 0; i < times; ++i) SingularAdDataSender::SendAdData("ignored", info);
  }
};

// The fifth rewarded impression gives RV_5 and the tenth RV_10; the seven after that, up to 17,
// give nothing, so 15 is not a milestone. Interstitials have their own count, which starts at its
// own first impression. The twelve banners reach no milestone.
TEST_F(MilestoneTest, FifthAndTenthImpressionsOfEachFullScreenFormat) {
  Start();
  Send("BANNER", 12);
  Send("REWARDED", 4);
  EXPECT_TRUE(AttributionEvents().empty());
  Send("REWARDED", 1);
  EXPECT_EQ(AttributionEvents(), std::vector<std::string>{"RV_5"});
  Send("REWARDED", 5);
  Send("INTER", 5);
  Send("REWARDED", 7);
  EXPECT_EQ(AttributionEvents(), (std::vector<std::string>{"RV_5", "RV_10", "IS_5"}));
  // These are exact totals of static counters, so both must be at 0 when the test begins.
  EXPECT_EQ(SingularAdDataSender::RV_COUNT().load(), 17);
  EXPECT_EQ(SingularAdDataSender::IS_COUNT().load(), 5);
  int revenue_records = 0;
  for (const auto& r : sim->attribution().Records()) revenue_records += r["kind"] == "ad_revenue" ? 1 : 0;
  // Every impression leaves a revenue record, banners included: 12 + 17 + 5 = 34. Only the
  // milestones depend on the format.
  EXPECT_EQ(revenue_records, 12 + 17 + 5);
}

TEST_F(MilestoneTest, TheRecordCarriesPlacementAndNetwork) {
  Start();
  sdk::AdInfo info;
  info.AdFormat = "INTER";
  info.AdUnitIdentifier = "inter-unit";
  info.NetworkName = "Net";
  info.Placement = "level_end";
  info.Revenue = 0.5;
  // An empty first argument is accepted; the unit id in the record comes from the ad info.
  SingularAdDataSender::SendAdData("", info);
  const auto r = sim->attribution().Records().back();
  EXPECT_EQ(r["ad_unit_id"], "inter-unit");
  EXPECT_EQ(r["network_name"], "Net");
  EXPECT_EQ(r["placement_name"], "level_end");
  EXPECT_DOUBLE_EQ(r["revenue"].get<double>(), 0.5);
}

}  // namespace
}  // namespace toolkit_test
