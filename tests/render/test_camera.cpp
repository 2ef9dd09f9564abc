// Camera maths (pure, headless), the portrait view fit and the window's pointer mapping.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/window.h"
#include "engine/world.h"

#include <SDL2/SDL_keycode.h>

namespace ar {
namespace {

class CameraMaths : public ::testing::Test {
 protected:
  CameraMaths() {
    log.SetEchoToStderr(false);
    GameObject* g = world.CreateGameObject("Camera");
    cam = g->AddComponent<Camera>();
    cam->fieldOfView = 60;
    cam->nearClipPlane = 0.5f;
    cam->farClipPlane = 200;
  }
  Log log;
  World world{log};
  Camera* cam = nullptr;
};

TEST_F(CameraMaths, ProjectionFollowsFieldOfViewAndAspect) {
  const Mat4 p = cam->ProjectionMatrix(9.0f / 16.0f);
  const float f = 1.0f / std::tan(30.0f * kDeg2Rad);
  EXPECT_NEAR(p[1][1], f, 1e-5f);
  EXPECT_NEAR(p[0][0], f / (9.0f / 16.0f), 1e-5f);
  // Near and far land on the ends of the depth range.
  auto ndc_z = [&](float d) {
    const Vec4 c = p * Vec4(0, 0, -d, 1);
    return c.z / c.w;
  };
  EXPECT_NEAR(ndc_z(0.5f), -1, 1e-4f);
  EXPECT_NEAR(ndc_z(200), 1, 1e-4f);
}

TEST_F(CameraMaths, WorldToScreenUsesTheGamesAxes) {
  cam->transform().SetPosition({0, 1, -10});
  const Vec2 screen(1080, 1920);
  const Vec3 centre = cam->WorldToScreenPoint({0, 1, 0}, screen);
  EXPECT_NEAR(centre.x, 540, 1e-2f);
  EXPECT_NEAR(centre.y, 960, 1e-2f);
  EXPECT_NEAR(centre.z, 10, 1e-4f);
  // +x is to the right and +y up on screen; the top edge is half the field of view up.
  EXPECT_GT(cam->WorldToScreenPoint({1, 1, 0}, screen).x, 540);
  const float top = std::tan(30.0f * kDeg2Rad) * 10;
  EXPECT_NEAR(cam->WorldToScreenPoint({0, 1 + top, 0}, screen).y, 1920, 0.5f);
  EXPECT_LT(cam->WorldToScreenPoint({0, 1, -20}, screen).z, 0);  // behind
  // Turned to face +x, a point on +x is dead ahead.
  cam->transform().SetEulerAngles({0, 90, 0});
  const Vec3 ahead = cam->WorldToScreenPoint({10, 1, -10}, screen);
  EXPECT_NEAR(ahead.x, 540, 1e-2f);
  EXPECT_NEAR(ahead.z, 10, 1e-4f);
}

TEST_F(CameraMaths, ScreenPointToRayInvertsWorldToScreen) {
  cam->transform().SetPosition({2, 5, -8});
  cam->transform().SetEulerAngles({25, -10, 0});
  const Vec3 target(1, 0.5f, 6);
  const Vec3 s = cam->WorldToScreenPoint(target);
  Vec3 origin, dir;
  cam->ScreenPointToRay({s.x, s.y}, origin, dir);
  const Vec3 to = target - origin;
  EXPECT_NEAR(glm::length(glm::cross(glm::normalize(to), dir)), 0, 1e-3f);
  EXPECT_GT(glm::dot(to, dir), 0);
}

TEST(PortraitView, FitsTheLargestCentredNineBySixteen) {
  const struct {
    int w, h;
    Viewport want;
  } cases[] = {
      {540, 960, {0, 0, 540, 960, 540, 960}},
      {1080, 960, {270, 0, 540, 960, 1080, 960}},   // too wide: bars left and right
      {540, 1200, {0, 120, 540, 960, 540, 1200}},   // too tall: bars top and bottom
      {1080, 1920, {0, 0, 1080, 1920, 1080, 1920}}, // high-DPI drawable of the default window
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(FitPortrait(c.w, c.h), c.want);
  }
}

TEST(PortraitView, PointerMapsToReferencePixelsInsideTheView) {
  const struct {
    Vec2 point;
    int w, h;
    Vec2 want;
  } cases[] = {
      {{0, 960}, 540, 960, {0, 0}},            // bottom left corner
      {{540, 0}, 540, 960, {1080, 1920}},      // top right
      {{270, 480}, 540, 960, {540, 960}},      // centre
      {{270, 480}, 1080, 960, {0, 960}},       // wide window: the view starts 270 points in
      {{540, 600}, 540, 1200, {1080, 960}},    // tall window: centred vertically
      {{135, 240}, 270, 480, {540, 960}},      // half-size window, same reference point
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y << " in " << c.w << "x" << c.h);
    const Vec2 r = WindowToReference(c.point, c.w, c.h);
    EXPECT_NEAR(r.x, c.want.x, 1e-3f);
    EXPECT_NEAR(r.y, c.want.y, 1e-3f);
  }
}

TEST(WindowKeys, SdlKeysMapToEngineKeys) {
  EXPECT_EQ(KeyFromSdl(SDLK_q), Key::Q);
  EXPECT_EQ(KeyFromSdl(SDLK_7), Key::Digit7);
  EXPECT_EQ(KeyFromSdl(SDLK_F12), Key::F12);
  EXPECT_EQ(KeyFromSdl(SDLK_ESCAPE), Key::Escape);
  EXPECT_EQ(KeyFromSdl(SDLK_KP_ENTER), Key::Return);
  EXPECT_EQ(KeyFromSdl(SDLK_CAPSLOCK), Key::None);
}

}  // namespace
}  // namespace ar
