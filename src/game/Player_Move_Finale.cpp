// The end of a run: the ending line, the result panel and the treasure.
#include "game/Player_Move.h"

#include "engine/tween.h"
#include "game/Ending_Ground.h"
#include "game/Fever.h"
#include "game/Interface_Link.h"

using namespace ar;

// ---------------------------------------------------------------------------------------------
// Finale

void Player_Move::Finish(bool isWin) {
  SetRunAll(false);
  StopEffects();
  state = State::Finish;
  OpenResultPanel(isWin);
}

void Player_Move::EndingLine_Col(Ref<Transform> marker) {
  state = State::Ending2;
  _ending_Count = static_cast<int32_t>(Cart_List_cpi.size());
  Ani_Speed = 2;
  Cam_On(3);
  DOMoveX(transform(), 0.0f, 0.5f);
  const float z = marker ? marker->position().z : transform().position().z;
  Sequence& s = NewSequence(world());
  s.AppendCallback([this] {
    SetRunAll(false);
    StopEffects();
    state = State::Finish;
  });
  s.Append(DOMoveZ(transform(), z, 3.0f).SetEase(Ease::Linear));
  s.AppendInterval(0.5f);
  s.OnComplete([this] { TestBolock(); });
}

void Player_Move::OpenResultPanel(bool isClear) {
  // A run lost on the track never reaches the goal cart; its fever must not burn on over the panel.
  if (Fever* fever = RunFever()) fever->EndFever();
  ++result_panel_calls_;
  last_result_clear_ = isClear;
  InterfaceEndingPanel(isClear);
}

void Player_Move::End_Treasure() {
  Cam_On(0);
  state = State::Finish;
  SetRun(false);
  StopEffects();
  Sequence& s = NewSequence(world());
  s.SetTarget(this);
  s.AppendInterval(1.0f);
  s.AppendCallback([this] {
    OpenResultPanel(true);
    SaveData();
  });
}

Ref<Transform> Player_Move::Ending_Lose_Cart(Ref<Ending_Ground> ground) {
  _ending_ground = ground;
  if (Cart_List_cpi.empty()) return nullptr;
  Ref<Transform> cart = Cart_List_cpi.back();
  Cart_List_cpi.pop_back();
  return cart;
}
