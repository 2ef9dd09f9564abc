/*
 * Starts one endless linear rotation by _rot every Rot_Time seconds; the default whole turn hides
 * each restart.
 */
#include "game/Rot_Obj.h"

#include "engine/tween.h"

using namespace ar;

void Rot_Obj::Reflect(FieldTable<Rot_Obj>& t) {
  t.Field("_rot", &Rot_Obj::_rot).Field("Rot_Time", &Rot_Obj::Rot_Time);
}

void Rot_Obj::Start() {
  DORotate(transform(), _rot, Rot_Time, RotateMode::FastBeyond360)
      .SetRelative()
      .SetEase(Ease::Linear)
      .SetLoops(-1, LoopType::Restart);
}
