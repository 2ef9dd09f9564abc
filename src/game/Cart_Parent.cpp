#include "game/Cart_Parent.h"

#include "engine/physics/collider.h"
#include "engine/tween.h"
#include "engine/world.h"
#include "game/Enemy.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"

using namespace ar;

void Cart_Parent::Reflect(FieldTable<Cart_Parent>& t) {
  t.Field("_player", &Cart_Parent::_player)
      .Field("isConnect", &Cart_Parent::isConnect)
      .Field("_index", &Cart_Parent::_index)
      .Field("_num", &Cart_Parent::_num)
      .Field("Product_Level", &Cart_Parent::Product_Level)
      .Field("isReady", &Cart_Parent::isReady)
      .Method("ChangeCart", &Cart_Parent::ChangeCart)
      .Method("TweenScale", &Cart_Parent::TweenScale)
      .Method("Disconnect", &Cart_Parent::Disconnect);
}

void PulseScale(Transform& t) {
  Sequence& s = NewSequence(t.world());
  s.Append(DOScale(t, 1.5f, 0.1f).SetEase(Ease::Linear)).Append(DOScale(t, 1.0f, 0.1f).SetEase(Ease::Linear));
}

void Cart_Parent::Awake() { transform().ReserveChildren(Player_Move::kCartChildrenReserved); }

void Cart_Parent::Start() { _player = Game_Manager::instance->player_move(); }

void Cart_Parent::OnTriggerEnter(Collider& other) {
  // Physics steps come before Start in a frame, so a cart built this frame may be touched first.
  if (!_player) _player = Game_Manager::instance->player_move();
  if (other.CompareTag("Cart")) {
    auto* cart = other.gameObject().GetComponent<Cart_Parent>();
    // The other cart's readiness decides, and this cart is the one offered to the train: between
    // a train cart and a free one, the free one's call adds it and the train cart's call returns.
    if (cart && cart->isReady) _player->Add_Cart_Stack(&transform());
  }
  if (other.CompareTag("Changer")) {
    ChangeCart();
    _player->PopUp_Text(300);
  }
  if (other.CompareTag("Enemy") && isConnect) {
    auto* enemy = other.gameObject().GetComponent<Enemy>();
    if (!enemy) return;
    if (enemy->enemytype == Enemy::EnemyType::Drop) {
      _player->Drop_Cart_Stack(1, true, _index);
    } else if (enemy->enemytype != Enemy::EnemyType::Pool) {
      _player->Lose_Cart_Stack(1, true, _index);
    }
  }
}

void Cart_Parent::ChangeCart() {
  Game_Manager::instance->Vibe(1);
  _num = std::min(_num + 1, 2);
  for (int i = 0; i < 3; ++i) {
    if (Transform* c = transform().GetChild(i)) c->gameObject().SetActive(false);
  }
  if (Transform* c = transform().GetChild(_num)) c->gameObject().SetActive(true);
  TweenScale();
}

void Cart_Parent::TweenScale() { PulseScale(transform()); }

void Cart_Parent::Disconnect() {
  isReady = false;
  isConnect = false;
  StartCoroutine(Cor_Ready());
}

Routine Cart_Parent::Cor_Ready() {
  co_await WaitForSeconds(0.6f);
  isReady = true;
}
