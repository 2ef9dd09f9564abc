// Trigger contacts: begin and end, who gets them, when, in what order, what filters them, and
// what happens when a callback destroys or switches things off.
#include <random>

#include "physics_fixture.h"

namespace ar::testing_physics {
namespace {

using Triggers = PhysicsTest;

// Clears a table case away: its rack, and the object tried beside it unless the case put it
// under the rack.
void DestroyCase(World& world, GameObject* rack, GameObject* object) {
  const bool is_root = !object->transform().parent();
  world.DestroyImmediate(rack);
  if (is_root) world.DestroyImmediate(object);
}

// A kinematic trigger box moved by its transform along z through a static box (trigger or
// solid): one begin on each side when they first overlap, one end on each side when they part.
TEST_F(Triggers, KinematicTriggerMovedByTransformBeginsAndEndsAgainstTriggerAndSolid) {
  for (const bool other_is_trigger : {true, false}) {
    SCOPED_TRACE(other_is_trigger ? "trigger with trigger" : "trigger with solid");
    GameObject* shelf = Box("Shelf", {0, 0, 5}, {1, 1, 1}, other_is_trigger);
    GameObject* runner = Box("Runner", {0, 0, 0}, {1, 1, 1}, true, Body::Kinematic);
    world.Frame();
    Take();
    std::vector<int> enter_frames, exit_frames;
    for (int frame = 1; frame <= 60; ++frame) {
      runner->transform().SetPosition({0, 0, 0.35f * static_cast<float>(frame)});
      world.Frame();
      for (const auto& c : Take()) {
        if (c == "Shelf enter Runner") enter_frames.push_back(frame);
        if (c == "Shelf exit Runner") exit_frames.push_back(frame);
        if (c == "Runner enter Shelf" || c == "Runner exit Shelf") continue;
        if (c != "Shelf enter Runner" && c != "Shelf exit Runner") ADD_FAILURE() << c;
      }
    }
    // A pose set before a frame is what that frame's step sees: z = 4.2 (frame 12) is the first
    // overlap with the shelf at 5, z = 6.3 (frame 18) the first pose clear of it.
    EXPECT_EQ(enter_frames, std::vector<int>{12});
    EXPECT_EQ(exit_frames, std::vector<int>{18});
    world.DestroyImmediate(shelf);
    world.DestroyImmediate(runner);
  }
}

// Movers on a layer that ignores itself skip searching among the moving for partners; one that
// has only been twitching in place (moving every step, never re-filed) must still be met on time.
TEST_F(Triggers, MoversThatIgnoreEachOtherStillMeetATwitchingMoverOnAnotherLayer) {
  const int water = Layer("Water");
  physics->IgnoreLayerCollision(water, water, true);
  GameObject* twitcher = Box("Twitcher", {0, 0, 10}, {1, 1, 1}, true, Body::Kinematic);
  GameObject* mover = Box("Mover", {0, 0, 0}, {1, 1, 1}, true, Body::Kinematic);
  GameObject* escort = Box("Escort", {3, 0, 0}, {1, 1, 1}, true, Body::Kinematic);
  mover->SetLayer(water);
  escort->SetLayer(water);
  world.Frame();
  Take();
  int enter_frame = 0;
  for (int frame = 1; frame <= 60 && enter_frame == 0; ++frame) {
    const float z = 0.2f * static_cast<float>(frame);
    mover->transform().SetPosition({0, 0, z});
    escort->transform().SetPosition({3, 0, z});
    twitcher->transform().SetPosition({0, 0, frame % 2 ? 9.999f : 10.0f});
    world.Frame();
    for (const auto& c : Take()) {
      if (c == "Twitcher enter Mover") enter_frame = frame;
    }
  }
  EXPECT_EQ(enter_frame, 45);  // z = 9, the twitcher at 9.999: the first frame the boxes touch
}

TEST_F(Triggers, BothSidesHearEachOtherLowerSerialFirst) {
  Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
  Box("Runner", {0, 0, 0}, {1, 1, 1}, false, Body::Kinematic);
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Zone enter Runner", "Runner enter Zone"}));
}

// A crowd beginning at once is delivered pair by pair in registration order, lower serial first,
// also when there are hundreds of pairs and the serials run past a byte.
// However far apart in registration the crowd's colliders are (other colliders registered
// between them), the begins come in registration order; so do the ends when the crowd breaks up.
class CrowdOfBegins : public PhysicsTest, public ::testing::WithParamInterface<int> {
 protected:
  static constexpr int kZones = 12, kRunners = 12;
  std::vector<GameObject*> runners;

