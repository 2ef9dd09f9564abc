// Tweens: easing, loop arithmetic and the base tween (setters, callbacks, seeking and stepping).
// The kinds live in tween_kinds.cpp, sequences in tween_sequence.cpp, the manager in
// tween_manager.cpp.
// Depends on: tween.h, tween_internal.h, object.h, world.h (the log and the manager), math.h.
// Must never: touch a target whose object died, delete a tween while one of its callbacks is on the
// stack, or allocate while stepping tweens that already run (callbacks are moved, never copied).
#include "engine/tween.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "engine/tween_internal.h"
#include "engine/world.h"

namespace ar {

namespace {

using tween_detail::TimeMargin;

constexpr float kBackOvershoot = 1.70158f;

// Sums in double and caps at INT_MAX / 2, because a huge step over a tiny duration could otherwise
// give a count that does not fit an int.
int AddLoops(int loops, double more) {
  const double total = static_cast<double>(loops) + more;
  return total >= static_cast<double>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(total);
}

}  // namespace

// ---- easing ----

float detail::EaseCurve(Ease ease, float t) {
  constexpr float s = kBackOvershoot;
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InSine:
      return 1.0f - std::cos(t * kPi * 0.5f);
    case Ease::OutSine:
      return std::sin(t * kPi * 0.5f);
    case Ease::InOutSine:
      return -0.5f * (std::cos(kPi * t) - 1.0f);
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return -t * (t - 2.0f);
    case Ease::InOutQuad: {
      // Each half is its own curve over u, scaled to meet at 0.5: t = 0.25 gives u = 0.5 and
      // 0.125, t = 0.75 gives v = 0.5 and 0.875.
      const float u = t * 2.0f;
      if (u < 1) return 0.5f * u * u;
      const float v = u - 1.0f;
      return -0.5f * (v * (v - 2.0f) - 1.0f);
    }
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic: {
      const float u = t - 1.0f;
      return u * u * u + 1.0f;
    }
    case Ease::InOutCubic: {
      float u = t * 2.0f;
      if (u < 1) return 0.5f * u * u * u;
      u -= 2.0f;
      return 0.5f * (u * u * u + 2.0f);
    }
    case Ease::InBack:
      // Leaves the 0..1 range on purpose: t = 0.5 gives 0.25 * (1.35079 - 1.70158), about -0.088,
      // so whatever uses the result must accept values outside it.
      return t * t * ((s + 1.0f) * t - s);
    case Ease::OutBack: {
      const float u = t - 1.0f;
      return u * u * ((s + 1.0f) * u + s) + 1.0f;
    }
    case Ease::InOutBack: {
      constexpr float s2 = s * 1.525f;
      float u = t * 2.0f;
      if (u < 1) return 0.5f * (u * u * ((s2 + 1.0f) * u - s2));
      u -= 2.0f;
      return 0.5f * (u * u * ((s2 + 1.0f) * u + s2) + 2.0f);
    }
  }
  return t;
}

// ---- Tween ----

Tween::Tween(World& world, float duration)
    : duration_(std::max(0.0f, duration)), world_(world) {
  loop_end_ = duration_ - TimeMargin(duration_);
}
Tween::~Tween() = default;

Tween& Tween::SetEase(Ease ease) {
  ease_ = ease;
  return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
  if (in_sequence_) {
    // Its length is already laid out in the sequence's timeline.
    world_.log().Warning("Tween.SetLoops ignored: the tween is inside a sequence");
    return *this;
  }
  // Any negative count is stored as -1, meaning endless, and zero becomes one, so ApplyState can
  // rely on a last loop index of at least 0.
  loops_ = loops < 0 ? -1 : std::max(1, loops);
  loop_type_ = type;
  return *this;
}

Tween& Tween::SetRelative(bool relative) {
  relative_ = relative;
  return *this;
}

Tween& Tween::SetDelay(float seconds) {
  if (in_sequence_) {
    world_.log().Warning("Tween.SetDelay ignored: the tween is inside a sequence");
    return *this;
  }
  delay_ = std::max(0.0f, seconds);
  return *this;
}

Tween& Tween::SetAutoKill(bool auto_kill) {
  auto_kill_ = auto_kill;
  return *this;
}

Tween& Tween::SetTarget(Object* target) {
  target_ = target;
  return *this;
}

// There is one slot per event, so a second call replaces the first callback instead of adding to
// it.
Tween& Tween::OnComplete(std::function<void()> callback) {
  on_complete_ = std::move(callback);
  return *this;
}

Tween& Tween::OnUpdate(std::function<void()> callback) {
  on_update_ = std::move(callback);
  return *this;
}

