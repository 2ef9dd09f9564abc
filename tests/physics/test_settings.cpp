// The collision matrix from the project settings, its errors, and the physics components'
// fields as templates set them.
#include <fstream>

#include "engine/project_settings.h"
#include "engine/physics/physics_types.h"
#include "physics_fixture.h"

namespace ar::testing_physics {
namespace {

using Settings = PhysicsTest;

// Nothing is configured here, so the values read are those the physics world already holds when
// the test body starts.
TEST_F(Settings, GameMatrixLeavesNonColAloneAndColEndingCartWithoutTriggers) {
  const CollisionMatrix& m = physics->collisionMatrix();
  const int noncol = Layer("NonCol"), ending = Layer("ColEndingCart");
  // The range takes in both layers themselves, so NonCol against NonCol is covered. Collides is
  // asked in both argument orders because an ignored pair has to be ignored whichever layer comes
  // first.
  for (int other = 0; other < CollisionMatrix::kLayers; ++other) {
    EXPECT_FALSE(m.Collides(noncol, other)) << other;
    EXPECT_FALSE(m.Collides(other, noncol)) << other;
    EXPECT_FALSE(m.Triggers(ending, other)) << other;
  }
  // Without these two checks, a matrix that ignored everything would pass the loop above.
  EXPECT_TRUE(m.Collides(ending, 0));
  EXPECT_TRUE(m.Triggers(0, 0));
  EXPECT_EQ(physics->gravity(), Vec3(0, -9.81f, 0));
  // The sense is inverted here: true means the pair is ignored, where Collides gives false.
  EXPECT_TRUE(physics->GetIgnoreLayerCollision(noncol, 0));
}

// One rejected input: json is the content of the physics section alone, and message is the text
// the log must contain, with its pointer starting at /physics.
struct BadSetting {
  const char* json;
  const char* message;
};

TEST_F(Settings, MalformedSettingsAreRejectedWithFileAndPointerAndChangeNothing) {
  // List positions in the pointers count from zero: in [["NonCol", "Walls"]] the unknown name is
  // the second entry of the first pair, hence /0/1.
  const BadSetting cases[] = {
      {R"({"ignoreColisions": []})", "Test.json: /physics/ignoreColisions: unknown setting"},
      {R"({"ignoreCollisions": [["NonCol", "Walls"]]})", "Test.json: /physics/ignoreCollisions/0/1: unknown layer 'Walls'"},
      {R"({"ignoreCollisions": [["NonCol"]]})", "Test.json: /physics/ignoreCollisions/0: expected a pair of layer names"},
      {R"({"ignoreTriggers": "NonCol"})", "Test.json: /physics/ignoreTriggers: expected a list"},
      {R"({"gravity": [0, "down", 0]})", "Test.json: /physics/gravity: expected [x, y, z]"},
      {R"([1, 2])", "Test.json: /physics: expected an object"},
  };
  // Held by value, so a later change to the live matrix cannot change what it is compared with.
  const CollisionMatrix before = physics->collisionMatrix();
  for (const BadSetting& tc : cases) {
    SCOPED_TRACE(tc.json);
    // A new sink for each case keeps a line logged for an earlier one from satisfying this one.
    CaptureSink sink(log);
    EXPECT_FALSE(physics->Configure(Json::parse(tc.json), "Test.json"));
    // On failure this prints the first captured line; the empty check keeps front() from being
    // called on no lines.
    EXPECT_TRUE(sink.Contains(tc.message)) << (sink.Lines().empty() ? "" : sink.Lines().front().text);
    EXPECT_TRUE(physics->collisionMatrix() == before);
    EXPECT_EQ(physics->gravity(), Vec3(0, -9.81f, 0));
  }
}

// Neither box moves between the two frames, so the begin in the second can only come from lifting
// the ignore.
TEST_F(Settings, MatrixChangesApplyToPairsAlreadyFound) {
  Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
  // The kinematic body is needed: two colliders without a rigid body never report a contact.
  Box("Runner", {0, 0, 0}, {1, 1, 1}, false, Body::Kinematic);
  physics->IgnoreLayerCollision(0, 0);
  world.Frame();
  EXPECT_TRUE(Take().empty());
  // Passing false lifts the ignore set above.
  physics->IgnoreLayerCollision(0, 0, false);
  world.Frame();
  EXPECT_EQ(Take(), (Contacts{"Zone enter Runner", "Runner enter Zone"}));
}

// The project's own settings file, when present, configures physics without complaint.
TEST_F(Settings, ProjectSettingsFileConfiguresPhysics) {
  std::ifstream in(std::string(AR_TEST_ASSETS) + "/ProjectSettings.json");
  if (!in) GTEST_SKIP() << "no assets/ProjectSettings.json yet";
  std::string err;
  auto settings = ProjectSettings::FromJson(Json::parse(in), ProjectSettings::kPath, err);
  // Must stop the test here, since settings is dereferenced below.
  ASSERT_TRUE(settings) << err;
  CaptureSink sink(log);
  EXPECT_TRUE(physics->Configure(*settings)) << (sink.Lines().empty() ? "" : sink.Lines().front().text);
  // The layer numbers come from the file just loaded, not from the fixture's Layer helper, because
  // the matrix is now built from that file.
  const int noncol = settings->NameToLayer("NonCol");
  const int ending = settings->NameToLayer("ColEndingCart");
  // A negative number must not reach the matrix lookups below.
  ASSERT_GE(noncol, 0);
  ASSERT_GE(ending, 0);
  EXPECT_FALSE(physics->collisionMatrix().Collides(noncol, 0));
  EXPECT_TRUE(physics->collisionMatrix().Collides(ending, 0));
  EXPECT_FALSE(physics->collisionMatrix().Triggers(ending, 0));
}

// ---- fields as templates set them ----

struct NoContext : FieldContext {
  // Resolves no object; enough here, as the fields under test hold numbers, flags, vectors and
  // names.
  GameObject* ResolveObject(std::string_view) override { return nullptr; }
};

TEST(PhysicsFields, ConstraintsReadAsNumberNameOrListOfNames) {
  struct Case {
    const char* json;
    RigidbodyConstraints expected;
  };
  const Case cases[] = {
      {"126", RigidbodyConstraints::FreezeAll},
      {R"("FreezeAll")", RigidbodyConstraints::FreezeAll},
      {R"("FreezePositionZ")", RigidbodyConstraints::FreezePositionZ},
      {R"(["FreezePositionZ", "FreezeRotation"])", RigidbodyConstraints::FreezePositionZ | RigidbodyConstraints::FreezeRotation},
      {R"([])", RigidbodyConstraints::None},
  };
  NoContext ctx;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.json);
    RigidbodyConstraints v = RigidbodyConstraints::None;
    std::string err;
    ASSERT_TRUE(FieldCodec<RigidbodyConstraints>::Set(v, Json::parse(tc.json), ctx, err)) << err;
    EXPECT_EQ(v, tc.expected);
    RigidbodyConstraints back = RigidbodyConstraints::None;
    // Whatever form Get writes, Set has to read it back to the same value; the form itself is left
    // open.
    ASSERT_TRUE(FieldCodec<RigidbodyConstraints>::Set(back, FieldCodec<RigidbodyConstraints>::Get(v), ctx, err));
    EXPECT_EQ(back, v);
  }
  // 126 is 1111110 in binary, so 1 and 128 are the bits just below and just above those of
  // FreezeAll. A list may hold only names, so [2] fails, and a boolean does not count as a number.
  for (const char* bad : {"1", "128", R"("FreezeEverything")", R"([2])", "true"}) {
    RigidbodyConstraints v = RigidbodyConstraints::None;
    std::string err;
    EXPECT_FALSE(FieldCodec<RigidbodyConstraints>::Set(v, Json::parse(bad), ctx, err)) << bad;
    EXPECT_NE(err.find("FreezeAll"), std::string::npos);
  }
}