  void Build() {
    const int spread = GetParam();
    int fillers = 0;
    const auto fill = [&](int n) {
      for (int i = 0; i < n; ++i, ++fillers) {
        Box("Filler", {100.0f + 2.0f * static_cast<float>(fillers), 0, 0}, {1, 1, 1}, true);
      }
    };
    fill(250);
    for (int i = 0; i < kZones; ++i) {
      Box("Zone" + std::to_string(i), {0, 0, 0}, {3, 3, 3}, true);
      fill(spread);
    }
    const int water = Layer("Water");
    physics->IgnoreLayerCollision(water, water, true);  // the runners pass through each other
    for (int j = 0; j < kRunners; ++j) {
      runners.push_back(Box("Runner" + std::to_string(j), {0, 0, 0}, {1, 1, 1}, true, Body::Kinematic));
      runners.back()->SetLayer(water);
      fill(spread);
    }
  }

  static Contacts Expected(const std::string& verb) {
    Contacts expected;
    for (int i = 0; i < kZones; ++i) {
      for (int j = 0; j < kRunners; ++j) {
        const std::string zone = "Zone" + std::to_string(i), runner = "Runner" + std::to_string(j);
        expected.push_back(zone + " " + verb + " " + runner);
        expected.push_back(runner + " " + verb + " " + zone);
      }
    }
    return expected;
  }
};

TEST_P(CrowdOfBegins, ArriveInRegistrationOrder) {
  Build();
  world.Frame();
  EXPECT_EQ(Take(), Expected("enter"));
}

TEST_P(CrowdOfBegins, LeaveInRegistrationOrderWhenTheCrowdBreaksUp) {
  Build();
  world.RunFrames(3);
  Take();
  // The later runners first, so the pairs do not end in the order they were found.
  for (auto it = runners.rbegin(); it != runners.rend(); ++it) (*it)->transform().SetPosition({0, 0, 50});
  world.Frame();
  EXPECT_EQ(Take(), Expected("exit"));
  EXPECT_EQ(physics->stats().trigger_pairs, 0);
}

INSTANTIATE_TEST_SUITE_P(Spreads, CrowdOfBegins, ::testing::Values(0, 45),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Adjacent") : std::string("FarApart");
                         });

// Hundreds of colliders arriving at once into a running world are filed in bulk beside what is
// already there: a runner moving through them meets every one, in order, once; movers that came
// with them meet it too.
TEST_F(Triggers, CollidersArrivingInBulkIntoARunningWorldAreAllMet) {
  GameObject* runner = Box("Runner", {0, 0, -5}, {1, 1, 1}, true, Body::Kinematic);
  for (int frame = 0; frame < 5; ++frame) world.Frame();
  constexpr int kShelves = 200, kCarts = 100;
  for (int k = 0; k < kShelves; ++k) Box("Shelf" + std::to_string(k), {0, 0, 3.0f * static_cast<float>(k)}, {1, 1, 1}, true);
  for (int k = 0; k < kCarts; ++k) {
    Box("Cart" + std::to_string(k), {0, 0, 3.0f * static_cast<float>(k) + 1.5f}, {1, 1, 1}, true, Body::Kinematic);
  }
  Take();
  Contacts met;
  for (int frame = 0; frame <= 2 * (3 * kShelves + 10); ++frame) {  // 0.5 a frame past the last
    runner->transform().SetPosition({0, 0, -5.0f + 0.5f * static_cast<float>(frame)});
    world.Frame();
    for (const auto& c : Take()) {
      if (c.rfind("Runner enter ", 0) == 0) met.push_back(c.substr(13));
    }
  }
  Contacts expected;
  for (int k = 0; k < kShelves; ++k) {
    expected.push_back("Shelf" + std::to_string(k));
    if (k < kCarts) expected.push_back("Cart" + std::to_string(k));
  }
  EXPECT_EQ(met, expected);
}

// Trigger callbacks arrive in the frame's fixed phase: before Start and Update of that frame.
TEST_F(Triggers, CallbacksRunInsideTheFixedStepBeforeUpdate) {
  struct Ticker : Component {
    const char* TypeName() const override { return "Ticker"; }
    Contacts* contacts = nullptr;
    void Update() override { contacts->push_back("update"); }
  };
  Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
  GameObject* runner = Box("Runner", {0, 0, 10}, {1, 1, 1}, false, Body::Kinematic);
  world.CreateGameObject("Ticker")->AddComponent<Ticker>()->contacts = &contacts;
  world.Frame();
  runner->transform().SetPosition({0, 0, 0});
  Take();
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Zone enter Runner", "Runner enter Zone", "update"}));
}

TEST_F(Triggers, TwoCollidersWithoutRigidBodiesNeverReport) {
  Box("A", {0, 0, 0}, {1, 1, 1}, true);
  GameObject* b = Box("B", {0, 0, 10}, {1, 1, 1}, true);
  world.Frame();
  b->transform().SetPosition({0, 0, 0.2f});
  world.RunFrames(3);
  EXPECT_TRUE(Take().empty());
}

// A static collider follows its transform: an obstacle slid by a tween sets off a standing runner.
TEST_F(Triggers, MovedStaticColliderTouchesAKinematicBody) {
  GameObject* door = Box("Door", {0, 10, 0}, {2, 1, 2}, true);
  Box("Runner", {0, 0, 0}, {1, 1, 1}, true, Body::Kinematic);
  world.Frame();
  EXPECT_TRUE(Take().empty());
  door->transform().SetPosition({0, 0.5f, 0});
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Door enter Runner", "Runner enter Door"}));
}

TEST_F(Triggers, SpheresAndCapsulesOverlapTheirTrueShape) {
  // Sphere of radius 1 at the origin against the corner region of a box: the boxes' bounds
  // overlap in both cases, the shapes only in the first.
  TriggerSphere("Ball", {0, 0, 0}, 1);
  GameObject* near_box = Box("Near", {1.2f, 0, 0}, {1, 1, 1}, false);
  GameObject* corner = Box("Corner", {1.3f, 1.3f, 0}, {1, 1, 1}, false);
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Ball enter Near", "Near enter Ball"}));
  world.DestroyImmediate(near_box);
  world.DestroyImmediate(corner);

  // A capsule standing up: its rounded top misses a box beside the cap that a box would touch.
  TriggerCapsule("Pill", {10, 0, 0}, 0.5f, 3);
  Box("Side", {10.9f, 0, 0}, {1, 1, 1}, false);
  Box("CapCorner", {10.9f, 1.9f, 0}, {1, 1, 1}, false);
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Pill enter Side", "Side enter Pill"}));
}

TEST_F(Triggers, NonColCollidesAndTriggersWithNothing) {
  const int noncol = Layer("NonCol");
  GameObject* floor = Box("Floor", {0, -0.5f, 0}, {20, 1, 20}, false);
  GameObject* zone = Box("Zone", {0, 2, 0}, {4, 4, 4}, true);
  GameObject* cart = Box("Cart", {0, 2, 0}, {1, 1, 1}, true, Body::Kinematic);
  GameObject* ghost = Box("Ghost", {0, 3, 0}, {1, 1, 1}, false, Body::Dynamic);
  for (GameObject* g : {cart, ghost}) g->SetLayer(noncol);
  floor->SetLayer(noncol);  // NonCol with NonCol is ignored too
  zone->SetLayer(0);
  world.RunFrames(50);
  EXPECT_TRUE(Take().empty());
  // The dynamic body fell through the floor: 3 - g/2 after one second.
  EXPECT_NEAR(ghost->transform().position().y, 3.0f - 9.81f / 2, 0.15f);
}

// Moving an object to a filtered layer while it overlaps ends the contact silently; moving it
// back while still overlapping begins it again.
TEST_F(Triggers, LayerChangeMidOverlapTakesEffectAtTheNextStep) {
  Box("Zone", {0, 0, 0}, {4, 4, 4}, true);
  GameObject* cart = Box("Cart", {0, 0, 0}, {1, 1, 1}, true, Body::Kinematic);
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Zone enter Cart", "Cart enter Zone"}));
  cart->SetLayer(Layer("NonCol"));
  world.RunFrames(3);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(physics->stats().trigger_pairs, 0);
  cart->SetLayer(0);
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Zone enter Cart", "Cart enter Zone"}));
}

// A knocked ending cart ("ColEndingCart") still lands on the floor but sets off no trigger.
TEST_F(Triggers, ColEndingCartLandsOnTheFloorButTriggersNothing) {
  Box("Floor", {0, -0.5f, 0}, {20, 1, 20}, false);
  Box("Runner", {0, 1.5f, 0}, {3, 2, 3}, true, Body::Kinematic);  // clear of the floor
  GameObject* cart = Box("EndingCart", {0, 3, 0}, {1, 1, 1}, false, Body::Dynamic);
  cart->SetLayer(Layer("ColEndingCart"));
  world.RunFrames(150);
  EXPECT_EQ(Take(), Contacts{});
  EXPECT_NEAR(cart->transform().position().y, 0.5f, 0.05f);
}

// Within one step, ended contacts are delivered before new ones: a runner crossing from one
// zone straight into the next leaves the first before entering the second.
TEST_F(Triggers, EndsAreDeliveredBeforeBeginsInAStep) {
  Box("ZoneB", {0, 0, 3}, {2, 2, 2}, true);  // lower serial than ZoneA
  Box("ZoneA", {0, 0, 0}, {2, 2, 2}, true);
  GameObject* runner = Box("Runner", {0, 0, 0}, {0.5f, 0.5f, 0.5f}, false, Body::Kinematic);
  world.Frame();
  Take();
  runner->transform().SetPosition({0, 0, 3});
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"ZoneA exit Runner", "Runner exit ZoneA", "ZoneB enter Runner", "Runner enter ZoneB"}));
}

