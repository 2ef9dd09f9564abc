/*
 * Hands its first child to the runner's EndingLine_Col at the first touch by a cart or the runner;
 * iscol turns later touches away.
 */
#include "game/Ending_Line.h"

#include "engine/physics/collider.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"

using namespace ar;

void Ending_Line::Reflect(FieldTable<Ending_Line>& t) { t.Field("iscol", &Ending_Line::iscol); }

void Ending_Line::OnTriggerEnter(Collider& other) {
  if (iscol || !(other.CompareTag("Cart") || other.CompareTag("Player"))) return;
  iscol = true;
  Game_Manager::instance->Runner().EndingLine_Col(transform().GetChild(0));
}
