// Particle effects on the fixed clock (1/60 s a frame): how many are emitted and when, how long
// they live, what they look like in the frame, and that a stopped effect leaves the frame's work.
#include <gtest/gtest.h>

#include <memory>

#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/particles.h"
#include "engine/render/primitives.h"
#include "engine/render/render_system.h"
#include "engine/world.h"

namespace ar {
namespace {

class Effects : public ::testing::Test {
 protected:
  Effects() {
    log.SetEchoToStderr(false);
    // Built in the constructor body, once the world and the null renderer it is given exist. The
    // pointer is declared last, so it is also destroyed before them.
    render = std::make_unique<RenderSystem>(world, null);
    GameObject* cam = world.CreateGameObject("Camera");
    cam->transform().SetPosition({0, 1, -10});
    cam->AddComponent<Camera>();
  }
  // An effect that starts when added (play on awake), emitting `rate` a second after `burst`.
  ParticleSystem* Make(float rate, int burst, float lifetime, bool looping = true) {
    // The settings must be in place before Birth, because that is where play on awake starts the
    // effect and emits the burst.
    GameObject* g = world.CreateUnborn("Effect", nullptr);
    auto* p = g->AddComponent<ParticleSystem>();
    p->emissionRate = rate;
    p->burstCount = burst;
    p->startLifetime = lifetime;
    p->looping = looping;
    world.Birth(*g);
    return p;
  }
  // Adding 0.5 before the cast rounds to the nearest frame: 1.01 s is 60.6 frames and runs 61.
  void Seconds(float s) { world.RunFrames(static_cast<int>(s * 60 + 0.5f)); }

