/*
 * Fills in the systems a world lacks for playing and takes everything down again in a fixed order.
 * The constructor needs an App with a world and adds only those services the world does not
 * already offer. World and clock are looked up afresh on each call and throw once they are
 * unavailable, while Shutdown runs once, called directly or by the destructor.
 */
#include "app/game_session.h"

#include <algorithm>
#include <stdexcept>

#include "app/app.h"
#include "app/toolkit_session.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/haptics.h"
#include "engine/physics/physics.h"
#include "engine/routine.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"
#include "game/game_random.h"
#include "sdk/simulation.h"

namespace ar::app {

GameSession::GameSession(App& app, const GameSessionOptions& options) : app_(app) {
  if (!app_.world) throw std::logic_error("GameSession: the app has no world");
  World& w = *app_.world;
  SeedGameRandom(options.seed);

  // physics_ stays null when the world brings its own service, so Shutdown leaves that one alone.
  // The other systems follow the same rule.
  if (!w.Service<PhysicsWorld>()) {
    physics_ = std::make_unique<PhysicsWorld>(w);
    if (app_.settings) physics_->Configure(*app_.settings);
  }
  if (!w.Service<UiSystem>()) ui_ = std::make_unique<UiSystem>(w);
  if (!w.Service<AudioSystem>()) {
    audio_ = std::make_unique<AudioSystem>(w, options.device_outputs ? OpenAudioOutput(app_.log, false)
                                                                      : std::make_unique<NullAudioOutput>());
  }
  if (!w.Service<Haptics>()) {
    haptics_ = std::make_unique<Haptics>(w, options.device_outputs ? OpenHapticOutput(app_.log, false)
                                                                    : std::make_unique<HapticRecorder>());
  }
  // The world is given a pointer to a member of this session, so Shutdown clears it before the
  // session goes.
  w.SetInputSource(&input_);
}

GameSession::~GameSession() { Shutdown(); }

World& GameSession::world() {
  if (!app_.world) throw std::logic_error("GameSession: the world is gone");
  return *app_.world;
}

FixedClock& GameSession::clock() {
  auto* fixed = dynamic_cast<FixedClock*>(&world().time().clock());
  if (!fixed) throw std::logic_error("GameSession: the world does not run on the fixed clock");
  return *fixed;
}

bool GameSession::LoadScene(const std::string& name) { return app_.LoadScene(name); }

// Each stream has its own seen mark, so the two are read independently and then merged by time.
// Without a toolkit the array is empty.
Json GameSession::TakeEvents() {
  Json out = Json::array();
  if (!app_.toolkit) return out;
  sdk::Simulation& sim = app_.toolkit->sim();
  for (Json& e : sim.analytics().lines().RecordsSince(analytics_seen_)) {
    e["source"] = "analytics";
    out.push_back(std::move(e));
  }
  for (Json& e : sim.attribution().lines().RecordsSince(attribution_seen_)) {
    e["source"] = "attribution";
    out.push_back(std::move(e));
  }
  // Stable, so at equal times analytics stay ahead of attribution and each stream keeps its order.
  // A record without a time counts as 0 and sorts first.
  std::stable_sort(out.begin(), out.end(),
                   [](const Json& a, const Json& b) { return a.value("time", 0.0) < b.value("time", 0.0); });
  return out;
}

void GameSession::Shutdown() {
  if (shut_down_) return;
  // Set before any work, so a second call returns at once.
  shut_down_ = true;
  World* w = app_.world.get();
  if (w) {
    // Quit callbacks run first, while the toolkit, the systems and the world all still exist.
    w->SendApplicationQuit();
    w->SetInputSource(nullptr);
  }
  // The toolkit's SDK threads stop and its class-wide state goes while the world still exists;
  // so does the splash's read-ahead, a system of that world.
  app_.warmup.reset();
  app_.toolkit.reset();
  // w is still valid here because app_.world is reset last. Routines stop before the systems they
  // may be using are destroyed.
  if (w) w->routines().StopEverything();
  haptics_.reset();
  audio_.reset();
  ui_.reset();
  physics_.reset();
  app_.world.reset();
}

}  // namespace ar::app
