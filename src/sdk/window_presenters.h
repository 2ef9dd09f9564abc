// What the SDK stand-ins show in the window: the full-screen test ad (a countdown and a close
// control; the rewarded one pays only when watched to the end), the 320 x 50 test banner at its
// screen position, the mediation debugger's listing, the in-app review's rating dialog, the
// audio-logo ad's small logo with its short sound, and the consent platform's first-launch form.
//
// The stand-ins call these from whatever thread they are on; every change to the interface is
// queued and made by one component on the main thread, on an overlay canvas drawn above the game.
// Headless runs install none of these: their ads close themselves after their set duration.
// Depends on: the stand-in headers, engine world/ui/audio. Install before the first scene loads.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/reflect.h"
#include "sdk/ad_mediation.h"
#include "sdk/audio_logo_ads.h"
#include "sdk/consent_platform.h"
#include "sdk/review_service.h"

namespace ar {
class World;
class GameObject;
}  // namespace ar

namespace sdk {

class Simulation;

// The overlay's one component: runs queued interface work and ticks the countdowns.
class SimOverlay final : public ar::Component {
  AR_COMPONENT(SimOverlay)
 public:
  void Post(std::function<void(SimOverlay&)> work);
  void Update() override;

  std::function<void(SimOverlay&)> tick;  // per-frame work of the ad on screen, if any

 private:
  std::mutex mutex_;
  std::vector<std::function<void(SimOverlay&)>> queue_;
};

class WindowPresenters final : public AdPresenter,
                               public ReviewPresenter,
                               public AudioLogoPresenter,
                               public ConsentPresenter {
 public:
  static constexpr const char* kOverlayName = "SimSdkOverlay";
  static constexpr int kSortingOrder = 30000;

  WindowPresenters(ar::World& world, Simulation& sim);
  ~WindowPresenters() override;

  // AdPresenter
  void PresentFullscreen(const std::string& format, const std::string& adUnitId, double duration,
                         std::function<void(bool watched_to_end)> closed) override;
  void SetBanner(const std::string& adUnitId, BannerPosition position, bool visible) override;
  void RemoveBanner(const std::string& adUnitId) override;
  void ShowDebugger(const std::vector<std::string>& lines) override;
  // ReviewPresenter
  void ShowRatingDialog(std::function<void()> closed) override;
  // AudioLogoPresenter
  void StartAd(LogoPosition position, int32_t x, int32_t y, int32_t size, const ar::Component* rect) override;
  void StopAd() override;
  // ConsentPresenter (consent_form.cpp): the first-launch form, drawn only once ShowConsentForms
  // has been called.
  void ShowConsentForm(const ConsentFormText& text, std::function<void(const ConsentChoice&)> answered) override;
  void ShowConsentForms();

 private:
  void Post(std::function<void(SimOverlay&)> work);
  SimOverlay* Overlay();

  ar::World& world_;
  Simulation& sim_;
  ar::Ref<ar::GameObject> overlay_;  // main thread only
  std::mutex mutex_;
  SimOverlay* overlay_component_ = nullptr;  // set once on the main thread, before any SDK call
};

}  // namespace sdk