  Log log;
  World world{log};
  NullRenderer null;
  std::unique_ptr<RenderSystem> render;
};

TEST_F(Effects, BurstThenSteadyRate) {
  ParticleSystem* p = Make(30, 5, 10);
  EXPECT_TRUE(p->isPlaying());
  EXPECT_EQ(p->particleCount(), 5);  // the burst comes with Play
  Seconds(1);
  // The burst of 5 plus 30 a second. The 10 s lifetime keeps anything from dying during the test,
  // so the count is purely what was emitted.
  EXPECT_EQ(p->particleCount(), 35);
  Seconds(1);
  EXPECT_EQ(p->particleCount(), 65);
}

TEST_F(Effects, ParticlesLiveTheirLifetime) {
  ParticleSystem* p = Make(0, 10, 0.5f, false);
  // Set after birth but before the first frame, so the first cycle already ends at 0.1 s. The
  // particles outlast it until 0.5 s.
  p->duration = 0.1f;
  world.RunFrames(29);  // 0.483 s
  EXPECT_EQ(p->particleCount(), 10);
  EXPECT_FALSE(p->isPlaying());  // one short cycle, not looping
  // Now at 31 frames, 0.517 s, just past the lifetime. The effect counts as stopped once its last
  // particle is gone.
  world.RunFrames(2);
  EXPECT_EQ(p->particleCount(), 0);
  EXPECT_TRUE(p->isStopped());
  EXPECT_EQ(render->activeEffectCount(), 0u);
}

TEST_F(Effects, MaxParticlesCapsEmission) {
  ParticleSystem* p = Make(1000, 0, 5);
  p->maxParticles = 40;
  Seconds(1);
  // A thousand would have been emitted by now and none would have died yet, so the cap alone
  // explains the 40.
  EXPECT_EQ(p->particleCount(), 40);
}

TEST_F(Effects, StoppedEffectsFinishThenCostNothing) {
  ParticleSystem* p = Make(60, 0, 0.5f);
  Seconds(1);
  // The steady state is rate times lifetime: 60 * 0.5 = 30, with births balancing deaths.
  EXPECT_EQ(p->particleCount(), 30);
  p->Stop();
  EXPECT_FALSE(p->isPlaying());
  world.RunFrames(1);
  EXPECT_LE(p->particleCount(), 30);  // no new ones
  EXPECT_EQ(render->activeEffectCount(), 1u);  // still finishing
  // Longer than the 0.5 s lifetime, so even a particle born just before Stop has expired.
  Seconds(0.6f);
  EXPECT_EQ(p->particleCount(), 0);
  EXPECT_EQ(render->activeEffectCount(), 0u);  // off the frame's list
  p->Play();
  // Play puts the effect back on the list at once, without waiting for a frame.
  EXPECT_EQ(render->activeEffectCount(), 1u);
}

TEST_F(Effects, PlayingAgainWhilePlayingChangesNothing) {
  ParticleSystem* p = Make(0, 4, 10);
  Seconds(0.5f);
  p->Play();
  EXPECT_EQ(p->particleCount(), 4);  // no second burst
  EXPECT_NEAR(p->time(), 0.5f, 1e-3f);
}

TEST_F(Effects, LoopingRepeatsTheBurstEveryCycle) {
  ParticleSystem* p = Make(0, 4, 10);
  p->duration = 0.5f;
  // Runs 61 frames, a little past 1.0 s, so that the third burst is surely included. The 10 s
  // lifetime keeps all three bursts of 4 alive.
  Seconds(1.01f);
  EXPECT_EQ(p->particleCount(), 12);  // at 0, 0.5 and 1.0 s
  EXPECT_TRUE(p->isPlaying());
}

TEST_F(Effects, GravityAndSpeedMoveParticles) {
  ParticleSystem* p = Make(0, 1, 5);
  // The burst particle left with the speed and spread in force at birth. It is cleared so that the
  // one emitted below, with the new settings, is the one measured.
  p->Clear();
  p->startSpeed = 2;
  p->spreadAngle = 0;
  p->gravityModifier = 1;
  p->Emit(1);
  Seconds(0.5f);
  ASSERT_EQ(p->particleCount(), 1);
  const Particle& q = p->particles()[0];
  EXPECT_NEAR(q.velocity.y, 2 - 9.81f * 0.5f, 1e-3f);
  // The exact answer is 1 - 1.226 = -0.226 m. Stepping at 1/60 s drifts from it by about 9.81 *
  // 0.5 / 60 / 2 = 0.041 m, which the 0.05 tolerance allows for.
  EXPECT_NEAR(q.position.y, 2 * 0.5f - 0.5f * 9.81f * 0.25f, 0.05f);  // explicit Euler, 30 steps
}

TEST_F(Effects, ColourAndSizeOverLifeReachTheFrame) {
  ParticleSystem* p = Make(0, 0, 1);
  p->startColor = {1, 0, 0, 1};
  p->endColor = {0, 0, 1, 0};
  p->startSize = 2;
  p->endSizeScale = 0;
  p->startSpeed = 0;
  p->Emit(1);
  Seconds(0.5f);
  const RenderFrame& f = render->BuildFrame();
  ASSERT_EQ(f.batches.size(), 1u);
  EXPECT_EQ(f.batches[0].pass, RenderPass::Transparent);  // soft spots blend
  EXPECT_FALSE(f.batches[0].lit);
  const InstanceData& i = f.instances[f.batches[0].first_instance];
  EXPECT_NEAR(i.color.r, 0.5f, 0.02f);
  EXPECT_NEAR(i.color.b, 0.5f, 0.02f);
  EXPECT_NEAR(i.color.a, 0.5f, 0.02f);
  // The length of the matrix's first column is the scale along x, whatever way the particle is
  // turned.
  EXPECT_NEAR(glm::length(Vec3(i.model[0])), 1.0f, 0.05f);  // half way from 2 to 0
}

TEST_F(Effects, MeshParticlesDrawTheRenderersMesh) {
  ParticleSystem* p = Make(0, 6, 5);
  const MeshPtr product = primitives::Cylinder(0.1f, 0.3f, 8);
  p->gameObject().AddComponent<ParticleSystemRenderer>()->mesh = product;
  const RenderFrame& f = render->BuildFrame();
  ASSERT_EQ(f.batches.size(), 1u);
  EXPECT_EQ(f.batches[0].mesh, product.get());
  // Particles sharing a mesh go out as instances of one batch. The burst is already there without
  // a frame having run.
  EXPECT_EQ(f.batches[0].instance_count, 6u);
  EXPECT_EQ(f.batches[0].pass, RenderPass::Opaque);
  EXPECT_TRUE(f.batches[0].lit);
  EXPECT_EQ(f.stats.particles, 6);
}

TEST_F(Effects, SwitchedOffObjectsLoseTheirParticlesAndReplayOnReturn) {
  ParticleSystem* p = Make(10, 3, 5);
  Seconds(0.5f);
  p->gameObject().SetActive(false);
  EXPECT_EQ(p->particleCount(), 0);
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(render->activeEffectCount(), 0u);
  p->gameObject().SetActive(true);  // the finale's spray objects rely on this
  EXPECT_TRUE(p->isPlaying());
  // There were 3 + 10 * 0.5 = 8 before switching off. Exactly 3 now means a fresh burst with
  // nothing left over.
  EXPECT_EQ(p->particleCount(), 3);
}

TEST_F(Effects, WithoutPlayOnAwakeNothingHappensUntilPlay) {
  GameObject* g = world.CreateUnborn("Effect", nullptr);
  auto* p = g->AddComponent<ParticleSystem>();
  p->playOnAwake = false;
  world.Birth(*g);
  Seconds(1);
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(p->particleCount(), 0);
  EXPECT_EQ(render->activeEffectCount(), 0u);
  p->Play();
  Seconds(1);
  // The rate was not set here, so the 10 rests on the component's default settings; changing those
  // defaults changes this number.
  EXPECT_EQ(p->particleCount(), 10);
}

TEST_F(Effects, SameSeedSameSpray) {
  ParticleSystem* a = Make(0, 0, 5);
  ParticleSystem* b = Make(0, 0, 5);
  for (ParticleSystem* p : {a, b}) {
    // Both effects are already playing since Make, and Play on a playing effect does nothing.
    // Stopping first lets the new seed take effect with Play.
    p->Stop();
    p->randomSeed = 42;
    p->spreadAngle = 60;
    p->Play();
    p->Emit(5);
  }
  Seconds(0.25f);
  // Equal counts are required first, since the loop uses one index for both lists.
  ASSERT_EQ(a->particleCount(), b->particleCount());
  for (int i = 0; i < a->particleCount(); ++i) {
    EXPECT_EQ(a->particles()[static_cast<size_t>(i)].position, b->particles()[static_cast<size_t>(i)].position);
  }
}

}  // namespace
}  // namespace ar
