// The runner's steering: a drag moves it sideways within the track, a tap starts the run.
#include "game/Player_Move.h"

#include "engine/input.h"
#include "engine/ui/ui_system.h"

using namespace ar;

// ---------------------------------------------------------------------------------------------
// Steering

bool Player_Move::PressOpenedTheRun() const {
  // The interface handles a press before any Update sees it, so the tap that put the runner
  // into Wait would otherwise also start it running. The tap only opens the run.
  if (state_seen_ != State::Ready) return false;
  const UiSystem* ui = world().Service<UiSystem>();
  return ui && ui->pointerOverUi();
}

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
