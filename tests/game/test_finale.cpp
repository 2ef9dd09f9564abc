/*
 * Plays out the end of a run: carts passing from the runner's train to an ending ground, a line
 * that sets off the rising blocks, a counter that takes one cart, and a treasure box that clears
 * the stage. Each test calls Start before it builds its props, delivers a trigger contact directly
 * with Touch, lets time pass with Frames or Seconds, and then reads the runner's state. The
 * sequences run over time, so the waits are chosen to fall just before or just after a step, at
 * 0.02 s a frame. The runner is the shared state: the props act on its cart list, its ending
 * ground and its result panel.
 */
#include <gtest/gtest.h>

#include "game_fixture.h"
#include "game/Ending_Counter.h"
#include "game/Ending_Ground.h"
#include "game/Ending_Line.h"
#include "game/TreasureBox.h"

namespace game_test {
namespace {

using State = Player_Move::State;

class FinaleTest : public GameTest {
 protected:
  // A ground with `places` invisible markers 3 units apart and `blocks` blocks standing at y = -1.
  Ending_Ground* MakeGround(int places, int blocks, const Vec3& at = Vec3(0, 0, 200)) {
    // Created unborn so that the position, the collider and the place children are all there
    // before Birth brings the ground to life. The first test reads _count as 3 one frame later.
    GameObject* g = world->CreateUnborn("Ending_Ground", nullptr);
    g->transform().SetPosition(at);
    g->AddComponent<BoxCollider>()->SetIsTrigger(true);
    auto* ground = g->AddComponent<Ending_Ground>();
    for (int i = 0; i < places; ++i) {
      GameObject* p = world->CreateUnborn("Place_" + std::to_string(i), &g->transform());
      // Three places stand at local x -3, 0 and 3. They are the ground's only children, so child
      // index and place number agree, which Place relies on.
      p->transform().SetLocalPosition(Vec3(3.0f * static_cast<float>(i) - 3, 0, 2));
      p->AddComponent<MeshRenderer>();
    }
    world->Birth(*g);
    // The blocks are separate world objects rather than children, so they do not shift the place
    // indices. They join the ground's Block list in rising z order: 260, 262, 264.
    for (int i = 0; i < blocks; ++i) {
      GameObject* b = world->CreateGameObject("Block_" + std::to_string(i));
      b->transform().SetPosition(Vec3(0, -1, 260 + 2.0f * static_cast<float>(i)));
      ground->Block.emplace_back(&b->transform());
    }
    return ground;
  }
  // Gives a world position: with the ground at z 200, place 0 is at (-3, 0, 202).
  Vec3 Place(Ending_Ground& g, int i) { return g.transform().GetChild(i)->position(); }
};

TEST_F(FinaleTest, GroundTakesTheCartsOneByOneOntoItsPlaces) {
  Start();
  auto carts = Train(3);
  Ending_Ground* ground = MakeGround(3, 0);
  Frames(1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(ground->transform().GetChild(i)->gameObject().GetComponent<MeshRenderer>()->enabled());
  EXPECT_EQ(ground->_count, 3);

  Touch(ground->gameObject(), *runner_obj);
  EXPECT_EQ(ActiveCam(), 4);
  EXPECT_EQ(runner->_ending_ground.get(), ground);
  EXPECT_EQ(runner->Cart_List_cpi.size(), 2u) << "the last cart goes at once";
  // Four frames are 0.08 s, short of the 0.1 s between carts. The next two bring it to 0.12 s,
  // when the second cart has gone, and six more to 0.24 s, past the third one's turn at 0.2 s.
  Frames(4);
  EXPECT_EQ(runner->Cart_List_cpi.size(), 2u);
  Frames(2);  // 0.12 s
  EXPECT_EQ(runner->Cart_List_cpi.size(), 1u);
  Frames(6);
  EXPECT_TRUE(runner->Cart_List_cpi.empty());
  // The list empties when a cart is taken, not when it arrives, so the last cart needs this time
  // to reach its place.
  Seconds(0.3);
  // Last first: cart 2 onto place 0, cart 1 onto place 1, cart 0 onto place 2.
  for (int i = 0; i < 3; ++i) {
    GameObject* cart = carts[static_cast<size_t>(2 - i)];
    EXPECT_NEAR(Distance(cart->transform().position(), Place(*ground, i)), 0, 1e-3f) << "place " << i;
    EXPECT_EQ(cart->layer(), world->NameToLayer("NonCol"));
  }

  // It keeps taking carts that join afterwards, every 0.1 s.
  GameObject* late = MakeCart(Vec3(0, 0, 90), "Late");
  Frames(1);
  runner->Add_Cart_Stack(&late->transform());
  // Just over one interval. The list had run empty in between, and the routine must have gone on
  // waiting for this cart to be taken.
  Seconds(0.12);
  EXPECT_TRUE(runner->Cart_List_cpi.empty());
  Seconds(0.3);
  // This is the fourth cart taken, index 3, and with three places that comes back to place 0.
  EXPECT_NEAR(Distance(late->transform().position(), Place(*ground, 0)), 0, 1e-3f) << "places wrap around";
}

TEST_F(FinaleTest, GroundWithTwoPlacesPutsTheThirdCartOnPlaceZero) {
  Start();
  auto carts = Train(3);
  Ending_Ground* ground = MakeGround(2, 0);
  Frames(1);
  Touch(ground->gameObject(), *runner_obj);
  // Carts go last first: cart 2 to place 0, cart 1 to place 1, and cart 0, the third taken, back
  // to place 0. The wait covers the two intervals between them and the final move.
  Seconds(0.6);
  EXPECT_NEAR(Distance(carts[0]->transform().position(), Place(*ground, 0)), 0, 1e-3f);
  EXPECT_NEAR(Distance(carts[1]->transform().position(), Place(*ground, 1)), 0, 1e-3f);
}

TEST_F(FinaleTest, GroundEnteredWithAnEmptyTrainTakesNothing) {
  Start();
  Ending_Ground* ground = MakeGround(2, 0);
  Frames(1);
  Touch(ground->gameObject(), *runner_obj);
  EXPECT_EQ(runner->_ending_ground.get(), ground);
  // The train is built only after the entry. Carts that join later are taken only if the ground
  // had some to take when the runner came in; here it had none, so this one stays.
  auto carts = Train(1);
  Seconds(0.5);
  EXPECT_EQ(runner->Cart_List_cpi.size(), 1u) << "the routine ended at once";
}

struct LineCase {
  int carts;
  // Expected final y of each block in list order. The value -1 is the height at which MakeGround
  // stands them.
  std::vector<float> block_heights;  // -1: not moved
  float runner_height;
};

class EndingLineRise : public FinaleTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(EndingLineRise, BlocksRiseOnePerCartAndTheRunnerTopsThem) {
  Start(Vec3(3, 0, 220));
  Train(GetParam().carts);
  Ending_Ground* ground = MakeGround(3, 3);
  Frames(1);
  // The runner went through the ground earlier, with the train kept (the line came first).
  ground->_player = runner;
  runner->_ending_ground = ground;
  GameObject* line = world->CreateGameObject("Ending_Line");
  line->transform().SetPosition(Vec3(0, 0, 240));
  line->AddComponent<BoxCollider>()->SetIsTrigger(true);
  line->AddComponent<Ending_Line>();
  GameObject* marker = world->CreateGameObject("Marker", &line->transform());
  // In world space this is z 240 + 10 = 250, the value the runner's z is checked against after the
  // ride.
  marker->transform().SetLocalPosition(Vec3(0, 0, 10));

  Touch(*line, *runner_obj);
  EXPECT_EQ(runner->state, State::Ending2);
  EXPECT_EQ(runner->_ending_Count, GetParam().carts);
  EXPECT_EQ(ActiveCam(), 3);
  // The touch itself leaves the runner in Ending2. The change to Finish comes with the next frame,
  // so both states can be seen only by checking on either side of it.
  Frames(1);
  EXPECT_EQ(runner->state, State::Finish) << "the sequence's first step";
  Seconds(0.5);
  // The runner started at x 3, so this shows it has been brought to the middle well before the
  // ride ends.
  EXPECT_NEAR(RunnerPos().x, 0, 1e-4f);
  Seconds(2.6);  // 3.12 s: carried to the marker in 3 s
  EXPECT_NEAR(RunnerPos().z, 250, 1e-3f);
  // The frame and the waits so far add up to 3.12 s, and this makes 3.32 s. The ride ends at 3 s
  // and the pause at 3.5 s, so the panel must still be closed; the next wait reaches 3.52 s.
  Seconds(0.2);  // inside the half-second pause
  EXPECT_EQ(runner->resultPanelCalls(), 0);
  Seconds(0.2);
  EXPECT_EQ(runner->resultPanelCalls(), 1) << "the cleared panel opens at the start of the rise";
  EXPECT_TRUE(runner->lastResultClear());
  // The sprays are still off as the rise begins, so finding them on a second later ties them to
  // the runner's arrival.
  EXPECT_FALSE(runner->Spray_Particle[0]->activeSelf());
  Seconds(1.0);
  for (size_t i = 0; i < 3; ++i) {
    const float expected = GetParam().block_heights[i];
    EXPECT_NEAR(ground->Block[i]->position().y, expected, 1e-3f) << "block " << i;
  }
  EXPECT_NEAR(RunnerPos().y, GetParam().runner_height, 1e-3f);
  EXPECT_TRUE(runner->Spray_Particle[0]->activeSelf()) << "the sprays come on when the runner arrives";
  EXPECT_EQ(runner->resultPanelCalls(), 1);
}

// Block i ends at 5 * i if there is a cart for it and otherwise stays at -1. The runner ends at 5
// * carts + 2: 2 for none, 7 for one, 17 for three. With five carts it reaches 27 although only
// three blocks exist, so its height follows the carts and not the blocks.
INSTANTIATE_TEST_SUITE_P(Table, EndingLineRise,
                         ::testing::Values(LineCase{3, {0, 5, 10}, 17}, LineCase{0, {-1, -1, -1}, 2},
                                           LineCase{1, {0, -1, -1}, 7},
                                           LineCase{5, {0, 5, 10}, 27}),
    [](const auto& info) { return std::to_string(info.param.carts) + "Carts"; });  // more carts than blocks

TEST_F(FinaleTest, EndingLineFiresOnce) {
  Start();
  GameObject* line = world->CreateGameObject("Ending_Line");
  line->transform().SetPosition(Vec3(0, 0, 300));
  auto* el = line->AddComponent<Ending_Line>();
  line->AddComponent<BoxCollider>()->SetIsTrigger(true);
  world->CreateGameObject("Marker", &line->transform());
  auto carts = Train(2);
  // A cart sets the line off just as the runner does, and the whole train of two is counted, not
  // only the cart that touched.
  Touch(*line, *carts[1]);
  EXPECT_TRUE(el->iscol) << Errors();
  EXPECT_EQ(runner->_ending_Count, 2);
  // Changes the train between the two touches, so that a second count would show up as a value
  // other than 2.
  runner->Lose_Cart_Stack(1, false, 0);
  Touch(*line, *runner_obj);
  EXPECT_EQ(runner->_ending_Count, 2);
  GameObject* stray = Tagged("Stray", "Untagged");
  // A new line is needed because the first is already spent: its iscol would read true whatever
  // the stray did.
  Ending_Line* fresh = world->CreateGameObject("Line_2")->AddComponent<Ending_Line>();
  Touch(fresh->gameObject(), *stray);
  EXPECT_FALSE(fresh->iscol) << "only carts and the runner set it off";
}

TEST_F(FinaleTest, TestBolockWithoutAGroundRaisesNothing) {
  Start();
  runner->TestBolock();
  Seconds(1.5);
  EXPECT_EQ(runner->resultPanelCalls(), 0);
}

TEST_F(FinaleTest, CounterTakesTheLastCartOnceAndSetsItAside) {
  Start();
  auto carts = Train(3);
  GameObject* c = Tagged("Ending_Counter", "Untagged", Vec3(-2, 0, 150));
  auto* counter = c->AddComponent<Ending_Counter>();
  Frames(1);
  Ending_Ground* ground = MakeGround(1, 0);
  runner->_ending_ground = ground;
  Touch(*c, *carts[0]);  // whichever cart touches, the last is taken
  EXPECT_TRUE(counter->isCol);
  EXPECT_FALSE(runner->_ending_ground) << "the counter clears the ground";
  EXPECT_EQ(runner->Cart_List_cpi.size(), 2u);
  EXPECT_EQ(carts[2]->layer(), world->NameToLayer("NonCol"));
  Seconds(0.6);
  // The counter stands at x -2, and the cart ends 4 units across from it at the same z.
  EXPECT_NEAR(Distance(carts[2]->transform().position(), Vec3(2, 0, 150)), 0, 1e-3f);
  Touch(*c, *carts[1]);
  EXPECT_EQ(runner->Cart_List_cpi.size(), 2u) << "each counter fires once";
}

TEST_F(FinaleTest, CounterWithAnEmptyTrainIsSpentAndMovesNothing) {
  Start();
  GameObject* c = Tagged("Ending_Counter", "Untagged", Vec3(-2, 0, 150));
  auto* counter = c->AddComponent<Ending_Counter>();
  Frames(1);
  // This cart exists in the world but was not added to the train, so the counter finds no last
  // cart to take, even though a cart is what touched it.
  GameObject* cart = MakeCart(Vec3(0, 0, 149));
  Touch(*c, *cart);
  EXPECT_TRUE(counter->isCol);
  EXPECT_EQ(cart->transform().position(), Vec3(0, 0, 149));
}

TEST_F(FinaleTest, TreasureBoxOpensAndClearsTheStageASecondLater) {
  Start();
  GameObject* box = Tagged("Treasure", "Untagged", Vec3(0, 0, 150));
  // Creation order fixes the child indices: the lid is 0, the parts are 1 to 3 and the sparkle is
  // 4. The test expects the first to swing and the last to play.
  GameObject* lid = world->CreateGameObject("Lid", &box->transform());
  for (int i = 1; i < 4; ++i) world->CreateGameObject("Part_" + std::to_string(i), &box->transform());
  GameObject* sparkle = world->CreateUnborn("Sparkle", &box->transform());
  // Off, so that a playing sparkle later can only come from the box being opened.
  sparkle->AddComponent<ParticleSystem>()->playOnAwake = false;
  world->Birth(*sparkle);
  box->AddComponent<TreasureBox>();
  Frames(1);
  // Moves away from camera 0 first, so that finding it active after the touch proves a switch.
  runner->Cam_On(3);
  // Set in memory only. The stored value still reads 0 at 0.6 s and becomes 77 by 1.1 s, which
  // places the save with the clearing of the stage and not with the touch.
  runner->Money = 77;

  Touch(*box, *runner_obj);
  EXPECT_EQ(ActiveCam(), 0);
  EXPECT_EQ(runner->state, State::Finish);
  EXPECT_FALSE(runner->_animator[0]->GetBool("Run"));
  Seconds(0.6);
  EXPECT_NEAR(Angle(lid->transform().localRotation(), Euler(-120, 0, 0)), 0, 0.05f);
  EXPECT_TRUE(sparkle->GetComponent<ParticleSystem>()->isPlaying());
  EXPECT_EQ(runner->resultPanelCalls(), 0);
  EXPECT_FLOAT_EQ(prefs.GetFloat("Money"), 0);
  Seconds(0.5);
  EXPECT_EQ(runner->resultPanelCalls(), 1);
  EXPECT_TRUE(runner->lastResultClear());
  EXPECT_FLOAT_EQ(prefs.GetFloat("Money"), 77) << "and the progress is saved";
}

}  // namespace
}  // namespace game_test
