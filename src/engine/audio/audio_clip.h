// Sound clips: WAV files decoded once into the mixer's one format, mono 32-bit float samples at
// the file's own rate (the mixer resamples while it plays, which it must do for pitch anyway).
// SDL2's loader reads the file (PCM 8 to 32-bit, 32-bit float, ADPCM, A-law and mu-law, any
// channel layout SDL converts) and its converter makes it mono float.
// Depends on: SDL2 (in audio_clip.cpp only). Immutable once loaded; safe to read from the audio
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ar {

struct AudioClip {
  static constexpr const char* kAssetType = "AudioClip";
  std::string path;
  int sampleRate = 0;
  std::vector<float> samples;  // mono, -1..1

  const std::string& name() const { return path; }
  double length() const { return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0; }

  // Null with `err` naming the file and what is wrong with it.
  static std::shared_ptr<const AudioClip> LoadWav(const std::filesystem::path& file, std::string name, std::string& err);
  // Null with `err` saying what is wrong (the caller names the file).
  static std::shared_ptr<const AudioClip> ParseWav(const uint8_t* data, size_t size, std::string name, std::string& err);
};
using AudioClipPtr = std::shared_ptr<const AudioClip>;

}  // namespace ar
