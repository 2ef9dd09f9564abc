/*
 * Drives start-up as a chain in which each step triggers the next: AfterSceneLoad or Initialize
 * leads to InitializeImpl, the mediation SDK's report leads to the social and attribution starts,
 * and these to CompleteInitialization. An atomic-style status moves from NotInitialized through
 * Initializing to Initialized and keeps a second start out. PrepareSettings stands apart from the
 * chain and spreads one consent answer to the SDKs and the privacy values.
 */
#include "toolkit/Lumora.h"

#include <string>

#include "engine/world.h"
#include "sdk/attribution.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/AudienceNetworkSettings.h"
#include "toolkit/FacebookInitializer.h"
#include "toolkit/Keys.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/MainThreadDispatcher.h"
#include "toolkit/Privacy.h"
#include "toolkit/SingularAdDataSender.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

namespace {
ToolkitState::Launch& LaunchState() { return Toolkit::state().lumora; }
}  // namespace

std::vector<std::function<void()>>& Lumora::OnLumoraInitialized() { return LaunchState().OnLumoraInitialized; }

namespace {
// Their addresses, not their values, tell the two subscriptions apart.
const char kMaxInitializedKey = 0;
const char kSendAdDataKey = 0;
}  // namespace

bool Lumora::isInitialized() { return LaunchState().status.load() == InitializationStatus::Initialized; }

InitializationStatus Lumora::status() { return LaunchState().status.load(); }

void Lumora::AfterSceneLoad() {
  LaunchState().status = InitializationStatus::NotInitialized;
  LumoraSettings* settings = LumoraSettings::Instance();
  // Without settings the toolkit cannot start; the lookup has said why.
  if (!settings || !settings->initializeOnLaunch) return;
  // The delay is a routine, so it needs the dispatcher to run it; this method returns without
  // waiting.
  if (MainThreadDispatcher* dispatcher = MainThreadDispatcher::Instance()) {
    dispatcher->EnqueueRoutine([] { return InitializeAfterDelay(); });
  }
}

ar::Routine Lumora::InitializeAfterDelay() {
  LumoraSettings* settings = LumoraSettings::Instance();
  co_await ar::WaitForSeconds(settings ? settings->initializationDelay : 0.0f);
  InitializeImpl();
}

void Lumora::Initialize() {
  LumoraSettings* settings = LumoraSettings::Instance();
  if (!settings) return;
  // Refused because the automatic start is already scheduled, and a manual call would bypass its
  // delay.
  if (settings->initializeOnLaunch) {
    LumoraLogger::Warn("initializeOnLaunch is true. Please do not call Initialize() manually.");
    return;
  }
  InitializeImpl();
}

void Lumora::InitializeImpl() {
  if (LaunchState().status.load() != InitializationStatus::NotInitialized) {
    LumoraLogger::Warn("Lumora is already initialized or initializing!");
    return;
  }
  // Set before any SDK is called, so a further start during the wait for the mediation SDK is
  // turned away.
  LaunchState().status = InitializationStatus::Initializing;
  // The mediation SDK reports on its own thread, which cannot make the dispatcher's object: make
  // it now, on the main thread (a manual start may be its first use).
  MainThreadDispatcher::Instance();
  InitializeMaxSdk();
}

void Lumora::InitializeMaxSdk() {
  LumoraLogger::Info("Initializing MaxSdk...");
  sdk::AdMediation* max = Toolkit::sdks().mediation;
  if (!max) return;
  const sdk::HandlerKey key{&kMaxInitializedKey, 0};
  max->OnSdkInitializedEvent.Unsubscribe(key);
  // Subscribed before InitializeSdk so that a quick report is not missed; removing the key first
  // prevents a double call.
  max->OnSdkInitializedEvent.Subscribe(key, &Lumora::OnMaxSdkInitialized);
  max->SetSdkKey(Keys::LUMORA_MAX_KEY());
  max->InitializeSdk();
}

void Lumora::OnMaxSdkInitialized(const sdk::SdkConfiguration&) {
  // Runs on the mediation SDK's thread. The social and attribution starts make and destroy scene
  // objects, so they go behind the hand-over with the completion step, in the same order.
  MainThreadDispatcher* dispatcher = MainThreadDispatcher::Instance();
  if (!dispatcher) return;
  dispatcher->Enqueue([] {
    InitializeFacebook();
    InitializeSingularSDK();
    // Queued from inside this step so that completion comes after both starts have been made. It
    // does not wait for the social SDK's own completion.
    if (MainThreadDispatcher* d = MainThreadDispatcher::Instance()) d->Enqueue(&Lumora::CompleteInitialization);
  });
}

