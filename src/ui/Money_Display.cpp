/*
 * Counts a money label towards the current figure whenever that figure changes. LateUpdate polls
 * Target, restarts the count on a difference, eases shown_ between from_ and to_, and passes it to
 * Show. Start sets all three equal, so nothing counts at load.
 */
#include "ui/Money_Display.h"

#include <algorithm>
#include <cmath>

#include "engine/time.h"
#include "engine/world.h"
#include "game/Game_Manager.h"
#include "game/number_format.h"
#include "game/Player_Move.h"
#include "ui/UI_Manager.h"

void Money_Display::Reflect(ar::FieldTable<Money_Display>& t) {
  t.Field("Money_Text", &Money_Display::Money_Text).Field("Count_Time", &Money_Display::Count_Time);
}

void Money_Display::Awake() {
  if (!Money_Text) Money_Text = GetComponent<ar::Text>();
  rest_scale_ = transform().localScale();
}

Player_Move* Money_Display::Runner() {
  if (!_player && Game_Manager::instance && Game_Manager::instance->Player) {
    _player = Game_Manager::instance->Player->GetComponent<Player_Move>();
  }
  return _player.get();
}

float Money_Display::Target() {
  Player_Move* p = Runner();
  // Without a runner the last target stands, so LateUpdate sees no change.
  if (!p) return to_;
  UI_Manager* ui = UI_Manager::Of(Game_Manager::instance.get());
  return ui ? ui->ShownMoney() : p->Money;
}

// The first figure is shown as it is: a count from zero at every scene load would be noise.
void Money_Display::Start() {
  shown_ = from_ = to_ = Target();
  Show(shown_);
}

void Money_Display::LateUpdate() {
  const float target = Target();
  if (target != to_) {
    // A change mid-count carries on from the displayed figure: halfway from 100 to 200 that is
    // 175, not 100 or 200.
    from_ = shown_;
    to_ = target;
    elapsed_ = 0;
    counting_ = true;
  }
  if (!counting_) return;
  elapsed_ += time().unscaledDeltaTime();
  const float k = Count_Time > 0 ? std::min(1.0f, elapsed_ / Count_Time) : 1.0f;
  // Ease out: fast at first, settling on the figure.
  const float eased = 1.0f - (1.0f - k) * (1.0f - k);
  shown_ = from_ + (to_ - from_) * eased;
  const bool rising = to_ > from_;
  // The sine is near zero at both ends and peaks at k = 0.5, so the label finishes at its rest
  // size.
  transform().SetLocalScale(rest_scale_ * (rising ? 1.0f + (kCountPunch - 1.0f) * std::sin(k * 3.14159265f) : 1.0f));
  if (k >= 1.0f) {
    shown_ = to_;
    counting_ = false;
  }
  Show(shown_);
}

void Money_Display::Show(float amount) {
  ar::Text* label = Money_Text.get();
  if (!label) return;
  text_ = FormatN0(amount);
  if (label->text != text_) label->text = text_;
}
