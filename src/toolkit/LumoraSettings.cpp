/*
 * Turns a JSON asset into a settings object and hands out one shared instance of it. Instance()
 * runs Lookup() on first use, Lookup() picks the single matching asset, and FromJson() copies its
 * fields over the built-in defaults through a FieldReader. The owning pointer, the published
 * pointer and the flag that stops repeated searches sit together in the toolkit's state. The main
 * thread resolves the instance, and other threads pick it up through the atomic pointer.
 */
#include "toolkit/LumoraSettings.h"

#include <mutex>
#include <set>

#include "engine/log.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

namespace {

using nlohmann::json;

ToolkitState::Settings& SettingsState() { return Toolkit::state().settings; }

// Indexed by the numeric value of LogLevel, so the order must follow the enumeration: index 2 is
// "Warning" because LogLevel::Warning is 2. FromJson() also matches the asset's text against these
// names.
constexpr const char* kLevelNames[] = {"None", "Error", "Warning", "Info", "Debug"};

// Reads one field at a time. Each reader leaves `out` untouched when the key is absent or its
// value is unusable, so whatever default the caller's object already holds survives. Only the
// unusable case is reported. A null log silences the reports without changing what is read.
class FieldReader {
 public:
  FieldReader(const std::string& file, ar::Log* log) : file_(file), log_(log) {}

  void Problem(const std::string& field, const std::string& what) {
    if (log_) log_->Error("[LUMORA][ERROR] LumoraSettings '" + file_ + "': " + field + ": " + what + "; the default is used");
  }

  // Only warns: an unknown name, such as a misspelt key, never stops the known fields from being
  // read.
  void Unknown(const json& object, const std::string& prefix, const std::set<std::string>& known) {
    for (const auto& [name, value] : object.items()) {
      if (!known.count(name) && log_) {
        log_->Warning("[LUMORA][WARN] LumoraSettings '" + file_ + "': " + prefix + name + ": unknown field, ignored");
      }
    }
  }

  void Bool(const json& o, const std::string& prefix, const char* key, bool& out) {
    if (!o.contains(key)) return;
    if (o[key].is_boolean()) {
      out = o[key].get<bool>();
    } else {
      Problem(prefix + key, "expected true or false");
    }
  }

  // A time in seconds from 0 to kMaxSettingSeconds.
  void Seconds(const json& o, const std::string& prefix, const char* key, float& out) {
    if (!o.contains(key)) return;
    const json& v = o[key];
    // Both ends are accepted: 0 and 86400 pass, while -1 and 86401 are reported. The check is made
    // on the double, before the value is narrowed to float.
    if (v.is_number() && v.get<double>() >= 0 && v.get<double>() <= kMaxSettingSeconds) {
      out = v.get<float>();
    } else {
      Problem(prefix + key, "expected a number of seconds from 0 to " + std::to_string(kMaxSettingSeconds));
    }
  }

  void Int(const json& o, const std::string& prefix, const char* key, int32_t& out) {
    if (!o.contains(key)) return;
    const json& v = o[key];
    // Tested as int64_t first, so 3000000000 is reported instead of being cut down to 32 bits. A
    // number written as 3.0 is a JSON float and is refused too.
    if (v.is_number_integer() && v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX) {
      out = v.get<int32_t>();
    } else {
      Problem(prefix + key, "expected a 32-bit integer");
    }
  }

  void String(const json& o, const std::string& prefix, const char* key, std::string& out) {
    if (!o.contains(key)) return;
    if (o[key].is_string()) {
      out = o[key].get<std::string>();
    } else if (o[key].is_null()) {
      // An explicit null is a valid way to write an empty string and is not reported.
      out.clear();
    } else {
      Problem(prefix + key, "expected a string");
    }
  }

  // A position 0..8 by number or by one of `names`.
  template <typename E>
  void Position(const json& o, const std::string& prefix, const char* key, E& out, const char* const (&names)[9]) {
    // Tries the number first, then the names, where the index in `names` becomes the enumerator's
    // value. A number outside the range, such as 9, matches neither branch and falls through to
    // the report.
    if (!o.contains(key)) return;
    const json& v = o[key];
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 8) {
      out = static_cast<E>(v.get<int32_t>());
      return;
    }
    if (v.is_string()) {
      for (int i = 0; i < 9; ++i) {
        if (v.get<std::string>() == names[i]) {
          out = static_cast<E>(i);
          return;
        }
      }
    }
    // Built only on failure, from the same table the match used, so the report lists exactly the
    // accepted names.
    std::string choices;
    for (int i = 0; i < 9; ++i) choices += (i ? ", " : "") + std::string(names[i]);
    Problem(prefix + key, "expected a position 0 to 8 or one of " + choices);
  }

