// An auto-steer zone: takes steering away from the player, centres the runner on the zone and
// puts it into the Auto state (it then runs on by itself). A zone and its Pair fire once between
// them. The kinds that react to the runner are AutoShelf and Counter.
#pragma once

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "game/Player_Move.h"

class Auto : public ar::Component {
  AR_COMPONENT(Auto)
 public:
  bool isUsed = false;
  ar::Ref<Player_Move> _player;
  ar::Ref<ar::GameObject> Pair;

  void Fix_Player(ar::Ref<ar::Transform> other, Player_Move::State _state);

  void Start() override;

  // The fields every kind of zone shares, for the kinds' own tables.
  template <typename C>
  static void ReflectZone(ar::FieldTable<C>& t) {
    t.template Field<bool>("isUsed", &C::isUsed)
        .template Field<ar::Ref<Player_Move>>("_player", &C::_player)
        .template Field<ar::Ref<ar::GameObject>>("Pair", &C::Pair);
  }

 protected:
  // The runner, looked up now if a contact came before this zone's Start (physics steps run
  // before Start in a frame).
  Player_Move& Runner();
};
