/*
 * Checks what the runner and the carts meet along the track: gates that hand out loads, crush
 * walls, auto shelves, counters, doors, coins, turning props and sell zones. Gates and walls are
 * built whole before Birth and then run for a frame, so that their set-up finds its children and
 * texts. After that a test delivers contacts with Touch and Leave and reads the effects on the
 * runner's money, train and state. Settings held in prefs must be written before Start to take
 * effect.
 */
#include <gtest/gtest.h>

#include "game_fixture.h"
#include "engine/ui/text.h"
#include "game/Adder.h"
#include "game/AutoShelf.h"
#include "game/Coin.h"
#include "game/Counter.h"
#include "game/CrushBlock_Parent.h"
#include "game/Door.h"
#include "game/Rot_Obj.h"
#include "game/SellZone.h"

namespace game_test {
namespace {

using State = Player_Move::State;

class PickupTest : public GameTest {
 protected:
  // A gate with its particle child and two signs at child paths (1, 0, 0) and (2, 0, 0).
  GameObject* MakeGate(int num, const Vec3& at = Vec3(0, 0, 60)) {
    // Everything is attached before Birth, including the kind number, because the gate's set-up
    // picks its product and fills in the signs from these.
    GameObject* g = world->CreateUnborn("Gate", nullptr);
    g->transform().SetPosition(at);
    auto* box = g->AddComponent<BoxCollider>();
    box->SetIsTrigger(true);
    box->SetSize(Vec3(10, 3, 1));
    // Created first so that it is child 0, which leaves the signs at child indices 1 and 2, equal
    // to their numbers.
    GameObject* fx = world->CreateUnborn("Particles", &g->transform());
    fx->AddComponent<ParticleSystem>()->playOnAwake = false;
    fx->AddComponent<ParticleSystemRenderer>();
    for (int sign = 1; sign <= 2; ++sign) {
      GameObject* s = world->CreateUnborn("Sign_" + std::to_string(sign), &g->transform());
      GameObject* c = world->CreateUnborn("Canvas", &s->transform());
      world->CreateUnborn("Label", &c->transform())->AddComponent<Text>();
    }
    g->AddComponent<Adder>()->_Num = num;
    world->Birth(*g);
    return g;
  }
  // Follows gate, sign, canvas, label. Only 1 and 2 are valid for i, because child 0 is the
  // particle object and has no children.
  Text& Sign(GameObject* gate, int i) {
    return *gate->transform().GetChild(i)->GetChild(0)->GetChild(0)->gameObject().GetComponent<Text>();
  }

  // Builds a wall whose blocks are children 0 to blocks - 1, with the label after them. Four
  // blocks stand at x -3, -1, 1 and 3.
  GameObject* MakeWall(const Vec3& at, int blocks = 4) {
    GameObject* w = world->CreateUnborn("Crush_Wall", nullptr);
    w->transform().SetPosition(at);
    auto* box = w->AddComponent<BoxCollider>();
    box->SetIsTrigger(true);
    box->SetSize(Vec3(10, 4, 1));
    for (int i = 0; i < blocks; ++i) {
      GameObject* b = world->CreateUnborn("Block_" + std::to_string(i), &w->transform());
      b->SetTag("CrushBlock");
      b->transform().SetLocalPosition(Vec3(-3 + 2.0f * static_cast<float>(i), 1, 0));
      // Without gravity a block does not fall, so the speed measured after the hit has to come
      // from the blast.
      b->AddComponent<Rigidbody>()->SetUseGravity(false);
      b->AddComponent<BoxCollider>();
      b->AddComponent<MeshFilter>()->sharedMesh = assets->Load<Mesh>("Mesh/Product/Box");
      // All blocks start from one material, which lets the test tell a colour set on a block's own
      // copy from one set on the shared original.
      b->AddComponent<MeshRenderer>()->sharedMaterial = shared_;
    }
    GameObject* label = world->CreateUnborn("Label", &w->transform());
    auto* text = label->AddComponent<Text>();
    auto* wall = w->AddComponent<CrushBlock_Parent>();
    // The blast settings and the label are assigned before Birth, so the wall has them from its
    // first frame.
    wall->Scope_Text = text;
    wall->Explosion_Pos = Vec3(0, 1, -2);
    wall->Explosion_Power = 500;
    wall->Explosion_Radius = 8;
    wall->Block_Color = Color(0.2f, 0.4f, 0.9f, 1);
    world->Birth(*w);
    return w;
  }