 private:
  // A reference, not a copy: the string given to the constructor must outlive the reader.
  // FromJson() meets this by keeping its reader local.
  const std::string& file_;
  ar::Log* log_;
};

// The two tables are not interchangeable. "Centered" is index 3 for banners but 4 for the logo,
// and "CenterLeft" is the other way round, so each must go with its own enumeration.
constexpr const char* kBannerPositions[9] = {"TopLeft",     "TopCenter",  "TopRight",     "Centered",   "CenterLeft",
                                             "CenterRight", "BottomLeft", "BottomCenter", "BottomRight"};
constexpr const char* kLogoPositions[9] = {"TopLeft",     "TopCenter",  "TopRight",     "CenterLeft", "Centered",
                                           "CenterRight", "BottomLeft", "BottomCenter", "BottomRight"};

// Fills the nested placement block. The caller has already checked that `o` is an object.
void ReadPlayOnPosition(FieldReader& r, const json& o, PlayOnPosition& p) {
  const std::string prefix = "adSettings.playOnPosition.";
  r.Unknown(o, prefix, {"useScreenPositioning", "playOnLogoAnchor", "playOnLogoOffset", "playOnLogoSize"});
  r.Bool(o, prefix, "useScreenPositioning", p.useScreenPositioning);
  r.Position(o, prefix, "playOnLogoAnchor", p.playOnLogoAnchor, kLogoPositions);
  if (o.contains("playOnLogoOffset")) {
    const json& v = o["playOnLogoOffset"];
    // The offset may be written as [0, 150] or as {"x": 0, "y": 150}. Both coordinates are set
    // together or not at all, so a bad y never leaves a new x beside the default y.
    if (v.is_array() && v.size() == 2 && v[0].is_number_integer() && v[1].is_number_integer()) {
      p.playOnLogoOffset = {v[0].get<int32_t>(), v[1].get<int32_t>()};
    } else if (v.is_object() && v.contains("x") && v.contains("y") && v["x"].is_number_integer() &&
               v["y"].is_number_integer()) {
      p.playOnLogoOffset = {v["x"].get<int32_t>(), v["y"].get<int32_t>()};
    } else {
      r.Problem(prefix + "playOnLogoOffset", "expected [x, y] integers");
    }
  }
  r.Int(o, prefix, "playOnLogoSize", p.playOnLogoSize);
}

