// The run core's few calls out of the game: to the interface (reset to the start panel, the
// result panel, hiding the in-game panel) and to the analytics facade. Kept here so the runner
// reads as the game's rules and the far side of each call can change in one place.
#pragma once

#include <cstdint>

void InterfaceResetting();
void InterfaceEndingPanel(bool isClear);
// Whatever a result panel cut short still owes the progress (stage, payout, save), done now.
void InterfaceSettleResult();
void InterfaceHideInGamePanel();
void ReportStageTried(int32_t stage);
