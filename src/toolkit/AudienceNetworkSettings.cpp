/*
 * Both overloads pack their arguments into one Java argument list and pass it to Call, which looks
 * up the bridge afresh each time and turns a standard exception into a log line.
 */
#include "toolkit/AudienceNetworkSettings.h"

#include <exception>

#include "engine/log.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

namespace {
void Call(const std::vector<sdk::JavaArg>& args) {
  try {
    sdk::PhoneBridge* bridge = Toolkit::sdks().bridge;
    // Thrown so that the handler below reports a missing bridge just as it reports a failed Java
    // call.
    if (!bridge) throw std::runtime_error("no platform bridge");
    bridge->CallStatic(AudienceNetworkSettings::kClass, "setDataProcessingOptions", args);
  } catch (const std::exception& e) {
    if (ar::Log* log = Toolkit::log()) log->Info(std::string("SetDataProcessingOptions: ") + e.what());
  }
}
}  // namespace

void AudienceNetworkSettings::SetDataProcessingOptions(const std::vector<std::string>& dataProcessingOptions) {
  Call({dataProcessingOptions});
}

void AudienceNetworkSettings::SetDataProcessingOptions(const std::vector<std::string>& dataProcessingOptions,
                                                       int32_t country, int32_t state) {
  Call({dataProcessingOptions, country, state});
}

}  // namespace Tarvik
