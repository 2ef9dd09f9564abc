#include "toolkit/Review.h"

#include <chrono>

#include "toolkit/LumoraLogger.h"
#include "toolkit/MainThreadDispatcher.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

namespace {
ToolkitState::ReviewFlow& S() { return Toolkit::state().review; }
}  // namespace

bool Review::isWorking() { return S().isWorking; }

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);

// The poll also ends when the flow is stopped (the session ends): the service may never answer,
// and its threads may already have stopped.
template <typename Operation>
auto WaitFor(std::shared_ptr<Operation> operation, const char* line) {
  return ar::RunOnWorker([operation, line](ar::StopToken stop) {
    while (!operation->IsDone() && !stop.stop_requested()) {
      LumoraLogger::Info(line);
      if (!ar::SleepUnlessStopped(stop, kPollInterval)) return;
    }
  });
}

}  // namespace

void Review::RequestReview() {
  if (S().isWorking) {
    LumoraLogger::Warn("Review is already working");
    return;
  }
  if (!S().reviewManager) S().reviewManager = Toolkit::sdks().review;
  if (!S().reviewManager) return;
  if (MainThreadDispatcher* dispatcher = MainThreadDispatcher::Instance()) {
    S().flowOwner = ar::Ref<MainThreadDispatcher>(dispatcher);
    S().flow = dispatcher->StartCoroutine(ShowReview());
  }
}

ar::Routine Review::ShowReview() {
  S().isWorking = true;
  // Cleared however the flow ends (also by an exception or a stopped routine): a flow that died
  // half-way must not refuse every later request.
  struct ClearWorking {
    ~ClearWorking() { S().isWorking = false; }
  } clear_working;

  auto request = S().reviewManager->RequestReviewFlow();
  co_await WaitFor(request, "Waiting for review flow operation to finish");
  if (request->Error() != sdk::ReviewErrorCode::NoError) {
    LumoraLogger::Error(sdk::ReviewErrorCodeName(request->Error()));
    co_return;
  }
  auto launch = S().reviewManager->LaunchReviewFlow(request->GetResult());
  co_await WaitFor(launch, "Waiting for launch flow operation to finish");
  if (launch->Error() != sdk::ReviewErrorCode::NoError) {
    LumoraLogger::Error(sdk::ReviewErrorCodeName(launch->Error()));
  }
}

}  // namespace Tarvik
