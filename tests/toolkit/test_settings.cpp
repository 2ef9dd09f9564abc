// The settings asset: where it is looked for, its defaults and its broken fields; the logger that
// reads its level.
#include "toolkit/LumoraLogger.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::AdSettings;
using Tarvik::AdType;
using Tarvik::LogLevel;
using Tarvik::LumoraLogger;
using Tarvik::LumoraSettings;

// Builds the smallest asset the settings lookup accepts, with the marker stored in gameId, so a
// test can tell from the loaded object which of several assets was used.
nlohmann::json Marked(const std::string& marker) { return {{"type", "LumoraSettings"}, {"gameId", marker}}; }

struct LookupCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> assets;  // path, marker
  const char* found;  // marker of the asset used, or nullptr for none
  // True when no settings asset sits under the LumoraSettings/ path, which makes the lookup fall
  // back to searching all resources.
  bool search_all_line;
  // True when the search that decides the result, under the path or across everything, does not
  // end with exactly one asset.
  bool error_line;
};

class SettingsLookupTest : public ToolkitTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(SettingsLookupTest, FindsExactlyOne) {
  // Without the fixture's own settings, the assets of the case are the only candidates; the None
  // case relies on this to find nothing.
  settings = nullptr;
  for (const auto& [path, marker] : GetParam().assets) resources.Add(path, Marked(marker));
  // An asset of another type is present in every case. None still expects a null instance, so the
  // wide search has to filter by type and not take whatever it meets.
  resources.Add("Elsewhere/NotSettings", {{"type", "Template"}});
  Start();
  LumoraSettings* s = LumoraSettings::Instance();
  if (GetParam().found) {
    // The assertion ends the test on null, because the next line dereferences the pointer.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->gameId, GetParam().found);
  } else {
    EXPECT_EQ(s, nullptr);
  }
  EXPECT_EQ(Logged("NOT found, search all"), GetParam().search_all_line);
  EXPECT_EQ(Logged("[LUMORA][ERROR] Found"), GetParam().error_line);
  if (GetParam().search_all_line) {
    // The plain engine line, unprefixed.
    EXPECT_EQ(Count("NOT found, search all"), 1);
    EXPECT_EQ(IndexOf("[LUMORA]NOT found"), -1);
  }
  // A second use neither searches nor reports again.
  LumoraSettings::Instance();
  // At most one, not exactly one, because the same check serves the cases that never write these
  // lines.
  EXPECT_LE(Count("NOT found, search all"), 1);
  EXPECT_LE(Count("[LUMORA][ERROR] Found"), 1);
}

