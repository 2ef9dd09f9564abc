// Pins the audio logo to the UI rectangle of its element. At start it asks the ads facade to link
// the logo there; if that cannot happen yet it tries once more when the audio-logo SDK finishes
// initialising, then removes itself whatever the result.
#pragma once

#include <memory>

#include "engine/reflect.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "sdk/audio_logo_ads.h"

namespace Tarvik {

class PlayOnAnchor final : public ar::Component {
  AR_COMPONENT(PlayOnAnchor)
 public:
  sdk::LogoPosition _anchor = sdk::LogoPosition::TopLeft;

  void Awake() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void LinkLogoToRectTransform();

  struct Link {
    PlayOnAnchor* anchor = nullptr;
  };
  ar::Ref<ar::RectTransform> _rt;
  ar::Ref<ar::Canvas> _canvas;
  std::shared_ptr<Link> _self = std::make_shared<Link>(Link{this});
};

}  // namespace Tarvik
