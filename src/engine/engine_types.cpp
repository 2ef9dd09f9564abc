#include "engine/engine_types.h"

#include "engine/assets.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_types.h"
#include "engine/physics/physics_types.h"
#include "engine/reflect.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/render_types.h"
#include "engine/ui/font.h"
#include "engine/ui/ui_types.h"

namespace ar {

void RegisterEngineTypes(TypeRegistry& registry) {
  registry.Register<Camera>();
  registry.Register<MeshFilter>();
  RegisterRenderTypes(registry);
  RegisterPhysicsTypes(registry);
  RegisterUiTypes(registry);
  RegisterAudioTypes(registry);
}

void RegisterEngineLoaders(AssetStore& store) {
  RegisterRenderLoaders(store);
  RegisterUiLoaders(store);
  RegisterAudioLoaders(store);
  RegisterPhysicsChecks(store);
  // Kinds whose files check-assets should find and load by extension. PNGs are left out: a
  // video's frames are PNGs too, and decoding every frame would make the check slow.
  store.MapExtension(".wav", AudioClip::kAssetType);
  store.MapExtension(".ttf", Font::kAssetType);
}

}  // namespace ar
