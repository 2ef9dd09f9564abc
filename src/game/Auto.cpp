/*
 * Latches a zone and its partner on the first call, then gives the runner the caller's state and
 * slides the passed transform to the zone's x.
 */
#include "game/Auto.h"

#include "engine/tween.h"
#include "game/Game_Manager.h"

using namespace ar;

void Auto::Reflect(FieldTable<Auto>& t) {
  ReflectZone(t);
  t.Method("Fix_Player", &Auto::Fix_Player);
}

void Auto::Start() {
  if (!_player) _player = Game_Manager::instance->player_move();
}

Player_Move& Auto::Runner() {
  if (!_player) _player = Game_Manager::instance->player_move();
  return *_player;
}

void Auto::Fix_Player(Ref<Transform> other, Player_Move::State _state) {
  if (isUsed) return;
  isUsed = true;
  if (Pair) {
    // Marking the partner here makes its own Fix_Player return early, so the second zone cannot
    // restart the slide.
    if (auto* partner = Pair->GetComponent<Auto>()) partner->isUsed = true;
  }
  Runner().state = _state;
  DOMoveX(*other, transform().position().x, 0.2f);
}
