// Tweens: timed moves, turns, scales, jumps, value tweens, colour fades and sequences, with the
// semantics of the tweening library the game's scripts were written for.
//
//   DOMoveY(transform(), 2.0f, 0.5f).SetEase(Ease::Linear).SetLoops(-1, LoopType::Yoyo);
//   Sequence& s = NewSequence(world());
//   s.Append(DOScale(transform(), 1.5f, 0.1f)).Append(DOScale(transform(), 1.0f, 0.1f));
//   s.AppendCallback([this] { ... }).OnComplete([this] { ... });
//
// Rules:
//   - A tween (or sequence) starts playing in the first tween step after it was created; it reads
//     its start value at that moment (after its delay), not at creation. The default ease is
//     OutQuad.
//   - Tweens advance once per frame by scaled frame time, in the frame's tween step (after the
//     routines, before LateUpdate). A completed tween is killed unless auto-kill was turned off.
//   - A sequence accepts additions only until it first plays; later additions are refused with a
//     warning and change nothing. Tweens added to a sequence are driven by it alone.
//   - A tween whose target object was destroyed is dropped without touching the target and
//     without calling its callbacks.
//   - Loops: count (or -1 for endless); Restart jumps back to the start value, Yoyo plays
//     backwards every other loop (the ease mirrored), Incremental adds the change each loop.
//   - OutBack overshoots with 1.70158, so an OutBack tween to 0 dips slightly below 0.
//   - Callbacks (OnComplete, AppendCallback...) run on the main thread inside the tween step and
//     may create or kill tweens, and destroy objects. Tweens created inside a step start in the
//     next one. A killed tween is deleted at the end of the tween step (the next one when
//     killed between steps; KillAll between steps deletes at once), and its refs turn null.
//   - A sequence's own ease (over its whole timeline) defaults to Linear. A sequence is dropped
//     as a whole when the target of any tween inside it dies, and killing or target-killing a
//     tween inside a sequence kills the sequence: its callbacks usually belong to the same script.
// Depends on: object.h, math.h, ref.h, recycler.h. Main thread only. No allocation while tweens run;
// creating one reuses a recycled block once a tween of its kind has been freed before.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/ref.h"

namespace ar {

class World;
class Sequence;

enum class Ease {
  Linear, InSine, OutSine, InOutSine, InQuad, OutQuad, InOutQuad, InCubic, OutCubic, InOutCubic,
  InBack, OutBack, InOutBack,
};
inline constexpr Ease kDefaultEase = Ease::OutQuad;
namespace detail {
float EaseCurve(Ease ease, float t);  // strictly between the ends
}  // namespace detail

// Eased fraction for t in [0, 1]; back eases may leave [0, 1] in between. Inline for the linear
// loops most moving things run, every frame.
inline float EaseValue(Ease ease, float t) {
  // Exact at the ends whatever the curve's arithmetic does, so completed tweens hit their values.
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  return ease == Ease::Linear ? t : detail::EaseCurve(ease, t);
}

enum class LoopType { Restart, Yoyo, Incremental };

enum class RotateMode {
  Fast,           // shortest way to the target orientation
  FastBeyond360,  // the Euler change as given, turns past 360 degrees allowed
  WorldAxisAdd,   // add the rotation about world axes
  LocalAxisAdd,   // add the rotation about local axes
};

class Tween : public Object {
 public:
  AR_RECYCLED
  ~Tween() override;

  Tween& SetEase(Ease ease);
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);  // -1: endless
  // The end value is read as an offset from the start value.
  Tween& SetRelative(bool relative = true);
  Tween& SetDelay(float seconds);
  Tween& SetAutoKill(bool auto_kill);
  // An object whose destruction drops this tween (move tweens set their transform already).
  Tween& SetTarget(Object* target);
  Tween& OnComplete(std::function<void()> callback);
  Tween& OnUpdate(std::function<void()> callback);
  Tween& OnStepComplete(std::function<void()> callback);  // end of each loop

  // Kills at once; with complete = true the tween first jumps to its end and calls OnComplete.
  void Kill(bool complete = false);
  void Pause();
  void Play();
  void Complete();
  void Restart();

  bool IsActive() const { return !killed_; }
  bool IsPlaying() const;
  bool IsComplete() const;
  // One loop's length, or every loop's when include_loops (infinite for endless loops).
  float Duration(bool include_loops = true) const;
  int CompletedLoops() const { return completed_loops_; }

 protected:
  friend class TweenManager;
  friend class Sequence;
  explicit Tween(World& world, float duration);

