/*
 * Lays out the splash logos once and opens the game scene when told to. Awake picks between two
 * layouts, depending on whether a company logo sprite loads. SplashTransition waits out its delay
 * in a coroutine and then calls TransferToGameScene on the splash it refers to. Both steps get
 * their settings through settings(), so they follow the same source.
 */
#include "toolkit/SplashScreen.h"

#include "engine/ui/rect_transform.h"
#include "engine/world.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

namespace {

// A logo's lettering and marks are drawn by graphics below its image; they go with it, or a
// hidden logo would leave its name printed over the one that remains.
void HideArtwork(ar::Image& image) {
  image.SetEnabled(false);
  for (ar::Graphic* g : image.gameObject().GetComponentsInChildren<ar::Graphic>(true)) g->SetEnabled(false);
}

}  // namespace

void SplashScreen::Reflect(ar::FieldTable<SplashScreen>& t) {
  t.Property<std::string>(
      "_settings", [](const SplashScreen& s) { return s._settingsPath; },
      [](SplashScreen& s, const std::string& path) {
        s._settingsPath = path;
        // The old settings go first, so an empty path, missing resources or an unreadable asset
        // makes settings() fall back to the toolkit's instance.
        s._settings.reset();
        Resources* resources = Toolkit::resources();
        if (path.empty() || !resources) return;
        if (const Json* json = resources->LoadJson(path)) s._settings = LumoraSettings::FromJson(*json, path, Toolkit::log());
      });
  t.Field("_tarvikLogoImage", &SplashScreen::_tarvikLogoImage);
  t.Field("_crossImage", &SplashScreen::_crossImage);
  t.Field("_companyLogoImage", &SplashScreen::_companyLogoImage);
  t.Method("TransferToGameScene", &SplashScreen::TransferToGameScene);
}

LumoraSettings* SplashScreen::settings() const { return _settings ? _settings.get() : LumoraSettings::Instance(); }

void SplashScreen::Awake() {
  LumoraSettings* s = settings();
  std::shared_ptr<const ar::Sprite> logo;
  if (s && !s->companyLogo.empty()) {
    if (Resources* resources = Toolkit::resources()) logo = resources->LoadSprite(s->companyLogo);
  }
  if (logo) {
    // The cross and the publisher's logo stay as the scene placed them.
    _companyLogoImage->sprite = logo;
    return;
  }
  HideArtwork(*_companyLogoImage);
  HideArtwork(*_crossImage);
  auto* rt = _tarvikLogoImage->GetComponent<ar::RectTransform>();
  if (!rt) return;
  // The remaining logo is placed by half its own height: a height of 200 gives the anchored
  // position (0, -100).
  rt->SetAnchoredPosition({0, -rt->rect().height * 0.5f});
}

void SplashScreen::TransferToGameScene() {
  LumoraSettings* s = settings();
  if (!s || s->gameSceneName.empty()) {
    LumoraLogger::Error("SplashScreen has no game scene to open: gameSceneName is empty");
    return;
  }
  world().LoadScene(s->gameSceneName);
}

void SplashTransition::Reflect(ar::FieldTable<SplashTransition>& t) {
  t.Field("delay", &SplashTransition::delay);
  t.Field("splash", &SplashTransition::splash);
}

void SplashTransition::Start() { StartCoroutine(Cor_Transfer()); }

ar::Routine SplashTransition::Cor_Transfer() {
  co_await ar::WaitForSeconds(delay);
  // `splash` must be set in the scene, as it is used here without a check.
  splash->TransferToGameScene();
}

}  // namespace Tarvik
