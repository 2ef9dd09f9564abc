// The in-app review service: a two-stage flow (request a review ticket, then launch the rating
// dialog with it), each stage an operation that completes on the service's own thread with a
// done flag, an error code and, for the request, the ticket. With a window the launch shows a
// small rating dialog; headless it completes after the set latency.
// Depends on: sim_hub.h, sim_config.h, sdk_types.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sdk/sdk_types.h"
#include "sdk/sim_config.h"
#include "sdk/sim_hub.h"

namespace sdk {

template <typename T>
class ReviewOperation {
 public:
  bool IsDone() const { return done_.load(std::memory_order_acquire); }
  // Read only once IsDone() is true.
  ReviewErrorCode Error() const { return error_; }
  const T& GetResult() const { return result_; }

  void Complete(ReviewErrorCode error, T result) {
    error_ = error;
    result_ = std::move(result);
    done_.store(true, std::memory_order_release);
  }

 private:
  std::atomic<bool> done_{false};
  ReviewErrorCode error_ = ReviewErrorCode::NoError;
  T result_{};
};

struct ReviewInfo {
  uint64_t ticket = 0;
};
struct NoResult {};

class ReviewService {
 public:
  virtual ~ReviewService() = default;
  virtual std::shared_ptr<ReviewOperation<ReviewInfo>> RequestReviewFlow() = 0;
  virtual std::shared_ptr<ReviewOperation<NoResult>> LaunchReviewFlow(const ReviewInfo& info) = 0;
};

// Shows the rating dialog in the window; call `closed` once, from any thread.
class ReviewPresenter {
 public:
  virtual ~ReviewPresenter() = default;
  virtual void ShowRatingDialog(std::function<void()> closed) = 0;
};

class SimReviewService final : public ReviewService {
 public:
  SimReviewService(Hub& hub, const ReviewSim& config);

  std::shared_ptr<ReviewOperation<ReviewInfo>> RequestReviewFlow() override;
  std::shared_ptr<ReviewOperation<NoResult>> LaunchReviewFlow(const ReviewInfo& info) override;

  void SetConfig(const ReviewSim& config);
  void SetPresenter(ReviewPresenter* presenter);
  int requests() const { return requests_.load(); }
  // Tickets passed to the launch, in order.
  std::vector<uint64_t> launchedTickets() const;

 private:
  Lane& lane_;
  mutable std::mutex mutex_;
  ReviewSim config_;
  ReviewPresenter* presenter_ = nullptr;
  uint64_t next_ticket_ = 1000;
  std::atomic<int> requests_{0};
  std::vector<uint64_t> launched_;
};

}  // namespace sdk
