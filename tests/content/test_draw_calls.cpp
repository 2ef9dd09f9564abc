// Every stage is drawn in few enough draw calls for a phone: the runner and the main camera behind
// it are carried down the whole aisle and no frame on the way takes more than 60 (3D batches and the
// interface's together). A failure lists the frame's batches, so the piece that broke the
// batching is named.
#include <algorithm>
#include <map>
#include <sstream>

#include "content_fixture.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/ui/ui_system.h"
#include "ui/UI_Manager.h"

namespace content_test {
namespace {

constexpr int kMaxDrawCalls = 60;

std::string Batches(const RenderFrame& f) {
  std::map<std::string, int> by_mesh;
  for (const DrawBatch& b : f.batches) ++by_mesh[b.mesh ? b.mesh->name() : "?"];
  std::ostringstream out;
  out << f.stats.batches_3d << " 3D batches, " << f.stats.ui_batches << " interface batches:";
  for (const auto& [name, n] : by_mesh) out << "\n  " << name << (n > 1 ? " x" + std::to_string(n) : "");
  return out.str();
}

TEST_F(ContentTest, NoFrameDownAnyAisleTakesMoreThanSixtyDrawCalls) {
  Player_Move* runner = Runner();
  ASSERT_NE(runner, nullptr);
  RenderSystem render(world());
  if (UiSystem* ui = world().Service<UiSystem>()) {
    render.SetUiSource([ui](Vec2 size) { return &ui->BuildDrawList(size); });
  }
  for (int n = 1; n <= kStages; ++n) {
    GameObject* stage = Stage(n);
    ASSERT_NE(stage, nullptr) << Errors();
    // The run's own display, as after the start tap.
    if (auto* ui = world().FindObjectOfType<UI_Manager>(); ui && ui->Ready_Panel && ui->InGame_Panel) {
      ui->Ready_Panel->SetActive(false);
      ui->InGame_Panel->SetActive(true);
    }
    Camera* cam = render.MainCamera();
    ASSERT_NE(cam, nullptr);
    Transform& eye = cam->transform();
    const Vec3 offset = eye.position() - runner->transform().position();
    float goal = 0;
    if (GameObject* g = world().FindWithTag("GoalCart")) goal = g->transform().position().z;
    int worst = 0;
    std::string worst_frame;
    for (float z = 0; z <= goal; z += 5) {
      runner->transform().SetPosition(Vec3(0, 0, z));
      eye.SetPosition(Vec3(0, 0, z) + offset);
      const RenderFrame& f = render.BuildFrame();
      if (f.stats.draw_calls > worst) {
        worst = f.stats.draw_calls;
        worst_frame = "at z " + std::to_string(static_cast<int>(z)) + ": " + Batches(f);
      }
    }
    EXPECT_LE(worst, kMaxDrawCalls) << "stage " << n << ", " << worst_frame;
  }
}

}  // namespace
}  // namespace content_test
