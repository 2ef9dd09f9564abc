/*
 * Registers the AudioSource component with the type registry, and gives the asset store a loader
 * that reads a .wav file's bytes and has AudioClip::ParseWav turn them into the asset.
 */
#include "engine/audio/audio_types.h"

#include <vector>

#include "engine/assets.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/file_read.h"

namespace ar {

void RegisterAudioTypes(TypeRegistry& registry) { registry.Register<AudioSource>(); }

void RegisterAudioLoaders(AssetStore& store) {
  // Named with the extension: "Audio/Sound_1.wav".
  store.MapExtension(".wav", AudioClip::kAssetType);
  store.RegisterLoader(AudioClip::kAssetType,
                       [](AssetStore& s, const std::string& path, std::string& err) -> std::shared_ptr<const void> {
                         std::vector<uint8_t> bytes;
                         // A failed read returns null with err already naming the file, so
                         // ParseWav runs only on a completely read file.
                         if (!ReadFileBytes(s.FileOf(path, ".wav"), bytes, err)) return nullptr;
                         return AudioClip::ParseWav(bytes.data(), bytes.size(), path, err);
                       });
}

}  // namespace ar