// The path is tried first and the rest counts only when the path holds nothing.
// OneUnderOneElsewhere finds one asset under the path and stops there, so "b" is no conflict.
// TwoUnderThePath is an error at once, with no wider search. TwoElsewhere finds none under the
// path, logs the search line, then finds two and reports the error as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLookupTest,
    ::testing::Values(
        LookupCase{"UnderThePath", {{"LumoraSettings/LumoraSettings", "a"}}, "a", false, false},
        LookupCase{"ElsewhereOnly", {{"Config/Toolkit", "b"}}, "b", true, false},
        LookupCase{"TwoUnderThePath", {{"LumoraSettings/A", "a"}, {"LumoraSettings/B", "b"}}, nullptr, false, true},
        LookupCase{"OneUnderOneElsewhere", {{"LumoraSettings/A", "a"}, {"Config/B", "b"}}, "a", false, false},
        LookupCase{"TwoElsewhere", {{"Config/A", "a"}, {"Other/B", "b"}}, nullptr, true, true},
        LookupCase{"None", {}, nullptr, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

class SettingsTest : public ToolkitTest {};

TEST_F(SettingsTest, TheErrorNamesTheTypeAndTheCount) {
  settings = nullptr;
  resources.Add("LumoraSettings/A", Marked("a"));
  resources.Add("LumoraSettings/B", Marked("b"));
  Start();
  EXPECT_EQ(LumoraSettings::Instance(), nullptr);
  EXPECT_TRUE(Logged("[LUMORA][ERROR] Found 2 assets of type LumoraSettings in the built-in resources; there must be exactly one"));
  // Logged looks at the text alone, so the captured lines are scanned separately to see that
  // something was written to the engine's error channel and not merely with an error prefix.
  bool on_error_channel = false;
  for (const auto& l : capture.Lines()) on_error_channel |= l.channel == ar::LogChannel::Error;
  EXPECT_TRUE(on_error_channel);
}

TEST_F(SettingsTest, AFreshAssetHoldsTheDefaults) {
  // Only the type is given, so each value checked below comes from the defaults and not from the
  // fixture's settings.
  settings = {{"type", "LumoraSettings"}};
  Start();
  LumoraSettings* s = LumoraSettings::Instance();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->initializeOnLaunch);
  EXPECT_FLOAT_EQ(s->initializationDelay, 2.0f);
  EXPECT_EQ(s->logLevel.load(), LogLevel::Warning);
  EXPECT_FALSE(s->isTestMode);
  EXPECT_TRUE(s->gameId.empty());
  EXPECT_TRUE(s->companyLogo.empty());
  EXPECT_TRUE(s->gameSceneName.empty());
  const AdSettings& a = s->adSettings;
  EXPECT_TRUE(a.initializeOnLoad);
  EXPECT_TRUE(a.showBannerOnLoad);
  EXPECT_EQ(a.adInitializationOrder, Tarvik::AdInitializationOrder::Banner_Inter_Reward);
  EXPECT_FLOAT_EQ(a.adInitializationDelay, 2.0f);
  EXPECT_FLOAT_EQ(a.interstitialInterval, 30.0f);
  EXPECT_TRUE(a.resetTimerOnRewarded);
  EXPECT_EQ(a.bannerPosition, sdk::BannerPosition::BottomCenter);
  EXPECT_TRUE(a.showPlayOnAfterInterstitial);
  EXPECT_EQ(a.playOnInterstitialCount, 2);
  EXPECT_FALSE(a.playOnPosition.useScreenPositioning);
  EXPECT_EQ(a.playOnPosition.playOnLogoAnchor, sdk::LogoPosition::TopLeft);
  EXPECT_EQ(a.playOnPosition.playOnLogoOffset.x, 0);
  EXPECT_EQ(a.playOnPosition.playOnLogoOffset.y, 150);
  EXPECT_EQ(a.playOnPosition.playOnLogoSize, 64);
  EXPECT_TRUE(a.initializeAdvertyOnAwake);
  // With no ids set, no ad format counts as available. Code that asks these properties first
  // therefore skips the formats a fresh asset leaves unconfigured.
  EXPECT_FALSE(a.hasInterstitial() || a.hasRewarded() || a.hasBanner() || a.HasAPSKey());
  // An absent field is not a broken one: it takes its default without a line in the log.
  EXPECT_TRUE(ToolkitLines().empty());
}

TEST_F(SettingsTest, ThePlatformPropertiesAreTheAndroidFields) {
  // The two platforms get different ids, so reading the wrong one would show in the value returned
  // by interstitialAdUnitId().
  settings["adSettings"]["AOS_IS_AdUnitID"] = "aos-is";
  settings["adSettings"]["iOS_IS_AdUnitID"] = "ios-is";
  // The iOS fields are still parsed and kept under their own names, even though the platform
  // properties resolve to the Android ones.
  settings["adSettings"]["iOS_storeID"] = "1234567890";
  Start();
  AdSettings* a = LumoraSettings::AdSettings();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->interstitialAdUnitId(), "aos-is");
  EXPECT_EQ(a->iOS_storeID, "1234567890");
}

TEST_F(SettingsTest, PositionsAreReadInTheirOwnNumbering) {
  // 3 is the centre for the banner but the centre-left for the audio logo.
  settings["adSettings"]["bannerPosition"] = 3;
  // The offset is written as a two-element array in x, y order, so {10, 20} gives a y of 20.
  settings["adSettings"]["playOnPosition"] = {{"playOnLogoAnchor", 3}, {"playOnLogoOffset", {10, 20}}};
  Start();
  AdSettings* a = LumoraSettings::AdSettings();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->bannerPosition, sdk::BannerPosition::Centered);
  EXPECT_EQ(a->playOnPosition.playOnLogoAnchor, sdk::LogoPosition::CenterLeft);
  EXPECT_EQ(a->playOnPosition.playOnLogoOffset.y, 20);
}

