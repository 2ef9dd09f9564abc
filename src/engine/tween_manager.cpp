// The tween manager: holds every tween of a world and steps them once per frame.
// Depends on: tween.h, tween_internal.h (the step of nearly every frame), world.h (the log).
// Must never: delete a tween while one of its callbacks is on the stack, or allocate while
// stepping tweens that already run (vectors are reserved up front and compacted in place).
#include <string>

#include "engine/tween.h"
#include "engine/tween_internal.h"
#include "engine/world.h"

namespace ar {

namespace {

constexpr size_t kReservedTweens = 512;

}  // namespace

// ---- TweenManager ----

TweenManager::TweenManager(World& world) : world_(world) {
  tweens_.reserve(kReservedTweens);
  added_.reserve(64);
}

TweenManager::~TweenManager() {
  added_.clear();
  tweens_.clear();
}

void TweenManager::Adopt(std::unique_ptr<Tween> tween) {
  if (advancing_) {
    added_.push_back(std::move(tween));
  } else {
    tweens_.push_back(std::move(tween));
  }
}

void TweenManager::Advance(float scaled_dt) {
  if (advancing_) return;  // a callback stepping the world again from inside a step
  advancing_ = true;
  // Tweens created during the step go to added_, so this bound holds and they wait a step.
  const size_t n = tweens_.size();
  for (size_t i = 0; i < n; ++i) {
    Tween* t = tweens_[i].get();
    if (t->killed_ || t->in_sequence_) continue;
    if (!t->TargetAlive()) {
      t->MarkKilled();  // silently: its target and its callbacks may be gone with the object
      continue;
    }
    if (!t->playing_) continue;
    try {
      if (!t->StepWithinLoop(scaled_dt)) t->Advance(scaled_dt);
    } catch (const std::exception& e) {
      world_.log().Exception(std::string("tween dropped: ") + e.what());
      t->Root().MarkKilled();
    } catch (...) {
      world_.log().Exception("tween dropped: unknown error");
      t->Root().MarkKilled();
    }
  }
  Compact();
  advancing_ = false;
}

void TweenManager::Compact() {
  // Most frames end no tween and start none: nothing to move.
  if (killed_pending_ == 0 && added_.empty()) return;
  killed_pending_ = 0;
  // advancing_ stays set: a destructor of a callback's captures may create tweens.
  size_t kept = 0;
  for (size_t i = 0; i < tweens_.size(); ++i) {
    if (tweens_[i]->killed_) {
      tweens_[i].reset();
    } else {
      if (kept != i) tweens_[kept] = std::move(tweens_[i]);
      ++kept;
    }
  }
  tweens_.resize(kept);
  for (size_t i = 0; i < added_.size(); ++i) {
    if (added_[i]->killed_) {
      added_[i].reset();
    } else {
      tweens_.push_back(std::move(added_[i]));
    }
  }
  added_.clear();
}

void TweenManager::KillAll() {
  for (auto& t : tweens_) t->MarkKilled();
  for (auto& t : added_) t->MarkKilled();
  if (advancing_ || in_callback_ > 0) return;  // deleted at the end of the step instead
  advancing_ = true;
  Compact();
  advancing_ = false;
}

int TweenManager::KillInHierarchy(const Transform& root) {
  int killed = 0;
  for (auto* list : {&tweens_, &added_}) {
    for (size_t i = 0; i < list->size(); ++i) {
      Tween* t = (*list)[i].get();
      if (t->killed_ || t->in_sequence_ || !t->AimsInto(root)) continue;
      t->Kill(false);
      ++killed;
    }
  }
  return killed;
}

int TweenManager::Kill(const Object& target, bool complete) {
  // Killing an object's tweens by the object itself also finds those on its transform.
  const Object* also = nullptr;
  if (const auto* g = dynamic_cast<const GameObject*>(&target)) also = &g->transform();
  int killed = 0;
  // Index loops: a completing tween's OnComplete may create tweens and grow these vectors.
  for (auto* list : {&tweens_, &added_}) {
    for (size_t i = 0; i < list->size(); ++i) {
      Tween* t = (*list)[i].get();
      if (t->killed_ || t->in_sequence_ || !t->Aims(target, also)) continue;
      t->Kill(complete);
      ++killed;
    }
  }
  return killed;
}

size_t TweenManager::active() const {
  size_t n = 0;
  for (const auto& t : tweens_) n += (!t->killed_ && !t->in_sequence_) ? 1 : 0;
  for (const auto& t : added_) n += (!t->killed_ && !t->in_sequence_) ? 1 : 0;
  return n;
}


}  // namespace ar
