// No account key ever shows: the whole start-up and a round of every ad format with recognisable
// key values, then every log line, analytics event, attribution record, both record files and the
// mediation debugger are searched for them.
#include <cstdlib>
#include <filesystem>

#include "toolkit/ads/AdsManager.h"
#include "toolkit/EventTracker.h"
#include "toolkit/Keys.h"
#include "toolkit/Lumora.h"
#include "toolkit/Review.h"
#include "toolkit_keys.h"
#include "common/temp_dir.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::AdsManager;

// Appends whole units until the text is long enough, then cuts it to exactly length characters.
// The unit must not be empty, or the loop would never end for a length above zero.
std::string Repeat(const std::string& unit, size_t length) {
  std::string out;
  while (out.size() < length) out += unit;
  return out.substr(0, length);
}

// The unit is 14 characters long, so 86 characters are six whole units and the first two
// characters of a seventh. Because of the repetition, any 25-character piece of the value holds
// the 12-character stretch that ExpectClean looks for, so a piece from the middle or the end is
// found too.
const std::string kMaxKey = Repeat("MAXCANARYk3y-_", 86);
const std::string kApiKey = "SNGCANARY123456789";
const std::string kSecret = Repeat("5ec7e75ecb", 32);

class KeyLeakTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    // The test reads both record files back from this directory.
    data_dir = scratch.path();
    // The last argument 1 replaces a value already in the environment. All three are set here so
    // that they are in place before the test body launches the toolkit.
    setenv("LUMORA_MAX_KEY", kMaxKey.c_str(), 1);
    setenv("LUMORA_SINGULAR_API_KEY", kApiKey.c_str(), 1);
    setenv("LUMORA_SINGULAR_SECRET_KEY", kSecret.c_str(), 1);
  }
  void TearDown() override {
    ToolkitTest::TearDown();
    // The variables are removed, not put back to earlier values, so later tests in the same
    // process find them unset.
    unsetenv("LUMORA_MAX_KEY");
    unsetenv("LUMORA_SINGULAR_API_KEY");
    unsetenv("LUMORA_SINGULAR_SECRET_KEY");
  }

  // Uses non-fatal checks, so one run reports each leaking source, with its name and the full
  // text.
  void ExpectClean(const std::string& where, const std::string& text) {
    for (const std::string* key : {&kMaxKey, &kApiKey, &kSecret}) {
      // A distinctive stretch too, so a cut-off or re-wrapped key is caught as well.
      EXPECT_EQ(text.find(key->substr(0, 12)), std::string::npos) << where << ": " << text;
    }
    for (const char* key : {"playon-key", "adverty-key"}) {
      EXPECT_EQ(text.find(key), std::string::npos) << where << ": " << text;
    }
  }

  test_support::TempDir scratch;
};

TEST_F(KeyLeakTest, TheEnvironmentOverridesTheBuiltInValues) {
  EXPECT_EQ(Tarvik::Keys::LUMORA_MAX_KEY(), kMaxKey);
  EXPECT_EQ(Tarvik::Keys::LUMORA_SINGULAR_API_KEY(), kApiKey);
  EXPECT_EQ(Tarvik::Keys::LUMORA_SINGULAR_SECRET_KEY(), kSecret);
  // The getter returned the override a moment ago and must now return the built-in value, so it
  // may not keep the first value it read.
  unsetenv("LUMORA_MAX_KEY");
  EXPECT_EQ(Tarvik::Keys::LUMORA_MAX_KEY(), AR_BUILD_LUMORA_MAX_KEY);
}

// Settings and config are filled in before Launch. The searches come last, so they cover what the
// whole run produced.
TEST_F(KeyLeakTest, NoKeyReachesALogLineAnEventARecordOrTheDebugger) {
  settings["logLevel"] = "Debug";
  settings["isTestMode"] = true;
  settings["adSettings"]["adInitializationDelay"] = 0;
  settings["adSettings"]["AOS_APS_AppID"] = "aps-app";
  settings["adSettings"]["AOS_APS_IS_SlotID"] = "is-slot";
  config.mediation.reward_order = sdk::RewardOrder::Duplicate;
  Launch();
  // One event is sent before the wait for the tracker and another after it, so events from both
  // moments are in the searched output.
  Tarvik::EventTracker::TryStage(1, "Stage");
  ASSERT_TRUE(RunUntil([] { return Tarvik::EventTracker::isReady(); }));
  ASSERT_TRUE(RunUntil([] { return AdsManager::IsInterstitialReady() && AdsManager::IsRewardedReady(); }));
  Tarvik::EventTracker::ClearStage(10, "Stage");
  ASSERT_TRUE(AdsManager::ShowRewarded([] {}));
  // The rewarded ad has to be off the screen before the interstitial is tried. The next wait also
  // lets the time between ads run out.
  ASSERT_TRUE(RunUntil([&] { return !sim->mediation().IsShowingFullscreen(); }));
  ASSERT_TRUE(RunUntil([] { return AdsManager::GetTimeUntilNextInterstitial() <= 0 && AdsManager::IsInterstitialReady(); }));
  ASSERT_TRUE(AdsManager::ShowInterstitial());
  ASSERT_TRUE(RunUntil([&] { return !sim->mediation().IsShowingFullscreen(); }));
  AdsManager::ShowBanner();
  Step(2);
  sim->mediation().ShowMediationDebugger();
  Tarvik::Review::RequestReview();
  Step(1);

  // The SDKs did get the keys.
  EXPECT_TRUE(sim->mediation().HasSdkKey());
  EXPECT_TRUE(sim->attribution().hadKey());
  EXPECT_TRUE(sim->attribution().hadSecret());
  // A line that must be there shows that the log was captured. Without it, an empty log would pass
  // the search below.
  ASSERT_TRUE(Logged("Lumora 3.1.1"));

  for (const auto& line : Lines()) ExpectClean("log", line);
  // dump() turns the whole event into text, so field names and nested values are searched as well.
  for (const auto& e : sim->analytics().Events()) ExpectClean("analytics", e.dump());
  for (const auto& r : sim->attribution().Records()) ExpectClean("attribution", r.dump());
  for (const auto& l : sim->mediation().DebuggerReport()) ExpectClean("debugger", l);
  const std::string analytics = test_support::ReadAll(data_dir / "analytics.jsonl");
  const std::string attribution = test_support::ReadAll(data_dir / "attribution.jsonl");
  // An empty file would pass ExpectClean without proving anything, so both files must have content
  // first.
  EXPECT_FALSE(analytics.empty());
  EXPECT_FALSE(attribution.empty());
  ExpectClean("analytics.jsonl", analytics);
  ExpectClean("attribution.jsonl", attribution);
}

}  // namespace
}  // namespace toolkit_test