  // Called once when the tween first starts playing (after its delay): read start values.
  virtual void OnStart() {}
  // Applies the tween at eased progress `e` of the current loop (0 start, 1 end); `loop` counts
  // completed loops for incremental tweens.
  virtual void Apply(float e, int loop) = 0;
  // Whether everything the tween touches is still there: its target, the object it writes and,
  // for a sequence, every tween inside. Asked of every tween every frame, so for a plain tween it
  // is two pointer tests, not a call.
  bool TargetAlive() const { return !Gone(target_) && !Gone(subject_) && (plain_ || NestedAlive()); }
  // The object Apply writes (a transform tween's transform), held apart from the target: SetTarget
  // may point the liveness check elsewhere, but what gets written must be alive too.
  void SetSubject(Object* subject) { subject_ = subject; }
  Object* subject() const { return subject_.get(); }
  // Advances by dt; returns false once the tween is finished (completed or killed).
  virtual bool Advance(float dt);
  void Goto(float elapsed_in_all_loops, bool fire_callbacks);

  // What the step of every frame reads comes first, on the tween's first two cache lines; the kinds
  // put theirs first too, so a spinner's step touches three lines of it, not five.
 private:
  float position_ = 0;  // within the current loop
  // Where a plain tween's loop counts as ended, worked out once: only sequences change their
  // length, and they never take the within-loop step.
  float loop_end_ = 0;

 protected:
  float duration_;
  float delay_ = 0;
  float delay_elapsed_ = 0;
  int completed_loops_ = 0;
  int loops_ = 1;
  Ease ease_ = kDefaultEase;
  LoopType loop_type_ = LoopType::Restart;
  bool started_ = false;
  bool playing_ = true;
  bool complete_ = false;
  bool killed_ = false;
  bool in_sequence_ = false;
  bool plain_ = true;  // seeks by its own loop arithmetic (a sequence drives a timeline instead)
  bool relative_ = false;
  bool auto_kill_ = true;
  Ref<Object> target_;
  Ref<Object> subject_;
  std::function<void()> on_update_;
  World& world_;
  std::function<void()> on_complete_;
  std::function<void()> on_step_complete_;

 private:
  // Puts the tween at `loops` completed loops plus `position` seconds into the next one and
  // applies it; with callbacks, fires what was crossed on the way. Sequences drive their
  // timeline here.
  virtual void SeekTo(int loops, float position, bool callbacks);
  virtual void Rewind();       // back to the start of the first loop, no callbacks
  virtual void MarkKilled();   // sequences take their nested tweens along
  // Whether the tween (or one inside it) has `target` or `also` as its target.
  virtual bool Aims(const Object& target, const Object* also) const;
  virtual bool AimsInto(const Transform& root) const;
  // Set but dead; an unset ref (no target, nothing written) never dies.
  static bool Gone(const Ref<Object>& ref) { return ref.block() && !ref.block()->object; }
  virtual bool NestedAlive() const { return true; }
  // The step of nearly every frame, inline in the manager's loop: a plain tween, playing, that
  // stays inside the loop it is in. Returns false, having done nothing, for any other step.
  bool StepWithinLoop(float dt);
  void ApplyState();
  void ApplyWithinLoop();  // ApplyState for a tween short of its last loop's end
  void JumpToEnd();            // the end of the last loop (endless: of this loop), then OnComplete
  // Runs a callback guarded; false when the tween must stop (killed, or a target died).
  bool RunCallback(std::function<void()>& callback);
  Tween& Root();
  bool RefuseNested(const char* what);

  Sequence* parent_ = nullptr;
};

using TweenHandle = Ref<Tween>;

class Sequence final : public Tween {
 public:
  explicit Sequence(World& world);

  Sequence& Append(Tween& tween);
  Sequence& Join(Tween& tween);  // starts with the previously appended tween
  Sequence& Insert(float at, Tween& tween);
  Sequence& AppendInterval(float seconds);
  Sequence& AppendCallback(std::function<void()> callback);
  Sequence& InsertCallback(float at, std::function<void()> callback);
  // Chainable forms of the base setters.
  Sequence& SetLoops(int loops, LoopType type = LoopType::Restart) {
    Tween::SetLoops(loops, type);
    return *this;
  }
  Sequence& OnComplete(std::function<void()> callback) {
    Tween::OnComplete(std::move(callback));
    return *this;
  }
  bool locked() const { return locked_; }

 protected:
  void OnStart() override;
  void Apply(float e, int loop) override;
  bool Advance(float dt) override;

