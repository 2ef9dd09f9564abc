/*
 * Simulates a social SDK whose start completes later on its own hub lane. Init copies the settings
 * under the lock, then posts the completion with the configured delay; the other calls read the
 * settings under the same lock, so SetConfig may run alongside them.
 */
#include "sdk/social.h"

#include <stdexcept>

#include "sdk/activity.h"

namespace sdk {

SimSocial::SimSocial(Hub& hub, const SocialSim& config) : lane_(hub.AddLane("social")), config_(config) {}

bool SimSocial::IsInitialized() const {
  std::lock_guard lock(mutex_);
  if (config_.mode == SocialMode::Throw) throw std::runtime_error("social SDK: simulated failure in IsInitialized");
  return initialized_.load();
}

void SimSocial::Init(std::function<void()> onInitComplete) {
  SocialSim config;
  {
    std::lock_guard lock(mutex_);
    config = config_;
  }
  ++init_calls_;
  activity::Request("social", "Init");
  if (config.mode == SocialMode::Throw) throw std::runtime_error("social SDK: simulated failure in Init");
  // The outcome is fixed when Init is called: a later SetConfig doesn't alter a pending start. The
  // flag is set before the callback, which therefore already sees the SDK as up.
  lane_.Post(config.init_delay, [this, ok = config.mode == SocialMode::Ok, done = std::move(onInitComplete)] {
    if (ok) initialized_ = true;
    activity::Callback("social", "Init");
    if (done) done();
  });
}

void SimSocial::ActivateApp() {
  activity::Request("social", "ActivateApp");
  std::lock_guard lock(mutex_);
  if (config_.mode == SocialMode::Throw) throw std::runtime_error("social SDK: simulated failure in ActivateApp");
  ++activations_;
}

void SimSocial::SetConfig(const SocialSim& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

}  // namespace sdk
