#include "app/app.h"

#include <system_error>

#include "app/cli.h"
#include "app/toolkit_session.h"
#include "engine/heap.h"
#include "engine/recycler.h"
#include "engine/time.h"
#include "game/Player_Move.h"

namespace ar::app {

namespace {
// About a millisecond of a splash frame at most: a few object templates, or a few dozen shapes.
constexpr size_t kWarmupPerFrame = 8;
// A stage's layout is a thousand objects: reading and compiling one is about half a millisecond.
constexpr size_t kWarmupStagesPerFrame = 1;
// What the game scene and its first stage take from the heap: the scene with its interface, the
// toolkit's start and the biggest stage come to about 8 MB. A megabyte a splash frame (about 0.5 ms).
constexpr size_t kWarmHeapBytes = 8u << 20;
constexpr size_t kWarmHeapPerFrame = 1u << 20;
// About 270 KB: 32 blocks of every size class up to 512 bytes.
constexpr size_t kPrewarmBytes = 512;
constexpr size_t kPrewarmPerClass = 32;
}  // namespace

AppConfig AppConfig::From(const Invocation& invocation) {
  AppConfig config;
  config.assets = invocation.assets;
  config.data_dir = invocation.data_dir;
  config.sdk_sim = invocation.sdk_sim;
  return config;
}

App::App(const AppConfig& cfg) : config(cfg) {
  log.SetEchoToStderr(config.echo_log);
  counter_ = log.AddSink([this](const LogLine& line) {
    if (line.channel == LogChannel::Error) ++error_lines_;
    if (line.channel == LogChannel::Exception) ++exception_lines_;
  });

  RegisterTypes(types);
  // Tweens, ref blocks and routine frames come from the frame thread's lists; stocking them now
  // keeps a crowded moment mid-run (more of a size alive at once than ever before) off the heap.
  recycler::Prewarm(kPrewarmBytes, kPrewarmPerClass);

  if (config.persistent_prefs) {
    std::error_code ec;
    std::filesystem::create_directories(config.data_dir, ec);
    if (ec) log.Warning("data directory " + config.data_dir.string() + ": " + ec.message());
    prefs = std::make_unique<Prefs>(log, config.data_dir);
  } else {
    prefs.reset(new Prefs(Prefs::InMemory(log)));
  }

  assets = std::make_unique<AssetStore>(config.assets, types, log);
  RegisterLoaders(*assets);
  scenes = std::make_unique<AssetSceneSource>(*assets);
  settings = assets->projectSettings();

  world = std::make_unique<World>(log, std::make_unique<FixedClock>(config.fixed_dt));
  world->SetSceneSource(scenes.get());
  world->SetService<AssetStore>(assets.get());
  world->SetService<Prefs>(prefs.get());
  // A failure on a missing reference names the registered field it came from.
  world->SetService<TypeRegistry>(&types);
  if (settings) settings->ApplyTo(*world);
  // Tools that must not touch the player's data keep the SDK records in memory as well.
  toolkit = std::make_unique<ToolkitSession>(*world, *assets, log, config.sdk_sim,
                                             config.persistent_prefs ? config.data_dir : std::filesystem::path());
  // The splash stays up for seconds whatever happens; in its frames the shapes, materials and
  // object templates the stages are laid out from are read, then the stage layouts, the one the
  // saved progress opens on first, so a stage's first build only builds. A session that starts
  // on another scene reads them on demand, as before.
  if (settings && !settings->scenes.empty()) {
    std::vector<AssetWarmup::Step> steps{{"Mesh", "Mesh"},
                                         {"Material", "Materials"},
                                         {"Template", "Objects"},
                                         {"Template", "Finale"},
                                         {"Template", "Stage_Stack", kWarmupStagesPerFrame,
                                          [this] { return Player_Move::SavedStagePath(*prefs); }}};
    // Then the heap's pages are made ready for the game scene and its first stage, which would
    // otherwise meet memory the process never touched, a page fault a page.
    auto pages = std::make_shared<heap::PageWarmer>(kWarmHeapBytes, kWarmHeapPerFrame);
    warmup = std::make_unique<AssetWarmup>(*world, *assets, settings->scenes.front(), std::move(steps), kWarmupPerFrame,
                                           [pages] { return pages->Step(); });
  }
}

App::~App() {
  warmup.reset();
  toolkit.reset();
  world.reset();
  log.RemoveSink(counter_);
}

bool App::LoadScene(const std::string& name) { return world && world->LoadSceneNow(name); }

std::string App::FirstScene() {
  if (!settings) {
    log.Error("no scene to start with: " + std::string(ProjectSettings::kPath) + ".json could not be loaded");
    return {};
  }
  if (settings->scenes.empty()) {
    log.Error("no scene to start with: " + std::string(ProjectSettings::kPath) + ".json lists no scenes");
    return {};
  }
  return settings->scenes.front();
}

void App::Shutdown() {
  if (!world) return;
  world->SendApplicationQuit();
  warmup.reset();
  toolkit.reset();
  world.reset();
}

}  // namespace ar::app
