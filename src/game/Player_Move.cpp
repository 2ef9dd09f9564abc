#include "game/Player_Move.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/assets.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/physics/collider.h"
#include "engine/physics/constant_force.h"
#include "engine/physics/rigidbody.h"
#include "engine/pool.h"
#include "engine/prefs.h"
#include "engine/tween.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"
#include "game/Cart_Parent.h"
#include "game/Ending_Ground.h"
#include "game/Enemy.h"
#include "game/Fever.h"
#include "game/FloatingText.h"
#include "game/game_layers.h"
#include "game/Game_Manager.h"
#include "game/game_random.h"
#include "game/Interface_Link.h"
#include "game/Product.h"

using namespace ar;

void Player_Move::Reflect(FieldTable<Player_Move>& t) {
  t.Field("Init_Pos", &Player_Move::Init_Pos)
      .Field("Start_Pos", &Player_Move::Start_Pos)
      .Field("Start_Point", &Player_Move::Start_Point)
      .Field("End_Point", &Player_Move::End_Point)
      .Field("Stage_Level", &Player_Move::Stage_Level)
      .Field("Money_Level", &Player_Move::Money_Level)
      .Field("Fever_Level", &Player_Move::Fever_Level)
      .Field("Magnet_Level", &Player_Move::Magnet_Level)
      .Field("Max_Stage_Level", &Player_Move::Max_Stage_Level)
      .Field("Move_Speed", &Player_Move::Move_Speed)
      .Field("Sense", &Player_Move::Sense)
      .Field("Move_x", &Player_Move::Move_x)
      .Field("BaseLimit_x", &Player_Move::BaseLimit_x)
      .Field("CurrentLimit_x_left", &Player_Move::CurrentLimit_x_left)
      .Field("CurrentLimit_x_right", &Player_Move::CurrentLimit_x_right)
      .Field("Power", &Player_Move::Power)
      .Field("state", &Player_Move::state)
      .Field("Explosion_DirValue", &Player_Move::Explosion_DirValue)
      .Field("Ending_Speed", &Player_Move::Ending_Speed)
      .Field("Max_Speed", &Player_Move::Max_Speed)
      .Field("_Speed", &Player_Move::_Speed)
      .Field("Money", &Player_Move::Money)
      .Field("totalsell_money", &Player_Move::totalsell_money)
      .Field("_effect", &Player_Move::_effect)
      .Field("Hit_Jump_Power", &Player_Move::Hit_Jump_Power)
      .Field("Hit_Jump_Duration", &Player_Move::Hit_Jump_Duration)
      .Field("InProducts_ConstantForce_y", &Player_Move::InProducts_ConstantForce_y)
      .Field("Product_Level", &Player_Move::Product_Level)
      .Field("Cart_Num", &Player_Move::Cart_Num)
      .Field("Connect_Cart", &Player_Move::Connect_Cart)
      .Field("Cart_Count", &Player_Move::Cart_Count)
      .Field("Cart_Interval", &Player_Move::Cart_Interval)
      .Field("Cart_Move_Interval", &Player_Move::Cart_Move_Interval)
      .Field("isReverse", &Player_Move::isReverse)
      .Field("CartStack_Speed", &Player_Move::CartStack_Speed)
      .Field("CartStack_Interval", &Player_Move::CartStack_Interval)
      .Field("Products_Group", &Player_Move::Products_Group)
      .Field("isClick", &Player_Move::isClick)
      .Field("_animator", &Player_Move::_animator)
      .Field("Ani_Speed", &Player_Move::Ani_Speed)
      .Field("Cam_List", &Player_Move::Cam_List)
      .Field("Current_Stage", &Player_Move::Current_Stage)
      .Field("isSlide", &Player_Move::isSlide)
      .Field("Cart_List_cpi", &Player_Move::Cart_List_cpi)
      .Field("curBodyPart", &Player_Move::curBodyPart)
      .Field("PrevBodyPart", &Player_Move::PrevBodyPart)
      .Field("_ending_ground", &Player_Move::_ending_ground)
      .Field("_ending_Count", &Player_Move::_ending_Count)
      .Field("Spray_Particle", &Player_Move::Spray_Particle)
      .Field("Products_Queue", &Player_Move::Products_Queue);
  t.Method("LoadData", &Player_Move::LoadData)
      .Method("SaveData", &Player_Move::SaveData)
      .Method("SetStage", &Player_Move::SetStage)
      .Method("Cam_On", &Player_Move::Cam_On)
      .Method("TestBolock", &Player_Move::TestBolock)
      .Method("Add_Cart_Stack", &Player_Move::Add_Cart_Stack)
      .Method("Lose_Cart_Stack", &Player_Move::Lose_Cart_Stack)
      .Method("Drop_Cart_Stack", &Player_Move::Drop_Cart_Stack)
      .Method("ChangeCart", &Player_Move::ChangeCart)
      .Method("TweenScale", &Player_Move::TweenScale)
      .Method("Hit", &Player_Move::Hit)
      .Method("Recovery", &Player_Move::Recovery)
      .Method("GoalCartCheck", &Player_Move::GoalCartCheck)
      .Method("GoalBlockCheck", &Player_Move::GoalBlockCheck)
      .Method("PopUp_Text", &Player_Move::PopUp_Text)
      .Method("Finish", &Player_Move::Finish)
      .Method("End_Treasure", &Player_Move::End_Treasure);
}

