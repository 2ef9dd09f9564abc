// The social SDK: is it initialised, an asynchronous start with a completion callback (on the
// SDK's thread), and the app-activation event. The stand-in can be set to come up, to fail
// (the completion runs but the SDK stays down) or to throw from its calls.
// Depends on: sim_hub.h, sim_config.h.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "sdk/sim_config.h"
#include "sdk/sim_hub.h"

namespace sdk {

class Social {
 public:
  virtual ~Social() = default;
  virtual bool IsInitialized() const = 0;
  virtual void Init(std::function<void()> onInitComplete) = 0;
  virtual void ActivateApp() = 0;
};

class SimSocial final : public Social {
 public:
  SimSocial(Hub& hub, const SocialSim& config);

  bool IsInitialized() const override;
  void Init(std::function<void()> onInitComplete) override;
  void ActivateApp() override;

  int activations() const { return activations_.load(); }
  int initCalls() const { return init_calls_.load(); }
  void SetConfig(const SocialSim& config);

 private:
  Lane& lane_;
  mutable std::mutex mutex_;
  SocialSim config_;
  std::atomic<bool> initialized_{false};
  std::atomic<int> activations_{0};
  std::atomic<int> init_calls_{0};
};

}  // namespace sdk
