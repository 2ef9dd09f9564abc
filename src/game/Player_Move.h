// The runner: the player's shopper and the spine of a run. Owns the saved progress, builds the
// stage, runs the state machine, steers from the pointer within the lateral limits, keeps the
// cart train and reacts to everything its trigger meets, down to the finale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/render/animator.h"
#include "engine/render/particles.h"
#include "engine/routine.h"

namespace ar {
class Collider;
class Prefs;
}
class Ending_Ground;
class Cart_Parent;
class Fever;
class FloatingText;

class Player_Move final : public ar::Component {
  AR_COMPONENT(Player_Move)
 public:
  enum class State : int32_t { Ready = 0, Wait = 1, Run = 2, Hit = 3, Ending1 = 4, Ending2 = 5, Finish = 6, Auto = 7 };

  // ---- fields, in the order the scene and the automation interface list them ----
  ar::Vec3 Init_Pos{0, 0, 0};
  ar::Vec3 Start_Pos{0, 0, 0};
  ar::Vec3 Start_Point{0, 0, 0};
  ar::Vec3 End_Point{0, 0, 0};
  int32_t Stage_Level = 1;
  int32_t Money_Level = 0;
  int32_t Fever_Level = 0;
  int32_t Magnet_Level = 0;
  int32_t Max_Stage_Level = kStageTemplates;
  float Move_Speed = 10;
  float Sense = 0.05f;
  float Move_x = 0;
  float BaseLimit_x = 4.2f;
  float CurrentLimit_x_left = -4.2f;
  float CurrentLimit_x_right = 4.2f;
  float Power = 100;
  State state = State::Ready;
  ar::Vec3 Explosion_DirValue{0, 0, 0};
  float Ending_Speed = 0;
  float Max_Speed = 50;
  float _Speed = 0;
  float Money = 0;
  float totalsell_money = 0;
  std::vector<ar::Ref<ar::ParticleSystem>> _effect;
  float Hit_Jump_Power = 100;
  float Hit_Jump_Duration = 0.5f;
  float InProducts_ConstantForce_y = -10;
  int32_t Product_Level = 0;
  int32_t Cart_Num = 0;
  bool Connect_Cart = false;
  int32_t Cart_Count = 0;
  float Cart_Interval = 0.5f;
  float Cart_Move_Interval = 0.2f;
  bool isReverse = false;
  float CartStack_Speed = 10;
  float CartStack_Interval = 2.5f;
  ar::Ref<ar::Transform> Products_Group;
  bool isClick = false;
  std::vector<ar::Ref<ar::Animator>> _animator;
  float Ani_Speed = 1;
  std::vector<ar::Ref<ar::GameObject>> Cam_List;
  ar::Ref<ar::GameObject> Current_Stage;
  bool isSlide = false;
  std::vector<ar::Ref<ar::Transform>> Cart_List_cpi;
  // Above any stage's cart count, so hooking carts mid-run never grows the train's list.
  static constexpr size_t kCartsReserved = 64;
  // Children a cart keeps room for: its models and a long stage's haul of products.
  static constexpr int kCartChildrenReserved = 32;
  ar::Ref<ar::Transform> curBodyPart;
  ar::Ref<ar::Transform> PrevBodyPart;
  ar::Ref<Ending_Ground> _ending_ground;
  int32_t _ending_Count = 0;
  std::vector<ar::Ref<ar::GameObject>> Spray_Particle;
  // Products taken into the carts during the run, first taken first; sold in that order at the
  // goal cart.
  std::vector<ar::Ref<ar::Transform>> Products_Queue;
  static constexpr size_t kProductsReserved = 512;

  // ---- progress and stage ----
  // Far past any real progress, and far enough below the int32 limit that counting up from it
  // (a clear, the stage key) cannot overflow.
  static constexpr int32_t kMaxStageLevel = 1'000'000'000;
  // The stage templates under Stage_Stack/; later stages play them again.
  static constexpr int32_t kStageTemplates = 10;
  void LoadData();
  // One transaction: a kill or a failing disk keeps the whole previous save or the whole new one.
  void SaveData();
  // SaveData made durable against power loss too (a disk sync): the end of a stage.
  void Checkpoint();
  // Stops (with an error line naming the template) when the stage template cannot be built.
  void SetStage();
  // Reads and prepares the current stage's template without building it, so the SetStage that
  // follows only builds (the result panel does it for the next stage while it counts up).
  void PreloadStage();
  void Move();
  void Cam_On(int32_t n);
  void TestBolock();

