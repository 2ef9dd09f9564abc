/*
 * Simulates an ad mediation SDK: operations change state under mutex_, and their results arrive
 * later as events raised from work posted to one lane. Interstitial and rewarded ads share one
 * path, Load, Show, then Close, which moves a unit through Idle, Loading, Ready and Showing;
 * banners have a load of their own that can repeat. Events are raised and the presenter is called
 * with the mutex released, so a handler can call straight back in. Posted work carries a
 * generation or serial number and drops out when the state has moved on. Delays, fill rates,
 * revenue and the order of rewards come from config_.
 */
#include "sdk/ad_mediation.h"

#include <cstdio>

#include "engine/log.h"
#include "sdk/activity.h"

namespace sdk {

namespace {
// These strings also appear in AdInfo and in the keys of extras_, so LocalExtraParameter finds a
// value only when asked with the same spelling.
constexpr const char* kInter = "INTER";
constexpr const char* kRewarded = "REWARDED";
constexpr const char* kBanner = "BANNER";
constexpr const char* kSdk = "mediation";

// Six significant digits without trailing zeros: 0.0123456789 prints as 0.0123457, and 0.00001 as
// 1e-05.
std::string Money(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}
}  // namespace

std::string AdInfo::ToString() const {
  return "[AdInfo adUnitIdentifier: " + AdUnitIdentifier + ", adFormat: " + AdFormat + ", networkName: " +
         NetworkName + ", networkPlacement: " + NetworkPlacement + ", placement: " + Placement +
         ", revenue: " + Money(Revenue) + "]";
}

std::string ErrorInfo::ToString() const {
  // The name is null for a code that has none; the number is printed then, as the load error code
  // is whatever the configuration holds.
  const char* name = MediationErrorCodeName(Code);
  return "[ErrorInfo code: " + (name ? std::string(name) : std::to_string(Code)) + ", message: " + Message + "]";
}

const char* BannerPositionName(BannerPosition position) {
  switch (position) {
    case BannerPosition::TopLeft: return "TopLeft";
    case BannerPosition::TopCenter: return "TopCenter";
    case BannerPosition::TopRight: return "TopRight";
    case BannerPosition::Centered: return "Centered";
    case BannerPosition::CenterLeft: return "CenterLeft";
    case BannerPosition::CenterRight: return "CenterRight";
    case BannerPosition::BottomLeft: return "BottomLeft";
    case BannerPosition::BottomCenter: return "BottomCenter";
    case BannerPosition::BottomRight: return "BottomRight";
  }
  // Reached only by a value outside the enumeration, such as one cast from an integer.
  return "Unknown";
}

// Full-screen fills, display failures and banner fills all draw from the one dice_, so adding or
// reordering a draw can change later outcomes under the same seed.
SimAdMediation::SimAdMediation(Hub& hub, ar::Log& log, const MediationSim& config, uint64_t seed)
    : lane_(hub.AddLane("ad mediation")), log_(log), dice_(seed, "ad mediation"), config_(config) {}

// Takes no lock itself: the caller must already hold mutex_, which guards calls_.
void SimAdMediation::Record(std::string call) { calls_.push_back(std::move(call)); }

// ---- initialisation and settings ----

void SimAdMediation::SetSdkKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  sdk_key_ = key;
  // The record says that a key was set but leaves the key out, as DebuggerReport does.
  Record("set sdk key");
}