void Lumora::InitializeFacebook() {
  LumoraLogger::Info("Initializing Facebook SDK...");
  FacebookInitializer::Initialize();
}

void Lumora::InitializeSingularSDK() {
  LumoraLogger::Info("Initializing Singular SDK...");
  ar::World* world = Toolkit::world();
  // An object left from an earlier start is destroyed and the static pointer cleared before a new
  // one is made, so the pointer does not keep naming the old object.
  if (sdk::SingularSDK* existing = sdk::SingularSDK::instance.get()) {
    if (world) world->Destroy(&existing->gameObject());
    sdk::SingularSDK::instance = nullptr;
  }
  if (world) world->CreateGameObject("SingularSDKObject")->AddComponent<sdk::SingularSDK>();
  if (sdk::Attribution* singular = Toolkit::sdks().attribution) {
    singular->Initialize(Keys::LUMORA_SINGULAR_API_KEY(), Keys::LUMORA_SINGULAR_SECRET_KEY());
    singular->SkanRegisterAppForAdNetworkAttribution();
  }
}

void Lumora::CompleteInitialization() {
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
    const sdk::HandlerKey key{&kSendAdDataKey, 0};
    for (auto* event : {&max->Interstitial.OnAdRevenuePaidEvent, &max->Rewarded.OnAdRevenuePaidEvent,
                        &max->Banner.OnAdRevenuePaidEvent}) {
      // The same remove-then-add pattern as above: without it a repeated start would report each
      // ad's revenue to attribution twice.
      event->Unsubscribe(key);
      event->Subscribe(key, &SingularAdDataSender::SendAdData);
    }
  }
  if (MainThreadDispatcher* dispatcher = MainThreadDispatcher::Instance()) dispatcher->Enqueue(&Lumora::InitializeAdsManager);
  // Must come before the callbacks: EventTracker::Initialize checks isInitialized and would only
  // register itself again if the status were still Initializing.
  LaunchState().status = InitializationStatus::Initialized;
  LumoraSettings* settings = LumoraSettings::Instance();
  const LogLevel level = settings ? settings->logLevel.load() : LogLevel::Warning;
  const bool testMode = settings && settings->isTestMode;
  LumoraLogger::Info(std::string("\n================== Lumora ") + Version + " ==================\n    Log Level: " +
                     LogLevelName(level) + "\n    Test Mode: " + (testMode ? "True" : "False") +
                     "\n========================================================\n");
  if (!LaunchState().OnLumoraInitialized.empty()) {
    // The callbacks are moved to a local list first, so one that registers another callback does
    // not disturb this loop; the newcomer is not run in this pass.
    auto callbacks = std::move(LaunchState().OnLumoraInitialized);
    LaunchState().OnLumoraInitialized.clear();
    for (auto& callback : callbacks) {
      // Calling an empty std::function would throw and keep the remaining callbacks from running.
      if (callback) callback();
    }
  }
}

void Lumora::InitializeAdsManager() {
  // The manager is prepared in either case; the setting decides only whether the ad types are
  // initialised now or left for later.
  AdsManager::PrepareManager();
  AdSettings* ads = LumoraSettings::AdSettings();
  if (ads && ads->initializeOnLoad) AdsManager::Initialize(AdType::All);
}

void Lumora::PrepareSettings(AttAuthorizationStatus consentStatus) {
  // Only Authorized counts as consent; NotDetermined, Restricted and Denied are treated alike. The
  // value is stored first because the steps below read it back.
  Privacy::HAS_ATT_CONSENT() = consentStatus == AttAuthorizationStatus::Authorized;
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
    max->SetHasUserConsent(consentStatus == AttAuthorizationStatus::Authorized);
    max->SetDoNotSell(!Privacy::HAS_ATT_CONSENT());
    max->SetIsAgeRestrictedUser(false);
  }
  if (Privacy::HAS_ATT_CONSENT()) {
    AudienceNetworkSettings::SetDataProcessingOptions({});
  } else {
    AudienceNetworkSettings::SetDataProcessingOptions({"LDU"}, 0, 0);
  }
  // Gives "1YNN" with consent and "1YYN" without; the third character follows the do-not-sell flag
  // set above.
  Privacy::CCPA_STRING() = std::string("1") + "Y" + (Privacy::HAS_ATT_CONSENT() ? "N" : "Y") + "N";
  LumoraLogger::Debug("Is GDPR applicable?: " + std::to_string(Privacy::IS_GDPR_APPLICABLE()));
  LumoraLogger::Debug("GDPR string: " + Privacy::TCString());
  LumoraLogger::Debug("Privacy string: " + Privacy::CCPA_STRING());
}

}  // namespace Tarvik
