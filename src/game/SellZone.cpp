#include "game/SellZone.h"

#include "engine/physics/collider.h"
#include "engine/world.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"

using namespace ar;

void SellZone::Reflect(FieldTable<SellZone>& t) {
  t.Field("Sell_interval", &SellZone::Sell_interval)
      .Field("isStay", &SellZone::isStay)
      .Field("_time", &SellZone::_time)
      .Field("_player", &SellZone::_player);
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
    co_await WaitForSeconds(time().deltaTime());
    _time += time().deltaTime();
    if (isStay && _time >= Sell_interval) _time = 0;
  }
}
