// Forwards the application's pause and resume to the audio-logo SDK.
#pragma once

#include "engine/reflect.h"
#include "toolkit/ads/PlayOn.h"

namespace Tarvik {

class PlayOn::ApplicationLifecycleTracker final : public ar::Component {
  AR_COMPONENT(ApplicationLifecycleTracker)
 public:
  void OnApplicationPause(bool paused) override;
};

}  // namespace Tarvik
