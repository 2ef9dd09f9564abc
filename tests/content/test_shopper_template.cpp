// The shipped shopper templates: a person rig the animator swings, body parts ready for the
// knock-over, and the mop-twirling one knocking the runner back as a bar does.
#include <cmath>
#include <set>

#include "content_fixture.h"
#include "engine/assets.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/animator.h"
#include "game/Cart_Parent.h"
#include "game/Enemy.h"
#include "game/Enemy_Person.h"

namespace content_test {
namespace {

TEST_F(ContentTest, ShopperTemplatesAreRiggedPeopleWithKinematicBodies) {
  ASSERT_NE(Stage(1), nullptr) << Errors();
  for (const char* path : {"Objects/Shopper/Shopper", "Objects/Shopper/Shopper_Mop"}) {
    SCOPED_TRACE(path);
    GameObject* g = Instantiate(world(), path, Vec3(0, 0, 60), Euler(0, 180, 0));
    ASSERT_NE(g, nullptr) << Errors();
    auto* person = g->GetComponent<Enemy_Person>();
    ASSERT_NE(person, nullptr);
    auto* own = g->GetComponent<Rigidbody>();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->isKinematic());
    ASSERT_NE(person->_animator.get(), nullptr);
    EXPECT_TRUE(person->_animator->hasRig()) << "legs and arms the animator can swing";
    ASSERT_FALSE(person->_rigTest.empty());
    for (const auto& part : person->_rigTest) {
      ASSERT_TRUE(part);
      EXPECT_TRUE(part->isKinematic()) << part->gameObject().name();
      EXPECT_NE(part->gameObject().GetComponent<Collider>(), nullptr) << part->gameObject().name();
    }
    EXPECT_EQ(person->_rigTest[0]->gameObject().name(), "Body");
    world().Destroy(g);
  }
  world().Frame();
  EXPECT_EQ(Errors(), "");
}

TEST_F(ContentTest, MopShopperKnocksTheRunnerBackAndCostsTheTrain) {
  GameObject* stage = Stage(1);
  ASSERT_NE(stage, nullptr) << Errors();
  Player_Move* runner = Runner();
  world().RunFrames(5);
  // One cart in the train, so the knock-back does not end the run at once.
  std::vector<Cart_Parent*> carts = stage->GetComponentsInChildren<Cart_Parent>();
  ASSERT_FALSE(carts.empty());
  runner->Add_Cart_Stack(&carts[0]->transform());
  world().RunFrames(30);
  ASSERT_EQ(runner->Cart_List_cpi.size(), 1u);
  const Vec3 start = runner->transform().position();

  // It comes from behind the standing runner, where the train does not shield it.
  GameObject* g = Instantiate(world(), "Objects/Shopper/Shopper_Mop", start + Vec3(0.5f, 0, -4.8f), QuatIdentity());
  ASSERT_NE(g, nullptr) << Errors();
  auto* mop = g->GetComponentInChildren<Enemy>();
  ASSERT_NE(mop, nullptr);
  EXPECT_TRUE(mop->gameObject().CompareTag("Enemy"));
  EXPECT_EQ(mop->enemytype, Enemy::EnemyType::Bar);

  bool knocked = false;
  for (int i = 0; i < 150 && !knocked; ++i) {
    world().Frame();
    knocked = runner->state == Player_Move::State::Hit || runner->state == Player_Move::State::Finish;
  }
  ASSERT_TRUE(knocked) << "the mop never reached the runner";
  EXPECT_TRUE(runner->Cart_List_cpi.empty()) << "a bar's touch costs the whole train";
  // Only the first knock-back is measured: landing on the shopper's side it may well meet it again.
  const double dt = world().time().deltaTime();
  world().RunFrames(static_cast<int>(runner->Hit_Jump_Duration / dt) + 1);
  EXPECT_NEAR(runner->transform().position().z, start.z - 4, 0.3f) << "knocked 4 units back";
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace content_test
