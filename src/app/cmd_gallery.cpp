// `aisle-rush gallery --out DIR`: every screen a player sees, rendered in the real window on the
// fixed clock from fresh progress and written as PNGs with stable names, plus labelled contact
// sheets. It is how the game's look is reviewed: run it before and after a change and compare.
//
// The order is a first launch: the splash, the consent form (and its options page) over the
// game, the start panel, settings, upgrades, both skin-shop pages and a rewarded-ad unlock; then
// the autopilot plays each stage while the gallery keeps its early, mid, goal, cash-in and end
// moments; then the result panel cleared and failed (the capture keys), and the toolkit's test
// panel scene. Every frame runs as it would; only the kept ones are drawn.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/autoplay.h"
#include "app/cli.h"
#include "app/contact_sheet.h"
#include "app/game_session.h"
#include "app/toolkit_session.h"
#include "app/window_view.h"
#include "engine/reflect.h"
#include "engine/ui/controls.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"
#include "game/Player_Move.h"
#include "sdk/window_presenters.h"
#include "toolkit/ads/AdsManager.h"
#include "ui/UI_Manager.h"

namespace ar::app {

namespace {

namespace fs = std::filesystem;

constexpr int kStages = 10;
constexpr const char* kOverlay = sdk::WindowPresenters::kOverlayName;
// Frames, at the fixed clock's 60 a second.
constexpr int kSplashFrames = 50;
constexpr int kFormWait = 900;
constexpr int kSettle = 30;
constexpr int kEarly = 60;
constexpr int kGoalDelay = 20;
// The cash-in is kept just before the result panel comes in over it: by then a tower's blocks
// have risen (a one-second rise that starts with the panel's delay), a treasure box is open and a
// checkout's board has counted up.
constexpr int kCashInBeforePanel = 5;
constexpr int kEndDelay = 240;
constexpr int kResultDelay = 240;
constexpr int kConfettiDelay = 110;  // the panel opens after a second, the burst 0.3 s later
constexpr int kStageLimit = 300 * 60;
// Over the runner, clear of the start panel's buttons (reference pixels).
constexpr Vec2 kRunnerSpot{540, 1150};

class Gallery {
 public:
  Gallery(GameSession& session, WindowView& view, fs::path out)
      : session_(session), world_(session.world()), view_(view), out_(std::move(out)), sink_(session.app().log) {}

  World& world() { return world_; }
  bool ok() const { return failures_ == 0; }
  // What each picture shows, for reviews and for tests that check a picture is the right screen:
  // {"shots": [{"name", "file", "frame", "scene", "runner", "height", "carts_at_line", "texts"}]},
  // the runner's height and the train it brought to a tower's line telling how far it climbed.
  bool WriteManifest(std::string& error) const {
    const fs::path file = out_ / "gallery.json";
    std::ofstream out(file, std::ios::trunc);
    out << Json{{"shots", manifest_}}.dump(1) << "\n";
    if (!out) error = "cannot write '" + file.string() + "'";
    return static_cast<bool>(out);
  }
  int shots() const { return shots_; }

