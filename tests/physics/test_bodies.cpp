// Rigid bodies: gravity and resting contact, constraints, forces and their modes, explosions,
// constant force, velocities, and how kinematic and dynamic bodies relate to their transforms.
#include <cmath>

#include "physics_fixture.h"

namespace ar::testing_physics {
namespace {

struct Bodies : PhysicsTest {
  // A dynamic 1 x 1 x 1 box without gravity, so only what a test adds moves it.
  Rigidbody* Floating(const std::string& name, const Vec3& position, float mass = 1) {
    GameObject* g = world.CreateGameObject(name);
    g->transform().SetPosition(position);
    g->AddComponent<BoxCollider>();
    auto* rb = g->AddComponent<Rigidbody>();
    rb->SetUseGravity(false);
    rb->SetMass(mass);
    rb->SetAngularDrag(0);
    return rb;
  }
};

constexpr float kDt = 1.0f / 50.0f;

TEST_F(Bodies, DynamicBodyFallsUnderGravityOntoTheFloorAndRests) {
  Box("Floor", {0, -0.5f, 0}, {20, 1, 20}, false);
  GameObject* crate = Box("Crate", {0, 5, 0}, {1, 1, 1}, false, Body::Dynamic);
  auto* rb = crate->GetComponent<Rigidbody>();
  world.Frame();
  EXPECT_LT(crate->transform().position().y, 5.0f);
  EXPECT_LT(rb->velocity().y, 0.0f);
  world.RunFrames(24);  // half a second: a free fall of g t^2 / 2
  EXPECT_NEAR(crate->transform().position().y, 5.0f - 9.81f * 0.125f, 0.1f);
  world.RunFrames(200);
  EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.03f);
  EXPECT_NEAR(crate->transform().position().x, 0.0f, 1e-3f);
  EXPECT_LT(glm::length(rb->velocity()), 0.05f);
  EXPECT_TRUE(rb->IsSleeping());
  // A push wakes it.
  rb->AddForce({0, 500, 0});
  world.Frame();
  EXPECT_FALSE(rb->IsSleeping());
  EXPECT_GT(crate->transform().position().y, 0.5f);
}

// A world may hold no body for a while (colliders and kinematic bodies only), gain one, lose it
// and gain another: each arrival falls and lands, and triggers keep meeting in between.
TEST_F(Bodies, BodiesArrivingAfterStepsWithoutAnyFallAndLandWhileTriggersKeepMeeting) {
  Box("Floor", {0, -0.5f, 0}, {20, 1, 20}, false);
  Box("Goal", {5, 3, 0}, {1, 1, 1}, true);
  GameObject* runner = Box("Runner", {0, 3, 0}, {1, 1, 1}, true, Body::Kinematic);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    world.RunFrames(5);
    GameObject* crate = Box("Crate", {0, 5, -5}, {1, 1, 1}, false, Body::Dynamic);
    world.RunFrames(200);
    EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.03f);
    world.DestroyImmediate(crate);
    world.RunFrames(2);
    EXPECT_EQ(Take(), Contacts{});
    runner->transform().SetPosition({5, 3, 0});
    world.Frame();
    EXPECT_EQ(Take(), (Contacts{"Goal enter Runner", "Runner enter Goal"}));
    runner->transform().SetPosition({0, 3, 0});
    world.Frame();
    EXPECT_EQ(Take(), (Contacts{"Goal exit Runner", "Runner exit Goal"}));
  }
}

TEST_F(Bodies, GravityOffFloatsAndKinematicStaysPut) {
  Rigidbody* floating = Floating("Float", {0, 5, 0});
  GameObject* held = Box("Held", {3, 5, 0}, {1, 1, 1}, false, Body::Kinematic);
  world.RunFrames(50);
  EXPECT_EQ(floating->transform().position(), Vec3(0, 5, 0));
  EXPECT_EQ(held->transform().position(), Vec3(3, 5, 0));
  // Turning a kinematic body dynamic lets it fall from the next step.
  held->GetComponent<Rigidbody>()->SetIsKinematic(false);
  world.RunFrames(10);
  EXPECT_LT(held->transform().position().y, 4.9f);
}

struct FreezeCase {
  const char* name;
  RigidbodyConstraints constraints;
  bool x_moves, y_moves, turns;
};

TEST_F(Bodies, FrozenAxesStayFrozenUnderForceTorqueAndGravity) {
  const FreezeCase cases[] = {
      {"None", RigidbodyConstraints::None, true, true, true},
      {"FreezePositionX", RigidbodyConstraints::FreezePositionX, false, true, true},
      {"FreezePositionX|Y", RigidbodyConstraints::FreezePositionX | RigidbodyConstraints::FreezePositionY, false,
       false, true},
      {"FreezeRotation", RigidbodyConstraints::FreezeRotation, true, true, false},
      {"FreezeAll", RigidbodyConstraints::FreezeAll, false, false, false},
  };
  for (const FreezeCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    GameObject* g = world.CreateGameObject("Block");
    g->AddComponent<BoxCollider>();
    auto* rb = g->AddComponent<Rigidbody>();
    rb->SetConstraints(tc.constraints);
    for (int i = 0; i < 20; ++i) {
      rb->AddForce({30, 0, 0});
      rb->AddTorque({0, 0, 30});
      world.Frame();
    }
    const Vec3 p = g->transform().position();
    EXPECT_EQ(p.x != 0, tc.x_moves);
    EXPECT_EQ(p.y != 0, tc.y_moves);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_EQ(Angle(g->transform().rotation(), QuatIdentity()) > 0.01f, tc.turns);
    if (!tc.x_moves) {
      EXPECT_EQ(rb->velocity().x, 0.0f);
    }
    world.DestroyImmediate(g);
  }
}

