// The shipped game scene, loaded the way the game loads it (every engine, game and interface type
// registered, the real assets, saved preferences in memory, the fixed clock, a UI system and
// scripted pointer input), plus shortcuts to its interface.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/assets.h"
#include "engine/engine_types.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/reflect.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"
#include "game/game_types.h"
#include "sdk/attribution.h"
#include "toolkit/EventTracker.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/toolkit.h"
#include "ui/UI_Manager.h"
#include "ui/game_ui_types.h"

namespace game_ui_test {

inline constexpr double kFrame = 1.0 / 60.0;

// Install attribution as the toolkit sees it: the clears of stages 10, 20 and 30 reach it at once.
class RecordingAttribution final : public sdk::Attribution {
 public:
  void Initialize(const std::string&, const std::string&) override {}
  bool IsInitialized() const override { return true; }
  void Event(const std::string& name) override { events.push_back(name); }
  void AdRevenue(const sdk::AdRevenueRecord&) override {}
  void SkanRegisterAppForAdNetworkAttribution() override {}
  std::vector<std::string> events;
};

class GameUiScene : public ::testing::Test {
 protected:
  GameUiScene() : capture(log), prefs(ar::Prefs::InMemory(log)) {
    log.SetEchoToStderr(false);
    ar::RegisterEngineTypes(types);
    RegisterGameTypes(types);
    ::RegisterUiTypes(types);
    assets = std::make_unique<ar::AssetStore>(AR_TEST_ASSETS, types, log);
    ar::RegisterEngineLoaders(*assets);
    scenes = std::make_unique<ar::AssetSceneSource>(*assets);
    world = std::make_unique<ar::World>(log, std::make_unique<ar::FixedClock>(kFrame));
    world->SetSceneSource(scenes.get());
    world->SetService<ar::AssetStore>(assets.get());
    world->SetService<ar::Prefs>(&prefs);
    world->SetService<ar::TypeRegistry>(&types);
    if (const ar::ProjectSettings* settings = assets->projectSettings()) settings->ApplyTo(*world);
    // Stage reports queue up in this world's analytics facade while the toolkit is not started.
    Tarvik::ToolkitHost host;
    host.world = world.get();
    Tarvik::Toolkit::Bind(host);
    world->SetInputSource(&input);
    ui_system = std::make_unique<ar::UiSystem>(*world);
  }

  ~GameUiScene() override {
    Tarvik::Toolkit::Uninstall();
    ui_system.reset();
    world.reset();
  }

  // Binds the toolkit to this world without starting it: attribution records, and the ads
  // facade's informational lines (an interstitial asked for before any ad unit exists) are logged.
  void BindToolkit() {
    Tarvik::ToolkitHost host;
    host.world = world.get();
    host.sdks.attribution = &attribution;
    Tarvik::Toolkit::Bind(host);
    auto settings = std::make_unique<Tarvik::LumoraSettings>();
    settings->logLevel = Tarvik::LogLevel::Info;
    Tarvik::LumoraSettings::Use(std::move(settings));
  }
  int LinesContaining(std::string_view fragment) const {
    int n = 0;
    for (const auto& line : capture.Lines()) n += line.text.find(fragment) != std::string::npos;
    return n;
  }

  // Loads the game scene and runs its first frame (every Start, so the interface is set up).
  void Load() {
    ASSERT_TRUE(world->LoadSceneNow("Game")) << Errors();
    world->Frame();
  }

  UI_Manager& Ui() { return *UI_Manager::Of(Game_Manager::instance.get()); }
  Player_Move& Runner() { return *Ui()._player; }
  Game_Manager& Manager() { return *Game_Manager::instance; }

  // Any object of the scene by hierarchy path, active or not; fails the test when missing.
  ar::GameObject& At(std::string_view path) {
    ar::GameObject* g = world->Find(path);
    if (!g) {
      ADD_FAILURE() << "no object at " << path;
      throw std::runtime_error("missing object");
    }
    return *g;
  }
  bool Active(std::string_view path) { return At(path).activeInHierarchy(); }
  bool ActiveSelf(std::string_view path) { return At(path).activeSelf(); }
  const std::string& TextAt(std::string_view path) { return At(path).GetComponent<ar::Text>()->text; }
  ar::RectTransform& RectAt(std::string_view path) { return *At(path).GetComponent<ar::RectTransform>(); }
  bool Interactable(std::string_view path) { return At(path).GetComponent<ar::Button>()->interactable; }

  // A click as automation makes it; false (with the reason in the failure) when refused.
  bool Click(std::string_view path) {
    std::string why;
    const bool ok = ar::UiSystem::ClickPath(*world, path, &why);
    if (!ok) last_refusal = why;
    return ok;
  }
  // A real finger: press on the centre of the object's rectangle in one frame, release in the next.
  void Tap(std::string_view path) {
    ui_system->Layout();
    const ar::Rect r = RectAt(path).screenRect();
    const ar::Vec2 p = ui_system->ScreenToReference(r.center());
    input.PointerDown(p);
    world->Frame();
    input.PointerUp(p);
    world->Frame();
  }
  void Frames(int n) { world->RunFrames(n); }
  void Seconds(double s) { world->RunFrames(static_cast<int>(s / kFrame + 0.5)); }

  std::string Errors() const {
    std::string out;
    for (const auto& line : capture.Lines()) {
      if (line.channel == ar::LogChannel::Error || line.channel == ar::LogChannel::Exception) out += line.text + "\n";
    }
    return out;
  }
  // Errors other than the ones every scene load gives while a piece of content is still missing.
  std::string UnexpectedErrors() const {
    std::string out;
    for (const auto& line : capture.Lines()) {
      if (line.channel != ar::LogChannel::Error && line.channel != ar::LogChannel::Exception) continue;
      if (line.text.find("Stage_Stack/") != std::string::npos) continue;
      out += line.text + "\n";
    }
    return out;
  }

  ar::Log log;
  ar::CaptureSink capture;
  ar::TypeRegistry types;
  ar::Prefs prefs;
  std::unique_ptr<ar::AssetStore> assets;
  std::unique_ptr<ar::AssetSceneSource> scenes;
  ar::ScriptedInput input;
  std::unique_ptr<ar::World> world;
  std::unique_ptr<ar::UiSystem> ui_system;
  std::string last_refusal;
  RecordingAttribution attribution;
};

// Paths of the interface in the shipped scene.
inline constexpr const char* kReady = "Canvas/Base_UI_Panel/Ready_Panel";
inline constexpr const char* kMoneyButton = "Canvas/Base_UI_Panel/Ready_Panel/Money_Button";
inline constexpr const char* kFeverButton = "Canvas/Base_UI_Panel/Ready_Panel/Fever_Button";
inline constexpr const char* kMagnetButton = "Canvas/Base_UI_Panel/Ready_Panel/Magnet_Button";
inline constexpr const char* kInGame = "Canvas/InGame_Panel";
inline constexpr const char* kEnd = "Canvas/End_Panel";
inline constexpr const char* kDrawer = "Canvas/Base_UI_Panel/Ready_Panel/Setting_Frame/Setting_Img";
inline constexpr const char* kSettingButton = "Canvas/Base_UI_Panel/Ready_Panel/Setting_Frame/Setting_Img/Setting_Button";
inline constexpr const char* kSoundButton = "Canvas/Base_UI_Panel/Ready_Panel/Setting_Frame/Setting_Img/Sound_Button";
inline constexpr const char* kVibButton = "Canvas/Base_UI_Panel/Ready_Panel/Setting_Frame/Setting_Img/Vib_Button";

}  // namespace game_ui_test
