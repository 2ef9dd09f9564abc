// Frame time. Two clocks behind one interface: a fixed-step clock for tests, headless runs and
// automation (fully deterministic: no wall time is ever read), and the real clock for the window.
// Depends on: nothing. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace ar {

class Clock {
 public:
  virtual ~Clock() = default;
  // Unscaled seconds that passed since the previous frame.
  virtual double NextFrameDelta() = 0;
  virtual bool deterministic() const = 0;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(double dt = 1.0 / 60.0) : dt_(dt) {}
  double NextFrameDelta() override { return dt_; }
  bool deterministic() const override { return true; }
  void SetDelta(double dt) { dt_ = dt; }
  double delta() const { return dt_; }

 private:
  double dt_;
};

class RealClock final : public Clock {
 public:
  RealClock() : last_(std::chrono::steady_clock::now()) {}
  double NextFrameDelta() override;
  bool deterministic() const override { return false; }

 private:
  std::chrono::steady_clock::time_point last_;
};

class Time {
 public:
  // A frame longer than this is cut short, so a stall (a breakpoint, a slow load) does not
  // teleport everything that moves.
  static constexpr double kMaxDeltaTime = 1.0 / 3.0;
  // The physics step's default length; a project or a benchmark may set another.
  static constexpr float kFixedDeltaTime = 1.0f / 50.0f;

  explicit Time(std::unique_ptr<Clock> clock = std::make_unique<FixedClock>());

  // Called by the world at the start of a frame.
  void BeginFrame();
  void OnSceneLoaded() { level_load_time_ = time_; }

  float deltaTime() const { return static_cast<float>(delta_); }
  float unscaledDeltaTime() const { return static_cast<float>(unscaled_delta_); }
  float timeScale() const { return time_scale_; }
  void SetTimeScale(float scale) { time_scale_ = scale < 0 ? 0 : scale; }
  // Scaled seconds since start.
  double time() const { return time_; }
  // Unscaled seconds since start; on the fixed clock the sum of its steps, so still deterministic.
  double realtimeSinceStartup() const;
  float timeSinceLevelLoad() const { return static_cast<float>(time_ - level_load_time_); }
  int64_t frameCount() const { return frame_count_; }
  int targetFrameRate() const { return target_frame_rate_; }
  void SetTargetFrameRate(int fps) { target_frame_rate_ = fps; }
  float fixedDeltaTime() const { return static_cast<float>(fixed_delta_); }
  // The step the world's accumulator counts in, kept in double so the default is exactly 1/50 s.
  double fixedStep() const { return fixed_delta_; }
  // Takes effect from the next frame's fixed steps; values at or below zero are ignored.
  void SetFixedDeltaTime(float seconds) {
    if (seconds > 0) fixed_delta_ = seconds;
  }

  Clock& clock() { return *clock_; }
  void SetClock(std::unique_ptr<Clock> clock);

 private:
  std::unique_ptr<Clock> clock_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  double delta_ = 0;
  double unscaled_delta_ = 0;
  double time_ = 0;
  double unscaled_time_ = 0;
  double level_load_time_ = 0;
  float time_scale_ = 1;
  double fixed_delta_ = 1.0 / 50.0;
  int64_t frame_count_ = 0;
  int target_frame_rate_ = -1;
};

}  // namespace ar
