// The toolkit's entry class: after the first scene has loaded it waits initializationDelay
// seconds of game time, initialises the ad-mediation SDK, and once that SDK reports back starts
// the social and install-attribution SDKs, routes ad revenue to attribution, marks itself
// initialised, logs its banner, wakes what waited for it (analytics) and starts the ads facade.
//
// The mediation SDK reports on its own thread; everything after that report, the social and
// attribution starts included (the latter makes scene objects), runs on the main thread behind
// the dispatcher. With initializeOnLaunch off nothing starts until the game calls Initialize().
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/routine.h"
#include "sdk/ad_mediation.h"

namespace Tarvik {

enum class InitializationStatus : int32_t { NotInitialized = 0, Initializing = 1, Initialized = 2 };

// The tracking-authorisation status handed to the consent step.
enum class AttAuthorizationStatus : int32_t { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class Lumora {
 public:
  static constexpr const char* Version = "3.1.1";

  static bool isInitialized();
  // Manual start, for games that switch initializeOnLaunch off.
  static void Initialize();

  // Toolkit only: parameterless callbacks run once when start-up completes (main thread only).
  static std::vector<std::function<void()>>& OnLumoraInitialized();

  static InitializationStatus status();

 private:
  friend class Toolkit;
  friend struct LumoraTestAccess;
  friend struct LumoraAutomationAccess;  // the automation interface drives the consent step by name

  static void AfterSceneLoad();
  static ar::Routine InitializeAfterDelay();
  static void InitializeImpl();
  static void InitializeMaxSdk();
  static void OnMaxSdkInitialized(const sdk::SdkConfiguration& sdkConfiguration);
  static void InitializeFacebook();
  static void InitializeSingularSDK();
  static void CompleteInitialization();
  static void InitializeAdsManager();
  static void PrepareSettings(AttAuthorizationStatus consentStatus);
};

}  // namespace Tarvik
