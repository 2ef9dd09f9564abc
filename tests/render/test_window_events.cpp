// What the window makes of SDL's events, without opening one: pointer events in reference pixels
// from the mouse or the first finger (never both at once), keys and typed text, and focus, pause
// and quit reaching the components.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>

#include "engine/log.h"
#include "engine/render/window.h"
#include "engine/world.h"

namespace ar {
namespace {

class AppProbe final : public Component {
 public:
  const char* TypeName() const override { return "AppProbe"; }
  void OnApplicationFocus(bool f) override { focus.push_back(f); }
  void OnApplicationPause(bool p) override { pause.push_back(p); }
  std::vector<bool> focus, pause;
};

class Events : public ::testing::Test {
 protected:
  Events() {
    log.SetEchoToStderr(false);
    probe = world.CreateGameObject("Probe")->AddComponent<AppProbe>();
  }
  void Send(const SDL_Event& e) { t.Handle(e, 540, 960, world); }
  void Mouse(Uint32 type, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x;
      e.motion.y = y;
      e.motion.which = which;
    } else {
      e.button.x = x;
      e.button.y = y;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.which = which;
    }
    Send(e);
  }
  void Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    Send(e);
  }
  void Window(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    Send(e);
  }
  std::vector<InputEvent> Take() {
    std::vector<InputEvent> out;
    t.Take(out);
    return out;
  }

  Log log;
  World world{log};
  AppProbe* probe = nullptr;
  SdlEventTranslator t;
};

using K = InputEvent::Kind;

TEST_F(Events, MouseDrivesThePointerInReferencePixels) {
  Mouse(SDL_MOUSEBUTTONDOWN, 270, 960);
  Mouse(SDL_MOUSEMOTION, 540, 480);
  Mouse(SDL_MOUSEBUTTONUP, 540, 0);
  const auto ev = Take();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].kind, K::PointerDown);
  EXPECT_EQ(ev[0].position, Vec2(540, 0));  // bottom centre: y up from the bottom
  EXPECT_EQ(ev[1].kind, K::PointerMove);
  EXPECT_EQ(ev[1].position, Vec2(1080, 960));
  EXPECT_EQ(ev[2].kind, K::PointerUp);
  EXPECT_EQ(ev[2].position, Vec2(1080, 1920));
  EXPECT_TRUE(Take().empty());  // handed over once
}

TEST_F(Events, FirstFingerOwnsThePointerAndSyntheticMouseIsIgnored) {
  Finger(SDL_FINGERDOWN, 7, 0.5f, 0.5f);
  Mouse(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_TOUCH_MOUSEID);  // SDL's copy of the touch
  Finger(SDL_FINGERDOWN, 8, 0.1f, 0.1f);                  // a second finger
  Mouse(SDL_MOUSEBUTTONDOWN, 10, 10);                     // the real mouse while touching
  Finger(SDL_FINGERMOTION, 8, 0.2f, 0.2f);
  Finger(SDL_FINGERMOTION, 7, 0.25f, 0.75f);
  Finger(SDL_FINGERUP, 7, 0.25f, 0.75f);
  const auto ev = Take();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].kind, K::PointerDown);
  EXPECT_EQ(ev[0].position, Vec2(540, 960));
  EXPECT_EQ(ev[1].kind, K::PointerMove);
  EXPECT_EQ(ev[1].position, Vec2(270, 480));
  EXPECT_EQ(ev[2].kind, K::PointerUp);
  // With the finger up, the mouse may take the pointer again.
  Mouse(SDL_MOUSEBUTTONDOWN, 0, 0);
  ASSERT_EQ(Take().size(), 1u);
}

TEST_F(Events, KeysAndTypedText) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  Send(e);
  e.key.repeat = 1;  // held: no new key-down
  Send(e);
  e.type = SDL_KEYUP;
  e.key.repeat = 0;
  Send(e);
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_CAPSLOCK;  // not a key the game knows
  Send(e);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "q");
  Send(text);
  const auto ev = Take();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].kind, K::KeyDown);
  EXPECT_EQ(ev[0].key, Key::Escape);
  EXPECT_EQ(ev[1].kind, K::KeyUp);
  EXPECT_EQ(ev[2].kind, K::Text);
  EXPECT_EQ(ev[2].text, "q");
}

TEST_F(Events, FocusPauseAndQuitReachTheComponents) {
  Window(SDL_WINDOWEVENT_FOCUS_LOST);
  Window(SDL_WINDOWEVENT_MINIMIZED);
  Window(SDL_WINDOWEVENT_MINIMIZED);  // already paused: told once
  Window(SDL_WINDOWEVENT_RESTORED);
  Window(SDL_WINDOWEVENT_FOCUS_GAINED);
  SDL_Event bg{};
  bg.type = SDL_APP_WILLENTERBACKGROUND;
  Send(bg);
  EXPECT_EQ(probe->focus, (std::vector<bool>{false, true}));
  EXPECT_EQ(probe->pause, (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(t.quitRequested());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Send(quit);
  EXPECT_TRUE(t.quitRequested());
}

}  // namespace
}  // namespace ar
