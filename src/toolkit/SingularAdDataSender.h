// Reports each paid ad impression's revenue to install attribution and sends the impression-count
// milestones IS_5, IS_10, RV_5 and RV_10 (toolkit only). Runs where the mediation SDK's revenue
// notifications arrive; the counters are atomic so that is any thread.
#pragma once

#include <atomic>
#include <string>

#include "sdk/ad_mediation.h"

namespace Tarvik {

class SingularAdDataSender {
 public:
  static void SendAdData(const std::string& adUnitID, const sdk::AdInfo& adInfo);

  // Impressions reported in this world's session; never saved.
  static std::atomic<int>& IS_COUNT();
  static std::atomic<int>& RV_COUNT();
};

}  // namespace Tarvik
