// Each stage is a part of the store of its own: building it puts its light, sky and floor on the
// scene, on every camera rig, and no two stages share a floor or a sky.
#include <set>
#include <tuple>

#include "content_fixture.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "game/Game_Manager.h"

namespace content_test {
namespace {

using Rgb = std::tuple<float, float, float>;
Rgb Of(const Color& c) { return {c.r, c.g, c.b}; }

TEST_F(ContentTest, EveryStagePutsItsOwnLightSkyAndFloorOnTheScene) {
  ASSERT_NE(Runner(), nullptr);
  Light* sun = world().FindObjectOfType<Light>(true);
  ASSERT_NE(sun, nullptr);
  ASSERT_TRUE(Game_Manager::instance && Game_Manager::instance->Tiling_Mat);
  const Material& floor = *Game_Manager::instance->Tiling_Mat;
  std::set<Rgb> skies, floors, lights;
  for (int n = 1; n <= kStages; ++n) {
    ASSERT_NE(Stage(n), nullptr) << Errors();
    const std::vector<Camera*> rigs = world().FindObjectsOfType<Camera>(true);
    ASSERT_GT(rigs.size(), 1u);
    for (const Camera* c : rigs) {
      EXPECT_EQ(Of(c->backgroundColor), Of(rigs[0]->backgroundColor)) << "stage " << n << ", " << c->name();
    }
    skies.insert(Of(rigs[0]->backgroundColor));
    floors.insert(Of(floor.color));
    lights.insert(Of(sun->color));
  }
  EXPECT_EQ(skies.size(), static_cast<size_t>(kStages));
  EXPECT_EQ(floors.size(), static_cast<size_t>(kStages));
  EXPECT_GT(lights.size(), static_cast<size_t>(kStages / 2));
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace content_test
