/*
 * Creates the ad units in a configured order and passes show, hide and readiness calls on to them.
 * Initialize records the request and starts at once if the mediation SDK is ready; otherwise
 * PrepareManager starts the work later. A coroutine then makes the units one by one, pausing
 * between them, and raises OnInitialized at the end. Everything is kept in the toolkit's ads
 * state, where an empty unit pointer means not made or disabled. Disabling a format disposes its
 * unit, empties the pointer and clears the format's active bit.
 */
#include "toolkit/ads/AdsManager.h"

#include "engine/render/camera.h"
#include "engine/world.h"
#include "sdk/header_bidding.h"
#include "toolkit/ads/Adverty.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/MainThreadDispatcher.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

namespace {

ToolkitState::Ads& AdsState() { return Toolkit::state().ads; }

// Only the address counts: it is the key under which the rewarded-loaded relay is subscribed and
// later removed.
const char kInternalLoadedKey = 0;

// Each ad type is made once, and only when it is active and has a unit id (`wanted`).
template <typename T, typename Wanted>
bool CreateOnce(std::shared_ptr<T>& slot, Wanted wanted, const char* already, const char* skipping) {
  // True comes back only when this very call made the unit; InitializeAdTypes relies on that to
  // decide whether to pause.
  if (slot) {
    LumoraLogger::Warn(already);
    return false;
  }
  if (wanted()) {
    slot = std::make_shared<T>();
    return true;
  }
  LumoraLogger::Info(skipping);
  return false;
}

std::string InterstitialId() {
  // The ids are read from the settings on each call. Missing settings give an empty id, which the
  // creation methods treat as a format not wanted.
  AdSettings* ads = LumoraSettings::AdSettings();
  return ads ? ads->interstitialAdUnitId() : std::string();
}
std::string RewardedId() {
  AdSettings* ads = LumoraSettings::AdSettings();
  return ads ? ads->rewardedAdUnitId() : std::string();
}
std::string BannerId() {
  AdSettings* ads = LumoraSettings::AdSettings();
  return ads ? ads->bannerAdUnitId() : std::string();
}

}  // namespace

// ---- initialisation ----

void AdsManager::Initialize(AdType activeAdTypes) {
  if (AdsState().isInitializeRequested) {
    LumoraLogger::Warn("AdsManager is already initializing or initialized!");
    return;
  }
  // Set before the SDK is checked, because PrepareManager starts nothing unless it finds this
  // flag. It also turns away every later Initialize call, so the first caller's ad types stand.
  AdsState().isInitializeRequested = true;
  AdsState().activeAdTypes = activeAdTypes;
  sdk::AdMediation* max = Toolkit::sdks().mediation;
  if (!max || !max->IsInitialized()) {
    LumoraLogger::Info("AdsManager will be initialized after MaxSdk is initialized..");
    return;
  }
  LumoraLogger::Info("Initializing AdsManager..");
  StartInitialization();
}

void AdsManager::PrepareManager() {
  LumoraLogger::Info("Preparing Ads Manager");
  // Without a request nothing starts here; an Initialize that comes later finds the SDK ready and
  // starts the sequence itself.
  if (AdsState().isInitializeRequested) StartInitialization();
}

void AdsManager::StartInitialization() {
  // The sequence runs on the dispatcher's object up to its first wait before this returns.
  if (MainThreadDispatcher* dispatcher = MainThreadDispatcher::Instance()) dispatcher->StartCoroutine(InitializeAdTypes());
}