void SimAdMediation::InitializeSdk() {
  activity::Request(kSdk, "InitializeSdk");
  double delay;
  InitGate gate;
  {
    std::lock_guard lock(mutex_);
    Record("initialize");
    // A repeated call is recorded but goes no further, so it raises no second initialised event.
    if (initialized_ || initializing_) return;
    initializing_ = true;
    delay = config_.init_delay;
    gate = init_gate_;
    if (sdk_key_.empty()) log_.Warning("[sim ad mediation] no SDK key is set; running as a test app");
  }
  // The rest of initialisation, run at once or handed to the gate. Until the gate calls it,
  // initializing_ stays true and further InitializeSdk calls return early. The delay starts
  // counting when this runs, not when InitializeSdk was called.
  auto proceed = [this, delay] {
    lane_.Post(delay, [this] {
      {
        std::lock_guard lock(mutex_);
        // Set before the event is raised, so a handler that asks IsInitialized gets true.
        initialized_ = true;
        initializing_ = false;
      }
      activity::Callback(kSdk, "OnSdkInitializedEvent");
      OnSdkInitializedEvent.Raise(SdkConfiguration{true, "ZZ"});
    });
  };
  if (gate) {
    gate(proceed);
  } else {
    proceed();
  }
}

// InitializeSdk copies the gate when it is called, so a gate set after that has no effect on an
// initialisation already under way.
void SimAdMediation::SetInitGate(InitGate gate) {
  std::lock_guard lock(mutex_);
  init_gate_ = std::move(gate);
}

bool SimAdMediation::IsInitialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

void SimAdMediation::SetHasUserConsent(bool consent) {
  std::lock_guard lock(mutex_);
  consent_.hasUserConsent = consent;
  // Counts calls across all three consent setters, not changes: setting the same value twice adds
  // two.
  ++consent_.sets;
}

void SimAdMediation::SetDoNotSell(bool doNotSell) {
  std::lock_guard lock(mutex_);
  consent_.doNotSell = doNotSell;
  ++consent_.sets;
}

void SimAdMediation::SetIsAgeRestrictedUser(bool restricted) {
  std::lock_guard lock(mutex_);
  consent_.ageRestricted = restricted;
  ++consent_.sets;
}

// The lines are all built under one lock, so they describe a single moment. It changes nothing and
// creates no entries.
std::vector<std::string> SimAdMediation::DebuggerReport() const {
  std::lock_guard lock(mutex_);
  auto phase = [](Phase p) {
    switch (p) {
      case Phase::Idle: return "not loaded";
      case Phase::Loading: return "loading";
      case Phase::Ready: return "ready";
      case Phase::Showing: return "showing";
    }
    return "?";
  };
  std::vector<std::string> lines;
  lines.push_back(std::string("SDK: ") + (initialized_ ? "initialised" : initializing_ ? "initialising" : "not initialised") +
                  ", key " + (sdk_key_.empty() ? "not set" : "set"));
  lines.push_back(std::string("Consent: user consent ") + (consent_.hasUserConsent ? "yes" : "no") + ", do not sell " +
                  (consent_.doNotSell ? "yes" : "no") + ", age restricted " + (consent_.ageRestricted ? "yes" : "no"));
  for (const auto& [id, u] : interstitials_) {
    lines.push_back("Interstitial '" + id + "': " + phase(u.phase) + ", " + std::to_string(u.loads) + " load(s)");
  }
  for (const auto& [id, u] : rewardeds_) {
    lines.push_back("Rewarded '" + id + "': " + phase(u.phase) + ", " + std::to_string(u.loads) + " load(s)");
  }
  for (const auto& [id, b] : banners_) {
    lines.push_back("Banner '" + id + "': " + (b.created ? "created" : "destroyed") + " at " +
                    BannerPositionName(b.position) + ", " + (b.visible ? "shown" : "hidden") + ", " +
                    (b.loaded ? "loaded" : "not loaded"));
  }
  for (const auto& [k, v] : extras_) {
    lines.push_back("Extra parameter " + std::get<0>(k) + " '" + std::get<1>(k) + "' " + std::get<2>(k) + " = " + v.dump());
  }
  return lines;
}

void SimAdMediation::ShowMediationDebugger() {
  // Gathered before the lock below because DebuggerReport takes mutex_ itself.
  const auto lines = DebuggerReport();
  AdPresenter* presenter;
  {
    std::lock_guard lock(mutex_);
    presenter = presenter_;
    Record("debugger");
  }
  log_.Info("[sim ad mediation] Mediation debugger");
  for (const auto& line : lines) log_.Info("[sim ad mediation]   " + line);
  if (presenter) presenter->ShowDebugger(lines);
}

