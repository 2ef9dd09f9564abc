// The tween kinds (moves, scales, turns, jumps, value tweens, fades) and the functions that
// create them.
// Depends on: tween.h, object.h, world.h (the manager), math.h.
// Must never: touch a target whose object died.
#include <algorithm>
#include <cmath>

#include "engine/tween.h"
#include "engine/world.h"

namespace ar {

namespace {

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

// ---- transform tweens ----

enum Axes : uint8_t { kAxisX = 1, kAxisY = 2, kAxisZ = 4, kAxesAll = 7 };

class TransformTween : public Tween {
 public:
  TransformTween(World& world, Transform& t, float duration) : Tween(world, duration) {
    SetTarget(&t);
    SetSubject(&t);
  }

 protected:
  Transform* transform() const { return static_cast<Transform*>(subject()); }
};

// Moves and scales: one axis or all three of a position or of the local scale. The other axes of a
// one-axis tween are read back each time, so DOMoveX and DOMoveY can run on one object together.
class VectorTween final : public TransformTween {
 public:
  enum class Channel { Position, LocalPosition, LocalScale };

  VectorTween(World& world, Transform& t, const Vec3& to, float duration, uint8_t axes, Channel channel)
      : TransformTween(world, t, duration),
        axes_(axes),
        axis_(axes == kAxisY ? 1 : axes == kAxisZ ? 2 : 0),
        channel_(channel),
        to_(to) {}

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
    Vec3 v;
    if (axes_ == kAxesAll) {
      v = Mix(start_, end_, e, loop);
    } else {
      v = Read(*t);
      v[axis_] = Mix(start_[axis_], end_[axis_], e, loop);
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

  // Read every frame first, next to the base tween's own.
  uint8_t axes_;
  int axis_;  // the one axis, when not all three
  Channel channel_;
  Vec3 start_{}, end_{};
  Vec3 to_;
};

// Spinners set going together with the same turn (a stage's obstacles, all started on its first
// frame) stand at the same angle every frame: the last turn about y worked out is kept, and the
// next spinner at that angle takes it as it is, the same bits without the sine. Per thread, as
// each thread's tweens are its own.
struct LastSpin {
  float degrees = 0;
  Quat q{1, 0, 0, 0};  // EulerY(0)
};
thread_local LastSpin t_last_spin;

Quat SpinY(float degrees) {
  LastSpin& last = t_last_spin;
  if (!(degrees == last.degrees)) {  // a NaN is never taken from here
    last.degrees = degrees;
    last.q = EulerY(degrees);
  }
  return last.q;
}

class RotateTween final : public TransformTween {
 public:
  RotateTween(World& world, Transform& t, const Vec3& euler, float duration, RotateMode mode, bool local)
      : TransformTween(world, t, duration), mode_(mode), local_(local), euler_(euler) {}

 protected:
  void OnStart() override {
    if (!transform()) return;
    Transform& t = *transform();
    start_q_ = local_ ? t.localRotation() : t.rotation();
    start_e_ = ToEuler(start_q_);
    end_e_ = relative_ ? start_e_ + euler_ : euler_;
    end_q_ = Euler(end_e_);
    // Between two turns about y alone (the spinning obstacles) x and z only ever mix to zero,
    // whose factors Euler leaves out: EulerY gives its bits without the mixing and the tests.
    spin_y_ = start_e_.x == 0 && start_e_.z == 0 && end_e_.x == 0 && end_e_.z == 0;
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
        else if (spin_y_)
          q = SpinY(Mix(start_e_.y, end_e_.y, e, loop));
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
  // What a spinner reads every frame first, next to the base tween's own.
  RotateMode mode_;
  bool local_;
  bool spin_y_ = false;
  Vec3 start_e_{}, end_e_{};
  Quat start_q_{1, 0, 0, 0}, end_q_{1, 0, 0, 0};
  Vec3 euler_;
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
