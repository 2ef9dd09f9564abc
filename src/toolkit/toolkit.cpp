#include "toolkit/toolkit.h"

#include <algorithm>
#include <atomic>

#include "engine/world.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/ads/HyBidWorkaround.h"
#include "toolkit/ads/PlayOnAnchor.h"
#include "toolkit/ads/ApplicationLifecycleTracker.h"
#include "toolkit/CPButton.h"
#include "toolkit/CPVideoList.h"
#include "toolkit/EventTracker.h"
#include "toolkit/Lumora.h"
#include "toolkit/LumoraTestScript.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/MainThreadDispatcher.h"
#include "toolkit/Privacy.h"
#include "toolkit/Review.h"
#include "toolkit/Rotate.h"
#include "toolkit/SingularAdDataSender.h"
#include "toolkit/SplashScreen.h"
#include "sdk/window_presenters.h"

namespace Tarvik {

namespace {

struct Binding {
  ToolkitHost host;
  std::thread::id main_thread;
  bool bound = false;
};

Binding& TheBinding() {
  static Binding b;
  return b;
}

// The log is read by SDK threads; the rest of the binding only by code those threads reach
// through tasks posted after Bind.
std::atomic<ar::Log*> g_log{nullptr};

}  // namespace

// ---- resources ----

void MemoryResources::Add(std::string path, Json json) { assets_.emplace_back(std::move(path), std::move(json)); }

std::vector<std::string> MemoryResources::FindAll(std::string_view type, std::string_view under) {
  std::vector<std::string> out;
  for (const auto& [path, json] : assets_) {
    const bool typed = json.is_object() && json.contains("type") && json["type"] == type;
    const bool inside = under.empty() || (path.size() > under.size() && path.compare(0, under.size(), under) == 0 &&
                                          path[under.size()] == '/');
    if (typed && inside) out.push_back(path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void MemoryResources::AddVideoClip(std::string path, std::shared_ptr<const ar::VideoClip> clip) {
  clips_.emplace_back(std::move(path), std::move(clip));
}

std::shared_ptr<const ar::VideoClip> MemoryResources::LoadVideoClip(std::string_view path) {
  for (const auto& [p, clip] : clips_) {
    if (p == path) return clip;
  }
  if (ar::Log* log = Toolkit::log()) log->Error("Video clip '" + std::string(path) + "' does not exist");
  return nullptr;
}

void MemoryResources::AddSprite(std::string path, std::shared_ptr<const ar::Sprite> sprite) {
  sprites_.emplace_back(std::move(path), std::move(sprite));
}

std::shared_ptr<const ar::Sprite> MemoryResources::LoadSprite(std::string_view path) {
  for (const auto& [p, sprite] : sprites_) {
    if (p == path) return sprite;
  }
  if (ar::Log* log = Toolkit::log()) log->Error("Sprite '" + std::string(path) + "' does not exist");
  return nullptr;
}

const Json* MemoryResources::LoadJson(std::string_view path) {
  for (const auto& [p, json] : assets_) {
    if (p == path) return &json;
  }
  if (ar::Log* log = Toolkit::log()) log->Error("Resource '" + std::string(path) + "' does not exist");
  return nullptr;
}

// ---- binding ----

void Toolkit::Bind(const ToolkitHost& host) {
  Binding& b = TheBinding();
  b.host = host;
  b.main_thread = std::this_thread::get_id();
  b.bound = true;
  g_log.store(host.world ? &host.world->log() : nullptr, std::memory_order_release);
  // Resolved here, on the main thread: a worker thread that logs first (the review flow's
  // polling) must find the settings held rather than skip its line.
  if (host.resources) LumoraSettings::Instance();
}

void Toolkit::Install(const ToolkitHost& host) {
  Bind(host);
  if (!host.world) return;
  host.world->AddBeforeFirstSceneHook([](ar::World&) { HyBidWorkaround::SetOffset(); });
  host.world->AddAfterFirstSceneHook([](ar::World&) {
    Lumora::AfterSceneLoad();
    EventTracker::AfterSceneLoad();
  });
}

void Toolkit::Uninstall() {
  AdsManager::ResetForTests();
  EventTracker::ResetForTests();
  SingularAdDataSender::ResetForTests();
  Lumora::ResetForTests();
  Review::ResetForTests();
  Privacy::ResetForTests();
  CPVideoList::ResetForTests();
  CPButton::ResetForTests();
  MainThreadDispatcher::ResetForTests();
  LumoraSettings::ResetForTests();
  sdk::SingularSDK::instance = nullptr;
  Binding& b = TheBinding();
  b = Binding{};
  g_log.store(nullptr, std::memory_order_release);
}

bool Toolkit::bound() { return TheBinding().bound; }
ar::World* Toolkit::world() { return TheBinding().host.world; }
ar::Log* Toolkit::log() { return g_log.load(std::memory_order_acquire); }
Resources* Toolkit::resources() { return TheBinding().host.resources; }
const sdk::SdkSet& Toolkit::sdks() { return TheBinding().host.sdks; }
const std::string& Toolkit::bundleId() { return TheBinding().host.bundleId; }
bool Toolkit::OnMainThread() {
  const Binding& b = TheBinding();
  return b.bound && std::this_thread::get_id() == b.main_thread;
}

void Toolkit::RegisterComponents(ar::TypeRegistry& registry) {
  registry.Register<MainThreadDispatcher>();
  registry.Register<Rotate>();
  registry.Register<CPButton>();
  registry.Register<PlayOnAnchor>();
  registry.Register<PlayOn::ApplicationLifecycleTracker>();
  registry.Register<sdk::SingularSDK>();
  registry.Register<sdk::AudioLogoDispatcher>();
  registry.Register<sdk::SimOverlay>();
  registry.Register<SplashScreen>();
  registry.Register<SplashTransition>();
  registry.Register<LumoraTestScript>();
}

}  // namespace Tarvik
