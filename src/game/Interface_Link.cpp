/*
 * The interface calls look the interface up afresh through the shared game manager, so no pointer
 * is kept across a scene reload.
 */
#include "game/Interface_Link.h"

#include "game/Game_Manager.h"
#include "toolkit/EventTracker.h"

namespace {
Interface_Link* Ui() {
  Game_Manager* gm = Game_Manager::instance.get();
  return gm ? gm->_uiManager.get() : nullptr;
}
}  // namespace

void InterfaceResetting() {
  if (Interface_Link* ui = Ui()) ui->Resetting();
}

void InterfaceEndingPanel(bool isClear) {
  if (Interface_Link* ui = Ui()) ui->Ending_Panel(isClear);
}

void InterfaceSettleResult() {
  if (Interface_Link* ui = Ui()) ui->SettleResult();
}

void InterfaceHideInGamePanel() {
  if (Interface_Link* ui = Ui()) ui->HideInGamePanel();
}

// Does not go through Ui(), so a stage is reported even without an interface.
void ReportStageTried(int32_t stage) { Tarvik::EventTracker::TryStage(stage, "Stage"); }
