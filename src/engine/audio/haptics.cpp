/*
 * Turns an impact kind into a rumble strength and duration and plays it through a HapticOutput.
 * OpenHapticOutput picks that output: the recorder when headless, the browser's vibration under
 * Emscripten, otherwise the first SDL haptic device or joystick whose rumble starts. Haptics owns
 * the output, sets itself as the world's service, and hands over impacts as records stamped with
 * the current frame.
 */
#include "engine/audio/haptics.h"

#include <string>

#include <SDL.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace ar {

const char* HapticImpactName(HapticImpact kind) {
  switch (kind) {
    case HapticImpact::Light: return "Light";
    case HapticImpact::Medium: return "Medium";
    case HapticImpact::Heavy: return "Heavy";
  }
  return "?";
}

HapticPulse PulseFor(HapticImpact kind) {
  switch (kind) {
    case HapticImpact::Light: return {0.3f, 20};
    case HapticImpact::Medium: return {0.6f, 35};
    case HapticImpact::Heavy: return {1.0f, 60};
  }
  return {};
}

namespace {

class SdlHaptics final : public HapticOutput {
 public:
  explicit SdlHaptics(SDL_Haptic* device) : device_(device) {}
  ~SdlHaptics() override {
    SDL_HapticClose(device_);
    // Balances the SDL_InitSubSystem in OpenSdlHaptics. SDL counts these, so another user of the
    // joystick subsystem keeps its own start.
    SDL_QuitSubSystem(SDL_INIT_HAPTIC | SDL_INIT_JOYSTICK);
  }
  bool available() const override { return true; }
  void Play(const HapticRecord& r) override { SDL_HapticRumblePlay(device_, r.pulse.strength, r.pulse.durationMs); }

 private:
  SDL_Haptic* device_;
};

// Takes over `h`: it comes back ready to rumble, or is closed and null comes back. Null is
// accepted, so callers pass the result of an SDL open call straight in.
SDL_Haptic* WithRumble(SDL_Haptic* h) {
  if (!h) return nullptr;
  if (SDL_HapticRumbleSupported(h) == SDL_TRUE && SDL_HapticRumbleInit(h) == 0) return h;
  SDL_HapticClose(h);
  return nullptr;
}

#ifdef __EMSCRIPTEN__
// A phone's browser vibrates through the page (navigator.vibrate), where it offers that at all;
// the pulse's strength has no say there, only its length.
class BrowserVibration final : public HapticOutput {
 public:
  bool available() const override { return true; }
  void Play(const HapticRecord& r) override {
    MAIN_THREAD_EM_ASM({ navigator.vibrate($0); }, r.pulse.durationMs);
  }
};
#endif

}  // namespace

std::unique_ptr<HapticOutput> OpenSdlHaptics(Log& log) {
#ifdef __EMSCRIPTEN__
  if (MAIN_THREAD_EM_ASM_INT({ return typeof navigator.vibrate === 'function' ? 1 : 0; }) != 0) {
    log.Info("haptics: the browser's vibration");
    return std::make_unique<BrowserVibration>();
  }
  log.Info("haptics: off, the browser cannot vibrate");
  return nullptr;
#endif
  if (SDL_InitSubSystem(SDL_INIT_HAPTIC | SDL_INIT_JOYSTICK) != 0) {
    log.Info(std::string("haptics: off, SDL could not start haptics: ") + SDL_GetError());
    return nullptr;
  }
  for (int i = 0; i < SDL_NumHaptics(); ++i) {
    if (SDL_Haptic* h = WithRumble(SDL_HapticOpen(i))) return std::make_unique<SdlHaptics>(h);
  }
  // Game pads often rumble only through their joystick.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    SDL_Joystick* js = SDL_JoystickOpen(i);
    if (!js) continue;
    if (SDL_JoystickIsHaptic(js) == SDL_TRUE) {
      if (SDL_Haptic* h = WithRumble(SDL_HapticOpenFromJoystick(js))) return std::make_unique<SdlHaptics>(h);
    }
    SDL_JoystickClose(js);
  }
  // No SdlHaptics was made whose destructor would undo the start above, so it is undone here.
  SDL_QuitSubSystem(SDL_INIT_HAPTIC | SDL_INIT_JOYSTICK);
  return nullptr;
}

std::unique_ptr<HapticOutput> OpenHapticOutput(Log& log, bool headless) {
  if (headless) return std::make_unique<HapticRecorder>();
  return OpenSdlHaptics(log);
}

Haptics::Haptics(World& world, std::unique_ptr<HapticOutput> output) : world_(world), output_(std::move(output)) {
  world_.SetService<Haptics>(this);
}

Haptics::~Haptics() {
  // Another Haptics may have taken the service slot since; clearing it then would unregister that
  // one.
  if (world_.Service<Haptics>() == this) world_.SetService<Haptics>(nullptr);
}

void Haptics::Impact(HapticImpact kind, bool fallback_to_vibrate) {
  // Counted before the output check, so pulseCount also includes impacts asked for with no device.
  ++pulse_count_;
  if (!output_) return;
  HapticRecord r;
  r.kind = kind;
  r.pulse = PulseFor(kind);
  r.frame = world_.time().frameCount();
  r.fallbackToVibrate = fallback_to_vibrate;
  output_->Play(r);
}

}  // namespace ar