ar::Routine AdsManager::InitializeAdTypes() {
  LumoraSettings* settings = LumoraSettings::Instance();
  // The request flag stays set on this exit, so another PrepareManager call can run the sequence
  // again once settings exist.
  if (!settings) {
    LumoraLogger::Info("Ads Manager is not prepared. It will continue initialization after settings are loaded.");
    co_return;
  }
  // This reference is used again after the waits below, so the settings object must outlive the
  // whole sequence.
  AdSettings& ads = settings->adSettings;
  if (!ads.apsAppId().empty()) {
    LumoraLogger::Info("Initializing APS");
    // Set up ahead of the units, since a full-screen unit may ask this SDK for a bid before it
    // loads.
    if (sdk::HeaderBidding* aps = Toolkit::sdks().headerBidding) {
      aps->Initialize(ads.apsAppId());
      aps->SetMediationNetwork(sdk::kMediationNetworkMax);
      aps->SetUseGeoLocation(true);
    }
  }
  const float delay = ads.adInitializationDelay;
  struct Creation {
    const char* name;
    bool (*create)();
  };
  // The position in this table is the number the order value uses: 0 banner, 1 interstitial, 2
  // rewarded. Moving a row changes what stored orders mean.
  static constexpr Creation kCreations[3] = {
      {"CreateBanner", &AdsManager::CreateBanner},
      {"CreateInterstitial", &AdsManager::CreateInterstitial},
      {"CreateRewarded", &AdsManager::CreateRewarded},
  };
  static constexpr int kShifts[3] = {7, 4, 1};
  static constexpr const char* kLabels[3] = {"First Ad type: ", "Second Ad Type: ", "Third Ad Type: "};
  const auto order = static_cast<uint16_t>(ads.adInitializationOrder);
  for (int k = 0; k < 3; ++k) {
    // Each place takes two bits, at shifts 7, 4 and 1. An order of 272 gives 272 >> 7 = 2
    // (rewarded), then 17 & 3 = 1 (interstitial), then 136 & 3 = 0 (banner).
    const int index = (order >> kShifts[k]) & 3;
    if (index == 3) {
      // Only the six listed orders are meaningful; a group with no creation costs no wait.
      LumoraLogger::Warn("adInitializationOrder " + std::to_string(order) + " names no ad type in place " +
                         std::to_string(k + 1) + "; skipping it");
      continue;
    }
    // Only a creation that made a unit is followed by a wait. With a delay of 2 seconds and two of
    // the three formats wanted, this loop takes 4 seconds.
    if (kCreations[index].create()) {
      LumoraLogger::Info(std::string(kLabels[k]) + kCreations[index].name);
      if (delay > 0) co_await ar::WaitForSecondsRealtime(delay);
    }
  }
  if (CreatePlayOn()) {
    LumoraLogger::Info("Creating PlayOn");
    if (delay > 0) co_await ar::WaitForSecondsRealtime(delay);
  }
  if (ads.initializeAdvertyOnAwake) {
    ar::World* world = Toolkit::world();
    // Without a world the camera passed on is null.
    CreateAdverty(world ? ar::Camera::Main(*world) : nullptr);
    LumoraLogger::Info("Creating Adverty");
  }
  // Subscribers are told once and then dropped, so whoever joins afterwards hears nothing from
  // this run. With no delay, or nothing created, this point is reached before Initialize returns,
  // so subscribe before calling it.
  AdsState().OnInitialized.Raise();
  AdsState().OnInitialized.Clear();
}

bool AdsManager::CreateBanner() {
  return CreateOnce(
      AdsState().banner, [] { return IsAdTypeActive(AdType::Banner) && !BannerId().empty(); },
      "Banner is already initialized!", "Skipping banner initialization");
}

bool AdsManager::CreateInterstitial() {
  return CreateOnce(
      AdsState().interstitial, [] { return IsAdTypeActive(AdType::Interstitial) && !InterstitialId().empty(); },
      "Interstitial is already initialized!!", "Skipping intersitial initialization");
}

