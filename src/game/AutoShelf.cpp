/*
 * Passes a Player-tagged collider's transform to Fix_Player with the Auto state, unless the runner
 * is already in Auto.
 */
#include "game/AutoShelf.h"

#include "engine/physics/collider.h"

using namespace ar;

void AutoShelf::Reflect(FieldTable<AutoShelf>& t) { ReflectZone(t); }

void AutoShelf::OnTriggerEnter(Collider& other) {
  if (!other.CompareTag("Player") || Runner().state == Player_Move::State::Auto) return;
  Fix_Player(&other.gameObject().transform(), Player_Move::State::Auto);
}
