/*
 * Records what the in-game ad interface is told in one State struct guarded by a mutex; state()
 * hands out a copy, so a reader does not see a half-written call.
 */
#include "sdk/in_game_ads.h"

#include "sdk/activity.h"

namespace sdk {

void SimInGameAds::Init(const std::string& apiKey, PlatformMode mode, bool restrictUserData, const UserData& userData,
                        const std::vector<std::string>* features) {
  activity::Request("in-game ads", "Init");
  std::lock_guard lock(mutex_);
  state_.initialized = true;
  ++state_.inits;
  state_.hadKey = !apiKey.empty();
  state_.mode = mode;
  state_.restrictUserData = restrictUserData;
  state_.userData = userData;
  state_.hadFeatures = features != nullptr;
}

void SimInGameAds::SetMainCamera(ar::Camera* camera) {
  std::lock_guard lock(mutex_);
  state_.camera = camera;
  ++state_.cameraSets;
}

void SimInGameAds::Terminate() {
  activity::Request("in-game ads", "Terminate");
  std::lock_guard lock(mutex_);
  // The key flag, mode, user data and camera keep their last values, so they can still be read
  // after termination.
  state_.initialized = false;
  ++state_.terminations;
}

SimInGameAds::State SimInGameAds::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace sdk
