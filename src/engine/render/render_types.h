// Start-up registration of the presentation's component types (field registry) and asset
// loaders ("Mesh" from primitive descriptions, "Material").
// Depends on: reflect.h, assets.h. Called once from RegisterEngineTypes / RegisterEngineLoaders.
#pragma once

namespace ar {

class TypeRegistry;
class AssetStore;

void RegisterRenderTypes(TypeRegistry& registry);
void RegisterRenderLoaders(AssetStore& store);

}  // namespace ar
