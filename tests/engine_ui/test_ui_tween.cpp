/*
 * Runs UI tweens on real components and reads the components back. A test starts its tweens, steps
 * whole frames of the fixed clock and then compares values. Mid-flight, only a linear tween is
 * checked, because its value can be worked out by hand; the other checks wait until the duration
 * has passed.
 */
#include <gtest/gtest.h>

#include "engine/tween.h"
#include "engine/ui/ui_tween.h"
#include "ui_fixture.h"

namespace ar::test {
namespace {

using UiTweenTest = UiTest;

TEST_F(UiTweenTest, AnchoredPositionSlidesIn) {
  GameObject* canvas = MakeCanvas();
  auto* banner = MakeRect(canvas, "Title", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {-1300, 526}, {600, 200}})
                     ->GetComponent<RectTransform>();
  DOAnchorPosX(*banner, 0, 0.3f).SetEase(Ease::Linear);
  world_.RunFrames(10);  // 1/6 s of 0.3 s
  // Ten frames are 0.1667 s, 0.556 of the duration, so x has covered about 722 of 1300 and stands
  // near -578.
  EXPECT_NEAR(banner->anchoredPosition().x, -1300 + 1300 * (10.0f / 60) / 0.3f, 1.0f);
  EXPECT_FLOAT_EQ(banner->anchoredPosition().y, 526);
  world_.RunFrames(20);
  EXPECT_FLOAT_EQ(banner->anchoredPosition().x, 0);
  ui_.Layout();
  EXPECT_NEAR(banner->screenRect().center().x, 540, 1e-3);

  DOAnchorPos(*banner, {100, -50}, 0.1f);
  world_.RunFrames(10);
  EXPECT_EQ(banner->anchoredPosition(), Vec2(100, -50));
}

TEST_F(UiTweenTest, ScaleColourAndFade) {
  GameObject* canvas = MakeCanvas();
  Image* shine = ImageOn(canvas, "Shine");
  shine->transform().SetLocalScale({0, 0, 0});
  auto* rt = shine->GetComponent<RectTransform>();
  DOScale(*rt, 1.0f, 0.5f).SetEase(Ease::OutBack);
  auto* label = MakeRect(canvas, "Popup")->AddComponent<Text>();
  label->color = Color(1, 1, 0, 1);
  DOFade(*label, 0.8f, 0.5f);
  DOColor(*shine, Color(1, 0, 0, 1), 0.5f);
  // 31 frames are 0.517 s, one step past the 0.5 s durations, so rounding in the summed time can't
  // leave a tween just short of its end.
  world_.RunFrames(31);
  EXPECT_EQ(shine->transform().localScale(), Vec3(1, 1, 1));
  EXPECT_FLOAT_EQ(label->color.a, 0.8f);
  EXPECT_FLOAT_EQ(label->color.g, 1);  // only the alpha fades
  EXPECT_EQ(shine->color, Color(1, 0, 0, 1));
  ui_.Layout();
  EXPECT_NEAR(rt->screenRect().width, 100, 1e-3);
}

TEST_F(UiTweenTest, DestroyingTheTargetDropsItsTween) {
  GameObject* canvas = MakeCanvas();
  auto* rt = MakeRect(canvas, "Box")->GetComponent<RectTransform>();
  auto* slider = MakeRect(canvas, "Bar")->AddComponent<Slider>();
  DOAnchorPosY(*rt, 300, 1.0f);
  DOValue(*slider, 1.0f, 1.0f);
  world_.RunFrames(5);
  world_.Destroy(&rt->gameObject());
  world_.Destroy(&slider->gameObject());
  // With the five frames above this makes 1.25 s, so the moment when both 1 s tweens would have
  // written their end values is passed as well.
  world_.RunFrames(70);  // must not touch the dead components
  EXPECT_EQ(world_.tweens().active(), 0u);
}

}  // namespace
}  // namespace ar::test
