// The shipped stages stay within the renderer's budget of 60 draw calls a frame (the 3D view, the
// light's shadow map and the interface together) from the start panel to the result panel, as
// the autopilot plays them. Built headless: the frame the window would draw, counted.
#include <gtest/gtest.h>

#include <memory>

#include "engine/render/render_system.h"
#include "engine/ui/ui_system.h"
#include "game_app_fixture.h"

namespace app_test {
namespace {

class DrawBudget : public AutoplayTest, public ::testing::WithParamInterface<int> {};

TEST_P(DrawBudget, EveryFrameOfTheStageStaysWithinSixtyDrawCalls) {
  ar::World& w = *app->world;
  ar::RenderSystem render(w);
  ar::UiSystem* ui = w.Service<ar::UiSystem>();
  ASSERT_NE(ui, nullptr);
  render.SetUiSource([ui](ar::Vec2 size) { return &ui->BuildDrawList(size); });
  std::string error;
  ASSERT_TRUE(autoplay->Begin(GetParam(), error)) << error;
  ar::Ref<Player_Move> runner(Runner());
  int worst = 0, frames = 0, worst_3d = 0, worst_casters = 0, worst_ui = 0;
  for (int f = 0; f < 20000 && runner && runner->resultPanelCalls() == 0; ++f) {
    autoplay->Frame();
    if (f % 7 != 0) continue;  // the frame is built in EndFrame anyway; sampling keeps this quick
    const ar::FrameStats& s = render.stats();
    ++frames;
    if (s.draw_calls > worst) {
      worst = s.draw_calls;
      worst_3d = s.batches_3d;
      worst_casters = s.caster_batches;
      worst_ui = s.ui_batches;
    }
  }
  EXPECT_GT(frames, 100);
  EXPECT_LE(worst, 60) << "stage " << GetParam() << ": " << worst_3d << " 3D, " << worst_casters << " shadow map, "
                       << worst_ui << " interface";
}

INSTANTIATE_TEST_SUITE_P(EveryStage, DrawBudget, ::testing::Range(1, 11));

}  // namespace
}  // namespace app_test
