// Scripts of the window demo scene (Scenes/WindowDemo): a spinning display, the floor's
// scrolling texture (the same "_MainTex" offset the game manager scrolls), and a showcase panel
// whose slider sets the runner's playback speed and whose button swaps running for a hug and
// starts or stops the fountain.
#pragma once

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/render/animator.h"
#include "engine/render/particles.h"
#include "engine/ui/controls.h"
#include "engine/ui/text.h"

namespace ar::demo {

class DemoRotate final : public Component {
  AR_COMPONENT(DemoRotate)
 public:
  Vec3 degreesPerSecond{0, 45, 0};
  void Update() override;
};

// Scrolls the main texture of this object's shared material, so every renderer sharing it moves.
class DemoTextureScroll final : public Component {
  AR_COMPONENT(DemoTextureScroll)
 public:
  Vec2 speed{0, -1};
  void Update() override;
};

class DemoShowcase final : public Component {
  AR_COMPONENT(DemoShowcase)
 public:
  Ref<Animator> runner;
  Ref<Animator> shopper;
  Ref<ParticleSystem> fountain;
  Ref<Slider> speedSlider;
  Ref<Text> speedLabel;
  Ref<Button> button;
  Ref<Text> buttonLabel;

  void Start() override;
  void Update() override;
  // What the button does: toggles between running (fountain on) and hugging (fountain off).
  void Toggle();

 private:
  bool hugging_ = false;
  float shown_speed_ = -1;
};

void RegisterWindowDemoTypes(TypeRegistry& registry);

}  // namespace ar::demo
