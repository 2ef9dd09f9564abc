// The cart-train workload: a runner weaving down the track, a train of carts following it, 200
// spinning and sliding obstacles, and 1,000 product trigger boxes along the track, written the way
// the game is, against the engine's public surface: components whose Update moves the runner and
// the carts, engine tweens for the obstacles, engine physics with trigger colliders. Shared by
// bench_cartrain (the figures) and a test (the trigger-enter count of a short run).
//
// Frame f runs at t = f / 60 with one physics step per frame (the fixed step set to the frame).
// The step at the start of a frame sees the poses the previous frame's Update set. The count is
// of the poses frames 1 to n leave, never of the starting line-up, so the physics world comes in
// after frame 1 (its build is the step of frame 2), and `Run(n)` ends with one more frame whose
// step tests the poses of frame n.
// Depends on: the engine's world, tweens and physics. Main thread only.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/tween.h"
#include "engine/world.h"

namespace ar::bench {

inline constexpr double kCartTrainDt = 1.0 / 60.0;
inline constexpr int kCartTrainObstacles = 200;
inline constexpr int kCartTrainProducts = 1000;
inline constexpr float kCartSpacing = 2.5f;
inline constexpr float kLanes[3] = {-4.0f, 0.0f, 4.0f};

// Counts trigger begins against the products; on every mover, so each enter is counted once.
class EnterCounter : public Component {
 public:
  const char* TypeName() const override { return "EnterCounter"; }
  long long* enters = nullptr;
  void OnTriggerEnter(Collider&) override { ++*enters; }
};

class TrainRunner : public Component {
 public:
  const char* TypeName() const override { return "TrainRunner"; }
  void Update() override {
    const float t = static_cast<float>(time().time());
    const Vec3 p(std::clamp(4.0f * std::sin(t), -4.2f, 4.2f), 0.0f, 10.0f * t);
    const Quat q = glm::angleAxis(std::atan2(4.0f * std::cos(t), 10.0f), kVec3Up);
    transform().SetPositionAndRotation(p, q);
  }
};

class TrainCart : public Component {
 public:
  const char* TypeName() const override { return "TrainCart"; }
  Transform* runner = nullptr;
  Transform* ahead = nullptr;  // the previous cart; null for the first
  float offset = 0;            // along z from the runner

  void Update() override {
    const float w = time().deltaTime() * 10.0f;
    Transform& t = transform();
    const Vec3 pos = t.position();
    const Vec3 runner_pos = runner->position();
    Vec3 target;
    Quat target_rot;
    float tt;
    if (!ahead) {
      target = runner_pos + Vec3(0, 0, kCartSpacing);
      target_rot = runner->rotation();
      tt = w;
    } else {
      target = ahead->position();
      target_rot = ahead->rotation();
      tt = std::clamp(Distance(pos, target) * w, 0.0f, 1.0f);
    }
    Vec3 next = SlerpVector(pos, target, tt);
    next.z = runner_pos.z + offset;
    t.SetPositionAndRotation(next, Slerp(t.rotation(), target_rot, tt));
  }
};

struct CartTrain {
  Log log;
  World world{log, std::make_unique<FixedClock>(kCartTrainDt)};
  std::unique_ptr<PhysicsWorld> physics;
  long long enters = 0;
  int frames_moved = 0;

  explicit CartTrain(int carts) {
    log.SetEchoToStderr(false);
    world.time().SetFixedDeltaTime(static_cast<float>(kCartTrainDt));
    world.SetLayerNames({"Default", "Mover", "Product"});
    const int mover = world.NameToLayer("Mover");
    const int product = world.NameToLayer("Product");

    auto add_mover = [&](const char* name, const Vec3& at) {
      GameObject* g = world.CreateGameObject(name);
      g->SetLayer(mover);
      g->transform().SetPosition(at);
      g->AddComponent<BoxCollider>()->SetIsTrigger(true);
      g->AddComponent<Rigidbody>()->SetIsKinematic(true);
      g->AddComponent<EnterCounter>()->enters = &enters;
      return g;
    };
    GameObject* runner = add_mover("Runner", kVec3Zero);
    runner->AddComponent<TrainRunner>();
    Transform* ahead = nullptr;
    for (int i = 0; i < carts; ++i) {
      const float offset = kCartSpacing * static_cast<float>(i + 1);
      GameObject* g = add_mover("Cart", Vec3(0, 0, offset));
      auto* cart = g->AddComponent<TrainCart>();
      cart->runner = &runner->transform();
      cart->ahead = ahead;
      cart->offset = offset;
      ahead = &g->transform();
    }
    for (int k = 0; k < kCartTrainObstacles; ++k) {
      GameObject* g = world.CreateGameObject("Obstacle");
      Transform& t = g->transform();
      t.SetPosition(Vec3(kLanes[k % 3], 0, 10.0f * static_cast<float>(k) + 5.0f));
      DORotate(t, Vec3(0, 360, 0), 2.0f, RotateMode::FastBeyond360).SetEase(Ease::Linear).SetLoops(-1);
      if (k % 2 == 1) DOMoveX(t, 6.5f, 2.0f).SetEase(Ease::Linear).SetLoops(-1, LoopType::Yoyo);
    }
    for (int k = 0; k < kCartTrainProducts; ++k) {
      GameObject* g = world.CreateGameObject("Product");
      g->SetLayer(product);
      g->transform().SetPosition(
          Vec3(kLanes[k % 3], 0, 2000.0f * static_cast<float>(k) / static_cast<float>(kCartTrainProducts - 1)));
      auto* box = g->AddComponent<BoxCollider>();
      box->SetSize(Vec3(3, 7, 3));
      box->SetIsTrigger(true);
    }
  }

  // One world frame. The first brings the physics world in at its end; the second's step builds it.
  void Frame() {
    world.Frame();
    ++frames_moved;
    if (physics) return;
    physics = std::make_unique<PhysicsWorld>(world);
    physics->Configure(Json::parse(R"({"ignoreCollisions": [["Mover", "Mover"]]})"), "cart train");
  }

  // n frames of movement, then the frame whose step tests the last of them; returns the enters.
  long long Run(int n) {
    while (frames_moved < n) Frame();
    world.Frame();
    return enters;
  }
};

}  // namespace ar::bench
