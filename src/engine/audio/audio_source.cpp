/*
 * Turns play, stop and query calls into calls on the world's AudioSystem, and does nothing when
 * the world has none. voice_ carries the last Play's handle into the next, so the clip restarts on
 * the same voice while that handle is current.
 */
#include "engine/audio/audio_source.h"

#include "engine/assets.h"
#include "engine/world.h"

namespace ar {

void AudioSource::Reflect(FieldTable<AudioSource>& t) {
  t.Field("clip", &AudioSource::clip)
      .Field("volume", &AudioSource::volume)
      .Field("pitch", &AudioSource::pitch)
      .Field("loop", &AudioSource::loop)
      .Field("mute", &AudioSource::mute)
      .Field("playOnAwake", &AudioSource::playOnAwake);
  t.Method("Play", &AudioSource::Play).Method("Stop", &AudioSource::Stop);
}

AudioSystem* AudioSource::system() const { return world().Service<AudioSystem>(); }

void AudioSource::Play() {
  AudioSystem* sys = system();
  if (!sys) return;
  if (!clip) {
    Stop();
    return;
  }
  voice_ = sys->Play(*this, voice_, clip, false, 1.0f);
}

// The empty handle asks the mixer for a new voice. Stop still ends this sound, because StopSource
// matches by source, not by voice_.
void AudioSource::PlayOneShot(const AudioClipPtr& one_shot, float volumeScale) {
  if (AudioSystem* sys = system(); sys && one_shot) sys->Play(*this, {}, one_shot, true, volumeScale);
}

void AudioSource::Stop() {
  if (AudioSystem* sys = system()) sys->StopSource(*this);
  voice_ = {};
}

bool AudioSource::isPlaying() const {
  const AudioSystem* sys = system();
  return sys && sys->IsPlaying(*this);
}

void AudioSource::OnEnable() {
  if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() { Stop(); }

}  // namespace ar
