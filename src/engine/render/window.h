// The SDL2 window with an OpenGL ES 3.0 context: portrait 9:16 (540 x 960 by default),
// resizable, high-DPI aware, vsync when the display offers it. It is also the frame's input
// source: mouse and the first touch drive the primary pointer (in 1080-wide reference pixels,
// origin bottom left, y up, measured inside the letterboxed 9:16 view), keys become key events
// and typed text becomes text events. Focus, pause (minimised, sent to the background) and quit
// reach the world's components through World::SendApplication*.
// Implements: open, pump events, present, frame pacing. Not available: multiple windows.
// Depends on: SDL2, input.h, world.h, render_frame.h (Viewport), gl_api.h (the loader type).
// Main thread only. Never include this from code that must build without SDL video.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/render/gl_api.h"
#include "engine/render/render_frame.h"

struct SDL_Window;
union SDL_Event;

namespace ar {

class World;

struct WindowOptions {
  int width = 540;
  int height = 960;
  std::string title;  // the app names itself
  bool vsync = true;
};

// The message a window command prints when there is nothing to show a window on.
inline constexpr const char* kNoDisplayMessage = "no display available (set DISPLAY or use --headless)";

// Pointer position in window points (origin top left) to reference pixels inside the 9:16 view.
Vec2 WindowToReference(const Vec2& point, int window_width, int window_height);
// Key mapping from SDL key codes (SDL_Keycode); Key::None for keys the game does not know.
Key KeyFromSdl(int sdl_keycode);

// Turns SDL events into the frame's input events and the world's application events. Apart
// from the window so the mapping can be checked without one (an SDL_Event is plain data).
class SdlEventTranslator {
 public:
  // `window_width` x `window_height`: the window's size in points, for pointer positions.
  void Handle(const SDL_Event& e, int window_width, int window_height, World& world);
  // Hands over the input events gathered since the last call, in order.
  void Take(std::vector<InputEvent>& out);
  bool quitRequested() const { return quit_; }
  void RequestQuit() { quit_ = true; }
  bool paused() const { return paused_; }

 private:
  void Pause(bool paused, World& world);

  bool quit_ = false;
  bool paused_ = false;
  bool mouse_down_ = false;
  long long finger_ = -1;  // the touch that drives the pointer, -1 for none
  std::vector<InputEvent> pending_;
};

class Window final : public InputSource {
 public:
  // Opens the window and its context; null with `error` set (kNoDisplayMessage when there is no
  // display) otherwise.
  static std::unique_ptr<Window> Open(const WindowOptions& options, std::string& error);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Drains SDL's queue: input is kept for the next Poll, application events go to `world`.
  void PumpEvents(World& world);
  void Poll(std::vector<InputEvent>& out) override;
  bool quitRequested() const { return events_.quitRequested(); }
  void RequestQuit() { events_.RequestQuit(); }

  // The 9:16 view inside the drawable, in drawable pixels.
  Viewport viewport() const;
  // Shows the drawn frame. In the browser this hands control back to the page for its turn (it
  // shows the canvas and delivers input), so every loop that presents yields once a frame.
  void Present();
  // Sleeps so frames are at least 1/fps apart (no-op for fps <= 0).
  void Pace(int fps);

  gl::ProcLoader procLoader() const;
  const std::string& videoDriver() const { return driver_; }

 private:
  Window() = default;

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  std::string driver_;
  SdlEventTranslator events_;
  std::chrono::steady_clock::time_point next_frame_{};
  std::string shown_scene_;  // the scene the page was last told of (browser only)
};

}  // namespace ar
