// The in-game ad SDK: places ads on surfaces inside the 3D scene, so it needs the camera that
// draws the scene. The toolkit passes a user-data record (consent string, GDPR-applied value,
// US privacy string), initialises it with a key, a platform mode and a restrict-user-data flag,
// sets its main camera and terminates it. The stand-in keeps what it was given for tests and the
// test panel; the key is kept only as "given or not".
// Depends on: engine render/camera.h (the camera type).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/ref.h"

namespace ar {
class Camera;
}

namespace sdk {

struct UserData {
  UserData() = default;
  UserData(std::string consentString, int32_t gdprApplies, std::string usPrivacy)
      : consentString(std::move(consentString)), gdprApplies(gdprApplies), usPrivacy(std::move(usPrivacy)) {}
  std::string consentString;
  int32_t gdprApplies = 0;
  std::string usPrivacy;
};

enum class PlatformMode : int32_t { Mobile = 0, AugmentedReality = 1, VirtualReality = 2 };

class InGameAds {
 public:
  virtual ~InGameAds() = default;
  // `features` may be none: the SDK's default feature set.
  virtual void Init(const std::string& apiKey, PlatformMode mode, bool restrictUserData, const UserData& userData,
                    const std::vector<std::string>* features) = 0;
  virtual void SetMainCamera(ar::Camera* camera) = 0;
  virtual void Terminate() = 0;
};

class SimInGameAds final : public InGameAds {
 public:
  void Init(const std::string& apiKey, PlatformMode mode, bool restrictUserData, const UserData& userData,
            const std::vector<std::string>* features) override;
  void SetMainCamera(ar::Camera* camera) override;
  void Terminate() override;

  struct State {
    bool initialized = false;
    int inits = 0;
    int terminations = 0;
    bool hadKey = false;
    PlatformMode mode = PlatformMode::Mobile;
    bool restrictUserData = false;
    UserData userData;
    bool hadFeatures = false;
    ar::Camera* camera = nullptr;
    int cameraSets = 0;
  };
  State state() const;

 private:
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace sdk
