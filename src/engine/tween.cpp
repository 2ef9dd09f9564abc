// Tweens: easing, loop arithmetic, the transform/value tween kinds, sequences and the manager that
// steps them once per frame.
// Depends on: tween.h, object.h, world.h (the log and the manager), math.h.
// Must never: touch a target whose object died, delete a tween while one of its callbacks is on the
// stack, or allocate while stepping tweens that already run (vectors are reserved up front and
// compacted in place; callbacks are moved, never copied).
#include "engine/tween.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "engine/world.h"

namespace ar {

namespace {

constexpr float kBackOvershoot = 1.70158f;
constexpr size_t kReservedTweens = 512;

// Frame times summed in float drift by a few ulps; a loop that ends within this margin counts as
// ended, so a 1 s tween stepped ten times by 0.1 s completes on the tenth step, not the eleventh.
float TimeMargin(float duration) { return 1e-5f * std::max(1.0f, duration); }

// Exact at both ends for the first loop (e = 0 gives a, e = 1 gives b bit for bit), so a finished
// tween leaves its target on the very value it was given; later loops shift by the whole change.
float Mix(float a, float b, float e, int loop) {
  if (loop == 0) return a * (1.0f - e) + b * e;
  return a + (b - a) * (static_cast<float>(loop) + e);
}
Vec2 Mix(const Vec2& a, const Vec2& b, float e, int loop) {
  return {Mix(a.x, b.x, e, loop), Mix(a.y, b.y, e, loop)};
}
Vec3 Mix(const Vec3& a, const Vec3& b, float e, int loop) {
  return {Mix(a.x, b.x, e, loop), Mix(a.y, b.y, e, loop), Mix(a.z, b.z, e, loop)};
}
Color Mix(const Color& a, const Color& b, float e, int loop) {
  return {Mix(a.r, b.r, e, loop), Mix(a.g, b.g, e, loop), Mix(a.b, b.b, e, loop), Mix(a.a, b.a, e, loop)};
}

float Add(float a, float b) { return a + b; }
Vec2 Add(const Vec2& a, const Vec2& b) { return a + b; }
Vec3 Add(const Vec3& a, const Vec3& b) { return a + b; }
Color Add(const Color& a, const Color& b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }

int AddLoops(int loops, double more) {
  const double total = static_cast<double>(loops) + more;
  return total >= static_cast<double>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(total);
}

// ---- transform tweens ----

enum Axes : uint8_t { kAxisX = 1, kAxisY = 2, kAxisZ = 4, kAxesAll = 7 };

class TransformTween : public Tween {
 public:
  TransformTween(World& world, Transform& t, float duration) : Tween(world, duration), transform_(&t) {
    SetTarget(&t);
  }

 protected:
  // The transform is held on its own ref: SetTarget may point the liveness check elsewhere, but
  // this is what gets written, so it must be alive too.
  bool TargetAlive() const override { return transform_.get() != nullptr && Tween::TargetAlive(); }
  Transform* transform() const { return transform_.get(); }

 private:
  Ref<Transform> transform_;
};

// Moves and scales: some or all axes of a position or of the local scale. Axes outside the mask
// are read back each time, so DOMoveX and DOMoveY can run on one object together.
class VectorTween final : public TransformTween {
 public:
  enum class Channel { Position, LocalPosition, LocalScale };

  VectorTween(World& world, Transform& t, const Vec3& to, float duration, uint8_t axes, Channel channel)
      : TransformTween(world, t, duration), to_(to), axes_(axes), channel_(channel) {}

 protected:
  void OnStart() override {
    if (!transform()) return;
    start_ = Read(*transform());
    end_ = start_;
    for (int i = 0; i < 3; ++i) {
      if (axes_ & (1 << i)) end_[i] = relative_ ? start_[i] + to_[i] : to_[i];
    }
  }

  void Apply(float e, int loop) override {
    Transform* t = transform();
    if (!t) return;
    Vec3 v = axes_ == kAxesAll ? Vec3() : Read(*t);
    for (int i = 0; i < 3; ++i) {
      if (axes_ & (1 << i)) v[i] = Mix(start_[i], end_[i], e, loop);
    }
    switch (channel_) {
      case Channel::Position:
        t->SetPosition(v);
        break;
      case Channel::LocalPosition:
        t->SetLocalPosition(v);
        break;
      case Channel::LocalScale:
        t->SetLocalScale(v);
        break;
    }
  }

 private:
  Vec3 Read(const Transform& t) const {
    switch (channel_) {
      case Channel::Position:
        return t.position();
      case Channel::LocalPosition:
        return t.localPosition();
      case Channel::LocalScale:
        return t.localScale();
    }
    return {};
  }

