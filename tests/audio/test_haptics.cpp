/*
 * Drives the haptics service without hardware, reading back what was asked for through a recording
 * output. The world-based tests build a silenced Log, then a World, then Haptics on top, so
 * destruction runs in the reverse order. The pulse table is checked on its own, by ordering rather
 * than exact values.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/audio/haptics.h"
#include "engine/log.h"
#include "engine/world.h"

namespace ar {
namespace {

TEST(HapticsTest, TheRecorderKeepsEveryPulseWithItsFrame) {
  Log log;
  log.SetEchoToStderr(false);
  World world(log);
  auto recorder = std::make_unique<HapticRecorder>();
  // Taken before the move, which leaves `recorder` null; the pointer is good only while `haptics`
  // keeps the output alive.
  HapticRecorder* rec = recorder.get();
  Haptics haptics(world, std::move(recorder));
  EXPECT_EQ(world.Service<Haptics>(), &haptics);
  EXPECT_TRUE(haptics.available());

  world.RunFrames(2);
  haptics.Impact(HapticImpact::Light);
  world.Frame();
  haptics.Impact(HapticImpact::Heavy, true);
  ASSERT_EQ(rec->pulses().size(), 2u);
  EXPECT_EQ(rec->pulses()[0].kind, HapticImpact::Light);
  // The stamp equals the frames already run: 2 after RunFrames(2), then 3 after one more Frame().
  EXPECT_EQ(rec->pulses()[0].frame, 2);
  EXPECT_FALSE(rec->pulses()[0].fallbackToVibrate);
  EXPECT_EQ(rec->pulses()[1].kind, HapticImpact::Heavy);
  EXPECT_EQ(rec->pulses()[1].frame, 3);
  EXPECT_TRUE(rec->pulses()[1].fallbackToVibrate);
  EXPECT_EQ(rec->pulses()[1].pulse.durationMs, PulseFor(HapticImpact::Heavy).durationMs);
}

TEST(HapticsTest, HeavierImpactsRumbleHarderAndLonger) {
  const HapticPulse light = PulseFor(HapticImpact::Light);
  const HapticPulse medium = PulseFor(HapticImpact::Medium);
  const HapticPulse heavy = PulseFor(HapticImpact::Heavy);
  EXPECT_LT(light.strength, medium.strength);
  EXPECT_LT(medium.strength, heavy.strength);
  EXPECT_LE(heavy.strength, 1.0f);
  EXPECT_LT(light.durationMs, medium.durationMs);
  EXPECT_LT(medium.durationMs, heavy.durationMs);
  EXPECT_STREQ(HapticImpactName(HapticImpact::Medium), "Medium");
}

TEST(HapticsTest, WithoutADevicePulsesDoNothing) {
  Log log;
  log.SetEchoToStderr(false);
  World world(log);
  Haptics haptics(world);
  EXPECT_FALSE(haptics.available());
  haptics.Impact(HapticImpact::Heavy);
  // The count goes up even with no output to play the pulse.
  EXPECT_EQ(haptics.pulseCount(), 1);
  EXPECT_EQ(haptics.recorder(), nullptr);
  // Headless runs get the recorder.
  auto out = OpenHapticOutput(log, true);
  // The cast gives null for an empty result as well as for another output type, so both fail here.
  EXPECT_NE(dynamic_cast<HapticRecorder*>(out.get()), nullptr);
}

}  // namespace
}  // namespace ar
