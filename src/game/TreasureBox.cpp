/*
 * One touch by a collider tagged Player, EndingCart or Cart does two things: it starts a tween
 * that opens the lid and then plays the sparkle, and in the same call it tells the player the
 * stage has ended, without waiting for the tween.
 */
#include "game/TreasureBox.h"

#include "engine/physics/collider.h"
#include "engine/render/particles.h"
#include "engine/tween.h"
#include "engine/world.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"

using namespace ar;

void TreasureBox::Reflect(FieldTable<TreasureBox>& t) { t.Field("_player", &TreasureBox::_player); }

void TreasureBox::Start() { _player = Game_Manager::instance->player_move(); }

void TreasureBox::OnTriggerEnter(Collider& other) {
  if (!(other.CompareTag("Player") || other.CompareTag("EndingCart") || other.CompareTag("Cart"))) return;
  // No fired flag: every touch opens it again; the result panel itself shows only once.
  Sequence& s = NewSequence(world());
  s.SetTarget(this);
  if (Transform* lid = transform().GetChild(0)) s.Append(DOLocalRotate(*lid, Vec3(-120, 0, 0), 0.5f));
  // The callback runs half a second later, when the box may be gone, hence the tested Ref.
  Ref<TreasureBox> self(this);
  s.AppendCallback([self] {
    if (!self) return;
    Transform* sparkle = self->transform().GetChild(4);
    if (!sparkle) return;
    if (auto* fx = sparkle->gameObject().GetComponent<ParticleSystem>()) fx->Play();
  });
  if (!_player) _player = Game_Manager::instance->player_move();  // touched before its Start
  _player->End_Treasure();
}
