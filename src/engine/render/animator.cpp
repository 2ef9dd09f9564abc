/*
 * Turns named flags and elapsed time into limb rotations, and builds a jointed figure from
 * primitives for them to act on. Each late update eases two weights towards the "Run" and "Hug"
 * flags, advances a stride phase, computes a pose from those three numbers and writes it over the
 * rest transforms captured when the rig was found. The animator finds limbs by object name alone,
 * so the names used when building and when searching must stay the same.
 */
#include "engine/render/animator.h"

#include <algorithm>
#include <cmath>

#include "engine/render/mesh_renderer.h"
#include "engine/render/primitives.h"
#include "engine/world.h"

namespace ar {

// Depends on its arguments alone. At phase 0.25 with full run and no hug the sine is 1: legs at 40
// and -40, arms at -35 and 35, no rise. A hug weight of 0.5 then moves the arms halfway to -80,
// giving -57.5 and -22.5.
CharacterPose ComputeCharacterPose(float phase, float run_weight, float hug_weight) {
  const float s = std::sin(2 * kPi * phase);
  const float run = Clamp01(run_weight);
  const float hug = Clamp01(hug_weight);
  CharacterPose p;
  p.leg_l = 40.0f * s * run;
  p.leg_r = -p.leg_l;
  // Arms swing against the legs on the same side.
  const float arm = 35.0f * s * run;
  p.arm_l = -arm;
  p.arm_r = arm;
  // Hugging lifts both arms to the front (-x rotation brings a hanging arm forward) and turns
  // them in; it wins over the run swing for the arms.
  p.arm_l = LerpUnclamped(p.arm_l, -80.0f, hug);
  p.arm_r = LerpUnclamped(p.arm_r, -80.0f, hug);
  p.arm_l_yaw = 25.0f * hug;
  p.arm_r_yaw = -25.0f * hug;
  // Two bounces per stride: the body is highest as the legs pass each other.
  p.body_rise = 0.05f * std::abs(std::cos(2 * kPi * phase)) * run;
  return p;
}

// ---- Animator ----

void Animator::Reflect(FieldTable<Animator>& t) {
  t.Field("speed", &Animator::speed)
      .Field("strideRate", &Animator::strideRate)
      .Field("blendRate", &Animator::blendRate)
      .Method("SetBool", &Animator::SetBool);
}

// A name seen for the first time is appended, so each name occurs once in the list; GetBool reads
// a name that was never set as false.
void Animator::SetBool(const std::string& name, bool value) {
  for (auto& [k, v] : flags_) {
    if (k == name) {
      v = value;
      return;
    }
  }
  flags_.emplace_back(name, value);
}

bool Animator::GetBool(std::string_view name) const {
  for (const auto& [k, v] : flags_) {
    if (k == name) return v;
  }
  return false;
}

// Not a plain query: it may walk the hierarchy, and a call while no rig is known counts towards
// the next retry.
bool Animator::hasRig() { return FindRig(); }

bool Animator::FindRig() {
  if (rig_searched_) {
    // One surviving limb keeps the cached rig, so limbs added later are not picked up until all
    // five references are empty.
    const bool alive = body_.t || arm_l_.t || arm_r_.t || leg_l_.t || leg_r_.t;
    if (alive) return true;
    // Nothing found (or the rig was torn down): look again now and then, not every frame, in
    // case a model is dressed later.
    if (++frames_since_search_ < 30) return false;
  }
  rig_searched_ = true;
  frames_since_search_ = 0;
  body_ = arm_l_ = arm_r_ = leg_l_ = leg_r_ = Limb{};
  std::vector<Transform*> stack{&transform()};
  while (!stack.empty()) {
    Transform* t = stack.back();
    stack.pop_back();
    const std::string& n = t->gameObject().name();
    Limb* limb = n == "Body" ? &body_ : n == "Arm_L" ? &arm_l_ : n == "Arm_R" ? &arm_r_
               : n == "Leg_L" ? &leg_l_ : n == "Leg_R" ? &leg_r_ : nullptr;
    // The first object reached with a given name wins. Its transform at this moment becomes the
    // rest pose that later poses are measured from.
    if (limb && !limb->t) {
      limb->t = t;
      limb->rest = t->localRotation();
      limb->rest_position = t->localPosition();
    }
    for (Transform* c : t->children()) stack.push_back(c);
  }
  return body_.t || arm_l_.t || arm_r_.t || leg_l_.t || leg_r_.t;
}

void Animator::LateUpdate() {
  const float dt = time().deltaTime();
  const float run_target = GetBool("Run") ? 1.0f : 0.0f;
  const float hug_target = GetBool("Hug") ? 1.0f : 0.0f;
  // At the default rate a 0.02 s frame moves a weight by 0.12, so a full blend takes about a sixth
  // of a second. Clamping speed keeps the step from going negative.
  const float step = blendRate * dt * std::max(0.0f, speed);
  run_weight_ = MoveTowards(run_weight_, run_target, step);
  hug_weight_ = MoveTowards(hug_weight_, hug_target, step);
  // The phase keeps running while the run blends out, and restarts at 0 once the weight is gone,
  // so the next run begins with the legs together.
  if (run_weight_ > 0) phase_ = Repeat(phase_ + strideRate * speed * dt, 1.0f);
  else phase_ = 0;
  // Weights and phase have already advanced, so a rig found later joins at the current pose.
  if (!FindRig()) return;
  Apply(ComputeCharacterPose(phase_, run_weight_, hug_weight_));
}

void Animator::Apply(const CharacterPose& p) {
  auto turn = [](Limb& l, float pitch, float yaw) {
    // Starts from the rest rotation, not the current one, so angles do not build up from frame to
    // frame. Missing limbs are skipped.
    if (Transform* t = l.t.get()) t->SetLocalRotation(l.rest * Euler(pitch, yaw, 0));
  };
  turn(leg_l_, p.leg_l, 0);
  turn(leg_r_, p.leg_r, 0);
  turn(arm_l_, p.arm_l, p.arm_l_yaw);
  turn(arm_r_, p.arm_r, p.arm_r_yaw);
  if (Transform* b = body_.t.get()) b->SetLocalPosition(body_.rest_position + Vec3(0, p.body_rise, 0));
}

// ---- CharacterModel ----

void CharacterModel::Reflect(FieldTable<CharacterModel>& t) {
  t.Field("height", &CharacterModel::height)
      .Field("shirtColor", &CharacterModel::shirtColor)
      .Field("trouserColor", &CharacterModel::trouserColor)
      .Field("skinColor", &CharacterModel::skinColor)
      .Field("castShadows", &CharacterModel::castShadows);
}

void CharacterModel::Awake() { Build(); }

void CharacterModel::Build() {
  if (transform().Find("Body")) return;
  World& w = world();
  // Lengths below are for a 1.8 m figure: a height of 0.9 gives k = 0.5 and hips at 0.45 m.
  const float k = height / 1.8f;
  auto shirt = std::make_shared<Material>(name() + "/Shirt", shirtColor);
  auto trousers = std::make_shared<Material>(name() + "/Trousers", trouserColor);
  auto skin = std::make_shared<Material>(name() + "/Skin", skinColor);

  auto node = [&](const char* n, Transform* parent, const Vec3& pos) {
    GameObject* g = w.CreateGameObject(n, parent);
    g->transform().SetLocalPosition(pos);
    return &g->transform();
  };
  auto part = [&](const char* n, Transform* parent, const MeshPtr& mesh, const MaterialPtr& mat, const Vec3& pos,
                  const Vec3& scale, bool shadow) {
    Transform* t = node(n, parent, pos);
    // Scale goes on the leaf parts only. On a joint it would be inherited by everything below and
    // skew the limbs as they turn.
    t->SetLocalScale(scale);
    t->gameObject().AddComponent<MeshFilter>()->sharedMesh = mesh;
    auto* r = t->gameObject().AddComponent<MeshRenderer>();
    r->sharedMaterial = mat;
    r->castShadows = shadow;
  };

  // Hips at 0.9 m for a 1.8 m figure; legs hang from the hips, arms from the shoulders.
  Transform* body = node("Body", &transform(), Vec3(0, 0.9f, 0) * k);
  part("Torso", body, primitives::UnitCapsule(), shirt, Vec3(0, 0.36f, 0) * k, Vec3(0.46f, 0.34f, 0.3f) * k,
       castShadows);
  part("Head", body, primitives::UnitSphere(), skin, Vec3(0, 0.84f, 0) * k, Vec3(0.3f) * k, false);
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? -1.0f : 1.0f;
    Transform* arm = node(side == 0 ? "Arm_L" : "Arm_R", body, Vec3(0.3f * x, 0.6f, 0) * k);
    // Centred below the pivot, so turning the arm node swings it from the shoulder.
    part("Sleeve", arm, primitives::UnitCapsule(), shirt, Vec3(0, -0.26f, 0) * k, Vec3(0.13f, 0.29f, 0.13f) * k,
         false);
    part("Hand", arm, primitives::UnitSphere(), skin, Vec3(0, -0.58f, 0) * k, Vec3(0.12f) * k, false);
    Transform* leg = node(side == 0 ? "Leg_L" : "Leg_R", body, Vec3(0.12f * x, 0, 0) * k);
    part("Trouser", leg, primitives::UnitCapsule(), trousers, Vec3(0, -0.44f, 0) * k,
         Vec3(0.17f, 0.44f, 0.17f) * k, false);
  }
}

}  // namespace ar
