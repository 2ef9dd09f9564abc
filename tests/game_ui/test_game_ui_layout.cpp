// The shipped interface at the reference resolution (1080 x 1920), checked on the interface model
// without a window: no text runs out of its rectangle, panels that share the screen do not cover
// each other, no label in the scene draws over a panel, and a money popup stays inside the safe
// area wherever it floats.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/pool.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "game/FloatingText.h"
#include "toolkit/LumoraSettings.h"
#include "game_ui_fixture.h"

namespace game_ui_test {
namespace {

constexpr ar::Vec2 kReference{1080, 1920};

std::string PathOf(const ar::GameObject& g) {
  std::string path = g.name();
  for (const ar::Transform* t = g.transform().parent(); t; t = t->parent()) path = t->gameObject().name() + "/" + path;
  return path;
}

bool Inside(const ar::Rect& r, const ar::Rect& area) {
  constexpr float kSlack = 0.5f;  // a hair of float error, a fraction of a window pixel
  return r.x >= area.x - kSlack && r.y >= area.y - kSlack && r.x + r.width <= area.x + area.width + kSlack &&
         r.y + r.height <= area.y + area.height + kSlack;
}

bool Overlap(const ar::Rect& a, const ar::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The texts of `root` whose ink is wider or taller than their rectangle, one line each.
std::string Overflowing(const ar::GameObject& root) {
  std::string out;
  for (const ar::Text* t : root.GetComponentsInChildren<ar::Text>()) {
    const auto* rt = t->gameObject().GetComponent<ar::RectTransform>();
    if (!rt || t->text.empty()) continue;
    const ar::Rect r = rt->rect();
    const float wrap = t->horizontalOverflow == ar::HorizontalWrapMode::Wrap ? r.width : 0.0f;
    const ar::Vec2 ink = ar::MeasureText(t->text, static_cast<float>(t->fontSize), &t->drawnFont(), wrap);
    if (ink.x > r.width + 0.5f || ink.y > r.height + 0.5f) {
      out += PathOf(t->gameObject()) + " \"" + t->text + "\": " + std::to_string(ink.x) + " x " +
             std::to_string(ink.y) + " in " + std::to_string(r.width) + " x " + std::to_string(r.height) + "\n";
    }
  }
  return out;
}

class GameUiLayout : public GameUiScene {
 protected:
  void SetUp() override {
    Load();
    ui_system->SetScreenSize(kReference);
  }

  // The longest figures a player can reach: a big wallet, a high stage, dear upgrades, a big score.
  void WorstCaseContent() {
    Player_Move& p = Runner();
    p.Stage_Level = 99;
    p.Money_Level = 49;
    p.Fever_Level = 4;
    p.Magnet_Level = 9;
    Ui().Resetting();
    Ui().SetPrice();
    p.Money = 9'999'999;
    Ui()._tempMoney = 9'999'999;
    Seconds(1);  // the wallet has counted up, the score text is rewritten
  }

  // Every panel and every part of it shown at once.
  void ShowAll(ar::GameObject& g) {
    g.SetActive(true);
    for (ar::Transform* c : g.transform().children()) ShowAll(c->gameObject());
  }

  ar::Rect ScreenRect(std::string_view path) {
    ui_system->Layout();
    return RectAt(path).screenRect();
  }
};

TEST_F(GameUiLayout, EveryTextFitsItsRectangleWithTheLongestFiguresItCanShow) {
  WorstCaseContent();
  ar::GameObject& canvas = At("Canvas");
  ShowAll(canvas);
  ui_system->Layout();
  EXPECT_EQ(Overflowing(canvas), "");

  // The popup with the biggest sale a finale pays.
  ar::GameObject* popup = ar::Instantiate(*world, "UI/Money_Popup");
  ASSERT_NE(popup, nullptr) << Errors();
  popup->GetComponent<FloatingText>()->Cost = 999'999;
  world->Frame();
  EXPECT_EQ(Overflowing(*popup), "");
}

struct PairCase {
  const char* screen;  // what is on screen: "start", "drawer", "run", "shop", "cleared", "failed"
  const char* a;
  const char* b;
  bool inside;  // a lies inside b (else: a and b do not overlap)
};

class GameUiPanels : public GameUiLayout, public ::testing::WithParamInterface<PairCase> {
 protected:
  void Show(std::string_view screen) {
    if (screen == "drawer") Ui().SettingOnOff();
    if (screen == "run") {
      ASSERT_TRUE(Click(kReady)) << last_refusal;
    }
    if (screen == "shop") Ui().Skin_PanelOnOff();
    if (screen == "cleared" || screen == "failed") {
      Ui().Ending_Panel(screen == "cleared");
      Seconds(Ui().Ending_Panel_Interval + 3.2);
    }
    Frames(1);
  }
};

TEST_P(GameUiPanels, PartsThatShareAScreenKeepTheirPlaces) {
  const PairCase& c = GetParam();
  Show(c.screen);
  const ar::Rect a = ScreenRect(c.a);
  const ar::Rect b = ScreenRect(c.b);
  ASSERT_TRUE(Active(c.a) && Active(c.b)) << c.a << " and " << c.b << " on the " << c.screen << " screen";
  if (c.inside) {
    EXPECT_TRUE(Inside(a, b)) << c.a << " should lie inside " << c.b;
  } else {
    EXPECT_FALSE(Overlap(a, b)) << c.a << " covers " << c.b;
  }
  EXPECT_TRUE(Inside(a, ui_system->safeArea())) << c.a << " leaves the safe area";
}

constexpr const char* kWalletPlate = "Canvas/Money_Plate";
constexpr const char* kTitle = "Canvas/Base_UI_Panel/Ready_Panel/Title_Plate";
constexpr const char* kShopButton = "Canvas/Base_UI_Panel/Ready_Panel/Skin_Shop_Button";
constexpr const char* kHold = "Canvas/Base_UI_Panel/Ready_Panel/Hold_Text";
constexpr const char* kShopHolder = "Canvas/Base_UI_Panel/Skin_Panel/Skin_Buttons";

INSTANTIATE_TEST_SUITE_P(
    Screens, GameUiPanels,
    ::testing::Values(
        PairCase{"start", kWalletPlate, kTitle, false}, PairCase{"start", kWalletPlate, kShopButton, false},
        PairCase{"start", kTitle, kShopButton, false}, PairCase{"start", kHold, kTitle, false},
        PairCase{"start", kMoneyButton, kMagnetButton, false},
        PairCase{"drawer", kDrawer, kTitle, false}, PairCase{"drawer", kDrawer, kWalletPlate, false},
        PairCase{"run", kWalletPlate, "Canvas/InGame_Panel/Level_Plate", false},
        PairCase{"run", "Canvas/InGame_Panel/Level_Text", "Canvas/InGame_Panel/Level_Plate", true},
        PairCase{"run", "Canvas/InGame_Panel/Level_Plate", "Canvas/InGame_Panel/Race_Slider", false},
        PairCase{"run", "Canvas/InGame_Panel/Race_Slider", "Canvas/InGame_Panel/Fever_Slider", false},
        PairCase{"shop", "Canvas/Base_UI_Panel/Skin_Panel/Next_Page", kShopHolder, true},
        PairCase{"shop", "Canvas/Base_UI_Panel/Skin_Panel/Close_Button", kShopHolder, true},
        PairCase{"shop", "Canvas/Base_UI_Panel/Skin_Panel/Title_Text", kShopHolder, true},
        PairCase{"shop", kWalletPlate, kShopHolder, false},
        PairCase{"cleared", "Canvas/End_Panel/Banner", "Canvas/End_Panel/Result_Box", false},
        PairCase{"cleared", "Canvas/End_Panel/Next_Button", "Canvas/End_Panel/Result_Box", false},
        PairCase{"cleared", kWalletPlate, "Canvas/End_Panel/Banner", false},
        PairCase{"failed", "Canvas/End_Panel/Retry_Button", "Canvas/End_Panel/Result_Box", false}),
    [](const auto& info) {
      std::string name = std::string(info.param.screen) + "_" + std::to_string(info.index);
      return name;
    });

// The audio ad's logo comes up after an interstitial, over the result panel, where the shipped
// settings place it on the screen (points of a 360-point-wide phone, three canvas units each).
TEST_F(GameUiLayout, TheAudioAdsLogoKeepsClearOfTheResultPanel) {
  std::ifstream in(std::string(AR_TEST_ASSETS) + "/LumoraSettings/LumoraSettings.json");
  auto settings = Tarvik::LumoraSettings::FromJson(nlohmann::json::parse(in), "LumoraSettings.json", &log);
  ASSERT_NE(settings, nullptr);
  const Tarvik::PlayOnPosition& at = settings->adSettings.playOnPosition;
  static const ar::Vec2 kAnchors[9] = {{0, 0}, {0.5f, 0}, {1, 0}, {0, 0.5f}, {0.5f, 0.5f},
                                       {1, 0.5f}, {0, 1}, {0.5f, 1}, {1, 1}};  // window y down
  const ar::Vec2 anchor = kAnchors[static_cast<int>(at.playOnLogoAnchor)];
  const float side = 3.0f * static_cast<float>(at.playOnLogoSize);
  const ar::Vec2 point = anchor * kReference + 3.0f * ar::Vec2(at.playOnLogoOffset.x, at.playOnLogoOffset.y);
  const ar::Rect logo{point.x - anchor.x * side, point.y - anchor.y * side, side, side};

  Ui().Ending_Panel(true);
  Seconds(Ui().Ending_Panel_Interval + 3.2);
  for (const char* part : {"Canvas/End_Panel/Banner", "Canvas/End_Panel/Result_Box", "Canvas/End_Panel/Next_Button",
                           "Canvas/Money_Plate"}) {
    EXPECT_FALSE(Overlap(logo, ScreenRect(part))) << "the logo covers " << part;
  }
  EXPECT_TRUE(Inside(logo, ui_system->safeArea()));
}

// The signs over the aisle ("Apple", "GOAL") are canvases in the scene, built after the
// interface; they must draw beneath the shop, never over it.
TEST_F(GameUiLayout, NoLabelInTheSceneDrawsOverAPanel) {
  Ui().Skin_PanelOnOff();
  Frames(1);
  ui_system->Layout();
  const auto in_world = [](const ar::Graphic& g) {
    const ar::Canvas* root = nullptr;
    for (const ar::Transform* t = &g.transform(); t; t = t->parent()) {
      if (const auto* c = t->gameObject().GetComponent<ar::Canvas>()) root = c;
    }
    return root && root->renderMode == ar::RenderMode::WorldSpace;
  };
  size_t world_labels = 0;
  size_t last_world = 0;
  size_t first_screen = ui_system->elementCount();
  for (size_t i = 0; i < ui_system->elementCount(); ++i) {
    const ar::Graphic* g = ui_system->elementGraphic(i);
    if (in_world(*g)) {
      ++world_labels;
      last_world = i;
    } else if (first_screen == ui_system->elementCount()) {
      first_screen = i;
    }
  }
  ASSERT_GT(world_labels, 0u) << "the stage has signs";
  EXPECT_LT(last_world, first_screen);
}

// Wherever the runner is when it earns (at the side of the aisle, close under the camera), its
// popup is drawn whole inside the safe area.
TEST_F(GameUiLayout, AMoneyPopupNeverLeavesTheSafeArea) {
  const ar::Camera* cam = ar::Camera::Main(*world);
  ASSERT_NE(cam, nullptr);
  Runner().PopUp_Text(65'200);
  world->Frame();
  std::vector<FloatingText*> popups = world->FindObjectsOfType<FloatingText>();
  ASSERT_EQ(popups.size(), 1u);
  ar::Transform& popup = popups[0]->transform();
  ar::GameObject& label = popups[0]->_text->gameObject();
  const ar::Vec3 eye = cam->transform().position();
  for (const ar::Vec3 offset : {ar::Vec3(-9, 0, 12), ar::Vec3(9, 0, 12), ar::Vec3(0, 12, 8), ar::Vec3(-4, -3, 9)}) {
    popup.SetPosition(eye + cam->transform().rotation() * offset);
    ui_system->Layout();
    const ar::Rect r = label.GetComponent<ar::RectTransform>()->screenRect();
    EXPECT_TRUE(Inside(r, ui_system->safeArea())) << offset.x << "," << offset.y << "," << offset.z;
  }
}

}  // namespace
}  // namespace game_ui_test
