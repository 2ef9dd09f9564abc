// The toolkit's test scene: buttons that start the ads facade, show and hide each format, disable
// formats, place the audio logo, send stage events, open the mediation debugger, ask for a review
// and open the app settings. Each frame it relabels the ad buttons and says whether they can be
// pressed; a full-screen overlay covers the screen while a full-screen ad shows.
#pragma once

#include "engine/reflect.h"
#include "engine/ui/controls.h"
#include "engine/ui/rect_transform.h"

namespace Tarvik {

class LumoraTestScript final : public ar::Component {
  AR_COMPONENT(LumoraTestScript)
 public:
  ar::Ref<ar::GameObject> _bigBadCanvas;
  ar::Ref<ar::RectTransform> _playonAdUnitAnchor;
  ar::Ref<ar::Button> _initializeAdsManagerButton;
  ar::Ref<ar::Button> _showInterstitialButton;
  ar::Ref<ar::Button> _showRewardedButton;
  ar::Ref<ar::Button> _showBannerButton;
  ar::Ref<ar::Button> _hideBannerButton;

  void Start() override;
  void Update() override;
  // The subscriptions to the facade's class-wide events go with the script.
  void OnDestroy() override;

  void Ads_InitializeAdsManager();
  void Ads_ShowIS();
  void Ads_ShowRV();
  void Ads_ShowBN();
  void Ads_HideBN();
  void Ads_SetPlayOnPos();
  void Ads_ShowPlayOn();
  void Ads_HidePlayOn();
  void Ads_DisableIS();
  void Ads_DisableRV();
  void Ads_DisableBN();
  void Events_TryStage(int stageNum);
  void Events_ClearStage(int stageNum);
  void Show_MediationDebugger();
  void Show_Review();
  void OpenAppSettings();

 private:
  void HideInitializeAdsManagerButton();
  void OnRewarededReady();
  void ShowBadCanvas();
  void HideBadCanvasAfterAd();
  void Unsubscribe();
};

}  // namespace Tarvik
