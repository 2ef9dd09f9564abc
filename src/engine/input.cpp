/*
 * Converts between key names and Key values, and turns a frame's input events into down, held and
 * up state. BeginFrame clears the previous frame's edges and text, polls the source, then passes
 * the events to Apply in order. Held state and the pointer position carry over between frames, and
 * edges are derived by comparing an event with the held state.
 */
#include "engine/input.h"

#include <string>

namespace ar {

namespace {

// Indexed by Key value, so the order must follow the enum exactly. The assert below checks only
// the count; two swapped names would still compile.
constexpr const char* kKeyNames[] = {
    "None", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q",
    "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "Space", "Escape", "Return", "Backspace", "Tab", "Left", "Right", "Up", "Down", "LeftShift",
    "RightShift", "LeftControl", "RightControl", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8",
    "F9", "F10", "F11", "F12"};
static_assert(std::size(kKeyNames) == static_cast<size_t>(Key::Count));

}  // namespace

Key KeyFromName(std::string_view name) {
  for (size_t i = 1; i < std::size(kKeyNames); ++i) {
    if (name == kKeyNames[i]) return static_cast<Key>(i);
  }
  // Lower-case letters are accepted so recorded text and typed names agree.
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
    return static_cast<Key>(static_cast<int>(Key::A) + (name[0] - 'a'));
  }
  // Digits also go by a longer name: "Alpha7" gives Key::Digit7, the same as "7".
  if (name.size() == 6 && name.substr(0, 5) == "Alpha" && name[5] >= '0' && name[5] <= '9') {
    return static_cast<Key>(static_cast<int>(Key::Digit0) + (name[5] - '0'));
  }
  return Key::None;
}

const char* KeyName(Key key) {
  const auto i = static_cast<size_t>(key);
  return i < std::size(kKeyNames) ? kKeyNames[i] : "None";
}

void ScriptedInput::Poll(std::vector<InputEvent>& out) {
  for (auto& e : pending_) out.push_back(std::move(e));
  pending_.clear();
}

void Input::BeginFrame(InputSource* source) {
  // Only the edges are reset. Clearing held_ too would make a key held down look released on the
  // next frame.
  down_.fill(false);
  up_.fill(false);
  pointer_down_ = false;
  pointer_up_ = false;
  text_.clear();
  events_.clear();
  if (source) source->Poll(events_);
  for (const auto& e : events_) Apply(e);
}

void Input::Apply(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::PointerDown:
      pointer_position_ = e.position;
      // A second down while already held moves the pointer but is no new press. A down and an up
      // within one frame set both edges and leave the pointer not held.
      if (!pointer_held_) pointer_down_ = true;
      pointer_held_ = true;
      break;
    case InputEvent::Kind::PointerMove:
      pointer_position_ = e.position;
      break;
    case InputEvent::Kind::PointerUp:
      pointer_position_ = e.position;
      if (pointer_held_) pointer_up_ = true;
      pointer_held_ = false;
      break;
    case InputEvent::Kind::KeyDown:
      if (e.key != Key::None) {
        // Repeated KeyDown events for a held key give no further down edge.
        if (!held_[Index(e.key)]) down_[Index(e.key)] = true;
        held_[Index(e.key)] = true;
      }
      break;
    case InputEvent::Kind::KeyUp:
      if (e.key != Key::None) {
        // An up for a key that was not held is ignored, so no release appears without a press.
        if (held_[Index(e.key)]) up_[Index(e.key)] = true;
        held_[Index(e.key)] = false;
      }
      break;
    case InputEvent::Kind::Text:
      text_ += e.text;
      break;
  }
}

}  // namespace ar
