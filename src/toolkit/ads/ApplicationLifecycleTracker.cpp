/*
 * Logs each pause change, then passes it on only if the audio-logo SDK is present and reports a
 * pause handler; otherwise the log line is all that happens.
 */
#include "toolkit/ads/ApplicationLifecycleTracker.h"

#include "toolkit/LumoraLogger.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

void PlayOn::ApplicationLifecycleTracker::Reflect(ar::FieldTable<ApplicationLifecycleTracker>&) {}

void PlayOn::ApplicationLifecycleTracker::OnApplicationPause(bool paused) {
  LumoraLogger::Info(std::string("PlayOn OnApplicationPause(") + (paused ? "True" : "False") + ")");
  sdk::AudioLogoAds* odeeo = Toolkit::sdks().audioLogo;
  if (odeeo && odeeo->HasApplicationPauseHandler()) odeeo->OnApplicationPause(paused);
}

}  // namespace Tarvik
