// The audience-network SDK's data-processing options, set through the platform bridge. Never
// raises: a failure is one plain engine log line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tarvik {

class AudienceNetworkSettings {
 public:
  static constexpr const char* kClass = "com.facebook.ads.AdSettings";
  static void SetDataProcessingOptions(const std::vector<std::string>& dataProcessingOptions);
  static void SetDataProcessingOptions(const std::vector<std::string>& dataProcessingOptions, int32_t country,
                                       int32_t state);
};

}  // namespace Tarvik
