// The automation interface's record of SDK traffic: every request the game or the toolkit makes of
// a stand-in and every notification a stand-in delivers, with the frame and game time it came in,
// the thread it came on, and for a notification the thread it was handed to (the main thread, when
// the toolkit queued its handling there, with the frame that ran it; else its own thread).
//
//   SdkActivity activity(world.time());   // watches from here on (one watcher per process)
//   Json records = activity.Take();        // since the last Take, oldest first
//
// Reports come on any thread, so the record is locked. The frame and time are read from the
// world's clock: on the deterministic clock the stand-ins' threads run only while the main thread
// waits for them at the start of a frame, after the clock has moved. At most kKept records wait
// between two Takes: the oldest go first.
// Depends on: sdk/activity.h, nlohmann-json.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/reflect.h"
#include "engine/time.h"
#include "sdk/activity.h"

namespace ar::app {

class SdkActivity final : public sdk::ActivityObserver {
 public:
  static constexpr size_t kKept = 1024;

  explicit SdkActivity(const Time& time);
  ~SdkActivity() override;
  SdkActivity(const SdkActivity&) = delete;
  SdkActivity& operator=(const SdkActivity&) = delete;

  Json Take();

  void Request(std::string_view sdk, std::string_view what, std::string_view detail) override;
  void Callback(std::string_view sdk, std::string_view what, std::string_view detail) override;
  uint64_t HandOver() override;
  void HandledOnMain(uint64_t token) override;

 private:
  void Add(const char* kind, std::string_view sdk, std::string_view what, std::string_view detail);
  std::string ThreadName() const;
  Json* Find(uint64_t serial);

  std::thread::id main_;
  const Time& time_;
  std::mutex mutex_;
  std::deque<Json> records_;   // serials first_ .. first_ + size - 1
  uint64_t first_ = 1;
};

}  // namespace ar::app
