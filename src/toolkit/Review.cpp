#include "toolkit/Review.h"

#include <chrono>

#include "toolkit/LumoraLogger.h"
#include "toolkit/MainThreadDispatcher.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

namespace {
ToolkitState::ReviewFlow& ReviewState() { return Toolkit::state().review; }
}  // namespace

bool Review::isWorking() { return ReviewState().isWorking; }

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);

// The poll also ends when the flow is stopped (the session ends): the service may never answer,
// and its threads may already have stopped.
template <typename Operation>
auto WaitFor(std::shared_ptr<Operation> operation, const char* line) {
  return ar::PollOnWorker(kPollInterval, [operation, line] {
    if (operation->IsDone()) return true;
    LumoraLogger::Info(line);
    return false;
  });
}

}  // namespace

void Review::RequestReview() {
  if (ReviewState().isWorking) {
    LumoraLogger::Warn("Review is already working");
    return;
  }
  if (!ReviewState().reviewManager) ReviewState().reviewManager = Toolkit::sdks().review;
  if (!ReviewState().reviewManager) return;
  if (MainThreadDispatcher* dispatcher = MainThreadDispatcher::Instance()) {
    ReviewState().flowOwner = ar::Ref<MainThreadDispatcher>(dispatcher);
    ReviewState().flow = dispatcher->StartCoroutine(ShowReview());
  }
}

ar::Routine Review::ShowReview() {
  ReviewState().isWorking = true;
  // Cleared however the flow ends (also by an exception or a stopped routine): a flow that died
  // half-way must not refuse every later request.
  struct ClearWorking {
    ~ClearWorking() { ReviewState().isWorking = false; }
  } clear_working;

  auto request = ReviewState().reviewManager->RequestReviewFlow();
  co_await WaitFor(request, "Waiting for review flow operation to finish");
  if (request->Error() != sdk::ReviewErrorCode::NoError) {
    LumoraLogger::Error(sdk::ReviewErrorCodeName(request->Error()));
    co_return;
  }
  auto launch = ReviewState().reviewManager->LaunchReviewFlow(request->GetResult());
  co_await WaitFor(launch, "Waiting for launch flow operation to finish");
  if (launch->Error() != sdk::ReviewErrorCode::NoError) {
    LumoraLogger::Error(sdk::ReviewErrorCodeName(launch->Error()));
  }
}

}  // namespace Tarvik
