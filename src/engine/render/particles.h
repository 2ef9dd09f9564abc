// Particle effects: CPU particles emitted at a rate and/or in a burst, each with a lifetime,
// speed, size and a colour that runs from a start to an end colour over its life, pulled by
// gravity. A ParticleSystemRenderer on the same object picks the look: a mesh per particle (the
// product gate shows a product) or, without a mesh, soft camera-facing spots.
// The render system advances only effects that are playing or still have particles alive, so a
// stopped effect costs nothing per frame. Time is the world's scaled frame time.
// Depends on: object.h, reflect.h, mesh.h, material.h, render_link.h. Main thread only; works
// headless (the simulation is plain maths, only drawing needs a window).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_link.h"

namespace ar {

struct Particle {
  Vec3 position{0, 0, 0};
  Vec3 velocity{0, 0, 0};
  Quat rotation{1, 0, 0, 0};
  float age = 0;
  float lifetime = 1;
  float size = 1;
};

class ParticleSystem final : public Component {
  AR_COMPONENT(ParticleSystem)
 public:
  ~ParticleSystem() override;

  bool playOnAwake = true;     // starts whenever the object becomes active
  bool looping = true;
  float duration = 5.0f;       // seconds of one emission cycle
  float startLifetime = 1.0f;
  float startSpeed = 3.0f;
  float startSize = 0.25f;
  float endSizeScale = 1.0f;   // size at the end of a particle's life, times its start size
  Color startColor = Color::White();
  Color endColor{1, 1, 1, 0};  // colour over life runs from startColor to this
  float gravityModifier = 0;   // 1 = the usual 9.81 m/s^2 downwards
  float emissionRate = 10;     // particles per second while emitting
  int burstCount = 0;          // emitted at once at the start of every cycle
  int maxParticles = 200;
  float spreadAngle = 25;      // half-angle of the emission cone around the object's up axis
  float shapeRadius = 0;       // particles start anywhere within this distance of the object
  bool worldSpace = true;      // false: particles move with the object
  int randomSeed = 1;

  // Starts a cycle (with its burst); no effect while already playing.
  void Play();
  // Stops emitting; particles already out live their lives.
  void Stop();
  // Removes every live particle at once.
  void Clear();
  void Emit(int count);
  bool isPlaying() const { return playing_; }
  bool isStopped() const { return !playing_ && particles_.empty(); }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  // Seconds into the current cycle.
  float time() const { return cycle_time_; }
  const std::vector<Particle>& particles() const { return particles_; }

  // Advances by dt seconds; the render system calls it for the effects it lists.
  void Simulate(float dt);
  // Needs simulating: playing, or particles still alive.
  bool active() const { return playing_ || !particles_.empty(); }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class RenderSystem;
  void ReserveParticles();
  float Random01();
  void Spawn();
  void Relink();

  std::vector<Particle> particles_;
  bool playing_ = false;
  float cycle_time_ = 0;
  float emit_accumulator_ = 0;
  uint32_t rng_ = 0;
  RenderLink link_;
};

class ParticleSystemRenderer final : public Component {
  AR_COMPONENT(ParticleSystemRenderer)
 public:
  // Null: soft camera-facing spots.
  MeshPtr mesh;
  // Null: unlit blended spots, or the lit particle colour on meshes.
  MaterialPtr material;
};

}  // namespace ar
