// The GL renderer's look in a real window (skipped without a display; ./test provides Xvfb): the
// light's shadow map darkens the ground where a caster blocks the light, multisampling smooths
// the 3D view's edges, and the interface is drawn after it, untouched by multisampling. Each
// look is compared with the plain one (no shadow map, no multisampling, plain Lambert) drawing
// the same frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/primitives.h"
#include "engine/render/render_system.h"
#include "engine/render/window.h"
#include "engine/world.h"
#include "render/stage_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace ar {
namespace {

// The display's libraries (D-Bus, the GL driver and its worker threads) keep blocks for the life of
// the process, and the driver is unloaded before the exit's leak check could name them; with its
// threads still about, that check can even crash. So this program's leaks are checked once, here,
// before the window opens, and not again at exit.
void CheckLeaksBeforeTheDisplay() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

class GlLook : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (./test runs this under xvfb-run)";
    log.SetEchoToStderr(false);
    CheckLeaksBeforeTheDisplay();
    std::string error;
    WindowOptions wo;
    wo.vsync = false;
    window = Window::Open(wo, error);
    ASSERT_TRUE(window) << error;
    full = GlRenderer::Create(window->procLoader(), error);
    ASSERT_TRUE(full) << error;
    plain = GlRenderer::Create(window->procLoader(), error, GlQuality::Plain());
    ASSERT_TRUE(plain) << error;
    render = std::make_unique<RenderSystem>(world);
    render->SetViewport(window->viewport());
    // Looking straight down at the floor from 14 m, the top of the picture towards +z.
    GameObject* cam = world.CreateGameObject("Camera");
    cam->transform().SetPosition({0, 14, 0});
    cam->transform().SetEulerAngles({90, 0, 0});
    cam->AddComponent<Camera>()->backgroundColor = Color::Black();
    GameObject* sun = world.CreateGameObject("Sun");
    sun->transform().SetEulerAngles({60, 0, 0});  // falling towards +z
    light = sun->AddComponent<Light>();
  }
  void TearDown() override {
    render.reset();
    plain.reset();
    full.reset();
    window.reset();
  }
  MeshRenderer* Add(const MeshPtr& mesh, Color c, bool lit, const Vec3& at, const Vec3& euler = {0, 0, 0}) {
    auto mat = std::make_shared<Material>("M", c);
    mat->lit = lit;
    materials.push_back(mat);
    GameObject* g = stage::Solid(world, "Thing", nullptr, mesh, mat, at);
    g->transform().SetEulerAngles(euler);
    return g->GetComponent<MeshRenderer>();
  }
  // Draws the frame with `r` and reads it back.
  std::vector<uint8_t> Draw(GlRenderer& r) {
    const RenderFrame& f = render->BuildFrame();
    r.Draw(f);
    std::vector<uint8_t> px;
    EXPECT_TRUE(r.ReadPixels(px, w, h));
    return px;
  }
  Rgb At(const std::vector<uint8_t>& px, int x, int y) const {
    const uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
    return {p[0], p[1], p[2]};
  }

  Log log;
  World world{log};
  std::unique_ptr<Window> window;
  std::unique_ptr<GlRenderer> full, plain;
  std::unique_ptr<RenderSystem> render;
  Light* light = nullptr;
  std::vector<MaterialPtr> materials;
  int w = 0, h = 0;
};

TEST_F(GlLook, TheLightsShadowFallsOnTheGroundBehindTheCaster) {
  Add(primitives::Plane({40, 40}), {0.9f, 0.9f, 0.9f, 1}, true, {0, 0, 0});
  // 7 m up: too high for a contact blob, so any shadow on the floor is the light's.
  Add(primitives::Box({2, 2, 2}), {0.8f, 0.2f, 0.2f, 1}, true, {0, 7, 0})->castShadows = true;
  // The shadow lies 7 / tan 60 = 4 m towards +z of the box: above the middle of the picture.
  const std::vector<uint8_t> a = Draw(*full), b = Draw(*plain);
  ASSERT_GT(full->shadowMapSize(), 0);
  const int x = w / 2, y = h / 2 - static_cast<int>(4.0f / (14 * 0.57735f) * static_cast<float>(h) / 2);
  const Rgb shade = At(a, x, y), lit = At(a, x + 150, y);
  EXPECT_LT(shade.g, lit.g * 0.8) << "in shadow " << shade.g << ", in the light " << lit.g;
  EXPECT_GT(lit.g, 200) << "the lit floor stays bright";
  const Rgb plain_shade = At(b, x, y), plain_lit = At(b, x + 150, y);
  EXPECT_NEAR(plain_shade.g, plain_lit.g, 3) << "the plain look has no shadow there";
}

TEST_F(GlLook, MultisamplingSmoothsTheSceneButNotTheInterface) {
  ASSERT_GT(full->samples(), 0) << "this GL offers no multisampling";
  Add(primitives::Plane({40, 40}), Color::White(), false, {0, 0, 0});
  Add(primitives::Box({4, 0.2f, 4}), Color::Black(), false, {0, 1, 0}, {0, 30, 0});  // slanted edges
  // A white interface bar across the black box, its ends a quarter pixel past a pixel boundary.
  UiDrawList ui;
  UiQuad q;
  q.min = {static_cast<float>(w) / 2 - 60.25f, static_cast<float>(h) / 2 - 10.25f};
  q.max = {static_cast<float>(w) / 2 + 60.25f, static_cast<float>(h) / 2 + 10.25f};
  ui.quads.push_back(q);
  render->SetUiSource([&ui](Vec2) { return static_cast<const UiDrawList*>(&ui); });
  auto greys = [&](const std::vector<uint8_t>& px, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const Rgb c = At(px, x, y);
        n += c.g > 20 && c.g < 235 ? 1 : 0;
      }
    }
    return n;
  };
  const std::vector<uint8_t> a = Draw(*full), b = Draw(*plain);
  EXPECT_EQ(greys(b, 0, 0, w, h), 0) << "flat colours without multisampling";
  EXPECT_GT(greys(a, 0, 0, w, h), 100) << "the box's slanted edges blend into the floor";
  // The bar and a pixel either side of it: white or black, never a blend.
  const int bx0 = w / 2 - 62, bx1 = w / 2 + 62, by0 = h / 2 - 12, by1 = h / 2 + 12;
  EXPECT_EQ(greys(a, bx0, by0, bx1, by1), 0);
  int differ = 0;
  for (int y = by0; y < by1; ++y) {
    for (int x = bx0; x < bx1; ++x) differ += At(a, x, y).g != At(b, x, y).g ? 1 : 0;
  }
  EXPECT_EQ(differ, 0) << "the bar looks the same in both";
  render->SetUiSource(nullptr);
}

}  // namespace
}  // namespace ar