// ---- full-screen ads ----

SimAdMediation::Fullscreen& SimAdMediation::Unit(const std::string& format, const std::string& adUnitId) {
  // operator[] adds an entry for an id seen for the first time, so even a Show without a Load
  // creates one. Any format other than kInter lands among the rewarded units. The caller holds
  // mutex_.
  return format == kInter ? interstitials_[adUnitId] : rewardeds_[adUnitId];
}

// Unlike Unit, this never adds an entry, so the readiness and count queries leave the maps alone.
// The pointer is to be used only while mutex_ is held, since the lane's work changes the same
// unit.
const SimAdMediation::Fullscreen* SimAdMediation::FindUnit(const std::string& format, const std::string& adUnitId) const {
  const auto& map = format == kInter ? interstitials_ : rewardeds_;
  auto it = map.find(adUnitId);
  return it == map.end() ? nullptr : &it->second;
}

FullscreenCallbacks& SimAdMediation::CallbacksOf(const std::string& format) {
  if (format == kInter) return Interstitial;
  return Rewarded;
}

AdInfo SimAdMediation::MakeInfo(const std::string& format, const std::string& adUnitId, const std::string& placement) const {
  AdInfo info;
  FillInfo(info, format, adUnitId, placement);
  return info;
}

// Fills an AdInfo the caller already has, which lets banner loads reuse one object; that is why
// NetworkPlacement is cleared explicitly. It reads config_, so mutex_ must be held.
void SimAdMediation::FillInfo(AdInfo& info, std::string_view format, const std::string& adUnitId,
                              std::string_view placement) const {
  info.AdUnitIdentifier = adUnitId;
  info.AdFormat = format;
  info.NetworkName = config_.network_name;
  info.NetworkPlacement.clear();
  info.Placement = placement;
  info.Revenue = format == kInter ? config_.interstitial_revenue
                 : format == kRewarded ? config_.rewarded_revenue
                                       : config_.banner_revenue;
}

void SimAdMediation::Load(const std::string& format, const std::string& adUnitId) {
  uint64_t generation;
  double delay;
  {
    std::lock_guard lock(mutex_);
    Record("load " + format + " " + adUnitId);
    Fullscreen& u = Unit(format, adUnitId);
    // Counted before the phase check, so ignored requests count too: two quick calls give loads of
    // 2 but only one result event.
    ++u.loads;
    // Like the real SDK: a second load while one is running, or while an ad waits, is ignored.
    if (u.phase != Phase::Idle) return;
    u.phase = Phase::Loading;
    generation = ++u.generation;
    delay = config_.load_latency;
  }
  lane_.Post(delay, [this, format, adUnitId, generation] {
    AdInfo info;
    ErrorInfo error;
    bool filled;
    {
      std::lock_guard lock(mutex_);
      Fullscreen& u = Unit(format, adUnitId);
      // Delivers only while the unit is still in the load that posted this work.
      if (u.generation != generation || u.phase != Phase::Loading) return;
      // The fill rate is read on delivery while the latency was read on request, so a SetConfig in
      // between changes the outcome but not the waiting time.
      const double rate = format == kInter ? config_.interstitial_fill_rate : config_.rewarded_fill_rate;
      filled = dice_.Chance(rate);
      // The phase moves before the event is raised. A loaded handler can therefore show the ad at
      // once, and a failure handler can call Load again without being ignored.
      u.phase = filled ? Phase::Ready : Phase::Idle;
      info = MakeInfo(format, adUnitId, "");
      error = ErrorInfo{config_.load_error_code, config_.load_error_message};
    }
    if (filled) {
      activity::Callback(kSdk, "OnAdLoadedEvent", adUnitId);
      CallbacksOf(format).OnAdLoadedEvent.Raise(adUnitId, info);
    } else {
      activity::Callback(kSdk, "OnAdLoadFailedEvent", adUnitId);
      CallbacksOf(format).OnAdLoadFailedEvent.Raise(adUnitId, error);
    }
  });
}

