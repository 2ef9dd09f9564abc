// The one bridge between the game and its interface. The interface is built on the game (it reads
// the runner and the game manager), so the game never includes an interface header: what the run
// core asks of the screens is this abstract component, which the interface's manager
// (`UI_Manager`) implements and the game manager holds as `_uiManager`. The free functions below
// are the run core's calls (and its one call to the analytics facade), kept here so the runner
// reads as the game's rules and the far side of each call can change in one place.
#pragma once

#include <cstdint>

#include "engine/object.h"

class Interface_Link : public ar::Component {
 public:
  // Back to the start panel of a stage. Safe before the interface's own set-up has run.
  virtual void Resetting() = 0;
  virtual void Ending_Panel(bool isClear) = 0;
  // Whatever a result panel cut short still owes the progress (stage, payout, save), done now.
  virtual void SettleResult() = 0;
  virtual void HideInGamePanel() = 0;
};

// Each goes to the live game manager's interface; a scene without one (a test rig, a headless
// tool) still plays and the call goes nowhere.
void InterfaceResetting();
void InterfaceEndingPanel(bool isClear);
void InterfaceSettleResult();
void InterfaceHideInGamePanel();
void ReportStageTried(int32_t stage);
