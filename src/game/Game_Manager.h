// The game manager: the shared instance every other script reaches first. Keeps the interface
// and the player's object, scrolls the floor, plays the feedback sounds and haptic pulses (each
// rate-limited), reloads the scene for a retry and turns the chosen skin into its product kinds.
//
// Its object must come before the runner's in the scene: the runner's creation step reads the
// shared instance, and creation runs in hierarchy order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/render/material.h"

namespace ar {
class AudioSource;
struct AudioClip;
}  // namespace ar
class Interface_Link;
class Player_Move;

class Game_Manager final : public ar::Component {
  AR_COMPONENT(Game_Manager)
 public:
  // The first live game manager. Reads as unset once it is destroyed, so the manager of a
  // reloaded scene takes its place.
  static ar::Ref<Game_Manager> instance;

  // The interface (UI_Manager); the game sees only what Interface_Link offers.
  ar::Ref<Interface_Link> _uiManager;
  ar::Ref<ar::GameObject> Player;
  ar::MaterialPtr Tiling_Mat;
  float _tile = 0;
  float Vibe_Time = 0;
  float Vibe_Interval = 0.1f;
  float Sound_Time = 0;
  float Sound_Interval = 0.1f;
  ar::Ref<ar::AudioSource> _audiosource;
  std::vector<std::shared_ptr<const ar::AudioClip>> _clip;
  bool SoundOn = true;
  bool VibOn = true;
  // Groups with product kinds: 0 ... kProductGroups - 1.
  static constexpr int32_t kProductGroups = 6;
  int32_t Product_Group_Num = 0;
  std::vector<int32_t> Product_Group{0, 0, 0};

  // 1 light, 2 medium, 3 heavy impact; other numbers pulse nothing but still restart the interval.
  void Vibe(int32_t n);
  // Plays _clip[n] on the manager's audio source, cutting off what it played.
  void Sound(int32_t n);
  void Retry();
  void Resetting();
  void SetProductGroup();

  // The runner on Player (null when there is none). Player is looked up by tag the first time
  // when the scene set no reference, since the runner's object may be born after this one.
  Player_Move* player_move();
  // The same, for the callers that cannot do without it: a missing runner is a missing reference.
  Player_Move& Runner();

  void Awake() override;
  void Update() override;

  // Pulses and sounds actually played, for tests and the automation interface.
  int pulses() const { return pulses_; }
  int lastPulse() const { return last_pulse_; }
  int soundsPlayed() const { return sounds_; }
  int lastSound() const { return last_sound_; }

 private:
  int pulses_ = 0;
  int last_pulse_ = 0;
  int sounds_ = 0;
  int last_sound_ = 0;
};
