// What the tween files share beneath tween.h: the float margin that decides when a loop has
// ended, used alike by plain tweens and by sequences so the two agree on every step, and the
// step of nearly every frame, inline where the manager loops over its tweens.
// Depends on: tween.h. Only src/engine/tween*.cpp include it.
#pragma once

#include <algorithm>

#include "engine/tween.h"

namespace ar::tween_detail {

// Frame times summed in float drift by a few ulps; a loop that ends within this margin counts as
// ended, so a 1 s tween stepped ten times by 0.1 s completes on the tenth step, not the eleventh.
inline float TimeMargin(float duration) { return 1e-5f * std::max(1.0f, duration); }

}  // namespace ar::tween_detail

namespace ar {

inline void Tween::ApplyWithinLoop() {
  // The way back of a yoyo is the way out played in reverse: the same curve, mirrored in time.
  const bool backward = loop_type_ == LoopType::Yoyo && (completed_loops_ & 1) != 0;
  float t = duration_ > 0 ? position_ / duration_ : 0.0f;
  if (backward) t = 1.0f - t;
  Apply(EaseValue(ease_, t), loop_type_ == LoopType::Incremental ? completed_loops_ : 0);
}

inline bool Tween::StepWithinLoop(float dt) {
  // Started, past its delay, with loops to go and not completed by hand: no loop ends here,
  // nothing completes and only the update callback can run, so this is what Advance and SeekTo
  // would do, without their checks. A zero duration never passes the margin test.
  if (!plain_ || !started_ || complete_ || delay_elapsed_ < delay_ || !(dt > 0)) return false;
  if (loops_ >= 0 && completed_loops_ >= loops_) return false;
  const float position = position_ + dt;
  if (!(position < loop_end_)) return false;
  position_ = position;
  ApplyWithinLoop();
  if (on_update_) RunCallback(on_update_);
  return true;
}

}  // namespace ar
