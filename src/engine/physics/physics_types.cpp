#include "engine/physics/physics_types.h"

#include "engine/physics/collider.h"
#include "engine/physics/constant_force.h"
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

}  // namespace ar
