/*
 * Loads a folder of equally sized PNG frames as a clip and plays it by swapping the texture of a
 * graphic. Update adds frame time to time_, derives the frame index from it, and Show touches the
 * target only when that index changes. Play, Pause and Stop steer this through playing_ and
 * paused_, which are never both true, and playing_clip_ records which clip time_ belongs to, so
 * assigning another clip starts it from frame 0.
 */
#include "engine/ui/video_player.h"

#include <algorithm>
#include <cmath>

#include "engine/time.h"
#include "engine/ui/image_file.h"
#include "engine/world.h"

namespace ar {

std::shared_ptr<const VideoClip> VideoClip::Load(const std::filesystem::path& folder, std::string name,
                                                 float frame_rate, std::string& err) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    err = "no folder of frames at '" + folder.string() + "'";
    return nullptr;
  }
  // Written as a negation so that NaN is refused as well.
  if (!(frame_rate > 0)) {
    err = "the frame rate must be above 0";
    return nullptr;
  }
  std::vector<std::filesystem::path> files;
  // With ec passed, a folder that cannot be opened gives an empty range and ends in the "no .png
  // frames" error below.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".png") files.push_back(entry.path());
  }
  // Directory order is unspecified, so sorting decides playback order. It compares text: frame_10
  // comes before frame_2, hence numbers need leading zeros.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    err = "the folder '" + folder.string() + "' holds no .png frames";
    return nullptr;
  }
  auto clip = std::make_shared<VideoClip>();
  clip->path = std::move(name);
  clip->frameRate = frame_rate;
  for (const auto& f : files) {
    auto tex = LoadTextureFile(f, clip->path + "/" + f.filename().string(), err);
    if (!tex) return nullptr;
    if (!clip->frames.empty() && (tex->width != clip->frames[0]->width || tex->height != clip->frames[0]->height)) {
      err = "frame '" + f.string() + "' is " +
            std::to_string(tex->width) + "x" + std::to_string(tex->height) + ", the first frame is " +
            std::to_string(clip->frames[0]->width) + "x" + std::to_string(clip->frames[0]->height);
      return nullptr;
    }
    clip->frames.push_back(std::move(tex));
  }
  return clip;
}

std::shared_ptr<const VideoClip> VideoClip::FromJson(const Json& j, const std::filesystem::path& asset_folder,
                                                     std::string name, std::string& err) {
  if (!j.contains("frames") || !j["frames"].is_string() || j["frames"].get<std::string>().empty()) {
    err = "/frames: expected the name of the folder of PNG frames";
    return nullptr;
  }
  float rate = kDefaultFrameRate;
  if (j.contains("frameRate")) {
    if (!j["frameRate"].is_number() || !(j["frameRate"].get<double>() > 0)) {
      err = "/frameRate: expected a number above 0";
      return nullptr;
    }
    // A tiny positive double can become 0 as a float; Load checks the rate again and refuses it.
    rate = j["frameRate"].get<float>();
  }
  return Load(asset_folder / j["frames"].get<std::string>(), std::move(name), rate, err);
}

void VideoPlayer::Reflect(FieldTable<VideoPlayer>& t) {
  t.Field("clip", &VideoPlayer::clip)
      .Field("isLooping", &VideoPlayer::isLooping)
      .Field("playOnAwake", &VideoPlayer::playOnAwake)
      .Field("playbackSpeed", &VideoPlayer::playbackSpeed)
      .Field("targetGraphic", &VideoPlayer::targetGraphic);
  t.Method("Play", &VideoPlayer::Play).Method("Stop", &VideoPlayer::Stop).Method("Pause", &VideoPlayer::Pause);
}

// Ignores an index outside the clip and the frame already shown. Restart and Stop set frame_ to -1
// so that the next Show(0) gets past this test and assigns the texture again.
void VideoPlayer::Show(int index) {
  if (!clip || index < 0 || index >= frameCount() || index == frame_) return;
  frame_ = index;
  Graphic* target = targetGraphic.get();
  if (!target) target = GetComponent<Graphic>();
  if (target) target->SetMainTexture(clip->frames[static_cast<size_t>(index)]);
}

void VideoPlayer::Restart() {
  playing_clip_ = clip.get();
  time_ = 0;
  frame_ = -1;
  Show(0);
}

void VideoPlayer::Play() {
  if (!clip || clip->frames.empty()) {
    if (isActiveAndEnabled()) log().Warning("VideoPlayer on '" + name() + "': Play without a clip");
    return;
  }
  if (clip.get() != playing_clip_) Restart();
  // Neither playing nor paused means stopped or run to the end, so start over. After Pause this is
  // skipped and playback resumes at time_.
  if (!playing_ && !paused_) Restart();
  playing_ = true;
  paused_ = false;
}

void VideoPlayer::Pause() {
  if (!playing_) return;
  playing_ = false;
  paused_ = true;
}

void VideoPlayer::Stop() {
  playing_ = false;
  paused_ = false;
  time_ = 0;
  frame_ = -1;
}

void VideoPlayer::OnEnable() {
  if (playOnAwake && clip) Play();
}

void VideoPlayer::OnDisable() { Stop(); }

void VideoPlayer::Update() {
  if (!playing_) return;
  if (!clip || clip->frames.empty()) {
    Stop();
    return;
  }
  if (clip.get() != playing_clip_) Restart();
  const int count = frameCount();
  const double fps = clip->frameRate;
  time_ += static_cast<double>(world().time().unscaledDeltaTime()) * static_cast<double>(playbackSpeed);
  // A hair of slack so 5 steps of 1/60 s land on frame 1 of a 12 fps clip, not just short of it.
  auto index = static_cast<int64_t>(std::floor(time_ * fps + 1e-6));
  if (index >= count) {
    if (isLooping) {
      // Whole loops come off by frame count, so the slack above cannot make one loop count twice.
      const int64_t loops = index / count;
      // At 12 fps with 24 frames, a time of 5 s gives index 60: two loops come off, leaving 1 s
      // and index 12. When only the slack reached the loop point the difference is slightly
      // negative, so it is held at 0.
      time_ = std::max(0.0, time_ - static_cast<double>(loops * count) / fps);
      index %= count;
    } else {
      index = count - 1;
      // Cleared before the event below, so a handler that calls Play gets a restart from frame 0.
      playing_ = false;
    }
    Show(static_cast<int>(index));
    // Comes last because a handler may stop, restart or disable this player; no state is touched
    // after it.
    loopPointReached.InvokeWith([this](auto&& call) { world().Guard(*this, "loopPointReached", call); });
    return;
  }
  Show(static_cast<int>(index));
}

}  // namespace ar
