/*
 * Opens an SDL window with an OpenGL ES 3.0 context, presents and paces its frames, and turns SDL
 * events into engine input events. Window::Open hands back a ready window, or null with an error
 * text. PumpEvents drains SDL's queue into the translator, which tells the world about focus and
 * pause changes at once but holds pointer, key and text events until Poll takes them. PumpEvents
 * therefore has to run before Poll for new input to show up. Pointer positions are converted to
 * reference units before they are queued.
 */
#include "engine/render/window.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "engine/world.h"

namespace ar {

namespace {

bool EnvSet(const char* name) {
  // A variable that is set but empty counts as unset.
  const char* v = std::getenv(name);
  return v && *v;
}

// SDL falls back to its invisible "offscreen" or "dummy" drivers when no display answers; a
// window there would run but show nothing, so only an explicit request may use them.
bool HeadlessDriver(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

void* LoadProc(const char* name) { return SDL_GL_GetProcAddress(name); }

// SDL reads these while it creates the window and context, so they must be set before
// SDL_CreateWindow.
void SetContextAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
}

}  // namespace

// Flips y: window points count down from the top, reference points up from the view's bottom edge.
// With a 540 x 960 view filling its window and a reference width of 1080, scale is 2 and (270,
// 240) becomes (540, 1440). Nothing is clamped, so points in the bars fall outside the view's
// range.
Vec2 WindowToReference(const Vec2& point, int window_width, int window_height) {
  const Viewport v = FitPortrait(window_width, window_height);
  // FitPortrait centres the view, so the top bar equals the bottom one.
  const float top = static_cast<float>(v.surface_height - v.y - v.height);
  const float scale = kReferenceWidth / static_cast<float>(v.width);
  return {(point.x - static_cast<float>(v.x)) * scale, (top + static_cast<float>(v.height) - point.y) * scale};
}

// The three ranges work by offset (SDLK_c is A + 2), so Key must keep its letters, digits and F1
// to F12 contiguous and in this order.
Key KeyFromSdl(int k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Digit0) + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_SPACE: return Key::Space;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Return;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_TAB: return Key::Tab;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_LSHIFT: return Key::LeftShift;
    case SDLK_RSHIFT: return Key::RightShift;
    case SDLK_LCTRL: return Key::LeftControl;
    case SDLK_RCTRL: return Key::RightControl;
    default: return Key::None;
  }
}

