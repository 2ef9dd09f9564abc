// Animation controller and the procedural character it drives. The Animator keeps named bool
// flags ("Run", "Hug") and a playback speed; on a character rig (limbs named Body, Arm_L, Arm_R,
// Leg_L, Leg_R anywhere below it) it swings legs and arms while "Run" is set, raises the arms
// while "Hug" is set, and eases between poses. CharacterModel builds such a rig from primitives.
// Pure transform maths: works headless, and a switched-off animator freezes the pose.
// Depends on: object.h, reflect.h, ref.h, primitives.h, mesh_renderer.h. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"

namespace ar {

// Joint angles in degrees (about each limb's local x: positive swings the limb backwards, as a
// leg pushing off) and the body's rise, for a run phase in [0, 1) and the two pose weights.
struct CharacterPose {
  float leg_l = 0, leg_r = 0;
  float arm_l = 0, arm_r = 0;
  float arm_l_yaw = 0, arm_r_yaw = 0;  // hug: arms turn in towards the chest
  float body_rise = 0;                  // metres
};
CharacterPose ComputeCharacterPose(float phase, float run_weight, float hug_weight);

class Animator final : public Component {
  AR_COMPONENT(Animator)
 public:
  // Playback speed: 1 is the authored pace, 2 runs twice as fast, 0 freezes.
  float speed = 1;
  // Strides (a left and a right step) per second at speed 1.
  float strideRate = 1.4f;
  // How fast the pose blends into and out of running and hugging, per second.
  float blendRate = 6.0f;

  void SetBool(const std::string& name, bool value);
  bool GetBool(std::string_view name) const;

  float phase() const { return phase_; }
  float runWeight() const { return run_weight_; }
  float hugWeight() const { return hug_weight_; }
  // Whether a rig was found below this object (the flags work without one).
  bool hasRig();

  void LateUpdate() override;

 private:
  struct Limb {
    Ref<Transform> t;
    Quat rest{1, 0, 0, 0};
    Vec3 rest_position{0, 0, 0};
  };
  bool FindRig();
  void Apply(const CharacterPose& pose);

  std::vector<std::pair<std::string, bool>> flags_;
  float phase_ = 0;
  float run_weight_ = 0;
  float hug_weight_ = 0;
  bool rig_searched_ = false;
  int frames_since_search_ = 0;
  Limb body_, arm_l_, arm_r_, leg_l_, leg_r_;
};

// A stylised shopper built from primitives: legs, torso, arms and a head as child objects, with
// the joint pivots the Animator expects. Built once, when it wakes (an object that already has a
// "Body" child is left as it is). Feet at the object's origin, facing +z.
class CharacterModel final : public Component {
  AR_COMPONENT(CharacterModel)
 public:
  float height = 1.8f;
  Color shirtColor{0.9f, 0.3f, 0.25f, 1};
  Color trouserColor{0.2f, 0.25f, 0.45f, 1};
  Color skinColor{0.96f, 0.78f, 0.62f, 1};
  bool castShadows = true;

  void Awake() override;
  // Builds the rig now (idempotent); Awake calls it.
  void Build();
};

}  // namespace ar
