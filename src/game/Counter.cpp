/*
 * Puts the runner into the Auto state when a Player collider enters, unless it is already there,
 * and calls Recovery(false) on exit.
 */
#include "game/Counter.h"

#include "engine/physics/collider.h"

using namespace ar;

void Counter::Reflect(FieldTable<Counter>& t) { ReflectZone(t); }

void Counter::OnTriggerEnter(Collider& other) {
  if (!other.CompareTag("Player") || Runner().state == Player_Move::State::Auto) return;
  Fix_Player(&other.gameObject().transform(), Player_Move::State::Auto);
}

void Counter::OnTriggerExit(Collider& other) {
  if (other.CompareTag("Player")) Runner().Recovery(false);
}
