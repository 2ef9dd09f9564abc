/*
 * Mixes sounds into mono float samples, feeds them to an SDL device, and ties each voice to the
 * source that plays it. AudioSystem::Play starts a voice in the mixer and notes its owner in the
 * slot of the same index; EndFrame then passes the source's current volume and pitch to the voice
 * and clears finished ones. With a device, SDL's callback pulls sound through Fill and Mix;
 * without one, EndFrame moves the voices on by time. The mixer's mutex guards the voices, and a
 * handle counts only while its serial matches the voice's.
 */
#include "engine/audio/audio_system.h"

#include <algorithm>
#include <cmath>

#include <SDL.h>

#include "engine/audio/audio_source.h"

namespace ar {

// ---- mixer ----

void AudioMixer::StartLocked(int index, Params& params) {
  Voice& v = voices_[static_cast<size_t>(index)];
  v.keep = std::move(params.clip);
  v.clip = v.keep.get();
  v.position = 0;
  v.volume = params.volume;
  v.pitch = params.pitch;
  v.loop = params.loop;
  // An active voice has a clip with samples and a positive rate, so Mix and Advance can use the
  // clip unchecked and never take fmod by zero.
  v.active = v.clip && !v.clip->samples.empty() && v.clip->sampleRate > 0;
  // A new serial on each start makes older handles to this voice stale. Serials only grow, so
  // `started` also ranks voices by age without a clock.
  v.serial = next_serial_++;
  v.started = v.serial;
}

VoiceHandle AudioMixer::Start(Params params) {
  std::lock_guard lock(mutex_);
  int pick = -1;
  for (int i = 0; i < kVoices; ++i) {
    if (!voices_[static_cast<size_t>(i)].active) {
      pick = i;
      break;
    }
  }
  if (pick < 0) {
    // Every voice busy: the sound that started longest ago gives way.
    pick = 0;
    for (int i = 1; i < kVoices; ++i) {
      if (voices_[static_cast<size_t>(i)].started < voices_[static_cast<size_t>(pick)].started) pick = i;
    }
  }
  StartLocked(pick, params);
  return {pick, voices_[static_cast<size_t>(pick)].serial};
}

VoiceHandle AudioMixer::Restart(VoiceHandle h, Params params) {
  {
    // The inner scope releases the lock before Start takes it again; std::mutex is not recursive,
    // so holding it there would deadlock.
    std::lock_guard lock(mutex_);
    // The voice need not be active: a finished sound's handle still matches until another sound
    // takes the slot.
    if (h.valid() && voices_[static_cast<size_t>(h.index)].serial == h.serial) {
      StartLocked(h.index, params);
      return {h.index, voices_[static_cast<size_t>(h.index)].serial};
    }
  }
  return Start(std::move(params));
}

void AudioMixer::Stop(VoiceHandle h) {
  std::lock_guard lock(mutex_);
  if (h.valid() && voices_[static_cast<size_t>(h.index)].serial == h.serial) {
    voices_[static_cast<size_t>(h.index)].active = false;
  }
}

void AudioMixer::StopAll() {
  std::lock_guard lock(mutex_);
  for (auto& v : voices_) v.active = false;
}

bool AudioMixer::Playing(VoiceHandle h) const {
  std::lock_guard lock(mutex_);
  if (!h.valid()) return false;
  const Voice& v = voices_[static_cast<size_t>(h.index)];
  return v.serial == h.serial && v.active;
}

void AudioMixer::SetLevels(VoiceHandle h, float volume, float pitch) {
  std::lock_guard lock(mutex_);
  if (!h.valid()) return;
  Voice& v = voices_[static_cast<size_t>(h.index)];
  if (v.serial != h.serial) return;
  v.volume = volume;
  v.pitch = pitch;
}

int AudioMixer::playingCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.active; }));
}

void AudioMixer::SetMasterVolume(float volume) {
  std::lock_guard lock(mutex_);
  master_ = std::clamp(volume, 0.0f, 1.0f);
}

float AudioMixer::masterVolume() const {
  std::lock_guard lock(mutex_);
  return master_;
}

namespace {
// Zero or negative pitch would never finish; the quietest crawl stands in for it.
double StepPitch(float pitch) { return std::max(static_cast<double>(pitch), 0.01); }
}  // namespace

