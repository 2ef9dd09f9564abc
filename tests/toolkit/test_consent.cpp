// Consent: the consent step, the stored TCF values, and how the ad units pass them on.
#include <filesystem>

#include "toolkit/ads/AdsManager.h"
#include "toolkit/Lumora.h"
#include "toolkit/Privacy.h"
#include "common/temp_dir.h"
#include "toolkit_fixture.h"

namespace Tarvik {
// Lets a test run the consent step with a status of its choice, straight after Start and without a
// full launch. The struct has no state; what the step changes shows up in Privacy, the simulated
// SDKs and the log.
struct LumoraTestAccess {
  static void PrepareSettings(AttAuthorizationStatus s) { Lumora::PrepareSettings(s); }
};
}  // namespace Tarvik

namespace toolkit_test {
namespace {

using Tarvik::AttAuthorizationStatus;
using Tarvik::Privacy;

class ConsentTest : public ToolkitTest {
 protected:
  // The base set-up runs first, so the temporary directory set here is the value that stays in
  // data_dir. WritePrefs builds its path from the same member and therefore has to come after
  // this.
  void SetUp() override {
    ToolkitTest::SetUp();
    data_dir = scratch.path();
  }
  // Takes raw text, not a JSON value, so that a case can also store something that does not parse,
  // such as BrokenFile with its missing closing brace.
  void WritePrefs(const std::string& json) { test_support::WriteFile(data_dir / "shared_prefs.json", json); }