// Releasing the constraints lets the same push move it (the crush wall's blocks).
TEST_F(Bodies, ReleasedConstraintsTakeEffectBeforeTheForceOfTheSameFrame) {
  Rigidbody* block = Floating("Block", {0, 0, 0});
  block->SetConstraints(RigidbodyConstraints::FreezeAll);
  world.Frame();
  block->SetConstraints(RigidbodyConstraints::None);
  block->AddForce({0, 0, 50});
  world.Frame();
  EXPECT_GT(block->velocity().z, 0.9f);
}

struct ModeCase {
  ForceMode mode;
  float expected_velocity;  // after one step, for 10 units on a body of mass 2
};

TEST_F(Bodies, ForceModesChangeVelocityAsTheMainstreamEngineDoes) {
  const ModeCase cases[] = {
      {ForceMode::Force, 10.0f / 2 * kDt},
      {ForceMode::Acceleration, 10.0f * kDt},
      {ForceMode::Impulse, 10.0f / 2},
      {ForceMode::VelocityChange, 10.0f},
  };
  for (const ModeCase& tc : cases) {
    SCOPED_TRACE(static_cast<int>(tc.mode));
    Rigidbody* rb = Floating("Body", {0, 0, 0}, 2);
    world.Frame();
    rb->AddForce({10, 0, 0}, tc.mode);
    world.Frame();
    EXPECT_NEAR(rb->velocity().x, tc.expected_velocity, 1e-4f);
    // Forces last one step; the velocity they gave stays.
    world.Frame();
    EXPECT_NEAR(rb->velocity().x, tc.expected_velocity, 1e-4f);
    world.DestroyImmediate(&rb->gameObject());
  }
}

TEST_F(Bodies, TorqueTurnsTheBody) {
  Rigidbody* rb = Floating("Cart", {0, 0, 0});
  rb->AddTorque({0, 30, 0});
  world.Frame();
  EXPECT_GT(rb->angularVelocity().y, 0.0f);
  EXPECT_EQ(rb->angularVelocity().x, 0.0f);
  world.RunFrames(5);
  EXPECT_GT(Angle(rb->transform().rotation(), QuatIdentity()), 1.0f);
}

// A knocked finale cart: a torque far past the limit tumbles the body at the limit, not faster;
// the limit is the body's own.
TEST_F(Bodies, SpinStopsAtTheBodysAngularSpeedLimit) {
  const struct {
    float limit;
    float expected;
  } cases[] = {{-1, 7.0f}, {20, 20.0f}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.limit);
    Rigidbody* rb = Floating("Cart", {0, 0, 0});
    if (tc.limit >= 0) rb->SetMaxAngularVelocity(tc.limit);
    rb->AddTorque({360, -360, 360});
    world.Frame();
    EXPECT_NEAR(glm::length(rb->angularVelocity()), tc.expected, 1e-3f);
    world.RunFrames(5);
    EXPECT_LE(glm::length(rb->angularVelocity()), tc.expected + 1e-3f);
    world.DestroyImmediate(&rb->gameObject());
  }
}

TEST_F(Bodies, VelocityCanBeReadWrittenAndZeroed) {
  Rigidbody* rb = Floating("Product", {0, 0, 0});
  rb->SetVelocity({3, 0, 0});
  EXPECT_EQ(rb->velocity(), Vec3(3, 0, 0));
  world.RunFrames(50);
  EXPECT_NEAR(rb->transform().position().x, 3.0f, 1e-3f);
  EXPECT_NEAR(rb->velocity().x, 3.0f, 1e-4f);
  rb->SetVelocity(kVec3Zero);
  world.RunFrames(10);
  EXPECT_NEAR(rb->transform().position().x, 3.0f, 1e-3f);
  EXPECT_EQ(rb->velocity(), kVec3Zero);
}

// The crush wall: nearer blocks fly harder, blocks past the radius stay, everything is pushed away
// from the centre.
TEST_F(Bodies, ExplosionPushesNearerBodiesHarderAndLeavesThoseOutsideAlone) {
  const Vec3 centre(0, 0, 0);
  Rigidbody* near = Floating("Near", {1, 0, 0});
  Rigidbody* far = Floating("Far", {0, 0, -3});
  Rigidbody* outside = Floating("Outside", {0, 6, 0});
  for (Rigidbody* rb : {near, far, outside}) rb->AddExplosionForce(500, centre, 5);
  world.Frame();
  EXPECT_GT(near->velocity().x, 0.0f);
  EXPECT_NEAR(near->velocity().y, 0.0f, 1e-5f);
  EXPECT_LT(far->velocity().z, 0.0f);
  EXPECT_GT(glm::length(near->velocity()), glm::length(far->velocity()));
  // Linear fall-off: 500 * (1 - d / 5) for one step on a unit mass.
  EXPECT_NEAR(glm::length(near->velocity()), 500 * 0.8f * kDt, 1e-3f);
  EXPECT_NEAR(glm::length(far->velocity()), 500 * 0.4f * kDt, 1e-3f);
  EXPECT_EQ(outside->velocity(), kVec3Zero);
  EXPECT_EQ(outside->transform().position(), Vec3(0, 6, 0));
}

