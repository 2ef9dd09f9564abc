#include "game/Door.h"

#include "engine/physics/collider.h"
#include "engine/tween.h"

using namespace ar;

void Door::Reflect(FieldTable<Door>& t) {
  t.Field("Open_Rot", &Door::Open_Rot).Field("Open_Duration", &Door::Open_Duration).Method("Open", &Door::Open);
}

// Each touch restarts the turn from wherever the leaf stands.
void Door::Open() { DORotate(transform(), Open_Rot, Open_Duration); }

void Door::OnTriggerEnter(Collider& other) {
  if (other.CompareTag("Player")) Open();
}
