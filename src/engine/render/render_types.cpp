/*
 * Adds the render component types to a type registry, and the mesh and material loaders to an
 * asset store; the two functions share no state and each fills the object passed in.
 */
#include "engine/render/render_types.h"

#include "engine/assets.h"
#include "engine/render/animator.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particles.h"
#include "engine/render/primitives.h"

namespace ar {

void RegisterRenderTypes(TypeRegistry& registry) {
  registry.Register<MeshRenderer>();
  registry.Register<Light>();
  registry.Register<ParticleSystem>();
  registry.Register<ParticleSystemRenderer>();
  registry.Register<Animator>();
  registry.Register<CharacterModel>();
}

void RegisterRenderLoaders(AssetStore& store) {
  RegisterMeshLoader(store);
  RegisterMaterialLoader(store);
}

}  // namespace ar
