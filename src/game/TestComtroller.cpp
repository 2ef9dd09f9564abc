#include "game/TestComtroller.h"

#include <algorithm>
#include <string>

#include "engine/assets.h"
#include "engine/input.h"
#include "engine/world.h"
#include "game/Game_Manager.h"
#include "game/Interface_Link.h"
#include "game/Player_Move.h"

using namespace ar;

namespace {
constexpr float kTimeScaleStep = 0.2f;
// What five steps down from 1 leave in float arithmetic is a few parts in ten million, not 0;
// a scale that small is a stopped game, so it reads as one.
constexpr float kTimeScaleZero = 1e-4f;
constexpr float kMoneyStep = 1000;
constexpr const char* kLineColors[] = {"_Color", "_HColor", "_SColor"};
}  // namespace

void TestComtroller::Reflect(FieldTable<TestComtroller>& t) {
  t.Field("MainCanvas", &TestComtroller::MainCanvas)
      .Field("CPI_StopPos", &TestComtroller::CPI_StopPos)
      .Field("Floor_Mat", &TestComtroller::Floor_Mat)
      .Field("Line_Mat", &TestComtroller::Line_Mat)
      .Field("Floor_Textur", &TestComtroller::Floor_Textur)
      .Field("Line_Color", &TestComtroller::Line_Color)
      .Field("Color_num", &TestComtroller::Color_num)
      .Field("isReverse", &TestComtroller::isReverse)
      .Field("Cam", &TestComtroller::Cam)
      .Field("_player", &TestComtroller::_player)
      .Method("Change_Color", &TestComtroller::Change_Color);
}

void TestComtroller::Start() {
  if (!_player) _player = Game_Manager::instance->player_move();
}

Player_Move& TestComtroller::Runner() { return *_player; }

void TestComtroller::Update() {
  const Input& in = world().input();
  // The frame's text as a whole: "1" acts, "12" (two keys in one frame) does not.
  const std::string& typed = in.inputString();
  const char key = typed.size() == 1 ? typed[0] : '\0';
  const bool escape = in.GetKeyDown(Key::Escape);
  // A rebuild ends a result panel still on screen; what it owes the progress is settled first,
  // so the stage keys count on from the raised stage and no earnings are lost.
  if (escape || key == '1' || key == '2') InterfaceSettleResult();
  if (escape) Runner().SetStage();
  if (key) Act(key);
}

void TestComtroller::Act(char key) {
  Time& time = world().time();
  switch (key) {
    case '1':
      Runner().Stage_Level += 1;
      Runner().SaveData();
      Runner().SetStage();
      break;
    case '2':
      Runner().Stage_Level -= 1;
      Runner().SaveData();
      Runner().SetStage();
      break;
    case '3':
      time.SetTimeScale(time.timeScale() + kTimeScaleStep);
      break;
    case '4': {
      const float scale = time.timeScale() - kTimeScaleStep;
      time.SetTimeScale(scale < kTimeScaleZero ? 0.0f : scale);
      break;
    }
    case '5':
      time.SetTimeScale(1);
      break;
    case '6':
      Runner().Money += kMoneyStep;
      Runner().SaveData();
      break;
    case '7':
      Runner().Money = std::max(0.0f, Runner().Money - kMoneyStep);
      Runner().SaveData();
      break;
    case '8':
      Runner().Money = 0;
      Runner().Money_Level = 0;
      Runner().Fever_Level = 0;
      Runner().Magnet_Level = 0;
      Runner().SaveData();
      break;
    case 'a':
      if (Line_Color.empty()) break;
      Color_num = Color_num + 1 >= static_cast<int32_t>(Line_Color.size()) ? 0 : Color_num + 1;
      Change_Color();
      break;
    case 's':
      if (Line_Color.empty()) break;
      Color_num = Color_num - 1 < 0 ? static_cast<int32_t>(Line_Color.size()) - 1 : Color_num - 1;
      Change_Color();
      break;
    case 'k':
      CPI_StopPos->SetActive(true);
      break;
    case 'l':
      CPI_StopPos->SetActive(false);
      break;
    case 'o':
      MainCanvas->SetActive(!MainCanvas->activeSelf());
      if (!MainCanvas->activeSelf()) Runner().state = Player_Move::State::Wait;
      break;
    case 'r':
      isReverse = !isReverse;
      ShowCam(isReverse ? 0 : 1, false);
      ShowCam(isReverse ? 1 : 0, true);
      Runner().isReverse = isReverse;
      break;
    case 'y':
      InterfaceEndingPanel(true);
      break;
    case 'u':
      InterfaceEndingPanel(false);
      break;
    default:
      break;
  }
}

void TestComtroller::ShowCam(int index, bool on) {
  if (index < static_cast<int>(Cam.size())) Cam[static_cast<size_t>(index)]->SetActive(on);
}

void TestComtroller::Change_Color() {
  // A scheme index outside the lists (a scene that set Color_num too high) changes nothing.
  if (Color_num < 0) return;
  const auto i = static_cast<size_t>(Color_num);
  if (Floor_Mat && i < Floor_Textur.size()) Floor_Mat->SetTexture("_MainTex", Floor_Textur[i]);
  if (Line_Mat && i < Line_Color.size() && Line_Color[i]) {
    for (const char* name : kLineColors) Line_Mat->SetColor(name, Line_Color[i]->GetColor(name));
  }
}
