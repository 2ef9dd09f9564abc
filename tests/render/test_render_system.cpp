// The frame the render system builds headless: instanced batches, passes and their order,
// culling, blob shadows, the shadow map's box and casters, the interface's batches, camera
// switching, and the links that let a frame skip the rest of the scene.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/primitives.h"
#include "engine/render/render_system.h"
#include "engine/world.h"
#include "render/stage_fixture.h"

namespace ar {
namespace {

class RenderScene : public ::testing::Test {
 protected:
  RenderScene() {
    log.SetEchoToStderr(false);
    render = std::make_unique<RenderSystem>(world, null);
  }

  GameObject* AddCamera(const Vec3& pos, const Vec3& euler = {0, 0, 0}, const char* name = "Camera") {
    GameObject* g = world.CreateGameObject(name);
    g->transform().SetPosition(pos);
    g->transform().SetEulerAngles(euler);
    g->AddComponent<Camera>();
    return g;
  }
  MeshRenderer* Add(const MeshPtr& mesh, const MaterialPtr& mat, const Vec3& pos, Transform* parent = nullptr) {
    return stage::Solid(world, "Thing", parent, mesh, mat, pos)->GetComponent<MeshRenderer>();
  }
  static MaterialPtr Mat(Color c = Color::White()) { return std::make_shared<Material>("M", c); }
  const RenderFrame& Frame() { return render->BuildFrame(); }
  static int Count(const RenderFrame& f, RenderPass pass) {
    int n = 0;
    for (const auto& b : f.batches) n += b.pass == pass ? 1 : 0;
    return n;
  }

