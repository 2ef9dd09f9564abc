/*
 * Runs the review flow as a coroutine in two steps: it requests the flow, then launches it with
 * the result. Worker threads poll each SDK operation, so the main thread is not blocked by the
 * sleeps. A static flag lets one flow run at a time.
 */
#include "toolkit/review.h"

#include <chrono>
#include <thread>

#include "toolkit/lumora_logger.h"
#include "toolkit/main_thread_dispatcher.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

sdk::ReviewService* Review::_reviewManager = nullptr;
bool Review::_isWorking = false;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);

// The lambda shares ownership of the operation, keeping it alive while polled. An operation that
// is already done returns without a log line or a sleep.
template <typename Operation>
auto WaitFor(std::shared_ptr<Operation> operation, const char* line) {
  return ar::RunOnWorker([operation, line] {
    while (!operation->IsDone()) {
      LumoraLogger::Info(line);
      std::this_thread::sleep_for(kPollInterval);
    }
  });
}

}  // namespace

void Review::RequestReview() {
  if (_isWorking) {
    LumoraLogger::Warn("Review is already working");
    return;
  }
  // A service that was found is kept; a null one is looked up again on the next request.
  if (!_reviewManager) _reviewManager = Toolkit::sdks().review;
  if (!_reviewManager) return;
  if (MainThreadDispatcher* dispatcher = MainThreadDispatcher::Instance()) dispatcher->StartCoroutine(ShowReview());
}

ar::Routine Review::ShowReview() {
  // Set inside the routine, so a request that finds no dispatcher leaves the flag clear.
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
  _reviewManager = nullptr;
  _isWorking = false;
}

}  // namespace Tarvik
