/*
 * Filters the shared cross-promotion list in Awake, then draws an entry on each enable or focus
 * gain and plays its clip; disabling and losing focus stop the player. _mediaIndex carries the
 * drawn entry over to the button press, which opens its Android link. Since other buttons can
 * shorten the same list, the index is checked against the current size before use.
 */
#include "toolkit/CPButton.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/random.h"
#include "engine/ui/controls.h"
#include "engine/world.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

namespace {
std::mt19937& Random() { return Toolkit::state().crossPromoRandom; }
}  // namespace

void CPButton::Reflect(ar::FieldTable<CPButton>& t) {
  t.Field("_vp", &CPButton::_vp);
  // Reading gives an empty string, not the path. Setting an empty path clears the list, and Awake
  // then loads the default one.
  t.Property<std::string>(
      "_videoList", [](const CPButton&) { return std::string(); },
      [](CPButton& b, const std::string& path) { b._videoList = path.empty() ? nullptr : CPVideoList::Load(path); });
  t.Method("LinkToStore", &CPButton::LinkToStore);
}

void CPButton::Awake() {
  if (!_videoList) _videoList = CPVideoList::Load(kDefaultList);
  if (!_vp) _vp = GetComponent<ar::VideoPlayer>();
  if (_videoList) {
    auto& list = _videoList->list;
    const std::string& self = Toolkit::bundleId();
    // Walks from the end so that an erase shifts only entries already checked. The warning is
    // written before the erase because entry refers into the list.
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) {
      const VideoAndUrl& entry = list[static_cast<size_t>(i)];
      const auto bundle = entry.bundleID();
      if (bundle && *bundle == self) {
        LumoraLogger::Warn("Removing " + entry.name + " because it is targeting this game");
        list.erase(list.begin() + i);
      } else if (entry.androidUrl.empty() || !entry.videoClip) {
        LumoraLogger::Warn("Removing " + entry.name + " because it does not contain store url or video");
        list.erase(list.begin() + i);
      }
    }
    std::stable_sort(list.begin(), list.end(), [](const VideoAndUrl& a, const VideoAndUrl& b) { return a.weight > b.weight; });
  }
  if (!_videoList || _videoList->list.empty()) {
    LumoraLogger::Error("No CP video and url found!");
    world().Destroy(&gameObject());
    return;
  }
  if (auto* button = GetComponentInChildren<ar::Button>(true)) button->onClick.AddListener([this] { LinkToStore(); });
}

void CPButton::OnEnable() { ShuffleVideo(); }
void CPButton::OnDisable() { StopVideo(); }

void CPButton::OnApplicationFocus(bool focused) {
  if (focused) {
    ShuffleVideo();
  } else {
    StopVideo();
  }
}

void CPButton::StopVideo() {
  if (ar::VideoPlayer* vp = _vp.get()) vp->Stop();
}

void CPButton::ShuffleVideo() {
  if (!_videoList || _videoList->list.empty()) return;
  const auto& list = _videoList->list;
  float total = 0;
  for (const auto& e : list) total += e.weight;
  // Both ends of the range can come up: a draw of exactly `total` chooses nothing.
  const float top = std::nextafter(total, std::numeric_limits<float>::max());
  // Weights 3 and 1 give a total of 4: a draw of 3.5 is not below 3, becomes 0.5, and picks the
  // second entry. With a total of 0 nothing is picked and the earlier index stays.
  float r = total > 0 ? ar::UniformUnit<float>(Random()) * top : 0.0f;
  for (size_t i = 0; i < list.size(); ++i) {
    if (r < list[i].weight) {
      _mediaIndex = static_cast<int>(i);
      break;
    }
    r -= list[i].weight;
  }
  if (_mediaIndex < 0 || _mediaIndex >= static_cast<int>(list.size())) return;
  _vp->clip = list[static_cast<size_t>(_mediaIndex)].videoClip;
  _vp->Play();
}

void CPButton::LinkToStore() {
  if (!_videoList || _mediaIndex < 0 || _mediaIndex >= _videoList->count()) return;
  if (sdk::PhoneBridge* bridge = Toolkit::sdks().bridge) bridge->OpenUrl((*_videoList)[_mediaIndex].androidUrl);
}


}  // namespace Tarvik