void AudioMixer::Mix(float* out, int frames, int rate) {
  if (rate <= 0) return;
  std::lock_guard lock(mutex_);
  for (Voice& v : voices_) {
    if (!v.active) continue;
    const std::vector<float>& s = v.clip->samples;
    const double n = static_cast<double>(s.size());
    // Clip samples per output frame: a 22050 Hz clip at pitch 1 on a 44100 Hz output steps by 0.5,
    // so each sample spans two frames.
    const double step = StepPitch(v.pitch) * v.clip->sampleRate / rate;
    const float gain = v.volume * master_;
    for (int f = 0; f < frames; ++f) {
      if (v.position >= n) {
        if (!v.loop) {
          v.active = false;
          break;
        }
        // The remainder keeps the overshoot so a loop does not drift: position 100.5 in a
        // 100-sample clip goes on at 0.5.
        v.position = std::fmod(v.position, n);
      }
      const auto i = static_cast<size_t>(v.position);
      const auto frac = static_cast<float>(v.position - static_cast<double>(i));
      const float a = s[i];
      // The last sample blends into the first when looping, which joins the ends; otherwise it is
      // held, as nothing follows it.
      const float b = i + 1 < s.size() ? s[i + 1] : (v.loop ? s[0] : a);
      out[f] += (a + (b - a) * frac) * gain;
      v.position += step;
    }
  }
}

void AudioMixer::Advance(double seconds) {
  std::lock_guard lock(mutex_);
  for (Voice& v : voices_) {
    if (!v.active) continue;
    const double n = static_cast<double>(v.clip->samples.size());
    // The same motion as Mix, in one jump: half a second of a 44100 Hz clip at pitch 2 moves 44100
    // samples.
    v.position += seconds * v.clip->sampleRate * StepPitch(v.pitch);
    if (v.position >= n) {
      if (v.loop) {
        v.position = std::fmod(v.position, n);
      } else {
        v.active = false;
      }
    }
  }
}

void AudioMixer::Collect() {
  std::lock_guard lock(mutex_);
  for (Voice& v : voices_) {
    if (!v.active && v.keep) {
      v.clip = nullptr;
      v.keep.reset();
    }
  }
}

// ---- SDL output ----

namespace {

class SdlAudioOutput final : public AudioOutput {
 public:
  // Also runs after a failed Open, when device_ is 0 and only the subsystem has to be shut down.
  ~SdlAudioOutput() override {
    if (device_) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // The subsystem is started by the caller. A device opens paused; Attach starts it.
  bool Open(std::string& err) {
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = [](void* user, Uint8* stream, int len) { static_cast<SdlAudioOutput*>(user)->Fill(stream, len); };
    want.userdata = this;
    SDL_AudioSpec have{};
    // Only the rate may differ from the request, so Fill can rely on float samples; Mix is given
    // the rate actually obtained.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
      err = SDL_GetError();
      return false;
    }
    spec_ = have;
    // Sized before the device starts, so the callback never allocates. The minimum of 256 also
    // keeps Fill's loop moving forward.
    scratch_.resize(std::max<size_t>(have.samples, 256));
    return true;
  }

  const char* name() const override { return "sdl"; }
  bool realtime() const override { return true; }
  void Attach(AudioMixer& mixer) override {
    // The device lock keeps the callback from running while mixer_ changes.
    SDL_LockAudioDevice(device_);
    mixer_ = &mixer;
    SDL_UnlockAudioDevice(device_);
    SDL_PauseAudioDevice(device_, 0);
  }
  void Detach() override {
    SDL_PauseAudioDevice(device_, 1);
    SDL_LockAudioDevice(device_);
    mixer_ = nullptr;
    SDL_UnlockAudioDevice(device_);
  }
  void SetPaused(bool paused) override { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

 private:
  // SDL's audio thread. The stream is float samples, interleaved; the mix is mono.
  void Fill(Uint8* stream, int len) {
    const int channels = std::max<int>(spec_.channels, 1);
    auto* out = reinterpret_cast<float*>(stream);
    // For example, 4096 bytes at 4 bytes a float and 2 channels are 512 frames.
    const int frames = len / static_cast<int>(sizeof(float)) / channels;
    int done = 0;
    while (done < frames) {
      const int n = std::min(frames - done, static_cast<int>(scratch_.size()));
      std::fill_n(scratch_.begin(), n, 0.0f);
      if (mixer_) mixer_->Mix(scratch_.data(), n, spec_.freq);
      for (int f = 0; f < n; ++f) {
        // Voices are summed, so loud ones together can pass full scale; the clamp comes after the
        // sum.
        const float v = std::clamp(scratch_[static_cast<size_t>(f)], -1.0f, 1.0f);
        for (int c = 0; c < channels; ++c) out[(done + f) * channels + c] = v;
      }
      done += n;
    }
  }

  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  AudioMixer* mixer_ = nullptr;
  std::vector<float> scratch_;
};

}  // namespace

#ifdef __EMSCRIPTEN__
// audio_web.js: links in the page's code that SDL's browser audio starts sound with.
extern "C" void ar_web_audio_start();
#endif

std::unique_ptr<AudioOutput> OpenSdlAudioOutput(Log& log) {
#ifdef __EMSCRIPTEN__
  ar_web_audio_start();
#endif
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log.Warning(std::string("audio: no sound, SDL could not start audio: ") + SDL_GetError());
    return nullptr;
  }
  auto out = std::make_unique<SdlAudioOutput>();
  std::string err;
  if (!out->Open(err)) {
    log.Warning("audio: no sound, SDL could not open a device: " + err);
    return nullptr;  // the destructor quits the subsystem
  }
  return out;
}

