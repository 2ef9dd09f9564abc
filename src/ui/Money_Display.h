// The player's money on a plate that stays on screen on the start panel and through the run (where
// it climbs with what the run earns). When the amount changes the label counts to it instead of
// jumping, and swells briefly as it goes up, so a pickup, a payout or a purchase is seen happening.
#pragma once

#include <string>

#include "engine/object.h"
#include "engine/ref.h"
#include "engine/reflect.h"
#include "engine/ui/text.h"

class Player_Move;

class Money_Display final : public ar::Component {
  AR_COMPONENT(Money_Display)
 public:
  // How the label grows for a moment while it counts up.
  static constexpr float kCountPunch = 1.15f;

  ar::Ref<ar::Text> Money_Text;  // the label; this object's own text when empty
  float Count_Time = 0.5f;       // seconds a count takes, however far it goes

  // The amount the label shows now (part-way through a count).
  float shown() const { return shown_; }

  void Awake() override;
  void Start() override;
  void LateUpdate() override;

 private:
  Player_Move* Runner();
  // What the wallet should read now (the interface's figure, else the runner's bank).
  float Target();
  void Show(float amount);

  ar::Ref<Player_Move> _player;
  float shown_ = 0;
  float from_ = 0;
  float to_ = 0;
  float elapsed_ = 0;
  bool counting_ = false;
  ar::Vec3 rest_scale_{1, 1, 1};
  std::string text_;  // reused so a frame's rewrite does not allocate
};
