// A prop that turns without end (a sign, a fan).
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"

class Rot_Obj final : public ar::Component {
  AR_COMPONENT(Rot_Obj)
 public:
  ar::Vec3 _rot{0, 0, -360};
  float Rot_Time = 4;

  void Start() override;
};
