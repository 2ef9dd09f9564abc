#include "game/Interface_Link.h"

#include "engine/object.h"
#include "game/Game_Manager.h"
#include "toolkit/event_tracker.h"
#include "ui/UI_Manager.h"

namespace {
// A scene without an interface (a test rig, a headless tool) still plays; the calls go nowhere.
UI_Manager* Ui() {
  Game_Manager* gm = Game_Manager::instance.get();
  return gm ? gm->_uiManager.get() : nullptr;
}
}  // namespace

void InterfaceResetting() {
  if (UI_Manager* ui = Ui()) ui->Resetting();
}

void InterfaceEndingPanel(bool isClear) {
  if (UI_Manager* ui = Ui()) ui->Ending_Panel(isClear);
}

void InterfaceSettleResult() {
  if (UI_Manager* ui = Ui()) ui->SettleResult();
}

void InterfaceHideInGamePanel() {
  UI_Manager* ui = Ui();
  if (ui && ui->InGame_Panel) ui->InGame_Panel->SetActive(false);
}

void ReportStageTried(int32_t stage) { Tarvik::EventTracker::TryStage(stage, "Stage"); }
