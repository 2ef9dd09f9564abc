// Sound output: a mixer of a few voices, the SDL2 audio device that pulls from it, and a null
// output for headless runs and tests that plays nothing but records every play (clip, source,
// pitch, volume, frame). The AudioSystem joins the frame, is world.Service<AudioSystem>(), and
// serves AudioSource components.
//
//   AudioSystem audio(world, OpenAudioOutput(log, headless));
//   source->clip = clips[2]; source->Play();          // cuts off what this source played
//
// Voices: kVoices mixed at once. A source's Play reuses its own voice; a new sound when every
// voice is busy takes the one that started longest ago. On the null output voices advance by the
// frame's unscaled time in EndFrame, so isPlaying ends after the clip's length (over pitch).
// Threads: the SDL callback mixes on SDL's audio thread; the mixer's lock guards the voices and
// is held only for short copies. Everything else is main thread. Destroy before the world.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/log.h"
#include "engine/world.h"

namespace ar {

class AudioSource;

struct VoiceHandle {
  int index = -1;
  uint64_t serial = 0;
  bool valid() const { return index >= 0; }
};

class AudioMixer {
 public:
  static constexpr int kVoices = 8;

  struct Params {
    AudioClipPtr clip;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
  };

  VoiceHandle Start(Params params);
  // Replaces what the handle's voice plays when it is still this handle's, else starts afresh.
  VoiceHandle Restart(VoiceHandle handle, Params params);
  void Stop(VoiceHandle handle);
  void StopAll();
  bool Playing(VoiceHandle handle) const;
  void SetLevels(VoiceHandle handle, float volume, float pitch);
  int playingCount() const;
  void SetMasterVolume(float volume);
  float masterVolume() const;

  // Adds `frames` mono samples at `rate` into `out` (which the caller zeroed). Audio thread.
  void Mix(float* out, int frames, int rate);
  // Moves every voice on by `seconds` without producing sound (the null output).
  void Advance(double seconds);
  // Drops finished voices' clips (main thread, so a clip is never freed on the audio thread).
  void Collect();

 private:
  struct Voice {
    const AudioClip* clip = nullptr;  // read by the audio thread
    AudioClipPtr keep;                // owned by the main thread
    double position = 0;              // in clip samples
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool active = false;
    uint64_t serial = 0;
    uint64_t started = 0;
  };
  void StartLocked(int index, Params& params);

  mutable std::mutex mutex_;
  std::array<Voice, kVoices> voices_{};
  uint64_t next_serial_ = 1;
  float master_ = 1;
};

struct PlayRecord {
  std::string clip;
  std::string source;  // the playing object's name
  float pitch = 1;
  float volume = 1;
  int64_t frame = 0;
  bool oneShot = false;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual const char* name() const = 0;
  // True when a device pulls from the mixer in real time; false when the system must advance
  // voices itself.
  virtual bool realtime() const = 0;
  virtual void Attach(AudioMixer& mixer) = 0;
  virtual void Detach() = 0;
  virtual void SetPaused(bool /*paused*/) {}
  virtual void OnPlay(const PlayRecord& /*record*/) {}
};

// Plays nothing; remembers every play in order.
class NullAudioOutput final : public AudioOutput {
 public:
  const char* name() const override { return "null"; }
  bool realtime() const override { return false; }
  void Attach(AudioMixer&) override {}
  void Detach() override {}
  void OnPlay(const PlayRecord& record) override { played_.push_back(record); }
  const std::vector<PlayRecord>& played() const { return played_; }
  void Clear() { played_.clear(); }

 private:
  std::vector<PlayRecord> played_;
};

// The SDL2 audio device, or null (with one warning line naming SDL's reason) when there is none.
std::unique_ptr<AudioOutput> OpenSdlAudioOutput(Log& log);
// The device for a windowed run, the null output when headless or when no device opens.
std::unique_ptr<AudioOutput> OpenAudioOutput(Log& log, bool headless);

class AudioSystem final : public WorldSystem {
 public:
  AudioSystem(World& world, std::unique_ptr<AudioOutput> output = std::make_unique<NullAudioOutput>());
  ~AudioSystem() override;
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  AudioOutput& output() { return *output_; }
  // The null output's record, or null when a real device plays.
  NullAudioOutput* recorder() { return dynamic_cast<NullAudioOutput*>(output_.get()); }
  AudioMixer& mixer() { return mixer_; }
  void SetMasterVolume(float volume) { mixer_.SetMasterVolume(volume); }
  void SetPaused(bool paused);

  // Used by AudioSource.
  VoiceHandle Play(AudioSource& source, VoiceHandle previous, const AudioClipPtr& clip, bool one_shot,
                   float volume_scale);
  void StopSource(const AudioSource& source);
  bool IsPlaying(const AudioSource& source) const;

  void EndFrame() override;

 private:
  struct Owner {
    Ref<AudioSource> source;
    VoiceHandle handle;
    float volume_scale = 1;
  };

  World& world_;
  std::unique_ptr<AudioOutput> output_;
  AudioMixer mixer_;
  std::array<Owner, AudioMixer::kVoices> owners_{};
  bool paused_ = false;
};

}  // namespace ar
