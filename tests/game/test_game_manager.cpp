/*
 * Checks the game manager: the rate limits on haptic pulses and sounds, the product group, the
 * scrolling floor, the shared instance and the retry. Both limits work from a timer that grows
 * with frame time and restarts when a call is accepted, so the tests count frames between calls to
 * land on either side of 0.1 s. The last two tests replace or destroy the manager and follow what
 * the shared instance then refers to.
 */
#include <gtest/gtest.h>

#include "game_fixture.h"
#include "engine/render/material.h"

namespace game_test {
namespace {

TEST_F(GameTest, HapticPulsesAreRateLimited) {
  Start();
  // Lets 0.2 s pass so that the first call is not refused, and the Clear then drops whatever was
  // recorded before it.
  Frames(10);
  haptic_record->Clear();
  gm->Vibe(1);
  gm->Vibe(1);
  EXPECT_EQ(Pulses(), std::vector<HapticImpact>{HapticImpact::Light}) << "two calls in a frame give one pulse";

  Frames(6);  // 0.12 s
  gm->Vibe(3);
  EXPECT_EQ(Pulses().size(), 2u);
  EXPECT_EQ(Pulses().back(), HapticImpact::Heavy);

  Frames(2);  // 0.04 s: too soon, and the refusal does not restart the interval
  gm->Vibe(2);
  EXPECT_EQ(Pulses().size(), 2u);
  // With the two frames above this makes six, 0.12 s since the heavy pulse. Had the refused call
  // restarted the timer, only 0.08 s would have passed and this pulse would be refused too.
  Frames(4);  // 0.12 s since the heavy pulse
  gm->Vibe(2);
  EXPECT_EQ(Pulses().back(), HapticImpact::Medium);

  Frames(10);
  // Kinds 1, 2 and 3 give light, medium and heavy. Seven gives none of them but still counts as an
  // accepted call.
  gm->Vibe(7);  // no pulse, yet the interval restarts
  EXPECT_EQ(Pulses().size(), 3u);
  EXPECT_FLOAT_EQ(gm->Vibe_Time, 0);
  // 0.06 s after the restart is too soon. Three more frames make 0.12 s, and the refusal in
  // between must not have restarted the timer.
  Frames(3);
  gm->Vibe(1);
  EXPECT_EQ(Pulses().size(), 3u);
  Frames(3);
  gm->Vibe(1);
  EXPECT_EQ(Pulses().size(), 4u);

  gm->VibOn = false;
  Frames(10);
  gm->Vibe(3);
  EXPECT_EQ(Pulses().size(), 4u);
}

TEST_F(GameTest, SoundsAreRateLimitedAndSwitchable) {
  Start();
  auto* source = gm->_audiosource.get();
  ASSERT_NE(source, nullptr);
  gm->SoundOn = false;
  Frames(10);
  gm->Sound(1);
  EXPECT_EQ(gm->soundsPlayed(), 0);
  // Ten steps come from the frames above and one had been counted before them. The call made while
  // sound was off did not set the timer back.
  EXPECT_NEAR(gm->Sound_Time, 11 * kDt, 1e-4) << "the timer keeps running while sound is off";
  gm->SoundOn = true;
  // An unusual pitch makes both outcomes visible: sound 0 keeps it at 1.7, and sound 2 puts it
  // back to 1.
  source->pitch = 1.7f;
  gm->Sound(0);
  EXPECT_EQ(gm->soundsPlayed(), 1) << "the first sound after switching on plays at once";
  EXPECT_FLOAT_EQ(source->pitch, 1.7f) << "sound 0 leaves the pitch";
  EXPECT_EQ(source->clip, gm->_clip[0]);
  gm->Sound(2);
  EXPECT_EQ(gm->soundsPlayed(), 1);
  Frames(6);
  gm->Sound(2);
  EXPECT_EQ(gm->soundsPlayed(), 2);
  EXPECT_FLOAT_EQ(source->pitch, 1);
  EXPECT_EQ(source->clip, gm->_clip[2]);
}

// A whole interval after the last pulse or sound, at common frame rates: the frame before is too
// soon, the interval itself is not (however the frame times round).
struct IntervalCase {
  double dt;
  // For each case dt * frames is 0.1, such as 6 / 60 or 12 / 120.
  int frames;  // frames in 0.1 s
};

class RateLimitAtFrameRate : public GameTest, public ::testing::WithParamInterface<IntervalCase> {
 protected:
  void SetDelta(double dt) { static_cast<FixedClock&>(world->time().clock()).SetDelta(dt); }
};

TEST_P(RateLimitAtFrameRate, AWholeIntervalLaterPlaysAgain) {
  Start();
  SetDelta(GetParam().dt);
  // At 120 frames a second this is only 0.083 s. The 0.02 s step already on the sound timer from
  // before the change brings it to 0.103 s, just enough for the first sound.
  Frames(10);
  haptic_record->Clear();
  gm->Vibe(1);
  gm->Sound(1);
  ASSERT_EQ(Pulses().size(), 1u);
  ASSERT_EQ(gm->soundsPlayed(), 1);

  Frames(GetParam().frames - 1);
  // These calls are refused and must leave the timers alone, or the calls one frame later would
  // find only a single frame on them.
  gm->Vibe(1);
  gm->Sound(1);
  EXPECT_EQ(Pulses().size(), 1u) << "one frame short of the interval";
  EXPECT_EQ(gm->soundsPlayed(), 1) << "one frame short of the interval";

  Frames(1);
  gm->Vibe(1);
  gm->Sound(1);
  EXPECT_EQ(Pulses().size(), 2u) << "Vibe_Time " << gm->Vibe_Time;
  EXPECT_EQ(gm->soundsPlayed(), 2) << "Sound_Time " << gm->Sound_Time;
}

// The 0.5 in the name rounds to the nearest whole number: 1 / dt may come out a hair below the
// intended rate, and the cast alone would then cut it down by one.
INSTANTIATE_TEST_SUITE_P(Table, RateLimitAtFrameRate,
                         ::testing::Values(IntervalCase{1.0 / 50, 5}, IntervalCase{1.0 / 60, 6}, IntervalCase{1.0 / 30, 3},
                                           IntervalCase{1.0 / 40, 4}, IntervalCase{1.0 / 120, 12},
                                           IntervalCase{1.0 / 20, 2}),
    [](const auto& info) { return std::to_string(static_cast<int>(1.0 / info.param.dt + 0.5)) + "Fps"; });

TEST_F(GameTest, ProductGroupIsThreeConsecutiveKinds) {
  Start();
  for (int g = 0; g < 6; ++g) {
    gm->Product_Group_Num = g;
    gm->SetProductGroup();
    EXPECT_EQ(gm->Product_Group, (std::vector<int32_t>{3 * g, 3 * g + 1, 3 * g + 2})) << "group " << g;
  }
}

TEST_F(GameTest, FloorScrollsOneRepeatPerSecondWithoutWrapping) {
  Start();
  gm->Tiling_Mat = std::make_shared<Material>("Floor");
  Seconds(2.5);
  // After 2.5 s the offset is about -2.52. A value beyond -1 shows that it is not folded back into
  // a single repeat.
  EXPECT_NEAR(gm->Tiling_Mat->GetTextureOffset("_MainTex").y, -2.5f - kDt, 1e-3f);
  EXPECT_EQ(world->time().targetFrameRate(), 60);
}

TEST_F(GameTest, FirstManagerStaysTheSharedInstance) {
  Start();
  GameObject* second = world->CreateGameObject("Second_Manager");
  second->AddComponent<Game_Manager>();
  EXPECT_EQ(Game_Manager::instance.get(), gm);
  // The second manager is still alive at this point, yet it does not move up into the shared
  // instance.
  world->DestroyImmediate(&gm->gameObject());
  EXPECT_FALSE(Game_Manager::instance) << "a destroyed manager reads as unset";
}

// The new manager takes over the shared instance, and the new runner starts from the save.
TEST_F(GameTest, RetryBuildsAFreshRunFromTheSave) {
  // This test does not call Start: the manager and the runner both come from this scene, so that
  // Retry can load the same scene again.
  WriteFile(dir / "Scenes" / "Game.json", R"({"type": "Scene", "objects": [
    {"name": "Game_Manager", "components": [{"type": "AudioSource", "playOnAwake": false}, {"type": "Game_Manager"}]},
    {"name": "Player", "tag": "Player", "rotation": [0, 180, 0],
     "components": [{"type": "Player_Move"}], "children": [{"name": "Cart"}]}]})");
  AssetSceneSource scenes(*assets);
  world->SetSceneSource(&scenes);
  ASSERT_TRUE(world->LoadSceneNow("Game")) << Errors();
  world->Frame();
  Game_Manager* first = Game_Manager::instance.get();
  ASSERT_NE(first, nullptr);
  Player_Move* first_runner = first->player_move();
  ASSERT_NE(first_runner, nullptr);
  first_runner->Stage_Level = 5;
  first_runner->SaveData();
  first_runner->Stage_Level = 9;  // not saved: the retry must not see it
  // Through a reference, not the address: a new manager may well be built in the old one's memory.
  const Ref<Game_Manager> old(first);
  first->Retry();
  // The scene is swapped during this frame, so the old manager and the new one can be told apart
  // only after it.
  world->Frame();
  EXPECT_FALSE(old) << "the old manager went with its scene";
  Game_Manager* next = Game_Manager::instance.get();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->player_move()->Stage_Level, 5);
  EXPECT_EQ(next->player_move()->Current_Stage->name(), "Stage_5");
}

}  // namespace
}  // namespace game_test
