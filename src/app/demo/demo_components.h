// The demo scene's scripts: small components that exercise what the game's scripts will lean on
// (templates with references and nested templates, routines, tweens and sequences, instantiation
// at run time, destruction at the end of the frame) so a headless run shows the layer working.
#pragma once

#include "engine/assets.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/routine.h"
#include "engine/tween.h"

namespace ar::demo {

// Turns its object by a fixed step every few seconds of game time, from a routine.
class DemoSpinner final : public Component {
  AR_COMPONENT(DemoSpinner)
 public:
  float stepDegrees = 45;
  float stepSeconds = 0.25f;
  int turns = 0;

  void Start() override;

 private:
  Routine Spin();
};

// Breathes while enabled: scales up and back forever with a yoyo tween.
class DemoPulse final : public Component {
  AR_COMPONENT(DemoPulse)
 public:
  float scaleTo = 1.25f;
  float duration = 0.5f;

  void OnEnable() override;
  void OnDisable() override;

 private:
  TweenHandle tween_;
};

// Watches a spinner and reports on the log: once at Start, then every `reportEvery` seconds.
class DemoCounter final : public Component {
  AR_COMPONENT(DemoCounter)
 public:
  Ref<DemoSpinner> target;
  float reportEvery = 1;
  int reports = 0;

  void Start() override;
  void Update() override;

 private:
  void Report();
  double next_report_ = 0;
};

// Instantiates its spark template every `interval` seconds under itself and hands each spark its
// lifetime before the spark's first frame (the way the game sets a money popup's amount).
class DemoSpawner final : public Component {
  AR_COMPONENT(DemoSpawner)
 public:
  TemplatePtr spark;
  float interval = 0.5f;
  float lifetime = 1;
  int spawned = 0;

  void Start() override;

 private:
  Routine Spawn();
};

// Rises, shrinks away and destroys itself, through one tween sequence.
class DemoSpark final : public Component {
  AR_COMPONENT(DemoSpark)
 public:
  float lifetime = 1;
  float rise = 1;

  void Start() override;
};

void RegisterDemoTypes(TypeRegistry& registry);

}  // namespace ar::demo
