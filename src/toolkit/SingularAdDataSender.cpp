#include "toolkit/SingularAdDataSender.h"

#include "sdk/attribution.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

std::atomic<int> SingularAdDataSender::IS_COUNT{0};
std::atomic<int> SingularAdDataSender::RV_COUNT{0};

void SingularAdDataSender::SendAdData(const std::string&, const sdk::AdInfo& adInfo) {
  sdk::Attribution* singular = Toolkit::sdks().attribution;
  if (!singular) return;
  sdk::AdRevenueRecord data("AppLovin", "USD", adInfo.Revenue);
  data.WithAdUnitId(adInfo.AdUnitIdentifier).WithNetworkName(adInfo.NetworkName).WithAdPlacementName(adInfo.Placement);
  singular->AdRevenue(data);
  if (adInfo.AdFormat == "REWARDED") {
    const int count = ++RV_COUNT;
    if (count == 5 || count == 10) singular->Event("RV_" + std::to_string(count));
  } else if (adInfo.AdFormat == "INTER") {
    const int count = ++IS_COUNT;
    if (count == 5 || count == 10) singular->Event("IS_" + std::to_string(count));
  }
}

void SingularAdDataSender::ResetForTests() {
  IS_COUNT = 0;
  RV_COUNT = 0;
}

}  // namespace Tarvik