// Follows the path a template takes: find the type by name, create the component, find the field
// by name, set it from JSON. The components belong to no object or world, so the setters must work
// without one.
TEST(PhysicsFields, TemplatesSetColliderAndBodyFieldsByName) {
  TypeRegistry registry;
  RegisterPhysicsTypes(registry);
  NoContext ctx;
  std::string err;
  auto set = [&](Component& c, const ComponentType& type, const char* field, const Json& value) {
    const FieldInfo* f = type.FindField(field);
    // A fatal failure only leaves the lambda, so the test goes on with the next field; this form
    // of assertion also requires the lambda to return void.
    ASSERT_NE(f, nullptr) << field;
    EXPECT_TRUE(f->set(c, value, ctx, err)) << field << ": " << err;
  };
  const ComponentType* box_type = registry.Find("BoxCollider");
  const ComponentType* rb_type = registry.Find("Rigidbody");
  const ComponentType* cf_type = registry.Find("ConstantForce");
  // The first three are dereferenced below; the others are only checked for being registered.
  ASSERT_TRUE(box_type && rb_type && cf_type && registry.Find("SphereCollider") && registry.Find("CapsuleCollider") &&
              registry.Find("MeshCollider"));
  auto box = box_type->create();
  set(*box, *box_type, "isTrigger", true);
  set(*box, *box_type, "size", Json::array({1, 2, 3}));
  set(*box, *box_type, "center", Json::array({0, 0.5, 0}));
  // The cast is unchecked and relies on the name "BoxCollider" being registered for that class.
  const auto& b = static_cast<const BoxCollider&>(*box);
  EXPECT_TRUE(b.isTrigger());
  EXPECT_EQ(b.size(), Vec3(1, 2, 3));
  EXPECT_EQ(b.center(), Vec3(0, 0.5f, 0));
  auto rb = rb_type->create();
  set(*rb, *rb_type, "isKinematic", true);
  set(*rb, *rb_type, "useGravity", false);
  set(*rb, *rb_type, "constraints", "FreezePositionZ");
  const auto& r = static_cast<const Rigidbody&>(*rb);
  EXPECT_TRUE(r.isKinematic());
  EXPECT_FALSE(r.useGravity());
  EXPECT_EQ(r.constraints(), RigidbodyConstraints::FreezePositionZ);
  auto cf = cf_type->create();
  set(*cf, *cf_type, "force", Json::array({0, -10, 0}));
  EXPECT_EQ(static_cast<const ConstantForce&>(*cf).force(), Vec3(0, -10, 0));
}

}  // namespace
}  // namespace ar::testing_physics
