/*
 * Ties the audio logo to this component's rectangle and then destroys the component. Start tries
 * at once and, if refused, waits for the SDK's initialization to finish and tries one more time.
 */
#include "toolkit/ads/PlayOnAnchor.h"

#include "engine/world.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/MainThreadDispatcher.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

void PlayOnAnchor::Reflect(ar::FieldTable<PlayOnAnchor>& t) { t.Field("_anchor", &PlayOnAnchor::_anchor); }

void PlayOnAnchor::Awake() {
  _rt = GetComponent<ar::RectTransform>();
  _canvas = GetComponentInParent<ar::Canvas>();
  if (!_canvas) LumoraLogger::Error("PlayOnAnchor must be a descendant of Canvas!");
}

void PlayOnAnchor::Start() {
  if (AdsManager::LinkLogoToRectTransform(_anchor, _rt.get(), _canvas.get())) {
    world().Destroy(this);
    return;
  }
  sdk::AudioLogoAds* odeeo = Toolkit::sdks().audioLogo;
  if (!odeeo) return;
  const sdk::HandlerKey key{this, 0};
  // Clears an earlier subscription under the same key before adding the new one.
  odeeo->OnInitializationFinished.Unsubscribe(key);
  std::shared_ptr<Link> self = _self;
  // Captures the link rather than the component, which may be destroyed before the main thread
  // runs this; OnDestroy empties the link.
  odeeo->OnInitializationFinished.Subscribe(key, HandOverToMainThread<>([self] {
    if (self->anchor) self->anchor->LinkLogoToRectTransform();
  }));
}

void PlayOnAnchor::LinkLogoToRectTransform() {
  AdsManager::LinkLogoToRectTransform(_anchor, _rt.get(), _canvas.get());
  // Destroyed whatever the second attempt returned, so no third follows.
  world().Destroy(this);
}

void PlayOnAnchor::OnDisable() {
  if (sdk::AudioLogoAds* odeeo = Toolkit::sdks().audioLogo) odeeo->OnInitializationFinished.Unsubscribe({this, 0});
}

void PlayOnAnchor::OnDestroy() { _self->anchor = nullptr; }

}  // namespace Tarvik
