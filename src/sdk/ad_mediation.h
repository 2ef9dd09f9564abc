// The ad-mediation SDK: what the toolkit passes to it and relies on (initialisation with a key,
// consent flags, interstitial / rewarded / banner ads, their notifications, revenue records,
// local extra parameters, a debugger screen), and the stand-in that simulates it.
//
// Every notification is raised on the SDK's own thread (a lane of the simulation), never on the
// caller's; the toolkit hands them to the main thread itself. Operations may be called from any
// thread. The SDK key is kept but never written anywhere: the debugger says only whether one is set.
// Depends on: event.h, sim_hub.h, sim_config.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sdk/event.h"
#include "sdk/sim_config.h"
#include "sdk/sim_hub.h"

namespace ar {
class Log;
}

namespace sdk {

// The impression record handed with ad notifications.
struct AdInfo {
  std::string AdUnitIdentifier;
  std::string AdFormat;  // "INTER", "REWARDED" or "BANNER"
  std::string NetworkName;
  std::string NetworkPlacement;
  std::string Placement;
  double Revenue = 0;  // US dollars
  std::string ToString() const;
};

struct ErrorInfo {
  int32_t Code = 0;
  std::string Message;
  std::string ToString() const;
};

struct Reward {
  std::string Label;
  int32_t Amount = 0;
};

struct SdkConfiguration {
  bool IsSuccessfullyInitialized = false;
  std::string CountryCode;
};

// Banner screen positions, numbered as the SDK numbers them.
enum class BannerPosition : int32_t {
  TopLeft = 0,
  TopCenter = 1,
  TopRight = 2,
  Centered = 3,
  CenterLeft = 4,
  CenterRight = 5,
  BottomLeft = 6,
  BottomCenter = 7,
  BottomRight = 8,
};
const char* BannerPositionName(BannerPosition position);

struct FullscreenCallbacks {
  Event<const std::string&, const AdInfo&> OnAdLoadedEvent;
  Event<const std::string&, const ErrorInfo&> OnAdLoadFailedEvent;
  Event<const std::string&, const AdInfo&> OnAdDisplayedEvent;
  Event<const std::string&, const ErrorInfo&, const AdInfo&> OnAdDisplayFailedEvent;
  Event<const std::string&, const AdInfo&> OnAdHiddenEvent;
  Event<const std::string&, const AdInfo&> OnAdRevenuePaidEvent;
};

struct RewardedCallbacks : FullscreenCallbacks {
  Event<const std::string&, const Reward&, const AdInfo&> OnAdReceivedRewardEvent;
};

struct BannerCallbacks {
  Event<const std::string&, const AdInfo&> OnAdLoadedEvent;
  Event<const std::string&, const ErrorInfo&> OnAdLoadFailedEvent;
  Event<const std::string&, const AdInfo&> OnAdRevenuePaidEvent;
};

class AdMediation {
 public:
  virtual ~AdMediation() = default;

  Event<const SdkConfiguration&> OnSdkInitializedEvent;
  FullscreenCallbacks Interstitial;
  RewardedCallbacks Rewarded;
  BannerCallbacks Banner;

  virtual void SetSdkKey(const std::string& key) = 0;
  // Starts initialisation without a list of ad units; OnSdkInitializedEvent reports its end.
  virtual void InitializeSdk() = 0;
  virtual bool IsInitialized() const = 0;

  virtual void SetHasUserConsent(bool consent) = 0;
  virtual void SetDoNotSell(bool doNotSell) = 0;
  virtual void SetIsAgeRestrictedUser(bool restricted) = 0;
  virtual void ShowMediationDebugger() = 0;

  virtual void LoadInterstitial(const std::string& adUnitId) = 0;
  virtual bool IsInterstitialReady(const std::string& adUnitId) const = 0;
  virtual void ShowInterstitial(const std::string& adUnitId, const std::string& placement = {},
                                const std::string& customData = {}) = 0;
  virtual void SetInterstitialLocalExtraParameter(const std::string& adUnitId, const std::string& key, Json value) = 0;

  virtual void LoadRewardedAd(const std::string& adUnitId) = 0;
  virtual bool IsRewardedAdReady(const std::string& adUnitId) const = 0;
  virtual void ShowRewardedAd(const std::string& adUnitId, const std::string& placement = {},
                              const std::string& customData = {}) = 0;
  virtual void SetRewardedAdLocalExtraParameter(const std::string& adUnitId, const std::string& key, Json value) = 0;

  virtual void CreateBanner(const std::string& adUnitId, BannerPosition position) = 0;
  virtual void ShowBanner(const std::string& adUnitId) = 0;
  virtual void HideBanner(const std::string& adUnitId) = 0;
  virtual void DestroyBanner(const std::string& adUnitId) = 0;
  virtual void SetBannerLocalExtraParameter(const std::string& adUnitId, const std::string& key, Json value) = 0;
};

// How a shown ad reaches the player when there is a window. Called on the main thread.
class AdPresenter {
 public:
  virtual ~AdPresenter() = default;
  // A full-screen test ad; call `closed(watched_to_end)` once, from any thread, when it goes.
  virtual void PresentFullscreen(const std::string& format, const std::string& adUnitId, double duration,
                                 std::function<void(bool watched_to_end)> closed) = 0;
  virtual void SetBanner(const std::string& adUnitId, BannerPosition position, bool visible) = 0;
  virtual void RemoveBanner(const std::string& adUnitId) = 0;
  virtual void ShowDebugger(const std::vector<std::string>& lines) = 0;
};

class SimAdMediation final : public AdMediation {
 public:
  SimAdMediation(Hub& hub, ar::Log& log, const MediationSim& config, uint64_t seed);

