/*
 * Checks how products look, collide, get picked up by carts and go back on display, and how
 * shelves reset and re-dress their children. A test calls Start, builds objects with the fixture's
 * helpers, moves time on with Frames or Seconds, and then reads the components back. Settings that
 * count at birth or on a product's first frame, such as the magnet level, are written before that
 * point. Taken products end up as children of a cart and in the runner's Products_Queue. Switching
 * an object off and on is what sets off its reset.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game_fixture.h"
#include "game/Shelf.h"

namespace game_test {
namespace {

using PT = Product::ProductType;

// Dereferences without a check, so it may only be given an object that carries a Product.
Product& P(GameObject* g) { return *g->GetComponent<Product>(); }

// Three different names let a test tell which index was used: 4 gives the caller's name, 6 gives
// "Box", the rest "Ball". The fixed indices need kKinds to be at least 7.
std::vector<std::string> Paths(const char* name) {
  std::vector<std::string> p(Product::kKinds, "Ball");
  p[4] = name;
  p[6] = "Box";
  return p;
}
// Each kind gets its own price, so a cost shows which index was read: index 4 costs 50 and index 6
// costs 70.
std::vector<int32_t> Costs() {
  std::vector<int32_t> c;
  for (int i = 0; i < Product::kKinds; ++i) c.push_back(10 * (i + 1));
  return c;
}

// The expected trigger is the level added to each side of 3 x 7 x 3; level 3 gives 6 x 10 x 6.
struct MagnetCase {
  int level;
  Vec3 trigger;
};

class MagnetReach : public GameTest, public ::testing::WithParamInterface<MagnetCase> {};

TEST_P(MagnetReach, TriggerBoxGrowsWithTheMagnetLevel) {
  Start();
  runner->Magnet_Level = GetParam().level;
  // The level is already set here, because the box is sized during the product's first frame.
  GameObject* g = MakeProduct(Vec3(6, 0, 20), 10);
  Frames(1);
  BoxCollider* box = P(g).FirstBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isTrigger());
  EXPECT_EQ(box->size(), GetParam().trigger);
}

// The level becomes part of the test name, where gtest takes only letters, digits and underscores,
// so a negative level would need another way of being written.
INSTANTIATE_TEST_SUITE_P(Table, MagnetReach,
                         ::testing::Values(MagnetCase{0, {3, 7, 3}}, MagnetCase{3, {6, 10, 6}},
                                           MagnetCase{10, {13, 17, 13}}),
    [](const auto& info) { return "MagnetLevel" + std::to_string(info.param.level); });

TEST_F(GameTest, PhysicalColliderFollowsTheKind) {
  Start();
  struct Case {
    PT kind;
    const char* mesh;
    Collider::Shape shape;
    float radius;  // spheres only
  };
  const Case cases[] = {
      {PT::Apple, "Mesh/Product/Ball", Collider::Shape::Sphere, 0.6f},     // 0.9 x 0.5 is below 0.6
      {PT::Melon, "Mesh/Product/BigBall", Collider::Shape::Sphere, 0.9f},  // 0.9 x 1.0
      {PT::Milk, "Mesh/Product/Box", Collider::Shape::Box, 0},
      {PT::Box_S2, "Mesh/Product/Box", Collider::Shape::Box, 0},
      {PT::Coke, "Mesh/Product/Can", Collider::Shape::Capsule, 0},
      {PT::Sprite, "Mesh/Product/Can", Collider::Shape::Capsule, 0},
  };
  for (const Case& c : cases) {
    GameObject* g = MakeProduct(Vec3(6, 0, 20), 10, nullptr, "Product", c.kind, c.mesh);
    P(g)._colType = Product::ColliderType::Mesh;  // overruled by the rule for kinds 0..14
    Frames(1);
    const auto colliders = g->GetComponents<Collider>();
    // One collider is the trigger box and the other the physical one. The checks below rely on the
    // physical collider being second in the list.
    ASSERT_EQ(colliders.size(), 2u) << static_cast<int>(c.kind);
    EXPECT_EQ(colliders[1]->shape(), c.shape) << static_cast<int>(c.kind);
    EXPECT_FALSE(colliders[1]->isTrigger());
    // Only spheres have a radius to compare, and the downcast needs a SphereCollider, so boxes and
    // capsules skip this step.
    if (c.shape == Collider::Shape::Sphere) {
      EXPECT_NEAR(static_cast<SphereCollider*>(colliders[1])->radius(), c.radius, 1e-4f);
    }
  }
  // Beyond the fifteen kinds the authored collider kind stands: a convex mesh.
  GameObject* odd = MakeProduct(Vec3(6, 0, 20), 10, nullptr, "Odd", static_cast<PT>(20), "Mesh/Product/Box");
  P(odd)._colType = Product::ColliderType::Mesh;
  Frames(1);
  auto* mc = odd->GetComponent<MeshCollider>();
  ASSERT_NE(mc, nullptr);
  EXPECT_TRUE(mc->convex());
  // The collider must use the very mesh that the filter shows, not merely one of the same shape.
  EXPECT_EQ(mc->sharedMesh(), odd->GetComponent<MeshFilter>()->sharedMesh);
}

TEST_F(GameTest, SetChangeRedressesFromTheResourceFolder) {
  Start();
  runner->Magnet_Level = 1;
  GameObject* g = MakeProduct(Vec3(6, 0, 20), 10, nullptr, "Product", PT::Lemon);
  Product& p = P(g);
  p.Use_String = true;
  p.ProductMesh_Path = Paths("BigBall");
  p.ProductCost = Costs();
  // Kept for comparing addresses only; after SetChange this pointer must not be dereferenced.
  BoxCollider* old_box = p.FirstBox();
  p.SetChange(6);
  EXPECT_EQ(g->GetComponent<MeshFilter>()->sharedMesh, assets->Load<Mesh>("Mesh/Product/Box"));
  // The price comes from index 6 of Costs: 10 x (6 + 1) = 70.
  EXPECT_EQ(p.Cost, 70);
  EXPECT_EQ(p._producttype, PT::Lemon) << "the kind itself is not touched";
  EXPECT_EQ(p._colType, Product::ColliderType::Box);
  ASSERT_NE(p.FirstBox(), old_box) << "the old box is gone at once";
  EXPECT_NEAR(glm::length(p.FirstBox()->size() - Vec3(1, 2, 1)), 0, 1e-4f) << "fitted to the new mesh";
  // This fixed size lasts only until the first frame, which sizes the box again from the magnet
  // level. With level 1 that gives 8 + 1, 12 + 1 and 8 + 1.
  p.SetBigBoxcol();
  EXPECT_EQ(p.FirstBox()->size(), Vec3(6, 6, 6));
  Frames(1);
  EXPECT_EQ(p.FirstBox()->size(), Vec3(9, 13, 9)) << "(8 + M) x (12 + M) x (8 + M)";
  // The collider rule before the first frame goes by _producttype (still a lemon), not by the
  // re-dress: a sphere joins the trigger box.
  EXPECT_EQ(g->GetComponents<BoxCollider>().size(), 1u);
  EXPECT_NE(g->GetComponent<SphereCollider>(), nullptr);
}

TEST_F(GameTest, ReenablingAProductInACartPutsItBackOnDisplay) {
  Start();
  // A plain object without a Shelf component, so nothing but the product itself takes part in the
  // reset.
  GameObject* shelf = world->CreateGameObject("Shelf_Holder");
  shelf->transform().SetPosition(Vec3(6, 1, 20));
  GameObject* g = MakeProduct(Vec3(0, 0, 0), 10, &shelf->transform());
  g->transform().SetLocalScale(Vec3(1, 1, 1));
  // Read before the cart takes the product, so that the check at the end compares with the display
  // layer.
  const int layer = g->layer();
  auto carts = Train(1);
  Frames(12);  // the cart has grown in
  Product& p = P(g);
  p.Coll_Cart(&carts[0]->transform());
  EXPECT_TRUE(p.isCol);
  EXPECT_TRUE(p._rigid->useGravity());
  EXPECT_EQ(p._rigid->constraints(), RigidbodyConstraints::None);
  // Scale and force are moved well away from their display values; otherwise the checks after the
  // reset could pass without anything being restored.
  g->transform().SetLocalScale(Vec3(0.3f));
  g->GetComponent<ConstantForce>()->SetForce(Vec3(0, -5, 0));
  Frames(3);
  const Vec3 where = g->transform().position();

  // Switching off and on runs the reset within these two calls, as no frame passes before the
  // checks.
  g->SetActive(false);
  g->SetActive(true);
  EXPECT_FALSE(p.isCol);
  EXPECT_EQ(g->transform().parent(), &shelf->transform());
  EXPECT_EQ(g->transform().localScale(), Vec3(1, 1, 1));
  EXPECT_EQ(g->layer(), layer);
  EXPECT_FALSE(p._rigid->useGravity());
  EXPECT_EQ(p._rigid->constraints(), RigidbodyConstraints::FreezePositionZ);
  EXPECT_EQ(g->GetComponent<ConstantForce>()->force(), Vec3(0, 0, 0));
  // Parent, scale, layer and body settings come back, but position is the shelf's job:
  // ShelfResetStandsAKnockedProductBackAtRest covers that half.
  EXPECT_NEAR(Distance(g->transform().position(), where), 0, 1e-4f) << "the product itself does not move back";
}

// The shipped product templates stand kinematic on display; a take-in carries them kinematically
// too, so only a reset shows whether the body's own setting came back.
TEST_F(GameTest, ShelfResetDuringTheHopIntoACartRestoresTheDisplayBody) {
  Start();
  auto carts = Train(1);
  Frames(12);
  for (const bool kinematic : {true, false}) {
    SCOPED_TRACE(kinematic ? "kinematic on display" : "dynamic on display");
    GameObject* s = world->CreateUnborn("Shelf", nullptr);
    // The two rounds use opposite sides of the track, so the product left over from the first
    // round is not in the way of the second. The product sits at local zero, so the shelf's
    // position is also its home.
    const Vec3 home(kinematic ? 6 : -6, 1, 20);
    s->transform().SetPosition(home);
    GameObject* g = MakeProduct(Vec3(0, 0, 0), 10, &s->transform(), "Product", PT::Apple, "Mesh/Product/Ball", false);
    // Set before Birth, so this is the setting the body has when it comes to life and the one the
    // reset must bring back.
    g->GetComponent<Rigidbody>()->SetIsKinematic(kinematic);
    s->AddComponent<Shelf>();
    world->Birth(*s);
    Frames(1);
    Product& p = P(g);
    Touch(*g, *carts[0]);
    ASSERT_TRUE(p.isCol);
    Frames(3);  // part way through the hop and the shrink

    s->SetActive(false);
    s->SetActive(true);
    // Long enough for a hop to finish, as the basket checks elsewhere wait the same time after a
    // touch. A movement that survived the reset would therefore show in the scale or position
    // below.
    Seconds(0.5);
    EXPECT_EQ(p._rigid->isKinematic(), kinematic);
    EXPECT_EQ(g->transform().localScale(), Vec3(1, 1, 1)) << "the shrink does not carry on";
    EXPECT_NEAR(Distance(g->transform().position(), home), 0, 1e-4f) << "nor does the hop";
    EXPECT_EQ(g->transform().parent(), &s->transform());
  }
}

TEST_F(GameTest, WavingProductBobsForeverAndStopsInACart) {
  Start();
  GameObject* g = world->CreateUnborn("Bobber", nullptr);
  g->SetTag("Product");
  g->transform().SetPosition(Vec3(6, 1, 20));
  g->AddComponent<Rigidbody>();
  g->AddComponent<ConstantForce>();
  g->AddComponent<MeshFilter>();
  g->AddComponent<BoxCollider>();
  auto* p = g->AddComponent<Product>();
  // Set before Birth, so the bob is running from the start without any further call.
  p->isWave = true;
  world->Birth(*g);
  Seconds(0.72);
  // The bob climbs 0.5 from y = 1 in about 0.7 s and takes as long to come down, so the two waits
  // land near the top and then the bottom.
  EXPECT_NEAR(g->transform().position().y, 1.5f, 0.02f);
  // Called at the top of the bob: a second sequence started from here would leave the product away
  // from y = 1.0 at the next check.
  p->Resetting();  // a later reset adds nothing to the running bob
  Seconds(0.7);
  EXPECT_NEAR(g->transform().position().y, 1.0f, 0.02f);
  EXPECT_FALSE(capture.Contains("refused")) << "no complaint about a locked sequence";
  auto carts = Train(1);
  p->Coll_Cart(&carts[0]->transform());
  Frames(2);
  EXPECT_FALSE(p->_sequence) << "the bob is killed";
  p->Resetting();
  EXPECT_FALSE(p->_sequence) << "and does not come back";
}

// A taken product stands on the basket's floor inside its walls, not floating over the cart.
void ExpectSeatedInBasket(const GameObject& product) {
  // A product without a mesh counts as having its bottom at its own origin.
  const MeshFilter* mf = product.GetComponent<MeshFilter>();
  const float mesh_bottom = mf && mf->sharedMesh ? mf->sharedMesh->bounds().min().y : 0.0f;
  const Vec3 at = product.transform().localPosition();
  // Worked out in the cart's space, so the product must already be its child and the cart may
  // stand anywhere. A mesh bottom of -0.5 at scale 0.4 puts the lowest point 0.2 below the local
  // position.
  const float bottom = at.y + mesh_bottom * product.transform().localScale().y;
  EXPECT_NEAR(bottom, Product::kBasketFloor, 0.02f) << product.name() << " stands on the floor";
  EXPECT_LT(std::abs(at.x), 0.45f) << product.name();  // the basket's side walls
  EXPECT_LT(std::abs(at.z), 0.6f) << product.name();   // its front and back
}

TEST_F(GameTest, TrainCartTakesProductsIntoTheRunsHaul) {
  Start();
  auto carts = Train(1);
  GameObject* g = MakeProduct(Vec3(6, 0, 20), 35);
  Frames(1);
  Touch(*g, *carts[0]);
  Product& p = P(g);
  EXPECT_TRUE(p.isCol);
  EXPECT_EQ(g->transform().parent(), &carts[0]->transform());
  // Stops the test on an empty queue, because calling front on one is undefined.
  ASSERT_EQ(runner->Products_Queue.size(), 1u);
  EXPECT_EQ(runner->Products_Queue.front().get(), &g->transform());
  Touch(*g, *carts[0]);
  Touch(*g, *runner_obj);
  EXPECT_EQ(runner->Products_Queue.size(), 1u) << "taken once";
  Seconds(0.5);
  ExpectSeatedInBasket(*g);

  // A cart hooked this very frame (still at scale 0) takes a product without losing its pose.
  GameObject* fresh = MakeCart(Vec3(0, 0, 400), "Fresh");
  Frames(1);
  runner->Add_Cart_Stack(&fresh->transform());
  GameObject* quick = MakeProduct(Vec3(1, 0, 400), 5, nullptr, "Quick");
  Touch(*quick, *fresh);
  Seconds(0.5);
  const Vec3 qp = quick->transform().position();
  // Turning a world pose into a local one under a parent of scale 0 divides by zero, which would
  // show up here as infinity or NaN.
  EXPECT_TRUE(std::isfinite(qp.x) && std::isfinite(qp.y) && std::isfinite(qp.z));
  ExpectSeatedInBasket(*quick);

  // A free cart standing on the track takes nothing.
  GameObject* free_cart = MakeCart(Vec3(3, 0, 300), "Free");
  GameObject* h = MakeProduct(Vec3(3, 0, 302), 5, nullptr, "Other");
  Frames(1);
  // Unlike the fresh cart above, this one was never given to Add_Cart_Stack, and that makes the
  // difference between taking a product and ignoring it.
  Touch(*h, *free_cart);
  EXPECT_FALSE(P(h).isCol);
}

class MagnetRun : public GameTest, public ::testing::WithParamInterface<int> {};

TEST_P(MagnetRun, MagnetLevelDecidesWhetherTheRunnerReachesAShelfProduct) {
  const int level = GetParam();
  Start();
  runner->Magnet_Level = level;
  // 2.6 to the side: out of reach at level 0 (the trigger box reaches 1.5 from its centre, the
  // runner's box 0.5 from its own), within it at level 3 (3 from the centre).
  GameObject* g = MakeProduct(Vec3(2.6f, 0, 8), 50);
  Frames(1);
  Begin();
  Press(500);
  // At 10 units per second the runner gets to about z = 15, well past the product at z = 8, so a
  // miss is due to reach and not to time.
  Seconds(1.5);
  EXPECT_EQ(P(g).isCol, level == 3);
  EXPECT_EQ(runner->Products_Queue.size(), level == 3 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Levels, MagnetRun, ::testing::Values(0, 3),
    ::testing::PrintToStringParamName());

TEST_F(GameTest, OnlyTopShelfShowsItsFirstTwentyThreeItems) {
  Start();
  GameObject* s = world->CreateUnborn("Shelf", nullptr);
  for (int i = 0; i < 40; ++i) {
    GameObject* item = world->CreateUnborn("Item_" + std::to_string(i), &s->transform());
    item->transform().SetLocalPosition(Vec3(0.5f * i, 0, 0));
  }
  auto* shelf = s->AddComponent<Shelf>();
  shelf->OnlyTop = true;
  world->Birth(*s);
  // Piles the items up in one place after birth, so the reset has to put back the places they were
  // born with. The shelf stands at the origin, which makes local and world positions equal.
  for (int i = 0; i < 40; ++i) s->transform().GetChild(i)->SetPosition(Vec3(0, 9, 0));
  shelf->Resetting();
  for (int i = 0; i < 40; ++i) {
    Transform* c = s->transform().GetChild(i);
    EXPECT_EQ(c->gameObject().activeSelf(), i <= 22) << i;
    EXPECT_EQ(c->position(), Vec3(0.5f * i, 0, 0)) << "moved back either way, " << i;
  }

  GameObject* empty = world->CreateGameObject("Empty_Shelf");
  auto* none = empty->AddComponent<Shelf>();
  EXPECT_EQ(none->_count, 0);
  // With no children there is nothing to place, and the call must simply return.
  none->Resetting();
}

TEST_F(GameTest, ShelfResetStandsAKnockedProductBackAtRest) {
  Start();
  GameObject* s = world->CreateUnborn("Shelf", nullptr);
  s->transform().SetPosition(Vec3(-6, 1, 40));
  GameObject* g = MakeProduct(Vec3(0, 1, 0), 10, &s->transform(), "Product", PT::Apple, "Mesh/Product/Ball", false);
  s->AddComponent<Shelf>();
  world->Birth(*s);
  Frames(1);
  const Vec3 home = g->transform().position();
  Product& p = P(g);
  p._rigid->SetUseGravity(true);
  p._rigid->SetConstraints(RigidbodyConstraints::None);
  p._rigid->SetVelocity(Vec3(3, 2, 1));
  Seconds(0.5);
  // Makes sure the product really left its place; without this the checks after the reset would
  // prove nothing.
  ASSERT_GT(Distance(g->transform().position(), home), 0.5f);

  s->SetActive(false);
  s->SetActive(true);
  EXPECT_NEAR(Distance(g->transform().position(), home), 0, 1e-4f);
  EXPECT_EQ(p._rigid->velocity(), Vec3(0, 0, 0));
  EXPECT_FALSE(p._rigid->useGravity());
  EXPECT_EQ(p._rigid->constraints(), RigidbodyConstraints::FreezePositionZ);
}

TEST_F(GameTest, ChildChangeDressesEveryProductAsTheShelfsKind) {
  Start();
  GameObject* s = world->CreateUnborn("Shelf", nullptr);
  auto* shelf = s->AddComponent<Shelf>();
  shelf->ChildType = PT::Melon;
  // The shelf is born with no children, so ChildChange has to count them afresh: three products
  // and the sign make 4.
  world->Birth(*s);
  std::vector<GameObject*> products;
  for (int i = 0; i < 3; ++i) {
    GameObject* g = MakeProduct(Vec3(i, 0, 0), 1, &s->transform(), "P" + std::to_string(i), PT::Apple);
    P(g).Use_String = true;
    P(g).ProductMesh_Path = Paths("BigBall");
    P(g).ProductCost = Costs();
    products.push_back(g);
  }
  GameObject* sign = world->CreateGameObject("Sign", &s->transform());
  shelf->ChildChange();
  EXPECT_EQ(shelf->_count, 4);
  for (GameObject* g : products) {
    EXPECT_EQ(g->GetComponent<MeshFilter>()->sharedMesh, assets->Load<Mesh>("Mesh/Product/BigBall"));
    // Melon reads index 4 of both tables: the "BigBall" mesh and 10 x (4 + 1) = 50.
    EXPECT_EQ(P(g).Cost, 50);
    EXPECT_EQ(P(g).FirstBox()->size(), Vec3(6, 6, 6));
  }
  EXPECT_EQ(sign->components().size(), 1u) << "non-products are left alone";
}

}  // namespace
}  // namespace game_test