bool AdsManager::CreateRewarded() {
  // The relay below is attached only when the unit was made by this call; a refused or skipped
  // creation leaves the subscriptions untouched.
  if (!CreateOnce(
          AdsState().rewarded, [] { return IsAdTypeActive(AdType::Rewarded) && !RewardedId().empty(); },
          "Rewarded is already initialized!", "Skipping rewarded initialization")) {
    return false;
  }
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
    const sdk::HandlerKey key{&kInternalLoadedKey, 0};
    // Removing the key first leaves a single relay under it, so one loaded ad does not raise
    // OnRewardedAdLoaded twice.
    max->Rewarded.OnAdLoadedEvent.Unsubscribe(key);
    max->Rewarded.OnAdLoadedEvent.Subscribe(
        key, HandOverToMainThread<const std::string&, const sdk::AdInfo&>(&AdsManager::InternalLoadedCallback));
  }
  return true;
}

bool AdsManager::CreatePlayOn() {
  if (AdsState().playOn) {
    LumoraLogger::Warn("PlayOn is already initialized!");
    return false;
  }
  AdSettings* ads = LumoraSettings::AdSettings();
  // No ad type bit governs PlayOn: a non-empty key is the only condition, and DisableAdType does
  // not reach it.
  if (ads && !ads->playOnAPIKey().empty()) {
    AdsState().playOn = std::make_shared<PlayOn>();
    AdsState().playOn->Initialize();
    return true;
  }
  LumoraLogger::Info("PlayOn Api Key is empty! Skipping PlayOn initialization");
  return false;
}

void AdsManager::CreateAdverty(ar::Camera* mainCamera) {
  AdSettings* ads = LumoraSettings::AdSettings();
  if (!ads || ads->advertyApiKey().empty()) {
    LumoraLogger::Info("Adverty Api Key is empty! Skipping Adverty initialization");
    return;
  }
  // Replaces whatever the slot held; InitializeAdverty looks for an existing instance before it
  // comes here.
  AdsState().adverty = std::make_shared<Adverty>(mainCamera);
}

void AdsManager::InternalLoadedCallback(const std::string&, const sdk::AdInfo&) {
  // Handed over before the rewarded unit may have been disabled: a relay without a unit is
  // an unsubscribed handler's call.
  if (!AdsState().rewarded) return;
  if (AdsState().OnRewardedAdLoaded.HasSubscribers()) AdsState().OnRewardedAdLoaded.Raise();
}

// ---- format operations ----

bool AdsManager::IsInterstitialReady() {
  // The calls in this section share one pattern: with a unit they forward, without one they log
  // the unit id and return a neutral value, so callers need no check of their own.
  if (AdsState().interstitial) return AdsState().interstitial->IsReady();
  LumoraLogger::Info("IsInterstitialReady is called but interstitial ad is not created or has been destroyed - AD UNIT ID: " +
                     InterstitialId());
  return false;
}

float AdsManager::GetTimeUntilNextInterstitial() {
  // Without a unit the answer is 0, so a 0 alone does not prove that an interstitial can be shown;
  // ask IsInterstitialReady for that.
  if (AdsState().interstitial) return AdsState().interstitial->GetTimeUntilNextInterstitial();
  LumoraLogger::Info(
      "GetTimeUntilNextInterstitial is called but interstitial ad is not created or has been destroyed - AD UNIT ID: " +
      InterstitialId());
  return 0;
}

bool AdsManager::ShowInterstitial() {
  if (AdsState().interstitial) return AdsState().interstitial->Show();
  LumoraLogger::Info("ShowInterstitial is called but interstitial ad is not created or has been destroyed - AD UNIT ID: " +
                     InterstitialId());
  return false;
}

bool AdsManager::IsRewardedReady() {
  if (AdsState().rewarded) return AdsState().rewarded->IsReady();
  LumoraLogger::Info("IsRewardedReady is called but rewarded ad is not created or has been destroyed - AD UNIT ID: " +
                     RewardedId());
  return false;
}

bool AdsManager::ShowRewarded(std::function<void()> rewardCallback) {
  if (AdsState().rewarded) {
    if (rewardCallback) {
      // Stored before Show so that it is in place when the reward comes. It replaces the previous
      // callback even if Show then returns false. Without a callback the ad is not shown at all.
      AdsState().rewarded->_onRewarded = std::move(rewardCallback);
      return AdsState().rewarded->Show();
    }
    LumoraLogger::Warn("Rewarding callback is not set properly!");
    return false;
  }
  LumoraLogger::Info("ShowRewarded is called but rewarded ad is not created or has been destroyed! - AD UNIT ID: " +
                     RewardedId());
  return false;
}

