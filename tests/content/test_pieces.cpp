// The content other code loads by name: a product mesh for every shelf kind, a product-load
// template for every gate kind, and the money popup.
#include "content_fixture.h"
#include "engine/assets.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/ui/text.h"
#include "game/Adder.h"
#include "game/FloatingText.h"
#include "game/Product.h"

namespace content_test {
namespace {

TEST_F(ContentTest, EveryShelfKindHasItsProductMesh) {
  for (const char* kind : EnumNames<Product::ProductType>::names) {
    const MeshPtr mesh = app->assets->Load<Mesh>(std::string("Mesh/Product/") + kind);
    ASSERT_NE(mesh, nullptr) << kind << "\n" << Errors();
    EXPECT_GT(mesh->vertices().size(), 0u) << kind;
  }
}

TEST_F(ContentTest, EveryGateKindHasAProductLoadWhoseFirstChildShowsAMesh) {
  for (size_t i = 0; i < EnumNames<Adder::Product_State>::names.size(); ++i) {
    const std::string path = Adder::TemplatePath(static_cast<Adder::Product_State>(i));
    GameObject* load = Instantiate(world(), path);
    ASSERT_NE(load, nullptr) << path << "\n" << Errors();
    Transform* first = load->transform().GetChild(0);
    ASSERT_NE(first, nullptr) << path;
    auto* filter = first->gameObject().GetComponent<MeshFilter>();
    ASSERT_NE(filter, nullptr) << path;
    EXPECT_NE(filter->sharedMesh, nullptr) << path;
  }
}

// A gate stacks load n at height n in a cart, so a load must be a layer one unit deep that starts
// on the basket's floor: the first sits in the basket and every next one rests on the last,
// with no gap to float in, and none spills over the basket's sides.
TEST_F(ContentTest, EveryProductLoadIsALayerOneUnitDeepOnTheBasketFloor) {
  constexpr float kBasketFloor = 0.475f;  // top of the basket's floor, in the cart
  for (size_t i = 0; i < EnumNames<Adder::Product_State>::names.size(); ++i) {
    const std::string path = Adder::TemplatePath(static_cast<Adder::Product_State>(i));
    GameObject* load = Instantiate(world(), path);
    ASSERT_NE(load, nullptr) << path << "\n" << Errors();
    Vec3 lo(1e9f), hi(-1e9f);
    for (auto* r : load->GetComponentsInChildren<MeshRenderer>()) {
      lo = glm::min(lo, r->bounds().min());
      hi = glm::max(hi, r->bounds().max());
    }
    SCOPED_TRACE(path + " spans x " + std::to_string(lo.x) + " ... " + std::to_string(hi.x) + ", y " +
                 std::to_string(lo.y) + " ... " + std::to_string(hi.y) + ", z " + std::to_string(lo.z) + " ... " +
                 std::to_string(hi.z));
    EXPECT_NEAR(lo.y, kBasketFloor, 0.06f) << path << " does not sit on the basket's floor";
    EXPECT_GE(hi.y, kBasketFloor + 0.85f) << path << " leaves a gap under the next load";
    EXPECT_LE(hi.y, kBasketFloor + 1.05f) << path << " pushes into the next load";
    EXPECT_LE(std::max(-lo.x, hi.x), 0.55f) << path << " spills over the basket's sides";
    EXPECT_LE(std::max(-lo.z, hi.z), 0.72f) << path << " spills over the basket's ends";
    world().DestroyImmediate(load);
  }
}

TEST_F(ContentTest, TheMoneyPopupShowsItsAmountAndGoes) {
  Runner();  // the game manager and a camera for the popup's canvas
  GameObject* popup = Instantiate(world(), "UI/Money_Popup");
  ASSERT_NE(popup, nullptr) << Errors();
  popup->GetComponent<FloatingText>()->Cost = 52.5f;
  Ref<GameObject> alive(popup);
  world().Frame();
  Transform* label = popup->transform().Find("Canvas/Panel/Text");
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(label, popup->transform().GetChild(0)->GetChild(0)->GetChild(0)) << "the label must be at 0/0/0";
  EXPECT_EQ(label->gameObject().GetComponent<Text>()->text, "+52.5");
  world().RunFrames(70);
  EXPECT_FALSE(static_cast<bool>(alive)) << "still there after its second";
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace content_test
