/*
 * Runs a gauge that fills by Fill_Per_Product with each Collect and starts a timed fever once
 * full. During the fever Update counts Fever_Time down and shows the share that is left, until
 * EndFever empties the gauge. isFever separates the two phases: Collect does nothing during a
 * fever, and Update does nothing outside one.
 */
#include "game/Fever.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/log.h"
#include "engine/world.h"
#include "game/Player_Move.h"

using namespace ar;

void Fever::Reflect(FieldTable<Fever>& t) {
  t.Field("Fill_Per_Product", &Fever::Fill_Per_Product)
      .Field("Base_Duration", &Fever::Base_Duration)
      .Field("Speed_Factor", &Fever::Speed_Factor)
      .Field("Popup_Factor", &Fever::Popup_Factor)
      .Field("Fever_Gauge", &Fever::Fever_Gauge)
      .Field("isFever", &Fever::isFever)
      .Field("Fever_Time", &Fever::Fever_Time)
      .Field("Fever_Duration", &Fever::Fever_Duration)
      .Field("Fever_Count", &Fever::Fever_Count)
      .Field("Fever_Slider", &Fever::Fever_Slider)
      .Field("_effect", &Fever::_effect)
      .Field("_player", &Fever::_player)
      .Method("Collect", &Fever::Collect)
      .Method("StartFever", &Fever::StartFever)
      .Method("EndFever", &Fever::EndFever)
      .Method("Resetting", &Fever::Resetting);
}

void Fever::Awake() {
  if (!_player) _player = GetComponent<Player_Move>();
}

void Fever::Collect() {
  if (isFever) return;
  Fever_Gauge = std::min(1.0f, Fever_Gauge + Fill_Per_Product);
  // Float steps of 1/n can sum to just under 1 after n products (0.02 fifty times does), which
  // would make the gauge wait for one product more than the tuning says.
  constexpr float kFullMargin = 1e-4f;
  if (Fever_Gauge >= 1.0f - kFullMargin) StartFever();
  ShowGauge();
}

void Fever::StartFever() {
  if (isFever) return;
  // A missing runner counts as level 0, as does a negative level below. Each level adds one
  // second: a base of 5 at level 2 lasts 7 s.
  const int32_t level = _player ? _player->Fever_Level : 0;
  Fever_Duration = Base_Duration + static_cast<float>(std::max(0, level));
  Fever_Time = Fever_Duration;
  // Collect may get here with a gauge slightly under 1, and a direct call with any value, so it is
  // set to exactly full.
  Fever_Gauge = 1;
  isFever = true;
  ++Fever_Count;
  if (_effect) _effect->Play();
  ShowGauge();
  // Formatted in place (as std::to_string writes the numbers): a fever starts mid-run.
  char line[96];
  std::snprintf(line, sizeof line, "Fever: %f s (fever %d of this stage)", Fever_Duration, Fever_Count);
  log().Info(line);
}

void Fever::EndFever() {
  if (!isFever) return;
  isFever = false;
  Fever_Time = 0;
  Fever_Gauge = 0;
  if (_effect) _effect->Stop();
  ShowGauge();
}

void Fever::Resetting() {
  EndFever();
  // EndFever returns early when no fever is running, so a partly filled gauge has to be cleared
  // here.
  Fever_Gauge = 0;
  Fever_Time = 0;
  Fever_Count = 0;
  ShowGauge();
}

void Fever::Update() {
  if (!isFever) return;
  Fever_Time -= time().deltaTime();
  if (Fever_Time <= 0) {
    EndFever();
    return;
  }
  // The gauge now shows the time left: 3.5 s of a 7 s fever gives 0.5.
  Fever_Gauge = Fever_Duration > 0 ? Fever_Time / Fever_Duration : 0;
  ShowGauge();
}

void Fever::ShowGauge() {
  // The slider is optional; the gauge itself works the same without one.
  if (Fever_Slider) Fever_Slider->SetValue(Fever_Gauge);
}
