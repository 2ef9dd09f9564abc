/*
 * Entering overwrites the runner's two sideways limits, and leaving puts back the full width from
 * BaseLimit_x.
 */
#include "game/LimitRange.h"

#include "engine/physics/collider.h"
#include "game/Player_Move.h"

using namespace ar;

void LimitRange::Reflect(FieldTable<LimitRange>& t) {
  t.Field("isLeft", &LimitRange::isLeft).Field("Limit", &LimitRange::Limit).Field("_player", &LimitRange::_player);
}

void LimitRange::Awake() {
  // The side follows the zone's world x; at exactly 0 the isLeft set in the scene stands.
  const float x = transform().position().x;
  if (x < 0) {
    isLeft = true;
  } else if (x > 0) {
    isLeft = false;
  }
}

void LimitRange::OnTriggerEnter(Collider& other) {
  if (!other.CompareTag("Player")) return;
  _player = other.gameObject().GetComponentInParent<Player_Move>();
  Player_Move& p = *_player;
  // With a BaseLimit_x of 4, say, and Limit 2, a left zone allows x from -4 to -2, a right one 2
  // to 4.
  if (isLeft) {
    p.CurrentLimit_x_left = -p.BaseLimit_x;
    p.CurrentLimit_x_right = -Limit;
  } else {
    p.CurrentLimit_x_left = Limit;
    p.CurrentLimit_x_right = p.BaseLimit_x;
  }
}

void LimitRange::OnTriggerExit(Collider& other) {
  if (!other.CompareTag("Player") || !_player) return;
  _player->CurrentLimit_x_left = -_player->BaseLimit_x;
  _player->CurrentLimit_x_right = _player->BaseLimit_x;
}