Tween& Tween::OnStepComplete(std::function<void()> callback) {
  on_step_complete_ = std::move(callback);
  return *this;
}

Tween& Tween::Root() {
  Tween* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

// True means the call was refused and the caller must leave the state alone; only tweens with a
// parent are refused.
bool Tween::RefuseNested(const char* what) {
  if (!parent_) return false;
  world_.log().Warning(std::string("Tween.") + what + " ignored: the tween is driven by its sequence");
  return true;
}

void Tween::Kill(bool complete) {
  if (killed_) return;
  if (parent_) {
    // Nested tweens cannot be stopped alone; stopping what they belong to is the safe reading.
    Root().Kill(complete);
    return;
  }
  // The end state and on_complete_ come before the kill. That callback may kill the tween itself,
  // which is harmless since MarkKilled counts a tween once.
  if (complete) JumpToEnd();
  MarkKilled();
}

void Tween::Pause() {
  if (!killed_ && !RefuseNested("Pause")) playing_ = false;
}

void Tween::Play() {
  if (!killed_ && !RefuseNested("Play")) playing_ = true;
}

void Tween::Complete() {
  if (killed_ || RefuseNested("Complete")) return;
  JumpToEnd();
  // The callback inside JumpToEnd may have killed the tween or restarted it, and Restart clears
  // complete_, so both flags are read again here.
  if (!killed_ && complete_ && auto_kill_) MarkKilled();
}

void Tween::Restart() {
  if (killed_ || RefuseNested("Restart")) return;
  // A tween that never started has applied nothing, so there is nothing to rewind. One that has
  // started writes to its target in Rewind, hence the check that the target is alive.
  if (started_) {
    if (!TargetAlive()) {
      MarkKilled();
      return;
    }
    Rewind();
  }
  completed_loops_ = 0;
  position_ = 0;
  complete_ = false;
  delay_elapsed_ = 0;
  playing_ = true;
}

bool Tween::IsPlaying() const { return !killed_ && playing_ && !complete_; }
bool Tween::IsComplete() const { return complete_; }

float Tween::Duration(bool include_loops) const {
  if (!include_loops) return duration_;
  if (loops_ < 0) return std::numeric_limits<float>::infinity();
  return duration_ * static_cast<float>(loops_);
}

bool Tween::Aims(const Object& target, const Object* also) const {
  // With no target the answer is false before `also` is compared, so a null `also` cannot match.
  const Object* o = target_.get();
  return o && (o == &target || o == also);
}

bool Tween::AimsInto(const Transform& root) const {
  const Object* o = target_.get();
  if (!o) return false;
  if (const auto* c = dynamic_cast<const Component*>(o)) return c->transform().IsChildOf(root);
  if (const auto* g = dynamic_cast<const GameObject*>(o)) return g->transform().IsChildOf(root);
  return false;
}

// Only flags the tween and counts it for the manager; nothing is freed, so methods further up the
// stack can still read its fields.
void Tween::MarkKilled() {
  if (!killed_) ++world_.tweens().killed_pending_;
  killed_ = true;
  playing_ = false;
}

void Tween::Rewind() { SeekTo(0, 0, false); }

bool Tween::RunCallback(std::function<void()>& callback) {
  if (callback) {
    // Moved out while it runs: the callback may replace itself (OnComplete from inside
    // OnComplete) and must not be destroyed under its own feet. A move does not allocate.
    std::function<void()> running = std::move(callback);
    callback = nullptr;
    TweenManager& manager = world_.tweens();
    // A depth rather than a flag, since a callback may complete another tween and so run a
    // callback within a callback.
    ++manager.in_callback_;
    ++manager.callbacks_run_;
    try {
      running();
    } catch (const std::exception& e) {
      world_.log().Exception(std::string("tween callback: ") + e.what());
    } catch (...) {
      world_.log().Exception("tween callback: unknown error");
    }
    --manager.in_callback_;
    // An empty slot means the callback did not replace itself, so it goes back for the next loop
    // or restart; otherwise the new one stays.
    if (!callback) callback = std::move(running);
    // The callback may have destroyed the target. Killing the root stops the whole sequence before
    // another step writes to it.
    if (!killed_ && !Root().TargetAlive()) Root().MarkKilled();
  }
  return !killed_;
}

void Tween::ApplyState() {
  if (loops_ >= 0 && completed_loops_ >= loops_) {
    // The final pose is that of the last loop's end: Yoyo with 2 loops has last = 1 and ends back
    // at 0, with 3 loops it ends at 1. Incremental with 3 loops applies 1 with an offset of 2
    // loops.
    const int last = loops_ - 1;
    const bool backward = loop_type_ == LoopType::Yoyo && last % 2 == 1;
    Apply(backward ? 0.0f : 1.0f, loop_type_ == LoopType::Incremental ? last : 0);
    return;
  }
  ApplyWithinLoop();
}

// Every seek and step ends here: start once, clamp, store the position, apply it, then run
// callbacks in the order update, step complete, complete. The fields are set first so callbacks
// see the new state.
void Tween::SeekTo(int loops, float position, bool callbacks) {
  if (!started_) {
    started_ = true;
    OnStart();
  }
  const bool finite = loops_ >= 0;
  if (loops < 0) loops = 0;
  if (finite && loops >= loops_) {
    loops = loops_;
    position = 0;
  }
  const bool was_complete = complete_;
  const int before = completed_loops_;
  completed_loops_ = loops;
  position_ = std::max(0.0f, position);
  complete_ = finite && loops == loops_;
  ApplyState();
  if (!callbacks) return;
  // Most tweens have no update callback, and this runs for every tween every frame.
  if (on_update_ ? !RunCallback(on_update_) : killed_) return;
  // Runs once per loop passed: from 1 to 3 makes two calls, and a seek backwards makes none. It
  // ends early when a callback kills the tween or moves it to another loop count.
  for (int i = before; i < loops; ++i) {
    if (!RunCallback(on_step_complete_) || completed_loops_ != loops) return;
  }
  if (complete_ && !was_complete) RunCallback(on_complete_);
}

void Tween::Goto(float elapsed_in_all_loops, bool fire_callbacks) {
  const float e = std::max(0.0f, elapsed_in_all_loops);
  int loops;
  float position = 0;
  if (duration_ <= 0) {
    // Without a length there is no position to find: a finite tween goes to its end, an endless
    // one moves on by one loop.
    loops = loops_ >= 0 ? loops_ : completed_loops_ + 1;
  } else if (loops_ >= 0 && e >= duration_ * static_cast<float>(loops_) - TimeMargin(duration_)) {
    loops = loops_;
  } else {
    // With a duration of 2, 5 seconds give floor(2.5) = 2 loops and position 1. The margin lets a
    // time just short of a boundary count as the full loop, and the clamp below removes the
    // slightly negative rest.
    const double whole = std::floor((static_cast<double>(e) + TimeMargin(duration_)) / duration_);
    loops = AddLoops(0, whole);
    position = std::max(0.0f, e - static_cast<float>(loops) * duration_);
  }
  SeekTo(loops, position, fire_callbacks);
}

void Tween::JumpToEnd() {
  if (complete_ || killed_) return;
  if (!Root().TargetAlive()) {
    MarkKilled();
    return;
  }
  if (loops_ >= 0) {
    SeekTo(loops_, 0, false);
  } else {
    // An endless tween has no last loop, so it stops at the end of the current one. SeekTo leaves
    // complete_ false for it, which is why the flag is set by hand below.
    SeekTo(completed_loops_, duration_, false);
  }
  complete_ = true;
  RunCallback(on_complete_);
}

// Returns whether the tween still needs stepping, so a paused or delayed one answers true and a
// killed or complete one false.
bool Tween::Advance(float dt) {
  if (killed_ || complete_) return false;
  if (!playing_) return true;
  // Written as a negated test so that NaN becomes 0 as well as negative steps.
  if (!(dt > 0)) dt = 0;
  if (delay_elapsed_ < delay_) {
    delay_elapsed_ += dt;
    if (delay_elapsed_ < delay_) return true;
    dt = delay_elapsed_ - delay_;  // what is left of this step after the delay ran out
    delay_elapsed_ = delay_;
  }
  int loops = completed_loops_;
  float position = position_ + dt;
  if (duration_ <= 0) {
    loops = loops_ >= 0 ? loops_ : loops + 1;
    position = 0;
  } else if (position >= duration_ - TimeMargin(duration_)) {
    // Several loops may pass in one long step; the overshoot carries into the next loop.
    const double whole = std::floor((static_cast<double>(position) + TimeMargin(duration_)) / duration_);
    // With a duration of 1, position 2.25 adds 2 loops and leaves 0.25.
    loops = AddLoops(loops, whole);
    position = std::max(0.0f, static_cast<float>(static_cast<double>(position) - whole * duration_));
  }
  SeekTo(loops, position, true);
  // Checked after the callbacks, which may have restarted or killed the tween. A nested tween is
  // not killed by its own end, as it belongs to its sequence.
  if (!killed_ && complete_ && auto_kill_ && !parent_) MarkKilled();
  return !killed_ && !complete_;
}


}  // namespace ar
