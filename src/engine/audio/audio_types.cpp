#include "engine/audio/audio_types.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "engine/assets.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"

namespace ar {

void RegisterAudioTypes(TypeRegistry& registry) { registry.Register<AudioSource>(); }

void RegisterAudioLoaders(AssetStore& store) {
  // Named with the extension: "Audio/Sound_1.wav".
  store.MapExtension(".wav", AudioClip::kAssetType);
  store.RegisterLoader(AudioClip::kAssetType,
                       [](AssetStore& s, const std::string& path, std::string& err) -> std::shared_ptr<const void> {
                         std::ifstream in(s.FileOf(path, ".wav"), std::ios::binary);
                         if (!in) {
                           err = "cannot open the file";
                           return nullptr;
                         }
                         const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                                          std::istreambuf_iterator<char>());
                         return AudioClip::ParseWav(bytes.data(), bytes.size(), path, err);
                       });
}

}  // namespace ar
