/*
 * Connects the static facades to one current ToolkitState and provides the in-memory resources.
 * Bind picks the world's own state, or a shared fallback when there is no world, fills it in and
 * then publishes it through an atomic pointer that the accessors read. Install is Bind plus the
 * launch hooks. Uninstall withdraws the pointer before it destroys the world's state, so the
 * facades fall back to the shared state rather than reach a dying one.
 */
#include "toolkit/toolkit.h"

#include "toolkit/toolkit_state.h"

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

// The world's place for the toolkit's state: made when the toolkit binds to the world, dropped
// when it unbinds or when the world goes.
struct ToolkitSlot {
  explicit ToolkitSlot(ar::World&) {}
  std::unique_ptr<ToolkitState> state;
};

// Which state the static facades serve. SDK threads read it, through tasks posted after Bind.
std::atomic<ToolkitState*> g_bound{nullptr};

// Code that runs with no world bound (a tool that only reads assets) gets a state of its own,
// which no world ever sees.
ToolkitState& Unbound() {
  // Built on first use and kept until the process ends, so what one world-less user stores here is
  // still there for the next.
  static ToolkitState state;
  return state;
}

}  // namespace

// ---- resources ----

void MemoryResources::Add(std::string path, Json json) { assets_.emplace_back(std::move(path), std::move(json)); }

std::vector<std::string> MemoryResources::FindAll(std::string_view type, std::string_view under) {
  std::vector<std::string> out;
  for (const auto& [path, json] : assets_) {
    const bool typed = json.is_object() && json.contains("type") && json["type"] == type;
    // The slash check keeps sibling folders apart: under "ads", "ads/a.json" matches, but
    // "ads2/a.json" has '2' at index 3 and does not. The folder's own path is not inside itself.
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
    // If a path was added twice, the first entry wins, although FindAll can list both. The pointer
    // leads into the vector, so a later Add may invalidate it.
    if (p == path) return &json;
  }
  if (ar::Log* log = Toolkit::log()) log->Error("Resource '" + std::string(path) + "' does not exist");
  return nullptr;
}

// ---- binding ----

ToolkitState::~ToolkitState() {
  // A review flow still waiting ends with its world; stopping it also ends its poll.
  if (MainThreadDispatcher* owner = review.flowOwner.get()) owner->StopCoroutine(review.flow);
  ToolkitState* self = this;
  // Clears the binding only if it still names this state; when another world is bound, the
  // exchange fails and that binding stays. After Uninstall the pointer is already null and nothing
  // changes.
  g_bound.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void Toolkit::Bind(const ToolkitHost& host) {
  ToolkitState* s = &Unbound();
  if (host.world) {
    std::unique_ptr<ToolkitState>& held = host.world->Extension<ToolkitSlot>().state;
    if (!held) held = std::make_unique<ToolkitState>();
    s = held.get();
  }
  s->host = host;
  s->mainThread = std::this_thread::get_id();
  s->log.store(host.world ? &host.world->log() : nullptr, std::memory_order_release);
  // Published after the fields above, so a thread that picks up a newly bound state through this
  // pointer also sees its host, thread id and log.
  g_bound.store(s, std::memory_order_release);
  // Resolved here, on the main thread: a worker thread that logs first (the review flow's
  // polling) must find the settings held rather than skip its line.
  if (host.resources) LumoraSettings::Instance();
}

void Toolkit::Install(const ToolkitHost& host) {
  Bind(host);
  // Without a world there is nothing to hook the launch steps to, so only the binding remains.
  if (!host.world) return;
  host.world->AddBeforeFirstSceneHook([](ar::World&) { HyBidWorkaround::SetOffset(); });
  host.world->AddAfterFirstSceneHook([](ar::World&) {
    Lumora::AfterSceneLoad();
    EventTracker::AfterSceneLoad();
  });
}

void Toolkit::Uninstall() {
  // From here on state() answers with the fallback, also for code that runs while the old state is
  // being destroyed below.
  ToolkitState* s = g_bound.exchange(nullptr, std::memory_order_acq_rel);
  sdk::SingularSDK::instance = nullptr;
  // A binding without a world used the shared fallback, which is not reset here and keeps its
  // contents.
  if (s && s->host.world) s->host.world->Extension<ToolkitSlot>().state.reset();
}

void Toolkit::Uninstall(ar::World& world) {
  std::unique_ptr<ToolkitState>& held = world.Extension<ToolkitSlot>().state;
  if (!held) return;
  // The bound world takes the full route, which also clears the binding and the Singular instance;
  // any other world just loses its state.
  if (held.get() == g_bound.load(std::memory_order_acquire)) {
    Uninstall();
    return;
  }
  held.reset();
}

ToolkitState& Toolkit::state() {
  ToolkitState* s = g_bound.load(std::memory_order_acquire);
  // Callers always get a usable reference, but with nothing bound its world, log and resources may
  // be null.
  return s ? *s : Unbound();
}

bool Toolkit::bound() { return g_bound.load(std::memory_order_acquire) != nullptr; }
ar::World* Toolkit::world() { return state().host.world; }
ar::Log* Toolkit::log() { return state().log.load(std::memory_order_acquire); }
Resources* Toolkit::resources() { return state().host.resources; }
const sdk::SdkSet& Toolkit::sdks() { return state().host.sdks; }
const std::string& Toolkit::bundleId() { return state().host.bundleId; }
// The bound() test matters after a world-less binding ends: the fallback still remembers that
// thread's id, yet the answer must be false.
bool Toolkit::OnMainThread() { return bound() && std::this_thread::get_id() == state().mainThread; }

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