  void SetSdkKey(const std::string& key) override;
  void InitializeSdk() override;
  bool IsInitialized() const override;
  void SetHasUserConsent(bool consent) override;
  void SetDoNotSell(bool doNotSell) override;
  void SetIsAgeRestrictedUser(bool restricted) override;
  void ShowMediationDebugger() override;

  void LoadInterstitial(const std::string& adUnitId) override;
  bool IsInterstitialReady(const std::string& adUnitId) const override;
  void ShowInterstitial(const std::string& adUnitId, const std::string& placement, const std::string& customData) override;
  void SetInterstitialLocalExtraParameter(const std::string& adUnitId, const std::string& key, Json value) override;

  void LoadRewardedAd(const std::string& adUnitId) override;
  bool IsRewardedAdReady(const std::string& adUnitId) const override;
  void ShowRewardedAd(const std::string& adUnitId, const std::string& placement, const std::string& customData) override;
  void SetRewardedAdLocalExtraParameter(const std::string& adUnitId, const std::string& key, Json value) override;

  void CreateBanner(const std::string& adUnitId, BannerPosition position) override;
  void ShowBanner(const std::string& adUnitId) override;
  void HideBanner(const std::string& adUnitId) override;
  void DestroyBanner(const std::string& adUnitId) override;
  void SetBannerLocalExtraParameter(const std::string& adUnitId, const std::string& key, Json value) override;

  // ---- for tests, the debugger and the window ----
  MediationSim config() const;
  void SetConfig(const MediationSim& config);
  void SetPresenter(AdPresenter* presenter);
  // Runs before the initialisation completes and is handed its completion: a consent flow that
  // must be answered first calls it later, anything else at once.
  using InitGate = std::function<void(std::function<void()> proceed)>;
  void SetInitGate(InitGate gate);
  bool HasSdkKey() const;
  // The state as the debugger lists it.
  std::vector<std::string> DebuggerReport() const;
  // Empty when never set.
  std::optional<Json> LocalExtraParameter(const std::string& format, const std::string& adUnitId, const std::string& key) const;
  bool IsShowingFullscreen() const;
  // Closes the full-screen ad on screen as if the viewer pressed close (watched_to_end: it ran out).
  void CloseFullscreen(bool watched_to_end);
  struct BannerState {
    bool created = false;
    bool visible = false;
    bool loaded = false;
    BannerPosition position = BannerPosition::BottomCenter;
    uint64_t generation = 0;
    int creations = 0;
  };
  BannerState BannerStateOf(const std::string& adUnitId) const;
  int LoadRequests(const std::string& format, const std::string& adUnitId) const;
  struct Consent {
    bool hasUserConsent = false;
    bool doNotSell = false;
    bool ageRestricted = false;
    int sets = 0;
  };
  Consent consent() const;
  // Operations in call order ("load INTER id", "show REWARDED id", "create BANNER id 7"...).
  std::vector<std::string> Calls() const;

 private:
  enum class Phase { Idle, Loading, Ready, Showing };
  struct Fullscreen {
    Phase phase = Phase::Idle;
    uint64_t generation = 0;
    int loads = 0;
  };
  Fullscreen& Unit(const std::string& format, const std::string& adUnitId);
  const Fullscreen* FindUnit(const std::string& format, const std::string& adUnitId) const;
  FullscreenCallbacks& CallbacksOf(const std::string& format);
  AdInfo MakeInfo(const std::string& format, const std::string& adUnitId, const std::string& placement) const;
  // MakeInfo into an existing one, its texts keeping their room.
  void FillInfo(AdInfo& info, std::string_view format, const std::string& adUnitId, std::string_view placement) const;
  void Load(const std::string& format, const std::string& adUnitId);
  void Show(const std::string& format, const std::string& adUnitId, const std::string& placement);
  void Close(const std::string& format, const std::string& adUnitId, const AdInfo& info, bool watched);
  // Show and hide differ only in the flag: the record line, the state and what the presenter draws.
  void SetBannerVisible(const std::string& adUnitId, bool visible);
  // `adUnitId` is the banner's key in banners_, which lives as long as the stand-in.
  void ScheduleBannerLoad(const std::string* adUnitId, uint64_t generation, double delay);
  void Record(std::string call);

  Lane& lane_;
  ar::Log& log_;
  Dice dice_;
  mutable std::mutex mutex_;
  MediationSim config_;
  std::string sdk_key_;
  bool initialized_ = false;
  bool initializing_ = false;
  Consent consent_;
  std::map<std::string, Fullscreen> interstitials_;
  std::map<std::string, Fullscreen> rewardeds_;
  std::map<std::string, BannerState> banners_;  // never erased: the loads hold their keys
  // What a banner load reports, refilled by each: loads run one at a time on the lane, and a
  // refresh every so many seconds for the whole session should not allocate each time.
  AdInfo banner_info_;
  ErrorInfo banner_error_;
  std::map<std::tuple<std::string, std::string, std::string>, Json> extras_;
  std::vector<std::string> calls_;
  // The full-screen ad on screen, if any.
  bool showing_ = false;
  std::string showing_format_;
  std::string showing_id_;
  AdInfo showing_info_;
  uint64_t show_serial_ = 0;
  AdPresenter* presenter_ = nullptr;
  InitGate init_gate_;
};

}  // namespace sdk
