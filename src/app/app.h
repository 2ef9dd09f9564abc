// The program's wiring, shared by every subcommand: the log, the field registry with every
// component class, the player's saved preferences, the asset store, and a world that loads its
// scenes from the assets. Subcommands build one App and drive its world.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/asset_warmup.h"
#include "engine/assets.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/project_settings.h"
#include "engine/reflect.h"
#include "engine/world.h"

namespace ar::app {

class Invocation;
class ToolkitSession;

struct AppConfig {
  std::filesystem::path assets;
  std::filesystem::path data_dir;
  // False: preferences live in memory, for tools that must not touch the player's data.
  bool persistent_prefs = true;
  // False: log lines reach the sinks only (tools that print their own report).
  bool echo_log = true;
  double fixed_dt = 1.0 / 60.0;
  // The SDK stand-ins' behaviour file; empty: the assets' sdk/simulation.json.
  std::filesystem::path sdk_sim;

  static AppConfig From(const Invocation& invocation);
};

// Every component class and asset loader the program knows, registered in one place
// (registration.cpp): the engine's, the toolkit's, the game's and the demo's.
void RegisterTypes(TypeRegistry& types);
void RegisterLoaders(AssetStore& store);

struct App {
  explicit App(const AppConfig& config);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Loads a scene at once; false (after logging) when it is missing or broken.
  bool LoadScene(const std::string& name);
  // The first scene of the build order; empty (after logging) when there is none.
  std::string FirstScene();
  // Ends the session like quitting the game: quit callbacks, then the scene torn down. The world
  // is gone afterwards.
  void Shutdown();

  int errorLines() const { return error_lines_.load(); }
  int exceptionLines() const { return exception_lines_.load(); }

  AppConfig config;
  // Declaration order is teardown order reversed: the world goes first, while everything its
  // OnDestroy callbacks may touch still exists.
  Log log;
  TypeRegistry types;
  std::unique_ptr<Prefs> prefs;
  std::unique_ptr<AssetStore> assets;
  std::unique_ptr<AssetSceneSource> scenes;
  const ProjectSettings* settings = nullptr;  // null when missing or broken (logged)
  std::unique_ptr<World> world;
  // The publisher toolkit and its SDK stand-ins; stopped before the world goes.
  std::unique_ptr<ToolkitSession> toolkit;
  // Reads the objects every stage is made of while the first scene (the splash) is up.
  std::unique_ptr<AssetWarmup> warmup;

 private:
  std::atomic<int> error_lines_{0};
  std::atomic<int> exception_lines_{0};
  Log::SinkId counter_ = 0;
};

}  // namespace ar::app
