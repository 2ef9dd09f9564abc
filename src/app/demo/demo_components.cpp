/*
 * Small scripts that drive the engine's routines, tweens and per-frame updates. The spinner and
 * the spawner loop in routines begun by Start, the pulse and the spark hand their motion to
 * tweens, and the counter polls the clock in Update. Two links join them: the counter reads the
 * turns of the spinner it targets, and the spawner sets the lifetime of the sparks it creates.
 */
#include "app/demo/demo_components.h"

#include <string>

#include "engine/log.h"
#include "engine/time.h"
#include "engine/world.h"

namespace ar::demo {

// ---- DemoSpinner ----

void DemoSpinner::Reflect(FieldTable<DemoSpinner>& t) {
  t.Field("stepDegrees", &DemoSpinner::stepDegrees)
      .Field("stepSeconds", &DemoSpinner::stepSeconds)
      .Field("turns", &DemoSpinner::turns);
}

void DemoSpinner::Start() { StartCoroutine(Spin()); }

// Waits before turning, so the first step comes stepSeconds after Start. With the defaults a full
// circle takes 8 steps, or 2 seconds.
Routine DemoSpinner::Spin() {
  for (;;) {
    co_await WaitForSeconds(stepSeconds);
    transform().Rotate({0, stepDegrees, 0});
    ++turns;
  }
}

// ---- DemoPulse ----

void DemoPulse::Reflect(FieldTable<DemoPulse>& t) {
  t.Field("scaleTo", &DemoPulse::scaleTo).Field("duration", &DemoPulse::duration);
}

void DemoPulse::OnEnable() {
  // A loop count of -1 never completes, so the handle is kept for OnDisable to end the tween.
  tween_ = &DOScale(transform(), scaleTo, duration).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo);
}

void DemoPulse::OnDisable() {
  if (Tween* t = tween_.get()) t->Kill();
  tween_ = nullptr;
}

// ---- DemoCounter ----

void DemoCounter::Reflect(FieldTable<DemoCounter>& t) {
  t.Field("target", &DemoCounter::target)
      .Field("reportEvery", &DemoCounter::reportEvery)
      .Field("reports", &DemoCounter::reports);
}

void DemoCounter::Start() {
  log().Info("DemoCounter on '" + name() + "': watching '" + (target ? target->name() : std::string("nothing")) +
             "'");
  // The line logged by Start does not count in reports; the first counted one comes a full
  // interval later.
  next_report_ = time().timeSinceLevelLoad() + reportEvery;
}

void DemoCounter::Update() {
  // A zero or negative interval turns the periodic reports off.
  if (reportEvery <= 0 || time().timeSinceLevelLoad() < next_report_) return;
  // Steps from the due time rather than from now, so late frames do not shift the schedule: due at
  // 1.3 and run at 1.34, the next is still due at 2.3.
  next_report_ += reportEvery;
  Report();
}

void DemoCounter::Report() {
  ++reports;
  const std::string turns = target ? std::to_string(target->turns) : std::string("-");
  log().Info("DemoCounter on '" + name() + "': frame " + std::to_string(time().frameCount()) + ", " + turns +
             " turns, " + std::to_string(world().objectCount()) + " objects");
}

// ---- DemoSpawner ----

void DemoSpawner::Reflect(FieldTable<DemoSpawner>& t) {
  t.Field("spark", &DemoSpawner::spark)
      .Field("interval", &DemoSpawner::interval)
      .Field("lifetime", &DemoSpawner::lifetime)
      .Field("spawned", &DemoSpawner::spawned);
}

void DemoSpawner::Start() {
  if (!spark) {
    log().Warning("DemoSpawner on '" + name() + "': no spark template set");
    return;
  }
  StartCoroutine(Spawn());
}

Routine DemoSpawner::Spawn() {
  for (;;) {
    co_await WaitForSeconds(interval);
    GameObject* g = Instantiate(world(), *spark, transform().position(), QuatIdentity(), &transform());
    if (!g) co_return;  // the template is broken; its error is already logged
    // DemoSpark::Start builds its sequence from lifetime, so the value has to be in place before
    // that runs. A template without a DemoSpark is still spawned and counted.
    if (auto* s = g->GetComponent<DemoSpark>()) s->lifetime = lifetime;
    ++spawned;
  }
}

// ---- DemoSpark ----

void DemoSpark::Reflect(FieldTable<DemoSpark>& t) {
  t.Field("lifetime", &DemoSpark::lifetime).Field("rise", &DemoSpark::rise);
}

// Rising takes 70% of the lifetime and shrinking the other 30%: 0.7 and 0.3 seconds for a lifetime
// of 1. Later changes to lifetime or rise do not alter the sequence.
void DemoSpark::Start() {
  Transform& t = transform();
  Sequence& s = NewSequence(world());
  s.Append(DOLocalMoveY(t, t.localPosition().y + rise, lifetime * 0.7f));
  s.Append(DOScale(t, 0.0f, lifetime * 0.3f).SetEase(Ease::InBack));
  // A reference, not `this`: the spark may already be gone when the sequence ends.
  s.OnComplete([self = Ref<GameObject>(&gameObject())] {
    if (GameObject* g = self.get()) g->world().Destroy(g);
  });
}

void RegisterDemoTypes(TypeRegistry& registry) {
  registry.Register<DemoSpinner>();
  registry.Register<DemoPulse>();
  registry.Register<DemoCounter>();
  registry.Register<DemoSpawner>();
  registry.Register<DemoSpark>();
}

}  // namespace ar::demo
