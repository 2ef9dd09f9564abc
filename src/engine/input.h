// Pointer and keyboard input for one frame. The primary pointer is the first touch or the mouse;
// its position is in pixels of a 1080-pixel-wide reference screen (origin bottom left, y up), so
// a drag steers the same at any window size. Sources (the window, a script, a replay) feed events;
// this class turns them into this frame's down / held / up answers.
// Depends on: math.h. Main thread only; no allocation per frame once warm.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace ar {

inline constexpr float kReferenceWidth = 1080.0f;
inline constexpr float kReferenceHeight = 1920.0f;

enum class Key : uint8_t {
  None = 0,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  Space, Escape, Return, Backspace, Tab, Left, Right, Up, Down, LeftShift, RightShift,
  LeftControl, RightControl, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Count
};

// "Q", "Space", "Escape", "0"... ; Key::None for an unknown name.
Key KeyFromName(std::string_view name);
const char* KeyName(Key key);

struct InputEvent {
  enum class Kind : uint8_t { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp, Text };
  Kind kind;
  Vec2 position{0, 0};  // reference pixels, pointer events
  Key key = Key::None;
  std::string text;      // Text events
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Appends the events of the coming frame, in the order they happened.
  virtual void Poll(std::vector<InputEvent>& out) = 0;
};

// Events queued by a test, the automation interface or a replay; each Poll hands over what was
// queued for one frame.
class ScriptedInput final : public InputSource {
 public:
  void Push(InputEvent event) { pending_.push_back(std::move(event)); }
  void PointerDown(Vec2 p) { Push({InputEvent::Kind::PointerDown, p}); }
  void PointerMove(Vec2 p) { Push({InputEvent::Kind::PointerMove, p}); }
  void PointerUp(Vec2 p) { Push({InputEvent::Kind::PointerUp, p}); }
  void KeyDown(Key k) { Push({InputEvent::Kind::KeyDown, {}, k}); }
  void KeyUp(Key k) { Push({InputEvent::Kind::KeyUp, {}, k}); }
  void Type(std::string text) { Push({InputEvent::Kind::Text, {}, Key::None, std::move(text)}); }
  void Poll(std::vector<InputEvent>& out) override;

 private:
  std::vector<InputEvent> pending_;
};

class Input {
 public:
  // Start of a frame: forget last frame's edges, then apply the source's events.
  void BeginFrame(InputSource* source);
  // Applies one event to the current frame (sources and tests).
  void Apply(const InputEvent& e);

  bool pointerDown() const { return pointer_down_; }  // went down this frame
  bool pointerHeld() const { return pointer_held_; }
  bool pointerUp() const { return pointer_up_; }      // went up this frame
  // Reference-screen pixels as a 3-component vector with z = 0, the way scripts store it.
  Vec3 pointerPosition() const { return {pointer_position_.x, pointer_position_.y, 0}; }

  bool GetKey(Key k) const { return held_[Index(k)]; }
  bool GetKeyDown(Key k) const { return down_[Index(k)]; }
  bool GetKeyUp(Key k) const { return up_[Index(k)]; }
  bool GetKey(std::string_view name) const { return GetKey(KeyFromName(name)); }
  bool GetKeyDown(std::string_view name) const { return GetKeyDown(KeyFromName(name)); }
  bool GetKeyUp(std::string_view name) const { return GetKeyUp(KeyFromName(name)); }
  // Text typed this frame.
  const std::string& inputString() const { return text_; }

  // The events applied this frame, for recording a run.
  const std::vector<InputEvent>& frameEvents() const { return events_; }

 private:
  static size_t Index(Key k) { return static_cast<size_t>(k); }

  static constexpr size_t kKeys = static_cast<size_t>(Key::Count);
  std::array<bool, kKeys> held_{};
  std::array<bool, kKeys> down_{};
  std::array<bool, kKeys> up_{};
  bool pointer_down_ = false;
  bool pointer_held_ = false;
  bool pointer_up_ = false;
  Vec2 pointer_position_{0, 0};
  std::string text_;
  std::vector<InputEvent> events_;
};

}  // namespace ar