// Pairs of two colliders of their own and pairs with a part of a dynamic body are found apart;
// begins and ends of both kinds in one step still come in registration order.
TEST_F(Triggers, PairsWithAndWithoutADynamicBodyComeInOneOrder) {
  Box("Zone", {0, 0, 0}, {10, 4, 4}, true);
  GameObject* crate = Box("Crate", {-3, 0, 20}, {1, 1, 1}, false, Body::Dynamic);
  crate->GetComponent<Rigidbody>()->SetUseGravity(false);
  GameObject* runner = Box("Runner", {3, 0, 20}, {1, 1, 1}, false, Body::Kinematic);
  world.Frame();
  Take();
  // The runner is moved first, so its pair is the first found.
  runner->transform().SetPosition({3, 0, 0});
  crate->transform().SetPosition({-3, 0, 0});
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Zone enter Crate", "Crate enter Zone", "Zone enter Runner", "Runner enter Zone"}));
  runner->transform().SetPosition({3, 0, 20});
  crate->transform().SetPosition({-3, 0, 20});
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Zone exit Crate", "Crate exit Zone", "Zone exit Runner", "Runner exit Zone"}));
}

// A collider rebuilt while it overlaps (a new layer that still meets the zone, the trigger flag
// flipped, its body turned kinematic or dynamic) goes on overlapping: no end, no new begin; it
// ends once, when it leaves.
TEST_F(Triggers, ColliderRebuiltMidOverlapNeitherEndsNorBeginsAgain) {
  const struct {
    const char* name;
    bool trigger;
    Body body;
    std::function<void(GameObject&)> change;
  } cases[] = {
      {"layer", true, Body::Kinematic, [this](GameObject& g) { g.SetLayer(Layer("Water")); }},
      {"trigger flag", true, Body::Kinematic, [](GameObject& g) { g.GetComponent<BoxCollider>()->SetIsTrigger(false); }},
      // A part of a dynamic body becomes a collider of its own, and back.
      {"turned kinematic", false, Body::Dynamic, [](GameObject& g) { g.GetComponent<Rigidbody>()->SetIsKinematic(true); }},
      {"turned dynamic", false, Body::Kinematic, [](GameObject& g) { g.GetComponent<Rigidbody>()->SetIsKinematic(false); }},
  };
  Box("Zone", {0, 0, 0}, {4, 4, 4}, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* cart = Box("Cart", {0, 0, 0}, {1, 1, 1}, c.trigger, c.body);
    cart->GetComponent<Rigidbody>()->SetUseGravity(false);
    world.Frame();
    EXPECT_EQ(Take(), (Contacts{"Zone enter Cart", "Cart enter Zone"}));
    c.change(*cart);
    world.RunFrames(3);
    EXPECT_EQ(Take(), Contacts{});
    EXPECT_EQ(physics->stats().trigger_pairs, 1);
    cart->transform().SetPosition({0, 0, 20});
    world.RunFrames(3);
    EXPECT_EQ(Take(), (Contacts{"Zone exit Cart", "Cart exit Zone"}));
    world.DestroyImmediate(cart);
  }
}

