// Where the toolkit's class-wide code finds the engine and the SDKs. The toolkit's classes are
// static facades; what they remember lives in a ToolkitState owned by the world they are bound
// to, and they reach it, the world, the log, the built-in resources and the SDK interfaces
// through this one binding, set by the app (or a test) before launch.
//
// Install() also adds the launch hooks: the network fix before the first scene loads, the
// toolkit's and the event tracker's start after it has loaded.
// Depends on: engine world/log/reflect, sdk/simulation.h (SdkSet), nlohmann-json.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sdk/simulation.h"

namespace ar {
struct Sprite;
struct VideoClip;
class AssetStore;
class TypeRegistry;
class World;
class Log;
}  // namespace ar

namespace Tarvik {

using Json = nlohmann::json;

// The built-in resources as the toolkit reads them: every asset path of a type under a folder,
// and an asset's JSON. Main thread only.
class ToolkitState;

class Resources {
 public:
  virtual ~Resources() = default;
  // Sorted asset paths of `type` under the folder `under` ("" for everywhere).
  virtual std::vector<std::string> FindAll(std::string_view type, std::string_view under) = 0;
  // Null (after its own error line) when the asset cannot be read.
  virtual const Json* LoadJson(std::string_view path) = 0;
  // A video clip asset; null (after its own error line) when it cannot be loaded.
  virtual std::shared_ptr<const ar::VideoClip> LoadVideoClip(std::string_view path) = 0;
  // A sprite asset; null (after its own error line) when it cannot be loaded.
  virtual std::shared_ptr<const ar::Sprite> LoadSprite(std::string_view path) = 0;
};

// Resources kept in memory: tests, and tools without an asset folder.
class MemoryResources final : public Resources {
 public:
  // `json` must carry its "type".
  void Add(std::string path, Json json);
  void AddVideoClip(std::string path, std::shared_ptr<const ar::VideoClip> clip);
  std::vector<std::string> FindAll(std::string_view type, std::string_view under) override;
  const Json* LoadJson(std::string_view path) override;
  std::shared_ptr<const ar::VideoClip> LoadVideoClip(std::string_view path) override;
  void AddSprite(std::string path, std::shared_ptr<const ar::Sprite> sprite);
  std::shared_ptr<const ar::Sprite> LoadSprite(std::string_view path) override;

 private:
  std::vector<std::pair<std::string, Json>> assets_;
  std::vector<std::pair<std::string, std::shared_ptr<const ar::Sprite>>> sprites_;
  std::vector<std::pair<std::string, std::shared_ptr<const ar::VideoClip>>> clips_;
};

// The engine's asset store as the toolkit's resources.
class AssetStoreResources final : public Resources {
 public:
  explicit AssetStoreResources(ar::AssetStore& store) : store_(store) {}
  std::vector<std::string> FindAll(std::string_view type, std::string_view under) override;
  const Json* LoadJson(std::string_view path) override;
  std::shared_ptr<const ar::VideoClip> LoadVideoClip(std::string_view path) override;
  std::shared_ptr<const ar::Sprite> LoadSprite(std::string_view path) override;

 private:
  ar::AssetStore& store_;
};

struct ToolkitHost {
  ar::World* world = nullptr;
  Resources* resources = nullptr;
  sdk::SdkSet sdks;
  // The app's own bundle identifier (cross-promotion drops entries that point at it).
  std::string bundleId = "com.tarvik.aislerush";
};

class Toolkit {
 public:
  // Binds and adds the launch hooks to the world.
  static void Install(const ToolkitHost& host);
  // Binds only (tests that drive the launch steps by hand use it). Both look the settings asset
  // up when resources are given. Binding a world again keeps its state and takes the new host.
  static void Bind(const ToolkitHost& host);
  // Unbinds and drops the bound world's toolkit state (units, events, settings), as at the end of
  // a process. Call it after the SDK threads have stopped, while the world still exists. A world
  // that goes while bound takes its state with it.
  static void Uninstall();
  // The same for one world, bound or not: another world that is bound stays bound.
  static void Uninstall(ar::World& world);

  // What the facades remember, for the bound world (a world-less state of its own when none is).
  static ToolkitState& state();

  static bool bound();
  static ar::World* world();
  // The engine log, or null when nothing is bound (log lines are then dropped).
  static ar::Log* log();
  static Resources* resources();
  static const sdk::SdkSet& sdks();
  static const std::string& bundleId();
  // True on the thread that bound the toolkit: the engine's main thread.
  static bool OnMainThread();

  // Registers the toolkit's scene components with the field registry.
  static void RegisterComponents(ar::TypeRegistry& registry);
  // Registers the loaders of the toolkit's asset kinds (LumoraSettings, CPVideoList) and of the
  // SDK simulation file (SdkSimulation), so check-assets can read and judge them.
  static void RegisterLoaders(ar::AssetStore& store);
};

}  // namespace Tarvik