void SimAdMediation::Show(const std::string& format, const std::string& adUnitId, const std::string& placement) {
  AdInfo info;
  double latency, duration;
  uint64_t serial = 0;
  AdPresenter* presenter;
  ErrorInfo failure;
  bool failed = false;
  {
    std::lock_guard lock(mutex_);
    Record("show " + format + " " + adUnitId);
    Fullscreen& u = Unit(format, adUnitId);
    info = MakeInfo(format, adUnitId, placement);
    latency = config_.callback_latency;
    duration = format == kInter ? config_.interstitial_duration : config_.rewarded_duration;
    presenter = presenter_;
    // The checks go from the unit, to the screen, to chance, and only the last failure uses up the
    // ad. A Ready ad refused because another is showing stays Ready and can be shown later; one
    // that fails to display goes back to Idle and needs a new Load.
    if (u.phase != Phase::Ready) {
      failed = true;
      failure = {static_cast<int32_t>(MediationErrorCode::FullscreenAdNotReady), "The ad is not ready"};
    } else if (showing_) {
      failed = true;
      failure = {static_cast<int32_t>(MediationErrorCode::FullscreenAdAlreadyShowing), "Another ad is on screen"};
    } else if (dice_.Chance(config_.display_fail_rate)) {
      failed = true;
      u.phase = Phase::Idle;
      failure = {static_cast<int32_t>(MediationErrorCode::AdDisplayFailed), "The ad could not be displayed"};
    } else {
      u.phase = Phase::Showing;
      showing_ = true;
      // What is on screen is remembered here because the closing work has to find out which ad to
      // close and must report the same info.
      showing_format_ = format;
      showing_id_ = adUnitId;
      showing_info_ = info;
      serial = ++show_serial_;
    }
  }
  if (failed) {
    // A refusal is also reported from the lane after the callback latency, never from inside Show,
    // so callers see one pattern for success and failure.
    lane_.Post(latency, [this, format, adUnitId, failure, info] {
      activity::Callback(kSdk, "OnAdDisplayFailedEvent", adUnitId);
      CallbacksOf(format).OnAdDisplayFailedEvent.Raise(adUnitId, failure, info);
    });
    return;
  }
  lane_.Post(latency, [this, format, adUnitId, info] {
    activity::Callback(kSdk, "OnAdDisplayedEvent", adUnitId);
    CallbacksOf(format).OnAdDisplayedEvent.Raise(adUnitId, info);
    // Revenue is reported right after the display, so a show that failed earns none.
    activity::Callback(kSdk, "OnAdRevenuePaidEvent", adUnitId);
    CallbacksOf(format).OnAdRevenuePaidEvent.Raise(adUnitId, info);
  });
  if (presenter) {
    // With a presenter, the ad ends when the presenter calls back, and watched decides whether a
    // reward is due. The callback only posts to the lane, so the closing events come from there
    // and not from the presenter's call.
    presenter->PresentFullscreen(format, adUnitId, duration, [this, serial](bool watched) {
      lane_.Post(0, [this, serial, watched] {
        std::string f, id;
        AdInfo i;
        {
          std::lock_guard lock(mutex_);
          // Drops a late or repeated close: if showing 3 is closed while 4 is on screen, the
          // serials differ and 4 stays up.
          if (!showing_ || show_serial_ != serial) return;
          f = showing_format_;
          id = showing_id_;
          i = showing_info_;
        }
        Close(f, id, i, watched);
      });
    });
  } else {
    // Without a presenter a timer closes the ad and counts it as watched to the end. With a
    // latency of 0.5 and a duration of 5, it is displayed at 0.5 and closed at 5.5. If
    // CloseFullscreen came first, the check inside finds nothing to close.
    lane_.Post(latency + duration, [this, serial] {
      std::string f, id;
      AdInfo i;
      {
        std::lock_guard lock(mutex_);
        if (!showing_ || show_serial_ != serial) return;
        f = showing_format_;
        id = showing_id_;
        i = showing_info_;
      }
      Close(f, id, i, true);
    });
  }
}