namespace {

Prefs& PrefsOf(World& world) {
  Prefs* p = world.Service<Prefs>();
  if (!p) throw MissingReferenceError("the world has no saved-preferences store");
  return *p;
}

// A removal of the previous stage's leftovers: out of every collision and callback at once (the
// new stage is built in the same frame, and a physics step may come before the end of it), gone
// at the end of the frame.
void Remove(World& world, GameObject* g) {
  if (!g) return;
  g->SetActive(false);
  world.Destroy(g);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle

void Player_Move::Awake() {
  Init_Pos = transform().position();
  Cart_List_cpi.clear();
  Products_Queue.clear();
  // Room for a long stage's haul up front: products are booked mid-run, one by one.
  Products_Queue.reserve(kProductsReserved);
  LoadData();
  Game_Manager::instance->SetProductGroup();
  SetStage();
}

void Player_Move::Start() {
  Init_Pos = transform().position();
  Start_Pos = transform().position();
  for (auto& e : _effect) {
    if (e) e->Stop();
  }
}

void Player_Move::Update() {
  Move();
  Move_Cart();

  const float dt = time().deltaTime();
  switch (state) {
    case State::Hit:
      if (isSlide) transform().SetPosition(transform().position() + Vec3(0, 0, Move_Speed * 0.5f * dt));
      break;
    case State::Auto:
      transform().Translate(transform().forward() * (Move_Speed * 0.7f * dt), Space::Self);
      break;
    case State::Ending1:
      transform().Translate(transform().forward() * (Ending_Speed * dt), Space::Self);
      break;
    default:
      break;
  }

  if (state == State::Run) {
    _Speed = Move_Speed;
  } else if (state == State::Ending1 || state == State::Ending2) {
    _Speed = 0;
  }

  // Tuning keys for the train's spacing while playing in the editor; deliberately unbounded.
  if (input().GetKey(Key::Q)) {
    CartStack_Interval += 0.1f;
  } else if (input().GetKey(Key::W)) {
    CartStack_Interval -= 0.1f;
  }
  state_seen_ = state;
}

bool Player_Move::PressOpenedTheRun() const {
  // The interface handles a press before any Update sees it, so the tap that put the runner
  // into Wait would otherwise also start it running. The tap only opens the run.
  if (state_seen_ != State::Ready) return false;
  const UiSystem* ui = world().Service<UiSystem>();
  return ui && ui->pointerOverUi();
}

// ---------------------------------------------------------------------------------------------
// Progress and stage

void Player_Move::LoadData() {
  Prefs& prefs = PrefsOf(world());
  Game_Manager& gm = *Game_Manager::instance;
  if (prefs.HasKey("Stage_Level")) {
    Money_Level = prefs.GetInt("Money_Level");
    Money = prefs.GetFloat("Money");
    gm.Product_Group_Num = prefs.GetInt("Product_Group_Num");
    // Bought upgrades are kept like the money spent on them.
    Fever_Level = prefs.GetInt("Fever_Level");
    Magnet_Level = prefs.GetInt("Magnet_Level");
    DiscardDamagedProgress(prefs);
    log().Info("LoadData: stage " + std::to_string(Stage_Level) + ", money " + std::to_string(Money) +
               ", money level " + std::to_string(Money_Level));
    return;
  }
  Stage_Level = 1;
  Money_Level = 0;
  gm.Product_Group_Num = 0;
  log().Info("LoadData: first launch, fresh progress");
  // Whole or not at all: a store with the skins but no "Stage_Level" would be a first launch again.
  Prefs::Batch first_launch(prefs);
  prefs.SetInt("Skin_0", 1);
  for (int i = 1; i <= 7; ++i) prefs.SetInt("Skin_" + std::to_string(i), 0);
  SaveData();
  first_launch.Commit();
}

// Nothing in play lowers a level below 0, takes the stage out of 0 ... kMaxStageLevel or makes the
// wallet not a number, so such values come from a damaged or hand-edited store. They would price
// an upgrade at nothing or below (buying it would pay the player), freeze every price comparison
// or overflow the stage count, so they read as the nearest sound value, with a warning that names
// the store; the store keeps them until the next save.
void Player_Move::DiscardDamagedProgress(const Prefs& prefs) {
  const std::string where = prefs.IsPersistent() ? prefs.Path().string() : std::string("the saved progress");
  // 0 is what the stage-down key leaves on stage 1, and SetStage takes it for the last template. A
  // stage below that, or too big to count up from (wider than 32 bits, even), clamps to the
  // nearer end.
  const std::optional<int64_t> stage = prefs.GetStoredInt("Stage_Level");
  const int64_t clamped = std::clamp<int64_t>(stage.value_or(0), 0, kMaxStageLevel);
  Stage_Level = static_cast<int32_t>(clamped);
  if (!stage) {
    log().Warning("LoadData: " + where + ": \"Stage_Level\" is not a whole number, read as 0");
  } else if (clamped != *stage) {
    log().Warning("LoadData: " + where + ": \"Stage_Level\" is " + std::to_string(*stage) + ", read as " +
                  std::to_string(clamped));
  }
  for (auto [key, level] : {std::pair<const char*, int32_t*>{"Money_Level", &Money_Level},
                            {"Fever_Level", &Fever_Level},
                            {"Magnet_Level", &Magnet_Level}}) {
    if (*level >= 0) continue;
    log().Warning("LoadData: " + where + ": \"" + key + "\" is " + std::to_string(*level) + ", read as 0");
    *level = 0;
  }
  if (!std::isfinite(Money)) {
    log().Warning("LoadData: " + where + ": \"Money\" is not a number, read as 0");
    Money = 0;
  }
}

void Player_Move::SaveData() {
  Prefs& prefs = PrefsOf(world());
  const int32_t group = Game_Manager::instance->Product_Group_Num;
  // The store logs a failure; the save either landed whole or the previous one stands.
  Prefs::Batch save(prefs);
  prefs.SetInt("Stage_Level", Stage_Level);
  prefs.SetInt("Money_Level", Money_Level);
  prefs.SetFloat("Money", Money);
  prefs.SetInt("Product_Group_Num", group);
  prefs.SetInt("Fever_Level", Fever_Level);
  prefs.SetInt("Magnet_Level", Magnet_Level);
  save.Commit();
  log().Info("SaveData: Stage_Level=" + std::to_string(Stage_Level) + " Money_Level=" + std::to_string(Money_Level) +
             " Money=" + std::to_string(Money) + " Product_Group_Num=" + std::to_string(group) +
             " Fever_Level=" + std::to_string(Fever_Level) + " Magnet_Level=" + std::to_string(Magnet_Level));
}

void Player_Move::Checkpoint() {
  SaveData();
  PrefsOf(world()).Save();
}

// Only what is saved already is synced: saving the fields now could store a stage the result
// panel has raised before its payout.
void Player_Move::OnApplicationPause(bool paused) {
  if (paused) PrefsOf(world()).Save();
}

void Player_Move::OnApplicationFocus(bool focused) {
  if (!focused) PrefsOf(world()).Save();
}

int32_t Player_Move::StageTemplateNumber() const {
  const int32_t max = std::max(1, Max_Stage_Level);
  const int32_t level = Stage_Level < 1 ? max : Stage_Level;
  const int32_t n = level % max;
  return n == 0 ? max : n;
}

std::string Player_Move::StagePath() const { return "Stage_Stack/Stage_" + std::to_string(StageTemplateNumber()); }

void Player_Move::PreloadStage() {
  if (AssetStore* assets = world().Service<AssetStore>()) assets->Load<Template>(StagePath());
}

void Player_Move::SetStage() {
  for (auto& spray : Spray_Particle) {
    if (spray) spray->SetActive(false);
  }
  if (Current_Stage) Remove(world(), Current_Stage.get());
  try {
    for (GameObject* g : world().FindGameObjectsWithTag("EndingCart")) Remove(world(), g);
    for (GameObject* g : world().FindGameObjectsWithTag("Product")) Remove(world(), g);
  } catch (const std::exception&) {
    // Leftovers that cannot be removed do not stop the new stage.
  }

  if (Max_Stage_Level < 1) Max_Stage_Level = 1;
  if (Stage_Level < 1) Stage_Level = Max_Stage_Level;
  const std::string path = StagePath();
  GameObject* stage = Instantiate(world(), path);
  if (!stage) {
    log().Error("SetStage: the stage template '" + path + "' could not be built (see the line above); stage " +
                std::to_string(Stage_Level) + " is not set up");
    return;
  }
  Current_Stage = stage;

  InterfaceResetting();
  transform().SetPosition(Init_Pos);
  Ani_Speed = 1;
  Cart_Count = 0;
  state = State::Ready;
  SetRun(false);
  Cam_On(0);
  CurrentLimit_x_left = -BaseLimit_x;
  CurrentLimit_x_right = BaseLimit_x;
  Cart_List_cpi.clear();
  Products_Queue.clear();
  sold_before_goal_ = 0;
  if (Fever* fever = RunFever()) fever->Resetting();

  if (Products_Group) {
    try {
      for (int i = 0; i < 3; ++i) {
        Transform* child = Products_Group->GetChild(i);
        if (!child) break;
        world().Destroy(&child->gameObject());
      }
    } catch (const std::exception&) {
    }
  }

  Product_Level = 0;
  Cart_Num = -1;
  ChangeCart();
  ReportStageTried(Stage_Level);
}

void Player_Move::Cam_On(int32_t n) {
  for (auto& cam : Cam_List) {
    if (cam) cam->SetActive(false);
  }
  if (n < 0 || n >= static_cast<int32_t>(Cam_List.size()) || !Cam_List[static_cast<size_t>(n)]) {
    log().Error("Cam_On(" + std::to_string(n) + "): the runner has no camera rig " + std::to_string(n));
    return;
  }
  Cam_List[static_cast<size_t>(n)]->SetActive(true);
}

void Player_Move::TestBolock() {
  if (_ending_ground) _ending_ground->Ending_Block();
}

// ---------------------------------------------------------------------------------------------
// Steering

void Player_Move::Move() {
  if (!_animator.empty() && _animator[0]) _animator[0]->speed = Ani_Speed;

  Input& in = input();
  const float dt = time().deltaTime();
  if (in.pointerDown()) {
    isClick = true;
    Start_Point = in.pointerPosition();
    End_Point = Start_Point;
    Start_Pos = transform().position();
    if (state == State::Wait && !PressOpenedTheRun()) {
      state = State::Run;
      SetRun(true);
      PlayEffect(0);
      PlayEffect(1);
    }
  } else if (in.pointerHeld() && (state == State::Run || state == State::Ending1)) {
    End_Point = in.pointerPosition();
    if (state == State::Run) {
      _Speed = Move_Speed;
    } else {
      _Speed = 0;
    }
    // A fever speeds up only this, the run under the finger: auto zones and the finale keep pace.
    transform().Translate(transform().forward() * (_Speed * RunSpeedFactor() * dt), Space::Self);
    Move_x = End_Point.x - Start_Point.x;
    Vec3 p = transform().position();
    p.x = isReverse ? Start_Pos.x - Move_x * Sense : Start_Pos.x + Move_x * Sense;
    transform().SetPosition(p);
  } else if (in.pointerUp()) {
    isClick = false;
    if (state == State::Run) {
      state = State::Wait;
      SetRun(false);
      StopEffects();
    }
  }

  Vec3 p = transform().position();
  if (p.x > CurrentLimit_x_right) {
    p.x = CurrentLimit_x_right;
  } else if (p.x < CurrentLimit_x_left) {
    p.x = CurrentLimit_x_left;
  } else {
    return;
  }
  transform().SetPosition(p);
  // Re-anchor so pushing against a limit builds nothing up: moving the finger back moves the
  // runner off the limit at once.
  Start_Point = in.pointerPosition();
  Start_Pos = p;
  Move_x = 0;
}

// ---------------------------------------------------------------------------------------------
// Cart train

Transform* Player_Move::OwnCart() const { return transform().GetChild(0); }

Fever* Player_Move::RunFever() const { return GetComponent<Fever>(); }

float Player_Move::RunSpeed() const { return Move_Speed * RunSpeedFactor(); }

float Player_Move::RunSpeedFactor() const {
  const Fever* fever = RunFever();
  return fever ? fever->SpeedFactor() : 1.0f;
}

void Player_Move::Move_Cart() {
  if (Cart_List_cpi.empty()) return;
  const float dt = time().deltaTime();
  const float I = CartStack_Interval;
  const float S = CartStack_Speed;
  const Vec3 R = transform().position();

  Transform* first = Cart_List_cpi[0].get();
  if (first) {
    Vec3 p = SlerpVector(first->position(), R + Vec3(0, 0, I), dt * S);
    p.z = R.z + I;
    first->SetPosition(p);
    if (Transform* own = OwnCart()) first->SetRotation(Slerp(first->rotation(), own->rotation(), dt * S * 2));
  }
  for (size_t i = 1; i < Cart_List_cpi.size(); ++i) {
    curBodyPart = Cart_List_cpi[i];
    PrevBodyPart = Cart_List_cpi[i - 1];
    Transform* cur = curBodyPart.get();
    Transform* prev = PrevBodyPart.get();
    if (!cur || !prev) continue;
    const float T = Distance(cur->position(), prev->position()) * dt * S;
    Vec3 p = SlerpVector(cur->position(), prev->position(), T);
    p.z = R.z + I * static_cast<float>(i + 1);
    cur->SetPosition(p);
    cur->SetRotation(Slerp(cur->rotation(), prev->rotation(), T));
  }
}

void Player_Move::Add_Cart_Stack(Ref<Transform> cart) {
  if (!cart) return;
  auto* cp = cart->gameObject().GetComponent<Cart_Parent>();
  if (!cp || cp->isConnect || !cp->isReady) return;
  Game_Manager::instance->Vibe(1);
  cp->isConnect = true;
  cp->_index = static_cast<int32_t>(Cart_List_cpi.size());
  Cart_List_cpi.push_back(cart);
  cart->SetLocalScale(kVec3Zero);
  DOScale(*cart, 1.0f, 0.2f).SetEase(Ease::Linear);
  PopUp_Text(500);
}

void Player_Move::ThrowCart(Transform& cart, bool free_on_landing) {
  const Vec3 p = cart.position();
  // One draw per statement, since compilers order a call's arguments differently; last axis
  // first, the order the recorded runs were made with.
  const float ahead = GameRandomRange(7, 9);
  const float side = GameRandomRange(-4, 4);
  const Vec3 to(p.x + side, p.y, p.z + ahead);
  Tween& jump = DOJump(cart, to, 1.5f, 1, 0.4f).SetEase(Ease::Linear);
  if (free_on_landing) {
    Ref<Transform> ref(&cart);
    jump.OnComplete([ref] {
      if (!ref) return;
      if (auto* cp = ref->gameObject().GetComponent<Cart_Parent>()) cp->isConnect = false;
    });
  }
}

void Player_Move::Lose_Cart_Stack(int32_t count, bool isMiddle, int32_t num) {
  if (isMiddle) {
    for (int32_t i = static_cast<int32_t>(Cart_List_cpi.size()) - 1; i >= num && i >= 0; --i) {
      Ref<Transform> cart = Cart_List_cpi[static_cast<size_t>(i)];
      Cart_List_cpi.erase(Cart_List_cpi.begin() + i);
      if (!cart) continue;
      if (auto* cp = cart->gameObject().GetComponent<Cart_Parent>()) cp->Disconnect();
      ThrowCart(*cart, false);
    }
    return;
  }
  if (Cart_List_cpi.empty()) {
    state = State::Finish;
    OpenResultPanel(false);
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    if (Cart_List_cpi.empty()) break;
    Ref<Transform> cart = Cart_List_cpi.back();
    Cart_List_cpi.pop_back();
    // Never below nothing: after the goal the earnings restart from the sale, and a row of crush
    // walls would otherwise turn a cleared run with many carts into a negative score.
    totalsell_money = std::max(0.0f, totalsell_money - 500.0f);
    if (cart) ThrowCart(*cart, true);
  }
}

void Player_Move::Drop_Cart_Stack(int32_t count, bool isMiddle, int32_t num) {
  auto fall = [](Transform& cart) {
    if (auto* rb = cart.gameObject().GetComponent<Rigidbody>()) {
      rb->SetIsKinematic(false);
      rb->SetUseGravity(true);
    }
  };
  if (isMiddle) {
    for (int32_t i = static_cast<int32_t>(Cart_List_cpi.size()) - 1; i >= num && i >= 0; --i) {
      Ref<Transform> cart = Cart_List_cpi[static_cast<size_t>(i)];
      Cart_List_cpi.erase(Cart_List_cpi.begin() + i);
      if (!cart) continue;
      fall(*cart);
      MoveToLayer(cart->gameObject(), "NonCol");
    }
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    if (Cart_List_cpi.empty()) break;
    Ref<Transform> cart = Cart_List_cpi.back();
    Cart_List_cpi.pop_back();
    if (!cart) continue;
    if (auto* cp = cart->gameObject().GetComponent<Cart_Parent>()) cp->Disconnect();
    fall(*cart);
  }
}

void Player_Move::ChangeCart() {
  Cart_Num = std::min(Cart_Num + 1, 2);
  if (Transform* own = OwnCart()) {
    for (int i = 0; i < 3; ++i) {
      if (Transform* c = own->GetChild(i)) c->gameObject().SetActive(false);
    }
    if (Transform* c = own->GetChild(Cart_Num)) c->gameObject().SetActive(true);
  }
  TweenScale();
}

void Player_Move::TweenScale() { PulseScale(transform()); }

// ---------------------------------------------------------------------------------------------
// Contacts and hits

void Player_Move::OnTriggerEnter(Collider& other) {
  GameObject& g = other.gameObject();
  if (g.CompareTag("Cart")) {
    auto* cp = g.GetComponent<Cart_Parent>();
    if (cp && !cp->isConnect && cp->isReady) Add_Cart_Stack(&g.transform());
  } else if (g.CompareTag("Changer")) {
    ChangeCart();
    PopUp_Text(300);
  } else if (g.CompareTag("Enemy")) {
    auto* enemy = g.GetComponent<Enemy>();
    if (!enemy) return;
    Game_Manager::instance->Vibe(3);
    if (enemy->enemytype == Enemy::EnemyType::Pool) {
      enemy->Hit_Player();
      Hit(true);
    } else {
      Hit(false);
      Lose_Cart_Stack(static_cast<int32_t>(Cart_List_cpi.size()), false, 0);
    }
  } else if (g.CompareTag("GoalCart")) {
    GoalCartCheck();
  } else if (g.CompareTag("GoalBlock")) {
    GoalBlockCheck();
  } else if (g.CompareTag("CPI_Stop_Block")) {
    SetRun(false);
    StopEffects();
    // OutBack dips a little below 0, so the runner eases back before it stands.
    DOTo(world(), [this] { return Ending_Speed; }, [this](float v) { Ending_Speed = v; }, 0.0f, 1.0f, this)
        .SetEase(Ease::OutBack);
  } else if (g.CompareTag("EndingCart")) {
    EndingCart(g);
  }
}

void Player_Move::EndingCart(GameObject& cart) {
  auto* rb = cart.GetComponent<Rigidbody>();
  if (Connect_Cart) {
    Game_Manager::instance->Vibe(1);
    cart.transform().SetParent(OwnCart(), true);
    MoveToLayer(cart, "NonCol");
    cart.transform().SetLocalRotation(QuatIdentity());
    if (rb) rb->SetConstraints(RigidbodyConstraints::FreezeAll);
    ++Cart_Count;
    DOLocalMove(cart.transform(), Vec3(0, 0, Cart_Interval * static_cast<float>(Cart_Count)), Cart_Move_Interval)
        .SetEase(Ease::Linear);
    return;
  }
  MoveToLayer(cart, "ColEndingCart");
  const Vec3 self = transform().position();
  Vec3 d(Explosion_DirValue.x * (cart.transform().position().x - self.x), Explosion_DirValue.y, Explosion_DirValue.z);
  const float len = glm::length(d);
  d = len > 0.00001f ? d / len : kVec3Zero;
  if (rb) {
    rb->AddForce(d * Power, ForceMode::Force);
    const float tz = GameRandomRange(-360, 360);  // one draw per statement, last axis first
    const float ty = GameRandomRange(-360, 360);
    const float tx = GameRandomRange(-360, 360);
    rb->AddTorque(Vec3(tx, ty, tz));
  }
  if (auto* cf = cart.GetComponent<ConstantForce>()) cf->SetForce(Vec3(0, InProducts_ConstantForce_y, 0));
}

void Player_Move::Hit(bool isPool) {
  if (state == State::Hit) return;
  state = State::Hit;
  SetRun(false);
  StopEffects();
  if (isPool) {
    isSlide = true;
    static constexpr float kYaws[8] = {90, 0, -90, 180, 90, 0, -90, 180};
    Sequence& s = NewSequence(world());
    for (int i = 0; i < 8; ++i) {
      s.Append(DORotate(transform(), Vec3(0, kYaws[i], 0), 0.1f).SetEase(i < 7 ? Ease::Linear : Ease::OutCubic));
    }
    s.OnComplete([this] {
      Recovery(false);
      transform().SetRotation(Euler(0, 180, 0));
    });
    return;
  }
  log().Info("isNot Pool");
  const Vec3 p = transform().position();
  DOJump(transform(), Vec3(p.x, p.y, p.z - 4), Hit_Jump_Power, 1, Hit_Jump_Duration)
      .SetEase(Ease::Linear)
      .OnComplete([this] { Recovery(false); });
}

void Player_Move::Recovery(bool /*isPool*/) {
  if (state == State::Finish) return;
  if (isClick) {
    state = State::Run;
    SetRun(true);
    PlayEffect(0);
    PlayEffect(1);
  } else {
    state = State::Wait;
    SetRun(false);
    StopEffects();
  }
  isSlide = false;
  Start_Point = input().pointerPosition();
  Start_Pos = transform().position();
}

float Player_Move::SellProducts() {
  int64_t sum = 0;
  for (Ref<Transform>& product : Products_Queue) {
    if (!product) continue;
    if (auto* p = product->gameObject().GetComponent<Product>()) sum += p->Cost;
    product->gameObject().SetActive(false);
  }
  Products_Queue.clear();
  // The Money upgrade's bonus. Kept fractional, like the popup that shows it.
  return static_cast<float>(sum) * MoneyBonus();
}

void Player_Move::GoalCartCheck() {
  // The goal sale is never doubled: a fever still burning ends here.
  if (Fever* fever = RunFever()) fever->EndFever();
  state = State::Ending1;
  SetRun(true);
  for (int i = 0; i <= 4; ++i) PlayEffect(i);
  Ending_Speed = Max_Speed;
  InterfaceHideInGamePanel();
  // The earnings start again from the sales: what the sell zones took is kept.
  totalsell_money = sold_before_goal_;
  const float sale = SellProducts();
  last_goal_sale_ = sale;
  // What the popups showed up to here was just dropped: the sale gets a label of its own.
  if (FloatingText* last = last_popup_.get(); last && last->gameObject().activeInHierarchy()) {
    Recycle(last->gameObject());
  }
  last_popup_ = nullptr;
  if (!SpawnPopup(sale, Vec3(0, 0.5f, 0))) return;
  totalsell_money += sale;
}

void Player_Move::GoalBlockCheck() {
  state = State::Ending2;
  Ani_Speed = 2;
  Cam_On(2);
  DOMoveX(transform(), 0.0f, 0.5f);
}

GameObject* Player_Move::SpawnPopup(float amount, const Vec3& offset) {
  // Repeats climb in the popup already showing rather than stacking new ones on it.
  if (FloatingText* last = last_popup_.get(); last && last->Merge(amount)) return &last->gameObject();
  // From the world's pool: FloatingText parks the popup again when its float is over.
  InstancePool* pool = PoolFor(world(), "UI/Money_Popup");
  GameObject* popup = pool ? pool->Acquire() : nullptr;
  if (!popup) return nullptr;
  last_popup_ = popup->GetComponent<FloatingText>();
  if (FloatingText* ft = last_popup_.get()) ft->Cost = amount;
  popup->transform().SetParent(&transform(), true);
  popup->transform().SetPosition(transform().position() + offset);
  return popup;
}

void Player_Move::PopUp_Text(int32_t score) { Earn(static_cast<float>(score)); }

float Player_Move::Earn(float amount) {
  // A fever doubles what the popup shows and what it earns alike.
  if (Fever* fever = RunFever()) amount *= fever->PopupFactor();
  if (!SpawnPopup(amount, Vec3(0, 0.5f, -0.5f))) return 0;
  totalsell_money += amount;
  return amount;
}

void Player_Move::Zone_Sell(float amount) { sold_before_goal_ += Earn(amount); }

void Player_Move::Coll_Product(Ref<Transform> product) {
  if (!product) return;
  for (const auto& p : Products_Queue) {
    if (p == product) return;
  }
  Products_Queue.push_back(std::move(product));
  if (Fever* fever = RunFever()) fever->Collect();
}

// ---------------------------------------------------------------------------------------------
// Finale

void Player_Move::Finish(bool isWin) {
  SetRunAll(false);
  StopEffects();
  state = State::Finish;
  OpenResultPanel(isWin);
}

void Player_Move::EndingLine_Col(Ref<Transform> marker) {
  state = State::Ending2;
  _ending_Count = static_cast<int32_t>(Cart_List_cpi.size());
  Ani_Speed = 2;
  Cam_On(3);
  DOMoveX(transform(), 0.0f, 0.5f);
  const float z = marker ? marker->position().z : transform().position().z;
  Sequence& s = NewSequence(world());
  s.AppendCallback([this] {
    SetRunAll(false);
    StopEffects();
    state = State::Finish;
  });
  s.Append(DOMoveZ(transform(), z, 3.0f).SetEase(Ease::Linear));
  s.AppendInterval(0.5f);
  s.OnComplete([this] { TestBolock(); });
}

void Player_Move::OpenResultPanel(bool isClear) {
  // A run lost on the track never reaches the goal cart; its fever must not burn on over the panel.
  if (Fever* fever = RunFever()) fever->EndFever();
  ++result_panel_calls_;
  last_result_clear_ = isClear;
  InterfaceEndingPanel(isClear);
}

void Player_Move::End_Treasure() {
  Cam_On(0);
  state = State::Finish;
  SetRun(false);
  StopEffects();
  Sequence& s = NewSequence(world());
  s.SetTarget(this);
  s.AppendInterval(1.0f);
  s.AppendCallback([this] {
    OpenResultPanel(true);
    SaveData();
  });
}

Ref<Transform> Player_Move::Ending_Lose_Cart(Ref<Ending_Ground> ground) {
  _ending_ground = ground;
  if (Cart_List_cpi.empty()) return nullptr;
  Ref<Transform> cart = Cart_List_cpi.back();
  Cart_List_cpi.pop_back();
  return cart;
}

// ---------------------------------------------------------------------------------------------
// Effects and animation flags; a scene short of entries simply shows less.

void Player_Move::PlayEffect(int index) {
  if (index < static_cast<int>(_effect.size()) && _effect[static_cast<size_t>(index)]) {
    _effect[static_cast<size_t>(index)]->Play();
  }
}

void Player_Move::StopEffect(int index) {
  if (index < static_cast<int>(_effect.size()) && _effect[static_cast<size_t>(index)]) {
    _effect[static_cast<size_t>(index)]->Stop();
  }
}

void Player_Move::StopEffects() {
  StopEffect(0);
  StopEffect(1);
  StopEffect(2);
  StopEffect(4);
}

void Player_Move::SetRun(bool run) {
  if (!_animator.empty() && _animator[0]) _animator[0]->SetBool("Run", run);
}

void Player_Move::SetRunAll(bool run) {
  for (auto& a : _animator) {
    if (a) a->SetBool("Run", run);
  }
}
