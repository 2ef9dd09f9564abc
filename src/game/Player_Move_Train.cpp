// The train of carts the runner pushes: following, growing, losing carts.
#include "game/Player_Move.h"

#include <algorithm>

#include "engine/physics/rigidbody.h"
#include "engine/tween.h"
#include "game/Cart_Parent.h"
#include "game/Fever.h"
#include "game/game_layers.h"
#include "game/Game_Manager.h"
#include "game/game_random.h"

using namespace ar;

// ---------------------------------------------------------------------------------------------
// Cart train

Transform* Player_Move::OwnCart() const { return transform().GetChild(0); }

Fever* Player_Move::RunFever() const { return GetComponent<Fever>(); }

float Player_Move::RunSpeed() const { return Move_Speed * RunSpeedFactor(); }

float Player_Move::RunSpeedFactor() const {
  const Fever* fever = RunFever();
  return fever ? fever->SpeedFactor() : 1.0f;
}

void Player_Move::Move_Cart() {
  if (Cart_List_cpi.empty()) return;
  const float dt = time().deltaTime();
  const float I = CartStack_Interval;
  const float S = CartStack_Speed;
  const Vec3 R = transform().position();

  Transform* first = Cart_List_cpi[0].get();
  if (first) {
    Vec3 p = SlerpVector(first->position(), R + Vec3(0, 0, I), dt * S);
    p.z = R.z + I;
    first->SetPosition(p);
    if (Transform* own = OwnCart()) first->SetRotation(Slerp(first->rotation(), own->rotation(), dt * S * 2));
  }
  for (size_t i = 1; i < Cart_List_cpi.size(); ++i) {
    curBodyPart = Cart_List_cpi[i];
    PrevBodyPart = Cart_List_cpi[i - 1];
    Transform* cur = curBodyPart.get();
    Transform* prev = PrevBodyPart.get();
    if (!cur || !prev) continue;
    const float T = Distance(cur->position(), prev->position()) * dt * S;
    Vec3 p = SlerpVector(cur->position(), prev->position(), T);
    p.z = R.z + I * static_cast<float>(i + 1);
    cur->SetPosition(p);
    cur->SetRotation(Slerp(cur->rotation(), prev->rotation(), T));
  }
}

void Player_Move::Add_Cart_Stack(Ref<Transform> cart) {
  if (!cart) return;
  auto* cp = cart->gameObject().GetComponent<Cart_Parent>();
  if (!cp || cp->isConnect || !cp->isReady) return;
  Game_Manager::instance->Vibe(1);
  cp->isConnect = true;
  cp->_index = static_cast<int32_t>(Cart_List_cpi.size());
  Cart_List_cpi.push_back(cart);
  cart->SetLocalScale(kVec3Zero);
  DOScale(*cart, 1.0f, 0.2f).SetEase(Ease::Linear);
  PopUp_Text(500);
}

void Player_Move::ThrowCart(Transform& cart, bool free_on_landing) {
  const Vec3 p = cart.position();
  // One draw per statement, since compilers order a call's arguments differently; last axis
  // first, the order the recorded runs were made with.
  const float ahead = GameRandomRange(7, 9);
  const float side = GameRandomRange(-4, 4);
  const Vec3 to(p.x + side, p.y, p.z + ahead);
  Tween& jump = DOJump(cart, to, 1.5f, 1, 0.4f).SetEase(Ease::Linear);
  if (free_on_landing) {
    // The cart is the jump's target, and a tween whose target is gone is dropped before it can
    // complete, so the cart is alive whenever this runs. A plain pointer keeps the callback in
    // std::function's own storage; a Ref would put it on the heap for every lost cart.
    Transform* landed = &cart;
    jump.OnComplete([landed] {
      if (auto* cp = landed->gameObject().GetComponent<Cart_Parent>()) cp->isConnect = false;
    });
  }
}

void Player_Move::Lose_Cart_Stack(int32_t count, bool isMiddle, int32_t num) {
  if (isMiddle) {
    for (int32_t i = static_cast<int32_t>(Cart_List_cpi.size()) - 1; i >= num && i >= 0; --i) {
      Ref<Transform> cart = Cart_List_cpi[static_cast<size_t>(i)];
      Cart_List_cpi.erase(Cart_List_cpi.begin() + i);
      if (!cart) continue;
      if (auto* cp = cart->gameObject().GetComponent<Cart_Parent>()) cp->Disconnect();
      ThrowCart(*cart, false);
    }
    return;
  }
  if (Cart_List_cpi.empty()) {
    state = State::Finish;
    OpenResultPanel(false);
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    if (Cart_List_cpi.empty()) break;
    Ref<Transform> cart = Cart_List_cpi.back();
    Cart_List_cpi.pop_back();
    // Never below nothing: after the goal the earnings restart from the sale, and a row of crush
    // walls would otherwise turn a cleared run with many carts into a negative score.
    totalsell_money = std::max(0.0f, totalsell_money - 500.0f);
    if (cart) ThrowCart(*cart, true);
  }
}

void Player_Move::Drop_Cart_Stack(int32_t count, bool isMiddle, int32_t num) {
  auto fall = [](Transform& cart) {
    if (auto* rb = cart.gameObject().GetComponent<Rigidbody>()) {
      rb->SetIsKinematic(false);
      rb->SetUseGravity(true);
    }
  };
  if (isMiddle) {
    for (int32_t i = static_cast<int32_t>(Cart_List_cpi.size()) - 1; i >= num && i >= 0; --i) {
      Ref<Transform> cart = Cart_List_cpi[static_cast<size_t>(i)];
      Cart_List_cpi.erase(Cart_List_cpi.begin() + i);
      if (!cart) continue;
      fall(*cart);
      MoveToLayer(cart->gameObject(), "NonCol");
    }
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    if (Cart_List_cpi.empty()) break;
    Ref<Transform> cart = Cart_List_cpi.back();
    Cart_List_cpi.pop_back();
    if (!cart) continue;
    if (auto* cp = cart->gameObject().GetComponent<Cart_Parent>()) cp->Disconnect();
    fall(*cart);
  }
}

void Player_Move::ChangeCart() {
  Cart_Num = std::min(Cart_Num + 1, 2);
  if (Transform* own = OwnCart()) {
    for (int i = 0; i < 3; ++i) {
      if (Transform* c = own->GetChild(i)) c->gameObject().SetActive(false);
    }
    if (Transform* c = own->GetChild(Cart_Num)) c->gameObject().SetActive(true);
  }
  TweenScale();
}

void Player_Move::TweenScale() { PulseScale(transform()); }