void SimAdMediation::Close(const std::string& format, const std::string& adUnitId, const AdInfo& info, bool watched) {
  RewardOrder order;
  {
    std::lock_guard lock(mutex_);
    // Checked again because the callers released the lock after their own check.
    if (!showing_) return;
    // The screen and the unit are freed before any event goes out, so a hidden or reward handler
    // can load or show the next ad directly.
    showing_ = false;
    Unit(format, adUnitId).phase = Phase::Idle;
    order = config_.reward_order;
  }
  auto hide = [&] {
    activity::Callback(kSdk, "OnAdHiddenEvent", adUnitId);
    CallbacksOf(format).OnAdHiddenEvent.Raise(adUnitId, info);
  };
  // An interstitial, or a rewarded ad left early, raises the hidden event alone.
  if (format != kRewarded || !watched) {
    hide();
    return;
  }
  const Reward reward{"coins", 1};
  auto pay = [&] {
    activity::Callback(kSdk, "OnAdReceivedRewardEvent", adUnitId);
    Rewarded.OnAdReceivedRewardEvent.Raise(adUnitId, reward, info);
  };
  // The configuration chooses how the reward and hidden events follow each other. Duplicate raises
  // the reward event twice for one viewing, and Never raises none even though the ad was watched.
  switch (order) {
    case RewardOrder::BeforeHidden:
      pay();
      hide();
      break;
    case RewardOrder::AfterHidden:
      hide();
      pay();
      break;
    case RewardOrder::Never: hide(); break;
    case RewardOrder::Duplicate:
      pay();
      pay();
      hide();
      break;
  }
}

// Closes whichever ad is on screen when the posted work runs, and does nothing if there is none.
// No serial is compared, since the caller names no particular showing.
void SimAdMediation::CloseFullscreen(bool watched_to_end) {
  lane_.Post(0, [this, watched_to_end] {
    std::string f, id;
    AdInfo i;
    {
      std::lock_guard lock(mutex_);
      if (!showing_) return;
      f = showing_format_;
      id = showing_id_;
      i = showing_info_;
    }
    Close(f, id, i, watched_to_end);
  });
}

bool SimAdMediation::IsShowingFullscreen() const {
  std::lock_guard lock(mutex_);
  return showing_;
}

void SimAdMediation::LoadInterstitial(const std::string& adUnitId) {
  activity::Request(kSdk, "LoadInterstitial", adUnitId);
  Load(kInter, adUnitId);
}
bool SimAdMediation::IsInterstitialReady(const std::string& adUnitId) const {
  std::lock_guard lock(mutex_);
  const Fullscreen* u = FindUnit(kInter, adUnitId);
  // False for an unknown id, and also while the ad is loading or already on screen.
  return u && u->phase == Phase::Ready;
}
void SimAdMediation::ShowInterstitial(const std::string& adUnitId, const std::string& placement, const std::string&) {
  activity::Request(kSdk, "ShowInterstitial", adUnitId);
  Show(kInter, adUnitId, placement);
}
void SimAdMediation::SetInterstitialLocalExtraParameter(const std::string& adUnitId, const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  // The format is part of the key, so the same ad unit and parameter name stay separate for each
  // format; setting one again replaces its value.
  extras_[{kInter, adUnitId, key}] = std::move(value);
}

