#include "game/Player_Move.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/assets.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/world.h"
#include "game/Fever.h"
#include "game/Ending_Ground.h"
#include "game/Game_Manager.h"
#include "game/Interface_Link.h"

using namespace ar;

// Every field and method registers under its member's own name, the name scenes and the
// automation interface use.
#define PLAYER_MOVE_FIELD(member) Field(#member, &Player_Move::member)
#define PLAYER_MOVE_METHOD(member) Method(#member, &Player_Move::member)

void Player_Move::Reflect(FieldTable<Player_Move>& t) {
  t.PLAYER_MOVE_FIELD(Init_Pos)
      .PLAYER_MOVE_FIELD(Start_Pos)
      .PLAYER_MOVE_FIELD(Start_Point)
      .PLAYER_MOVE_FIELD(End_Point)
      .PLAYER_MOVE_FIELD(Stage_Level)
      .PLAYER_MOVE_FIELD(Money_Level)
      .PLAYER_MOVE_FIELD(Fever_Level)
      .PLAYER_MOVE_FIELD(Magnet_Level)
      .PLAYER_MOVE_FIELD(Max_Stage_Level)
      .PLAYER_MOVE_FIELD(Move_Speed)
      .PLAYER_MOVE_FIELD(Sense)
      .PLAYER_MOVE_FIELD(Move_x)
      .PLAYER_MOVE_FIELD(BaseLimit_x)
      .PLAYER_MOVE_FIELD(CurrentLimit_x_left)
      .PLAYER_MOVE_FIELD(CurrentLimit_x_right)
      .PLAYER_MOVE_FIELD(Power)
      .PLAYER_MOVE_FIELD(state)
      .PLAYER_MOVE_FIELD(Explosion_DirValue)
      .PLAYER_MOVE_FIELD(Ending_Speed)
      .PLAYER_MOVE_FIELD(Max_Speed)
      .PLAYER_MOVE_FIELD(_Speed)
      .PLAYER_MOVE_FIELD(Money)
      .PLAYER_MOVE_FIELD(totalsell_money)
      .PLAYER_MOVE_FIELD(_effect)
      .PLAYER_MOVE_FIELD(Hit_Jump_Power)
      .PLAYER_MOVE_FIELD(Hit_Jump_Duration)
      .PLAYER_MOVE_FIELD(InProducts_ConstantForce_y)
      .PLAYER_MOVE_FIELD(Product_Level)
      .PLAYER_MOVE_FIELD(Cart_Num)
      .PLAYER_MOVE_FIELD(Connect_Cart)
      .PLAYER_MOVE_FIELD(Cart_Count)
      .PLAYER_MOVE_FIELD(Cart_Interval)
      .PLAYER_MOVE_FIELD(Cart_Move_Interval)
      .PLAYER_MOVE_FIELD(isReverse)
      .PLAYER_MOVE_FIELD(CartStack_Speed)
      .PLAYER_MOVE_FIELD(CartStack_Interval)
      .PLAYER_MOVE_FIELD(Products_Group)
      .PLAYER_MOVE_FIELD(isClick)
      .PLAYER_MOVE_FIELD(_animator)
      .PLAYER_MOVE_FIELD(Ani_Speed)
      .PLAYER_MOVE_FIELD(Cam_List)
      .PLAYER_MOVE_FIELD(Current_Stage)
      .PLAYER_MOVE_FIELD(isSlide)
      .PLAYER_MOVE_FIELD(Cart_List_cpi)
      .PLAYER_MOVE_FIELD(curBodyPart)
      .PLAYER_MOVE_FIELD(PrevBodyPart)
      .PLAYER_MOVE_FIELD(_ending_ground)
      .PLAYER_MOVE_FIELD(_ending_Count)
      .PLAYER_MOVE_FIELD(Spray_Particle)
      .PLAYER_MOVE_FIELD(Products_Queue);
  t.PLAYER_MOVE_METHOD(LoadData)
      .PLAYER_MOVE_METHOD(SaveData)
      .PLAYER_MOVE_METHOD(SetStage)
      .PLAYER_MOVE_METHOD(Cam_On)
      .PLAYER_MOVE_METHOD(TestBolock)
      .PLAYER_MOVE_METHOD(Add_Cart_Stack)
      .PLAYER_MOVE_METHOD(Lose_Cart_Stack)
      .PLAYER_MOVE_METHOD(Drop_Cart_Stack)
      .PLAYER_MOVE_METHOD(ChangeCart)
      .PLAYER_MOVE_METHOD(TweenScale)
      .PLAYER_MOVE_METHOD(Hit)
      .PLAYER_MOVE_METHOD(Recovery)
      .PLAYER_MOVE_METHOD(GoalCartCheck)
      .PLAYER_MOVE_METHOD(GoalBlockCheck)
      .PLAYER_MOVE_METHOD(PopUp_Text)
      .PLAYER_MOVE_METHOD(Finish)
      .PLAYER_MOVE_METHOD(End_Treasure);
}

#undef PLAYER_MOVE_FIELD
#undef PLAYER_MOVE_METHOD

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
  Cart_List_cpi.reserve(kCartsReserved);
  if (Transform* own = OwnCart()) own->ReserveChildren(kCartChildrenReserved);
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

namespace {

int32_t TemplateNumberOf(int32_t stage_level, int32_t max_stage_level) {
  const int32_t max = std::max(1, max_stage_level);
  const int32_t level = stage_level < 1 ? max : stage_level;
  const int32_t n = level % max;
  return n == 0 ? max : n;
}

std::string StagePathOf(int32_t template_number) { return "Stage_Stack/Stage_" + std::to_string(template_number); }

}  // namespace

int32_t Player_Move::StageTemplateNumber() const { return TemplateNumberOf(Stage_Level, Max_Stage_Level); }

std::string Player_Move::StagePath() const { return StagePathOf(StageTemplateNumber()); }

std::string Player_Move::SavedStagePath(const Prefs& prefs) {
  // A first launch starts on stage 1; a damaged level clamps as DiscardDamagedProgress reads it.
  int64_t level = 1;
  if (prefs.HasKey("Stage_Level")) level = std::clamp<int64_t>(prefs.GetStoredInt("Stage_Level").value_or(0), 0, kMaxStageLevel);
  return StagePathOf(TemplateNumberOf(static_cast<int32_t>(level), kStageTemplates));
}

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
