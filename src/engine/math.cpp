#include "engine/math.h"

#include <algorithm>
#include <cmath>

namespace ar {

namespace {

float Wrap360(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  if (d < 0) d += 360.0f;
  // fmod can hand back 360 after the addition for tiny negatives.
  if (d >= 360.0f) d -= 360.0f;
  return d;
}

}  // namespace

Quat Euler(const Vec3& degrees) {
  const Vec3 r = degrees * kDeg2Rad;
  // A zero angle's factor is the identity, which multiplies exactly: leaving it out gives the same
  // bits for the common turn about one axis (a spinning obstacle) at a third of the cost.
  if (r.x == 0 && r.z == 0) return EulerY(degrees.y);
  Quat q = r.y != 0 ? glm::angleAxis(r.y, Vec3(0, 1, 0)) : QuatIdentity();
  if (r.x != 0) q = q * glm::angleAxis(r.x, Vec3(1, 0, 0));
  if (r.z != 0) q = q * glm::angleAxis(r.z, Vec3(0, 0, 1));
  return glm::normalize(q);
}

Vec3 ToEuler(const Quat& q_in) {
  const Quat q = glm::normalize(q_in);
  const glm::mat3 m = glm::mat3_cast(q);  // column-major: m[col][row]
  const float m00 = m[0][0], m01 = m[1][0], m02 = m[2][0];
  const float m10 = m[0][1], m11 = m[1][1], m12 = m[2][1];
  const float m20 = m[0][2], m22 = m[2][2];
  (void)m01;
  float x, y, z;
  const float sx = Clamp(-m12, -1.0f, 1.0f);
  x = std::asin(sx);
  if (std::abs(sx) < 0.99999f) {
    y = std::atan2(m02, m22);
    z = std::atan2(m10, m11);
  } else {
    // Gimbal lock: all of the remaining turn is put on y.
    y = std::atan2(-m20, m00);
    z = 0;
  }
  return {Wrap360(x * kRad2Deg), Wrap360(y * kRad2Deg), Wrap360(z * kRad2Deg)};
}

Quat Slerp(const Quat& a, const Quat& b, float t) {
  t = Clamp01(t);
  Quat end = b;
  if (glm::dot(a, b) < 0) end = -b;  // shortest arc
  return glm::normalize(glm::slerp(a, end, t));
}

namespace {

// SlerpVector's rare cases: directions parallel or opposite within float precision.
[[gnu::noinline]] Vec3 SlerpParallel(const Vec3& da, const Vec3& db, float sine, float cosine, float t,
                                     float length) {
  const float angle = std::atan2(sine, cosine);
  // Parallel: the chord is the arc.
  if (angle < kPi / 2) return glm::normalize(da + (db - da) * t) * length;
  // Opposite directions: any perpendicular axis is as short as another.
  const Vec3 axis = glm::normalize(glm::cross(da, std::abs(da.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0)));
  return glm::angleAxis(angle * t, axis) * da * length;
}

}  // namespace

Vec3 SlerpVector(const Vec3& a, const Vec3& b, float t) {
  t = Clamp01(t);
  const float la = glm::length(a), lb = glm::length(b);
  if (la < 1e-6f || lb < 1e-6f) return Lerp(a, b, t);
  const Vec3 da = a / la, db = b / lb;
  const float length = la + (lb - la) * t;
  // The angle from the cross and dot products together: the acos of a dot product near 1 cannot
  // tell small angles apart in float, which positions far from the origin meet (2.5 apart at
  // 1,000 away is 0.0025 rad), and the cart train follows such positions.
  const Vec3 cross = glm::cross(da, db);
  const float sine = glm::length(cross);
  const float cosine = glm::dot(da, db);
  if (sine < 1e-6f) return SlerpParallel(da, db, sine, cosine, t, length);
  // glm::normalize(cross) is cross * (1 / sqrt(dot(cross, cross))), and that root is `sine`. Done
  // before the angle so that less is held across the libm calls.
  const Vec3 axis = cross * (1.0f / sine);
  const float angle = std::atan2(sine, cosine);
  return glm::angleAxis(angle * t, axis) * da * length;
}

Vec3 Lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * Clamp01(t); }
float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }

Quat LookRotation(const Vec3& forward, const Vec3& up) {
  if (glm::length(forward) < 1e-6f) return QuatIdentity();
  const Vec3 z = glm::normalize(forward);
  Vec3 x = glm::cross(up, z);
  if (glm::length(x) < 1e-6f) {
    // Looking straight along `up`: pick any right vector.
    x = glm::cross(std::abs(z.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0), z);
  }
  x = glm::normalize(x);
  const Vec3 y = glm::cross(z, x);
  glm::mat3 m(x, y, z);  // columns
  return glm::normalize(glm::quat_cast(m));
}

Quat FromToRotation(const Vec3& from, const Vec3& to) {
  const float lf = glm::length(from), lt = glm::length(to);
  if (lf < 1e-6f || lt < 1e-6f) return QuatIdentity();
  const Vec3 f = from / lf, t = to / lt;
  const float d = glm::dot(f, t);
  if (d < -0.999999f) {
    Vec3 axis = glm::cross(Vec3(1, 0, 0), f);
    if (glm::length(axis) < 1e-6f) axis = glm::cross(Vec3(0, 1, 0), f);
    return glm::angleAxis(kPi, glm::normalize(axis));
  }
  const Vec3 c = glm::cross(f, t);
  return glm::normalize(Quat(1.0f + d, c.x, c.y, c.z));
}

float Angle(const Quat& a, const Quat& b) {
  const float d = std::min(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f);
  return d > 0.999999f ? 0.0f : 2.0f * std::acos(d) * kRad2Deg;
}

float Angle(const Vec3& a, const Vec3& b) {
  const float denom = std::sqrt(glm::dot(a, a) * glm::dot(b, b));
  if (denom < 1e-12f) return 0;
  return std::acos(Clamp(glm::dot(a, b) / denom, -1.0f, 1.0f)) * kRad2Deg;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }

float Repeat(float t, float length) {
  return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}

float DeltaAngle(float from, float to) {
  float d = Repeat(to - from, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  return d;
}

float MoveTowards(float current, float target, float max_delta) {
  if (std::abs(target - current) <= max_delta) return target;
  return current + (target > current ? max_delta : -max_delta);
}

Vec3 MoveTowards(const Vec3& current, const Vec3& target, float max_delta) {
  const Vec3 d = target - current;
  const float len = glm::length(d);
  if (len <= max_delta || len < 1e-9f) return target;
  return current + d / len * max_delta;
}

bool Approximately(float a, float b) {
  return std::abs(b - a) < std::max(1e-6f * std::max(std::abs(a), std::abs(b)), 1e-6f * 8);
}

Color Lerp(const Color& a, const Color& b, float t) {
  t = Clamp01(t);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace ar
