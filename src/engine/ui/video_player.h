// Video: clips made of image frames and a player that shows them on an image or raw image. The
// cross-promotion button loops one of these. A clip asset is a JSON file naming a folder of PNG
// frames (played in file-name order) beside it:
//   assets/Video/Promo_Sample.json   {"type": "VideoClip", "frames": "Promo_Sample", "frameRate": 8}
//   assets/Video/Promo_Sample/frame_00.png ...
//
// Playback follows the unscaled frame time (a paused game or slow motion does not slow a
// video), so on the fixed clock it steps deterministically: frame = floor(time * frameRate).
// Depends on: object.h, reflect.h, ui/graphic.h, ui/ui_event.h. Main thread only; frames are
// decoded when the clip loads, never while playing.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets.h"  // asset fields need the loader templates
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_event.h"

namespace ar {

struct VideoClip {
  static constexpr const char* kAssetType = "VideoClip";
  static constexpr float kDefaultFrameRate = 12.0f;
  std::string path;
  float frameRate = kDefaultFrameRate;
  std::vector<TexturePtr> frames;

  const std::string& name() const { return path; }
  double length() const { return frameRate > 0 ? static_cast<double>(frames.size()) / frameRate : 0; }

  // Loads every *.png in `folder`; null with `err` naming the folder (or frame) and the problem.
  static std::shared_ptr<const VideoClip> Load(const std::filesystem::path& folder, std::string name,
                                               float frame_rate, std::string& err);
  // From a clip asset's JSON, its frame folder relative to `asset_folder`.
  static std::shared_ptr<const VideoClip> FromJson(const Json& j, const std::filesystem::path& asset_folder,
                                                   std::string name, std::string& err);
};
using VideoClipPtr = std::shared_ptr<const VideoClip>;

class VideoPlayer final : public Component {
  AR_COMPONENT(VideoPlayer)
 public:
  VideoClipPtr clip;
  bool isLooping = true;
  // Starts playing each time the player is enabled.
  bool playOnAwake = true;
  float playbackSpeed = 1.0f;
  // Where frames go; none means the image or raw image on the same object.
  Ref<Graphic> targetGraphic;
  // Fired when the last frame has shown its time: every loop, or once at the end.
  UiEvent<> loopPointReached;

  void Play();
  void Pause();
  // Stops and rewinds; the target keeps showing the last frame drawn.
  void Stop();
  bool isPlaying() const { return playing_; }
  bool isPaused() const { return paused_; }
  // Index of the frame shown (-1 before any).
  int frame() const { return frame_; }
  int frameCount() const { return clip ? static_cast<int>(clip->frames.size()) : 0; }
  double time() const { return time_; }

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void Restart();
  void Show(int index);

  const VideoClip* playing_clip_ = nullptr;
  double time_ = 0;
  int frame_ = -1;
  bool playing_ = false;
  bool paused_ = false;
};

}  // namespace ar
