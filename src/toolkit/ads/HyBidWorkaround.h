// A launch-time fix for one ad network used through the mediation SDK: sets its interstitial
// skip offset to 5 seconds through the platform bridge, once, before the first scene loads.
// Any failure (no bridge, the network's classes missing) is written with its full text to the
// engine log's warning channel and launch goes on.
#pragma once

namespace Tarvik {

class HyBidWorkaround {
 public:
  static constexpr int INTERSTITIAL_SKIP_OFFSET = 5;
  static constexpr const char* kClass = "net.pubnative.lite.sdk.HyBid";
  static void SetOffset();
};

}  // namespace Tarvik
