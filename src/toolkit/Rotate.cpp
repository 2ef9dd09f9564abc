/*
 * Computes the angle afresh from scene time on each update, so no error builds up.
 */
#include "toolkit/Rotate.h"

#include <cmath>

#include "engine/world.h"

namespace Tarvik {

void Rotate::Reflect(ar::FieldTable<Rotate>&) {}

void Rotate::Update() {
  const float t = time().timeSinceLevelLoad();
  transform().SetRotation(ar::Euler(ar::Vec3(0, 60.0f * std::sin(t), 0)));
}

}  // namespace Tarvik
