/*
 * Checks where interface rectangles end up in the window, what gets drawn and in which order.
 * Tests build canvases and child rectangles in the `world_` and `ui_` they share with the fixture,
 * then run `Layout` or `BuildDrawList` and compare `screenRect` values or quads with figures
 * worked out by hand. A `screenRect` is a result of the last pass, so a changed window, transform
 * or size shows there only after another `Layout` or `BuildDrawList`; the latter does the layout
 * itself. Anchors and offsets count y upward, while window rectangles count y down from the top
 * edge, which is why many expected values are flipped.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/camera.h"
#include "engine/ui/controls.h"
#include "ui_fixture.h"

namespace ar::test {
namespace {

// One placement worked out for two windows. Both are 1080 pixels wide, so a canvas unit is one
// pixel and the expected rectangles can be read straight from the layout values.
struct LayoutCase {
  const char* name;
  RectSpec rect;
  Rect at_reference;  // window pixels in a 1080 x 1920 window
  Rect at_tall;       // window pixels in a 1080 x 2400 window (a taller phone)
};

// The `TEST_F` tests below use this fixture too but carry no parameter, so `GetParam` may be
// called only from a `TEST_P` body.
class LayoutTest : public UiTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, AnchorsPivotAndSizePlaceTheRectangle) {
  const LayoutCase& c = GetParam();
  GameObject* canvas = MakeCanvas();
  GameObject* g = MakeRect(canvas, "Box", c.rect);
  auto* rt = g->GetComponent<RectTransform>();

  ui_.SetScreenSize({1080, 1920});
  ui_.Layout();
  ExpectRect(rt->screenRect(), c.at_reference);

  // Half the window: everything halves, anchors and all.
  ui_.SetScreenSize({540, 960});
  ui_.Layout();
  const Rect& r = c.at_reference;
  // Scale follows the width, 540 / 1080 = 0.5, and 960 / 0.5 is still 1920 units of height, so the
  // canvas keeps its size in units and only the pixels shrink.
  ExpectRect(rt->screenRect(), {r.x / 2, r.y / 2, r.width / 2, r.height / 2});

  // Same width, more height: the canvas grows taller and the anchors decide who moves.
  ui_.SetScreenSize({1080, 2400});
  ui_.Layout();
  ExpectRect(rt->screenRect(), c.at_tall);
  // The stored layout values never change with the window.
  EXPECT_EQ(rt->anchoredPosition(), c.rect.position);
  EXPECT_EQ(rt->sizeDelta, c.rect.size);
}

// OffCentrePivot shows the whole sum: the anchor is the canvas centre (540, 960 from the bottom),
// the position puts the pivot at (640, 1010), and a pivot of (0.25, 0.75) in 400 x 200 leaves 100
// to its left and 50 above. So x = 540 and y = 1920 - 1060 = 860. In the taller window the 480
// extra units move centred boxes down by 240 and bottom ones by 480, leave top ones in place, and
// add 480 to the stretched one's height.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTest,
    ::testing::Values(
        LayoutCase{"Centered", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}},
                   {440, 910, 200, 100}, {440, 1150, 200, 100}},
        LayoutCase{"TopLeftCorner", {{0, 1}, {0, 1}, {0, 1}, {10, -20}, {100, 50}},
                   {10, 20, 100, 50}, {10, 20, 100, 50}},
        LayoutCase{"BottomRightCorner", {{1, 0}, {1, 0}, {1, 0}, {-30, 40}, {300, 120}},
                   {750, 1760, 300, 120}, {750, 2240, 300, 120}},
        LayoutCase{"StretchedWithMargins", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -40}},
                   {20, 20, 1040, 1880}, {20, 20, 1040, 2360}},
        LayoutCase{"TopBar", {{0, 1}, {1, 1}, {0.5f, 1}, {0, -100}, {-200, 150}},
                   {100, 100, 880, 150}, {100, 100, 880, 150}},
        LayoutCase{"OffCentrePivot", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.25f, 0.75f}, {100, 50}, {400, 200}},
                   {540, 860, 400, 200}, {540, 1100, 400, 200}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, ScreenCanvasIs1080UnitsWideWhateverTheWindow) {
  GameObject* canvas = MakeCanvas();
  auto* c = canvas->GetComponent<Canvas>();
  ui_.SetScreenSize({720, 1600});
  // The width alone sets the scale, and the height in units follows from it: 1600 / (720 / 1080) =
  // 2400.
  EXPECT_FLOAT_EQ(ui_.scaleFactor(), 720.0f / 1080.0f);
  EXPECT_FLOAT_EQ(ui_.canvasSize().x, 1080);
  EXPECT_FLOAT_EQ(ui_.canvasSize().y, 2400);
  EXPECT_FLOAT_EQ(c->screenSize().y, 2400);
  // `rect` is measured from the pivot, here the canvas centre, so its corner is minus half the
  // size.
  EXPECT_EQ(canvas->GetComponent<RectTransform>()->rect(), (Rect{-540, -1200, 1080, 2400}));
  // The pointer's reference pixels are canvas units: the top-right corner maps both ways.
  const Vec2 corner = ui_.ReferenceToScreen({1080, 2400});
  // Reference y grows upward and window y downward, so the top edge is 2400 in one and 0 in the
  // other.
  EXPECT_NEAR(corner.x, 720, 1e-3);
  EXPECT_NEAR(corner.y, 0, 1e-3);
  const Vec2 middle = ui_.ScreenToReference({360, 800});
  EXPECT_NEAR(middle.x, 540, 1e-3);
  EXPECT_NEAR(middle.y, 1200, 1e-3);
}

TEST_F(LayoutTest, OffsetsMoveOneCornerAndKeepTheOther) {
  GameObject* canvas = MakeCanvas();
  GameObject* g = MakeRect(canvas, "Drawer", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
  auto* rt = g->GetComponent<RectTransform>();

  // Each offset is the distance of a corner from its own anchor: the upper right from `anchorMax`,
  // the lower left from `anchorMin`. Setting one must rewrite both `sizeDelta` and the anchored
  // position, or the other corner would move.
  rt->SetOffsetMax({-20, -39.25f});
  rt->SetOffsetMin({94.5f, 1776.3f});
  EXPECT_NEAR(rt->offsetMin().x, 94.5f, 1e-3);
  EXPECT_NEAR(rt->offsetMin().y, 1776.3f, 1e-3);
  EXPECT_NEAR(rt->offsetMax().x, -20, 1e-3);
  EXPECT_NEAR(rt->offsetMax().y, -39.25f, 1e-3);
  // Size and centre follow from the corners: size = parent * (anchor span) + max - min.
  EXPECT_NEAR(rt->rect().width, 1080 - 20 - 94.5f, 1e-3);
  EXPECT_NEAR(rt->rect().height, 1920 - 39.25f - 1776.3f, 1e-3);
  EXPECT_NEAR(rt->sizeDelta.x, -114.5f, 1e-3);
  // With the pivot in the middle, the anchored position is the mean of the two offsets, here
  // 37.25.
  EXPECT_NEAR(rt->anchoredPosition().x, (94.5f - 20) / 2, 1e-3);

  ui_.Layout();
  // The upper offset of -39.25 becomes the distance from the window's top edge. The figures hold
  // only at one pixel per unit in a 1080 x 1920 window.
  ExpectRect(rt->screenRect(), {94.5f, 39.25f, 1080 - 20 - 94.5f, 1920 - 39.25f - 1776.3f});

  // Opening and closing a drawer by its lower offset returns it to the same layout.
  const Vec2 size = rt->sizeDelta;
  const Vec2 pos = rt->anchoredPosition();
  // This lifts the lower edge past the upper one: 1920 - 39.25 - 2034 gives a height of -153.25.
  // The upper corner must still read -39.25, so the negative size has to be kept and not cut to
  // zero.
  rt->SetOffsetMin({94.5f, 2034});
  EXPECT_NEAR(rt->offsetMax().y, -39.25f, 1e-3);
  rt->SetOffsetMin({94.5f, 1776.3f});
  EXPECT_NEAR(rt->sizeDelta.y, size.y, 1e-3);
  EXPECT_NEAR(rt->anchoredPosition().y, pos.y, 1e-3);
}

TEST_F(LayoutTest, SizeWithCurrentAnchorsAccountsForTheParent) {
  GameObject* canvas = MakeCanvas();
  auto* rt = MakeRect(canvas, "Bar", {{0.25f, 0}, {0.75f, 0}, {0.5f, 0}, {0, 0}, {0, 10}})->GetComponent<RectTransform>();
  EXPECT_FLOAT_EQ(rt->rect().width, 540);
  // Axis 0 is the width. The anchors already span half of 1080, so a width of 300 needs a
  // `sizeDelta` of 300 - 540 = -240.
  rt->SetSizeWithCurrentAnchors(0, 300);
  EXPECT_FLOAT_EQ(rt->sizeDelta.x, -240);
  EXPECT_FLOAT_EQ(rt->rect().width, 300);
}

TEST_F(LayoutTest, MovingTheTransformMovesTheAnchoredPositionAndBack) {
  GameObject* canvas = MakeCanvas();
  GameObject* hint = MakeRect(canvas, "Hint", {{0, 1}, {0, 1}, {0.5f, 0.5f}, {100, -100}, {50, 50}});
  auto* rt = hint->GetComponent<RectTransform>();
  // Local position is the anchor reference point (the canvas's top-left corner, from its
  // centre) plus the anchored position.
  EXPECT_EQ(hint->transform().localPosition(), Vec3(-540 + 100, 960 - 100, 0));

  Vec3 p = hint->transform().localPosition();
  hint->transform().SetLocalPosition({p.x + 250, p.y, p.z});
  // The transform and the anchored position are two views of one place. Moving the transform by
  // 250 must show up as 100 + 250 = 350, or the next layout would put the hint back.
  EXPECT_EQ(rt->anchoredPosition(), Vec2(350, -100));
  ui_.Layout();
  EXPECT_NEAR(rt->screenRect().center().x, 350, 1e-3);

  // The other direction: setting y alone updates the transform at once, with no layout between,
  // and keeps the x that was set through the transform.
  rt->SetAnchoredPositionY(-300);
  EXPECT_EQ(hint->transform().localPosition(), Vec3(-540 + 350, 960 - 300, 0));
}

TEST_F(LayoutTest, ChildrenFollowTheirParentsAndItsScale) {
  GameObject* canvas = MakeCanvas();
  GameObject* panel = MakeRect(canvas, "Panel", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {400, 400}});
  // Anchored to the panel's top-right corner.
  GameObject* badge = MakeRect(panel, "Badge", {{1, 1}, {1, 1}, {1, 1}, {0, 0}, {100, 50}});
  ui_.Layout();
  ExpectRect(badge->GetComponent<RectTransform>()->screenRect(), {640, 760, 100, 50});

  // The panel grows about its centred pivot, from 340..740 to 140..940 across. The badge doubles
  // as well and stays in the top-right corner, so its left edge is 940 - 200 = 740.
  panel->transform().SetLocalScale({2, 2, 1});
  ui_.Layout();
  ExpectRect(panel->GetComponent<RectTransform>()->screenRect(), {140, 560, 800, 800});
  ExpectRect(badge->GetComponent<RectTransform>()->screenRect(), {740, 560, 200, 100});
}

TEST_F(LayoutTest, InactiveAndDisabledGraphicsDoNotDraw) {
  GameObject* canvas = MakeCanvas();
  Image* a = ImageOn(canvas, "A");
  Image* b = ImageOn(canvas, "B");
  Image* c = ImageOn(canvas, "C");
  EXPECT_EQ(ui_.BuildDrawList({1080, 1920}).quads.size(), 3u);
  a->gameObject().SetActive(false);
  b->SetEnabled(false);
  EXPECT_EQ(ui_.BuildDrawList({1080, 1920}).quads.size(), 1u);
  c->color.a = 0;  // invisible: not drawn, still hit (see the pointer tests)
  EXPECT_EQ(ui_.BuildDrawList({1080, 1920}).quads.size(), 0u);
  canvas->GetComponent<Canvas>()->SetEnabled(false);
  // The alpha goes back to 1 so that the disabled canvas is the only thing left that can keep C
  // from drawing.
  c->color.a = 1;
  EXPECT_EQ(ui_.BuildDrawList({1080, 1920}).quads.size(), 0u);
}

TEST_F(LayoutTest, ComponentsAddedOrRemovedAtRunTimeAreSeen) {
  GameObject* canvas = MakeCanvas();
  Image* img = ImageOn(canvas, "Icon");
  GameObject* g = &img->gameObject();
  EXPECT_EQ(ui_.BuildDrawList({1080, 1920}).quads.size(), 1u);
  world_.Destroy(img);
  // `Destroy` is deferred, so a frame has to run before the image is really gone from the object.
  world_.Frame();
  EXPECT_EQ(ui_.BuildDrawList({1080, 1920}).quads.size(), 0u);
  auto* label = g->AddComponent<Text>();
  label->text = "ab";
  label->fontSize = 40;
  // One quad for each of the two letters.
  EXPECT_EQ(ui_.BuildDrawList({1080, 1920}).quads.size(), 2u);
  // A button added later tints the graphic already there.
  g->AddComponent<Button>()->interactable = false;
  EXPECT_FLOAT_EQ(ui_.BuildDrawList({1080, 1920}).quads[0].color.a, label->color.a * ColorBlock{}.disabledColor.a);
}

TEST_F(LayoutTest, DrawOrderIsHierarchyOrderThenCanvasOrder) {
  // The canvas with the higher order is made first, so drawing in order of creation would fail the
  // checks below.
  GameObject* top = MakeCanvas("Top", 5);
  GameObject* back = MakeCanvas("Back", 0);
  ImageOn(top, "T", {}, Color::Red());
  GameObject* panel = &ImageOn(back, "Panel", {}, Color::Green())->gameObject();
  ImageOn(panel, "Child", {}, Color::Blue());
  ImageOn(back, "Later", {}, Color::Yellow());
  const auto& quads = ui_.BuildDrawList({1080, 1920}).quads;
  ASSERT_EQ(quads.size(), 4u);
  EXPECT_EQ(quads[0].color, Color::Green());   // back canvas first: lower sorting order
  EXPECT_EQ(quads[1].color, Color::Blue());    // a child right after its parent
  EXPECT_EQ(quads[2].color, Color::Yellow());  // then the later sibling
  EXPECT_EQ(quads[3].color, Color::Red());     // the top canvas over everything
}

TEST_F(LayoutTest, WorldCanvasSitsAtItsProjectionAndFacesTheCamera) {
  GameObject* cam = world_.CreateGameObject("Camera");
  cam->AddComponent<Camera>();
  cam->transform().SetPosition({0, 1, -10});

  GameObject* popup = world_.CreateGameObject("Popup");
  popup->transform().SetPosition({1, 2, 0});
  popup->transform().SetLocalScale({0.01f, 0.01f, 0.01f});
  auto* rt = popup->AddComponent<RectTransform>();
  // At a scale of 0.01, 200 x 100 units cover 2 x 1 world units, which is why the edges are
  // sampled at x = 0 and x = 2 around the popup's x of 1.
  rt->sizeDelta = {200, 100};
  popup->AddComponent<Canvas>()->renderMode = RenderMode::WorldSpace;
  // Stretched over the whole canvas with no margins, so the label's rectangle stands for the
  // canvas's own.
  GameObject* label = MakeRect(popup, "Label", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
  label->AddComponent<Image>();

  const Vec2 screen{540, 960};
  ui_.BuildDrawList(screen);
  const Camera& c = *cam->GetComponent<Camera>();
  const Vec3 centre = c.WorldToScreenPoint({1, 2, 0}, screen);
  const Vec3 left = c.WorldToScreenPoint({0, 2, 0}, screen);   // the canvas is 2 world units wide
  const Vec3 right = c.WorldToScreenPoint({2, 2, 0}, screen);
  const Rect& r = label->GetComponent<RectTransform>()->screenRect();
  EXPECT_NEAR(r.center().x, centre.x, 0.01);
  // `WorldToScreenPoint` counts y from the bottom of the window, so it is flipped before the
  // comparison.
  EXPECT_NEAR(r.center().y, screen.y - centre.y, 0.01);
  EXPECT_NEAR(r.width, right.x - left.x, 0.05);
  EXPECT_NEAR(r.height, r.width / 2, 0.05);

  // Behind the camera, or past its far plane where the scene around it is not drawn: not drawn.
  popup->transform().SetPosition({0, 1, -20});
  EXPECT_TRUE(ui_.BuildDrawList(screen).quads.empty());
  // The camera stands at z = -10, so this is `farClipPlane` + 11 away from it. The position tried
  // after it is `farClipPlane` - 10 away, just inside, and proves that the popup can come back.
  popup->transform().SetPosition({0, 1, c.farClipPlane + 1});
  EXPECT_TRUE(ui_.BuildDrawList(screen).quads.empty());
  popup->transform().SetPosition({0, 1, c.farClipPlane - 20});
  EXPECT_FALSE(ui_.BuildDrawList(screen).quads.empty());
}

// A sign or popup in the scene made after the interface, even with a higher sorting order, stays
// beneath every screen panel: drawn first, and never the one a press lands on.
TEST_F(LayoutTest, WorldCanvasesDrawAndHitBeneathScreenCanvases) {
  GameObject* cam = world_.CreateGameObject("Camera");
  cam->AddComponent<Camera>();
  cam->transform().SetPosition({0, 0, -10});
  GameObject* screen = MakeCanvas("Screen", 0);
  Image* panel = ImageOn(screen, "Panel", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}}, Color(0, 0, 1, 1));

  GameObject* sign = world_.CreateGameObject("Sign");
  sign->transform().SetLocalScale({0.01f, 0.01f, 0.01f});
  sign->AddComponent<RectTransform>()->sizeDelta = {300, 100};
  Canvas* sign_canvas = sign->AddComponent<Canvas>();
  sign_canvas->renderMode = RenderMode::WorldSpace;
  sign_canvas->sortingOrder = 50;
  Image* label = ImageOn(sign, "Label", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}}, Color(1, 0, 0, 1));

  const UiDrawList& list = ui_.BuildDrawList({1080, 1920});
  ASSERT_EQ(list.quads.size(), 2u);
  EXPECT_EQ(list.quads[0].color, label->color);
  EXPECT_EQ(list.quads[1].color, panel->color);
  // The sign is at the origin, straight ahead of the camera, so it covers the window's centre just
  // as the panel does. The press therefore has two candidates, and the panel must win.
  EXPECT_EQ(ui_.Raycast({540, 960}), &panel->gameObject());
}

struct SafeCase {
  const char* name;
  Vec3 at;  // where the popup floats, seen from a camera at the origin looking down +z
};

class SafeAreaTest : public UiTest, public ::testing::WithParamInterface<SafeCase> {};

TEST_P(SafeAreaTest, APopupThatKeepsInsideIsSlidBackWhole) {
  GameObject* cam = world_.CreateGameObject("Camera");
  cam->AddComponent<Camera>();
  GameObject* popup = world_.CreateGameObject("Popup");
  popup->transform().SetPosition(GetParam().at);
  popup->transform().SetLocalScale({0.01f, 0.01f, 0.01f});
  // This makes the popup 4.2 x 1.2 world units. In the Left case it is centred at x = -4.2 and so
  // reaches from -6.3 to -2.1.
  popup->AddComponent<RectTransform>()->sizeDelta = {420, 120};
  Canvas* canvas = popup->AddComponent<Canvas>();
  canvas->renderMode = RenderMode::WorldSpace;
  GameObject* label = MakeRect(popup, "Label", {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
  label->AddComponent<Image>();
  const Vec2 screen{540, 960};
  // The hundredth of a pixel of slack keeps float rounding from counting as outside when the popup
  // is pushed right up against an edge.
  const auto inside = [](const Rect& r, const Rect& area) {
    return r.x >= area.x - 0.01f && r.y >= area.y - 0.01f && r.x + r.width <= area.x + area.width + 0.01f &&
           r.y + r.height <= area.y + area.height + 0.01f;
  };

  ui_.BuildDrawList(screen);
  // Kept as a copy, because the second build lays the label out again and its width is compared
  // with this one.
  const Rect loose = label->GetComponent<RectTransform>()->screenRect();
  // Without this check, a popup that already fitted would pass the test without being moved at
  // all.
  EXPECT_FALSE(inside(loose, ui_.safeArea())) << "the case must cross an edge";

  canvas->keepInsideSafeArea = true;
  ui_.BuildDrawList(screen);
  const Rect kept = label->GetComponent<RectTransform>()->screenRect();
  EXPECT_TRUE(inside(kept, ui_.safeArea())) << kept.x << "," << kept.y << " " << kept.width << "x" << kept.height;
  EXPECT_NEAR(kept.width, loose.width, 0.01f) << "moved, not squeezed";
}

INSTANTIATE_TEST_SUITE_P(Edges, SafeAreaTest,
                         ::testing::Values(SafeCase{"Left", {-4.2f, 0, 10}}, SafeCase{"Right", {4.6f, 0, 10}},
                                           SafeCase{"Top", {0, 9.2f, 10}}, SafeCase{"TopLeftCorner", {-4.4f, 9.0f, 10}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A plate keeps its corners at their authored size however it is stretched: nine quads, the
// corners `sliceBorder` canvas units square, only the middle stretching.
TEST_F(LayoutTest, ASlicedImageKeepsItsCornersAndStretchesItsMiddle) {
  GameObject* canvas = MakeCanvas();
  Image* plate = ImageOn(canvas, "Plate", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {600, 100}});
  auto texture = std::make_shared<Texture2D>();
  texture->width = 96;
  texture->height = 96;
  plate->sprite = MakeSprite(texture);
  plate->type = ImageType::Sliced;
  // The border counts both as canvas units on the plate and as pixels in the texture, hence a
  // corner 40 units wide that ends at u = 40 / 96.
  plate->sliceBorder = 40;
  const UiDrawList& list = ui_.BuildDrawList({1080, 1920});
  ASSERT_EQ(list.quads.size(), 9u);
  const UiQuad& corner = list.quads[0];
  EXPECT_NEAR(corner.max.x - corner.min.x, 40, 0.01f);
  EXPECT_NEAR(corner.max.y - corner.min.y, 40, 0.01f);
  EXPECT_NEAR(corner.uv_max.x, 40.0f / 96.0f, 1e-4f);
  // The quads run through a three by three grid, so index 4 is the centre: 600 - 2 * 40 = 520 wide
  // and 100 - 2 * 40 = 20 high.
  const UiQuad& middle = list.quads[4];
  EXPECT_NEAR(middle.max.x - middle.min.x, 520, 0.01f);
  EXPECT_NEAR(middle.max.y - middle.min.y, 20, 0.01f);
  // Too short for two full edges: each edge takes half the height.
  plate->GetComponent<RectTransform>()->sizeDelta = {600, 50};
  // The return value can be dropped because `list` refers to the same draw list, which each build
  // fills again. `corner` and `middle` point into its old contents, so the check indexes the list
  // afresh.
  ui_.BuildDrawList({1080, 1920});
  EXPECT_NEAR(list.quads[0].max.y - list.quads[0].min.y, 25, 0.01f);
}

}  // namespace
}  // namespace ar::test
