/*
 * Makes the colliders, the rigid body and the constant force known to the type registry, and adds
 * a settings check that turns each problem text from the collision matrix into an AssetProblem.
 */
#include "engine/physics/physics_types.h"

#include "engine/assets.h"
#include "engine/physics/collider.h"
#include "engine/physics/constant_force.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/reflect.h"

namespace ar {

void RegisterPhysicsTypes(TypeRegistry& registry) {
  registry.Register<BoxCollider>();
  registry.Register<SphereCollider>();
  registry.Register<CapsuleCollider>();
  registry.Register<MeshCollider>();
  registry.Register<Rigidbody>();
  registry.Register<ConstantForce>();
}

void RegisterPhysicsChecks(AssetStore& store) {
  store.AddSettingsCheck([](const ProjectSettings& settings) {
    std::vector<AssetProblem> problems;
    const auto layer_of = [&settings](std::string_view name) { return settings.NameToLayer(name); };
    for (const std::string& problem : CollisionMatrix::Problems(settings.physics, layer_of)) {
      // "<pointer>: <reason>", the pointer inside the section.
      const size_t colon = problem.find(": ");
      // For example "/a/b: bad name" gives the pointer "/physics/a/b" and the reason "bad name";
      // the + 2 steps over the colon and the space.
      problems.push_back({"", "/physics" + problem.substr(0, colon), problem.substr(colon + 2)});
    }
    return problems;
  });
}

}  // namespace ar