std::unique_ptr<AudioOutput> OpenAudioOutput(Log& log, bool headless) {
  if (!headless) {
    if (auto out = OpenSdlAudioOutput(log)) return out;
  }
  return std::make_unique<NullAudioOutput>();
}

}  // namespace ar

namespace ar {

// ---- system ----

AudioSystem::AudioSystem(World& world, std::unique_ptr<AudioOutput> output)
    : world_(world), output_(output ? std::move(output) : std::make_unique<NullAudioOutput>()) {
  world_.AddSystem(this);
  world_.SetService<AudioSystem>(this);
  output_->Attach(mixer_);
}

// Members are destroyed in reverse order, mixer_ before output_, so the output must let go of the
// mixer first or its callback could use a destroyed one.
AudioSystem::~AudioSystem() {
  output_->Detach();
  mixer_.StopAll();
  world_.RemoveSystem(this);
  if (world_.Service<AudioSystem>() == this) world_.SetService<AudioSystem>(nullptr);
}

void AudioSystem::SetPaused(bool paused) {
  paused_ = paused;
  output_->SetPaused(paused);
}

VoiceHandle AudioSystem::Play(AudioSource& source, VoiceHandle previous, const AudioClipPtr& clip, bool one_shot,
                              float volume_scale) {
  if (!clip || clip->samples.empty()) return {};
  AudioMixer::Params p;
  p.clip = clip;
  p.volume = source.effectiveVolume() * volume_scale;
  p.pitch = source.pitch;
  p.loop = !one_shot && source.loop;
  const VoiceHandle h = one_shot ? mixer_.Start(std::move(p)) : mixer_.Restart(previous, std::move(p));
  if (!h.valid()) return h;
  // Overwriting the slot also drops the owner of a sound whose voice was just taken, so that
  // source no longer counts it as playing.
  owners_[static_cast<size_t>(h.index)] = Owner{Ref<AudioSource>(&source), h, volume_scale};
  PlayRecord r;
  r.clip = clip->name();
  r.source = source.name();
  r.pitch = source.pitch;
  r.volume = source.effectiveVolume() * volume_scale;
  r.frame = world_.time().frameCount();
  r.oneShot = one_shot;
  output_->OnPlay(r);
  return h;
}

void AudioSystem::StopSource(const AudioSource& source) {
  for (Owner& o : owners_) {
    // No early exit: one source can own several voices, its main clip and any one-shots.
    if (o.source.get() == &source) {
      mixer_.Stop(o.handle);
      o = Owner{};
    }
  }
}

bool AudioSystem::IsPlaying(const AudioSource& source) const {
  for (const Owner& o : owners_) {
    if (o.source.get() == &source && mixer_.Playing(o.handle)) return true;
  }
  return false;
}

void AudioSystem::EndFrame() {
  // A realtime device already moves the voices in Mix; advancing them here too would run them at
  // double speed.
  if (!output_->realtime() && !paused_) mixer_.Advance(world_.time().unscaledDeltaTime());
  for (Owner& o : owners_) {
    if (!o.handle.valid()) continue;
    AudioSource* src = o.source.get();
    if (!src || !mixer_.Playing(o.handle)) {
      if (!src) mixer_.Stop(o.handle);
      o = Owner{};
      continue;
    }
    // Reapplies the one-shot's scale each frame: source volume 0.5 with scale 0.4 gives 0.2. A
    // muted source gets volume 0 but its voice keeps moving, so unmuting resumes further along.
    mixer_.SetLevels(o.handle, src->effectiveVolume() * o.volume_scale, src->pitch);
  }
  // Last, so clips of voices stopped in the loop above are released this frame.
  mixer_.Collect();
}

}  // namespace ar