  Vec3 to_;
  uint8_t axes_;
  Channel channel_;
  Vec3 start_{}, end_{};
};

class RotateTween final : public TransformTween {
 public:
  RotateTween(World& world, Transform& t, const Vec3& euler, float duration, RotateMode mode, bool local)
      : TransformTween(world, t, duration), euler_(euler), mode_(mode), local_(local) {}

 protected:
  void OnStart() override {
    if (!transform()) return;
    Transform& t = *transform();
    start_q_ = local_ ? t.localRotation() : t.rotation();
    start_e_ = ToEuler(start_q_);
    end_e_ = relative_ ? start_e_ + euler_ : euler_;
    end_q_ = Euler(end_e_);
    if (mode_ == RotateMode::Fast) {
      // The turn from start to end as one angle about one axis: the shortest way, which extends
      // naturally past the end for overshooting eases and into later loops for incremental ones.
      Quat delta = glm::normalize(end_q_ * glm::inverse(start_q_));
      if (delta.w < 0) delta = -delta;
      const Vec3 v(delta.x, delta.y, delta.z);
      const float s = glm::length(v);
      if (s < 1e-7f) {
        angle_ = 0;
        axis_ = kVec3Up;
      } else {
        angle_ = 2.0f * std::atan2(s, delta.w);
        axis_ = v / s;
      }
    }
  }

  void Apply(float e, int loop) override {
    Transform* t = transform();
    if (!t) return;
    const bool first = loop == 0;
    Quat q;
    switch (mode_) {
      case RotateMode::Fast:
        if (first && e == 0)
          q = start_q_;
        else if (first && e == 1)
          q = end_q_;
        else
          q = glm::angleAxis(angle_ * (static_cast<float>(loop) + e), axis_) * start_q_;
        break;
      case RotateMode::FastBeyond360:
        // Euler angles interpolated as plain numbers: a +360 turn really turns, it is not folded
        // into "no change" the way an orientation-to-orientation turn would be.
        if (first && e == 0)
          q = start_q_;
        else
          q = Euler(Mix(start_e_, end_e_, e, loop));
        break;
      case RotateMode::WorldAxisAdd:
        q = Euler(euler_ * (static_cast<float>(loop) + e)) * start_q_;
        break;
      case RotateMode::LocalAxisAdd:
        q = start_q_ * Euler(euler_ * (static_cast<float>(loop) + e));
        break;
    }
    if (local_) {
      t->SetLocalRotation(q);
    } else {
      t->SetRotation(q);
    }
  }

 private:
  Vec3 euler_;
  RotateMode mode_;
  bool local_;
  Quat start_q_{1, 0, 0, 0}, end_q_{1, 0, 0, 0};
  Vec3 start_e_{}, end_e_{};
  Vec3 axis_ = kVec3Up;
  float angle_ = 0;
};

// A straight line from start to end (eased as one), plus `jumps` parabolic hops on y. Each hop
// is the OutQuad rise and the mirrored fall of the library the scripts come from, which together
// make 4f(1-f); the hops vanish at the ends, so the tween lands exactly on its end point.
class JumpTween final : public TransformTween {
 public:
  JumpTween(World& world, Transform& t, const Vec3& to, float power, int jumps, float duration, bool local)
      : TransformTween(world, t, duration),
        to_(to),
        power_(power),
        jumps_(std::max(1, jumps)),
        local_(local) {}

 protected:
  void OnStart() override {
    if (!transform()) return;
    const Transform& t = *transform();
    start_ = local_ ? t.localPosition() : t.position();
    end_ = relative_ ? start_ + to_ : to_;
  }

  void Apply(float e, int loop) override {
    Transform* t = transform();
    if (!t) return;
    Vec3 p = Mix(start_, end_, e, loop);
    if (e > 0 && e < 1) {
      const float s = e * static_cast<float>(jumps_);
      const float f = s - std::floor(s);
      p.y += power_ * 4.0f * f * (1.0f - f);
    }
    if (local_) {
      t->SetLocalPosition(p);
    } else {
      t->SetPosition(p);
    }
  }

 private:
  Vec3 to_;
  float power_;
  int jumps_;
  bool local_;
  Vec3 start_{}, end_{};
};

// ---- value tweens ----

template <typename V, typename SetArg>
class ValueTween final : public Tween {
 public:
  ValueTween(World& world, std::function<V()> get, std::function<void(SetArg)> set, const V& to,
             float duration)
      : Tween(world, duration), get_(std::move(get)), set_(std::move(set)), to_(to) {}

