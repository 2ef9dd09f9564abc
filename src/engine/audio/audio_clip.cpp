#include "engine/audio/audio_clip.h"

#include <SDL.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "engine/file_read.h"

namespace ar {

namespace {

// Beyond any real recording; a header claiming more is broken, and the mixer would step through
// such a clip in huge strides.
constexpr int kMaxSampleRate = 384000;

// SDL by default plays what it can of a cut-off file. A cut-off clip is a broken asset and is
// reported as one, whatever the environment says; the RIFF header's own size is not trusted, as
// many tools write it wrong.
void UseStrictWavReading() {
  static std::once_flag once;
  std::call_once(once, [] { SDL_SetHintWithPriority(SDL_HINT_WAVE_TRUNCATION, "strict", SDL_HINT_OVERRIDE); });
}

// SDL's buffers, freed however the decode ends.
struct SdlFree {
  void operator()(void* p) const { SDL_free(p); }
};
using SdlBuffer = std::unique_ptr<Uint8, SdlFree>;

}  // namespace

std::shared_ptr<const AudioClip> AudioClip::LoadWav(const std::filesystem::path& file, std::string name,
                                                    std::string& err) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(file, bytes, err)) {
    err = "sound " + err;
    return nullptr;
  }
  auto clip = ParseWav(bytes.data(), bytes.size(), std::move(name), err);
  if (!clip) err = "sound '" + file.string() + "': " + err;
  return clip;
}

std::shared_ptr<const AudioClip> AudioClip::ParseWav(const uint8_t* data, size_t size, std::string name,
                                                     std::string& err) {
  UseStrictWavReading();
  if (size == 0) {
    err = "the file is empty";
    return nullptr;
  }
  if (size > static_cast<size_t>(INT_MAX)) {
    err = "the file is too large for a sound";
    return nullptr;
  }
  SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (!rw) {
    err = std::string("cannot read the sound: ") + SDL_GetError();
    return nullptr;
  }
  SDL_AudioSpec header{};
  Uint8* raw = nullptr;
  Uint32 len = 0;
  if (!SDL_LoadWAV_RW(rw, 1, &header, &raw, &len)) {
    err = std::string("bad WAV file: ") + SDL_GetError();
    return nullptr;
  }
  SdlBuffer decoded(raw);
  if (header.channels == 0 || header.freq <= 0 || header.freq > kMaxSampleRate) {
    err = "bad header: " + std::to_string(header.channels) + " channel(s) at " + std::to_string(header.freq) + " Hz";
    return nullptr;
  }

  auto clip = std::make_shared<AudioClip>();
  clip->path = std::move(name);
  clip->sampleRate = header.freq;
  if (len == 0) return clip;

  SDL_AudioCVT cvt;
  const int needed = SDL_BuildAudioCVT(&cvt, header.format, header.channels, header.freq, AUDIO_F32SYS, 1, header.freq);
  if (needed < 0) {
    err = std::string("cannot convert the sound to mono: ") + SDL_GetError();
    return nullptr;
  }
  SdlBuffer converted;
  const Uint8* out = decoded.get();
  size_t out_len = len;
  if (needed > 0) {
    converted.reset(static_cast<Uint8*>(SDL_malloc(static_cast<size_t>(len) * static_cast<size_t>(cvt.len_mult))));
    if (!converted) {
      err = "out of memory converting the sound";
      return nullptr;
    }
    std::memcpy(converted.get(), decoded.get(), len);
    cvt.buf = converted.get();
    cvt.len = static_cast<int>(len);
    if (SDL_ConvertAudio(&cvt) != 0) {
      err = std::string("cannot convert the sound to mono: ") + SDL_GetError();
      return nullptr;
    }
    out = converted.get();
    out_len = static_cast<size_t>(cvt.len_cvt);
  }
  clip->samples.resize(out_len / sizeof(float));
  std::memcpy(clip->samples.data(), out, clip->samples.size() * sizeof(float));
  return clip;
}

}  // namespace ar
