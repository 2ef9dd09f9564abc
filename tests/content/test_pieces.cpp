// The content other code loads by name: a product mesh for every shelf kind, a product-load
// template for every gate kind, and the money popup.
#include "content_fixture.h"
#include "engine/assets.h"
#include "engine/render/mesh.h"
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
