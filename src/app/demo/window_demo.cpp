/*
 * Scripts that animate a scene and tie a small control panel to it. Two of them advance a rotation
 * or a texture offset by the frame's delta time. The showcase works both ways: its button pushes
 * one flag to the animators, fountain and caption through Toggle, while its slider is polled in
 * Update.
 */
#include "app/demo/window_demo.h"

#include <cmath>
#include <cstdio>

#include "engine/render/mesh_renderer.h"
#include "engine/time.h"

namespace ar::demo {

void DemoRotate::Reflect(FieldTable<DemoRotate>& t) { t.Field("degreesPerSecond", &DemoRotate::degreesPerSecond); }

void DemoRotate::Update() { transform().Rotate(degreesPerSecond * time().deltaTime(), Space::Self); }

void DemoTextureScroll::Reflect(FieldTable<DemoTextureScroll>& t) { t.Field("speed", &DemoTextureScroll::speed); }

void DemoTextureScroll::Update() {
  auto* r = GetComponent<MeshRenderer>();
  if (!r || !r->sharedMaterial) return;
  Material& m = *r->sharedMaterial;
  // The offset accumulates frame by frame, so a change of speed carries on from where the texture
  // is.
  m.SetTextureOffset("_MainTex", m.GetTextureOffset("_MainTex") + speed * time().deltaTime());
}

void DemoShowcase::Reflect(FieldTable<DemoShowcase>& t) {
  t.Field("runner", &DemoShowcase::runner)
      .Field("shopper", &DemoShowcase::shopper)
      .Field("fountain", &DemoShowcase::fountain)
      .Field("speedSlider", &DemoShowcase::speedSlider)
      .Field("speedLabel", &DemoShowcase::speedLabel)
      .Field("button", &DemoShowcase::button)
      .Field("buttonLabel", &DemoShowcase::buttonLabel)
      .Method("Toggle", &DemoShowcase::Toggle);
}

void DemoShowcase::Start() {
  if (runner) runner->SetBool("Run", true);
  if (button) button->onClick.AddListener([this] { Toggle(); });
}

// hugging_ is the single source for all the targets, so the runner's Run and Hug are set to
// opposite values. Each reference is optional and skipped when unset.
void DemoShowcase::Toggle() {
  hugging_ = !hugging_;
  if (runner) {
    runner->SetBool("Run", !hugging_);
    runner->SetBool("Hug", hugging_);
  }
  if (shopper) shopper->SetBool("Hug", hugging_);
  if (fountain) {
    if (hugging_) fountain->Stop(); else fountain->Play();
  }
  if (buttonLabel) buttonLabel->text = hugging_ ? "Run!" : "Hug!";
}

void DemoShowcase::Update() {
  if (!speedSlider) return;
  // Maps the slider's 0 to 1 onto 0.25 to 2; the middle gives 0.25 + 0.5 * 1.75 = 1.125.
  const float speed = 0.25f + speedSlider->normalizedValue() * 1.75f;
  if (runner) runner->speed = speed;
  // shown_speed_ starts at -1, below any speed the slider gives, so the first Update fills the
  // label. After that the text is rebuilt only when the speed has visibly moved.
  if (speedLabel && std::abs(speed - shown_speed_) > 0.005f) {
    shown_speed_ = speed;
    char buf[32];
    std::snprintf(buf, sizeof buf, "Speed x%.2f", speed);
    speedLabel->text = buf;
  }
}

void RegisterWindowDemoTypes(TypeRegistry& registry) {
  registry.Register<DemoRotate>();
  registry.Register<DemoTextureScroll>();
  registry.Register<DemoShowcase>();
}

}  // namespace ar::demo
