// The interface's per-frame cost on a screen like the game's (a heads-up display, a start panel
// with upgrade buttons, a result panel, sliders, a dozen texts and a few money popups floating
// in the world): microseconds to lay out and build the draw list, microseconds to hit-test and
// dispatch a tap, and heap allocations per frame, which must read 0 once the buffers are warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"

#include "alloc_counter.h"

namespace {

using namespace ar;

// The constructor builds the whole scene, so a benchmark only has to declare one. The button
// listeners capture `this`, so a Screen has to stay where it was built; a copied or moved one
// would leave them counting into the old object.
struct Screen {
  // Quiet runs inside the initializer list, so the log's echo is already off when the world's
  // constructor receives the log.
  Screen() : world(Quiet(log)), ui(world) {
    world.SetInputSource(&input);
    GameObject* cam = world.CreateGameObject("Camera");
    cam->AddComponent<Camera>();
    cam->transform().SetPosition({0, 5, -10});

    GameObject* canvas = world.CreateGameObject("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    GameObject* hud = Rect(canvas, "HUD", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    Label(Rect(hud, "Level", {0.5f, 1}, {0.5f, 1}, {0, -80}, {600, 100}), "Level : 7", 60);
    Label(Rect(hud, "Score", {0.5f, 1}, {0.5f, 1}, {0, -200}, {800, 100}), "Score : 12,345", 70);
    for (int i = 0; i < 2; ++i) {
      GameObject* s = Rect(hud, "Slider", {0.5f, 1}, {0.5f, 1}, {0, -300.0f - 80.0f * i}, {800, 40});
      s->AddComponent<Image>();
      GameObject* fill = Rect(s, "Fill", {0, 0}, {0, 1}, {0, 0}, {0, 0});
      fill->AddComponent<Image>()->color = Color::Yellow();
      auto* slider = s->AddComponent<Slider>();
      slider->interactable = false;
      slider->fillRect = fill->GetComponent<RectTransform>();
      slider->SetValue(0.3f + 0.4f * i);
    }
    GameObject* start = Rect(canvas, "Ready_Panel", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    start->AddComponent<Image>()->color = Color(0, 0, 0, 0.2f);
    for (int i = 0; i < 8; ++i) {
      // Integer division splits the eight buttons into two rows of four: i = 5 is column 1, row 1,
      // so x = -300 + 200 = -100 and y = 200 + 220 = 420.
      GameObject* b = Rect(start, "Upgrade", {0.5f, 0}, {0.5f, 0}, {-300.0f + 200 * (i % 4), 200.0f + 220 * (i / 4)},
                           {180, 180});
      b->AddComponent<Image>();
      b->AddComponent<Button>()->onClick.AddListener([this] { ++clicks; });
      Label(Rect(b, "Price", {0, 0}, {1, 0.5f}, {0, 0}, {0, 0}), "1,200", 36);
      Label(Rect(b, "Effect", {0, 0.5f}, {1, 1}, {0, 0}, {0, 0}), "+10%", 30);
    }
    for (int i = 0; i < 24; ++i) {
      Rect(start, "Deco", {0, 1}, {0, 1}, {40.0f * i, -600}, {30, 30})->AddComponent<Image>();
    }
    // Money popups above the runner.
    for (int i = 0; i < 4; ++i) {
      GameObject* p = world.CreateGameObject("Money_Popup");
      p->transform().SetPosition({-1.5f + i, 2, 5});
      p->transform().SetLocalScale({0.01f, 0.01f, 0.01f});
      // At the 0.01 scale set above, 300 by 100 comes to 3 by 1 world units.
      p->AddComponent<RectTransform>()->sizeDelta = {300, 100};
      p->AddComponent<Canvas>()->renderMode = RenderMode::WorldSpace;
      Label(Rect(p, "Text", {0, 0}, {1, 1}, {0, 0}, {0, 0}), "+25", 80);
    }
  }
  static Log& Quiet(Log& l) {
    l.SetEchoToStderr(false);
    return l;
  }
  GameObject* Rect(GameObject* parent, const char* name, Vec2 amin, Vec2 amax, Vec2 pos, Vec2 size) {
    GameObject* g = world.CreateGameObject(name, &parent->transform());
    auto* rt = g->AddComponent<RectTransform>();
    rt->anchorMin = amin;
    rt->anchorMax = amax;
    rt->sizeDelta = size;
    rt->SetAnchoredPosition(pos);
    return g;
  }
  void Label(GameObject* g, const char* s, int size) {
    auto* t = g->AddComponent<Text>();
    t->text = s;
    t->fontSize = size;
    t->alignment = TextAnchor::MiddleCenter;
  }

  // The order matters: members are initialized as declared, the world takes the log and the
  // interface takes the world. Destruction runs backwards, so each goes before the one it was
  // built on.
  Log log;
  World world;
  UiSystem ui;
  ScriptedInput input;
  int clicks = 0;
};

void BM_BuildDrawList(benchmark::State& state) {
  Screen s;
  for (int i = 0; i < 3; ++i) s.ui.BuildDrawList({540, 960});  // warm the buffers
  // The baseline is taken after the scene is built and the buffers are warm, so neither is charged
  // to the measured frames.
  const long before = g_allocations.load(std::memory_order_relaxed);
  size_t quads = 0;
  for (auto _ : state) {
    quads = s.ui.BuildDrawList({540, 960}).quads.size();
    benchmark::DoNotOptimize(quads);
  }
  // Read before the counters are filled in, because inserting into that map can allocate and would
  // be added to the frames' count.
  const long allocs = g_allocations.load(std::memory_order_relaxed) - before;
  state.counters["quads"] = static_cast<double>(quads);
  state.counters["elements"] = static_cast<double>(s.ui.elementCount());
  // Dividing as doubles keeps rare allocations visible: 5 over 1,000 iterations read 0.005, where
  // integer division would show 0.
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BuildDrawList)->Unit(benchmark::kMicrosecond);

// Hit-testing and dispatch of a tap on an upgrade button (the click listener just counts).
void BM_TapDispatch(benchmark::State& state) {
  Screen s;
  // The button's screen rectangle is read just below, so the layout has to have run once first.
  s.ui.Layout();
  const Vec2 at = s.ui.ScreenToReference(
      s.world.Find("Canvas/Ready_Panel/Upgrade")->GetComponent<RectTransform>()->screenRect().center());
  for (auto _ : state) {
    // Press and release both go in before the frame begins, so one iteration carries a whole tap.
    s.input.PointerDown(at);
    s.input.PointerUp(at);
    // The world's input takes in the scripted events first, then the interface handles them. No
    // full world frame runs, so component updates stay out of the time.
    s.world.input().BeginFrame(&s.input);
    s.ui.BeginFrame();
  }
  // Shows that the taps reached a listener; a count of 0 would mean the loop timed misses.
  state.counters["clicks"] = static_cast<double>(s.clicks);
}
BENCHMARK(BM_TapDispatch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
