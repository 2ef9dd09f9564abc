// Registration of the physics components (colliders, rigid body, constant force) with the field
// registry, so templates can name them: {"type": "BoxCollider", "isTrigger": true, "size": [1, 2, 1]}.
// Also the check of the project settings' "physics" section that check-assets runs.
// Depends on: reflect.h, assets.h. Called from RegisterEngineTypes and RegisterEngineLoaders.
#pragma once

namespace ar {

class AssetStore;
class TypeRegistry;

void RegisterPhysicsTypes(TypeRegistry& registry);
void RegisterPhysicsChecks(AssetStore& store);

}  // namespace ar
