/*
 * Keeps a wall of child blocks frozen until a cart or the runner touches it, then takes a cart
 * from the train and blasts the blocks apart. Start freezes and colours the children and writes
 * the label. A touch leads to Explosion_Cube2, where isExplosion lets only the first call through.
 */
#include "game/CrushBlock_Parent.h"

#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/mesh_renderer.h"
#include "engine/ui/text.h"
#include "engine/world.h"
#include "game/Game_Manager.h"
#include "game/number_format.h"
#include "game/Player_Move.h"

using namespace ar;

void CrushBlock_Parent::Reflect(FieldTable<CrushBlock_Parent>& t) {
  t.Field("Scope_value", &CrushBlock_Parent::Scope_value)
      .Field("Scope_Text", &CrushBlock_Parent::Scope_Text)
      .Field("Explosion_Pos", &CrushBlock_Parent::Explosion_Pos)
      .Field("Explosion_Power", &CrushBlock_Parent::Explosion_Power)
      .Field("Explosion_Radius", &CrushBlock_Parent::Explosion_Radius)
      .Field("isDrawGizmos", &CrushBlock_Parent::isDrawGizmos)
      .Field("_Color", &CrushBlock_Parent::_Color)
      .Field("Block_Color", &CrushBlock_Parent::Block_Color)
      .Field("isExplosion", &CrushBlock_Parent::isExplosion)
      .Method("Explosion_Cube2", &CrushBlock_Parent::Explosion_Cube2);
}

void CrushBlock_Parent::Start() {
  for (Transform* child : transform().children()) {
    GameObject& g = child->gameObject();
    if (auto* rb = g.GetComponent<Rigidbody>()) rb->SetConstraints(RigidbodyConstraints::FreezeAll);
    if (auto* r = g.GetComponent<MeshRenderer>()) r->material().color = Block_Color;
  }
  Scope_Text->text = "X " + FormatGeneral(Scope_value);
}

void CrushBlock_Parent::OnTriggerEnter(Collider& other) {
  if (other.CompareTag("Cart") || other.CompareTag("Player")) Explosion_Cube2();
}

void CrushBlock_Parent::Explosion_Cube2() {
  // A train brings several colliders through the wall; without this flag each touch would cost
  // another cart.
  if (isExplosion) return;
  isExplosion = true;
  Player_Move& runner = Game_Manager::instance->Runner();
  // With no cart to give, the run finishes here: the blocks stay frozen and the label stays up.
  if (runner.Cart_List_cpi.empty()) {
    runner.Finish(true);
    return;
  }
  runner.Lose_Cart_Stack(1, false, 0);
  if (Scope_Text) Scope_Text->text.clear();
  Game_Manager::instance->Vibe(3);
  // The constraints have to come off before the force is applied, as a fully frozen body would not
  // move.
  for (Transform* child : transform().children()) {
    if (auto* rb = child->gameObject().GetComponent<Rigidbody>()) rb->SetConstraints(RigidbodyConstraints::None);
  }
  const Vec3 centre = transform().position() + Explosion_Pos;
  PhysicsWorld* physics = PhysicsWorld::Of(world());
  if (!physics) return;
  for (Collider* c : physics->OverlapSphere(centre, Explosion_Radius)) {
    // The sphere finds whatever lies within the radius, so the tag keeps carts and the runner from
    // being thrown about with the blocks.
    if (!c->CompareTag("CrushBlock")) continue;
    if (Rigidbody* rb = c->attachedRigidbody()) rb->AddExplosionForce(Explosion_Power, centre, Explosion_Radius);
  }
}