void ReadAdSettings(FieldReader& r, const json& o, AdSettings& a) {
  const std::string prefix = "adSettings.";
  // Must list every key read below. A key that is read but left out here would still take effect,
  // yet be reported as ignored.
  static const std::set<std::string> kKnown{
      "initializeOnLoad", "showBannerOnLoad", "adInitializationOrder", "adInitializationDelay",
      "interstitialInterval", "resetTimerOnRewarded", "bannerPosition", "AOS_IS_AdUnitID", "AOS_RV_AdUnitID",
      "AOS_BN_AdUnitID", "AOS_IS_Backup_AdUnitID", "AOS_RV_Backup_AdUnitID", "AOS_BN_Backup_AdUnitID",
      "AOS_APS_AppID", "AOS_APS_IS_SlotID", "AOS_APS_RV_SlotID", "AOS_APS_BN_SlotID", "AOS_PlayOnApiKey",
      "AOS_AdvertyApiKey", "iOS_IS_AdUnitID", "iOS_RV_AdUnitID", "iOS_BN_AdUnitID", "iOS_IS_Backup_AdUnitID",
      "iOS_RV_Backup_AdUnitID", "iOS_BN_Backup_AdUnitID", "iOS_APS_AppID", "iOS_APS_IS_SlotID",
      "iOS_APS_RV_SlotID", "iOS_APS_BN_SlotID", "iOS_PlayOnApiKey", "iOS_storeID", "iOS_AdvertyApiKey",
      "showPlayOnAfterInterstitial", "playOnInterstitialCount", "playOnPosition", "initializeAdvertyOnAwake"};
  r.Unknown(o, prefix, kKnown);
  r.Bool(o, prefix, "initializeOnLoad", a.initializeOnLoad);
  r.Bool(o, prefix, "showBannerOnLoad", a.showBannerOnLoad);
  if (o.contains("adInitializationOrder")) {
    const json& v = o["adInitializationOrder"];
    bool ok = false;
    // Any 16-bit number is kept, even one that matches no enumerator, because the enumeration is
    // stored as uint16_t. For such a value, 300 for example, AdInitializationOrderName() returns
    // nullptr.
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 0xFFFF) {
      a.adInitializationOrder = static_cast<AdInitializationOrder>(v.get<uint16_t>());
      ok = true;
    } else if (v.is_string()) {
      // The six packed enumerator values, for matching by name. For example, 84 is 1 * 64 + 2 * 8
      // + 4: Banner, Interstitial, Rewarded. Each value listed needs a case in
      // AdInitializationOrderName(), since comparing a std::string with nullptr is undefined.
      for (uint16_t value : {161, 140, 273, 266, 84, 98}) {
        const auto order = static_cast<AdInitializationOrder>(value);
        if (v.get<std::string>() == AdInitializationOrderName(order)) {
          a.adInitializationOrder = order;
          ok = true;
        }
      }
    }
    if (!ok) {
      r.Problem(prefix + "adInitializationOrder",
                "expected Inter_Reward_Banner, Inter_Banner_Reward, Reward_Inter_Banner, Reward_Banner_Inter, "
                "Banner_Inter_Reward, Banner_Reward_Inter or a 16-bit number");
    }
  }
  r.Seconds(o, prefix, "adInitializationDelay", a.adInitializationDelay);
  r.Seconds(o, prefix, "interstitialInterval", a.interstitialInterval);
  r.Bool(o, prefix, "resetTimerOnRewarded", a.resetTimerOnRewarded);
  r.Position(o, prefix, "bannerPosition", a.bannerPosition, kBannerPositions);
  struct S {
    const char* key;
    std::string AdSettings::*field;
  };
  // Pairs each JSON key with a pointer to the member it fills, so one loop reads them all. A new
  // string setting needs a row here and its key in kKnown.
  static const S kStrings[] = {
      {"AOS_IS_AdUnitID", &AdSettings::AOS_IS_AdUnitID},
      {"AOS_RV_AdUnitID", &AdSettings::AOS_RV_AdUnitID},
      {"AOS_BN_AdUnitID", &AdSettings::AOS_BN_AdUnitID},
      {"AOS_IS_Backup_AdUnitID", &AdSettings::AOS_IS_Backup_AdUnitID},
      {"AOS_RV_Backup_AdUnitID", &AdSettings::AOS_RV_Backup_AdUnitID},
      {"AOS_BN_Backup_AdUnitID", &AdSettings::AOS_BN_Backup_AdUnitID},
      {"AOS_APS_AppID", &AdSettings::AOS_APS_AppID},
      {"AOS_APS_IS_SlotID", &AdSettings::AOS_APS_IS_SlotID},
      {"AOS_APS_RV_SlotID", &AdSettings::AOS_APS_RV_SlotID},
      {"AOS_APS_BN_SlotID", &AdSettings::AOS_APS_BN_SlotID},
      {"AOS_PlayOnApiKey", &AdSettings::AOS_PlayOnApiKey},
      {"AOS_AdvertyApiKey", &AdSettings::AOS_AdvertyApiKey},
      {"iOS_IS_AdUnitID", &AdSettings::iOS_IS_AdUnitID},
      {"iOS_RV_AdUnitID", &AdSettings::iOS_RV_AdUnitID},
      {"iOS_BN_AdUnitID", &AdSettings::iOS_BN_AdUnitID},
      {"iOS_IS_Backup_AdUnitID", &AdSettings::iOS_IS_Backup_AdUnitID},
      {"iOS_RV_Backup_AdUnitID", &AdSettings::iOS_RV_Backup_AdUnitID},
      {"iOS_BN_Backup_AdUnitID", &AdSettings::iOS_BN_Backup_AdUnitID},
      {"iOS_APS_AppID", &AdSettings::iOS_APS_AppID},
      {"iOS_APS_IS_SlotID", &AdSettings::iOS_APS_IS_SlotID},
      {"iOS_APS_RV_SlotID", &AdSettings::iOS_APS_RV_SlotID},
      {"iOS_APS_BN_SlotID", &AdSettings::iOS_APS_BN_SlotID},
      {"iOS_PlayOnApiKey", &AdSettings::iOS_PlayOnApiKey},
      {"iOS_storeID", &AdSettings::iOS_storeID},
      {"iOS_AdvertyApiKey", &AdSettings::iOS_AdvertyApiKey},
  };
  for (const auto& s : kStrings) r.String(o, prefix, s.key, a.*(s.field));
  r.Bool(o, prefix, "showPlayOnAfterInterstitial", a.showPlayOnAfterInterstitial);
  r.Int(o, prefix, "playOnInterstitialCount", a.playOnInterstitialCount);
  if (o.contains("playOnPosition")) {
    if (o["playOnPosition"].is_object()) {
      ReadPlayOnPosition(r, o["playOnPosition"], a.playOnPosition);
    } else {
      r.Problem(prefix + "playOnPosition", "expected an object");
    }
  }
  r.Bool(o, prefix, "initializeAdvertyOnAwake", a.initializeAdvertyOnAwake);
}

}  // namespace

