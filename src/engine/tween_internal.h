// What the tween files share beneath tween.h: the float margin that decides when a loop has
// ended, used alike by plain tweens and by sequences so the two agree on every step.
// Depends on: nothing beyond <algorithm>. Only src/engine/tween*.cpp include it.
#pragma once

#include <algorithm>

namespace ar::tween_detail {

// Frame times summed in float drift by a few ulps; a loop that ends within this margin counts as
// ended, so a 1 s tween stepped ten times by 0.1 s completes on the tenth step, not the eleventh.
inline float TimeMargin(float duration) { return 1e-5f * std::max(1.0f, duration); }

}  // namespace ar::tween_detail
