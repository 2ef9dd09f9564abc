// The autopilot: a bot that plays the game through the same pointer a person uses. It taps the
// start panel, holds the finger down to run and drags sideways to steer, lifts it to stand still
// in front of an obstacle that is in the way, and taps the result panel's closing control to go
// on to the next stage. Nothing is set on the game's objects; it only reads the scene (objects
// by tag and component, their positions, colliders and the runner's drag anchors) and queues
// pointer events on the ScriptedInput the world reads.
//
//   Autopilot bot(world, input);
//   for (;;) { bot.BeforeFrame(); world.Frame(); }
//
// How it decides, once per frame:
//   - Lateral target: every lane across the track is scored from what lies ahead within
//     `lookahead`: free carts, changer and product gates, products on the shelves pull; the whole
//     motion range of every obstacle, narrowings and drop zones push; staying put is cheap.
//   - Shoppers carrying an obstacle are read by what they do: one still watching is avoided by
//     its whole sight (entering it sets it running at the runner), a chasing one by how far it
//     can run in the time checked, one running off along its way.
//   - Safety: before holding on, the runner's path towards that lane is simulated over the next
//     moments against where each obstacle will be (spins, sweeps and doors are predicted from
//     their observed motion and the travel their kind makes), and extended until the runner is
//     clear of every obstacle's motion range, so it never stops inside one. The train's carts are
//     simulated with it, each easing sideways after the one behind it as the train's own step
//     makes them, since a cart hit costs itself and every cart in front of it. If the path is not
//     clear and another lane's is, it takes that one (a puddle, which only spins the runner, before
//     a lane that loses carts); if none is, it lifts the finger and waits (when standing is
//     safe), as a player waits for a door to go down.
//   - The finger: the runner's x follows the drag's offset from the press at `Sense` units per
//     pixel, so the pointer x for a wanted runner x is computed from the runner's own anchors; the
//     finger moves at most `drag_speed` units of runner travel per second, and lifts and presses
//     again near the middle of the screen when it would leave the screen.
// Depends on: the engine, the game's components (read only). Main thread only. No allocation per
// frame once a stage has been read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/math.h"
#include "engine/ref.h"
#include "engine/world.h"

class Player_Move;
class Enemy;
class Enemy_Person;
class Cart_Parent;
class Product;
class LimitRange;
class UI_Manager;

namespace ar {
class Collider;
class Transform;
}  // namespace ar

namespace ar::app {

namespace autopilot_detail {
struct Obb;
}

struct AutopilotTuning {
  float lookahead = 40;        // world units ahead that targets and obstacles are read from
  float plan_horizon = 0.6f;   // seconds of path checked before each step forward
  float max_commit = 2.5f;     // longest crossing of an obstacle's range it commits to, seconds
  float drag_speed = 14;       // runner units per second of sideways travel the finger gives
  float margin = 0.3f;         // clearance kept around obstacles, world units
  float lane_step = 0.25f;     // spacing of the lanes it scores
  float press_x = 540;         // where a new press goes down, reference pixels
  float press_y = 600;
  // Keep out of the sight of shoppers that carry an obstacle (they run at the runner once it is
  // within their Check_Distance); off, they are read as obstacles standing where they are.
  bool see_shoppers = true;
  // Continue to the next stage by tapping the result panel's closing control once it is shown.
  bool continue_after_result = true;
};

class Autopilot {
 public:
  enum class Phase {
    Menu,       // the start panel is up: tap it
    Running,    // finger down, running and steering
    Waiting,    // finger up in front of an obstacle
    Riding,     // the runner moves by itself (auto zone, finale, knock-back); finger kept as it is
    Result,     // the run is over: wait for the closing control, then tap it
    Idle,       // nothing to play (no runner, no stage)
  };

  Autopilot(World& world, ScriptedInput& input, AutopilotTuning tuning = {});
  ~Autopilot();
  Autopilot(const Autopilot&) = delete;
  Autopilot& operator=(const Autopilot&) = delete;

  // Reads the scene and queues this frame's pointer events. Call right before World::Frame().
  void BeforeFrame();
  // Reads the stage again at the next frame, as when something was placed on it after it was
  // built (the stage is otherwise read once, when it appears).
  void Reread() { stage_ = nullptr; }
  // Off: the result panel stays up until this is switched on again (the gallery pictures it).
  void SetContinueAfterResult(bool on) { tuning_.continue_after_result = on; }

