// Registration of the physics components (colliders, rigid body, constant force) with the field
// registry, so templates can name them: {"type": "BoxCollider", "isTrigger": true, "size": [1, 2, 1]}.
// Depends on: reflect.h. Called from RegisterEngineTypes.
#pragma once

namespace ar {

class TypeRegistry;

void RegisterPhysicsTypes(TypeRegistry& registry);

}  // namespace ar