std::unique_ptr<Window> Window::Open(const WindowOptions& o, std::string& error) {
  const bool driver_forced = EnvSet("SDL_VIDEODRIVER");
#if defined(__linux__)
  if (!driver_forced && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) {
    error = kNoDisplayMessage;
    return nullptr;
  }
#endif
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
  // Touch already arrives as finger events; SDL's synthetic mouse copies would double them.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = kNoDisplayMessage;
    return nullptr;
  }
  // Made only once SDL has started, because the destructor shuts those subsystems down; from here
  // on, each early return cleans up through it.
  std::unique_ptr<Window> w(new Window());
  const char* driver = SDL_GetCurrentVideoDriver();
  w->driver_ = driver ? driver : "";
  if (!driver_forced && HeadlessDriver(driver)) {
    error = kNoDisplayMessage;
    return nullptr;
  }
  const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  for (int attempt = 0; attempt < 2 && !w->context_; ++attempt) {
    if (attempt == 1) {
      // Some X servers (Xvfb among them) only hand out ES contexts through EGL.
      if (w->window_) SDL_DestroyWindow(w->window_);
      w->window_ = nullptr;
      // The library is unloaded after its window is gone, so that the next window loads GL again
      // under the EGL hint.
      SDL_GL_UnloadLibrary();
      SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    }
    SetContextAttributes();
    w->window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width,
                                  o.height, flags);
    if (!w->window_) continue;
    w->context_ = SDL_GL_CreateContext(w->window_);
  }
  if (!w->window_ || !w->context_) {
    error = std::string("cannot create an OpenGL ES 3.0 window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_GL_MakeCurrent(w->window_, static_cast<SDL_GLContext>(w->context_));
#ifndef __EMSCRIPTEN__
  // The browser shows a frame when the page gets control back (Present), at its own pace.
  if (o.vsync && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
  if (!o.vsync) SDL_GL_SetSwapInterval(0);
#endif
  SDL_StartTextInput();
  return w;
}

// Also runs on a half-opened window, hence the null checks. The context goes before its window,
// and SDL's subsystems last.
Window::~Window() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

gl::ProcLoader Window::procLoader() const { return &LoadProc; }

// Measured in drawable pixels, which can outnumber window units on a high-DPI display.
Viewport Window::viewport() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return FitPortrait(w, h);
}

// In the browser SDL's swap gives the page its turn (asyncify suspends the call stack there).
void Window::Present() { SDL_GL_SwapWindow(window_); }

// Sleeps until the scheduled time of the next frame; at 60 fps the period is 16,666,666 ns. Zero
// or less turns pacing off.
void Window::Pace(int fps) {
  if (fps <= 0) return;
  const auto period = std::chrono::nanoseconds(1'000'000'000LL / fps);
  const auto now = std::chrono::steady_clock::now();
  if (next_frame_ > now) {
#ifdef __EMSCRIPTEN__
    emscripten_sleep(static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(next_frame_ - now).count()));
#else
    std::this_thread::sleep_until(next_frame_);
#endif
    // Steps from the planned time, not the wake-up time, so oversleeping by 1 ms does not push
    // later frames back.
    next_frame_ += period;
  } else {
    // Late (or first frame): start the schedule again from now instead of racing to catch up.
    next_frame_ = now + period;
  }
}

void Window::PumpEvents(World& world) {
#ifdef __EMSCRIPTEN__
  // The page shows which scene plays (data-scene on its body), for whatever drives the page.
  if (world.activeSceneName() != shown_scene_) {
    shown_scene_ = world.activeSceneName();
    MAIN_THREAD_EM_ASM({ document.body.dataset.scene = UTF8ToString($0); }, shown_scene_.c_str());
  }
#endif
  // SDL gives mouse positions in window units, so the conversion needs this size and not the
  // drawable one.
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_Event e;
  while (SDL_PollEvent(&e)) events_.Handle(e, w, h, world);
}

void Window::Poll(std::vector<InputEvent>& out) { events_.Take(out); }

// ---- events ----

void SdlEventTranslator::Take(std::vector<InputEvent>& out) {
  // Appends behind whatever the caller's list already holds; clearing afterwards means an event is
  // delivered once.
  for (auto& e : pending_) out.push_back(std::move(e));
  pending_.clear();
}

// Several SDL events can report the same change, such as restored and shown, so the world is told
// only when the state flips.
void SdlEventTranslator::Pause(bool paused, World& world) {
  if (paused == paused_) return;
  paused_ = paused;
  world.SendApplicationPause(paused);
}

void SdlEventTranslator::Handle(const SDL_Event& e, int ww, int wh, World& world) {
  using K = InputEvent::Kind;
  auto at = [ww, wh](float x, float y) { return WindowToReference({x, y}, ww, wh); };
  switch (e.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: world.SendApplicationFocus(true); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: world.SendApplicationFocus(false); break;
        case SDL_WINDOWEVENT_MINIMIZED: Pause(true, world); break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN: Pause(false, world); break;
        default: break;
      }
      break;
    case SDL_APP_WILLENTERBACKGROUND: Pause(true, world); break;
    case SDL_APP_DIDENTERFOREGROUND: Pause(false, world); break;
    // The mouse and the first finger share the one pointer: whichever went down first owns it
    // until it comes up.
    case SDL_MOUSEBUTTONDOWN:
      // A negative finger_ means no finger holds the pointer.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || finger_ >= 0 || mouse_down_) break;
      mouse_down_ = true;
      pending_.push_back({K::PointerDown, at(static_cast<float>(e.button.x), static_cast<float>(e.button.y))});
      break;
    case SDL_MOUSEBUTTONUP:
      // A release whose press was not accepted is dropped, so each PointerUp from the mouse has
      // its PointerDown.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouse_down_) break;
      mouse_down_ = false;
      pending_.push_back({K::PointerUp, at(static_cast<float>(e.button.x), static_cast<float>(e.button.y))});
      break;
    case SDL_MOUSEMOTION:
      // Moves pass with no button held too, but not while a finger owns the pointer.
      if (e.motion.which == SDL_TOUCH_MOUSEID || finger_ >= 0) break;
      pending_.push_back({K::PointerMove, at(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y))});
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      const long long id = static_cast<long long>(e.tfinger.fingerId);
      if (e.type == SDL_FINGERDOWN) {
        // Further fingers are ignored until the owner lifts; their moves and releases fail the id
        // check below.
        if (finger_ >= 0 || mouse_down_) break;
        finger_ = id;
      } else if (id != finger_) {
        break;
      }
      // Finger positions come normalised to the window.
      const Vec2 p = at(e.tfinger.x * static_cast<float>(ww), e.tfinger.y * static_cast<float>(wh));
      const K kind = e.type == SDL_FINGERDOWN ? K::PointerDown : e.type == SDL_FINGERUP ? K::PointerUp : K::PointerMove;
      // Frees the pointer for the next finger or mouse press; the PointerUp itself is still queued
      // below.
      if (e.type == SDL_FINGERUP) finger_ = -1;
      pending_.push_back({kind, p});
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // A held key gives one KeyDown; repeated characters can still arrive as text input.
      if (e.key.repeat) break;
      const Key k = KeyFromSdl(e.key.keysym.sym);
      if (k == Key::None) break;
      pending_.push_back({e.type == SDL_KEYDOWN ? K::KeyDown : K::KeyUp, {}, k});
      break;
    }
    case SDL_TEXTINPUT:
      // Text is copied out of the SDL event, which PumpEvents reuses for the next one.
      pending_.push_back({K::Text, {}, Key::None, std::string(e.text.text)});
      break;
    default:
      break;
  }
}

}  // namespace ar
