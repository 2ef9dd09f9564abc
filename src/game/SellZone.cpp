#include "game/SellZone.h"

#include <cmath>

#include "engine/physics/collider.h"
#include "engine/tween.h"
#include "engine/world.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"
#include "game/Product.h"

using namespace ar;

namespace {

// Where a sold product lands: the top of the counter on its side of the zone (the counters
// stand 4.9 either side of the zone's centre).
constexpr float kCounterX = 4.9f;
constexpr float kCounterTop = 1.1f;
constexpr float kHopSeconds = 0.4f;

}  // namespace

void SellZone::Reflect(FieldTable<SellZone>& t) {
  t.Field("Sell_interval", &SellZone::Sell_interval)
      .Field("isStay", &SellZone::isStay)
      .Field("_time", &SellZone::_time)
      .Field("_player", &SellZone::_player)
      .Method("SellOne", &SellZone::SellOne);
}

void SellZone::Start() {
  _player = Game_Manager::instance->player_move();
  StartCoroutine(Cor_Sell());
}

void SellZone::OnTriggerEnter(Collider& other) {
  if (other.CompareTag("Player")) isStay = true;
}

void SellZone::OnTriggerExit(Collider& other) {
  if (other.CompareTag("Player")) isStay = false;
}

Routine SellZone::Cor_Sell() {
  for (;;) {
    // One frame's wait: a wait of the frame time itself can slip to every other frame on the
    // clock's rounding, which would make every interval twice as long.
    co_await NextFrame();
    _time += time().deltaTime();
    // The timer runs all the time, so a runner arriving sells its first product at once.
    if (isStay && _time >= Sell_interval) {
      _time = 0;
      SellOne();
    }
  }
}

bool SellZone::SellOne() {
  Player_Move* runner = _player.get();
  if (!runner) return false;
  using S = Player_Move::State;
  // After the goal cart the haul has been sold there.
  if (runner->state == S::Ending1 || runner->state == S::Ending2 || runner->state == S::Finish) return false;

  auto& queue = runner->Products_Queue;
  while (!queue.empty()) {
    Ref<Transform> product = queue.front();
    queue.erase(queue.begin());
    if (!product) continue;  // gone with its stage or its cart: nothing to sell
    auto* p = product->gameObject().GetComponent<Product>();
    if (!p) continue;
    ++sold_;
    runner->Zone_Sell(static_cast<float>(p->Cost) * runner->MoneyBonus());

    // Out of the cart and onto the counter on its side, where it is gone: it no longer rides
    // with the train and the goal sale will not see it.
    Transform& t = *product;
    world().tweens().Kill(t);
    t.SetParent(&transform(), true);
    const Vec3 from = t.position();
    const Vec3 zone = transform().position();
    const float side = from.x < zone.x ? -1.0f : 1.0f;
    const Vec3 to(zone.x + side * kCounterX, zone.y + kCounterTop, zone.z);
    GameObject* go = &product->gameObject();
    DOJump(t, to, 1.5f, 1, kHopSeconds).SetEase(Ease::Linear).OnComplete([this, go] { world().Destroy(go); });
    DOScale(t, 0.0f, kHopSeconds).SetEase(Ease::InQuad);
    return true;
  }
  return false;
}
