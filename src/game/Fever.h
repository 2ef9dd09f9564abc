// The fever: every product taken fills the gauge; a full gauge starts a fever of
// (Base_Duration + Fever_Level) seconds in which the runner runs faster along the main track and
// every money popup is worth double. The gauge drains over the fever, an effect burns on the
// runner, and it ends by itself or at the goal cart (the goal sale is never doubled).
//
// It sits on the runner's object; the runner only asks it for its two factors and tells it about
// products taken, the goal and a new stage. The gauge is shown on the heads-up display's slider.
#pragma once

#include <cstdint>

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/render/particles.h"
#include "engine/ui/controls.h"

class Player_Move;

class Fever final : public ar::Component {
  AR_COMPONENT(Fever)
 public:
  // ---- tuning, from the scene ----
  // Gauge per product taken (the gauge is full at 1).
  float Fill_Per_Product = 0.05f;
  // Seconds of a fever at Fever_Level 0; each level adds one.
  float Base_Duration = 3;
  float Speed_Factor = 1.3f;
  float Popup_Factor = 2;

  // ---- state ----
  // 0 ... 1: filling between fevers, draining (the share of the fever left) during one.
  float Fever_Gauge = 0;
  bool isFever = false;
  float Fever_Time = 0;       // seconds of the running fever left
  float Fever_Duration = 0;   // seconds the running fever started with
  int32_t Fever_Count = 0;    // fevers started in this stage

  ar::Ref<ar::Slider> Fever_Slider;
  ar::Ref<ar::ParticleSystem> _effect;
  ar::Ref<Player_Move> _player;

  // One product taken into the run. Ignored during a fever: the gauge is draining then.
  void Collect();
  void StartFever();
  // Ends a running fever at once (the goal cart, or its time ran out); nothing otherwise.
  void EndFever();
  // A new stage: empty gauge, no fever, no fevers counted.
  void Resetting();

  // What the runner multiplies its running speed and its money popups by.
  float SpeedFactor() const { return isFever ? Speed_Factor : 1.0f; }
  float PopupFactor() const { return isFever ? Popup_Factor : 1.0f; }

  void Awake() override;
  void Update() override;

 private:
  void ShowGauge();
};
