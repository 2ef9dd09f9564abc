// Shared set-up for the physics tests: a world on the fixed 1/50 s clock (one frame = one step),
// the game's layer list and collision settings, builders for boxes, and a probe that records
// trigger callbacks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/collider.h"
#include "engine/physics/constant_force.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/world.h"

namespace ar::testing_physics {

using Contacts = std::vector<std::string>;

// Records "<own object> enter|exit <other object>".
class ContactProbe : public Component {
 public:
  const char* TypeName() const override { return "ContactProbe"; }
  Contacts* contacts = nullptr;
  std::function<void(ContactProbe&, Collider&)> on_enter;
  std::function<void(ContactProbe&, Collider&)> on_exit;
  Collider* last_other = nullptr;

  void OnTriggerEnter(Collider& other) override {
    last_other = &other;
    if (contacts) contacts->push_back(name() + " enter " + other.name());
    if (on_enter) on_enter(*this, other);
  }
  void OnTriggerExit(Collider& other) override {
    if (contacts) contacts->push_back(name() + " exit " + other.name());
    if (on_exit) on_exit(*this, other);
  }
};

enum class Body { None, Kinematic, Dynamic };

inline const char* kGameLayers[] = {"Default", "TransparentFX", "Ignore Raycast", "Water", "UI", "NonCol", "ColEndingCart"};

inline Json GameSettings() {
  return Json::parse(R"({"gravity": [0, -9.81, 0],
                         "ignoreCollisions": [["NonCol", "*"]],
                         "ignoreTriggers": [["ColEndingCart", "*"]]})");
}

struct PhysicsTest : ::testing::Test {
  Log log;
  Contacts contacts;  // outlives the world
  World world{log, std::make_unique<FixedClock>(1.0 / 50.0)};
  std::unique_ptr<PhysicsWorld> physics;

  PhysicsTest() {
    log.SetEchoToStderr(false);
    world.SetLayerNames(std::vector<std::string>(std::begin(kGameLayers), std::end(kGameLayers)));
    physics = std::make_unique<PhysicsWorld>(world);
    EXPECT_TRUE(physics->Configure(GameSettings(), "test settings"));
  }
  ~PhysicsTest() override { physics.reset(); }

  int Layer(const char* name) const { return world.NameToLayer(name); }

  // A box collider on a new root object; a probe records its contacts.
  GameObject* Box(const std::string& name, const Vec3& position, const Vec3& size, bool trigger,
                  Body body = Body::None) {
    GameObject* g = world.CreateGameObject(name);
    g->transform().SetPosition(position);
    auto* box = g->AddComponent<BoxCollider>();
    box->SetSize(size);
    box->SetIsTrigger(trigger);
    AddBody(*g, body);
    g->AddComponent<ContactProbe>()->contacts = &contacts;
    return g;
  }

  // A kinematic trigger sphere or standing capsule on a new root object, with a probe.
  SphereCollider* TriggerSphere(const std::string& name, const Vec3& position, float radius) {
    GameObject* g = KinematicProbe(name, position);
    auto* sphere = g->AddComponent<SphereCollider>();
    sphere->SetRadius(radius);
    sphere->SetIsTrigger(true);
    return sphere;
  }
  CapsuleCollider* TriggerCapsule(const std::string& name, const Vec3& position, float radius, float height) {
    GameObject* g = KinematicProbe(name, position);
    auto* capsule = g->AddComponent<CapsuleCollider>();
    capsule->SetRadius(radius);
    capsule->SetHeight(height);
    capsule->SetIsTrigger(true);
    return capsule;
  }
  GameObject* KinematicProbe(const std::string& name, const Vec3& position) {
    GameObject* g = world.CreateGameObject(name);
    g->transform().SetPosition(position);
    g->AddComponent<Rigidbody>()->SetIsKinematic(true);
    g->AddComponent<ContactProbe>()->contacts = &contacts;
    return g;
  }

  static Rigidbody* AddBody(GameObject& g, Body body) {
    if (body == Body::None) return nullptr;
    auto* rb = g.AddComponent<Rigidbody>();
    rb->SetIsKinematic(body == Body::Kinematic);
    return rb;
  }

  // Contacts recorded since the last call.
  Contacts Take() {
    Contacts out;
    out.swap(contacts);
    return out;
  }
};

}  // namespace ar::testing_physics