void SimAdMediation::LoadRewardedAd(const std::string& adUnitId) {
  activity::Request(kSdk, "LoadRewardedAd", adUnitId);
  Load(kRewarded, adUnitId);
}
bool SimAdMediation::IsRewardedAdReady(const std::string& adUnitId) const {
  std::lock_guard lock(mutex_);
  const Fullscreen* u = FindUnit(kRewarded, adUnitId);
  return u && u->phase == Phase::Ready;
}
void SimAdMediation::ShowRewardedAd(const std::string& adUnitId, const std::string& placement, const std::string&) {
  activity::Request(kSdk, "ShowRewardedAd", adUnitId);
  Show(kRewarded, adUnitId, placement);
}
void SimAdMediation::SetRewardedAdLocalExtraParameter(const std::string& adUnitId, const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  extras_[{kRewarded, adUnitId, key}] = std::move(value);
}

// ---- banners ----

void SimAdMediation::CreateBanner(const std::string& adUnitId, BannerPosition position) {
  activity::Request(kSdk, "CreateBanner", adUnitId);
  uint64_t generation;
  double delay;
  AdPresenter* presenter;
  bool visible;
  const std::string* key;
  {
    std::lock_guard lock(mutex_);
    Record("create BANNER " + adUnitId + " " + std::to_string(static_cast<int>(position)));
    // An existing entry is kept, so visibility chosen by ShowBanner or HideBanner before this call
    // still applies.
    const auto it = banners_.try_emplace(adUnitId).first;
    // Scheduled loads keep this pointer to the id stored in the map. It relies on the entry
    // staying in place, which is why DestroyBanner marks the entry instead of erasing it.
    key = &it->first;
    BannerState& b = it->second;
    b.created = true;
    b.loaded = false;
    b.position = position;
    ++b.creations;
    // Creating the same banner again starts a new generation, which ends the load chain of the
    // previous one; otherwise two chains would refresh it side by side.
    generation = ++b.generation;
    delay = config_.load_latency;
    presenter = presenter_;
    visible = b.visible;
  }
  if (presenter) presenter->SetBanner(adUnitId, position, visible);
  ScheduleBannerLoad(key, generation, delay);
}

// Each run posts the next one with the same generation, so a creation has one chain of loads. The
// chain ends when the banner is destroyed or created again, or when the refresh interval is not
// positive.
void SimAdMediation::ScheduleBannerLoad(const std::string* adUnitId, uint64_t generation, double delay) {
  lane_.Post(delay, [this, adUnitId, generation] {
    bool filled, visible;
    double refresh;
    const std::string& id = *adUnitId;
    // Shared by the loads of all banners, so the contents last only until the next load fills them
    // again.
    AdInfo& info = banner_info_;
    ErrorInfo& error = banner_error_;
    {
      std::lock_guard lock(mutex_);
      BannerState& b = banners_[id];
      if (!b.created || b.generation != generation) return;
      filled = dice_.Chance(config_.banner_fill_rate);
      // A failed refresh does not unload the ad already there: true stays true when filled is
      // false.
      b.loaded = b.loaded || filled;
      visible = b.visible;
      FillInfo(info, kBanner, id, "");
      error.Code = config_.load_error_code;
      error.Message = config_.load_error_message;
      refresh = config_.banner_refresh;
    }
    if (filled) {
      activity::Callback(kSdk, "OnAdLoadedEvent", id);
      Banner.OnAdLoadedEvent.Raise(id, info);
      // A refresh while the banner is hidden still raises the loaded event but reports no revenue.
      if (visible) {
        activity::Callback(kSdk, "OnAdRevenuePaidEvent", id);
        Banner.OnAdRevenuePaidEvent.Raise(id, info);
      }
    } else {
      activity::Callback(kSdk, "OnAdLoadFailedEvent", id);
      Banner.OnAdLoadFailedEvent.Raise(id, error);
    }
    // Failures are followed by another try as well. The interval is read anew in each run, so
    // setting it to 0 stops the chain after the next load, and raising it later does not restart
    // it without a new CreateBanner.
    if (refresh > 0) ScheduleBannerLoad(adUnitId, generation, refresh);
  });
}

