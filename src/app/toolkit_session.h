// The publisher toolkit and the SDK stand-ins it runs against, for one App: the stand-ins read
// their behaviour from the simulation file (assets/sdk/simulation.json unless --sdk-sim names
// another), drive their clock from the world, and write analytics.jsonl / attribution.jsonl into
// the data directory; the toolkit is bound to the world and the asset store with its launch hooks,
// so it starts itself after the first scene has loaded.
// Teardown: the SDK threads stop and the toolkit's class-wide state is forgotten before the world
// goes, so nothing of an old world leaks into the next App of the same process.
#pragma once

#include <filesystem>
#include <memory>

namespace ar {
class AssetStore;
class Log;
class World;
}  // namespace ar

namespace sdk {
class Simulation;
class WindowPresenters;
}

namespace Tarvik {
class AssetStoreResources;
}

namespace ar::app {

class ToolkitSession {
 public:
  // `sim_file` empty: the assets' sdk/simulation.json. `data_dir` empty: records stay in memory.
  ToolkitSession(World& world, AssetStore& assets, Log& log, const std::filesystem::path& sim_file,
                 const std::filesystem::path& data_dir);
  ~ToolkitSession();
  ToolkitSession(const ToolkitSession&) = delete;
  ToolkitSession& operator=(const ToolkitSession&) = delete;

  sdk::Simulation& sim() { return *sim_; }
  // With a window the stand-ins draw their ads, banner, debugger, rating dialog and audio logo
  // instead of closing their ads by themselves. Call before the first scene loads.
  void UseWindow();
  // After UseWindow: the consent platform shows its first-launch form (until it has an answer),
  // and the ad-mediation SDK finishes initialising only once it is answered.
  void ShowConsentForm();

 private:
  World* world_ = nullptr;
  std::unique_ptr<Tarvik::AssetStoreResources> resources_;
  std::unique_ptr<sdk::Simulation> sim_;
  std::unique_ptr<sdk::WindowPresenters> presenters_;
};

}  // namespace ar::app