// A pair whose exact boxes part while its bounds still meet (a mover's bounds run ahead of it) is
// not looked at, and ends; the broadphase still remembers it when it comes back, though its old
// place in the pair list may since have gone to a pair that began elsewhere. Coming back, it
// begins again.
TEST_F(Triggers, PairThatPartedInPlaceBeginsAgainAfterAnotherTookItsPlace) {
  Box("ZoneA", {0, 0, 0}, {1, 1, 1}, true);
  GameObject* mover = Box("Mover", {0, 0, 1.5f}, {1, 1, 1}, true, Body::Kinematic);
  Box("ZoneB", {10, 0, 0}, {1, 1, 1}, true);
  GameObject* visitor = Box("Visitor", {10, 0, 5}, {1, 1, 1}, true, Body::Kinematic);
  world.Frame();
  // Creeping up on the zone, the mover's bounds stretch ahead of it; 0.1 into the zone at 0.9.
  for (const float z : {1.4f, 1.3f, 1.2f, 1.1f, 1.0f, 0.9f}) {
    mover->transform().SetPosition({0, 0, z});
    world.Frame();
  }
  EXPECT_EQ(Take(), (Contacts{"ZoneA enter Mover", "Mover enter ZoneA"}));
  mover->transform().SetPosition({0, 0, 1.2f});  // 0.2 clear, well inside its bounds
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"ZoneA exit Mover", "Mover exit ZoneA"}));
  mover->transform().SetPosition({0, 0, 1.25f});  // moving on keeps its stretched bounds
  visitor->transform().SetPosition({10, 0, 0});
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"ZoneB enter Visitor", "Visitor enter ZoneB"}));
  mover->transform().SetPosition({0, 0, 0.9f});
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"ZoneA enter Mover", "Mover enter ZoneA"}));
  EXPECT_EQ(physics->stats().trigger_pairs, 2);
  world.RunFrames(2);
  EXPECT_EQ(Take(), Contacts{});
}