  // Runs frames without drawing them.
  void Step(int frames) {
    for (int i = 0; i < frames; ++i) Frame();
  }
  // Runs frames until `done` holds (checked after each); false after `limit` frames.
  bool StepUntil(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  // Draws the next frame and keeps it as DIR/name.png, on `sheet`.
  void Shoot(const std::string& name, ContactSheet& sheet) {
    pending_ = name;
    pending_sheet_ = &sheet;
    Frame();
  }
  void Fail(const std::string& why) {
    std::fprintf(stderr, "aisle-rush gallery: %s\n", why.c_str());
    ++failures_;
  }
  bool Click(const std::string& path) {
    std::string why;
    if (UiSystem::ClickPath(world_, path, &why)) return true;
    Fail("cannot press " + path + ": " + why);
    return false;
  }
  // A press the screen may refuse (a card the money does not cover): said, not a failure.
  void TryClick(const std::string& path) {
    std::string why;
    if (!UiSystem::ClickPath(world_, path, &why)) std::printf("note: %s\n", why.c_str());
  }
  void Type(const std::string& key) {
    session_.input().Type(key);
    Frame();
  }
  // A finger's tap at a point of the 1080 x 1920 reference screen, down in one frame, up the next.
  void Tap(Vec2 at) {
    session_.input().PointerDown(at);
    Frame();
    session_.input().PointerUp(at);
    Frame();
  }
  // Frames are the autoplay's while it plays (it steers before each), the gallery's own otherwise.
  void DriveWith(Autoplay* autoplay) { autoplay_ = autoplay; }
  void BeforeFrame() { view_.BeforeFrame(sink_, !pending_.empty()); }
  void AfterFrame() {
    if (pending_.empty()) return;
    const std::string path = (out_ / (pending_ + ".png")).string();
    std::string error;
    if (CaptureShot(view_, path, world_.time().frameCount(), error)) {
      pending_sheet_->Add(pending_, view_.pixels(), view_.shotWidth(), view_.shotHeight());
      ++shots_;
      manifest_.push_back(Describe(pending_));
    } else {
      Fail(error);
    }
    pending_.clear();
  }

 private:
  void Frame() {
    if (autoplay_) {
      autoplay_->Frame();
      return;
    }
    BeforeFrame();
    world_.Frame();
    AfterFrame();
  }

  Json Describe(const std::string& name) const {
    Json texts = Json::array();
    for (const Text* t : world_.FindObjectsOfType<Text>()) {
      if (t->enabled() && !t->text.empty() && t->color.a > 0.05f) texts.push_back(t->text);
    }
    const GameObject* player = world_.FindWithTag("Player");
    const Player_Move* runner = player ? player->GetComponent<Player_Move>() : nullptr;
    return Json{{"name", name},
                {"file", name + ".png"},
                {"frame", world_.time().frameCount()},
                {"scene", world_.activeSceneName()},
                {"runner", runner ? EnumNames<Player_Move::State>::names[static_cast<size_t>(runner->state)] : ""},
                {"height", runner ? runner->transform().position().y : 0.0f},
                {"carts_at_line", runner ? runner->_ending_Count : 0},
                {"texts", texts}};
  }

  GameSession& session_;
  World& world_;
  WindowView& view_;
  fs::path out_;
  // The window's own events (focus, a stray pointer) go here, so nothing outside the script
  // reaches the game and every run draws the same pictures.
  World sink_;
  std::string pending_;
  ContactSheet* pending_sheet_ = nullptr;
  Autoplay* autoplay_ = nullptr;
  int failures_ = 0;
  int shots_ = 0;
  Json manifest_ = Json::array();
};

bool Exists(World& world, const std::string& path) {
  GameObject* g = world.Find(path);
  return g && g->activeInHierarchy();
}

std::string Two(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

// The panels of a first launch, in the order a player meets them.
void ShootScreens(Gallery& g, ContactSheet& sheet) {
  World& w = g.world();
  g.Step(kSplashFrames);
  g.Shoot("splash", sheet);

  const std::string form = std::string(kOverlay) + "/Consent";
  if (!g.StepUntil([&] { return Exists(w, form) && w.FindObjectOfType<UI_Manager>(); }, kFormWait)) {
    g.Fail("the consent form did not appear within " + std::to_string(kFormWait) + " frames");
  } else {
    g.Step(kSettle);
    g.Shoot("consent", sheet);
    g.Click(form + "/Card/Main/Manage options");
    g.Step(2);
    g.Click(form + "/Card/Options/Analytics/Switch");
    g.Step(2);
    g.Shoot("consent_options", sheet);
    g.Click(form + "/Card/Options/Save choices");
  }
  // The banner comes once the ad SDK is up.
  g.Step(3 * kSettle);

  UI_Manager* ui = w.FindObjectOfType<UI_Manager>();
  if (!ui) {
    g.Fail("the game scene has no UI_Manager");
    return;
  }
  g.Shoot("start_panel", sheet);

  if (ui->Setting_Button && g.Click(detail::PathOf(ui->Setting_Button->gameObject()))) {
    g.Step(kSettle);
    g.Shoot("settings", sheet);
    g.Click(detail::PathOf(ui->Setting_Button->gameObject()));
    g.Step(kSettle);
  } else {
    g.Fail("the start panel has no settings button");
  }

  // Money for the cards, one capture key a frame.
  for (int i = 0; i < 3; ++i) g.Type("6");
  g.Step(kSettle);
  g.Shoot("upgrades", sheet);
  if (!ui->UpgradeButton.empty() && ui->UpgradeButton[0]) {
    g.TryClick(detail::PathOf(ui->UpgradeButton[0]->gameObject()));
    g.Step(6);
    g.Shoot("upgrade_bought", sheet);
  } else {
    g.Fail("the start panel has no upgrade cards");
  }
  g.Step(kSettle);

  ui->Skin_PanelOnOff();
  g.Step(kSettle);
  g.Shoot("shop_page1", sheet);
  if (ui->Page_Button.size() >= 2 && ui->Page_Button[1]) {
    g.Click(detail::PathOf(ui->Page_Button[1]->gameObject()));
    g.Step(kSettle);
    g.Shoot("shop_page2", sheet);
    if (ui->Page_Button[0]) g.Click(detail::PathOf(ui->Page_Button[0]->gameObject()));
    g.Step(kSettle);
  } else {
    g.Fail("the skin shop has no page buttons");
  }

  // The unlock of the second skin: a rewarded test ad.
  if (!g.StepUntil([] { return Tarvik::AdsManager::IsRewardedReady(); }, 60 * 60)) {
    g.Fail("no rewarded ad was ready within a minute");
  } else if (ui->Skin_Button.size() >= 2 && ui->Skin_Button[1] && ui->Skin_Button[1]->transform().childCount() > 2) {
    g.Click(detail::PathOf(ui->Skin_Button[1]->transform().GetChild(2)->gameObject()));
    const std::string ad = std::string(kOverlay) + "/Test Ad";
    if (g.StepUntil([&] { return Exists(w, ad); }, 120)) {
      g.Step(kSettle);
      g.Shoot("rewarded_unlock", sheet);
      // Watched to the end, so it pays, then closed.
      g.Step(16 * 60);
      g.Click(ad + "/Close");
      g.Step(kSettle);
      g.Shoot("shop_unlocked", sheet);
    } else {
      g.Fail("the skin's unlock control showed no rewarded ad");
    }
  } else {
    g.Fail("the skin shop has no unlock control on its second skin");
  }
  ui->Skin_PanelOnOff();
  g.Step(kSettle);
  // The stages are played from no money and no upgrades, like the autoplay's.
  g.Type("8");
  g.Step(2);
}

// One stage by the autopilot, keeping its five moments; the interstitials that come between
// stages are closed as a player would close them.
void ShootStage(Gallery& g, Autoplay& autoplay, int stage, ContactSheet& sheet) {
  World& w = g.world();
  Player_Move* r = autoplay.runner();
  if (!r || r->Stage_Level != stage || !r->Current_Stage) {
    if (!autoplay.JumpTo(stage)) {
      g.Fail("stage " + std::to_string(stage) + " could not be built");
      return;
    }
    r = autoplay.runner();
  }
  Ref<Player_Move> runner(r);
  GameObject* built = r->Current_Stage.get();
  const UI_Manager* ui = w.FindObjectOfType<UI_Manager>();
  const std::string prefix = "stage" + Two(stage) + "_";
  int64_t started = -1, goal = -1, result = -1;
  const int panel_frames = ui ? static_cast<int>(ui->Ending_Panel_Interval * 60.0f + 0.5f) : 60;
  bool early = false, mid = false, at_goal = false, cash_in = false;
  const std::string ad = std::string(kOverlay) + "/Test Ad";
  bool end = false;
  autoplay.bot().SetContinueAfterResult(false);
  g.DriveWith(&autoplay);
  for (int frame = 0; frame < kStageLimit && runner; ++frame) {
    const int64_t now = w.time().frameCount();
    const Player_Move::State s = runner->state;
    if (started < 0 && s != Player_Move::State::Ready) started = now;
    if (goal < 0 && (s == Player_Move::State::Ending1 || s == Player_Move::State::Ending2 ||
                     s == Player_Move::State::Finish)) {
      goal = now;
    }
    if (result < 0 && runner->resultPanelCalls() > 0) result = now;

    const float progress = ui && ui->Race_Slider ? ui->Race_Slider->normalizedValue() : 0;
    if (!early && started >= 0 && now - started >= kEarly) {
      early = true;
      g.Shoot(prefix + "early", sheet);
    } else if (early && !mid && (progress >= 0.5f || goal >= 0)) {
      mid = true;
      g.Shoot(prefix + "mid", sheet);
    } else if (mid && !at_goal && goal >= 0 && now - goal >= kGoalDelay) {
      at_goal = true;
      g.Shoot(prefix + "goal", sheet);
    } else if (at_goal && !cash_in && result >= 0 && now - result >= panel_frames - kCashInBeforePanel) {
      cash_in = true;
      g.Shoot(prefix + "cashin", sheet);
    } else if (cash_in && result >= 0 && now - result >= kEndDelay) {
      g.Shoot(prefix + "end", sheet);
      end = true;
      break;
    } else {
      g.Step(1);
    }
    if (Exists(w, ad)) g.Click(ad + "/Close");
  }
  if (result < 0) {
    g.Fail("stage " + std::to_string(stage) + " did not reach its result panel");
  } else if (!end) {
    g.Fail("stage " + std::to_string(stage) + ": the result panel went before its picture");
  }
  sheet.EndRow();
  autoplay.bot().SetContinueAfterResult(true);
  // The autopilot closes the panel, which builds the next stage.
  g.StepUntil([&] {
    if (Exists(w, ad)) g.Click(ad + "/Close");
    return !runner || runner->Current_Stage.get() != built;
  }, 60 * 60);
  g.DriveWith(nullptr);
}

// The result panel both ways, opened by the capture keys on a fresh scene once the run has
// started, so it comes in over the run as it does at a stage's end, not over the start panel.
void ShootResults(Gallery& g, GameSession& session, ContactSheet& sheet) {
  const std::pair<const char*, const char*> results[] = {{"y", "result_cleared"}, {"u", "result_failed"}};
  for (const auto& [key, name] : results) {
    if (!session.LoadGameScene()) {
      g.Fail("the game scene did not load again");
      return;
    }
    g.Step(kSettle);
    g.Tap(kRunnerSpot);
    const GameObject* player = g.world().FindWithTag("Player");
    const Player_Move* runner = player ? player->GetComponent<Player_Move>() : nullptr;
    if (!runner || runner->state != Player_Move::State::Wait) g.Fail("the tap on the start panel did not start the run");
    g.Type(key);
    if (std::string_view(key) == "y") {
      // The clear's confetti is in the air for a couple of seconds after the banner lands.
      g.Step(kConfettiDelay);
      g.Shoot("result_confetti", sheet);
      g.Step(kResultDelay - kConfettiDelay);
    } else {
      g.Step(kResultDelay);
    }
    g.Shoot(name, sheet);
  }
}

int RunGallery(const Invocation& inv) {
  const std::string* out_arg = inv.Value("--out");
  if (!out_arg || out_arg->empty()) {
    std::fprintf(stderr, "aisle-rush gallery: --out DIR names the folder for the pictures\n");
    return kExitUsage;
  }
  int first = 1, last = kStages;
  if (const std::string* stages = inv.Value("--stages")) {
    std::string error;
    if (!ParseStageRange(*stages, kStages, first, last, error)) {
      std::fprintf(stderr, "aisle-rush gallery: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  int64_t seed = 1;
  if (!inv.Int("--seed", seed, 0, 0xffffffffLL)) return kExitUsage;
  const fs::path out = *out_arg;
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec || !fs::is_directory(out)) {
    std::fprintf(stderr, "aisle-rush gallery: cannot make the folder '%s': %s\n", out.string().c_str(),
                 ec ? ec.message().c_str() : "not a folder");
    return kExitFailure;
  }

  // A first launch every time, away from the player's own progress.
  FreshRun run;
  if (!run.Begin(inv, "aisle-rush-gallery", "aisle-rush gallery")) return kExitFailure;
  int code = kExitFailure;
  {
    App app(run.config());
    GameSession session(app, {.seed = static_cast<uint32_t>(seed)});
    std::string error;
    std::unique_ptr<WindowView> view = WindowView::Open(session.world(), 540, 960, error);
    if (!view) {
      std::fprintf(stderr, "aisle-rush gallery: %s\n", error.c_str());
      return kExitFailure;
    }
    if (app.toolkit) {
      app.toolkit->UseWindow();
      app.toolkit->ShowConsentForm();
    }
    Gallery g(session, *view, out);
    std::printf("gallery: %s, stages %d-%d, seed %lld\n", out.string().c_str(), first, last,
                static_cast<long long>(seed));
    ContactSheet screens("Aisle Rush - screens", 5);
    const std::string scene = app.FirstScene();
    if (scene.empty() || !app.LoadScene(scene)) {
      g.Fail("the first scene did not load");
    } else {
      ShootScreens(g, screens);
    }
    ContactSheet stages_a("Aisle Rush - stages " + std::to_string(first) + "-" + std::to_string(std::min(last, 5)), 5);
    ContactSheet stages_b("Aisle Rush - stages " + std::to_string(std::max(first, 6)) + "-" + std::to_string(last), 5);
    if (session.world().FindObjectOfType<UI_Manager>()) {
      Autoplay autoplay(session);
      autoplay.SetFrameHooks([&g] { g.BeforeFrame(); }, [&g] { g.AfterFrame(); });
      for (int s = first; s <= last && !Interrupted(); ++s) ShootStage(g, autoplay, s, s <= 5 ? stages_a : stages_b);
    }
    ShootResults(g, session, screens);
    if (session.LoadScene("LumoraTest")) {
      g.Step(kSettle);
      g.Shoot("toolkit_test_panel", screens);
    } else {
      g.Fail("the toolkit's test scene did not load");
    }

    const std::pair<const ContactSheet*, std::string> sheets[] = {
        {&screens, "sheet_screens.png"},
        {&stages_a, "sheet_stages_" + Two(first) + "-" + Two(std::min(last, 5)) + ".png"},
        {&stages_b, "sheet_stages_" + Two(std::max(first, 6)) + "-" + Two(last) + ".png"}};
    for (const auto& [sheet, file] : sheets) {
      if (sheet->empty()) continue;
      if (sheet->Write((out / file).string(), error)) {
        std::printf("sheet: %s\n", (out / file).string().c_str());
      } else {
        g.Fail(error);
      }
    }
    if (!g.WriteManifest(error)) g.Fail(error);
    std::printf("gallery: %d pictures%s\n", g.shots(), g.ok() ? "" : ", with problems (above)");
    view.reset();
    session.Shutdown();
    code = g.ok() && !Interrupted() ? kExitOk : kExitFailure;
  }
  return code;
}

const CommandRegistration kGallery{{
    .name = "gallery",
    .usage = "gallery --out DIR [--stages A-B] [--seed S]",
    .summary = "renders every screen in the window and writes PNGs and contact sheets",
    .options = {{"--out", "DIR", "the folder for the pictures (made when missing; same names every run)"},
                {"--stages", "A-B", "the stages to play and picture (default 1-10)"},
                {"--seed", "S", "seed of the game's random draws (default 1)"}},
    .run = RunGallery,
}};

}  // namespace
}  // namespace ar::app