  test_support::TempDir scratch;
};

// No preferences file is written here, so these are the values for a player about whom nothing is
// stored.
TEST_F(ConsentTest, WithoutAConsentToolGdprIsNotApplicableAndTheStringIsEmpty) {
  Start();
  EXPECT_EQ(Privacy::IS_GDPR_APPLICABLE(), 0);
  EXPECT_EQ(Privacy::TCString(), "");
  // Until the consent step has run, the flag reads as true while the US privacy string stays
  // empty. A step that grants consent leaves "1YNN", so the string, not the flag, tells the two
  // situations apart.
  EXPECT_TRUE(Privacy::HAS_ATT_CONSENT());
  EXPECT_EQ(Privacy::CCPA_STRING(), "");
}

struct StoredCase {
  const char* name;
  const char* json;
  int gdpr;
  const char* tc;
  // Whether a log line about the shared preferences is expected. A key that is merely absent, like
  // the TC string in the Int-free cases, gives its default without one.
  bool warning;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one ConsentTest already has.
class StoredConsentTest : public ConsentTest, public ::testing::WithParamInterface<StoredCase> {};

// The log check works in both directions: a warning in a case with usable values fails just as a
// missing warning in a malformed one does.
TEST_P(StoredConsentTest, ValuesAreFoundWhicheverWayTheyWereWritten) {
  WritePrefs(GetParam().json);
  Start();
  EXPECT_EQ(Privacy::IS_GDPR_APPLICABLE(), GetParam().gdpr);
  EXPECT_EQ(Privacy::TCString(), GetParam().tc);
  EXPECT_EQ(Logged("Shared preferences '"), GetParam().warning);
}

// Number 1, text "1" and true all read as 1. A value of the wrong kind gives the default plus a
// warning: "yes" becomes 0, the number 5 becomes an empty TC string, and 0.5 is reported, not
// quietly cut to 0. BrokenFile shows that nothing is salvaged from text that fails to parse,
// although its 1 is legible; NotAnObject parses but has no keys to look up.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredConsentTest,
    ::testing::Values(
        StoredCase{"Int", R"({"IABTCF_gdprApplies": 1, "IABTCF_TCString": "CPXxRfAPXxRfAAfKABENB-CgAAAAAAAAAAYgAAAAAAAA"})", 1,
                   "CPXxRfAPXxRfAAfKABENB-CgAAAAAAAAAAYgAAAAAAAA", false},
        StoredCase{"String", R"({"IABTCF_gdprApplies": "1"})", 1, "", false},
        StoredCase{"Bool", R"({"IABTCF_gdprApplies": true})", 1, "", false},
        StoredCase{"BoolFalse", R"({"IABTCF_gdprApplies": false})", 0, "", false},
        StoredCase{"MalformedInt", R"({"IABTCF_gdprApplies": "yes", "IABTCF_TCString": 5})", 0, "", true},
        StoredCase{"FractionalInt", R"({"IABTCF_gdprApplies": 0.5})", 0, "", true},
        StoredCase{"BrokenFile", R"({"IABTCF_gdprApplies": 1)", 0, "", true},
        StoredCase{"NotAnObject", R"([1, 2])", 0, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The first read is part of the test: it gives a getter the chance to remember 0. The file is then
// written with no restart in between, so only a fresh read can return 1 and "ABC".
TEST_F(ConsentTest, NothingIsCachedSoALaterWriteIsSeen) {
  Start();
  EXPECT_EQ(Privacy::IS_GDPR_APPLICABLE(), 0);
  WritePrefs(R"({"IABTCF_gdprApplies": 1, "IABTCF_TCString": "ABC"})");
  EXPECT_EQ(Privacy::IS_GDPR_APPLICABLE(), 1);
  EXPECT_EQ(Privacy::TCString(), "ABC");
}

struct StepCase {
  AttAuthorizationStatus status;
  // Expected value of HAS_ATT_CONSENT; its negation is also the expected doNotSell flag of the
  // mediation SDK.
  bool consent;
  // The two texts in use differ in their third character, which in the US Privacy format is the
  // opt-out of sale: N with consent, Y without.
  const char* ccpa;
  // The full text of the one static Java call expected: an empty option list with consent, "LDU"
  // and two zeros without it.
  const char* options_call;
};

class ConsentStepTest : public ConsentTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ConsentStepTest, TurnsTheStatusIntoFlagsAndTheUsPrivacyString) {
  // Makes the class known to the simulated Java bridge. Without this entry the setter ends in the
  // ClassNotFoundException that the desktop test below expects, and no call would be there to
  // compare.
  config.bridge.java_classes = {"com.facebook.ads.AdSettings"};
  WritePrefs(R"({"IABTCF_gdprApplies": 1, "IABTCF_TCString": "TCF"})");
  Start();
  Tarvik::LumoraTestAccess::PrepareSettings(GetParam().status);
  EXPECT_EQ(Privacy::HAS_ATT_CONSENT(), GetParam().consent);
  EXPECT_EQ(Privacy::CCPA_STRING(), GetParam().ccpa);
  const auto consent = sim->mediation().consent();
  // Checked against the status itself, not the consent column. For Denied this means
  // hasUserConsent false and, on the next line, doNotSell true.
  EXPECT_EQ(consent.hasUserConsent, GetParam().status == AttAuthorizationStatus::Authorized);
  EXPECT_EQ(consent.doNotSell, !GetParam().consent);
  EXPECT_FALSE(consent.ageRestricted);
  // Compares the whole list, so an extra static call fails the test as well as a wrong one.
  EXPECT_EQ(sim->bridge().staticCalls(), std::vector<std::string>{GetParam().options_call});
  // The three lines must appear in this order. Only the first needs a lower bound: a line that was
  // not logged has a negative index, so a missing second or third would break one of the
  // comparisons that follow.
  const int a = IndexOf("[LUMORA][DEBUG] Is GDPR applicable?: 1");
  const int b = IndexOf("[LUMORA][DEBUG] GDPR string: TCF");
  const int c = IndexOf(std::string("[LUMORA][DEBUG] Privacy string: ") + GetParam().ccpa);
  EXPECT_GE(a, 0);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

// Authorized is the one status that counts as consent. NotDetermined, where the player has not
// answered, is expected to give the same results as an outright refusal.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ConsentStepTest,
    ::testing::Values(
        StepCase{AttAuthorizationStatus::Authorized, true, "1YNN", "com.facebook.ads.AdSettings.setDataProcessingOptions([])"},
        StepCase{AttAuthorizationStatus::Denied, false, "1YYN",
                 "com.facebook.ads.AdSettings.setDataProcessingOptions([\"LDU\"], 0, 0)"},
        StepCase{AttAuthorizationStatus::Restricted, false, "1YYN",
                 "com.facebook.ads.AdSettings.setDataProcessingOptions([\"LDU\"], 0, 0)"},
        StepCase{AttAuthorizationStatus::NotDetermined, false, "1YYN",
                 "com.facebook.ads.AdSettings.setDataProcessingOptions([\"LDU\"], 0, 0)"}),
    [](const auto& info) {
      switch (info.param.status) {
        case AttAuthorizationStatus::Authorized: return std::string("Authorized");
        case AttAuthorizationStatus::Denied: return std::string("Denied");
        case AttAuthorizationStatus::Restricted: return std::string("Restricted");
        case AttAuthorizationStatus::NotDetermined: return std::string("NotDetermined");
      }
      // Reached only by a value outside the four enumerators. The index keeps such a name unique,
      // as GoogleTest requires of the names in a suite.
      return std::string("Status") + std::to_string(info.index);
    });

// Leaves java_classes as the fixture has it, so looking up the Facebook class throws inside the
// setter.
TEST_F(ConsentTest, OnTheDesktopTheAudienceNetworkSetterFailsQuietly) {
  Start();
  Tarvik::LumoraTestAccess::PrepareSettings(AttAuthorizationStatus::Denied);
  bool plain = false;
  for (const auto& l : capture.Lines()) {
    // rfind with position 0 matches only at the start of the text. The channel is part of the
    // check: the exception must arrive as an ordinary log line, not on the exception channel. The
    // result is accumulated because other lines surround this one.
    plain |= l.channel == ar::LogChannel::Normal &&
             l.text.rfind("SetDataProcessingOptions: java.lang.ClassNotFoundException: com.facebook.ads.AdSettings", 0) == 0;
  }
  EXPECT_TRUE(plain);
  // The failed setter must not cost the step its other results; the string is set all the same.
  EXPECT_EQ(Privacy::CCPA_STRING(), "1YYN");
}

class ConsentPassOnTest : public ConsentTest {
 protected:
  // Preferences and Privacy flags have to be set before this call, since the units pass them on
  // during the launch it waits for. playOn() is tested first because it is null until the unit has
  // been made. A failed ASSERT here leaves only this helper, not the calling test.
  void LaunchAds() {
    settings["adSettings"]["adInitializationDelay"] = 0;
    Launch();
    ASSERT_TRUE(RunUntil([] { return Tarvik::AdsManager::playOn() && Tarvik::AdsManager::playOn()->hasAdUnit(); }));
  }
  // Keeps the calls in the order they were made and drops unrelated ones, so the tests can compare
  // order without depending on what else the audio logo SDK is asked to do.
  std::vector<std::string> ConsentCalls() const {
    std::vector<std::string> out;
    for (const auto& c : sim->audioLogo().Calls()) {
      if (c.rfind("gdpr", 0) == 0 || c.rfind("do-not-sell", 0) == 0 || c.rfind("child-directed", 0) == 0) out.push_back(c);
    }
    return out;
  }
};

// With GDPR not applicable there is no "gdpr" call at all, rather than one that says false. The
// quotes in the first entry enclose the empty US privacy string.
TEST_F(ConsentPassOnTest, WithoutGdprTheAudioLogoGetsOnlyDoNotSellAndChildDirected) {
  LaunchAds();
  EXPECT_EQ(ConsentCalls(), (std::vector<std::string>{"do-not-sell false ''", "child-directed false"}));
}

TEST_F(ConsentPassOnTest, WithGdprTheConsentStringGoesFirst) {
  WritePrefs(R"({"IABTCF_gdprApplies": 1, "IABTCF_TCString": "TCF"})");
  // Written straight through the returned references instead of by the consent step. The values
  // survive the launch and come out as "gdpr false" and, inverted, "do-not-sell true".
  Privacy::HAS_ATT_CONSENT() = false;
  Privacy::CCPA_STRING() = "1YYN";
  LaunchAds();
  EXPECT_EQ(ConsentCalls(),
            (std::vector<std::string>{"gdpr false 'TCF'", "do-not-sell true '1YYN'", "child-directed false"}));
}

TEST_F(ConsentPassOnTest, TheInGameAdSdkGetsTheUserDataAndTheRestrictFlag) {
  // Only the TC string is stored, with no applicability key. The string must reach the SDK even
  // though gdprApplies is reported as 0.
  WritePrefs(R"({"IABTCF_TCString": "TCF"})");
  Privacy::HAS_ATT_CONSENT() = false;
  Privacy::CCPA_STRING() = "1YYN";
  LaunchAds();
  const auto state = sim->inGameAds().state();
  ASSERT_TRUE(state.initialized);
  EXPECT_TRUE(state.restrictUserData);
  EXPECT_EQ(state.userData.consentString, "TCF");
  EXPECT_EQ(state.userData.gdprApplies, 0);
  EXPECT_EQ(state.userData.usPrivacy, "1YYN");
  EXPECT_EQ(state.mode, sdk::PlatformMode::Mobile);
  EXPECT_FALSE(state.hadFeatures);
  EXPECT_TRUE(state.hadKey);
}

// Relies on the consent flag being true when nothing has set it.
TEST_F(ConsentPassOnTest, WithConsentUserDataIsNotRestricted) {
  LaunchAds();
  EXPECT_FALSE(sim->inGameAds().state().restrictUserData);
}

}  // namespace
}  // namespace toolkit_test
