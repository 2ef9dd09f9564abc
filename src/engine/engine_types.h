// Registration of the engine's own component classes (and, later, its asset loaders) with the
// field registry. Every engine component that templates may name is listed in engine_types.cpp,
// so a template can say {"type": "Camera"} the same way it names a game script.
// Depends on: reflect.h, assets.h. Never includes game or toolkit code.
#pragma once

namespace ar {

class TypeRegistry;
class AssetStore;

// Call once at start-up, before any template is loaded.
void RegisterEngineTypes(TypeRegistry& registry);
// The engine's asset kinds beyond templates, scenes and project settings (which the store knows
// itself): meshes, sounds... Call once on each new store.
void RegisterEngineLoaders(AssetStore& store);

}  // namespace ar