// The range check keeps a value cast from an arbitrary integer from indexing past the table.
const char* LogLevelName(LogLevel level) {
  const auto i = static_cast<int32_t>(level);
  return i >= 0 && i <= 4 ? kLevelNames[i] : "Unknown";
}

// Callers must be ready for nullptr, since the settings can hold a number that has no name.
const char* AdInitializationOrderName(AdInitializationOrder order) {
  switch (order) {
    case AdInitializationOrder::Inter_Reward_Banner: return "Inter_Reward_Banner";
    case AdInitializationOrder::Inter_Banner_Reward: return "Inter_Banner_Reward";
    case AdInitializationOrder::Reward_Inter_Banner: return "Reward_Inter_Banner";
    case AdInitializationOrder::Reward_Banner_Inter: return "Reward_Banner_Inter";
    case AdInitializationOrder::Banner_Inter_Reward: return "Banner_Inter_Reward";
    case AdInitializationOrder::Banner_Reward_Inter: return "Banner_Reward_Inter";
  }
  return nullptr;
}

bool AdSettings::HasAPSKey(AdType adType) const {
  // Without the app id no slot counts, whatever format is asked for.
  if (apsAppId().empty()) return false;
  // Compares the whole value instead of testing flags, so Banner | Interstitial, which is 3,
  // reaches the default and gives false.
  switch (adType) {
    case AdType::Banner: return !apsBannerSlotId().empty();
    case AdType::Rewarded: return !apsRewardedSlotId().empty();
    case AdType::Interstitial: return !apsInterstitialSlotId().empty();
    default: return false;
  }
}

// Never returns null. It starts from an object full of defaults and overwrites only the fields
// that read well, so one broken field does not cost the others.
std::unique_ptr<LumoraSettings> LumoraSettings::FromJson(const json& j, const std::string& file, ar::Log* log) {
  auto s = std::make_unique<LumoraSettings>();
  FieldReader r(file, log);
  // The readers below look fields up by name, which needs an object. For an array or a plain value
  // the caller gets the defaults.
  if (!j.is_object()) {
    r.Problem("(asset)", "expected a JSON object");
    return s;
  }
  // "type" is listed so that it raises no warning, though its value is not used here.
  r.Unknown(j, "", {"type", "initializeOnLaunch", "initializationDelay", "logLevel", "isTestMode", "adSettings", "gameId",
                    "companyLogo", "gameSceneName"});
  r.Bool(j, "", "initializeOnLaunch", s->initializeOnLaunch);
  r.Seconds(j, "", "initializationDelay", s->initializationDelay);
  if (j.contains("logLevel")) {
    const json& v = j["logLevel"];
    bool ok = false;
    // Accepts the level as a number or as its exact, case-sensitive name: 3 and "Info" give the
    // same level, while "info" is reported.
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 4) {
      s->logLevel = static_cast<LogLevel>(v.get<int32_t>());
      ok = true;
    } else if (v.is_string()) {
      for (int i = 0; i <= 4; ++i) {
        if (v.get<std::string>() == kLevelNames[i]) {
          s->logLevel = static_cast<LogLevel>(i);
          ok = true;
        }
      }
    }
    if (!ok) r.Problem("logLevel", "expected None, Error, Warning, Info, Debug or 0 to 4");
  }
  r.Bool(j, "", "isTestMode", s->isTestMode);
  if (j.contains("adSettings")) {
    if (j["adSettings"].is_object()) {
      ReadAdSettings(r, j["adSettings"], s->adSettings);
    } else {
      r.Problem("adSettings", "expected an object");
    }
  }
  r.String(j, "", "gameId", s->gameId);
  r.String(j, "", "companyLogo", s->companyLogo);
  r.String(j, "", "gameSceneName", s->gameSceneName);
  return s;
}

