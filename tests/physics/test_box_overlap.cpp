// The box overlap shortcut for boxes turning about y must give the full separating-axis test's
// answer for every pose, to the last rounding: a trigger that began a frame earlier or later
// would change a replay. The poses that tell are the ones right at touching, found here by
// bisecting the full test, and the ones whose numbers are not finite.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "engine/physics/box_overlap.h"

namespace {

using ar::detail::BoxesOverlap;
using ar::detail::BoxesOverlapFull;
using Vec = std::array<float, 3>;

struct Mat {
  float m[3][3];
  const float* operator[](int i) const { return m[i]; }
};

struct Pose {
  Mat basis;
  Vec origin;
  Vec half;
};

class Poses {
 public:
  explicit Poses(uint32_t seed) : rng_(seed) {}

  // Same on every standard library, unlike its distributions.
  float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(rng_() >> 8) * 0x1p-24f; }
  bool Coin() { return (rng_() & 1) != 0; }
  float Zero() { return Coin() ? 0.0f : -0.0f; }

  // A turn about y, at times an exact quarter turn, at times upside down; zeros of either sign.
  Mat Upright() {
    float c, s;
    switch (rng_() % 4) {
      case 0: {
        const float q[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const auto k = rng_() % 4;
        c = q[k][0];
        s = q[k][1];
        break;
      }
      default: {
        const float yaw = Uniform(-3.2f, 3.2f);
        c = std::cos(yaw);
        s = std::sin(yaw);
      }
    }
    const float up = Coin() ? 1.0f : -1.0f;
    return Mat{{{c, Zero(), s}, {Zero(), up, Zero()}, {-s * up, Zero(), c * up}}};
  }

  Mat Tilted() {
    const float yaw = Uniform(-3.2f, 3.2f), pitch = Uniform(-0.5f, 0.5f);
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    return Mat{{{cy, sy * sp, sy * cp}, {0, cp, -sp}, {-sy, cy * sp, cy * cp}}};
  }

  Vec Half() {
    const float scale = Coin() ? 1.0f : Uniform(0.01f, 50.0f);
    return Vec{Uniform(0.05f, 4.0f) * scale, Uniform(0.05f, 4.0f) * scale, Uniform(0.05f, 4.0f) * scale};
  }

  Vec Direction() { return Vec{Uniform(-1, 1), Coin() ? Uniform(-1, 1) : 0.0f, Uniform(-1, 1)}; }

 private:
  std::mt19937 rng_;
};

bool Full(const Pose& p, const Pose& q) {
  return BoxesOverlapFull(p.basis, p.origin, p.half, q.basis, q.origin, q.half);
}
bool Fast(const Pose& p, const Pose& q) { return BoxesOverlap(p.basis, p.origin, p.half, q.basis, q.origin, q.half); }

Pose At(Pose p, const Vec& from, const Vec& dir, float s) {
  for (int i = 0; i < 3; ++i) p.origin[i] = from[i] + dir[i] * s;
  return p;
}

TEST(BoxOverlap, UprightShortcutAgreesWithTheFullTestAtEveryTouch) {
  Poses rng(20261225);
  int separated = 0, overlapping = 0;
  for (int n = 0; n < 4000; ++n) {
    const bool tilted = n % 8 == 7;  // the shortcut must hand these to the full test
    const Pose a{rng.Upright(), Vec{rng.Uniform(-500, 500), 0, rng.Uniform(-500, 2500)}, rng.Half()};
    Pose b{tilted ? rng.Tilted() : rng.Upright(), a.origin, rng.Half()};
    const Vec dir = rng.Direction();
    // Bisect the distance along dir at which the full test stops calling them overlapping.
    float in = 0, out = 2000;
    if (Full(a, At(b, a.origin, dir, out))) continue;
    while (std::nextafter(in, out) < out) {
      const float mid = in + (out - in) / 2;
      if (mid == in || mid == out) break;
      (Full(a, At(b, a.origin, dir, mid)) ? in : out) = mid;
    }
    float s = in;
    for (int k = 0; k < 3; ++k) s = std::nextafter(s, 0.0f);
    for (int k = 0; k < 7; ++k, s = std::nextafter(s, 1e9f)) {
      const Pose q = At(b, a.origin, dir, s);
      const bool full = Full(a, q);
      ASSERT_EQ(Fast(a, q), full) << "pose " << n << ", " << k << " ulps from touching";
      ASSERT_EQ(Fast(q, a), Full(q, a)) << "pose " << n << " swapped";
      ++(full ? overlapping : separated);
    }
    // And well inside or well apart.
    const Pose q = At(b, a.origin, dir, rng.Uniform(0, 2 * out));
    ASSERT_EQ(Fast(a, q), Full(a, q)) << "pose " << n << " at random";
  }
  EXPECT_GT(separated, 1000);
  EXPECT_GT(overlapping, 1000);
}

TEST(BoxOverlap, NumbersThatAreNotFiniteGetTheFullTestsAnswer) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  Poses rng(7);
  const Vec half{0.5f, 0.5f, 0.5f};
  for (float bad : {kInf, -kInf, kNan}) {
    for (int slot = 0; slot < 3 + 5; ++slot) {
      for (int n = 0; n < 50; ++n) {
        Pose a{rng.Upright(), Vec{rng.Uniform(-2, 2), 0, rng.Uniform(-2, 2)}, half};
        const Pose b{rng.Upright(), Vec{0, 0, 0}, Vec{1.5f, 3.5f, 1.5f}};
        // A position, or one of the entries the upright pattern leaves free.
        const int free_entries[5][2] = {{0, 0}, {0, 2}, {1, 1}, {2, 0}, {2, 2}};
        if (slot < 3) {
          a.origin[static_cast<size_t>(slot)] = bad;
        } else {
          a.basis.m[free_entries[slot - 3][0]][free_entries[slot - 3][1]] = bad;
        }
        ASSERT_EQ(Fast(a, b), Full(a, b)) << bad << " in slot " << slot;
        ASSERT_EQ(Fast(b, a), Full(b, a)) << bad << " in slot " << slot << ", swapped";
      }
    }
  }
}

}  // namespace