 protected:
  void OnStart() override {
    start_ = get_ ? get_() : V{};
    end_ = relative_ ? Add(start_, to_) : to_;
  }
  void Apply(float e, int loop) override {
    if (set_) set_(Mix(start_, end_, e, loop));
  }

 private:
  std::function<V()> get_;
  std::function<void(SetArg)> set_;
  V to_;
  V start_{}, end_{};
};

// Only alpha moves; the colour channels are read back each time so a colour tween on the same
// value can run alongside.
class FadeTween final : public Tween {
 public:
  FadeTween(World& world, std::function<Color()> get, std::function<void(const Color&)> set, float to,
            float duration)
      : Tween(world, duration), get_(std::move(get)), set_(std::move(set)), to_(to) {}

 protected:
  void OnStart() override {
    start_ = get_ ? get_().a : 0.0f;
    end_ = relative_ ? start_ + to_ : to_;
  }
  void Apply(float e, int loop) override {
    if (!set_) return;
    Color c = get_ ? get_() : Color();
    c.a = Mix(start_, end_, e, loop);
    set_(c);
  }

 private:
  std::function<Color()> get_;
  std::function<void(const Color&)> set_;
  float to_;
  float start_ = 0, end_ = 0;
};

}  // namespace

// ---- easing ----

float EaseValue(Ease ease, float t) {
  // Exact at the ends whatever the curve's arithmetic does, so completed tweens hit their values.
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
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

Tween::Tween(World& world, float duration) : world_(world), duration_(std::max(0.0f, duration)) {}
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
  has_target_ = target != nullptr;
  return *this;
}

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
  if (!killed_ && complete_ && auto_kill_) MarkKilled();
}

void Tween::Restart() {
  if (killed_ || RefuseNested("Restart")) return;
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

bool Tween::TargetAlive() const { return !has_target_ || target_.get() != nullptr; }

bool Tween::Aims(const Object& target, const Object* also) const {
  const Object* o = has_target_ ? target_.get() : nullptr;
  return o && (o == &target || o == also);
}

bool Tween::AimsInto(const Transform& root) const {
  const Object* o = has_target_ ? target_.get() : nullptr;
  if (!o) return false;
  if (const auto* c = dynamic_cast<const Component*>(o)) return c->transform().IsChildOf(root);
  if (const auto* g = dynamic_cast<const GameObject*>(o)) return g->transform().IsChildOf(root);
  return false;
}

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
    if (!callback) callback = std::move(running);
    if (!killed_ && !Root().TargetAlive()) Root().MarkKilled();
  }
  return !killed_;
}

void Tween::ApplyState() {
  if (loops_ >= 0 && completed_loops_ >= loops_) {
    const int last = loops_ - 1;
    const bool backward = loop_type_ == LoopType::Yoyo && last % 2 == 1;
    Apply(backward ? 0.0f : 1.0f, loop_type_ == LoopType::Incremental ? last : 0);
    return;
  }
  // The way back of a yoyo is the way out played in reverse: the same curve, mirrored in time.
  const bool backward = loop_type_ == LoopType::Yoyo && completed_loops_ % 2 == 1;
  float t = duration_ > 0 ? position_ / duration_ : 0.0f;
  if (backward) t = 1.0f - t;
  Apply(EaseValue(ease_, t), loop_type_ == LoopType::Incremental ? completed_loops_ : 0);
}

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
    loops = loops_ >= 0 ? loops_ : completed_loops_ + 1;
  } else if (loops_ >= 0 && e >= duration_ * static_cast<float>(loops_) - TimeMargin(duration_)) {
    loops = loops_;
  } else {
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
    SeekTo(completed_loops_, duration_, false);
  }
  complete_ = true;
  RunCallback(on_complete_);
}

bool Tween::Advance(float dt) {
  if (killed_ || complete_) return false;
  if (!playing_) return true;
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
    loops = AddLoops(loops, whole);
    position = std::max(0.0f, static_cast<float>(static_cast<double>(position) - whole * duration_));
  }
  SeekTo(loops, position, true);
  if (!killed_ && complete_ && auto_kill_ && !parent_) MarkKilled();
  return !killed_ && !complete_;
}

// ---- Sequence ----

