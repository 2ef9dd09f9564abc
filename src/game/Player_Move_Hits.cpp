// What the runner runs into: carts, obstacles, products, money and the goal.
#include "game/Player_Move.h"

#include <utility>

#include "engine/log.h"
#include "engine/physics/collider.h"
#include "engine/physics/constant_force.h"
#include "engine/physics/rigidbody.h"
#include "engine/pool.h"
#include "engine/tween.h"
#include "game/Cart_Parent.h"
#include "game/Enemy.h"
#include "game/Fever.h"
#include "game/FloatingText.h"
#include "game/game_layers.h"
#include "game/Game_Manager.h"
#include "game/game_random.h"
#include "game/Interface_Link.h"
#include "game/Product.h"

using namespace ar;

// ---------------------------------------------------------------------------------------------
// Contacts and hits

void Player_Move::OnTriggerEnter(Collider& other) {
  GameObject& g = other.gameObject();
  if (g.CompareTag("Cart")) {
    auto* cp = g.GetComponent<Cart_Parent>();
    if (cp && !cp->isConnect && cp->isReady) Add_Cart_Stack(&g.transform());
  } else if (g.CompareTag("Changer")) {
    ChangeCart();
    PopUp_Text(300);
  } else if (g.CompareTag("Enemy")) {
    auto* enemy = g.GetComponent<Enemy>();
    if (!enemy) return;
    Game_Manager::instance->Vibe(3);
    if (enemy->enemytype == Enemy::EnemyType::Pool) {
      enemy->Hit_Player();
      Hit(true);
    } else {
      Hit(false);
      Lose_Cart_Stack(static_cast<int32_t>(Cart_List_cpi.size()), false, 0);
    }
  } else if (g.CompareTag("GoalCart")) {
    GoalCartCheck();
  } else if (g.CompareTag("GoalBlock")) {
    GoalBlockCheck();
  } else if (g.CompareTag("CPI_Stop_Block")) {
    SetRun(false);
    StopEffects();
    // OutBack dips a little below 0, so the runner eases back before it stands.
    DOTo(world(), [this] { return Ending_Speed; }, [this](float v) { Ending_Speed = v; }, 0.0f, 1.0f, this)
        .SetEase(Ease::OutBack);
  } else if (g.CompareTag("EndingCart")) {
    EndingCart(g);
  }
}

void Player_Move::EndingCart(GameObject& cart) {
  auto* rb = cart.GetComponent<Rigidbody>();
  if (Connect_Cart) {
    Game_Manager::instance->Vibe(1);
    cart.transform().SetParent(OwnCart(), true);
    MoveToLayer(cart, "NonCol");
    cart.transform().SetLocalRotation(QuatIdentity());
    if (rb) rb->SetConstraints(RigidbodyConstraints::FreezeAll);
    ++Cart_Count;
    DOLocalMove(cart.transform(), Vec3(0, 0, Cart_Interval * static_cast<float>(Cart_Count)), Cart_Move_Interval)
        .SetEase(Ease::Linear);
    return;
  }
  MoveToLayer(cart, "ColEndingCart");
  const Vec3 self = transform().position();
  Vec3 d(Explosion_DirValue.x * (cart.transform().position().x - self.x), Explosion_DirValue.y, Explosion_DirValue.z);
  const float len = glm::length(d);
  d = len > 0.00001f ? d / len : kVec3Zero;
  if (rb) {
    rb->AddForce(d * Power, ForceMode::Force);
    const float tz = GameRandomRange(-360, 360);  // one draw per statement, last axis first
    const float ty = GameRandomRange(-360, 360);
    const float tx = GameRandomRange(-360, 360);
    rb->AddTorque(Vec3(tx, ty, tz));
  }
  if (auto* cf = cart.GetComponent<ConstantForce>()) cf->SetForce(Vec3(0, InProducts_ConstantForce_y, 0));
}

