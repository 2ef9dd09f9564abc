// Sequences: a timeline of tweens and callbacks played as one tween, swept in timeline order so
// one long step still sees things happen in order.
// Depends on: tween.h, tween_internal.h, world.h (the log and the manager), math.h.
// Must never: touch a target whose object died, or delete a tween while one of its callbacks is on
// the stack.
#include <algorithm>
#include <string>

#include "engine/tween.h"
#include "engine/tween_internal.h"
#include "engine/world.h"

namespace ar {

using tween_detail::TimeMargin;

// ---- Sequence ----

Sequence::Sequence(World& world) : Tween(world, 0) {
  // The timeline itself runs at an even pace; each tween inside keeps its own ease.
  ease_ = Ease::Linear;
  plain_ = false;
}

bool Sequence::Accepting(const char* what) {
  if (!locked_ && !started_ && !killed_ && !in_sequence_) return true;
  const char* why = in_sequence_ ? "the sequence is nested inside another one"
                    : killed_    ? "the sequence was killed"
                                 : "the sequence has already started playing";
  world_.log().Warning(std::string("Sequence.") + what + " ignored: " + why + "; it can no longer change");
  return false;
}

bool Sequence::Adoptable(const Tween& tween, const char* what) {
  const char* why = nullptr;
  if (&tween == this) {
    why = "a sequence cannot hold itself";
  } else if (tween.killed_) {
    why = "the tween was killed";
  } else if (tween.in_sequence_) {
    why = "the tween is already inside a sequence";
  } else if (tween.started_) {
    why = "the tween has already started playing";
  }
  if (!why) return true;
  world_.log().Warning(std::string("Sequence.") + what + " ignored: " + why);
  return false;
}

void Sequence::Place(float at, Tween& tween) {
  if (tween.loops_ < 0) {
    world_.log().Warning("Sequence: a tween inside a sequence cannot loop forever; it plays once");
    tween.loops_ = 1;
  }
  // A nested tween's delay becomes empty timeline before it.
  at = std::max(0.0f, at) + tween.delay_;
  tween.delay_elapsed_ = tween.delay_;
  last_start_ = at;
  Item item;
  item.at = at;
  item.tween = &tween;
  item.length = tween.Duration(true);
  duration_ = std::max(duration_, at + item.length);
  auto pos = std::upper_bound(items_.begin(), items_.end(), at,
                              [](float value, const Item& i) { return value < i.at; });
  items_.insert(pos, std::move(item));
  tween.in_sequence_ = true;
  tween.parent_ = this;
  tween.playing_ = true;
  if (auto* nested = dynamic_cast<Sequence*>(&tween)) nested->locked_ = true;
}

void Sequence::PlaceCallback(float at, std::function<void()> callback) {
  at = std::max(0.0f, at);
  duration_ = std::max(duration_, at);
  Item item;
  item.at = at;
  item.callback = std::move(callback);
  auto pos = std::upper_bound(items_.begin(), items_.end(), at,
                              [](float value, const Item& i) { return value < i.at; });
  items_.insert(pos, std::move(item));
}

Sequence& Sequence::Append(Tween& tween) {
  if (Accepting("Append") && Adoptable(tween, "Append")) Place(duration_, tween);
  return *this;
}

Sequence& Sequence::Join(Tween& tween) {
  if (Accepting("Join") && Adoptable(tween, "Join")) Place(last_start_, tween);
  return *this;
}

Sequence& Sequence::Insert(float at, Tween& tween) {
  if (Accepting("Insert") && Adoptable(tween, "Insert")) Place(at, tween);
  return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
  if (Accepting("AppendInterval")) {
    last_start_ = duration_;
    duration_ += std::max(0.0f, seconds);
  }
  return *this;
}

Sequence& Sequence::AppendCallback(std::function<void()> callback) {
  if (Accepting("AppendCallback")) PlaceCallback(duration_, std::move(callback));
  return *this;
}

Sequence& Sequence::InsertCallback(float at, std::function<void()> callback) {
  if (Accepting("InsertCallback")) PlaceCallback(at, std::move(callback));
  return *this;
}

bool Sequence::NestedAlive() const {
  for (const Item& item : items_) {
    if (item.tween && !item.tween->TargetAlive()) return false;
  }
  return true;
}

bool Sequence::Aims(const Object& target, const Object* also) const {
  if (Tween::Aims(target, also)) return true;
  for (const Item& item : items_) {
    if (item.tween && item.tween->Aims(target, also)) return true;
  }
  return false;
}

bool Sequence::AimsInto(const Transform& root) const {
  if (Tween::AimsInto(root)) return true;
  for (const Item& item : items_) {
    if (item.tween && item.tween->AimsInto(root)) return true;
  }
  return false;
}

void Sequence::MarkKilled() {
  Tween::MarkKilled();
  for (Item& item : items_) {
    if (item.tween && !item.tween->killed_) item.tween->MarkKilled();
  }
}

void Sequence::OnStart() {
  locked_ = true;
  timeline_ = 0;
}

void Sequence::Apply(float e, int /*loop*/) { Sweep(e * duration_, false); }

bool Sequence::Advance(float dt) {
  // The first step locks the timeline even while a delay is still running.
  locked_ = true;
  return Tween::Advance(dt);
}

bool Sequence::BackwardLoop(int loop) const { return loop_type_ == LoopType::Yoyo && loop % 2 == 1; }

float Sequence::TimelineAt(int loop, float position) const {
  if (duration_ <= 0) return 0;
  float t = position / duration_;
  if (BackwardLoop(loop)) t = 1.0f - t;
  return EaseValue(ease_, t) * duration_;
}

void Sequence::Sweep(float to, bool callbacks) {
  const bool onward = to >= timeline_;
  while (true) {
    float next = to;
    for (const Item& item : items_) {
      if (onward) {
        const float event = item.tween ? item.at + item.length : item.at;
        if (event > timeline_ && event < next) next = event;
      } else if (item.at < timeline_ && item.at > next) {
        next = item.at;
      }
    }
    if (next == to) break;
    SweepTo(next, callbacks);
    if (killed_) return;
  }
  SweepTo(to, callbacks);
}

void Sequence::SweepTo(float to, bool callbacks) {
  const bool onward = to >= timeline_;
  const float margin = TimeMargin(duration_);
  const bool backward_loop = BackwardLoop(completed_loops_);
  const size_t n = items_.size();
  TweenManager& manager = world_.tweens();
  for (size_t k = 0; k < n; ++k) {
    // Timeline order going forward, reverse order going back: the later tween on a value is
    // undone first, so every value returns to where the earlier tween found it.
    Item& item = items_[onward ? k : n - 1 - k];
    const uint64_t ran_before = manager.callbacks_run_;
    if (item.tween) {
      if (item.local < 0 && to < item.at) continue;  // not reached yet
      // A zero-length tween has two states only: 0 before its moment, 1 from it on.
      const float desired =
          item.length > 0 ? Clamp(to - item.at, 0.0f, item.length) : (to >= item.at ? 1.0f : 0.0f);
      if (desired == item.local) continue;  // finished or untouched tweens are left alone
      const bool forward_in_time = desired > item.local;
      item.local = desired;
      if (item.length > 0) {
        item.tween->Goto(desired, callbacks && forward_in_time);
      } else if (desired > 0) {
        item.tween->Goto(0, callbacks && forward_in_time);
      } else {
        item.tween->SeekTo(0, 0, false);
      }
    } else {
      // A callback counts as passed once the playhead is at or beyond it in this loop's
      // direction; it fires on that change, so once per loop however far one step jumps.
      const bool passed = backward_loop ? item.at >= to - margin : item.at <= to + margin;
      if (passed == item.fired) continue;
      item.fired = passed;
      if (passed && callbacks) RunCallback(item.callback);
    }
    if (killed_) return;
    if (manager.callbacks_run_ != ran_before && !Root().TargetAlive()) {
      Root().MarkKilled();
      return;
    }
  }
  timeline_ = to;
}

void Sequence::Rewind() {
  for (size_t k = items_.size(); k-- > 0;) {
    Item& item = items_[k];
    if (item.tween && item.local > 0) item.tween->SeekTo(0, 0, false);
    if (item.tween && item.local >= 0) item.local = 0;
    item.fired = false;
  }
  timeline_ = 0;
  completed_loops_ = 0;
  position_ = 0;
  complete_ = false;
}

void Sequence::SeekTo(int loops, float position, bool callbacks) {
  if (!started_) {
    started_ = true;
    OnStart();
  }
  const bool finite = loops_ >= 0;
  if (loops < 0) {
    loops = 0;
    position = 0;
  }
  if (finite && loops >= loops_) {
    loops = loops_;
    position = 0;
  }
  position = Clamp(position, 0.0f, duration_);
  const bool forward = loops > completed_loops_ || (loops == completed_loops_ && position >= position_);

  if (forward) {
    while (!complete_) {
      const int loop = completed_loops_;
      if (loop == loops) {
        Sweep(TimelineAt(loop, position), callbacks);
        if (killed_) return;
        position_ = position;
        break;
      }
      Sweep(BackwardLoop(loop) ? 0.0f : duration_, callbacks);
      if (killed_) return;
      completed_loops_ = loop + 1;
      position_ = 0;
      if (callbacks && (!RunCallback(on_step_complete_) || completed_loops_ != loop + 1)) return;
      if (finite && completed_loops_ == loops_) {
        complete_ = true;
        if (callbacks) RunCallback(on_complete_);
        return;
      }
      for (Item& item : items_) item.fired = false;
      if (loop_type_ != LoopType::Yoyo) {
        // A restarting timeline puts everything back before playing it again; a yoyo turns
        // around where it is.
        const int next = completed_loops_;
        Rewind();
        completed_loops_ = next;
      }
    }
  } else {
    if (loops == 0 && position <= 0) {
      Rewind();
      return;
    }
    if (complete_) {
      complete_ = false;
      completed_loops_ = loops_ - 1;
      position_ = duration_;
    }
    while (true) {
      const int loop = completed_loops_;
      if (loop == loops) {
        Sweep(TimelineAt(loop, position), false);
        position_ = position;
        break;
      }
      Sweep(BackwardLoop(loop) ? duration_ : 0.0f, false);
      completed_loops_ = loop - 1;
      position_ = duration_;
      // Stepping back into the end of the loop before: a restarting timeline ended that loop at
      // its far end, so everything is replayed forward there first.
      if (loop_type_ != LoopType::Yoyo) Sweep(duration_, false);
      for (Item& item : items_) item.fired = true;
    }
  }
}


}  // namespace ar
