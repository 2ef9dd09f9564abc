#include "toolkit/SingularAdDataSender.h"

#include "sdk/attribution.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

std::atomic<int>& SingularAdDataSender::IS_COUNT() { return Toolkit::state().singular.IS_COUNT; }
std::atomic<int>& SingularAdDataSender::RV_COUNT() { return Toolkit::state().singular.RV_COUNT; }

void SingularAdDataSender::SendAdData(const std::string&, const sdk::AdInfo& adInfo) {
  sdk::Attribution* singular = Toolkit::sdks().attribution;
  if (!singular) return;
  // Called for every paid impression on the mediation SDK's thread: the record is refilled in
  // place, so once its texts have grown a report allocates nothing.
  thread_local sdk::AdRevenueRecord data("AppLovin", "USD", 0);
  data.revenue = adInfo.Revenue;
  data.adUnitId = adInfo.AdUnitIdentifier;
  data.networkName = adInfo.NetworkName;
  data.adPlacementName = adInfo.Placement;
  singular->AdRevenue(data);
  if (adInfo.AdFormat == "REWARDED") {
    const int count = ++RV_COUNT();
    if (count == 5 || count == 10) singular->Event("RV_" + std::to_string(count));
  } else if (adInfo.AdFormat == "INTER") {
    const int count = ++IS_COUNT();
    if (count == 5 || count == 10) singular->Event("IS_" + std::to_string(count));
  }
}

}  // namespace Tarvik