TEST_F(Bodies, ExplosionUpwardsModifierLiftsAndZeroRadiusReachesEverywhere) {
  Rigidbody* lifted = Floating("Lifted", {2, 0, 0});
  lifted->AddExplosionForce(100, {0, 0, 0}, 10, 2, ForceMode::Impulse);
  Rigidbody* distant = Floating("Distant", {0, 0, 100});
  distant->AddExplosionForce(10, {0, 0, 0}, 0, 0, ForceMode::VelocityChange);
  world.Frame();
  // Measured from (0, -2, 0): 45 degrees up.
  EXPECT_GT(lifted->velocity().y, 0.0f);
  EXPECT_NEAR(lifted->velocity().x, lifted->velocity().y, 1e-4f);
  EXPECT_NEAR(distant->velocity().z, 10.0f, 1e-4f);
}

TEST_F(Bodies, ConstantForceActsEveryStepOnDynamicBodiesOnly) {
  Rigidbody* cart = Floating("Cart", {0, 10, 0});
  cart->gameObject().AddComponent<ConstantForce>()->SetForce({0, -10, 0});
  GameObject* held = Box("Held", {5, 10, 0}, {1, 1, 1}, false, Body::Kinematic);
  held->AddComponent<ConstantForce>()->SetForce({0, -10, 0});
  world.RunFrames(50);
  EXPECT_NEAR(cart->velocity().y, -10.0f, 1e-3f);
  EXPECT_EQ(held->transform().position(), Vec3(5, 10, 0));
  // In the body's own axes: turned 90 degrees about y, its forward is world +x.
  Rigidbody* turned = Floating("Turned", {0, 0, 20});
  turned->transform().SetRotation(Euler(0, 90, 0));
  turned->SetConstraints(RigidbodyConstraints::FreezeRotation);
  turned->gameObject().AddComponent<ConstantForce>()->SetRelativeForce({0, 0, 5});
  world.RunFrames(50);
  EXPECT_NEAR(turned->velocity().x, 5.0f, 1e-3f);
  EXPECT_NEAR(turned->velocity().z, 0.0f, 1e-3f);
  // Zeroed (a product put back on display), it stops pushing.
  cart->gameObject().GetComponent<ConstantForce>()->SetForce(kVec3Zero);
  const float vy = cart->velocity().y;
  world.RunFrames(10);
  EXPECT_NEAR(cart->velocity().y, vy, 1e-4f);
}

// A script or tween moving a dynamic body's transform teleports it; its velocity carries on.
TEST_F(Bodies, MovingADynamicBodysTransformTeleportsIt) {
  Rigidbody* rb = Floating("Product", {0, 0, 0});
  rb->SetVelocity({1, 0, 0});
  world.RunFrames(5);
  rb->transform().SetPosition({0, 10, 0});
  world.Frame();
  EXPECT_NEAR(rb->transform().position().y, 10.0f, 1e-5f);
  EXPECT_NEAR(rb->transform().position().x, kDt, 1e-5f);
  EXPECT_NEAR(rb->velocity().x, 1.0f, 1e-5f);
}

// A dynamic body parented to a moving (kinematic) cart rides along: the parent's moves are its
// transform's moves.
TEST_F(Bodies, DynamicChildOfAMovingParentRidesAlong) {
  GameObject* cart = Box("Cart", {0, 0, 0}, {1, 1, 1}, true, Body::Kinematic);
  Rigidbody* product = Floating("Product", {0, 1, 0});
  product->transform().SetParent(&cart->transform());
  for (int i = 1; i <= 10; ++i) {
    cart->transform().SetPosition({0, 0, static_cast<float>(i)});
    world.Frame();
  }
  EXPECT_NEAR(product->transform().position().z, 10.0f, 1e-4f);
  EXPECT_NEAR(product->transform().position().y, 1.0f, 1e-4f);
}

// Colliders and bodies follow their transforms' world scale (carts pulse in size).
TEST_F(Bodies, ScaledObjectsCollideWithTheirScaledShape) {
  Box("Floor", {0, -0.5f, 0}, {20, 1, 20}, false);
  GameObject* crate = Box("Crate", {0, 3, 0}, {1, 1, 1}, false, Body::Dynamic);
  crate->transform().SetLocalScale({2, 2, 2});
  world.RunFrames(150);
  EXPECT_NEAR(crate->transform().position().y, 1.0f, 0.03f);
}

}  // namespace
}  // namespace ar::testing_physics
