/*
 * Each frame one delta from the clock is clamped to 0 up to kMaxDeltaTime, then added raw to the
 * unscaled total and multiplied by the time scale to game time.
 */
#include "engine/time.h"

namespace ar {

double RealClock::NextFrameDelta() {
  const auto now = std::chrono::steady_clock::now();
  const double dt = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  return dt;
}

Time::Time(std::unique_ptr<Clock> clock) : clock_(std::move(clock)) {}

void Time::BeginFrame() {
  double dt = clock_->NextFrameDelta();
  if (dt < 0) dt = 0;
  if (dt > kMaxDeltaTime) dt = kMaxDeltaTime;
  unscaled_delta_ = dt;
  unscaled_time_ += dt;
  delta_ = dt * time_scale_;
  time_ += delta_;
  ++frame_count_;
}

double Time::realtimeSinceStartup() const {
  // A deterministic clock answers from summed steps, so it moves only in BeginFrame.
  if (clock_->deterministic()) return unscaled_time_;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Time::SetClock(std::unique_ptr<Clock> clock) { clock_ = std::move(clock); }

}  // namespace ar