  Log log;
  World world{log};
  NullRenderer null;
  std::unique_ptr<RenderSystem> render;  // declared after the world: goes first
};

TEST_F(RenderScene, RepeatedMeshIsOneInstancedBatchWhateverTheColours) {
  AddCamera({0, 0, -10});
  const MeshPtr box = primitives::Box();
  for (int i = 0; i < 50; ++i) Add(box, Mat({i / 50.0f, 0, 0, 1}), {0.5f * static_cast<float>(i % 10) - 2.5f, 0, i / 10.0f});
  const RenderFrame& f = Frame();
  ASSERT_EQ(f.batches.size(), 1u);
  EXPECT_EQ(f.batches[0].instance_count, 50u);
  EXPECT_EQ(f.stats.draw_calls, 1);
  EXPECT_EQ(f.stats.triangles, 50 * 12);
  EXPECT_FLOAT_EQ(f.instances[49].color.r, 49 / 50.0f);  // colour travels per instance
}

TEST_F(RenderScene, MeshTextureAndPassSplitBatches) {
  AddCamera({0, 0, -10});
  const MeshPtr box = primitives::Box(), ball = primitives::Sphere();
  auto textured = Mat();
  textured->mainTexture = MakeSolidTexture(Color::Red());
  auto glass = Mat({1, 1, 1, 0.5f});
  glass->transparent = true;
  auto flat = Mat();
  flat->lit = false;
  // Enough of each that none is merged with the others (see below).
  for (int i = 0; i < 10; ++i) {
    const float y = static_cast<float>(i) * 0.1f;
    Add(box, Mat(), {0, y, 0});
    Add(ball, Mat(), {2, y, 0});
    Add(box, textured, {-1, y, 0});
    Add(box, glass, {-2, y, 0});
    Add(box, flat, {-3, y, 0});
  }
  const RenderFrame& f = Frame();
  EXPECT_EQ(f.batches.size(), 5u);  // plain boxes, balls, textured, unlit, glass
  EXPECT_EQ(Count(f, RenderPass::Opaque), 4);
  EXPECT_EQ(Count(f, RenderPass::Transparent), 1);
  EXPECT_EQ(f.batches.back().pass, RenderPass::Transparent);  // blended after everything opaque
}

// Kinds of mesh with only a few instances each (a stage's signs, props, counters) are baked into
// one draw per lighting, placed, coloured and tiled as they would be drawn; a kind with many
// instances, a textured one or one alone stays instanced.
TEST_F(RenderScene, SmallKindsShareOneBakedDraw) {
  AddCamera({0, 0, -10});
  auto tiled = Mat({0.2f, 0.4f, 0.6f, 1});
  tiled->mainTextureScale = {2, 3};
  tiled->mainTextureOffset = {0.5f, 0};
  auto flat = Mat();
  flat->lit = false;
  auto textured = Mat();
  textured->mainTexture = MakeSolidTexture(Color::Red());
  const MeshPtr kinds[] = {primitives::Box(), primitives::Sphere(0.5f, 8, 6), primitives::Cone(),
                           primitives::Cylinder(0.5f, 1, 8)};
  MeshRenderer* placed = Add(kinds[0], tiled, {3, 1, 0});
  placed->transform().SetLocalScale({2, 1, 1});
  for (const MeshPtr& k : kinds) Add(k, Mat(), {0, 0, 0});
  Add(kinds[0], flat, {1, 0, 0});
  Add(kinds[1], flat, {1, 1, 0});
  const MeshPtr many = primitives::Torus();
  for (int i = 0; i < 20; ++i) Add(many, Mat(), {static_cast<float>(i) * 0.2f, -1, 0});
  Add(kinds[2], textured, {-1, 0, 0});
  const RenderFrame& f = Frame();
  int merged = 0;
  const DrawBatch* lit = nullptr;
  for (const DrawBatch& b : f.batches) {
    if (b.mesh) continue;
    ++merged;
    if (b.lit) lit = &b;
  }
  EXPECT_EQ(merged, 2);                 // lit and unlit
  EXPECT_EQ(f.batches.size(), 4u);      // and the tori and the textured cone, instanced
  EXPECT_EQ(f.stats.merged, 6);         // four lit kinds, two unlit
  ASSERT_TRUE(lit);
  EXPECT_EQ(lit->instance_count, 5u);
  // The tori, the tiled box, the unlit box and ball, the textured cone, and one of each kind.
  int64_t triangles = 20 * static_cast<int64_t>(many->triangleCount()) + 2 * 12 +
                      static_cast<int64_t>(kinds[1]->triangleCount() + kinds[2]->triangleCount());
  for (const MeshPtr& k : kinds) triangles += static_cast<int64_t>(k->triangleCount());
  EXPECT_EQ(f.stats.triangles, triangles);
  // The stretched, tinted, tiled box: its first 24 vertices, placed in the world.
  const MergedVertex* v = &f.merged_vertices[f.merged_indices[lit->first_index]];
  Vec3 lo(1e9f), hi(-1e9f);
  for (int i = 0; i < 24; ++i) {
    lo = glm::min(lo, v[i].position);
    hi = glm::max(hi, v[i].position);
    EXPECT_EQ(v[i].color, tiled->color);
  }
  EXPECT_NEAR(hi.x - lo.x, 2, 1e-4f);
  EXPECT_NEAR((hi.x + lo.x) / 2, 3, 1e-4f);
  EXPECT_NEAR((hi.y + lo.y) / 2, 1, 1e-4f);
  const Vertex& src = kinds[0]->vertices()[0];
  EXPECT_NEAR(v[0].uv.x, src.uv.x * 2 + 0.5f, 1e-5f);
  EXPECT_NEAR(v[0].uv.y, src.uv.y * 3, 1e-5f);
}

TEST_F(RenderScene, SwitchedOffRenderersAndInactiveObjectsAreNotDrawn) {
  AddCamera({0, 0, -10});
  const MeshPtr box = primitives::Box();
  MeshRenderer* hidden = Add(box, Mat(), {0, 0, 0});
  MeshRenderer* inactive = Add(box, Mat(), {1, 0, 0});
  Add(box, Mat(), {2, 0, 0});
  hidden->SetEnabled(false);
  inactive->gameObject().SetActive(false);
  EXPECT_EQ(render->rendererCount(), 1u);
  EXPECT_EQ(Frame().stats.instances, 1);
  hidden->SetEnabled(true);
  EXPECT_EQ(Frame().stats.instances, 2);
}

TEST_F(RenderScene, CullsWhatTheCameraCannotSee) {
  AddCamera({0, 0, 0});  // looking along +z
  const MeshPtr box = primitives::Box();
  Add(box, Mat(), {0, 0, 10});    // ahead
  Add(box, Mat(), {0, 0, -10});   // behind
  Add(box, Mat(), {500, 0, 10});  // far to the side
  Add(box, Mat(), {0, 0, 2000});  // past the far plane
  Add(box, Mat(), {0, 0, 0.1f});  // around the camera: still touches the view
  const RenderFrame& f = Frame();
  EXPECT_EQ(f.stats.instances, 2);
  EXPECT_EQ(f.stats.culled, 3);
}

TEST_F(RenderScene, TransparentInstancesGoBackToFront) {
  AddCamera({0, 0, 0});
  auto glass = Mat({1, 1, 1, 0.5f});
  glass->transparent = true;
  const MeshPtr box = primitives::Box();
  for (float z : {5.0f, 20.0f, 10.0f}) Add(box, glass, {0, 0, z});
  const RenderFrame& f = Frame();
  ASSERT_EQ(f.batches.size(), 1u);
  EXPECT_FLOAT_EQ(f.instances[0].model[3].z, 20);
  EXPECT_FLOAT_EQ(f.instances[1].model[3].z, 10);
  EXPECT_FLOAT_EQ(f.instances[2].model[3].z, 5);
}

TEST_F(RenderScene, BlobShadowsUnderCastersFadeWithHeight) {
  AddCamera({0, 5, -10}, {20, 0, 0});
  GameObject* sun = world.CreateGameObject("Sun");
  auto* light = sun->AddComponent<Light>();
  light->shadowStrength = 0.5f;
  light->shadowPlaneHeight = 0.25f;
  light->shadowDistance = 0;  // blobs alone, no shadow map
  const MeshPtr box = primitives::Box();
  MeshRenderer* low = Add(box, Mat(), {0, 0.75f, 0});
  MeshRenderer* high = Add(box, Mat(), {2, 3.75f, 0});
  Add(box, Mat(), {-2, 0.75f, 0});  // not a caster
  MeshRenderer* limb = Add(box, Mat(), {-4, 0.75f, 0});  // casts, but leaves the blob to its body
  low->castShadows = high->castShadows = limb->castShadows = true;
  limb->contactShadow = false;
  const RenderFrame& f = Frame();
  ASSERT_EQ(Count(f, RenderPass::Shadow), 1);
  EXPECT_EQ(f.stats.shadows, 2);
  const DrawBatch* shadows = nullptr;
  for (const auto& b : f.batches) {
    if (b.pass == RenderPass::Shadow) shadows = &b;
  }
  const InstanceData& a = f.instances[shadows->first_instance];
  const InstanceData& b = f.instances[shadows->first_instance + 1];
  EXPECT_NEAR(a.model[3].y, 0.25f, 0.05f);    // on the shadow plane, under the object
  EXPECT_FLOAT_EQ(a.model[3].x, 0);
  EXPECT_FLOAT_EQ(a.color.a, 0.5f);           // resting on the ground: full strength
  EXPECT_LT(b.color.a, a.color.a);            // 3 m up: fainter
  EXPECT_GT(b.color.a, 0);
  high->transform().SetPosition({2, 30, 0});  // far above: no blob
  EXPECT_EQ(Frame().stats.shadows, 1);
  EXPECT_TRUE(Frame().caster_batches.empty());
  EXPECT_FALSE(Frame().shadow.enabled);
  // With the light's shadow map the blob is only the contact shadow: fainter.
  light->shadowDistance = 30;
  high->transform().SetPosition({2, 3.75f, 0});
  const RenderFrame& g = Frame();
  ASSERT_TRUE(g.shadow.enabled);
  for (const auto& batch : g.batches) {
    if (batch.pass == RenderPass::Shadow) shadows = &batch;
  }
  const float contact = g.instances[shadows->first_instance].color.a;
  EXPECT_GT(contact, 0.1f);
  EXPECT_LT(contact, 0.5f);
  EXPECT_EQ(g.stats.shadows, 2);  // not the limb's
  EXPECT_EQ(g.stats.casters, 3);
}

// The light's shadow map: fitted around the near part of the view, taking every opaque caster
// whose shadow can fall in it (in view or not), its depth batches counted as draw calls.
TEST_F(RenderScene, ShadowMapTakesTheCastersThatCanShadowTheView) {
  AddCamera({0, 3, -10}, {20, 0, 0});
  GameObject* sun = world.CreateGameObject("Sun");
  sun->transform().SetEulerAngles({90, 0, 0});  // straight down
  auto* light = sun->AddComponent<Light>();
  const MeshPtr box = primitives::Box(), ball = primitives::Sphere();
  auto glass = Mat({1, 1, 1, 0.5f});
  glass->transparent = true;
  struct Case {
    MeshPtr mesh;
    MaterialPtr mat;
    Vec3 at;
    bool caster;
    bool casts;  // lands in the shadow map
  } cases[] = {
      {box, Mat(), {0, 0.5f, 0}, true, true},
      {box, Mat(), {1, 0.5f, 2}, true, true},
      {ball, Mat(), {-1, 0.5f, 0}, true, true},
      {box, Mat(), {0, 14, 0}, true, true},         // above the view: its shadow falls into it
      {box, Mat(), {2, 0.5f, 0}, false, false},     // not a caster
      {box, glass, {-2, 0.5f, 0}, true, false},     // see-through: no shadow
      {box, Mat(), {0, 0.5f, 150}, true, false},    // far beyond the shadows' reach
      {box, Mat(), {60, 0.5f, 0}, true, false},     // far off to the side
  };
  int expected = 0;
  for (const Case& c : cases) {
    Add(c.mesh, c.mat, c.at)->castShadows = c.caster;
    expected += c.casts ? 1 : 0;
  }
  const RenderFrame& f = Frame();
  ASSERT_TRUE(f.shadow.enabled);
  EXPECT_FLOAT_EQ(f.shadow.strength, 2 * light->shadowStrength);
  EXPECT_EQ(f.stats.casters, expected);
  // The few boxes and the ball are small kinds: one merged depth draw takes them all.
  ASSERT_EQ(f.caster_batches.size(), 1u);
  EXPECT_EQ(f.caster_batches[0].instance_count, static_cast<uint32_t>(expected));
  EXPECT_EQ(f.stats.caster_batches, 1);
  EXPECT_GE(f.stats.culled, 1);  // the one overhead is out of view yet casts
  EXPECT_EQ(f.stats.draw_calls, f.stats.batches_3d + 1);
  for (const DrawBatch& b : f.batches) EXPECT_NE(b.pass, RenderPass::Caster);
  // Every caster that casts lies inside the map.
  const DrawBatch& c = f.caster_batches[0];
  for (uint32_t i = c.first_index; i < c.first_index + c.index_count; ++i) {
    const Vec4 p = f.shadow.view_proj * Vec4(f.merged_vertices[f.merged_indices[i]].position, 1);
    EXPECT_LT(std::abs(p.x), 1.0f);
    EXPECT_LT(std::abs(p.y), 1.0f);
    EXPECT_LT(std::abs(p.z), 1.0f);
  }
  light->shadowStrength = 0;  // no shadows at all
  EXPECT_TRUE(Frame().caster_batches.empty());
}

// As the camera follows the runner the map moves by whole texels only, so shadow edges stay put
// on the ground instead of crawling.
// The same for a renderer with a smaller map (the browser's): the box is fitted to its texels.
TEST_F(RenderScene, ShadowMapMovesByWholeTexels) {
  struct SmallShadowRenderer final : Renderer {
    const char* name() const override { return "small shadow"; }
    void Draw(const RenderFrame&) override {}
    int shadowMapTexels() const override { return 1024; }
  } small;
  GameObject* cam = AddCamera({0, 3, -10}, {20, 0, 0});
  GameObject* sun = world.CreateGameObject("Sun");
  sun->transform().SetEulerAngles({50, -30, 0});
  sun->AddComponent<Light>();
  Add(primitives::Box(), Mat(), {0, 0.5f, 0})->castShadows = true;
  const Vec4 ground(0.3f, 0, 4.1f, 1);
  const float full_texel = Frame().shadow.texel;
  for (Renderer* r : {static_cast<Renderer*>(&null), static_cast<Renderer*>(&small)}) {
    render->SetRenderer(r);
    cam->transform().SetPosition({0, 3, -10});
    const ShadowMapView before = Frame().shadow;
    EXPECT_EQ(before.size, r->shadowMapTexels()) << r->name();
    EXPECT_FLOAT_EQ(before.texel * static_cast<float>(before.size), full_texel * 2048) << r->name();
    const Vec4 a = before.view_proj * ground;
    for (float dz : {0.004f, 0.37f, 2.9f}) {
      cam->transform().SetPosition({0, 3, -10 + dz});
      const ShadowMapView& after = Frame().shadow;
      EXPECT_FLOAT_EQ(after.texel, before.texel);
      const Vec4 b = after.view_proj * ground;
      for (float moved : {b.x - a.x, b.y - a.y}) {
        const float texels = moved * static_cast<float>(after.size) / 2;
        EXPECT_NEAR(texels, std::round(texels), 0.02f) << r->name() << ", camera moved " << dz;
      }
    }
  }
}

TEST_F(RenderScene, SwappedSharedMeshMovesToItsBatch) {
  AddCamera({0, 0, -10});
  const MeshPtr box = primitives::Box(), ball = primitives::Sphere();
  MeshRenderer* a = Add(box, Mat(), {0, 0, 0});
  for (int i = 1; i < 10; ++i) Add(box, Mat(), {0, 0, static_cast<float>(i)});
  EXPECT_EQ(Frame().batches.size(), 1u);
  a->GetComponent<MeshFilter>()->sharedMesh = ball;  // a product re-dressed
  const RenderFrame& f = Frame();
  ASSERT_EQ(f.batches.size(), 2u);
  EXPECT_EQ(f.stats.triangles, static_cast<int64_t>(9 * 12 + ball->triangleCount()));
}

TEST_F(RenderScene, SharedMaterialChangesEveryUserAndOwnCopiesOnlyOne) {
  AddCamera({0, 0, -10});
  auto floor = Mat();
  const MeshPtr box = primitives::Box();
  MeshRenderer* a = Add(box, floor, {0, 0, 0});
  MeshRenderer* b = Add(box, floor, {1, 0, 0});
  floor->SetTextureOffset("_MainTex", {0, -0.25f});  // the game manager's scrolling floor
  const RenderFrame& f = Frame();
  EXPECT_EQ(f.instances[0].uv_transform, Vec4(1, 1, 0, -0.25f));
  EXPECT_EQ(f.instances[1].uv_transform, Vec4(1, 1, 0, -0.25f));

  b->material().color = Color::Blue();  // b's own copy from here on
  EXPECT_EQ(floor->color, Color::White());
  EXPECT_EQ(a->sharedMaterial, floor);
  EXPECT_NE(b->sharedMaterial, floor);
  EXPECT_EQ(&b->material(), b->sharedMaterial.get());  // the copy is made once
  EXPECT_EQ(Frame().batches.size(), 1u);                 // still one batch: colour is per instance
}

TEST_F(RenderScene, MaterialPropertiesByName) {
  Material m;
  m.SetColor("_Color", Color::Red());
  m.SetColor("_HColor", Color::Green());
  m.SetTextureScale("_MainTex", {2, 3});
  EXPECT_EQ(m.color, Color::Red());
  EXPECT_EQ(m.GetColor("_HColor"), Color::Green());
  EXPECT_EQ(m.GetColor("_SColor"), Color::White());  // never set
  EXPECT_EQ(m.mainTextureScale, Vec2(2, 3));
  EXPECT_TRUE(m.HasProperty("_HColor"));
  EXPECT_FALSE(m.HasProperty("_SColor"));
  Material copy = m;
  copy.SetColor("_HColor", Color::Blue());
  EXPECT_EQ(m.GetColor("_HColor"), Color::Green());
}

// Plain panels, text from one atlas and images from one texture go in one draw; a batch ends only
// where a quad needs a second texture of a kind the batch already holds.
TEST_F(RenderScene, InterfaceQuadsBatchUntilASecondTextureOfAKindComesUp) {
  AddCamera({0, 0, -10});
  const TexturePtr atlas = MakeSolidTexture(Color::White()), big_atlas = MakeSolidTexture(Color::White()),
                   icon = MakeSolidTexture(Color::Red()), coin = MakeSolidTexture(Color::Green());
  UiDrawList list;
  auto quad = [&](const Texture2D* t, bool alpha) {
    UiQuad q;
    q.max = {10, 10};
    q.texture = t;
    q.alpha_texture = alpha;
    list.quads.push_back(q);
  };
  quad(nullptr, false);          // panel
  quad(atlas.get(), true);       // text
  quad(icon.get(), false);       // image
  quad(nullptr, false);          // panel again
  quad(atlas.get(), true);       // text again
  quad(icon.get(), false);       // the same image
  quad(coin.get(), false);       // another image: a new batch
  quad(atlas.get(), true);       // text
  quad(big_atlas.get(), true);   // text from another atlas: a new batch
  quad(nullptr, false);          // panel
  Vec2 asked{0, 0};
  render->SetUiSource([&](Vec2 size) {
    asked = size;
    return &list;
  });
  render->SetViewport(FitPortrait(540, 960));
  const RenderFrame& f = Frame();
  EXPECT_EQ(asked, Vec2(540, 960));
  ASSERT_EQ(f.ui_batches.size(), 3u);
  const struct {
    uint32_t first, count;
    const Texture2D* texture;
    const Texture2D* coverage;
  } expected[] = {{0, 6, icon.get(), atlas.get()}, {6, 2, coin.get(), atlas.get()}, {8, 2, nullptr, big_atlas.get()}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(f.ui_batches[i].first_quad, expected[i].first) << i;
    EXPECT_EQ(f.ui_batches[i].quad_count, expected[i].count) << i;
    EXPECT_EQ(f.ui_batches[i].texture, expected[i].texture) << i;
    EXPECT_EQ(f.ui_batches[i].alpha_texture, expected[i].coverage) << i;
  }
  EXPECT_EQ(f.stats.draw_calls, 3);
  EXPECT_EQ(f.stats.triangles, 20);
}

TEST_F(RenderScene, SwitchingCameraObjectsSwitchesTheView) {
  GameObject* a = AddCamera({0, 2, -10}, {0, 0, 0}, "Rig A");
  GameObject* b = AddCamera({5, 8, 0}, {90, 0, 0}, "Rig B");
  a->GetComponent<Camera>()->backgroundColor = Color::Red();
  b->GetComponent<Camera>()->backgroundColor = Color::Green();
  b->SetActive(false);
  EXPECT_EQ(Camera::Main(world), a->GetComponent<Camera>());
  EXPECT_EQ(Frame().clear_color, Color::Red());
  const Mat4 view_a = render->frame().view;
  // Cam_On: everything off, then the wanted rig on.
  a->SetActive(false);
  b->SetActive(true);
  EXPECT_EQ(Camera::Main(world), b->GetComponent<Camera>());
  const RenderFrame& f = Frame();
  EXPECT_EQ(f.clear_color, Color::Green());
  EXPECT_NE(f.view, view_a);
  EXPECT_EQ(f.camera_position, Vec3(5, 8, 0));
  b->SetActive(false);
  EXPECT_EQ(Camera::Main(world), nullptr);
  EXPECT_FALSE(Frame().has_camera);
}

TEST_F(RenderScene, MainCameraAnswersTheSameWithOrWithoutTheSystem) {
  GameObject* first = AddCamera({0, 0, 0}, {}, "First");
  GameObject* second = AddCamera({0, 0, 0}, {}, "Second");
  GameObject* third = AddCamera({0, 0, 0}, {}, "Third");
  auto both = [&](GameObject* expected) {
    EXPECT_EQ(Camera::Main(world), expected->GetComponent<Camera>());
    render.reset();
    EXPECT_EQ(Camera::Main(world), expected->GetComponent<Camera>());  // the scene walk
    render = std::make_unique<RenderSystem>(world, null);               // picks up the live cameras
  };
  both(first);  // untagged: the first made
  third->SetTag("MainCamera");
  both(third);  // tagged wins
  first->SetActive(false);
  third->SetActive(false);
  both(second);
}

TEST_F(RenderScene, SystemMadeLaterFindsTheSceneAndLeavingFirstIsSafe) {
  render.reset();
  AddCamera({0, 0, -10});
  const MeshPtr box = primitives::Box();
  Add(box, Mat(), {0, 0, 0});
  Add(box, Mat(), {1, 0, 0});
  render = std::make_unique<RenderSystem>(world, null);
  EXPECT_EQ(render->rendererCount(), 2u);
  EXPECT_EQ(Frame().stats.instances, 2);
  world.Frame();  // the EndFrame path: builds and hands the frame to the renderer
  EXPECT_EQ(null.framesDrawn(), 1);
  EXPECT_EQ(null.lastStats().instances, 2);
  render.reset();  // the world tears down afterwards without touching it
  EXPECT_EQ(world.Service<RenderSystem>(), nullptr);
}

TEST_F(RenderScene, DestroyedRenderersLeaveTheFrame) {
  AddCamera({0, 0, -10});
  MeshRenderer* r = Add(primitives::Box(), Mat(), {0, 0, 0});
  Add(primitives::Box(), Mat(), {1, 0, 0});
  world.Destroy(&r->gameObject());
  world.Frame();
  EXPECT_EQ(render->rendererCount(), 1u);
  EXPECT_EQ(Frame().stats.instances, 1);
}

TEST_F(RenderScene, FullStageStaysWithinTheDrawCallBudget) {
  const stage::Stage s = stage::Build(world);
  const RenderFrame& f = Frame();
  EXPECT_LE(f.stats.draw_calls, 60);
  EXPECT_GT(f.stats.instances, 500);  // a good part of the stage is in view
  // Every product kind, cart part, obstacle kind, the floor, the runner's parts and the shadows:
  // batches follow kinds of mesh, not objects.
  EXPECT_LT(f.stats.batches_3d, 30);
}

}  // namespace
}  // namespace ar
