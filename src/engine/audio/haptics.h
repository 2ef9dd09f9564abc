// Haptic pulses: light, medium and heavy impacts. SDL has no named presets, so each kind is a
// rumble strength and duration, played on the first device that offers rumble; with none, a
// pulse does nothing. A recorder output keeps every pulse for tests and headless runs.
//
//   Haptics haptics(world, OpenHapticOutput(log, headless));   // world.Service<Haptics>()
//   haptics.Impact(HapticImpact::Heavy);
// Depends on: world.h, SDL2 haptics (haptics.cpp only). Main thread only. Destroy before the
// world.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/log.h"
#include "engine/world.h"

namespace ar {

enum class HapticImpact { Light, Medium, Heavy };
const char* HapticImpactName(HapticImpact kind);

struct HapticPulse {
  float strength = 0;      // 0..1
  uint32_t durationMs = 0;
};
// Light: a tick; heavy: a thump that still ends before the next frame or two.
HapticPulse PulseFor(HapticImpact kind);

struct HapticRecord {
  HapticImpact kind = HapticImpact::Light;
  HapticPulse pulse;
  int64_t frame = 0;
  bool fallbackToVibrate = false;
};

class HapticOutput {
 public:
  virtual ~HapticOutput() = default;
  virtual bool available() const = 0;
  virtual void Play(const HapticRecord& record) = 0;
};

// Keeps every pulse, in order.
class HapticRecorder final : public HapticOutput {
 public:
  // Room for many stages' pulses up front: a headless run records one per hooked cart, and the
  // list growing mid-stage was a heap allocation in the frame. Clear keeps the room.
  static constexpr size_t kReserved = 1024;
  HapticRecorder() { pulses_.reserve(kReserved); }
  bool available() const override { return true; }
  void Play(const HapticRecord& record) override { pulses_.push_back(record); }
  const std::vector<HapticRecord>& pulses() const { return pulses_; }
  void Clear() { pulses_.clear(); }

 private:
  std::vector<HapticRecord> pulses_;
};

// The first SDL haptic device with rumble, or null when there is none.
std::unique_ptr<HapticOutput> OpenSdlHaptics(Log& log);
// SDL rumble for a windowed run when a device has it; the recorder when headless; else null.
std::unique_ptr<HapticOutput> OpenHapticOutput(Log& log, bool headless);

class Haptics {
 public:
  explicit Haptics(World& world, std::unique_ptr<HapticOutput> output = nullptr);
  ~Haptics();
  Haptics(const Haptics&) = delete;
  Haptics& operator=(const Haptics&) = delete;

  // `fallback_to_vibrate` asks for a plain vibration where there is no haptic engine; desktop
  // rumble is the same either way, so it is only recorded.
  void Impact(HapticImpact kind, bool fallback_to_vibrate = false);
  bool available() const { return output_ && output_->available(); }
  HapticOutput* output() const { return output_.get(); }
  HapticRecorder* recorder() const { return dynamic_cast<HapticRecorder*>(output_.get()); }
  int64_t pulseCount() const { return pulse_count_; }

 private:
  World& world_;
  std::unique_ptr<HapticOutput> output_;
  int64_t pulse_count_ = 0;
};

}  // namespace ar
