#include "engine/audio/audio_clip.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace ar {

namespace {

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

float Sample(const uint8_t* p, int bits, bool is_float) {
  if (is_float) {
    float f;
    const uint32_t u = U32(p);
    std::memcpy(&f, &u, 4);
    return f;
  }
  switch (bits) {
    case 8: return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case 16: return static_cast<float>(static_cast<int16_t>(U16(p))) / 32768.0f;
    case 24: {
      int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                       static_cast<uint32_t>(p[2]) << 24);
      return static_cast<float>(v >> 8) / 8388608.0f;
    }
    default: return static_cast<float>(static_cast<int32_t>(U32(p))) / 2147483648.0f;
  }
}

}  // namespace

std::shared_ptr<const AudioClip> AudioClip::LoadWav(const std::filesystem::path& file, std::string name,
                                                    std::string& err) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err = "sound '" + file.string() + "': cannot open the file";
    return nullptr;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto clip = ParseWav(bytes.data(), bytes.size(), std::move(name), err);
  if (!clip) err = "sound '" + file.string() + "': " + err;
  return clip;
}

std::shared_ptr<const AudioClip> AudioClip::ParseWav(const uint8_t* data, size_t size, std::string name,
                                                     std::string& err) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    err = "not a RIFF/WAVE file";
    return nullptr;
  }
  bool have_fmt = false;
  uint16_t format = 0, channels = 0, bits = 0, block = 0;
  uint32_t rate = 0;
  const uint8_t* pcm = nullptr;
  size_t pcm_size = 0;
  size_t at = 12;
  while (at + 8 <= size) {
    const uint8_t* chunk = data + at;
    const uint32_t len = U32(chunk + 4);
    const size_t body = at + 8;
    const size_t available = size - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (len < 16 || available < 16) {
        err = "the fmt chunk is too short";
        return nullptr;
      }
      format = U16(data + body);
      channels = U16(data + body + 2);
      rate = U32(data + body + 4);
      block = U16(data + body + 12);
      bits = U16(data + body + 14);
      if (format == kFormatExtensible) {
        if (len < 26 || available < 26) {
          err = "the extensible fmt chunk is too short";
          return nullptr;
        }
        format = U16(data + body + 24);  // first two bytes of the sub-format GUID
      }
      have_fmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (len > available) {
        err = "the data chunk says " + std::to_string(len) + " bytes but the file holds " +
              std::to_string(available);
        return nullptr;
      }
      pcm = data + body;
      pcm_size = len;
    }
    if (len > available) break;
    at = body + len + (len & 1u);  // chunks are padded to an even size
  }
  if (!have_fmt) {
    err = "no fmt chunk";
    return nullptr;
  }
  if (!pcm) {
    err = "no data chunk";
    return nullptr;
  }
  const bool is_float = format == kFormatFloat;
  if (format != kFormatPcm && !is_float) {
    err = "sample format " + std::to_string(format) + " is not supported (PCM or 32-bit float only)";
    return nullptr;
  }
  if ((is_float && bits != 32) || (!is_float && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    err = std::to_string(bits) + "-bit samples are not supported";
    return nullptr;
  }
  if (channels == 0 || rate == 0 || rate > 384000) {
    err = "bad header: " + std::to_string(channels) + " channel(s) at " + std::to_string(rate) + " Hz";
    return nullptr;
  }
  const size_t bytes_per_sample = bits / 8u;
  const size_t frame_bytes = bytes_per_sample * channels;
  if (block != 0 && block != frame_bytes) {
    err = "block size " + std::to_string(block) + " does not match " + std::to_string(channels) + " x " +
          std::to_string(bits) + " bits";
    return nullptr;
  }
  auto clip = std::make_shared<AudioClip>();
  clip->path = std::move(name);
  clip->sampleRate = static_cast<int>(rate);
  const size_t frames = pcm_size / frame_bytes;
  clip->samples.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (size_t c = 0; c < channels; ++c) sum += Sample(pcm + i * frame_bytes + c * bytes_per_sample, bits, is_float);
    clip->samples[i] = sum / static_cast<float>(channels);
  }
  return clip;
}

}  // namespace ar