Sequence::Sequence(World& world) : Tween(world, 0) {
  // The timeline itself runs at an even pace; each tween inside keeps its own ease.
  ease_ = Ease::Linear;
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

bool Sequence::TargetAlive() const {
  if (!Tween::TargetAlive()) return false;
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
      t->Advance(scaled_dt);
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

// ---- creation ----

namespace {
TweenManager& Manager(Transform& t) { return t.world().tweens(); }

Tween& MakeVector(Transform& t, const Vec3& to, float duration, uint8_t axes, VectorTween::Channel channel) {
  return Manager(t).Create<VectorTween>(t, to, duration, axes, channel);
}

Tween& WithTarget(Tween& tween, Object* target) {
  if (target) tween.SetTarget(target);
  return tween;
}
}  // namespace

using Channel = VectorTween::Channel;

Tween& DOMove(Transform& t, const Vec3& to, float d) {
  return MakeVector(t, to, d, kAxesAll, Channel::Position);
}
Tween& DOMoveX(Transform& t, float to, float d) {
  return MakeVector(t, {to, 0, 0}, d, kAxisX, Channel::Position);
}
Tween& DOMoveY(Transform& t, float to, float d) {
  return MakeVector(t, {0, to, 0}, d, kAxisY, Channel::Position);
}
Tween& DOMoveZ(Transform& t, float to, float d) {
  return MakeVector(t, {0, 0, to}, d, kAxisZ, Channel::Position);
}
Tween& DOLocalMove(Transform& t, const Vec3& to, float d) {
  return MakeVector(t, to, d, kAxesAll, Channel::LocalPosition);
}
Tween& DOLocalMoveX(Transform& t, float to, float d) {
  return MakeVector(t, {to, 0, 0}, d, kAxisX, Channel::LocalPosition);
}
Tween& DOLocalMoveY(Transform& t, float to, float d) {
  return MakeVector(t, {0, to, 0}, d, kAxisY, Channel::LocalPosition);
}
Tween& DOLocalMoveZ(Transform& t, float to, float d) {
  return MakeVector(t, {0, 0, to}, d, kAxisZ, Channel::LocalPosition);
}

Tween& DORotate(Transform& t, const Vec3& euler, float d, RotateMode mode) {
  return Manager(t).Create<RotateTween>(t, euler, d, mode, false);
}
Tween& DOLocalRotate(Transform& t, const Vec3& euler, float d, RotateMode mode) {
  return Manager(t).Create<RotateTween>(t, euler, d, mode, true);
}

Tween& DOScale(Transform& t, float to, float d) {
  return MakeVector(t, Vec3(to), d, kAxesAll, Channel::LocalScale);
}
Tween& DOScale(Transform& t, const Vec3& to, float d) {
  return MakeVector(t, to, d, kAxesAll, Channel::LocalScale);
}
Tween& DOScaleX(Transform& t, float to, float d) {
  return MakeVector(t, {to, 0, 0}, d, kAxisX, Channel::LocalScale);
}
Tween& DOScaleY(Transform& t, float to, float d) {
  return MakeVector(t, {0, to, 0}, d, kAxisY, Channel::LocalScale);
}
Tween& DOScaleZ(Transform& t, float to, float d) {
  return MakeVector(t, {0, 0, to}, d, kAxisZ, Channel::LocalScale);
}

Tween& DOJump(Transform& t, const Vec3& to, float power, int jumps, float d) {
  return Manager(t).Create<JumpTween>(t, to, power, jumps, d, false);
}
Tween& DOLocalJump(Transform& t, const Vec3& to, float power, int jumps, float d) {
  return Manager(t).Create<JumpTween>(t, to, power, jumps, d, true);
}

Tween& DOTo(World& world, std::function<float()> get, std::function<void(float)> set, float to, float d,
            Object* target) {
  return WithTarget(world.tweens().Create<ValueTween<float, float>>(std::move(get), std::move(set), to, d),
                    target);
}
Tween& DOTo(World& world, std::function<Vec2()> get, std::function<void(const Vec2&)> set, const Vec2& to,
            float d, Object* target) {
  return WithTarget(
      world.tweens().Create<ValueTween<Vec2, const Vec2&>>(std::move(get), std::move(set), to, d), target);
}
Tween& DOTo(World& world, std::function<Vec3()> get, std::function<void(const Vec3&)> set, const Vec3& to,
            float d, Object* target) {
  return WithTarget(
      world.tweens().Create<ValueTween<Vec3, const Vec3&>>(std::move(get), std::move(set), to, d), target);
}
Tween& DOColor(World& world, std::function<Color()> get, std::function<void(const Color&)> set,
               const Color& to, float d, Object* target) {
  return WithTarget(
      world.tweens().Create<ValueTween<Color, const Color&>>(std::move(get), std::move(set), to, d), target);
}
Tween& DOFade(World& world, std::function<Color()> get, std::function<void(const Color&)> set, float to_alpha,
              float d, Object* target) {
  return WithTarget(world.tweens().Create<FadeTween>(std::move(get), std::move(set), to_alpha, d), target);
}

Sequence& NewSequence(World& world) { return world.tweens().Create<Sequence>(); }

}  // namespace ar
