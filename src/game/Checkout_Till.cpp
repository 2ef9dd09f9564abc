#include "game/Checkout_Till.h"

#include <algorithm>

#include "engine/tween.h"
#include "engine/ui/text.h"
#include "engine/world.h"
#include "game/Game_Manager.h"
#include "game/number_format.h"
#include "game/Player_Move.h"

using namespace ar;

namespace {
// A cart's children 0-2 are its looks and 3 its chassis; the loads a gate stacked follow.
constexpr int kFirstLoad = 4;
// The counter's belt, above its origin (the counter mesh is 1.13 high).
constexpr float kBeltHeight = 1.2f;
}  // namespace

void Checkout_Till::Reflect(FieldTable<Checkout_Till>& t) {
  t.Field("Total_Text", &Checkout_Till::Total_Text)
      .Field("Count_Speed", &Checkout_Till::Count_Speed)
      .Field("Scan_Interval", &Checkout_Till::Scan_Interval)
      .Field("_rung", &Checkout_Till::_rung)
      .Field("_shown", &Checkout_Till::_shown);
}

void Checkout_Till::Start() { Show(); }

void Checkout_Till::Ring(Transform& cart, Transform& counter) {
  ++_rung;
  // The cart rolls in for half a second (the counter's move), then its loads go over the belt.
  const Vec3 belt = counter.position() + Vec3(0, kBeltHeight, 0);
  float at = 0.5f;
  for (int i = cart.childCount() - 1; i >= kFirstLoad; --i) {
    Transform* load = cart.GetChild(i);
    if (!load || !load->gameObject().activeSelf()) continue;
    Ref<GameObject> item(&load->gameObject());
    Sequence& s = NewSequence(world());
    s.SetTarget(&load->gameObject());
    s.AppendInterval(at);
    s.Append(DOJump(*load, belt, 1.2f, 1, 0.3f));
    s.Append(DOScale(*load, 0.0f, 0.2f));
    s.AppendCallback([item] {
      if (item) item->SetActive(false);
    });
    at += Scan_Interval;
  }
}

float Checkout_Till::Target() const {
  Game_Manager* gm = Game_Manager::instance.get();
  Player_Move* runner = gm ? gm->player_move() : nullptr;
  if (!runner || _rung == 0) return 0;
  // Each emptied cart is its share of the run; the board has it all once the train is gone.
  const float left = static_cast<float>(runner->Cart_List_cpi.size());
  const float rung = static_cast<float>(_rung);
  return std::max(0.0f, runner->totalsell_money) * rung / (rung + left);
}

void Checkout_Till::Update() {
  const float target = Target();
  if (_shown == target) return;
  const float step = std::clamp(Count_Speed * time().deltaTime(), 0.0f, 1.0f);
  _shown += (target - _shown) * step;
  if (std::abs(target - _shown) < 1.0f) _shown = target;
  Show();
}

void Checkout_Till::Show() {
  if (Total_Text) Total_Text->text = "TOTAL " + FormatN0(_shown);
}
