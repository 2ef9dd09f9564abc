// A crush wall: loose blocks (its children) with a multiplier label. The first cart or runner to
// touch it costs the train one cart and blows the blocks apart; with no cart left, the run ends
// as won.
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"

namespace ar {
class Collider;
class Text;
}  // namespace ar

class CrushBlock_Parent final : public ar::Component {
  AR_COMPONENT(CrushBlock_Parent)
 public:
  float Scope_value = 1.5f;
  ar::Ref<ar::Text> Scope_Text;
  ar::Vec3 Explosion_Pos{0, 0, 0};
  float Explosion_Power = 0;
  float Explosion_Radius = 0;
  bool isDrawGizmos = true;
  ar::Color _Color{0.9f, 0.2f, 0.2f, 0.8f};
  ar::Color Block_Color = ar::Color::White();
  bool isExplosion = false;

  void Explosion_Cube2();

  void Start() override;
  void OnTriggerEnter(ar::Collider& other) override;
};
