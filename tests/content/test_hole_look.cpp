// A hole in the floor must read as a drop: walls that get darker going down inside a striped
// rim, painted over exactly the footprint the carts fall through.
#include <algorithm>
#include <set>

#include "content_fixture.h"
#include "engine/physics/collider.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"

namespace content_test {
namespace {

float Shade(const Color& c) { return (c.r + c.g + c.b) / 3; }

TEST_F(ContentTest, AHoleShowsWallsGoingDarkerDownInsideAStripedRimOverItsTrigger) {
  GameObject* hole = Instantiate(world(), "Objects/Obstacle/Drop");
  ASSERT_NE(hole, nullptr) << Errors();
  world().Frame();  // the drop zone hides its own box at start
  auto* trigger = hole->GetComponent<BoxCollider>();
  ASSERT_NE(trigger, nullptr);

  std::set<float> shades;
  float darkest = 2;
  Bounds bottom;
  float lo_x = 1e9f, hi_x = -1e9f, lo_z = 1e9f, hi_z = -1e9f;
  bool striped_rim = false;
  for (auto* r : hole->GetComponentsInChildren<MeshRenderer>()) {
    if (!r->enabled() || !r->sharedMaterial) continue;
    const auto* filter = r->gameObject().GetComponent<MeshFilter>();
    ASSERT_TRUE(filter && filter->sharedMesh) << r->gameObject().name();
    const Bounds& b = filter->sharedMesh->bounds();
    const Material& m = *r->sharedMaterial;
    if (m.lit) {  // the rim, the only part the lights shade
      striped_rim = striped_rim || m.mainTexture != nullptr;
      continue;
    }
    shades.insert(Shade(m.color));
    lo_x = std::min(lo_x, b.min().x), hi_x = std::max(hi_x, b.max().x);
    lo_z = std::min(lo_z, b.min().z), hi_z = std::max(hi_z, b.max().z);
    if (Shade(m.color) < darkest) darkest = Shade(m.color), bottom = b;
  }
  EXPECT_GE(shades.size(), 3u) << "a bottom and at least two shades of wall";
  EXPECT_TRUE(bottom.min().x < 0 && bottom.max().x > 0 && bottom.min().z < 0 && bottom.max().z > 0)
      << "the darkest part is the bottom, in the middle";
  EXPECT_TRUE(striped_rim) << "the rim is one flat colour";
  EXPECT_NEAR(hi_x - lo_x, trigger->size().x, 1e-3f);
  EXPECT_NEAR(hi_z - lo_z, trigger->size().z, 1e-3f);
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace content_test
