#include "toolkit/ads/HyBidWorkaround.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "engine/log.h"
#include "sdk/phone_bridge.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

void HyBidWorkaround::SetOffset() {
  ar::Log* log = Toolkit::log();
  sdk::PhoneBridge* bridge = Toolkit::sdks().bridge;
  std::optional<sdk::JavaObject> cls;
  std::optional<sdk::JavaObject> offset;
  auto release = [&] {
    if (!bridge) return;
    if (offset) bridge->Release(*std::exchange(offset, std::nullopt));
    if (cls) bridge->Release(*std::exchange(cls, std::nullopt));
  };
  try {
    if (!bridge) throw sdk::BridgeError("there is no platform bridge on this platform");
    cls = bridge->FindClass(kClass);
    offset = bridge->NewInteger(INTERSTITIAL_SKIP_OFFSET);
    bridge->CallStatic(*cls, "setHtmlInterstitialSkipOffset", {*offset});
    bridge->CallStatic(*cls, "setVideoInterstitialSkipOffset", {*offset});
    if (log) log->Info("[FIX] Setting HyBid skip offset set to " + std::to_string(INTERSTITIAL_SKIP_OFFSET) + "s");
    release();
  } catch (const std::exception& e) {
    // On the engine's warning channel: without the network's classes (every desktop build) this
    // is the expected outcome, not a fault of the run.
    if (log) log->Warning(std::string("HyBidWorkaround.SetOffset: ") + e.what());
    try {
      release();
    } catch (...) {
      // Releasing is best effort on the failure path.
    }
  }
}

}  // namespace Tarvik
