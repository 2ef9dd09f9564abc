// A button advertising the publisher's other games: it loops the video of one game, drawn at
// random with weights from a CPVideoList, and opens that game's store page when pressed. Entries
// pointing at this very game, or lacking a video or an Android link, are dropped at creation. A
// new entry is drawn each time the button is enabled and each time the application regains focus.
#pragma once

#include <memory>
#include <random>

#include "engine/reflect.h"
#include "engine/ui/video_player.h"
#include "toolkit/CPVideoList.h"

namespace Tarvik {

class CPButton final : public ar::Component {
  AR_COMPONENT(CPButton)
 public:
  static constexpr const char* kDefaultList = "VideoList";

  ar::Ref<ar::VideoPlayer> _vp;
  std::shared_ptr<CPVideoList> _videoList;
  int _mediaIndex = 0;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnApplicationFocus(bool focused) override;

  // The press: opens the chosen entry's store link.
  void LinkToStore();
  void ShuffleVideo();


 private:
  void StopVideo();
};

}  // namespace Tarvik
