/*
 * Plays the finale in two parts that share _player. Entering the trigger stores the runner and
 * starts Cor_Ending, which asks the train for a cart every 0.1 s and makes it hop to a marker
 * collected in Start. Ending_Block starts Cor_Block, which lifts the blocks and the runner; it
 * relies on _player having been set by then.
 */
#include "game/Ending_Ground.h"

#include "engine/physics/collider.h"
#include "engine/render/mesh_renderer.h"
#include "engine/tween.h"
#include "engine/world.h"
#include "game/game_layers.h"
#include "game/Player_Move.h"

using namespace ar;

void Ending_Ground::Reflect(FieldTable<Ending_Ground>& t) {
  t.Field("Ground_Trans", &Ending_Ground::Ground_Trans)
      .Field("_index", &Ending_Ground::_index)
      .Field("_count", &Ending_Ground::_count)
      .Field("_player", &Ending_Ground::_player)
      .Field("Block", &Ending_Ground::Block)
      .Method("Ending_Block", &Ending_Ground::Ending_Block);
}

void Ending_Ground::Start() {
  _count = transform().childCount();
  Ground_Trans.clear();
  for (Transform* child : transform().children()) {
    Ground_Trans.emplace_back(child);
    // Only the renderer goes off; the marker's transform is still needed as a landing place.
    if (auto* r = child->gameObject().GetComponent<MeshRenderer>()) r->SetEnabled(false);
  }
}

void Ending_Ground::OnTriggerEnter(Collider& other) {
  if (!other.CompareTag("Player")) return;
  _player = other.gameObject().GetComponentInParent<Player_Move>();
  _player->Cam_On(4);
  StartCoroutine(Cor_Ending());
}

Routine Ending_Ground::Cor_Ending() {
  _player->_ending_ground = this;
  if (_player->Cart_List_cpi.empty()) co_return;
  // Runs as long as the ground exists: carts that join the train later are taken too.
  for (;;) {
    Ref<Transform> cart = _player->Ending_Lose_Cart(this);
    // The _count test also guards the modulo below, which would divide by zero on a ground without
    // markers.
    if (cart && _count > 0) {
      MoveToLayer(cart->gameObject(), "NonCol");
      const size_t place = static_cast<size_t>(_index);
      if (place < Ground_Trans.size() && Ground_Trans[place]) {
        DOJump(*cart, Ground_Trans[place]->position(), 1.5f, 1, 0.2f).SetEase(Ease::Linear);
      }
      // Places are reused in a circle: with 3 markers, _index runs 0, 1, 2 and the fourth cart
      // lands on the first marker again.
      _index = (_index + 1) % _count;
    }
    co_await WaitForSeconds(0.1f);
  }
}

void Ending_Ground::Ending_Block() { StartCoroutine(Cor_Block()); }

Routine Ending_Ground::Cor_Block() {
  co_await NextFrame();
  Player_Move& player = *_player;
  const int n = player._ending_Count;
  for (int i = 0; i < n && i < static_cast<int>(Block.size()); ++i) {
    if (Block[static_cast<size_t>(i)]) {
      // Block i rises to height 5 * i, so block 0 goes to 0 and block 3 to 15.
      DOMoveY(*Block[static_cast<size_t>(i)], 5.0f * static_cast<float>(i), 1.0f).SetEase(Ease::OutCubic);
    }
  }
  // The lift's target is the runner's transform, which is therefore alive when it completes; the
  // runner itself is looked up then, as a plain pointer keeps the callback off the heap.
  Transform* lifted = &player.transform();
  // The runner goes 7 above the height of step n - 1: with n = 4 that step is at 15 and the runner
  // stops at 22.
  DOMoveY(*lifted, 5.0f * static_cast<float>(n - 1) + 7.0f, 1.0f)
      .SetEase(Ease::OutCubic)
      .OnComplete([lifted] {
        auto* runner = lifted->gameObject().GetComponent<Player_Move>();
        if (!runner) return;
        for (auto& spray : runner->Spray_Particle) {
          if (spray) spray->SetActive(true);
        }
      });
  // Called as soon as the lifts are started, without waiting for their one second to pass.
  player.OpenResultPanel(true);
}
