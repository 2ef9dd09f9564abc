#include "toolkit/Review.h"

#include <chrono>

#include "toolkit/LumoraLogger.h"
#include "toolkit/MainThreadDispatcher.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

sdk::ReviewService* Review::_reviewManager = nullptr;
bool Review::_isWorking = false;
ar::RoutineHandle Review::_flow;
ar::Ref<MainThreadDispatcher> Review::_flowOwner;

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
  if (_isWorking) {
    LumoraLogger::Warn("Review is already working");
    return;
  }
  if (!_reviewManager) _reviewManager = Toolkit::sdks().review;
  if (!_reviewManager) return;
  if (MainThreadDispatcher* dispatcher = MainThreadDispatcher::Instance()) {
    _flowOwner = ar::Ref<MainThreadDispatcher>(dispatcher);
    _flow = dispatcher->StartCoroutine(ShowReview());
  }
}

ar::Routine Review::ShowReview() {
  _isWorking = true;
  // Cleared however the flow ends (also by an exception or a stopped routine): a flow that died
  // half-way must not refuse every later request.
  struct ClearWorking {
    ~ClearWorking() { _isWorking = false; }
  } clear_working;

  auto request = _reviewManager->RequestReviewFlow();
  co_await WaitFor(request, "Waiting for review flow operation to finish");
  if (request->Error() != sdk::ReviewErrorCode::NoError) {
    LumoraLogger::Error(sdk::ReviewErrorCodeName(request->Error()));
    co_return;
  }
  auto launch = _reviewManager->LaunchReviewFlow(request->GetResult());
  co_await WaitFor(launch, "Waiting for launch flow operation to finish");
  if (launch->Error() != sdk::ReviewErrorCode::NoError) {
    LumoraLogger::Error(sdk::ReviewErrorCodeName(launch->Error()));
  }
}

void Review::ResetForTests() {
  // A flow still waiting ends with the session; stopping it also ends its poll.
  if (MainThreadDispatcher* owner = _flowOwner.get()) owner->StopCoroutine(_flow);
  _flow = {};
  _flowOwner = nullptr;
  _reviewManager = nullptr;
  _isWorking = false;
}

}  // namespace Tarvik
