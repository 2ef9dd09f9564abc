// A sound emitter on an object: a clip, volume, pitch and loop flag. Play starts the clip from the
// beginning and cuts off what this source was playing; PlayOneShot layers a sound on top without
// cutting anything. Volume and pitch changes reach a sound already playing by the end of the
// frame. Disabling the source (or its object) stops it. Sound is 2D: position plays no part.
// Depends on: object.h, reflect.h, audio/audio_system.h. Main thread only.
#pragma once

#include "engine/assets.h"  // asset fields need the loader templates
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_system.h"
#include "engine/object.h"
#include "engine/reflect.h"

namespace ar {

class AudioSource final : public Component {
  AR_COMPONENT(AudioSource)
 public:
  AudioClipPtr clip;
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  bool mute = false;
  // Plays the clip each time the source is enabled.
  bool playOnAwake = true;

  void Play();
  void Stop();
  void PlayOneShot(const AudioClipPtr& clip, float volumeScale = 1);
  bool isPlaying() const;

  void OnEnable() override;
  void OnDisable() override;

  float effectiveVolume() const { return mute ? 0.0f : volume; }

 private:
  AudioSystem* system() const;
  VoiceHandle voice_;
};

}  // namespace ar