// Each value is broken in a different way: text for a number, an unknown level name, a boolean for
// a number, a position above 8 and a key that does not exist. One bad field must not stop the
// others from being read, nor the asset from loading.
TEST_F(SettingsTest, BrokenFieldsAreReportedByFileAndFieldAndKeepTheirDefault) {
  settings["initializationDelay"] = "soon";
  settings["logLevel"] = "Loud";
  settings["adSettings"]["adInitializationDelay"] = true;
  settings["adSettings"]["bannerPosition"] = 12;
  settings["adSettings"]["interstitalInterval"] = 10;  // misspelt
  Start();
  LumoraSettings* s = LumoraSettings::Instance();
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->initializationDelay, 2.0f);
  EXPECT_EQ(s->logLevel.load(), LogLevel::Warning);
  EXPECT_FLOAT_EQ(s->adSettings.adInitializationDelay, 2.0f);
  EXPECT_EQ(s->adSettings.bannerPosition, sdk::BannerPosition::BottomCenter);
  // Messages start with the asset's type and path, followed by the field. Fields inside the ad
  // settings carry the dotted prefix "adSettings.", which tells apart equal names at the two
  // levels.
  const std::string file = "LumoraSettings 'LumoraSettings/LumoraSettings': ";
  EXPECT_TRUE(Logged(file + "initializationDelay: expected a number"));
  EXPECT_TRUE(Logged(file + "logLevel: expected None, Error, Warning, Info, Debug"));
  EXPECT_TRUE(Logged(file + "adSettings.adInitializationDelay: expected a number"));
  EXPECT_TRUE(Logged(file + "adSettings.bannerPosition: expected a position 0 to 8"));
  EXPECT_TRUE(Logged(file + "adSettings.interstitalInterval: unknown field"));
}

// A delay past a float (1e300 reached the timers as infinity) or below zero is refused like a
// value of the wrong type.
TEST_F(SettingsTest, TimesOutOfTheirRangeAreReportedAndKeepTheirDefault) {
  settings["initializationDelay"] = -1;
  settings["adSettings"]["adInitializationDelay"] = 1e300;
  // Half a second past the upper limit of 86400. A float holds this number without trouble, so it
  // is refused by the range itself, unlike 1e300, which no float can hold.
  settings["adSettings"]["interstitialInterval"] = 86400.5;
  Start();
  LumoraSettings* s = LumoraSettings::Instance();
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->initializationDelay, 2.0f);
  EXPECT_FLOAT_EQ(s->adSettings.adInitializationDelay, 2.0f);
  EXPECT_FLOAT_EQ(s->adSettings.interstitialInterval, 30.0f);
  const std::string file = "LumoraSettings 'LumoraSettings/LumoraSettings': ";
  // The field name is streamed into each check, since a failure inside the loop would not
  // otherwise say which of the three messages was absent.
  for (const char* field : {"initializationDelay", "adSettings.adInitializationDelay", "adSettings.interstitialInterval"}) {
    EXPECT_TRUE(Logged(file + field + ": expected a number of seconds from 0 to 86400; the default is used")) << field;
  }
}

struct ApsCase {
  const char* app;
  const char* banner_slot;
  const char* inter_slot;
  const char* rewarded_slot;
  AdType type;
  bool expected;
};

// AdSettings is filled in directly here, so these cases need neither a world nor a settings asset.
class HasApsKeyTest : public ::testing::TestWithParam<ApsCase> {};

TEST_P(HasApsKeyTest, NeedsTheAppIdAndThatOneFormatsSlot) {
  AdSettings a;
  a.AOS_APS_AppID = GetParam().app;
  a.AOS_APS_BN_SlotID = GetParam().banner_slot;
  a.AOS_APS_IS_SlotID = GetParam().inter_slot;
  a.AOS_APS_RV_SlotID = GetParam().rewarded_slot;
  EXPECT_EQ(a.HasAPSKey(GetParam().type), GetParam().expected);
}