TEST_F(Triggers, ChangingABoxSizeTakesEffectAtTheNextStep) {
  GameObject* product = Box("Product", {0, 0, 0}, {1, 1, 1}, true);
  Box("Runner", {0, 0, 1.8f}, {1, 1, 1}, false, Body::Kinematic);
  world.Frame();
  EXPECT_TRUE(Take().empty());
  product->GetComponent<BoxCollider>()->SetSize({3, 7, 3});
  EXPECT_TRUE(Take().empty());
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Product enter Runner", "Runner enter Product"}));
}

// Every component on both objects hears it, disabled ones too; when the collider sits on a child
// of the rigid body's object, the body's object hears it as well.
TEST_F(Triggers, EveryComponentOfBothObjectsAndOfTheBodyObjectIsCalled) {
  GameObject* zone = Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
  auto* second = zone->AddComponent<ContactProbe>();
  second->contacts = &contacts;
  second->SetEnabled(false);
  GameObject* body = world.CreateGameObject("Body");
  body->transform().SetPosition({0, 0, 10});
  AddBody(*body, Body::Kinematic);
  body->AddComponent<ContactProbe>()->contacts = &contacts;
  GameObject* part = world.CreateGameObject("Part", &body->transform());
  part->AddComponent<BoxCollider>();
  part->AddComponent<ContactProbe>()->contacts = &contacts;
  world.Frame();
  body->transform().SetPosition({0, 0, 0});
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Zone enter Part", "Zone enter Part", "Part enter Zone", "Body enter Zone"}));
}

// A trigger touching a dynamic body made of two colliders names the one it touches.
TEST_F(Triggers, DynamicBodyReportsTheChildColliderThatTouched) {
  GameObject* cart = world.CreateGameObject("Cart");
  cart->AddComponent<BoxCollider>();
  auto* rb = cart->AddComponent<Rigidbody>();
  rb->SetUseGravity(false);
  GameObject* handle = world.CreateGameObject("Handle", &cart->transform());
  handle->transform().SetLocalPosition({0, 0, 3});
  handle->AddComponent<BoxCollider>();
  GameObject* zone = Box("Zone", {0, 0, 3}, {1, 1, 1}, true);
  world.Frame();
  auto* probe = zone->GetComponent<ContactProbe>();
  ASSERT_NE(probe->last_other, nullptr);
  EXPECT_EQ(probe->last_other->name(), "Handle");
  EXPECT_EQ(probe->last_other->attachedRigidbody(), rb);
  EXPECT_EQ(Take(), (Contacts{"Zone enter Handle"}));
}

// ---- destruction and switching off from inside a callback ----

struct Teardown {
  const char* what;
  std::function<void(World&, GameObject& other)> act;
  bool other_survives_frame;
};

