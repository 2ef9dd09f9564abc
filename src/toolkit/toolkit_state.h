// Everything the toolkit's static classes remember, held by the world the toolkit is bound to
// (World::Extension), so two worlds in one process (two tests, two automate sessions) never see
// each other's ad units, queued reports, counters or consent strings. The static facades
// (AdsManager, EventTracker, Lumora, Privacy, Review...) keep their names and reach this through
// Toolkit::state(). A fresh binding starts from a fresh state; unbinding drops it while the SDKs
// are still there, as the end of a process would.
//
// Fields that SDK threads touch are atomic or behind their own lock; the rest is main thread only.
// Depends on: toolkit.h (ToolkitHost), Lumora.h, LumoraSettings.h, sdk/event.h, engine routines.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/ref.h"
#include "engine/routine.h"
#include "sdk/event.h"
#include "toolkit/Lumora.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/toolkit.h"

namespace sdk {
struct AnalyticsApp;
class ReviewService;
}  // namespace sdk

namespace Tarvik {

class Adverty;
class Banner;
class CPVideoList;
class Interstitial;
class MainThreadDispatcher;
class PlayOn;
class Rewarded;

class ToolkitState {
 public:
  ToolkitState() = default;
  ~ToolkitState();
  ToolkitState(const ToolkitState&) = delete;
  ToolkitState& operator=(const ToolkitState&) = delete;

  ToolkitHost host;
  std::thread::id mainThread;
  std::atomic<ar::Log*> log{nullptr};  // read by SDK threads

  struct Ads {
    sdk::Event<> OnInitialized;
    sdk::Event<> OnRewardedAdLoaded;
    sdk::Event<> OnBeforeInterstitial;
    sdk::Event<> OnAfterInterstitial;
    sdk::Event<> OnBeforeRewarded;
    sdk::Event<> OnAfterRewarded;
    std::string US_PRIVACY_STRING;
    bool HAS_USER_CONSENT = false;
    bool isInitializeRequested = false;
    AdType activeAdTypes = AdType::All;
    std::shared_ptr<Interstitial> interstitial;
    std::shared_ptr<Rewarded> rewarded;
    std::shared_ptr<Banner> banner;
    std::shared_ptr<PlayOn> playOn;
    std::shared_ptr<Adverty> adverty;
  } ads;

  struct Events {
    std::mutex lock;  // the ready step comes from the analytics SDK's thread
    std::shared_ptr<sdk::AnalyticsApp> app;
    bool isInitialized = false;
    std::vector<std::function<void()>> onInitialized;
  } events;

  struct Launch {
    std::atomic<InitializationStatus> status{InitializationStatus::NotInitialized};
    std::vector<std::function<void()>> OnLumoraInitialized;
  } lumora;

  struct Attribution {
    std::atomic<int> IS_COUNT{0};
    std::atomic<int> RV_COUNT{0};
  } singular;

  struct Consent {
    std::string CCPA_STRING;
    bool HAS_ATT_CONSENT = true;
  } privacy;

  struct ReviewFlow {
    sdk::ReviewService* reviewManager = nullptr;
    bool isWorking = false;
    ar::RoutineHandle flow;
    ar::Ref<MainThreadDispatcher> flowOwner;
  } review;

  struct Settings {
    std::atomic<LumoraSettings*> instance{nullptr};
    std::unique_ptr<LumoraSettings> owned;
    // The lookup runs once: without an asset there is nothing to find on a later try either,
    // and the logger (which asks on every line) must not repeat the search and its error.
    bool lookedUp = false;
  } settings;

  std::atomic<MainThreadDispatcher*> dispatcher{nullptr};
  std::map<std::string, std::shared_ptr<CPVideoList>> videoLists;
  // Cross-promotion's pick among weighted entries: seeded, so a run repeats.
  std::mt19937 crossPromoRandom{0xC0FFEEu};
};

}  // namespace Tarvik