  MaterialPtr shared_ = std::make_shared<Material>("Shared");
};

TEST_F(PickupTest, GateShowsItsKindSizedToTheName) {
  Start();
  GameObject* apple = MakeGate(0);
  GameObject* peanut = MakeGate(2);
  Frames(1);
  EXPECT_EQ(apple->GetComponent<Adder>()->state, Adder::Product_State::Apple);
  EXPECT_EQ(Sign(apple, 1).text, "Apple");
  EXPECT_EQ(Sign(apple, 2).fontSize, 80);
  EXPECT_EQ(Sign(peanut, 1).text, "PeanutButter");
  // The twelve letters of this name get size 38, where the five of Apple get 80.
  EXPECT_EQ(Sign(peanut, 1).fontSize, 38);
  const auto* adder = apple->GetComponent<Adder>();
  ASSERT_TRUE(adder->_TempProduct);
  EXPECT_EQ(adder->_TempProduct->name(), "Product_Group/Apple_Group");
  EXPECT_EQ(adder->ParticleMesh, assets->Load<Mesh>("Mesh/Load"));
  EXPECT_EQ(apple->transform().GetChild(0)->gameObject().GetComponent<ParticleSystemRenderer>()->mesh, adder->ParticleMesh);
}

TEST_F(PickupTest, GateFollowsTheChosenSkin) {
  // Both values are stored before Start, which reads the save. In group 1 the first kind is 3 * 1
  // + 0 = 3, so a gate numbered 0 offers Melon and no longer Apple.
  prefs.SetInt("Stage_Level", 1);
  prefs.SetInt("Product_Group_Num", 1);
  Start();
  GameObject* gate = MakeGate(0);
  Frames(1);
  EXPECT_EQ(gate->GetComponent<Adder>()->state, Adder::Product_State::Melon);
  EXPECT_EQ(Adder::TemplatePath(Adder::Product_State::Melon), "Product_Group/Melon_Group");
}

TEST_F(PickupTest, GateLoadsEveryCartAndTheRunnerOnce) {
  Start();
  auto carts = Train(3);
  Frames(70);  // the hooks' popup has floated away, so the loads' go into one of their own
  GameObject* gate = MakeGate(1);
  Frames(1);
  // Popups and money are compared with their values just before the touches, because hooking the
  // three carts has already earned something.
  const int popups = Popups();
  const float money = runner->totalsell_money;
  for (GameObject* c : carts) Touch(*gate, *c);
  Touch(*gate, *runner_obj);
  // Four loads in one moment climb in one popup rather than stacking four.
  EXPECT_EQ(Popups() - popups, 1);
  // Three carts and the runner take one load each, at 100 a load.
  EXPECT_FLOAT_EQ(runner->totalsell_money - money, 400);
  for (GameObject* c : carts) {
    EXPECT_EQ(c->GetComponent<Cart_Parent>()->Product_Level, 1);
    // A cart has three children of its own, so its first load is child 3.
    Transform* load = c->transform().GetChild(3);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->name(), "Banana_Group");
    EXPECT_EQ(load->localPosition(), Vec3(0, 0, 0)) << "load 0 sits at height 0";
  }
  EXPECT_EQ(runner->Product_Level, 1);
  EXPECT_EQ(runner->Products_Group->childCount(), 1);
}

// Group 2 (Milk, Sprite, Coke) has no load templates in this asset folder.
TEST_F(PickupTest, GateWithoutItsLoadTemplateHandsOutNothing) {
  prefs.SetInt("Stage_Level", 1);
  prefs.SetInt("Product_Group_Num", 2);
  Start();
  auto carts = Train(1);
  GameObject* gate = MakeGate(0);
  // Placed before the first frame, so the set-up would overwrite it if it got as far as the signs.
  Sign(gate, 1).text = "Authored";
  Frames(1);
  EXPECT_EQ(gate->GetComponent<Adder>()->state, Adder::Product_State::Milk);
  EXPECT_NE(Errors().find("Product_Group/Milk_Group"), std::string::npos) << Errors();
  EXPECT_EQ(Sign(gate, 1).text, "Authored") << "the set-up stopped before the signs";
  const int popups = Popups();
  const float money = runner->totalsell_money;
  Touch(*gate, *carts[0]);
  Touch(*gate, *runner_obj);
  EXPECT_EQ(carts[0]->GetComponent<Cart_Parent>()->Product_Level, 0);
  EXPECT_EQ(runner->Product_Level, 0);
  EXPECT_EQ(Popups(), popups);
  EXPECT_FLOAT_EQ(runner->totalsell_money, money);
}

TEST_F(PickupTest, LoadsStackToThreeAndNoMore) {
  Start();
  auto carts = Train(1);
  GameObject* gate = MakeGate(0);
  Frames(1);
  // Ten touches in all, of which only the first three count for the cart and the first three for
  // the runner.
  for (int i = 0; i < 5; ++i) {
    Touch(*gate, *carts[0]);
    Touch(*gate, *runner_obj);
  }
  auto& cart = *carts[0]->GetComponent<Cart_Parent>();
  EXPECT_EQ(cart.Product_Level, 3);
  EXPECT_EQ(runner->Product_Level, 3);
  EXPECT_EQ(carts[0]->transform().childCount(), 3 + 3);
  // The third load is child 3 + 2 = 5, and it sits at height 2 above those at 0 and 1.
  EXPECT_EQ(carts[0]->transform().GetChild(5)->localPosition(), Vec3(0, 2, 0));
  EXPECT_EQ(runner->Products_Group->GetChild(2)->localPosition(), Vec3(0, 2, 0));
  // Hooking the cart earned 500, and the six loads that counted earned 100 each. The four refused
  // touches paid nothing.
  EXPECT_FLOAT_EQ(runner->totalsell_money, 500 + 600);
}

TEST_F(PickupTest, CrushWallCostsACartThenEndsAnEmptyRunAsWon) {
  Start();
  auto carts = Train(1);
  // Gives the haptic rate limit time to run out, so that the wall's heavy pulse is not refused.
  Frames(10);
  GameObject* first = MakeWall(Vec3(0, 0, 60));
  GameObject* second = MakeWall(Vec3(0, 0, 90));
  Frames(1);
  auto* wall = first->GetComponent<CrushBlock_Parent>();
  EXPECT_EQ(wall->Scope_Text->text, "X 1.5");
  Transform* block = first->transform().GetChild(0);
  // The blocks are frozen until the wall is hit, and the blast can move them only once that is
  // lifted.
  EXPECT_EQ(block->gameObject().GetComponent<Rigidbody>()->constraints(), RigidbodyConstraints::FreezeAll);
  EXPECT_EQ(block->gameObject().GetComponent<MeshRenderer>()->material().color, Color(0.2f, 0.4f, 0.9f, 1));
  EXPECT_EQ(shared_->color, Color::White()) << "each block colours its own copy";
  haptic_record->Clear();

  // The wall takes the only cart, and the 500 earned by hooking it goes as well, which brings the
  // total back to 0.
  Touch(*first, *runner_obj);
  EXPECT_TRUE(wall->isExplosion);
  EXPECT_TRUE(runner->Cart_List_cpi.empty());
  EXPECT_FLOAT_EQ(runner->totalsell_money, 0);
  EXPECT_EQ(wall->Scope_Text->text, "");
  EXPECT_EQ(Pulses(), std::vector<HapticImpact>{HapticImpact::Heavy});
  // Gives the blast time to act on the bodies before their speed is read.
  Frames(2);
  EXPECT_EQ(block->gameObject().GetComponent<Rigidbody>()->constraints(), RigidbodyConstraints::None);
  EXPECT_GT(glm::length(block->gameObject().GetComponent<Rigidbody>()->velocity()), 1.0f) << "blown apart";

  // The train is empty now, so if this wall could fire again it would end the run, as the second
  // wall does below. A state other than Finish therefore proves that it is spent.
  Touch(*first, *carts[0]);
  EXPECT_NE(runner->state, State::Finish) << "a wall fires once";

  Touch(*second, *runner_obj);
  EXPECT_EQ(runner->state, State::Finish);
  EXPECT_EQ(runner->resultPanelCalls(), 1);
  EXPECT_TRUE(runner->lastResultClear());
  // Ending the run takes a different path from the explosion, which would have emptied the label.
  EXPECT_EQ(second->GetComponent<CrushBlock_Parent>()->Scope_Text->text, "X 1.5") << "the winning wall stays whole";
}

TEST_F(PickupTest, PairedAutoShelvesFireOnceBetweenThem) {
  Start();
  GameObject* a = Tagged("Auto_A", "Untagged", Vec3(2, 0, 30));
  GameObject* b = Tagged("Auto_B", "Untagged", Vec3(-1, 0, 60));
  auto* za = a->AddComponent<AutoShelf>();
  auto* zb = b->AddComponent<AutoShelf>();
  // Only the first shelf names its partner. Firing it marks the other as used as well, so the link
  // is needed on one side only.
  za->Pair = b;
  Frames(1);
  EXPECT_EQ(za->_player.get(), runner);
  Begin();
  Touch(*a, *runner_obj);
  EXPECT_EQ(runner->state, State::Auto);
  EXPECT_TRUE(zb->isUsed);
  Seconds(0.3);
  EXPECT_NEAR(RunnerPos().x, 2, 1e-4f);
  // Puts the runner back under control by hand, so that the second shelf's refusal cannot be put
  // down to the runner still being in Auto.
  runner->state = State::Wait;
  Touch(*b, *runner_obj);
  EXPECT_EQ(runner->state, State::Wait) << "the pair has fired";
  Seconds(0.3);
  // Had the second shelf fired, the runner would have been drawn towards its x of -1.
  EXPECT_NEAR(RunnerPos().x, 2, 1e-4f);
}

TEST_F(PickupTest, CounterCentresOnEntryAndHandsBackOnExit) {
  Start();
  GameObject* c = Tagged("Counter", "Untagged", Vec3(-1.5f, 0, 30));
  auto* counter = c->AddComponent<Counter>();
  GameObject* d = Tagged("Counter_2", "Untagged", Vec3(1.5f, 0, 60));
  auto* busy = d->AddComponent<Counter>();
  Frames(1);
  Begin();
  Touch(*c, *runner_obj);
  EXPECT_TRUE(counter->isUsed);
  Seconds(0.3);
  EXPECT_NEAR(RunnerPos().x, -1.5f, 1e-4f);

  Touch(*d, *runner_obj);  // already in Auto: not moved again
  // A counter entered in Auto does nothing and is not used up by it.
  EXPECT_FALSE(busy->isUsed);
  Seconds(0.3);
  EXPECT_NEAR(RunnerPos().x, -1.5f, 1e-4f);

  // Leaving hands control back even here, at a counter that never took it.
  Leave(*d, *runner_obj);
  EXPECT_EQ(runner->state, State::Wait) << "any counter hands control back, finger up";
  // Put back into Auto so that the same exit can be tried with the finger down, which gives Run
  // where the last one gave Wait.
  runner->state = State::Auto;
  Press(500);
  Leave(*c, *runner_obj);
  EXPECT_EQ(runner->state, State::Run) << "finger down";
  // A finished run stays finished: the hand-back on leaving must not set the runner going again.
  runner->Finish(false);
  Leave(*c, *runner_obj);
  EXPECT_EQ(runner->state, State::Finish);
}

TEST_F(PickupTest, DoorSwingsOpenOnTheRunnersTouch) {
  Start();
  GameObject* g = Tagged("Door", "Untagged", Vec3(3, 0, 30));
  auto* door = g->AddComponent<Door>();
  door->Open_Rot = Vec3(0, 90, 0);
  Touch(*g, *runner_obj);
  Seconds(1.05);
  EXPECT_NEAR(Angle(g->transform().rotation(), Euler(0, 90, 0)), 0, 0.05f);
  GameObject* other = Tagged("Door_2", "Untagged", Vec3(-3, 0, 30));
  other->AddComponent<Door>()->Open_Rot = Vec3(0, 90, 0);
  GameObject* cart = MakeCart(Vec3(0, 0, 200));
  // The contact is the same except for who makes it, and the door must not have turned after the
  // full swing time.
  Touch(*other, *cart);
  Seconds(1.05);
  EXPECT_NEAR(Angle(other->transform().rotation(), QuatIdentity()), 0, 1e-3f) << "only the runner opens doors";
}

TEST_F(PickupTest, CoinBobsAndTurnsForever) {
  Start();
  GameObject* g = world->CreateUnborn("Coin", nullptr);
  g->transform().SetPosition(Vec3(0, 1, 30));
  // Set before Birth, so it already holds when the coin starts.
  g->AddComponent<Coin>()->isWave = true;
  world->Birth(*g);
  Frames(1);
  Seconds(0.7);
  // The bob climbs half a unit in 0.7 s and returns in the next 0.7 s, so a full wave takes 1.4 s.
  EXPECT_NEAR(g->transform().position().y, 1.5f, 0.02f);
  Seconds(0.7);
  EXPECT_NEAR(g->transform().position().y, 1.0f, 0.02f);
  EXPECT_EQ(g->GetComponent<Coin>()->value, 5);
}

TEST_F(PickupTest, PropTurnsNinetyDegreesASecond) {
  Start();
  GameObject* g = world->CreateUnborn("Prop", nullptr);
  g->AddComponent<Rot_Obj>();
  world->Birth(*g);
  Frames(1);
  Seconds(1);
  // A frame at 90 degrees a second is 1.8 degrees, hence the tolerance of 2. After 4 s the prop
  // has made one full turn and matches its starting rotation.
  EXPECT_NEAR(Angle(g->transform().rotation(), Euler(0, 0, -90)), 0, 2.0f) << "within a frame";
  Seconds(3);
  EXPECT_NEAR(Angle(g->transform().rotation(), QuatIdentity()), 0, 2.0f);
}

TEST_F(PickupTest, SellZoneTimerRestartsOnlyWhileTheRunnerIsInside) {
  Start();
  GameObject* g = Tagged("Sell", "Untagged", Vec3(0, 0, 30));
  auto* zone = g->AddComponent<SellZone>();
  Frames(1);
  Seconds(0.5);
  EXPECT_GT(zone->_time, 0.4f) << "runs with nobody inside";
  Touch(*g, *runner_obj);
  EXPECT_TRUE(zone->isStay);
  Seconds(0.5);
  // Half a second inside leaves the timer no higher than about 0.2, so it must have restarted on
  // the way. Outside, the same half second carries it past 0.4, both before the entry and after
  // the exit.
  EXPECT_LT(zone->_time, 0.21f);
  Leave(*g, *runner_obj);
  EXPECT_FALSE(zone->isStay);
  Seconds(0.5);
  EXPECT_GT(zone->_time, 0.4f);
}

}  // namespace
}  // namespace game_test
