// The sphere query (the crush wall's explosion gathers its blocks with it) and colliders fitted
// to an object's mesh.
#include "physics_fixture.h"

namespace ar::testing_physics {
namespace {

using Queries = PhysicsTest;

std::vector<std::string> Names(const std::vector<Collider*>& colliders) {
  std::vector<std::string> out;
  for (const Collider* c : colliders) out.push_back(c->name());
  return out;
}

TEST_F(Queries, OverlapSphereFindsEveryColliderWithinTheRadiusInRegistrationOrder) {
  Box("Far", {0, 0, 10}, {1, 1, 1}, false, Body::Dynamic);
  Box("Grazing", {0, 0, 3.4f}, {1, 1, 1}, false);  // near face at 2.9, inside a radius of 3
  Box("Centre", {0, 0, 0}, {1, 1, 1}, true, Body::Kinematic);
  Box("Block", {2, 0, 0}, {1, 1, 1}, false, Body::Dynamic);
  Box("Corner", {2.8f, 2.8f, 0}, {1, 1, 1}, false);  // bounds overlap, the box does not
  EXPECT_EQ(Names(physics->OverlapSphere({0, 0, 0}, 3)), (std::vector<std::string>{"Grazing", "Centre", "Block"}));
  EXPECT_EQ(Names(physics->OverlapSphere({0, 0, 0}, 3, kAllLayers, QueryTriggers::Ignore)),
            (std::vector<std::string>{"Grazing", "Block"}));
}

TEST_F(Queries, OverlapSphereHonoursTheLayerMaskButNotTheCollisionMatrix) {
  GameObject* dropped = Box("Dropped", {1, 0, 0}, {1, 1, 1}, false, Body::Dynamic);
  dropped->SetLayer(Layer("NonCol"));
  Box("Block", {-1, 0, 0}, {1, 1, 1}, false, Body::Dynamic);
  world.Frame();
  EXPECT_EQ(Names(physics->OverlapSphere({0, 0, 0}, 2)), (std::vector<std::string>{"Dropped", "Block"}));
  EXPECT_EQ(Names(physics->OverlapSphere({0, 0, 0}, 2, 1u << Layer("NonCol"))), (std::vector<std::string>{"Dropped"}));
}

// What scripts moved this frame is what the query sees, without waiting for a step.
TEST_F(Queries, OverlapSphereSeesTransformsMovedThisFrame) {
  GameObject* block = Box("Block", {0, 0, 20}, {1, 1, 1}, false, Body::Dynamic);
  world.Frame();
  block->transform().SetPosition({0, 0, 1});
  EXPECT_EQ(Names(physics->OverlapSphere({0, 0, 0}, 1)), (std::vector<std::string>{"Block"}));
}

TEST_F(Queries, OverlapSphereNamesTheChildColliderOfACompoundBody) {
  GameObject* wall = world.CreateGameObject("Wall");
  wall->AddComponent<BoxCollider>();
  wall->AddComponent<Rigidbody>()->SetUseGravity(false);
  GameObject* brick = world.CreateGameObject("Brick", &wall->transform());
  brick->transform().SetLocalPosition({0, 0, 5});
  brick->AddComponent<BoxCollider>();
  world.Frame();
  EXPECT_EQ(Names(physics->OverlapSphere({0, 0, 5}, 1)), (std::vector<std::string>{"Brick"}));
  EXPECT_EQ(Names(physics->OverlapSphere({0, 0, 0}, 1)), (std::vector<std::string>{"Wall"}));
}

// ---- fitted to the mesh ----

MeshPtr BoxMesh(const Vec3& lo, const Vec3& hi) {
  std::vector<Vertex> v;
  for (int i = 0; i < 8; ++i) {
    v.push_back({Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z), Vec3(0, 1, 0), Vec2(0)});
  }
  std::vector<uint32_t> idx = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                               2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  return std::make_shared<const Mesh>("Test/Box", std::move(v), std::move(idx));
}

struct Fitted : PhysicsTest {
  GameObject* WithMesh(const std::string& name) {
    GameObject* g = world.CreateGameObject(name);
    g->AddComponent<MeshFilter>()->sharedMesh = BoxMesh({-1, -1, -0.5f}, {1, 3, 0.5f});  // centre (0, 1, 0), size 2 x 4 x 1
    return g;
  }
};

TEST_F(Fitted, CollidersAddedAtRunTimeFitTheMeshBounds) {
  auto* box = WithMesh("Box")->AddComponent<BoxCollider>();
  EXPECT_EQ(box->size(), Vec3(2, 4, 1));
  EXPECT_EQ(box->center(), Vec3(0, 1, 0));
  auto* sphere = WithMesh("Sphere")->AddComponent<SphereCollider>();
  EXPECT_EQ(sphere->radius(), 2.0f);
  EXPECT_EQ(sphere->center(), Vec3(0, 1, 0));
  auto* capsule = WithMesh("Capsule")->AddComponent<CapsuleCollider>();
  EXPECT_EQ(capsule->direction(), 1);
  EXPECT_EQ(capsule->height(), 4.0f);
  EXPECT_EQ(capsule->radius(), 1.0f);
  GameObject* hull = WithMesh("Hull");
  auto* mesh = hull->AddComponent<MeshCollider>();
  mesh->SetConvex(true);
  EXPECT_EQ(mesh->sharedMesh(), hull->GetComponent<MeshFilter>()->sharedMesh);
  // Without a mesh the mainstream engine's defaults stay.
  EXPECT_EQ(world.CreateGameObject("Bare")->AddComponent<BoxCollider>()->size(), Vec3(1, 1, 1));
}

// A shape set while the object was being built (a template's fields) is kept on waking.
TEST_F(Fitted, AuthoredShapeIsNotRefitted) {
  GameObject* g = world.CreateUnborn("Product", nullptr);
  g->AddComponent<MeshFilter>()->sharedMesh = BoxMesh({-1, -1, -0.5f}, {1, 3, 0.5f});
  auto* box = g->AddComponent<BoxCollider>();
  box->SetSize({1, 1, 1});
  world.Birth(*g);
  EXPECT_EQ(box->size(), Vec3(1, 1, 1));
  EXPECT_EQ(box->center(), Vec3(0, 0, 0));
}

// A convex mesh collider on a kinematic trigger sets off a box its hull reaches; a static
// triangle mesh holds a falling crate up.
TEST_F(Fitted, MeshCollidersCollideWithTheirMesh) {
  GameObject* probe = WithMesh("Hull");
  probe->transform().SetPosition({20, 0, 0});
  auto* hull = probe->AddComponent<MeshCollider>();
  hull->SetConvex(true);
  hull->SetIsTrigger(true);
  probe->AddComponent<Rigidbody>()->SetIsKinematic(true);
  probe->AddComponent<ContactProbe>()->contacts = &contacts;
  Box("Target", {20, 3.2f, 0}, {1, 1, 1}, false);  // the hull's top is at 3
  Box("Miss", {20, 4.0f, 0}, {1, 1, 1}, false);
  GameObject* ground = world.CreateGameObject("Ground");
  ground->AddComponent<MeshFilter>()->sharedMesh = BoxMesh({-10, -1, -10}, {10, 0, 10});
  ground->AddComponent<MeshCollider>();
  GameObject* crate = Box("Crate", {0, 2, 0}, {1, 1, 1}, false, Body::Dynamic);
  world.RunFrames(100);
  EXPECT_EQ(Take(), (Contacts{"Hull enter Target", "Target enter Hull"}));
  EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.05f);
}

}  // namespace
}  // namespace ar::testing_physics
