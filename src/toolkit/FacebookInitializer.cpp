/*
 * Activates the app at once if the social SDK is already running, or else starts it and activates
 * from the completion on the main thread. Exceptions from the start are caught here, so Lumora can
 * go on to the attribution SDK.
 */
#include "toolkit/FacebookInitializer.h"

#include <exception>
#include <string>

#include "engine/log.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/MainThreadDispatcher.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

namespace {
constexpr const char* kFailed = "Facebook SDK failed to initialize!";
}

void FacebookInitializer::Initialize() {
  sdk::Social* fb = Toolkit::sdks().social;
  if (!fb) return;
  try {
    if (fb->IsInitialized()) {
      fb->ActivateApp();
    } else {
      // The completion arrives on the SDK's thread; it belongs on the main thread like every
      // other SDK callback.
      fb->Init(HandOverToMainThread<>([] { OnFBInitialization(); }));
    }
  } catch (const std::exception& e) {
    if (ar::Log* log = Toolkit::log()) log->Exception(e.what());
    LumoraLogger::Warn(kFailed);
  } catch (...) {
    // Catches thrown values that are not standard exceptions, which would otherwise escape into
    // the start-up chain.
    if (ar::Log* log = Toolkit::log()) log->Exception("unknown error from the social SDK");
    LumoraLogger::Warn(kFailed);
  }
}

void FacebookInitializer::OnFBInitialization() {
  sdk::Social* fb = Toolkit::sdks().social;
  if (!fb) return;
  // The completion carries no result, so success is read from the SDK itself.
  if (fb->IsInitialized()) {
    fb->ActivateApp();
  } else {
    LumoraLogger::Warn(kFailed);
  }
}

}  // namespace Tarvik
