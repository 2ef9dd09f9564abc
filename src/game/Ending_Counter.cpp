/*
 * Takes one cart off the train at the first touch by a Cart collider and slides it to Offset from
 * the counter in half a second. If a Checkout_Till is found in the parents, it rings the cart up.
 */
#include "game/Ending_Counter.h"

#include "engine/physics/collider.h"
#include "engine/tween.h"
#include "engine/world.h"
#include "game/Checkout_Till.h"
#include "game/Ending_Ground.h"
#include "game/game_layers.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"

using namespace ar;

void Ending_Counter::Reflect(FieldTable<Ending_Counter>& t) {
  t.Field("Offset", &Ending_Counter::Offset).Field("isCol", &Ending_Counter::isCol).Field("_player", &Ending_Counter::_player);
}

void Ending_Counter::Start() { _player = Game_Manager::instance->player_move(); }

void Ending_Counter::OnTriggerEnter(Collider& other) {
  if (isCol || !other.CompareTag("Cart")) return;
  // Set before a cart is asked for, so a touch that yields none still uses the counter up.
  isCol = true;
  // Whichever cart touched it, the train's last cart is the one taken.
  if (!_player) _player = Game_Manager::instance->player_move();  // touched before its Start
  Ref<Transform> cart = _player->Ending_Lose_Cart(nullptr);
  if (!cart) return;
  MoveToLayer(cart->gameObject(), "NonCol");
  DOMove(*cart, transform().position() + Offset, 0.5f);
  if (auto* till = GetComponentInParent<Checkout_Till>()) till->Ring(*cart, transform());
}