bool AdsManager::IsBannerDisplayed() {
  if (AdsState().banner) return AdsState().banner->IsDisplayed();
  LumoraLogger::Info("IsBannerDisplayed is called but banner ad is not created or has been destroyed - AD UNIT ID: " +
                     BannerId());
  return false;
}

bool AdsManager::IsBannerReady() {
  if (AdsState().banner) return AdsState().banner->IsReady();
  LumoraLogger::Info("IsBannerReady is called but banner ad is not created or has been destroyed - AD UNIT ID: " +
                     BannerId());
  return false;
}

void AdsManager::ShowBanner() {
  if (AdsState().banner) {
    AdsState().banner->Show();
    return;
  }
  // With no banner yet, the wish is kept in the shared settings. HideBanner writes the opposite
  // value, so the last of the two calls made before the banner exists wins.
  if (AdSettings* ads = LumoraSettings::AdSettings()) ads->showBannerOnLoad = true;
  LumoraLogger::Info("ShowBanner is called but banner ad is not created or has been destroyed - AD UNIT ID: " + BannerId());
}

void AdsManager::HideBanner() {
  if (AdsState().banner) {
    AdsState().banner->Hide();
    return;
  }
  if (AdSettings* ads = LumoraSettings::AdSettings()) ads->showBannerOnLoad = false;
  LumoraLogger::Info("HideBanner is called but banner ad is not created or has been destroyed - AD UNIT ID: " + BannerId());
}

bool AdsManager::ShowPlayOn() {
  // A PlayOn unit that exists but is not ready gives false without a log line.
  if (AdsState().playOn) return AdsState().playOn->IsReady() ? AdsState().playOn->Show() : false;
  LumoraLogger::Info("ShowPlayOn is called but PlayOn is not created or has been destroyed - PlayOn API Key: ");
  return false;
}

void AdsManager::HidePlayOn() {
  if (AdsState().playOn) {
    if (AdsState().playOn->IsReady()) AdsState().playOn->Hide();
    return;
  }
  LumoraLogger::Info("HidePlayOn is called but PlayOn is not created or has been destroyed - PlayOn API Key: ");
}

bool AdsManager::IsPlayOnReady() {
  if (AdsState().playOn) return AdsState().playOn->IsReady();
  LumoraLogger::Info("IsPlayOnReady is called but PlayOn is not created or has been destroyed - PlayOn API Key: ");
  return false;
}

bool AdsManager::LinkLogoToRectTransform(sdk::LogoPosition position, ar::RectTransform* rectTransform, ar::Canvas* canvas) {
  if (!AdsState().playOn) return false;
  AdSettings* ads = LumoraSettings::AdSettings();
  // Screen positioning from the settings takes precedence over a link to a rect transform, so the
  // two are never mixed.
  if (ads && ads->playOnPosition.useScreenPositioning) {
    LumoraLogger::Warn("PlayOn is using screen positioning. LinkLogoToRectTransform will not work.");
    return false;
  }
  return AdsState().playOn->LinkLogoToRectTransform(position, rectTransform, canvas);
}

bool AdsManager::InitializeAdverty(ar::Camera* mainCamera) {
  AdSettings* ads = LumoraSettings::AdSettings();
  // Refused as soon as the setting is on, even if the startup sequence has not reached Adverty
  // yet; otherwise both could create one.
  if (ads && ads->initializeAdvertyOnAwake) {
    LumoraLogger::Warn("Adverty was initialized upon Awake! If you want to change camera, use 'ChangeAdvertyCamera()'.");
    return false;
  }
  if (AdsState().adverty) {
    LumoraLogger::Warn("Adverty was already initialized!");
    return false;
  }
  CreateAdverty(mainCamera);
  return true;
}

