#include "engine/render/particles.h"

#include <algorithm>
#include <cmath>

#include "engine/assets.h"  // the mesh and material fields load through the store
#include "engine/render/render_system.h"
#include "engine/world.h"

namespace ar {

namespace {
constexpr float kGravity = 9.81f;
}

void ParticleSystem::Reflect(FieldTable<ParticleSystem>& t) {
  t.Field("playOnAwake", &ParticleSystem::playOnAwake)
      .Field("looping", &ParticleSystem::looping)
      .Field("duration", &ParticleSystem::duration)
      .Field("startLifetime", &ParticleSystem::startLifetime)
      .Field("startSpeed", &ParticleSystem::startSpeed)
      .Field("startSize", &ParticleSystem::startSize)
      .Field("endSizeScale", &ParticleSystem::endSizeScale)
      .Field("startColor", &ParticleSystem::startColor)
      .Field("endColor", &ParticleSystem::endColor)
      .Field("gravityModifier", &ParticleSystem::gravityModifier)
      .Field("emissionRate", &ParticleSystem::emissionRate)
      .Field("burstCount", &ParticleSystem::burstCount)
      .Field("maxParticles", &ParticleSystem::maxParticles)
      .Field("spreadAngle", &ParticleSystem::spreadAngle)
      .Field("shapeRadius", &ParticleSystem::shapeRadius)
      .Field("worldSpace", &ParticleSystem::worldSpace)
      .Field("randomSeed", &ParticleSystem::randomSeed)
      .Method("Play", &ParticleSystem::Play)
      .Method("Stop", &ParticleSystem::Stop)
      .Method("Clear", &ParticleSystem::Clear)
      .Method("Emit", &ParticleSystem::Emit);
}

void ParticleSystemRenderer::Reflect(FieldTable<ParticleSystemRenderer>& t) {
  t.Field("mesh", &ParticleSystemRenderer::mesh).Field("material", &ParticleSystemRenderer::material);
}

ParticleSystem::~ParticleSystem() {
  if (link_.system) link_.system->Unlink(this);
}

// The room is taken when the effect is built with its stage: one that first plays in the middle
// of a run (a goal burst, the fever trail) then does not allocate in that frame.
void ParticleSystem::Awake() { ReserveParticles(); }

void ParticleSystem::ReserveParticles() {
  const size_t most = static_cast<size_t>(std::max(0, maxParticles));
  if (particles_.capacity() < most) particles_.reserve(most);
}

void ParticleSystem::OnEnable() {
  if (playOnAwake) {
    Play();
  } else {
    Relink();
  }
}

void ParticleSystem::OnDisable() {
  // An effect whose object is switched off vanishes, as it does on the phone.
  playing_ = false;
  particles_.clear();
  if (link_.system) link_.system->Unlink(this);
}

void ParticleSystem::Relink() {
  if (!isActiveAndEnabled() || !active() || link_.system) return;
  if (auto* rs = world().Service<RenderSystem>()) rs->Link(this);
}

void ParticleSystem::Play() {
  // Playing again while playing changes nothing (the runner "plays" its trail every time it
  // starts running).
  if (playing_) return;
  rng_ = static_cast<uint32_t>(randomSeed) * 2654435761u + 0x9E3779B9u;
  if (rng_ == 0) rng_ = 1;
  playing_ = true;
  cycle_time_ = 0;
  emit_accumulator_ = 0;
  // Capacity up front, so emitting never allocates mid-effect (maxParticles may have grown).
  ReserveParticles();
  Emit(burstCount);
  Relink();
}

void ParticleSystem::Stop() { playing_ = false; }

void ParticleSystem::Clear() { particles_.clear(); }

void ParticleSystem::Emit(int count) {
  if (count <= 0) return;
  ReserveParticles();
  for (int i = 0; i < count && particleCount() < maxParticles; ++i) Spawn();
  Relink();
}

float ParticleSystem::Random01() {
  // xorshift32: deterministic per seed, so a fixed-clock run repeats exactly.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return static_cast<float>(rng_ >> 8) / static_cast<float>(1u << 24);
}

void ParticleSystem::Spawn() {
  if (rng_ == 0) rng_ = static_cast<uint32_t>(randomSeed) * 2654435761u + 0x9E3779B9u;
  Particle p;
  // A direction inside the cone around local up, uniform over the cap's area.
  const float spread = Clamp(spreadAngle, 0, 180) * kDeg2Rad;
  const float cos_t = 1.0f - Random01() * (1.0f - std::cos(spread));
  const float sin_t = std::sqrt(std::max(0.0f, 1.0f - cos_t * cos_t));
  const float phi = Random01() * 2 * kPi;
  Vec3 dir(sin_t * std::cos(phi), cos_t, sin_t * std::sin(phi));
  Vec3 offset(0);
  if (shapeRadius > 0) {
    offset = Vec3(Random01() * 2 - 1, Random01() * 2 - 1, Random01() * 2 - 1) * shapeRadius;
  }
  if (worldSpace) {
    const Transform& t = transform();
    dir = t.rotation() * dir;
    p.position = t.position() + t.rotation() * offset;
  } else {
    p.position = offset;
  }
  p.velocity = dir * startSpeed;
  p.rotation = Euler(Random01() * 360, Random01() * 360, Random01() * 360);
  p.lifetime = std::max(1e-3f, startLifetime);
  p.size = startSize;
  particles_.push_back(p);
}

void ParticleSystem::Simulate(float dt) {
  if (dt < 0) dt = 0;
  // Age and move what is alive; swap-remove keeps the array dense without allocating.
  const Vec3 g(0, -kGravity * gravityModifier * dt, 0);
  for (size_t i = 0; i < particles_.size();) {
    Particle& p = particles_[i];
    p.age += dt;
    if (p.age >= p.lifetime) {
      p = particles_.back();
      particles_.pop_back();
      continue;
    }
    p.velocity += g;
    p.position += p.velocity * dt;
    ++i;
  }
  if (!playing_) return;
  cycle_time_ += dt;
  emit_accumulator_ += std::max(0.0f, emissionRate) * dt;
  const int due = static_cast<int>(emit_accumulator_);
  emit_accumulator_ -= static_cast<float>(due);
  for (int i = 0; i < due && particleCount() < maxParticles; ++i) Spawn();
  if (duration > 0 && cycle_time_ >= duration) {
    if (looping) {
      cycle_time_ = std::fmod(cycle_time_, duration);
      for (int i = 0; i < burstCount && particleCount() < maxParticles; ++i) Spawn();
    } else {
      playing_ = false;
    }
  }
}

}  // namespace ar