// The type must name a single format. The first two cases have the app id and all three slots, yet
// return false because they ask for a combination. The others ask for one format: banner slot "b"
// with app id "app" is true for Banner, false for Interstitial, and false for Banner once the app
// id is empty.
INSTANTIATE_TEST_SUITE_P(Cases, HasApsKeyTest,
                         ::testing::Values(ApsCase{"app", "b", "i", "r", AdType::All, false},
                                           ApsCase{"app", "b", "i", "r", AdType::Banner | AdType::Rewarded, false},
                                           ApsCase{"", "b", "", "", AdType::Banner, false},
                                           ApsCase{"app", "b", "", "", AdType::Banner, true},
                                           ApsCase{"app", "b", "", "", AdType::Interstitial, false},
                                           ApsCase{"app", "", "i", "", AdType::Interstitial, true},
                                           ApsCase{"app", "", "", "r", AdType::Rewarded, true}),
    [](const auto& info) {
      const ApsCase& c = info.param;
      // Dereferencing reads the first character, which is the terminating zero for an empty
      // string, so an empty id counts as absent. Names must be unique within the suite, hence both
      // the ids and the type go in: {"", "b", "", "", Banner} becomes NoApp_Banner_ForBanner.
      std::string name = *c.app ? "App" : "NoApp";
      if (*c.banner_slot) name += "_Banner";
      if (*c.inter_slot) name += "_Inter";
      if (*c.rewarded_slot) name += "_Rewarded";
      name += "_For";
      if (HasFlag(c.type, AdType::Banner)) name += "Banner";
      if (HasFlag(c.type, AdType::Interstitial)) name += "Inter";
      if (HasFlag(c.type, AdType::Rewarded)) name += "Rewarded";
      return name;
    });

struct LoggerCase {
  LogLevel level;
  bool error, warn, info, debug;
};

class LoggerLevelTest : public ToolkitTest, public ::testing::WithParamInterface<LoggerCase> {};

// The captured log is compared as a whole, in order, so a line written by Start() or by a level
// that should be silent fails the test just as a missing one does.
TEST_P(LoggerLevelTest, WritesWhatTheLevelAllows) {
  Start();
  LumoraSettings::SetLogLevel(GetParam().level);
  LumoraLogger::Error("e");
  // The overload for exceptions logs the text of what(), with the same prefix and channel as a
  // plain error.
  LumoraLogger::Error(std::runtime_error("o"));
  LumoraLogger::Warn("w");
  LumoraLogger::Info("i");
  LumoraLogger::Debug("d");
  std::vector<ar::LogLine> expected;
  if (GetParam().error) {
    expected.push_back({ar::LogChannel::Error, "[LUMORA][ERROR] e"});
    expected.push_back({ar::LogChannel::Error, "[LUMORA][ERROR] o"});
  }
  if (GetParam().warn) expected.push_back({ar::LogChannel::Warning, "[LUMORA][WARN] w"});
  // Info and debug lines share the normal channel, so only the prefix tells them apart.
  if (GetParam().info) expected.push_back({ar::LogChannel::Normal, "[LUMORA][INFO] i"});
  if (GetParam().debug) expected.push_back({ar::LogChannel::Normal, "[LUMORA][DEBUG] d"});
  const auto lines = capture.Lines();
  // Stops on a size mismatch, because the loop indexes both vectors with the same i.
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].channel, expected[i].channel);
    EXPECT_EQ(lines[i].text, expected[i].text);
  }
}

// Levels are cumulative: each one lets through its own lines and those of the more severe levels
// before it.
INSTANTIATE_TEST_SUITE_P(Levels, LoggerLevelTest,
                         ::testing::Values(LoggerCase{LogLevel::None, false, false, false, false},
                                           LoggerCase{LogLevel::Error, true, false, false, false},
                                           LoggerCase{LogLevel::Warning, true, true, false, false},
                                           LoggerCase{LogLevel::Info, true, true, true, false},
                                           LoggerCase{LogLevel::Debug, true, true, true, true}),
    [](const auto& info) {
      const LoggerCase& c = info.param;
      // Tested from the most verbose level down, because the flags are cumulative. Starting with
      // error would name four of the five cases "Error", and GoogleTest refuses duplicate names.
      return std::string(c.debug ? "Debug" : c.info ? "Info" : c.warn ? "Warning" : c.error ? "Error" : "None");
    });

// The level is consulted on each call, so a change applies to the very next line without a
// restart.
TEST_F(SettingsTest, SilencedLoggerSpeaksAgainOnceTheLevelIsRaised) {
  Start();
  LumoraSettings::SetLogLevel(LogLevel::None);
  LumoraLogger::Error("quiet");
  EXPECT_FALSE(Logged("quiet"));
  LumoraSettings::SetLogLevel(LogLevel::Error);
  LumoraLogger::Error("loud");
  EXPECT_TRUE(Logged("[LUMORA][ERROR] loud"));
}

}  // namespace
}  // namespace toolkit_test