void Player_Move::Hit(bool isPool) {
  if (state == State::Hit) return;
  state = State::Hit;
  SetRun(false);
  StopEffects();
  if (isPool) {
    isSlide = true;
    static constexpr float kYaws[8] = {90, 0, -90, 180, 90, 0, -90, 180};
    Sequence& s = NewSequence(world());
    for (int i = 0; i < 8; ++i) {
      s.Append(DORotate(transform(), Vec3(0, kYaws[i], 0), 0.1f).SetEase(i < 7 ? Ease::Linear : Ease::OutCubic));
    }
    s.OnComplete([this] {
      Recovery(false);
      transform().SetRotation(Euler(0, 180, 0));
    });
    return;
  }
  log().Info("isNot Pool");
  const Vec3 p = transform().position();
  DOJump(transform(), Vec3(p.x, p.y, p.z - 4), Hit_Jump_Power, 1, Hit_Jump_Duration)
      .SetEase(Ease::Linear)
      .OnComplete([this] { Recovery(false); });
}

void Player_Move::Recovery(bool /*isPool*/) {
  if (state == State::Finish) return;
  if (isClick) {
    state = State::Run;
    SetRun(true);
    PlayEffect(0);
    PlayEffect(1);
  } else {
    state = State::Wait;
    SetRun(false);
    StopEffects();
  }
  isSlide = false;
  Start_Point = input().pointerPosition();
  Start_Pos = transform().position();
}

float Player_Move::SellProducts() {
  int64_t sum = 0;
  for (Ref<Transform>& product : Products_Queue) {
    if (!product) continue;
    if (auto* p = product->gameObject().GetComponent<Product>()) sum += p->Cost;
    product->gameObject().SetActive(false);
  }
  Products_Queue.clear();
  // The Money upgrade's bonus. Kept fractional, like the popup that shows it.
  return static_cast<float>(sum) * MoneyBonus();
}

void Player_Move::GoalCartCheck() {
  // The goal sale is never doubled: a fever still burning ends here.
  if (Fever* fever = RunFever()) fever->EndFever();
  state = State::Ending1;
  SetRun(true);
  for (int i = 0; i <= 4; ++i) PlayEffect(i);
  Ending_Speed = Max_Speed;
  InterfaceHideInGamePanel();
  // The earnings start again from the sales: what the sell zones took is kept.
  totalsell_money = sold_before_goal_;
  const float sale = SellProducts();
  last_goal_sale_ = sale;
  // What the popups showed up to here was just dropped: the sale gets a label of its own.
  if (FloatingText* last = last_popup_.get(); last && last->gameObject().activeInHierarchy()) {
    Recycle(last->gameObject());
  }
  last_popup_ = nullptr;
  if (!SpawnPopup(sale, Vec3(0, 0.5f, 0))) return;
  totalsell_money += sale;
}

void Player_Move::GoalBlockCheck() {
  state = State::Ending2;
  Ani_Speed = 2;
  Cam_On(2);
  DOMoveX(transform(), 0.0f, 0.5f);
}

GameObject* Player_Move::SpawnPopup(float amount, const Vec3& offset) {
  // Repeats climb in the popup already showing rather than stacking new ones on it.
  if (FloatingText* last = last_popup_.get(); last && last->Merge(amount)) return &last->gameObject();
  // From the world's pool: FloatingText parks the popup again when its float is over.
  InstancePool* pool = PoolFor(world(), "UI/Money_Popup");
  GameObject* popup = pool ? pool->Acquire() : nullptr;
  if (!popup) return nullptr;
  last_popup_ = popup->GetComponent<FloatingText>();
  if (FloatingText* ft = last_popup_.get()) ft->Cost = amount;
  popup->transform().SetParent(&transform(), true);
  popup->transform().SetPosition(transform().position() + offset);
  return popup;
}

void Player_Move::PopUp_Text(int32_t score) { Earn(static_cast<float>(score)); }

float Player_Move::Earn(float amount) {
  // A fever doubles what the popup shows and what it earns alike.
  if (Fever* fever = RunFever()) amount *= fever->PopupFactor();
  if (!SpawnPopup(amount, Vec3(0, 0.5f, -0.5f))) return 0;
  totalsell_money += amount;
  return amount;
}

void Player_Move::Zone_Sell(float amount) { sold_before_goal_ += Earn(amount); }

void Player_Move::Coll_Product(Ref<Transform> product) {
  if (!product) return;
  for (const auto& p : Products_Queue) {
    if (p == product) return;
  }
  Products_Queue.push_back(std::move(product));
  if (Fever* fever = RunFever()) fever->Collect();
}
