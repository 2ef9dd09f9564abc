// The cash-in as the player sees it: from the goal cart until the result panel is up, the live
// camera has a clear line of sight to the runner on every stage; nothing the stage is built of
// (the goal arch, a counter, a tier of the tower the runner stands on) comes between them.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "game_app_fixture.h"

namespace app_test {
namespace {

using ar::Vec3;

// Where the segment a-b first meets the triangle, as a fraction of the way (Moller-Trumbore).
bool SegmentHitsTriangle(const Vec3& a, const Vec3& b, const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  const Vec3 d = b - a, e1 = p1 - p0, e2 = p2 - p0;
  const Vec3 h = glm::cross(d, e2);
  const float det = glm::dot(e1, h);
  if (std::abs(det) < 1e-9f) return false;
  const Vec3 s = a - p0;
  const float u = glm::dot(s, h) / det;
  if (u < 0 || u > 1) return false;
  const Vec3 q = glm::cross(s, e1);
  const float v = glm::dot(d, q) / det;
  if (v < 0 || u + v > 1) return false;
  const float t = glm::dot(e2, q) / det;
  return t > 0 && t < 1;
}

bool SegmentHitsBox(const Vec3& a, const Vec3& b, const ar::Bounds& box) {
  float t0 = 0, t1 = 1;
  const Vec3 lo = box.min(), hi = box.max(), d = b - a;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(d[i]) < 1e-9f) {
      if (a[i] < lo[i] || a[i] > hi[i]) return false;
      continue;
    }
    float n = (lo[i] - a[i]) / d[i], f = (hi[i] - a[i]) / d[i];
    if (n > f) std::swap(n, f);
    t0 = std::max(t0, n);
    t1 = std::min(t1, f);
    if (t0 > t1) return false;
  }
  return true;
}

// Things that move through the picture by design (carts, products, the blocks a wall bursts
// into) are not scenery that could hide the runner for long; everything else drawn is.
bool Scenery(const ar::GameObject& g) {
  for (const ar::Transform* t = &g.transform(); t; t = t->parent()) {
    const std::string& tag = t->gameObject().tag();
    if (tag == "Cart" || tag == "EndingCart" || tag == "Product" || tag == "CrushBlock") return false;
  }
  return true;
}

// The first drawn piece of the stage between the eye and the point, or empty.
std::string Occluder(ar::GameObject& stage, const Vec3& eye, const Vec3& at) {
  for (ar::MeshRenderer* r : stage.GetComponentsInChildren<ar::MeshRenderer>()) {
    if (!r->enabled() || !r->mesh() || !Scenery(r->gameObject())) continue;
    if (!SegmentHitsBox(eye, at, r->bounds())) continue;
    const ar::Mesh& mesh = *r->mesh();
    const ar::Mat4& m = r->transform().localToWorldMatrix();
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
      const Vec3 p0 = Vec3(m * glm::vec4(v[idx[i]].position, 1));
      const Vec3 p1 = Vec3(m * glm::vec4(v[idx[i + 1]].position, 1));
      const Vec3 p2 = Vec3(m * glm::vec4(v[idx[i + 2]].position, 1));
      if (SegmentHitsTriangle(eye, at, p0, p1, p2)) return r->gameObject().name();
    }
  }
  return "";
}

class FinaleView : public AutoplayTest, public ::testing::WithParamInterface<int> {};

TEST_P(FinaleView, TheCameraSeesTheRunnerThroughoutTheCashIn) {
  std::string error;
  ASSERT_TRUE(autoplay->Begin(GetParam(), error)) << error;
  ar::Ref<Player_Move> runner(Runner());
  ar::Ref<ar::GameObject> stage(runner->Current_Stage.get());
  ar::World& w = *app->world;
  bool past_goal = false;
  int frames_after_panel = 0, watched = 0, blocked = 0;
  std::ostringstream first;
  for (int f = 0; f < 20000 && runner && stage && frames_after_panel < 90; ++f) {
    autoplay->Frame();
    if (!runner || !stage) break;
    past_goal = past_goal || runner->state == Player_Move::State::Ending1;
    if (!past_goal) continue;
    if (runner->resultPanelCalls() > 0) ++frames_after_panel;
    ar::Camera* cam = ar::Camera::Main(w);
    ASSERT_NE(cam, nullptr);
    const Vec3 eye = cam->transform().position();
    const Vec3 chest = runner->transform().position() + Vec3(0, 1.2f, 0);
    ++watched;
    const std::string in_the_way = Occluder(*stage, eye, chest);
    if (in_the_way.empty()) continue;
    if (blocked++ == 0) {
      first << in_the_way << " hides the runner at z " << chest.z << " y " << chest.y << " from " << cam->gameObject().name()
            << " at (" << eye.x << ", " << eye.y << ", " << eye.z << ")";
    }
  }
  EXPECT_GT(watched, 60) << "the cash-in was never reached";
  EXPECT_EQ(blocked, 0) << "stage " << GetParam() << ": " << blocked << " of " << watched << " frames blocked; first: "
                        << first.str();
}

INSTANTIATE_TEST_SUITE_P(EveryStage, FinaleView, ::testing::Range(1, 11),
    ::testing::PrintToStringParamName());

}  // namespace
}  // namespace app_test
