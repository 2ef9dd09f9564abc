// The cross-promotion list: entries naming one of the publisher's other games, its looping video,
// a weight and its store links. A list asset is shared: every button using it works on the same
// in-memory list, and the clean-up a button does (removals, sorting) stays for as long as the
// world does; the stored asset is untouched.
//   assets/VideoList.json  {"type": "CPVideoList", "list": [{"name": "...", "videoClip": "Video/Promo_A",
//                           "weight": 3, "iosUrl": "...", "androidUrl": "https://...?id=com.other.game"}]}
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/video_player.h"

namespace Tarvik {

class VideoAndUrl {
 public:
  std::string name;
  ar::VideoClipPtr videoClip;
  float weight = 0;

  // The current platform's link: Android's.
  const std::string& url() const { return androidUrl; }
  // The text after the first "?id=" of the Android link, or none.
  std::optional<std::string> bundleID() const;

  std::string iosUrl;
  std::string androidUrl;
};

class CPVideoList {
 public:
  static constexpr const char* kAssetType = "CPVideoList";

  std::vector<VideoAndUrl> list;
  int count() const { return static_cast<int>(list.size()); }
  VideoAndUrl& operator[](int index) { return list[static_cast<size_t>(index)]; }

  // The shared list of the asset at `path`; none (with an error line) when the asset is missing,
  // broken, or of another type.
  static std::shared_ptr<CPVideoList> Load(const std::string& path);
};

}  // namespace Tarvik
