// The splash scene's script: the publisher's logo, optionally beside the studio's logo joined by
// a cross sign, then the game scene. Which studio logo and which scene come from the settings.
#pragma once

#include <memory>
#include <string>

#include "engine/reflect.h"
#include "engine/routine.h"
#include "engine/ui/graphic.h"

namespace Tarvik {

class LumoraSettings;

class SplashScreen final : public ar::Component {
  AR_COMPONENT(SplashScreen)
 public:
  ar::Ref<ar::Image> _tarvikLogoImage;
  ar::Ref<ar::Image> _crossImage;
  ar::Ref<ar::Image> _companyLogoImage;

  void Awake() override;
  void TransferToGameScene();

  // The settings read: the asset named in the scene (`_settings`), else the toolkit's instance.
  LumoraSettings* settings() const;

 private:
  std::shared_ptr<LumoraSettings> _settings;
  std::string _settingsPath;
};

// What the splash scene uses to leave: after `delay` seconds it opens the game scene.
class SplashTransition final : public ar::Component {
  AR_COMPONENT(SplashTransition)
 public:
  float delay = 2.5f;
  ar::Ref<SplashScreen> splash;

  void Start() override;

 private:
  ar::Routine Cor_Transfer();
};

}  // namespace Tarvik