// Whatever the runner's first callback does to the zone it touched, the frame goes on, the other
// zone touched in the same step still gets its begin, and the pair never reports an end (the
// mainstream engine does not call the exit of a contact ended by destruction or switching off).
TEST_F(Triggers, DestroyingOrSwitchingOffInsideACallbackIsSafeAndEndsSilently) {
  const Teardown cases[] = {
      {"Destroy", [](World& w, GameObject& g) { w.Destroy(&g); }, false},
      {"DestroyImmediate", [](World& w, GameObject& g) { w.DestroyImmediate(&g); }, false},
      {"SetActive(false)", [](World&, GameObject& g) { g.SetActive(false); }, true},
      {"collider disabled", [](World&, GameObject& g) { g.GetComponent<BoxCollider>()->SetEnabled(false); }, true},
      {"collider destroyed", [](World& w, GameObject& g) { w.Destroy(g.GetComponent<BoxCollider>()); }, true},
  };
  for (const Teardown& tc : cases) {
    SCOPED_TRACE(tc.what);
    GameObject* victim = Box("Victim", {0, 0, 0}, {2, 2, 2}, true);
    GameObject* bystander = Box("Bystander", {0, 0, 0.5f}, {2, 2, 2}, true);
    GameObject* runner = Box("Runner", {0, 0, 20}, {1, 1, 1}, false, Body::Kinematic);
    Ref<GameObject> victim_ref(victim);
    auto* probe = runner->GetComponent<ContactProbe>();
    probe->on_enter = [&](ContactProbe& self, Collider& other) {
      if (other.gameObject().name() == "Victim") tc.act(self.world(), other.gameObject());
    };
    world.Frame();
    runner->transform().SetPosition({0, 0, 0});
    Take();
    world.Frame();
    const Contacts first = Take();
    // The victim's own probe ran first (lower serial), then the runner's, which acted.
    EXPECT_EQ(first, (Contacts{"Victim enter Runner", "Runner enter Victim", "Bystander enter Runner",
                               "Runner enter Bystander"}));
    EXPECT_EQ(static_cast<bool>(victim_ref), tc.other_survives_frame);
    runner->transform().SetPosition({0, 0, 20});
    world.RunFrames(2);
    EXPECT_EQ(Take(), (Contacts{"Bystander exit Runner", "Runner exit Bystander"}));
    probe->on_enter = nullptr;
    for (GameObject* g : {bystander, runner}) world.DestroyImmediate(g);
    if (victim_ref) world.DestroyImmediate(victim_ref.get());
  }
}

// Switched back on while still overlapping, a contact begins again. A collider registers anew
// when it comes back, so it now sorts after the runner.
TEST_F(Triggers, ReenabledColliderBeginsAgain) {
  GameObject* zone = Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
  Box("Runner", {0, 0, 0}, {1, 1, 1}, false, Body::Kinematic);
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Zone enter Runner", "Runner enter Zone"}));
  zone->SetActive(false);
  world.Frame();
  EXPECT_TRUE(Take().empty());
  zone->SetActive(true);
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Runner enter Zone", "Zone enter Runner"}));
}