void AdsManager::ChangeAdvertyCamera(ar::Camera* mainCamera) {
  if (!mainCamera) {
    LumoraLogger::Error("Cannot set null as a Adverty main camera!");
    return;
  }
  LumoraLogger::Info(mainCamera->gameObject().name() + " is set to Adverty main camera");
  // Goes straight to the SDK and leaves the Adverty object in the state as it is.
  if (sdk::InGameAds* adverty = Toolkit::sdks().inGameAds) adverty->SetMainCamera(mainCamera);
}

// ---- disabling ----

void AdsManager::DisableAdType(AdType adType) {
  // The argument may combine several bits, and each is handled by itself: Banner and Rewarded
  // together leave the interstitial running.
  if (HasFlag(adType, AdType::Banner)) DisableBanner();
  if (HasFlag(adType, AdType::Rewarded)) DisableRewarded();
  if (HasFlag(adType, AdType::Interstitial)) DisableInterstitial();
}

void AdsManager::DisableBanner() {
  if (!AdsState().banner) return;
  AdsState().banner->Dispose();
  AdsState().banner.reset();
  // Clears the banner bit alone: active types 7 become 6. CreateBanner then skips the format, so
  // the banner does not come back by itself.
  AdsState().activeAdTypes = AdsState().activeAdTypes & static_cast<AdType>(0xFE);
}

void AdsManager::DisableInterstitial() {
  if (!AdsState().interstitial) return;
  // Dispose must come before the release: a pending retry may hold the unit too, so emptying the
  // slot need not destroy it.
  AdsState().interstitial->Dispose();
  AdsState().interstitial.reset();
  // Active types 7 become 5, which keeps the other two formats.
  AdsState().activeAdTypes = AdsState().activeAdTypes & static_cast<AdType>(0xFD);
}

void AdsManager::DisableRewarded() {
  if (!AdsState().rewarded) return;
  AdsState().rewarded->Dispose();
  AdsState().rewarded.reset();
  AdsState().activeAdTypes = AdsState().activeAdTypes & static_cast<AdType>(0xFB);
  // Stops further relays; one already queued on the dispatcher still runs and ends at the unit
  // check in InternalLoadedCallback.
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) max->Rewarded.OnAdLoadedEvent.Unsubscribe({&kInternalLoadedKey, 0});
}

bool AdsManager::IsAdTypeActive(AdType adType) {
  // True when no requested bit is missing from the active ones. With 5 active, asking for 4 leaves
  // 0 and is true, while asking for 6 leaves 2 and is false. An empty request is true.
  return static_cast<uint8_t>(adType & ~AdsState().activeAdTypes) == 0;
}

sdk::Event<>& AdsManager::OnInitialized() { return AdsState().OnInitialized; }
sdk::Event<>& AdsManager::OnRewardedAdLoaded() { return AdsState().OnRewardedAdLoaded; }
std::string& AdsManager::US_PRIVACY_STRING() { return AdsState().US_PRIVACY_STRING; }
bool& AdsManager::HAS_USER_CONSENT() { return AdsState().HAS_USER_CONSENT; }
// The state owns the units, and these raw pointers are null before creation and after disabling.
// Fetch them anew rather than keeping one across a Disable call.
Interstitial* AdsManager::interstitial() { return AdsState().interstitial.get(); }
Rewarded* AdsManager::rewarded() { return AdsState().rewarded.get(); }
Banner* AdsManager::banner() { return AdsState().banner.get(); }
PlayOn* AdsManager::playOn() { return AdsState().playOn.get(); }
Adverty* AdsManager::adverty() { return AdsState().adverty.get(); }
AdType AdsManager::activeAdTypes() { return AdsState().activeAdTypes; }
bool AdsManager::isInitializeRequested() { return AdsState().isInitializeRequested; }

}  // namespace Tarvik