  // ---- cart train ----
  void Move_Cart();
  void Add_Cart_Stack(ar::Ref<ar::Transform> cart);
  void Lose_Cart_Stack(int32_t count, bool isMiddle, int32_t num);
  void Drop_Cart_Stack(int32_t count, bool isMiddle, int32_t num);
  void ChangeCart();
  void TweenScale();

  // ---- contacts and hits ----
  void Hit(bool isPool);
  void Recovery(bool isPool);
  void GoalCartCheck();
  void GoalBlockCheck();
  void PopUp_Text(int32_t score);
  // A sale before the goal (a sell zone): a popup like any other, but its money is kept when the
  // goal sale starts the earnings again.
  void Zone_Sell(float amount);
  // How fast a run under the finger goes: Move_Speed, faster in a fever.
  float RunSpeed() const;
  // The Money upgrade's bonus on every sale: 5 % per level.
  float MoneyBonus() const { return 1.0f + 0.05f * static_cast<float>(Money_Level); }
  // Takes a product into the run: it joins Products_Queue (once) to be sold at the goal cart.
  void Coll_Product(ar::Ref<ar::Transform> product);

  // ---- finale ----
  void Finish(bool isWin);
  void EndingLine_Col(ar::Ref<ar::Transform> marker);
  void End_Treasure();
  // The last cart of the train, taken off it; none when the train is empty.
  ar::Ref<ar::Transform> Ending_Lose_Cart(ar::Ref<Ending_Ground> ground);

  // ---- lifecycle ----
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnTriggerEnter(ar::Collider& other) override;
  // Leaving the app (paused, or focus gone) syncs what is saved: the phone may end it unseen.
  void OnApplicationPause(bool paused) override;
  void OnApplicationFocus(bool focused) override;

  // The stage template path for the current Stage_Level (after wrapping), e.g. "Stage_Stack/Stage_3".
  std::string StagePath() const;
  // The template number SetStage uses for a stage number: 1 ... Max_Stage_Level.
  int32_t StageTemplateNumber() const;
  // The stage template the game scene opens on with this saved progress, picked as LoadData and
  // SetStage pick it for a runner of the shipped stage count; the splash reads it ahead first.
  static std::string SavedStagePath(const ar::Prefs& prefs);
  // Every path that ends a run opens the result panel through here (the interface shows it once
  // per stage and ignores later calls); the count and the last flag are kept for the autopilot.
  void OpenResultPanel(bool isClear);
  int resultPanelCalls() const { return result_panel_calls_; }
  bool lastResultClear() const { return last_result_clear_; }
  // The goal sale's last amount (after the Money bonus), for the result panel and tests.
  float lastGoalSale() const { return last_goal_sale_; }

 private:
  // Levels below 0, a stage outside 0 ... kMaxStageLevel and a wallet that is not a number.
  void DiscardDamagedProgress(const ar::Prefs& prefs);
  void StopEffects();        // 0, 1, 2 and 4: the set every stop uses (3 keeps playing)
  void PlayEffect(int index);
  void StopEffect(int index);
  void SetRun(bool run);     // the "Run" flag of _animator[0]
  void SetRunAll(bool run);  // the "Run" flag of every animator
  void ThrowCart(ar::Transform& cart, bool free_on_landing);
  void EndingCart(ar::GameObject& cart);
  float SellProducts();
  // Instantiates the money popup above the runner; null when the template is missing.
  ar::GameObject* SpawnPopup(float amount, const ar::Vec3& offset);
  ar::Transform* OwnCart() const;  // the runner's first child: its own cart's three models
  Fever* RunFever() const;         // on the runner's object; a scene without one has no fevers
  float RunSpeedFactor() const;    // 1, or the fever's speed-up
  // Shows and earns a popup (doubled in a fever); what it earned, 0 without a popup template.
  float Earn(float amount);
  // Whether this frame's press is the start panel's tap: it went down on the interface while
  // the runner's last Update still saw it on the start panel.
  bool PressOpenedTheRun() const;

  // The state as the last Update left it; the start panel changes `state` between Updates.
  State state_seen_ = State::Ready;
  float last_goal_sale_ = 0;
  // The popup the last amount went to, which a quick repeat joins.
  ar::Ref<FloatingText> last_popup_;
  float sold_before_goal_ = 0;
  int result_panel_calls_ = 0;
  bool last_result_clear_ = false;
};

AR_ENUM_NAMES(Player_Move::State, "Ready", "Wait", "Run", "Hit", "Ending1", "Ending2", "Finish", "Auto");