// A static collider that has rested for a long while is not looked at every step, yet every way
// it can change must be seen at the next one: moved itself or through its parent, re-parented,
// rescaled through its parent, put on a layer that meets the runner, or turned static by losing
// its parent's body before the rest.
TEST_F(Triggers, RestingStaticColliderIsSeenAtTheNextStepHoweverItChanges) {
  const int noncol = Layer("NonCol");
  struct Case {
    const char* name;
    Vec3 rack_at;
    bool on_noncol;
    bool rack_body;  // a kinematic body on the rack, removed before the rest
    std::function<void(GameObject& rack, GameObject& shelf)> change;
  };
  const Case cases[] = {
      {"moved", {0, 10, 0}, false, false, [](GameObject&, GameObject& s) { s.transform().SetPosition({0, 0.2f, 0}); }},
      {"moved by its parent", {0, 10, 0}, false, false,
       [](GameObject& r, GameObject&) { r.transform().SetPosition({0, 0.2f, 0}); }},
      {"re-parented", {0, 10, 0}, false, false,
       [](GameObject&, GameObject& s) { s.transform().SetParent(nullptr, false); }},
      {"scaled through its parent", {0, 3, 0}, false, false,
       [](GameObject& r, GameObject&) { r.transform().SetLocalScale({6, 6, 6}); }},
      {"layer", {0, 0, 0}, true, false, [](GameObject&, GameObject& s) { s.SetLayer(0); }},
      {"static since its parent's body went", {0, 10, 0}, false, true,
       [](GameObject&, GameObject& s) { s.transform().SetPosition({0, 0.2f, 0}); }},
  };
  Box("Runner", {0, 0, 0}, {1, 1, 1}, true, Body::Kinematic);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* rack = world.CreateGameObject("Rack");
    rack->transform().SetPosition(c.rack_at);
    if (c.rack_body) AddBody(*rack, Body::Kinematic);
    GameObject* shelf = world.CreateGameObject("Shelf", &rack->transform());
    shelf->AddComponent<BoxCollider>()->SetIsTrigger(true);
    shelf->AddComponent<ContactProbe>()->contacts = &contacts;
    if (c.on_noncol) shelf->SetLayer(noncol);
    world.Frame();
    if (c.rack_body) world.Destroy(rack->GetComponent<Rigidbody>());
    world.RunFrames(30);
    EXPECT_TRUE(Take().empty());
    c.change(*rack, *shelf);
    world.Frame();
    EXPECT_EQ(Take(), (Contacts{"Runner enter Shelf", "Shelf enter Runner"}));
    world.RunFrames(30);
    // And off the runner's layers again after a rest: the contact ends silently.
    shelf->SetLayer(noncol);
    world.Frame();
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(physics->stats().trigger_pairs, 0);
    DestroyCase(world, rack, shelf);
  }
}

// A box moved every step (the cart train's carts) takes a short way through the sync; whatever
// else changes about it while it keeps moving is seen at the next step all the same, and so is
// its move to a filtered layer afterwards.
TEST_F(Triggers, MovingKinematicColliderIsSeenAtTheNextStepHoweverItChanges) {
  const int noncol = Layer("NonCol");
  struct Case {
    const char* name;
    Vec3 start;
    bool on_noncol;
    std::function<void(GameObject& cart, GameObject& rack)> change;
  };
  // The zone spans -1 to 1; a cart at x = 3 is clear of it, until the change.
  const Case cases[] = {
      {"layer", {0, 0, 0}, true, [](GameObject& c, GameObject&) { c.SetLayer(0); }},
      {"scaled", {3, 0, 0}, false, [](GameObject& c, GameObject&) { c.transform().SetLocalScale({8, 8, 8}); }},
      {"resized", {3, 0, 0}, false, [](GameObject& c, GameObject&) { c.GetComponent<BoxCollider>()->SetSize({8, 8, 8}); }},
      {"centre moved", {3, 0, 0}, false,
       [](GameObject& c, GameObject&) { c.GetComponent<BoxCollider>()->SetCenter({-3, 0, 0}); }},
      {"re-parented", {3, 0, 0}, false,
       [](GameObject& c, GameObject& r) { c.transform().SetParent(&r.transform(), false); }},
  };
  Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* rack = world.CreateGameObject("Rack");
    rack->transform().SetPosition({-3, 0, 0});
    GameObject* cart = Box("Cart", c.start, {1, 1, 1}, true, Body::Kinematic);
    if (c.on_noncol) cart->SetLayer(noncol);
    float step = 0.01f;
    const auto run = [&](int frames) {
      for (int i = 0; i < frames; ++i) {
        cart->transform().Translate({step, 0, 0}, Space::World);
        step = -step;
        world.Frame();
      }
    };
    run(30);
    EXPECT_TRUE(Take().empty());
    c.change(*cart, *rack);
    run(1);
    EXPECT_EQ(Take(), (Contacts{"Zone enter Cart", "Cart enter Zone"}));
    run(30);
    EXPECT_TRUE(Take().empty());
    cart->SetLayer(noncol);
    run(1);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(physics->stats().trigger_pairs, 0);
    DestroyCase(world, rack, cart);
  }
}

// A callback that destroys its own object at once stops the deliveries still due to it.
TEST_F(Triggers, DestroyingItselfImmediatelyStopsItsRemainingCallbacks) {
  struct SelfDestroyer : Component {
    const char* TypeName() const override { return "SelfDestroyer"; }
    Contacts* contacts = nullptr;
    void OnTriggerEnter(Collider& other) override {
      contacts->push_back("Runner enter " + other.name());
      world().DestroyImmediate(&gameObject());
    }
  };
  GameObject* runner = world.CreateGameObject("Runner");
  runner->AddComponent<BoxCollider>()->SetIsTrigger(true);
  runner->AddComponent<Rigidbody>()->SetIsKinematic(true);
  runner->AddComponent<SelfDestroyer>()->contacts = &contacts;
  Box("A", {0, 0, 0.2f}, {1, 1, 1}, true);
  Box("B", {0, 0, -0.2f}, {1, 1, 1}, true);
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Runner enter A"}));
  world.RunFrames(2);
  EXPECT_TRUE(Take().empty());
}

