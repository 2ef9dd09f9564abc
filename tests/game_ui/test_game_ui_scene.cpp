// What the shipped game scene must hold for the scripts that find things by position: the order
// of its roots, the runner's children and references, and the child indices the interface uses.
#include <gtest/gtest.h>

#include <string>

#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "game/FollowCam.h"
#include "game_ui_fixture.h"

namespace game_ui_test {
namespace {

// Loads the shipped scene afresh in each test and reads it through the runner, the manager and the
// interface, which must already be wired to each other. Most checks go by child index or list
// position, so reordering objects in the scene breaks them even when nothing is missing. Two tests
// also let time pass: one switches a camera rig on after moving the runner, the other watches the
// floor material scroll. An ASSERT stands where later lines would dereference or index the value,
// an EXPECT where the test can carry on.
TEST_F(GameUiScene, TheGameManagerComesFirstAndCarriesTheInterfaceAndItsAudioSource) {
  Load();
  const auto roots = world->RootObjects();
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots.front()->name(), "Game_Manager");
  ASSERT_NE(Game_Manager::instance.get(), nullptr);
  EXPECT_EQ(&Game_Manager::instance->gameObject(), roots.front());
  EXPECT_EQ(&Ui().gameObject(), roots.front());
  EXPECT_NE(roots.front()->GetComponentByName("AudioSource"), nullptr);
  EXPECT_GE(Manager()._clip.size(), 4u);
  EXPECT_EQ(Manager().Player.get(), world->FindWithTag("Player"));
}

TEST_F(GameUiScene, TheRunnerHasItsCartModelsEffectsCharacterAndCameraRigs) {
  Load();
  Player_Move& p = Runner();
  EXPECT_TRUE(p.CompareTag("Player"));
  ar::Transform* cart = p.transform().GetChild(0);
  ASSERT_NE(cart, nullptr);
  int models = 0;
  // The && chain adds 1 only when the child exists and has a renderer, so a missing child lowers
  // the count instead of being dereferenced.
  for (int i = 0; i < 3; ++i) models += cart->GetChild(i) && cart->GetChild(i)->gameObject().GetComponent<ar::MeshRenderer>();
  EXPECT_EQ(models, 3);
  ASSERT_TRUE(p.Products_Group);
  EXPECT_TRUE(p.Products_Group->IsChildOf(p.transform()));
  EXPECT_GE(p._effect.size(), 5u);
  for (const auto& e : p._effect) EXPECT_TRUE(e);
  ASSERT_FALSE(p._animator.empty());
  EXPECT_TRUE(p._animator[0]);
  ASSERT_GE(p.Cam_List.size(), 5u);
  int following = 0;
  for (const auto& rig : p.Cam_List) {
    ASSERT_TRUE(rig);
    EXPECT_NE(rig->GetComponent<ar::Camera>(), nullptr) << rig->name();
    // Counts rigs that find a FollowCam by searching up the hierarchy, so the component may sit on
    // a parent; with five rigs, one may do without it.
    following += rig->GetComponentInParent<FollowCam>() != nullptr;
  }
  EXPECT_GE(following, 4);
  EXPECT_NE(p.Cam_List[0]->GetComponent<FollowCam>(), nullptr);
  EXPECT_TRUE(p.Cam_List[0]->activeSelf());
  // Only rig 0 may start switched on; a second active rig would mean two cameras at once.
  for (size_t i = 1; i < p.Cam_List.size(); ++i) EXPECT_FALSE(p.Cam_List[i]->activeSelf()) << i;
  // At rest the runner faces back down the track: advancing in its own axes moves it along +z.
  EXPECT_NEAR(p.transform().eulerAngles().y, 180.0f, 1e-3f);
}

TEST_F(GameUiScene, AFinaleCameraSwitchedOnFarDownTheTrackKeepsItsAuthoredOffset) {
  Load();
  Player_Move& p = Runner();
  ar::GameObject& rig = *p.Cam_List[2];
  // Taken before the runner moves, while the rig still stands where the scene placed it.
  const ar::Vec3 authored = rig.transform().position() - p.transform().position();
  p.transform().SetPosition({0, 0, 250});
  // The frame passes before Cam_On, so the runner's jump happens while the rig is still off.
  Frames(1);
  p.Cam_On(2);
  Frames(2);
  EXPECT_TRUE(rig.activeInHierarchy());
  EXPECT_FALSE(p.Cam_List[0]->activeSelf());
  // The offset is added to the runner's new z: an authored z of -6 would put the rig at 244. The
  // runner's y is 0, so the rig's height must equal the offset itself.
  EXPECT_NEAR(rig.transform().position().z, 250 + authored.z, 1e-3f);
  EXPECT_NEAR(rig.transform().position().y, authored.y, 1e-3f);
}

TEST_F(GameUiScene, TheFloorIsDrawnWithTheMaterialTheManagerScrolls) {
  Load();
  ar::MeshRenderer* floor = At("Floor").GetComponent<ar::MeshRenderer>();
  ASSERT_NE(floor, nullptr);
  ASSERT_TRUE(Manager().Tiling_Mat);
  // Compares pointers, since scrolling a copy of the material would leave the drawn floor still.
  EXPECT_EQ(floor->sharedMaterial.get(), Manager().Tiling_Mat.get());
  const float before = Manager().Tiling_Mat->GetTextureOffset("_MainTex").y;
  Seconds(0.5);
  // The offset falls by one unit a second, so half a second takes off 0.5; the tolerance leaves
  // room for frame steps.
  EXPECT_NEAR(Manager().Tiling_Mat->GetTextureOffset("_MainTex").y, before - 0.5f, 0.02f);
}

TEST_F(GameUiScene, TheInterfaceHasEveryChildWhereTheScriptsLookForIt) {
  Load();
  ar::Transform& ready = At(kReady).transform();
  for (int i = 0; i < 3; ++i) {
    ar::Transform* button = ready.GetChild(i);
    ASSERT_NE(button, nullptr);
    EXPECT_NE(button->gameObject().GetComponent<ar::Button>(), nullptr) << i;
    for (int label = 0; label < 2; ++label) {
      ASSERT_NE(button->GetChild(label), nullptr);
      EXPECT_NE(button->GetChild(label)->gameObject().GetComponent<ar::Text>(), nullptr) << i << "/" << label;
    }
  }
  ASSERT_NE(ready.GetChild(7), nullptr);
  EXPECT_NE(ready.GetChild(7)->GetChild(1), nullptr);

  ar::Transform& end = At(kEnd).transform();
  // Child 5 holds the clear's confetti, its pieces made by the interface.
  ASSERT_EQ(end.childCount(), 6);
  // The exact child count asserted above makes indices 1 to 5 valid here.
  EXPECT_EQ(end.GetChild(5)->childCount(), UI_Manager::kConfettiPieces);
  EXPECT_NE(end.GetChild(1)->GetChild(1), nullptr);  // failed title
  EXPECT_NE(end.GetChild(2)->GetChild(0), nullptr);  // result content
  EXPECT_NE(end.GetChild(3)->gameObject().GetComponent<ar::Button>(), nullptr);
  EXPECT_NE(end.GetChild(4)->gameObject().GetComponent<ar::Button>(), nullptr);
  EXPECT_TRUE(Ui().Ending_Money_Text->transform().IsChildOf(*end.GetChild(2)->GetChild(0)));

  for (const char* toggle : {kSoundButton, kVibButton}) {
    EXPECT_EQ(At(toggle).transform().GetChild(0)->gameObject().name(), "On") << toggle;
  }
  // The skin shop's layout is in place for the shop: four skin buttons with picture, frame and
  // video button, and the two page buttons.
  ASSERT_EQ(Ui().Skin_Button.size(), 4u);
  for (const auto& b : Ui().Skin_Button) {
    ASSERT_TRUE(b);
    EXPECT_EQ(b->transform().parent(), Ui().Skin_Panel->transform().GetChild(0));
    EXPECT_NE(b->transform().GetChild(2)->gameObject().GetComponent<ar::Button>(), nullptr);
  }
  EXPECT_EQ(Ui().Page_Button.size(), 2u);
  // One model per skin: four buttons on each of two pages.
  EXPECT_EQ(Ui().Skin_Product_Group->childCount(), 8);
}

}  // namespace
}  // namespace game_ui_test
