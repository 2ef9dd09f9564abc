/*
 * Sends simulated pointer input to the UI and checks which control answers. Most tests build a
 * small canvas with the fixture's helpers, press and release through Tap or input_, and compare
 * counters that the listeners raise by reference. A raycast picks the topmost graphic, the press
 * goes to that object or climbs to an ancestor that handles it, and a click follows when the
 * release lands on the same button. Later tests click an object by its path with ClickPath, and
 * bind a button to component methods from JSON through a TypeRegistry and a FieldContext.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/reflect.h"
#include "ui_fixture.h"

namespace ar::test {

// Records, in Update, what the pointer handlers had done by then.
class FrameProbe final : public Component {
  AR_COMPONENT(FrameProbe)
 public:
  // Update reads through this with no null check, so it must be set before the first frame runs.
  int* presses = nullptr;
  std::vector<int> seen;
  void Update() override { seen.push_back(*presses); }
};
// AR_COMPONENT declares Reflect, so it needs a body even with no fields to publish.
void FrameProbe::Reflect(FieldTable<FrameProbe>&) {}

namespace {

using PointerTest = UiTest;

const Vec2 kMiddle{540, 960};

TEST_F(PointerTest, TheLaterSiblingIsOnTopAndTakesTheClick) {
  GameObject* canvas = MakeCanvas();
  int under = 0, over = 0;
  ButtonOn(canvas, "Under", {}, &under);
  ButtonOn(canvas, "Over", {}, &over);
  Tap(kMiddle);
  EXPECT_EQ(under, 0);
  EXPECT_EQ(over, 1);
  // Moving the first one last puts it on top.
  world_.Find("Canvas/Under")->transform().SetAsLastSibling();
  Tap(kMiddle);
  EXPECT_EQ(under, 1);
  EXPECT_EQ(over, 1);
}

TEST_F(PointerTest, LaterCanvasesAndHigherSortingOrdersAreHitFirst) {
  int clicks = 0;
  GameObject* first = MakeCanvas("First");
  ButtonOn(first, "Button", {}, &clicks);
  GameObject* second = MakeCanvas("Second");
  // Anchors from 0,0 to 1,1 with zero size stretch the image over the whole canvas, so it hides
  // the first canvas's button from the tap.
  ImageOn(second, "Blocker", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
  Tap(kMiddle);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(ui_.Raycast(kMiddle), world_.Find("Second/Blocker"));

  first->GetComponent<Canvas>()->sortingOrder = 1;
  Tap(kMiddle);
  EXPECT_EQ(clicks, 1);
}

TEST_F(PointerTest, OnlyRaycastTargetsBlock) {
  GameObject* canvas = MakeCanvas();
  int clicks = 0;
  ButtonOn(canvas, "Button", {}, &clicks);
  Image* glow = ImageOn(canvas, "Glow", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
  glow->raycastTarget = false;
  Tap(kMiddle);
  EXPECT_EQ(clicks, 1);

  // A see-through but raycast-target image still blocks ("press anywhere" panels rely on it).
  glow->raycastTarget = true;
  glow->color.a = 0;
  Tap(kMiddle);
  EXPECT_EQ(clicks, 1);

  // A canvas group can make a whole branch click-through.
  glow->gameObject().AddComponent<CanvasGroup>()->blocksRaycasts = false;
  // raycastTarget is still true here, so only the group can have let this tap through to the
  // button.
  Tap(kMiddle);
  EXPECT_EQ(clicks, 2);
}

TEST_F(PointerTest, PressingATextOnAButtonClicksTheButton) {
  GameObject* canvas = MakeCanvas();
  int clicks = 0;
  Button* b = ButtonOn(canvas, "Buy", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {300, 120}}, &clicks);
  GameObject* label = MakeRect(&b->gameObject(), "Price", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
  label->AddComponent<Text>()->text = "100";
  // The label fills the button and lies over it, so the ray stops at the label. The press then has
  // to climb to the parent to find the Button.
  EXPECT_EQ(ui_.Raycast(kMiddle), label);
  Tap(kMiddle);
  EXPECT_EQ(clicks, 1);
}

TEST_F(PointerTest, AClickIsAPressAndAReleaseOnTheSameButton) {
  GameObject* canvas = MakeCanvas();
  int left = 0, right = 0;
  // Offsets of 200 from the centre at x 540 put the buttons at 340 and 740. Each is 200 wide, so
  // they span 240 to 440 and 640 to 840 and never overlap.
  ButtonOn(canvas, "Left", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {-200, 0}, {200, 200}}, &left);
  ButtonOn(canvas, "Right", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 0}, {200, 200}}, &right);
  const Vec2 l{340, 960}, r{740, 960};

  // Down on one, up on the other: nothing.
  input_.PointerDown(l);
  world_.Frame();
  input_.PointerUp(r);
  world_.Frame();
  EXPECT_EQ(left + right, 0);

  // Down, wander off, come back, up: a click (over several frames).
  input_.PointerDown(l);
  world_.Frame();
  input_.PointerMove(r);
  world_.Frame();
  EXPECT_EQ(left, 0);
  // The return and the release share one frame and must be handled in the order sent. Where the
  // pointer is at release counts, not the detour.
  input_.PointerMove(l);
  input_.PointerUp(l);
  world_.Frame();
  EXPECT_EQ(left, 1);

  // Down and up on empty space: nothing, and no press left hanging.
  Tap({50, 50});
  Tap(r);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(right, 1);
}

TEST_F(PointerTest, ANonInteractableButtonSwallowsThePressAndLooksDisabled) {
  GameObject* canvas = MakeCanvas();
  GameObject* panel = &ImageOn(canvas, "Panel", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}})->gameObject();
  int panel_presses = 0;
  panel->AddComponent<EventTrigger>()->AddListener(EventTriggerType::PointerDown,
                                                   [&](const PointerEventData&) { ++panel_presses; });
  int clicks = 0;
  // The button is a child of the panel, so a press it did not take would climb to the panel's
  // trigger and raise panel_presses.
  Button* b = ButtonOn(panel, "Upgrade", {}, &clicks);
  b->GetComponent<Image>()->color = Color(1, 0.5f, 0, 1);

  b->interactable = false;
  Tap(kMiddle);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(panel_presses, 0);  // the greyed button still took the press

  // Drawn with the disabled tint multiplied in.
  const auto& quads = ui_.BuildDrawList({1080, 1920}).quads;
  ASSERT_EQ(quads.size(), 2u);
  const ColorBlock block;
  // The tint multiplies channel by channel: the image's green of 0.5 becomes half the tint's
  // green, and its alpha of 1 becomes the tint's own alpha.
  EXPECT_NEAR(quads[1].color.r, 1 * block.disabledColor.r, 1e-4);
  EXPECT_NEAR(quads[1].color.g, 0.5f * block.disabledColor.g, 1e-4);
  EXPECT_NEAR(quads[1].color.a, block.disabledColor.a, 1e-4);
  EXPECT_EQ(quads[0].color, Color::White());  // the panel is untouched

  b->interactable = true;
  EXPECT_EQ(ui_.BuildDrawList({1080, 1920}).quads[1].color, Color(1, 0.5f, 0, 1));
  Tap(kMiddle);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(panel_presses, 0);

  // Pressing beside the button reaches the panel behind it.
  Tap({100, 100});
  EXPECT_EQ(panel_presses, 1);
}

TEST_F(PointerTest, ACanvasGroupCanMakeItsButtonsNonInteractable) {
  GameObject* canvas = MakeCanvas();
  GameObject* menu = MakeRect(canvas, "Menu", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
  int clicks = 0;
  Button* b = ButtonOn(menu, "Play", {}, &clicks);
  // The group sits on the parent. IsInteractable has to take it into account as well as the
  // button's own flag, which stays untouched.
  auto* group = menu->AddComponent<CanvasGroup>();
  group->interactable = false;
  EXPECT_FALSE(b->IsInteractable());
  Tap(kMiddle);
  EXPECT_EQ(clicks, 0);
  group->interactable = true;
  Tap(kMiddle);
  EXPECT_EQ(clicks, 1);
}

TEST_F(PointerTest, InactiveOrDisabledControlsAreNotHit) {
  GameObject* canvas = MakeCanvas();
  int back = 0, front = 0;
  ButtonOn(canvas, "Back", {}, &back);
  Button* f = ButtonOn(canvas, "Front", {}, &front);
  f->gameObject().SetActive(false);
  Tap(kMiddle);
  EXPECT_EQ(back, 1);
  f->gameObject().SetActive(true);
  f->GetComponent<Image>()->SetEnabled(false);  // no graphic, nothing to hit
  Tap(kMiddle);
  EXPECT_EQ(back, 2);
  f->GetComponent<Image>()->SetEnabled(true);
  f->SetEnabled(false);  // the image hits, but a disabled button is no handler: nothing clicks
  // Back is a sibling of Front, not an ancestor, so a press stopped by Front's image cannot climb
  // to it.
  Tap(kMiddle);
  EXPECT_EQ(back, 2);
  EXPECT_EQ(front, 0);
}


TEST_F(PointerTest, AnEventTriggerAddedAtRunTimeGetsThePressBeforeUpdate) {
  GameObject* canvas = MakeCanvas();
  GameObject* ready = &ImageOn(canvas, "Ready_Panel", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}})->gameObject();
  int presses = 0;
  auto* probe = world_.CreateGameObject("Probe")->AddComponent<FrameProbe>();
  probe->presses = &presses;
  // This frame gives the probe its first entry, with no presses yet, which makes the frame under
  // test seen[1].
  world_.Frame();

  auto* trigger = ready->AddComponent<EventTrigger>();
  trigger->AddListener(EventTriggerType::PointerDown, [&](const PointerEventData& d) {
    ++presses;
    EXPECT_EQ(d.position, Vec2(300, 400));
    ready->SetActive(false);  // hide the start panel, as the game does
  });
  input_.PointerDown({300, 400});
  world_.Frame();
  ASSERT_EQ(probe->seen.size(), 2u);
  EXPECT_EQ(probe->seen[1], 1);  // handled in the input step, before this frame's Update
  input_.PointerUp({300, 400});
  world_.Frame();
  EXPECT_EQ(presses, 1);
  EXPECT_FALSE(ready->activeSelf());
}

TEST_F(PointerTest, AThrowingListenerIsLoggedAndTheOthersStillRun) {
  GameObject* canvas = MakeCanvas();
  int clicks = 0;
  Button* b = ButtonOn(canvas, "Shop", {}, &clicks);
  // Stands between ButtonOn's counter and the listener below. Both of those must still run, which
  // is why clicks reaches 2.
  b->onClick.AddListener([] { throw std::runtime_error("no shop today"); });
  b->onClick.AddListener([&] { ++clicks; });
  Tap(kMiddle);
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(capture_.Contains("no shop today"));
  EXPECT_TRUE(capture_.Contains("Shop"));
}

TEST_F(PointerTest, AListenerMayRemoveListenersAndDestroyItsButton) {
  GameObject* canvas = MakeCanvas();
  int clicks = 0;
  Button* b = ButtonOn(canvas, "Once", {}, &clicks);
  // Runs during the click on the very button it destroys, after ButtonOn's counter. b dangles once
  // DestroyImmediate returns, so the listeners have to be cleared first.
  b->onClick.AddListener([b, this] {
    b->onClick.RemoveAllListeners();
    world_.DestroyImmediate(&b->gameObject());
  });
  Tap(kMiddle);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(world_.Find("Canvas/Once"), nullptr);
  Tap(kMiddle);
  EXPECT_EQ(clicks, 1);
}

TEST_F(PointerTest, DraggingASliderSetsItsValueAndStretchesTheFill) {
  GameObject* canvas = MakeCanvas();
  GameObject* s = MakeRect(canvas, "Slider", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {800, 60}});
  s->AddComponent<Image>();
  GameObject* area = MakeRect(s, "Fill Area", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
  GameObject* fill = MakeRect(area, "Fill", {{0, 0}, {0, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
  fill->AddComponent<Image>();
  auto* slider = s->AddComponent<Slider>();
  slider->fillRect = fill->GetComponent<RectTransform>();
  std::vector<float> changes;
  slider->onValueChanged.AddListener([&](float v) { changes.push_back(v); });

  slider->SetValue(0.25f);
  // No frame has passed since the value changed, so the layout must be run by hand before
  // screenRect is read.
  ui_.Layout();
  // The 800 x 60 track is centred on 540, 960 and so starts at 140, 930. A quarter of 800 gives
  // the fill its width of 200.
  ExpectRect(fill->GetComponent<RectTransform>()->screenRect(), {140, 930, 200, 60});

  input_.PointerDown({140 + 600, 960});  // three quarters along the track
  world_.Frame();
  EXPECT_NEAR(slider->value(), 0.75f, 1e-4);
  input_.PointerMove({2000, 960});  // past the end: clamped
  input_.PointerUp({2000, 960});
  world_.Frame();
  EXPECT_FLOAT_EQ(slider->value(), 1.0f);
  // SetValue reports 0.25, the press 0.75 and the drag 1. The release at the same clamped value
  // must not add a fourth entry.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_FLOAT_EQ(changes[0], 0.25f);

  // A display-only slider ignores the pointer.
  slider->interactable = false;
  Tap({200, 960});
  EXPECT_FLOAT_EQ(slider->value(), 1.0f);

  // Range and whole numbers.
  slider->minValue = 0;
  slider->maxValue = 10;
  slider->wholeNumbers = true;
  // 3.6 rounds to 4, which is 0.4 of the range from 0 to 10.
  slider->SetValue(3.6f);
  EXPECT_FLOAT_EQ(slider->value(), 4);
  EXPECT_FLOAT_EQ(slider->normalizedValue(), 0.4f);
}

struct ClickCase {
  // Becomes the end of the test's name, so gtest needs it to be unique and free of spaces and
  // punctuation.
  const char* name;
  const char* path;
  bool ok;
  const char* reason;  // a fragment of the reason
};

class ClickPathTest : public UiTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickPathTest, ClicksByPathOrSaysWhyNot) {
  GameObject* canvas = MakeCanvas();
  GameObject* start = MakeRect(canvas, "Start_Panel");
  int clicks = 0;
  // All four buttons raise the same counter, so a click that reached the wrong one would still
  // show in the sum below.
  ButtonOn(start, "Button", {}, &clicks);
  ButtonOn(start, "Locked", {}, &clicks)->interactable = false;
  ButtonOn(start, "Switched_Off", {}, &clicks)->SetEnabled(false);
  ButtonOn(start, "Hidden", {}, &clicks)->gameObject().SetActive(false);
  MakeRect(start, "Label")->AddComponent<Text>();
  int presses = 0;
  MakeRect(start, "Tap_Area")->AddComponent<EventTrigger>()->AddListener(
      EventTriggerType::PointerDown, [&](const PointerEventData&) { ++presses; });

  const ClickCase& c = GetParam();
  std::string why;
  EXPECT_EQ(UiSystem::ClickPath(world_, c.path, &why), c.ok) << why;
  // Success must run exactly one handler, and a refusal none, whichever kind of control the path
  // names.
  EXPECT_EQ(clicks + presses, c.ok ? 1 : 0);
  EXPECT_NE(why.find(c.reason), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClickPathTest,
    ::testing::Values(ClickCase{"Clickable", "Canvas/Start_Panel/Button", true, ""},
                      ClickCase{"EventTrigger", "Canvas/Start_Panel/Tap_Area", true, ""},
                      ClickCase{"Missing", "Canvas/Start_Panel/Nope", false, "no object at 'Canvas/Start_Panel/Nope'"},
                      ClickCase{"NotInteractable", "Canvas/Start_Panel/Locked", false, "not interactable"},
                      ClickCase{"DisabledComponent", "Canvas/Start_Panel/Switched_Off", false, "disabled"},
                      ClickCase{"Inactive", "Canvas/Start_Panel/Hidden", false, "inactive"},
                      ClickCase{"NoControl", "Canvas/Start_Panel/Label", false, "no button or event trigger"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- bound calls ----

class Bumper final : public Component {
  AR_COMPONENT(Bumper)
 public:
  int bumps = 0;
  int last = 0;
  void Bump() { ++bumps; }
  void BumpBy(int n) { last = n; }
};
// The "method" entry in the JSON is matched against the names given here, not against the C++
// names.
void Bumper::Reflect(FieldTable<Bumper>& t) { t.Method("Bump", &Bumper::Bump).Method("BumpBy", &Bumper::BumpBy); }

// Lets a field setter turn the paths in the JSON into objects. It only borrows the World, which
// must outlive it.
class SceneContext final : public FieldContext {
 public:
  explicit SceneContext(World& w) : world_(w) {}
  GameObject* ResolveObject(std::string_view path) override { return world_.Find(path); }
  World* world() override { return &world_; }

 private:
  World& world_;
};

TEST_F(PointerTest, TemplateBoundCallsRunOnClickBeforeCodeListeners) {
  TypeRegistry types;
  types.Register<Bumper>();
  types.Register<Button>();
  world_.SetService<TypeRegistry>(&types);
  auto* bumper = world_.CreateGameObject("Game_Manager")->AddComponent<Bumper>();
  GameObject* canvas = MakeCanvas();
  Button* b = ButtonOn(canvas, "Retry");
  std::vector<std::string> order;
  // Turns false once the bumper is destroyed. The last tap runs the listener below after that,
  // when a raw pointer would dangle.
  Ref<Bumper> alive(bumper);
  // This listener is added before the bound calls are set, yet they must run first: bumps is
  // already 1 when it looks.
  b->onClick.AddListener([&] {
    if (alive) order.push_back(alive->bumps == 1 ? "listener after bound call" : "listener first");
  });

  SceneContext ctx(world_);
  const FieldInfo* field = types.Find("Button")->FindField("onClick");
  ASSERT_NE(field, nullptr);
  std::string err;
  ASSERT_TRUE(field->set(*b,
                         Json::parse(R"([{"target": "Game_Manager", "component": "Bumper", "method": "Bump"},
                                          {"target": "Game_Manager", "component": "Bumper", "method": "BumpBy", "args": [7]}])"),
                         ctx, err))
      << err;
  Tap(kMiddle);
  EXPECT_EQ(bumper->bumps, 1);
  EXPECT_EQ(bumper->last, 7);
  EXPECT_EQ(order, std::vector<std::string>{"listener after bound call"});

  // A misspelt method is refused when the field is set, naming it.
  EXPECT_FALSE(field->set(*b, Json::parse(R"([{"target": "Game_Manager", "component": "Bumper", "method": "Bmp"}])"),
                          ctx, err));
  EXPECT_NE(err.find("no method 'Bmp'"), std::string::npos) << err;
  EXPECT_FALSE(field->set(*b, Json::parse(R"([{"target": "Game_Manager", "component": "Bumper", "method": "BumpBy"}])"),
                          ctx, err));
  EXPECT_NE(err.find("takes 1 argument"), std::string::npos) << err;

  // A target destroyed later is an error line, not a crash.
  world_.DestroyImmediate(&bumper->gameObject());
  // The two refused settings left the first binding in place, so this tap still tries Bumper.Bump,
  // now on a destroyed target.
  Tap(kMiddle);
  EXPECT_TRUE(capture_.Contains("Bumper.Bump failed"));
  // The registry is a local and the fixture's world outlives it, so the world has to drop the
  // pointer before this function returns.
  world_.SetService<TypeRegistry>(nullptr);
}

}  // namespace
}  // namespace ar::test
