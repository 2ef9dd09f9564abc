// Start-up registration of the sound components (field registry) and the "AudioClip" loader
// (WAV files, named with their extension: "Audio/Sound_1.wav").
// Depends on: reflect.h, assets.h. Called once from RegisterEngineTypes.
#pragma once

namespace ar {

class TypeRegistry;
class AssetStore;

void RegisterAudioTypes(TypeRegistry& registry);
void RegisterAudioLoaders(AssetStore& store);

}  // namespace ar
