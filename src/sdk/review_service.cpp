/*
 * Simulates both review stages as shared operations that the caller polls. Each call copies the
 * configuration under the mutex and settles the outcome up front. It then completes inline when
 * the latency is zero or less, through the lane otherwise, or, for a launch with a presenter,
 * after the dialog closes.
 */
#include "sdk/review_service.h"

#include "sdk/activity.h"

namespace sdk {

SimReviewService::SimReviewService(Hub& hub, const ReviewSim& config)
    : lane_(hub.AddLane("in-app review")), config_(config) {}

std::shared_ptr<ReviewOperation<ReviewInfo>> SimReviewService::RequestReviewFlow() {
  activity::Request("review", "RequestReviewFlow");
  auto op = std::make_shared<ReviewOperation<ReviewInfo>>();
  ReviewSim config;
  uint64_t ticket;
  {
    std::lock_guard lock(mutex_);
    config = config_;
    ticket = next_ticket_++;
  }
  ++requests_;
  const ReviewErrorCode error = config.request_error;
  // Numbering starts at 1000, so 0 can mean no ticket, and LaunchReviewFlow turns it into an
  // error. A failed request still uses up its number.
  const ReviewInfo info{error == ReviewErrorCode::NoError ? ticket : 0};
  if (config.latency <= 0) {
    activity::Callback("review", "RequestReviewFlow");
    op->Complete(error, info);
  } else {
    lane_.Post(config.latency, [op, error, info] {
      activity::Callback("review", "RequestReviewFlow");
      op->Complete(error, info);
    });
  }
  return op;
}

std::shared_ptr<ReviewOperation<NoResult>> SimReviewService::LaunchReviewFlow(const ReviewInfo& info) {
  activity::Request("review", "LaunchReviewFlow");
  auto op = std::make_shared<ReviewOperation<NoResult>>();
  ReviewSim config;
  ReviewPresenter* presenter;
  {
    std::lock_guard lock(mutex_);
    config = config_;
    presenter = presenter_;
    launched_.push_back(info.ticket);
  }
  // A launch without a ticket from a successful request cannot show anything.
  const ReviewErrorCode error = info.ticket == 0 ? ReviewErrorCode::ErrorLaunchingFlow : config.launch_error;
  if (presenter && error == ReviewErrorCode::NoError) {
    // The mutex is already released, so the presenter may call back into the service. The callback
    // posts to the lane whichever thread closes the dialog; it uses this, so the service must
    // still exist then.
    presenter->ShowRatingDialog([this, op] {
      lane_.Post(0, [op] {
        activity::Callback("review", "LaunchReviewFlow");
        op->Complete(ReviewErrorCode::NoError, {});
      });
    });
  } else if (config.latency <= 0) {
    activity::Callback("review", "LaunchReviewFlow");
    op->Complete(error, {});
  } else {
    lane_.Post(config.latency, [op, error] {
      activity::Callback("review", "LaunchReviewFlow");
      op->Complete(error, {});
    });
  }
  return op;
}

void SimReviewService::SetConfig(const ReviewSim& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

void SimReviewService::SetPresenter(ReviewPresenter* presenter) {
  std::lock_guard lock(mutex_);
  presenter_ = presenter;
}

std::vector<uint64_t> SimReviewService::launchedTickets() const {
  std::lock_guard lock(mutex_);
  return launched_;
}

}  // namespace sdk
