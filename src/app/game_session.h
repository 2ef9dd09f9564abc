// Everything a game world needs besides the App (which brings the toolkit and its SDK stand-ins)
// to play without a window: physics set up from the project settings, the interface (layout,
// pointer events, clicks by path) at the reference screen size, sound and haptics that record
// instead of playing, scripted pointer input and the game's random seed. Used by `automate`,
// `play --headless --autoplay`, their tests and the game benchmark.
//
//   App app(config);
//   GameSession session(app, {.seed = 7});
//   session.LoadScene("Game");
//   session.input().PointerDown({540, 600});
//   app.world->Frame();
//   ...
//   session.Shutdown();   // or let the destructor do it
//
// A system the App's world already offers (a service of that type exists) is left alone, so the
// session can sit on top of an App that grows its own. Shutdown order: quit callbacks, the
// toolkit and its SDK threads, routines, the systems, the world.
// Main thread only; one session per process at a time (the toolkit's state is class-wide).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/input.h"
#include "engine/reflect.h"
#include "engine/time.h"

namespace ar {
class PhysicsWorld;
class UiSystem;
class AudioSystem;
class Haptics;
}  // namespace ar

namespace ar::app {

struct App;

// The scene the game is played in. In a normal launch the toolkit's splash scene comes first and
// opens it; tools that play the game load it directly (the toolkit starts after whichever scene
// loads first).
inline constexpr const char* kGameScene = "Game";

struct GameSessionOptions {
  uint32_t seed = 1;
  // The sound card and rumble instead of the recorders (a player's window).
  bool device_outputs = false;
};

class GameSession {
 public:
  GameSession(App& app, const GameSessionOptions& options = {});
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // Loads a scene at once; false (after logging) when it is missing or broken.
  bool LoadScene(const std::string& name);
  bool LoadGameScene() { return LoadScene(kGameScene); }

  App& app() { return app_; }
  World& world();
  ScriptedInput& input() { return input_; }
  // The world's clock (the App builds its world on a fixed clock).
  FixedClock& clock();

  // Analytics and attribution records since the last call, oldest first:
  // {"source": "analytics", "event": ..., "params": [...], "time": ...} and
  // {"source": "attribution", "kind": ..., ...}. Only what the stand-ins still keep (their latest
  // sdk::JsonLines::kKept records each) comes back; the record files have everything.
  Json TakeEvents();

  // Ends the session like quitting the game; the world is gone afterwards. Idempotent.
  void Shutdown();

 private:
  App& app_;
  ScriptedInput input_;
  std::unique_ptr<PhysicsWorld> physics_;
  std::unique_ptr<UiSystem> ui_;
  std::unique_ptr<AudioSystem> audio_;
  std::unique_ptr<Haptics> haptics_;
  uint64_t analytics_seen_ = 0;
  uint64_t attribution_seen_ = 0;
  bool shut_down_ = false;
};

}  // namespace ar::app