// Overlaps of things at rest are not tested again every step; a change of shape or centre alone,
// with no transform moving and the bounds overlapping all along, must still be seen, on the exact
// sphere test and on Bullet's capsule test alike. Each shape starts just clear of a box's corner.
TEST_F(Triggers, RestingPairIsTestedAgainWhenOnlyTheShapeChanges) {
  SphereCollider* sphere = TriggerSphere("Ball", {0, 0, 0}, 1);
  Box("Corner", {1.3f, 1.3f, 0}, {1, 1, 1}, false);
  CapsuleCollider* capsule = TriggerCapsule("Pill", {10, 0, 0}, 0.5f, 3);
  Box("CapCorner", {10.9f, 1.9f, 0}, {1, 1, 1}, false);
  world.RunFrames(3);
  EXPECT_TRUE(Take().empty());

  const struct {
    std::function<void()> change;
    Contacts expected;
  } cases[] = {
      {[&] { sphere->SetRadius(1.2f); }, {"Ball enter Corner", "Corner enter Ball"}},
      {[&] { sphere->SetRadius(1); }, {"Ball exit Corner", "Corner exit Ball"}},
      {[&] { sphere->SetCenter({0.2f, 0.2f, 0}); }, {"Ball enter Corner", "Corner enter Ball"}},
      {[&] { sphere->SetCenter({0, 0, 0}); }, {"Ball exit Corner", "Corner exit Ball"}},
      {[&] { capsule->SetRadius(1); }, {"Pill enter CapCorner", "CapCorner enter Pill"}},
      {[&] { capsule->SetRadius(0.5f); }, {"Pill exit CapCorner", "CapCorner exit Pill"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].change();
    world.RunFrames(3);
    EXPECT_EQ(Take(), cases[i].expected) << "change " << i;
  }
}

// Same scene, same inputs: the same contact sequence, step for step.
TEST(TriggerDeterminism, TwoIdenticalRunsGiveTheSameSequence) {
  auto run = [] {
    Log log;
    log.SetEchoToStderr(false);
    Contacts contacts;
    World world{log, std::make_unique<FixedClock>(1.0 / 50.0)};
    PhysicsWorld physics(world);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(-4, 4), z(0, 40);
    std::vector<GameObject*> movers;
    for (int i = 0; i < 40; ++i) {
      GameObject* g = world.CreateGameObject("Zone" + std::to_string(i));
      g->transform().SetPosition({x(rng), 0, z(rng)});
      g->AddComponent<BoxCollider>()->SetIsTrigger(true);
      g->AddComponent<ContactProbe>()->contacts = &contacts;
    }
    for (int i = 0; i < 10; ++i) {
      GameObject* g = world.CreateGameObject("Mover" + std::to_string(i));
      g->transform().SetPosition({x(rng), 0, -5});
      g->AddComponent<SphereCollider>()->SetRadius(0.7f);
      g->AddComponent<Rigidbody>()->SetIsKinematic(true);
      g->AddComponent<ContactProbe>()->contacts = &contacts;
      movers.push_back(g);
    }
    for (int i = 0; i < 10; ++i) {
      GameObject* g = world.CreateGameObject("Crate" + std::to_string(i));
      g->transform().SetPosition({x(rng), 5.0f + static_cast<float>(i), z(rng)});
      g->AddComponent<BoxCollider>();
      g->AddComponent<Rigidbody>();
    }
    GameObject* floor = world.CreateGameObject("Floor");
    floor->transform().SetPosition({0, -1, 20});
    floor->AddComponent<BoxCollider>()->SetSize({20, 1, 60});
    for (int frame = 0; frame < 250; ++frame) {
      for (size_t i = 0; i < movers.size(); ++i) {
        movers[i]->transform().Translate({std::sin(0.05f * static_cast<float>(frame + i)) * 0.1f, 0, 0.2f}, Space::World);
      }
      world.Frame();
      contacts.push_back("-- " + std::to_string(frame));
    }
    return contacts;
  };
  const Contacts first = run();
  const Contacts second = run();
  EXPECT_GT(first.size(), 400u);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace ar::testing_physics

