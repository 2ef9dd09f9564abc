#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/tween.h"
#include "engine/world.h"

namespace ar {
namespace {

// A world on a fixed clock with one object to tween; every frame advances tweens by `dt`.
struct Scene {
  explicit Scene(double dt = 0.1) : world(Quiet(log), std::make_unique<FixedClock>(dt)) {
    g = world.CreateGameObject("mover");
  }
  static Log& Quiet(Log& l) {
    l.SetEchoToStderr(false);
    return l;
  }
  Transform& t() { return g->transform(); }
  Log log;
  World world;
  GameObject* g = nullptr;
};

void ExpectVec(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// ---- easing ----

TEST(Tween, EaseValuesAtSamplePoints) {
  struct Case {
    Ease ease;
    float t, expected;
  };
  const Case cases[] = {
      {Ease::Linear, 0.25f, 0.25f},          {Ease::InSine, 0.5f, 0.2928932f},
      {Ease::OutSine, 0.5f, 0.7071068f},     {Ease::InOutSine, 0.25f, 0.1464466f},
      {Ease::InQuad, 0.5f, 0.25f},           {Ease::OutQuad, 0.25f, 0.4375f},
      {Ease::InOutQuad, 0.25f, 0.125f},      {Ease::InOutQuad, 0.75f, 0.875f},
      {Ease::InCubic, 0.5f, 0.125f},         {Ease::OutCubic, 0.5f, 0.875f},
      {Ease::InOutCubic, 0.25f, 0.0625f},    {Ease::InOutCubic, 0.75f, 0.9375f},
      {Ease::InBack, 0.5f, -0.0876975f},     {Ease::OutBack, 0.5f, 1.0876975f},
      {Ease::InOutBack, 0.25f, -0.0996818f}, {Ease::InOutBack, 0.75f, 1.0996818f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(EaseValue(c.ease, c.t), c.expected, 1e-5f) << static_cast<int>(c.ease) << " at " << c.t;
  }
  // Every curve is pinned exactly at its ends, so finished tweens land on their values.
  for (int e = 0; e <= static_cast<int>(Ease::InOutBack); ++e) {
    EXPECT_EQ(EaseValue(static_cast<Ease>(e), 0.0f), 0.0f);
    EXPECT_EQ(EaseValue(static_cast<Ease>(e), 1.0f), 1.0f);
  }
}

TEST(Tween, OutBackToZeroDipsBelowZeroThenLandsOnZero) {
  Scene s(0.1);
  float v = 1;
  DOTo(
      s.world, [&] { return v; }, [&](float x) { v = x; }, 0.0f, 1.0f)
      .SetEase(Ease::OutBack);
  s.world.RunFrames(9);
  EXPECT_LT(v, 0.0f);
  EXPECT_NEAR(v, 1.0f - EaseValue(Ease::OutBack, 0.9f), 1e-4f);
  s.world.Frame();
  EXPECT_EQ(v, 0.0f);
}

// ---- timing ----

TEST(Tween, MoveFollowsTheFixedClockAndEndsExactlyThenIsKilled) {
  struct Case {
    Ease ease;
    int frames;
    float x;
  };
  const Case cases[] = {
      {Ease::Linear, 1, 1.0f}, {Ease::Linear, 5, 5.0f}, {Ease::Linear, 9, 9.0f},
      {kDefaultEase, 5, 7.5f}, {kDefaultEase, 2, 3.6f}, {Ease::InQuad, 5, 2.5f},
  };
  for (const auto& c : cases) {
    Scene s(0.1);
    DOMoveX(s.t(), 10.0f, 1.0f).SetEase(c.ease);
    s.world.RunFrames(c.frames);
    EXPECT_NEAR(s.t().position().x, c.x, 1e-4f) << static_cast<int>(c.ease) << " after " << c.frames;
  }

  Scene s(0.1);
  s.t().SetPosition({0, 2, 3});
  int completed = 0;
  Tween& tween = DOMoveX(s.t(), 10.3f, 1.0f).OnComplete([&] { ++completed; });
  TweenHandle handle(&tween);
  s.world.RunFrames(9);
  EXPECT_TRUE(handle->IsActive());
  EXPECT_EQ(completed, 0);
  s.world.Frame();
  EXPECT_EQ(s.t().position(), Vec3(10.3f, 2, 3));  // the exact value, other axes untouched
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(handle, nullptr);  // auto-killed and deleted at the end of the step
  EXPECT_EQ(s.world.tweens().active(), 0u);
}

TEST(Tween, StartValuesAreReadWhenTheTweenStartsAfterItsDelay) {
  Scene s(0.1);
  DOMoveX(s.t(), 10.0f, 1.0f).SetEase(Ease::Linear).SetDelay(0.25f);
  s.t().SetPosition({1, 0, 0});  // after creation, before the first step
  s.world.RunFrames(2);
  EXPECT_EQ(s.t().position().x, 1.0f);  // still in its delay
  s.t().SetPosition({4, 0, 0});
  s.world.Frame();  // 0.3 s: the delay ends 0.05 s into this step and the rest is played
  EXPECT_NEAR(s.t().position().x, 4.0f + 6.0f * 0.05f, 1e-4f);
}

TEST(Tween, LoopValuesAtSampleTimes) {
  struct Case {
    LoopType type;
    Ease ease;
    std::vector<float> xs;  // 0 -> 10 in 1 s, three loops, sampled every 0.25 s
  };
  const Case cases[] = {
      {LoopType::Restart, Ease::Linear, {2.5f, 5, 7.5f, 0, 2.5f, 5, 7.5f, 0, 2.5f, 5, 7.5f, 10}},
      {LoopType::Yoyo, Ease::Linear, {2.5f, 5, 7.5f, 10, 7.5f, 5, 2.5f, 0, 2.5f, 5, 7.5f, 10}},
      // The way back is the way out mirrored in time: fast near 0 going out, fast near 0 coming back.
      {LoopType::Yoyo,
       Ease::OutQuad,
       {4.375f, 7.5f, 9.375f, 10, 9.375f, 7.5f, 4.375f, 0, 4.375f, 7.5f, 9.375f, 10}},
      {LoopType::Incremental, Ease::Linear, {2.5f, 5, 7.5f, 10, 12.5f, 15, 17.5f, 20, 22.5f, 25, 27.5f, 30}},
  };
  for (const auto& c : cases) {
    Scene s(0.25);
    int steps = 0, completed = 0;
    DOMoveX(s.t(), 10.0f, 1.0f)
        .SetEase(c.ease)
        .SetLoops(3, c.type)
        .OnStepComplete([&] { ++steps; })
        .OnComplete([&] { ++completed; });
    for (size_t i = 0; i < c.xs.size(); ++i) {
      s.world.Frame();
      EXPECT_NEAR(s.t().position().x, c.xs[i], 1e-4f)
          << "loop type " << static_cast<int>(c.type) << " frame " << i;
    }
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(s.world.tweens().active(), 0u);
  }
}

TEST(Tween, OvershootCarriesIntoTheNextLoopAndOneLongStepCountsEveryLoop) {
  Scene s(0.3);
  DOMoveX(s.t(), 10.0f, 1.0f).SetEase(Ease::Linear).SetLoops(-1);
  s.world.RunFrames(4);  // 1.2 s
  EXPECT_NEAR(s.t().position().x, 2.0f, 1e-4f);

  int steps = 0, completed = 0;
  float v = 0;
  DOTo(
      s.world, [&] { return v; }, [&](float x) { v = x; }, 1.0f, 0.1f)
      .SetLoops(5)
      .OnStepComplete([&] { ++steps; })
      .OnComplete([&] { ++completed; });
  s.world.tweens().Advance(10.0f);
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(v, 1.0f);
}

TEST(Tween, LoopsCutToThoseAlreadyPlayedEndTheTweenAtItsNextStep) {
  Scene s(0.25);
  int completed = 0;
  Tween& move = DOMoveX(s.t(), 10.0f, 1.0f).SetEase(Ease::Linear).SetLoops(3).OnComplete([&] { ++completed; });
  s.world.RunFrames(6);  // 1.5 s: one loop played, halfway through the second
  EXPECT_NEAR(s.t().position().x, 5.0f, 1e-4f);
  move.SetLoops(1);
  s.world.Frame();
  EXPECT_EQ(s.t().position().x, 10.0f);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(s.world.tweens().active(), 0u);
}

// ---- rotation ----

TEST(Tween, RelativeSpinBeyond360KeepsTurningAcrossRestartLoops) {
  Scene s(0.25);
  s.t().SetRotation(Euler(0, 30, 0));
  DORotate(s.t(), {0, 360, 0}, 2.0f, RotateMode::FastBeyond360)
      .SetRelative()
      .SetEase(Ease::Linear)
      .SetLoops(-1, LoopType::Restart);
  for (int k = 1; k <= 20; ++k) {
    s.world.Frame();
    // 45 degrees per step, every step, through the loop boundaries.
    ExpectVec(s.t().forward(), Euler(0, 30.0f + 45.0f * static_cast<float>(k), 0) * kVec3Forward);
  }
}

// Spinners in step share their turn's working-out; one out of step, or turning the other way,
// must still get its own.
TEST(Tween, SpinnersInAndOutOfStepEachKeepTheirOwnTurn) {
  struct Spinner {
    float start, turn;
    int frames_late;
  };
  const Spinner spinners[] = {{0, 360, 0}, {0, 360, 0}, {30, 360, 0}, {0, -360, 0}, {0, 360, 3}};
  Scene s(0.1);
  std::vector<Transform*> ts;
  for (const Spinner& sp : spinners) {
    Transform& t = s.world.CreateGameObject("spinner")->transform();
    t.SetRotation(Euler(0, sp.start, 0));
    ts.push_back(&t);
  }
  for (int k = 1; k <= 30; ++k) {
    for (size_t i = 0; i < ts.size(); ++i) {
      if (spinners[i].frames_late == k - 1) {
        DORotate(*ts[i], {0, spinners[i].turn, 0}, 2.0f, RotateMode::FastBeyond360)
            .SetRelative()
            .SetEase(Ease::Linear)
            .SetLoops(-1);
      }
    }
    s.world.Frame();
    for (size_t i = 0; i < ts.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "spinner " << i << " frame " << k);
      const int steps = std::max(0, k - spinners[i].frames_late);
      const float turned = spinners[i].turn * 0.05f * static_cast<float>(steps);
      ExpectVec(ts[i]->forward(), Euler(0, spinners[i].start + turned, 0) * kVec3Forward);
    }
  }
}

TEST(Tween, RotateModes) {
  struct Case {
    const char* name;
    RotateMode mode;
    Vec3 start, amount;
    Vec3 forward_half, forward_end, right_end;
  };
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      // 0 -> 270 the short way: through -45, not through 135.
      {"fast", RotateMode::Fast, {0, 0, 0}, {0, 270, 0}, {-h, 0, h}, {-1, 0, 0}, {0, 0, 1}},
      // The same target taken literally, three quarters of a turn.
      {"beyond360", RotateMode::FastBeyond360, {0, 0, 0}, {0, 270, 0}, {h, 0, -h}, {-1, 0, 0}, {0, 0, 1}},
      // Pitched down, then a quarter turn about the world's up: still facing down.
      {"world add", RotateMode::WorldAxisAdd, {90, 0, 0}, {0, 90, 0}, {0, -1, 0}, {0, -1, 0}, {0, 0, -1}},
      // About its own up (now along world forward): the nose swings from down to the right.
      {"local add", RotateMode::LocalAxisAdd, {90, 0, 0}, {0, 90, 0}, {h, -h, 0}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(0.25);
    s.t().SetRotation(Euler(c.start));
    DORotate(s.t(), c.amount, 1.0f, c.mode).SetEase(Ease::Linear);
    s.world.RunFrames(2);
    ExpectVec(s.t().forward(), c.forward_half);
    s.world.RunFrames(2);
    ExpectVec(s.t().forward(), c.forward_end);
    ExpectVec(s.t().right(), c.right_end);
  }
}

// ---- jump ----

TEST(Tween, JumpReachesItsPeaksAndLandsExactlyOnTheTarget) {
  Scene s(0.125);
  s.t().SetPosition({0, 1, 0});
  DOJump(s.t(), {4, 1, 2}, 3.0f, 2, 1.0f).SetEase(Ease::Linear);
  s.world.Frame();  // an eighth: half way up the first hop's parabola (3/4 of the peak)
  ExpectVec(s.t().position(), {0.5f, 1.0f + 2.25f, 0.25f});
  s.world.Frame();  // a quarter: the first peak
  ExpectVec(s.t().position(), {1, 4, 0.5f});
  s.world.RunFrames(2);  // between hops: back on the line
  ExpectVec(s.t().position(), {2, 1, 1});
  s.world.RunFrames(2);
  ExpectVec(s.t().position(), {3, 4, 1.5f});
  s.world.RunFrames(2);
  EXPECT_EQ(s.t().position(), Vec3(4, 1, 2));

  // With the default ease the hops are eased too; the highest sampled point is still the peak.
  Scene d(1.0 / 200.0);
  DOJump(d.t(), {0, 0, 5}, 2.0f, 1, 1.0f);
  float peak = 0;
  for (int i = 0; i < 200; ++i) {
    d.world.Frame();
    peak = std::max(peak, d.t().position().y);
  }
  EXPECT_NEAR(peak, 2.0f, 2e-3f);
  EXPECT_EQ(d.t().position(), Vec3(0, 0, 5));
}

// ---- values ----

TEST(Tween, ValueColourAndFadeTweens) {
  Scene s(0.25);
  Vec3 v(0, 0, 0);
  Color tint = Color::White();
  Color faded(0.2f, 0.4f, 0.6f, 1.0f);
  DOTo(
      s.world, [&] { return v; }, [&](const Vec3& x) { v = x; }, Vec3(2, 4, 6), 1.0f)
      .SetEase(Ease::Linear);
  DOColor(
      s.world, [&] { return tint; }, [&](const Color& c) { tint = c; }, Color::Black(), 1.0f)
      .SetEase(Ease::Linear);
  DOFade(
      s.world, [&] { return faded; }, [&](const Color& c) { faded = c; }, 0.0f, 1.0f)
      .SetEase(Ease::Linear);
  s.world.RunFrames(2);
  ExpectVec(v, {1, 2, 3});
  EXPECT_NEAR(tint.r, 0.5f, 1e-5f);
  EXPECT_NEAR(tint.a, 1.0f, 1e-5f);
  EXPECT_NEAR(faded.a, 0.5f, 1e-5f);
  EXPECT_EQ(faded.r, 0.2f);
  s.world.RunFrames(2);
  EXPECT_EQ(tint, Color::Black());
  EXPECT_EQ(faded, Color(0.2f, 0.4f, 0.6f, 0.0f));
}

// ---- sequences ----

// Events with the frame they happened on, to check both order and timing.
struct Recorder {
  std::vector<std::string> events;
  int frame = 0;
  std::function<void()> Mark(std::string name) {
    return [this, name] { events.push_back(name + "@" + std::to_string(frame)); };
  }
  std::function<void()> Note(std::string name) {
    return [this, name] { events.push_back(name); };
  }
};

// x over [0, 0.5], y over [0, 0.3], callback A at 0.5, a gap to 0.7, z over [0.7, 1.0], B at 1.0,
// and an inserted callback I at 0.25.
Sequence& BuildTimeline(Scene& s, Recorder& r, bool with_frames) {
  auto mark = [&](const char* n) { return with_frames ? r.Mark(n) : r.Note(n); };
  Sequence& seq = NewSequence(s.world);
  seq.Append(DOMoveX(s.t(), 1.0f, 0.5f).SetEase(Ease::Linear).OnComplete(mark("x")))
      .Join(DOMoveY(s.t(), 2.0f, 0.3f).SetEase(Ease::Linear).OnComplete(mark("y")))
      .AppendCallback(mark("A"))
      .AppendInterval(0.2f)
      .Append(DOMoveZ(s.t(), 3.0f, 0.3f).SetEase(Ease::Linear))
      .AppendCallback(mark("B"))
      .InsertCallback(0.25f, mark("I"))
      .OnComplete(mark("C"));
  return seq;
}

TEST(Tween, SequenceTimingAndCallbackOrder) {
  Scene s(0.1);
  Recorder r;
  Sequence& seq = BuildTimeline(s, r, true);
  EXPECT_NEAR(seq.Duration(), 1.0f, 1e-6f);
  for (r.frame = 1; r.frame <= 10; ++r.frame) {
    s.world.Frame();
    if (r.frame == 3) ExpectVec(s.t().position(), {0.6f, 2, 0});
    if (r.frame == 6) ExpectVec(s.t().position(), {1, 2, 0});
    if (r.frame == 8) ExpectVec(s.t().position(), {1, 2, 1});
  }
  EXPECT_EQ(s.t().position(), Vec3(1, 2, 3));
  const std::vector<std::string> expected = {"I@3", "y@3", "x@5", "A@5", "B@10", "C@10"};
  EXPECT_EQ(r.events, expected);
  EXPECT_EQ(s.world.tweens().active(), 0u);
}

TEST(Tween, SequenceLoopCallbacksFireInOrderOncePerLoopEvenInOneLongStep) {
  const std::vector<std::string> expected = {"I", "y", "x", "A", "B", "S", "I", "y", "x", "A", "B", "S", "C"};
  for (float dt : {0.1f, 0.35f, 10.0f}) {
    SCOPED_TRACE(dt);
    Scene s;
    Recorder r;
    BuildTimeline(s, r, false).SetLoops(2, LoopType::Restart).OnStepComplete(r.Note("S"));
    for (int i = 0; i < 100 && s.world.tweens().active() > 0; ++i) s.world.tweens().Advance(dt);
    EXPECT_EQ(r.events, expected);
    EXPECT_EQ(s.t().position(), Vec3(1, 2, 3));
  }
}

TEST(Tween, RestartingSequenceRewindsItsTweensEachLoop) {
  Scene s(0.25);
  Sequence& seq = NewSequence(s.world);
  seq.Append(DOMoveX(s.t(), 4.0f, 0.5f).SetEase(Ease::Linear))
      .Append(DOMoveX(s.t(), 8.0f, 0.5f).SetEase(Ease::Linear))
      .SetLoops(2, LoopType::Restart);
  const float xs[] = {2, 4, 6, 0, 2, 4, 6, 8};
  for (float x : xs) {
    s.world.Frame();
    EXPECT_NEAR(s.t().position().x, x, 1e-4f);
  }
}

TEST(Tween, EndlessYoyoSequenceBobs) {
  Scene s(0.125);
  s.t().SetPosition({0, 1, 0});
  NewSequence(s.world).Append(DOMoveY(s.t(), 2.0f, 0.5f).SetEase(Ease::Linear)).SetLoops(-1, LoopType::Yoyo);
  const float ys[] = {1.25f, 1.5f, 1.75f, 2, 1.75f, 1.5f, 1.25f, 1, 1.25f, 1.5f, 1.75f, 2, 1.75f};
  for (float y : ys) {
    s.world.Frame();
    EXPECT_NEAR(s.t().position().y, y, 1e-4f);
  }
  EXPECT_EQ(s.world.tweens().active(), 1u);
}

TEST(Tween, NestedSequencePlaysBackwardInsideAYoyo) {
  Scene s(0.25);
  Sequence& inner = NewSequence(s.world);
  inner.Append(DOMoveX(s.t(), 1.0f, 0.5f).SetEase(Ease::Linear))
      .Append(DOMoveX(s.t(), 2.0f, 0.5f).SetEase(Ease::Linear));
  NewSequence(s.world).Append(inner).SetLoops(2, LoopType::Yoyo);
  const float xs[] = {0.5f, 1, 1.5f, 2, 1.5f, 1, 0.5f, 0};
  for (float x : xs) {
    s.world.Frame();
    EXPECT_NEAR(s.t().position().x, x, 1e-4f);
  }
  EXPECT_EQ(s.world.tweens().active(), 0u);
}

TEST(Tween, SequenceRefusesAdditionsOnceItHasPlayed) {
  Scene s(0.1);
  CaptureSink capture(s.log);
  Sequence& seq = NewSequence(s.world);
  seq.Append(DOMoveX(s.t(), 1.0f, 1.0f).SetEase(Ease::Linear));
  EXPECT_FALSE(seq.locked());
  s.world.Frame();
  EXPECT_TRUE(seq.locked());
  Tween& late = DOMoveZ(s.t(), 5.0f, 0.5f).SetEase(Ease::Linear);
  int called = 0;
  seq.Append(late).AppendCallback([&] { ++called; }).AppendInterval(3.0f);
  EXPECT_NEAR(seq.Duration(), 1.0f, 1e-6f);
  const auto lines = capture.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().channel, LogChannel::Warning);
  EXPECT_NE(lines.front().text.find("Sequence.Append"), std::string::npos);
  // The refused tween plays on its own, the refused callback never runs.
  s.world.RunFrames(10);
  EXPECT_EQ(s.t().position(), Vec3(1, 0, 5));
  EXPECT_EQ(called, 0);
}

TEST(Tween, NestedDelaysAndLoopsCountInsideTheSequence) {
  Scene s(0.1);
  Sequence& seq = NewSequence(s.world);
  seq.Append(DOMoveX(s.t(), 1.0f, 0.2f).SetEase(Ease::Linear).SetDelay(0.3f).SetLoops(2, LoopType::Yoyo))
      .Append(DOMoveY(s.t(), 1.0f, 0.1f));
  EXPECT_NEAR(seq.Duration(), 0.8f, 1e-6f);
  s.world.RunFrames(3);
  EXPECT_NEAR(s.t().position().x, 0.0f, 1e-5f);
  s.world.RunFrames(2);  // 0.5: out and at the turn
  EXPECT_NEAR(s.t().position().x, 1.0f, 1e-4f);
  s.world.RunFrames(2);  // 0.7: back
  EXPECT_NEAR(s.t().position().x, 0.0f, 1e-4f);
  EXPECT_NEAR(s.t().position().y, 0.0f, 1e-4f);
  s.world.Frame();
  EXPECT_EQ(s.t().position(), Vec3(0, 1, 0));
}

// ---- lifetime ----

TEST(Tween, DestroyedTargetIsDroppedWithoutTouchOrCallbacks) {
  Scene s(0.1);
  GameObject* other = s.world.CreateGameObject("other");
  int updates = 0, completes = 0, seq_calls = 0;
  TweenHandle move(
      &DOMoveX(s.t(), 10.0f, 1.0f).OnUpdate([&] { ++updates; }).OnComplete([&] { ++completes; }));
  float v = 0;
  TweenHandle value(&DOTo(
                         s.world, [&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f, s.g)
                         .OnComplete([&] { ++completes; }));
  Sequence& seq = NewSequence(s.world);
  seq.Append(DOMoveY(other->transform(), 1.0f, 0.2f))
      .Append(DOMoveY(s.t(), 5.0f, 1.0f))
      .AppendCallback([&] { ++seq_calls; })
      .OnComplete([&] { ++completes; });
  TweenHandle seq_handle(&seq);
  s.world.RunFrames(3);
  const int updates_before = updates;
  s.world.DestroyImmediate(s.g);
  s.world.RunFrames(20);
  EXPECT_EQ(updates, updates_before);
  EXPECT_EQ(completes, 0);
  EXPECT_EQ(seq_calls, 0);
  EXPECT_EQ(move, nullptr);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(seq_handle, nullptr);
  EXPECT_EQ(s.world.tweens().active(), 0u);
}

// A transform tween pointed at another target by SetTarget stops when either dies: the target by
// its contract, the transform because it is what gets written.
TEST(Tween, RetargetedMoveStopsWhenItsTargetOrItsTransformDies) {
  for (bool kill_target : {true, false}) {
    SCOPED_TRACE(kill_target ? "target dies" : "moved transform dies");
    Scene s(0.1);
    GameObject* owner = s.world.CreateGameObject("owner");
    int updates = 0, completes = 0;
    TweenHandle move(&DOMoveX(s.t(), 10.0f, 1.0f)
                          .SetEase(Ease::Linear)
                          .SetTarget(owner)
                          .OnUpdate([&] { ++updates; })
                          .OnComplete([&] { ++completes; }));
    s.world.RunFrames(2);
    ASSERT_EQ(updates, 2);
    s.world.DestroyImmediate(kill_target ? owner : s.g);
    s.world.RunFrames(12);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(completes, 0);
    EXPECT_EQ(move, nullptr);
    if (kill_target) {
      EXPECT_NEAR(s.t().position().x, 2.0f, 1e-4f);  // left where it was
    }
  }
}

TEST(Tween, CallbacksMayDestroyTargetsOfTweensStillToRunInTheSameStep) {
  for (bool immediate : {true, false}) {
    SCOPED_TRACE(immediate ? "DestroyImmediate" : "Destroy");
    Scene s(0.1);
    GameObject* victim = s.world.CreateGameObject("victim");
    GameObject* victim2 = s.world.CreateGameObject("victim2");
    GameObject* victim3 = s.world.CreateGameObject("victim3");
    auto destroyer = [&s, immediate](GameObject* g) {
      return [&s, g, immediate] {
        if (immediate) {
          s.world.DestroyImmediate(g);
        } else {
          s.world.Destroy(g);
        }
      };
    };
    int late_calls = 0;
    DOMoveX(victim->transform(), 5.0f, 1.0f);  // steps before the callback below
    DOMoveX(s.t(), 1.0f, 0.2f).OnComplete(destroyer(victim));
    DOMoveY(victim->transform(), 5.0f, 1.0f).OnUpdate([&] { ++late_calls; });
    // Inside one sweep: the callback kills the target of the tween placed right after it.
    Sequence& seq = NewSequence(s.world);
    seq.AppendInterval(0.2f)
        .AppendCallback(destroyer(victim2))
        .Append(DOMoveZ(victim2->transform(), 5.0f, 0.5f))
        .AppendCallback([&] { ++late_calls; });
    // Its own update kills its target on its last step: no OnComplete for a dead target.
    int updates = 0;
    auto kill3 = destroyer(victim3);
    DOMoveX(victim3->transform(), 1.0f, 0.2f)
        .OnUpdate([&updates, kill3] {
          if (++updates == 2) kill3();
        })
        .OnComplete([&] { ++late_calls; });
    s.world.RunFrames(12);
    // Frame 2 destroys them all; a deferred destroy leaves them the rest of that frame.
    EXPECT_EQ(late_calls, immediate ? 1 : 3);
    EXPECT_EQ(s.world.tweens().active(), 0u);
  }
}

TEST(Tween, KillFromInsideCallbacks) {
  Scene s(0.1);
  GameObject* b = s.world.CreateGameObject("b");
  int completes = 0, after_kill = 0;
  Tween* self = nullptr;
  Tween& other = DOMoveX(b->transform(), 3.0f, 10.0f).OnComplete([&] { ++completes; });
  Tween& killer = DOMoveX(s.t(), 10.0f, 1.0f).OnUpdate([&] {
    self->Kill();      // itself, mid-step
    other.Kill(true);  // another, completed first
  });
  killer.OnComplete([&] { ++after_kill; });
  self = &killer;
  TweenHandle killer_ref(&killer), other_ref(&other);
  s.world.Frame();
  EXPECT_EQ(b->transform().position().x, 3.0f);
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(killer_ref, nullptr);
  EXPECT_EQ(other_ref, nullptr);
  EXPECT_EQ(after_kill, 0);

  // A sequence killed from its own callback stops there; KillAll from a callback is safe too.
  Recorder r;
  Sequence& seq = NewSequence(s.world);
  Sequence* seq_ptr = &seq;
  seq.AppendCallback(r.Note("1")).AppendCallback([seq_ptr] { seq_ptr->Kill(); }).AppendCallback(r.Note("2"));
  DOMoveY(s.t(), 1.0f, 0.1f).OnComplete([&] { s.world.tweens().KillAll(); });
  DOMoveZ(s.t(), 1.0f, 0.5f).OnComplete(r.Note("never"));
  s.world.RunFrames(3);
  EXPECT_EQ(r.events, std::vector<std::string>{"1"});
  EXPECT_EQ(s.world.tweens().active(), 0u);
}

TEST(Tween, OnCompleteCanStartANewTweenThatBeginsNextStep) {
  Scene s(0.1);
  DOMoveX(s.t(), 10.0f, 1.0f).SetEase(Ease::Linear).OnComplete([&] {
    DOMoveX(s.t(), 20.0f, 1.0f).SetEase(Ease::Linear);
  });
  s.world.RunFrames(10);
  EXPECT_EQ(s.t().position().x, 10.0f);
  EXPECT_EQ(s.world.tweens().active(), 1u);
  s.world.Frame();
  EXPECT_NEAR(s.t().position().x, 11.0f, 1e-4f);  // read its start (10) in this step
}

TEST(Tween, KillByTargetAndKillOnANestedTween) {
  Scene s(0.1);
  GameObject* b = s.world.CreateGameObject("b");
  int completes = 0;
  DOMoveX(s.t(), 1.0f, 1.0f);
  DOScale(s.t(), 2.0f, 1.0f).OnComplete([&] { ++completes; });
  DOMoveX(b->transform(), 1.0f, 1.0f);
  Sequence& seq = NewSequence(s.world);
  seq.Append(DOMoveY(b->transform(), 1.0f, 1.0f)).Append(DOMoveY(s.t(), 1.0f, 1.0f));
  s.world.Frame();
  // By the object: its transform's tweens, and the sequence holding one of them.
  EXPECT_EQ(s.world.tweens().Kill(*s.g, true), 3);
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(s.t().localScale(), Vec3(2, 2, 2));
  EXPECT_EQ(s.world.tweens().active(), 1u);

  Sequence& seq2 = NewSequence(s.world);
  Tween& nested = DOMoveZ(b->transform(), 1.0f, 1.0f);
  seq2.Append(nested);
  TweenHandle seq2_ref(&seq2);
  nested.Kill();  // cannot stop alone: the whole sequence goes
  EXPECT_FALSE(seq2.IsActive());
  s.world.Frame();
  EXPECT_EQ(seq2_ref, nullptr);
}

TEST(Tween, CompleteAndRestartControls) {
  Scene s(0.1);
  int completes = 0;
  Tween& t =
      DOMoveX(s.t(), 10.0f, 1.0f).SetEase(Ease::Linear).SetAutoKill(false).OnComplete([&] { ++completes; });
  s.world.RunFrames(3);
  t.Pause();
  s.world.RunFrames(3);
  EXPECT_NEAR(s.t().position().x, 3.0f, 1e-4f);
  t.Complete();
  EXPECT_EQ(s.t().position().x, 10.0f);
  EXPECT_TRUE(t.IsComplete());
  EXPECT_TRUE(t.IsActive());  // auto-kill is off
  t.Restart();
  EXPECT_EQ(s.t().position().x, 0.0f);
  s.world.RunFrames(10);
  EXPECT_EQ(s.t().position().x, 10.0f);
  EXPECT_EQ(completes, 2);
}

// An endless loop completed by hand, with auto-kill off, stays at its end; a restarted tween
// waits out its delay again before it moves.
TEST(Tween, CompletedEndlessLoopHoldsAndRestartWaitsOutTheDelayAgain) {
  Scene s(0.1);
  Tween& spin = DOMoveX(s.t(), 10.0f, 1.0f).SetEase(Ease::Linear).SetLoops(-1).SetAutoKill(false);
  s.world.RunFrames(3);
  spin.Complete();
  EXPECT_EQ(s.t().position().x, 10.0f);
  s.world.RunFrames(3);
  EXPECT_EQ(s.t().position().x, 10.0f);

  Scene d(0.1);
  Tween& late = DOMoveX(d.t(), 10.0f, 1.0f).SetEase(Ease::Linear).SetDelay(0.25f).SetAutoKill(false);
  d.world.RunFrames(8);  // 0.55 s played
  EXPECT_NEAR(d.t().position().x, 5.5f, 1e-4f);
  late.Restart();
  EXPECT_EQ(d.t().position().x, 0.0f);
  d.world.RunFrames(2);
  EXPECT_EQ(d.t().position().x, 0.0f);  // still in its delay
  d.world.Frame();
  EXPECT_NEAR(d.t().position().x, 0.5f, 1e-4f);
}

TEST(Tween, WorldTeardownWithRunningTweensIsClean) {
  auto s = std::make_unique<Scene>(0.1);
  Sequence& seq = NewSequence(s->world);
  seq.Append(DOMoveX(s->t(), 1.0f, 1.0f)).AppendCallback([] {});
  DOMoveY(s->t(), 1.0f, 1.0f).SetLoops(-1, LoopType::Yoyo);
  s->world.RunFrames(2);
  s->world.Destroy(s->g);
  s.reset();  // ASan watches this one
  SUCCEED();
}

}  // namespace
}  // namespace ar