  Phase phase() const { return phase_; }
  static const char* PhaseName(Phase phase);
  // Frames spent waiting in front of obstacles, and how often the runner was knocked, since the
  // current stage was read.
  int64_t waitFrames() const { return wait_frames_; }
  int hits() const { return hits_; }
  // The lane it is steering to, for debugging and tests.
  float targetX() const { return target_x_; }
  // Why it did what it did in the last frame it drove, in words (for reports of a stuck run).
  std::string Explain() const;

  // The pointer position (reference pixels) over the visible part of an interface element where
  // a press would reach `target`'s own handler, or false when no such spot is showing (another
  // element covers it, it is hidden or has no size).
  static bool PointOver(World& world, GameObject& target, Vec2& point);

 private:
  using Obb = autopilot_detail::Obb;
  struct EnemyTrack;
  struct Pickup;
  struct Zone;

  void ReadStage(Player_Move& runner);
  void SortPickups();
  void Observe(float dt);
  void Menu(UI_Manager& ui);
  void Drive(Player_Move& runner);
  void AfterResult(Player_Move& runner, UI_Manager* ui);

  // Time until the runner would touch an obstacle (and how many train carts it would lose) while
  // heading for `lane` at `speed`; a large number when never within the checked time.
  struct PathCheck {
    float fatal_at = 1e9f;   // first touch of an obstacle that knocks the runner
    int fatal_enemy = -1;    // which one (index into enemies_)
    float soft_at = 1e9f;    // first touch of a pool
    int carts_hit = 0;       // train carts lost: the one hit nearest the runner and all in front of it
    bool clear() const { return fatal_at > 1e8f; }
  };
  std::string EnemyName(int index) const;
  PathCheck CheckPath(const Player_Move& runner, float lane, float speed, bool standing) const;
  bool TouchesAt(const EnemyTrack& e, float t, const Vec3& displacement, const std::vector<Obb>& body) const;
  bool InsideRange(const Vec3& displacement) const;

  // What a shopper carrying an obstacle is doing, read from its own flags.
  enum class PersonMode { Watching, Chasing, RunningOff, Still };
  static PersonMode ModeOf(const EnemyTrack& e);
  static Vec3 PersonCentre(const EnemyTrack& e);
  // How far from its centre it can reach within t seconds (watching: its sight).
  static float PersonReach(const EnemyTrack& e, float t);
  // Whether `point` (with a round body of `body_radius` across the track) meets it at time t.
  bool PersonTouches(const EnemyTrack& e, float t, const Vec3& point, float body_radius) const;

  void Press(Vec2 at);
  void Release();
  void Steer(const Player_Move& runner, float next_x);

  World& world_;
  ScriptedInput& input_;
  AutopilotTuning tuning_;
  Phase phase_ = Phase::Idle;

  // The stage as read when it was built.
  Ref<GameObject> stage_;
  Ref<Player_Move> runner_;
  std::vector<EnemyTrack> enemies_;
  std::vector<Pickup> carts_;    // every cart of the stage, free or in the train
  std::vector<Pickup> pickups_;  // gates and products, nearest first
  std::vector<Zone> zones_;
  std::vector<Ref<Collider>> body_colliders_;  // the runner's own volumes
  mutable std::vector<Obb> body_;                // their boxes this frame
  mutable std::vector<Obb> scratch_;            // the train's carts, nearest the runner first
  mutable std::vector<Obb> one_;
  std::vector<std::array<float, 4>> targets_;   // lane pulls and pushes: x from, x to, distance, value
  std::vector<float> lanes_;
  std::vector<std::pair<float, float>> ranked_;  // (score, lane), best first

  bool held_ = false;
  bool press_queued_release_ = false;
  Vec2 pointer_{540, 600};
  float target_x_ = 0;
  int64_t wait_frames_ = 0;
  int hits_ = 0;
  bool was_hit_ = false;
  int menu_frames_ = 0;
  int64_t wait_streak_ = 0;  // frames of the current wait
  float wait_z_ = 0;         // where it began
  bool tapped_close_ = false;
  int noncol_layer_ = -1;
  bool boxes_settled_ = false;
  // The last decision, kept for Explain().
  float last_lane_ = 0;
  float last_best_fatal_ = 1e9f;
  int last_best_enemy_ = -1;
  float last_stand_fatal_ = 1e9f;
  int last_stand_enemy_ = -1;
  int last_best_carts_ = 0;
};

}  // namespace ar::app