void SimAdMediation::ShowBanner(const std::string& adUnitId) {
  activity::Request(kSdk, "ShowBanner", adUnitId);
  SetBannerVisible(adUnitId, true);
}

void SimAdMediation::HideBanner(const std::string& adUnitId) {
  activity::Request(kSdk, "HideBanner", adUnitId);
  SetBannerVisible(adUnitId, false);
}

// Also accepts an id that has not been created: the wish is stored for CreateBanner to pass on,
// and the presenter is told only once the banner exists. The state is copied so that the presenter
// can be called after the lock is released.
void SimAdMediation::SetBannerVisible(const std::string& adUnitId, bool visible) {
  AdPresenter* presenter;
  BannerState b;
  {
    std::lock_guard lock(mutex_);
    Record((visible ? "show BANNER " : "hide BANNER ") + adUnitId);
    banners_[adUnitId].visible = visible;
    b = banners_[adUnitId];
    presenter = presenter_;
  }
  if (presenter && b.created) presenter->SetBanner(adUnitId, b.position, visible);
}

void SimAdMediation::DestroyBanner(const std::string& adUnitId) {
  activity::Request(kSdk, "DestroyBanner", adUnitId);
  AdPresenter* presenter;
  {
    std::lock_guard lock(mutex_);
    Record("destroy BANNER " + adUnitId);
    BannerState& b = banners_[adUnitId];
    b.created = false;
    // Visibility is reset too, so a banner created again under this id stays hidden until
    // ShowBanner is called.
    b.visible = false;
    b.loaded = false;
    // Makes the load already waiting on the lane stop at its generation check, even if the banner
    // has been created again by then.
    ++b.generation;
    presenter = presenter_;
  }
  if (presenter) presenter->RemoveBanner(adUnitId);
}

void SimAdMediation::SetBannerLocalExtraParameter(const std::string& adUnitId, const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  extras_[{kBanner, adUnitId, key}] = std::move(value);
}

// ---- inspection ----

MediationSim SimAdMediation::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

// Work already posted keeps its delay, but reads fill rates, revenue and error details from the
// new configuration when it runs.
void SimAdMediation::SetConfig(const MediationSim& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

// The pointer is not owned. Operations copy it under the lock and call it afterwards, so the
// presenter must outlive any operation that has already picked it up.
void SimAdMediation::SetPresenter(AdPresenter* presenter) {
  std::lock_guard lock(mutex_);
  presenter_ = presenter;
}

bool SimAdMediation::HasSdkKey() const {
  std::lock_guard lock(mutex_);
  return !sdk_key_.empty();
}

std::optional<Json> SimAdMediation::LocalExtraParameter(const std::string& format, const std::string& adUnitId,
                                                        const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = extras_.find({format, adUnitId, key});
  // An empty optional means the parameter was never set, which keeps it apart from a stored JSON
  // null.
  if (it == extras_.end()) return std::nullopt;
  return it->second;
}

SimAdMediation::BannerState SimAdMediation::BannerStateOf(const std::string& adUnitId) const {
  std::lock_guard lock(mutex_);
  auto it = banners_.find(adUnitId);
  // An unknown id gives a default state and is not added to the map.
  return it == banners_.end() ? BannerState{} : it->second;
}

int SimAdMediation::LoadRequests(const std::string& format, const std::string& adUnitId) const {
  std::lock_guard lock(mutex_);
  const Fullscreen* u = FindUnit(format, adUnitId);
  // Includes requests that Load ignored; 0 for an id never seen.
  return u ? u->loads : 0;
}

SimAdMediation::Consent SimAdMediation::consent() const {
  std::lock_guard lock(mutex_);
  return consent_;
}

// Returns a copy, so the caller can walk the list while the lane and other threads go on
// recording.
std::vector<std::string> SimAdMediation::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace sdk