 private:
  struct Item {
    float at = 0;
    Tween* tween = nullptr;  // owned by the manager, driven by this sequence
    std::function<void()> callback;
    bool fired = false;
    float length = 0;  // the nested tween's whole length, loops included
    float local = -1;  // where the nested tween was last put; -1 until the timeline reaches it
  };
  bool Accepting(const char* what);
  bool Adoptable(const Tween& tween, const char* what);
  void Place(float at, Tween& tween);
  void PlaceCallback(float at, std::function<void()> callback);
  void SeekTo(int loops, float position, bool callbacks) override;
  void Rewind() override;
  void MarkKilled() override;
  bool NestedAlive() const override;
  bool Aims(const Object& target, const Object* also) const override;
  bool AimsInto(const Transform& root) const override;
  // Moves the playhead of the current loop to timeline position `to`, driving the items between;
  // it halts at every callback and every nested tween's end on the way, so one long step still
  // sees things happen in timeline order.
  void Sweep(float to, bool callbacks);
  void SweepTo(float to, bool callbacks);  // one pass, no halts
  bool BackwardLoop(int loop) const;
  float TimelineAt(int loop, float position) const;

  std::vector<Item, recycler::Allocator<Item>> items_;
  float last_start_ = 0;
  bool locked_ = false;
  float timeline_ = 0;  // playhead within the current loop
};

// Owned by the world. Holds every tween.
class TweenManager {
 public:
  explicit TweenManager(World& world);
  ~TweenManager();
  TweenManager(const TweenManager&) = delete;
  TweenManager& operator=(const TweenManager&) = delete;

  // The tween step of a frame.
  void Advance(float scaled_dt);
  void KillAll();
  // Kills every tween whose target is `target`; returns how many.
  int Kill(const Object& target, bool complete = false);
  // Kills, without completing, every tween aimed at anything in the hierarchy under `root`
  // (the root included); returns how many. Reused instances start with no tween of their last use.
  int KillInHierarchy(const Transform& root);
  size_t active() const;

  template <typename T, typename... Args>
  T& Create(Args&&... args) {
    auto t = std::make_unique<T>(world_, std::forward<Args>(args)...);
    T& ref = *t;
    Adopt(std::move(t));
    return ref;
  }

 private:
  void Adopt(std::unique_ptr<Tween> tween);

  friend class Tween;
  friend class Sequence;
  void Compact();

  World& world_;
  std::vector<std::unique_ptr<Tween>> tweens_;
  std::vector<std::unique_ptr<Tween>> added_;  // created during a step; join after it
  size_t killed_pending_ = 0;                  // tweens killed since the last compaction
  bool advancing_ = false;
  int in_callback_ = 0;              // deletion waits while a callback is on the stack
  uint64_t callbacks_run_ = 0;       // lets a sequence skip liveness checks when nothing ran
};

// ---- creation: transforms ----
Tween& DOMove(Transform& t, const Vec3& to, float duration);
Tween& DOMoveX(Transform& t, float to, float duration);
Tween& DOMoveY(Transform& t, float to, float duration);
Tween& DOMoveZ(Transform& t, float to, float duration);
Tween& DOLocalMove(Transform& t, const Vec3& to, float duration);
Tween& DOLocalMoveX(Transform& t, float to, float duration);
Tween& DOLocalMoveY(Transform& t, float to, float duration);
Tween& DOLocalMoveZ(Transform& t, float to, float duration);
Tween& DORotate(Transform& t, const Vec3& euler, float duration, RotateMode mode = RotateMode::Fast);
Tween& DOLocalRotate(Transform& t, const Vec3& euler, float duration, RotateMode mode = RotateMode::Fast);
Tween& DOScale(Transform& t, float to, float duration);
Tween& DOScale(Transform& t, const Vec3& to, float duration);
Tween& DOScaleX(Transform& t, float to, float duration);
Tween& DOScaleY(Transform& t, float to, float duration);
Tween& DOScaleZ(Transform& t, float to, float duration);
// Moves to `to` while hopping `jumps` times with peak height `power` above the straight line.
Tween& DOJump(Transform& t, const Vec3& to, float power, int jumps, float duration);
Tween& DOLocalJump(Transform& t, const Vec3& to, float power, int jumps, float duration);

// ---- creation: values ----
// `target` (optional) is the object whose destruction drops the tween.
Tween& DOTo(World& world, std::function<float()> get, std::function<void(float)> set, float to,
            float duration, Object* target = nullptr);
Tween& DOTo(World& world, std::function<Vec2()> get, std::function<void(const Vec2&)> set, const Vec2& to,
            float duration, Object* target = nullptr);
Tween& DOTo(World& world, std::function<Vec3()> get, std::function<void(const Vec3&)> set, const Vec3& to,
            float duration, Object* target = nullptr);
Tween& DOColor(World& world, std::function<Color()> get, std::function<void(const Color&)> set,
               const Color& to, float duration, Object* target = nullptr);
// Fades only the alpha channel.
Tween& DOFade(World& world, std::function<Color()> get, std::function<void(const Color&)> set, float to_alpha,
              float duration, Object* target = nullptr);

Sequence& NewSequence(World& world);

}  // namespace ar