// Runs the search and takes ownership of the result. Its messages go straight to the engine log,
// so they do not depend on a log level that is still being loaded.
LumoraSettings* LumoraSettings::Lookup() {
  Resources* resources = Toolkit::resources();
  ar::Log* log = Toolkit::log();
  std::vector<std::string> found;
  if (resources) found = resources->FindAll(kAssetType, kPath);
  // The wide search runs only when the narrow one finds nothing. Two assets under kPath therefore
  // end in the error below without a second search.
  if (found.empty()) {
    if (log) log->Info("NOT found, search all");
    if (resources) found = resources->FindAll(kAssetType, "");
  }
  if (found.size() != 1) {
    if (log) {
      log->Error("[LUMORA][ERROR] Found " + std::to_string(found.size()) + " assets of type " + kAssetType +
                 " in the built-in resources; there must be exactly one");
    }
    return nullptr;
  }
  const Json* json = resources->LoadJson(found.front());
  if (!json) {
    if (log) log->Error("[LUMORA][ERROR] The " + std::string(kAssetType) + " asset '" + found.front() + "' cannot be read");
    return nullptr;
  }
  // The state owns the object and the returned pointer only borrows it. Replacing `owned` ends the
  // life of the earlier settings.
  SettingsState().owned = FromJson(*json, found.front(), log);
  return SettingsState().owned.get();
}

LumoraSettings* LumoraSettings::Instance() {
  // The acquire load pairs with the release stores in this function and in Use(), so a thread that
  // sees the pointer also sees the fields written before it was published.
  if (LumoraSettings* s = SettingsState().instance.load(std::memory_order_acquire)) return s;
  // The resource store belongs to the main thread; another thread asking first gets none. A
  // world bound without built-in resources has nothing to search: the lookup waits for a binding
  // that brings them.
  if (SettingsState().lookedUp || !Toolkit::OnMainThread() || !Toolkit::resources()) return nullptr;
  // Set before the search, so a failed lookup is not repeated on every call and its error is not
  // logged again. A nested call during the search gets null instead of starting another one.
  SettingsState().lookedUp = true;
  LumoraSettings* s = Lookup();
  SettingsState().instance.store(s, std::memory_order_release);
  return s;
}

// The returned pointer points into the shared settings object, so it is valid only as long as that
// object is.
AdSettings* LumoraSettings::AdSettings() {
  LumoraSettings* s = Instance();
  return s ? &s->adSettings : nullptr;
}

LogLevel LumoraSettings::GetLogLevel() {
  LumoraSettings* s = Instance();
  // Relaxed order is enough because the level is a value on its own and no other data is published
  // through it.
  return s ? s->logLevel.load(std::memory_order_relaxed) : LogLevel::Warning;
}

// Without an instance the new level is dropped, and GetLogLevel() goes on answering Warning.
void LumoraSettings::SetLogLevel(LogLevel logLevel) {
  if (LumoraSettings* s = Instance()) s->logLevel.store(logLevel, std::memory_order_relaxed);
}

// Takes ownership and destroys any settings held before, so pointers obtained earlier must no
// longer be used. Marking the lookup as done keeps Instance() from searching, even when null is
// passed.
void LumoraSettings::Use(std::unique_ptr<LumoraSettings> settings) {
  SettingsState().owned = std::move(settings);
  SettingsState().lookedUp = true;
  SettingsState().instance.store(SettingsState().owned.get(), std::memory_order_release);
}

}  // namespace Tarvik
