// Vector, quaternion and colour maths with the conventions the game's scripts were written for:
// y up, z forward, left-handed screen space; Euler angles in degrees applied z, then x, then y;
// Euler angles read back in [0, 360). GLM does the arithmetic; these wrappers fix the conventions.
// Depends on: GLM. Never allocates.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace ar {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;  // w, x, y, z
using Mat4 = glm::mat4;

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

inline constexpr Vec3 kVec3Zero{0, 0, 0};
inline constexpr Vec3 kVec3One{1, 1, 1};
inline constexpr Vec3 kVec3Up{0, 1, 0};
inline constexpr Vec3 kVec3Right{1, 0, 0};
inline constexpr Vec3 kVec3Forward{0, 0, 1};

inline Quat QuatIdentity() { return Quat(1, 0, 0, 0); }

// Rotation from Euler degrees: z first, then x, then y (q = qy * qx * qz).
Quat Euler(const Vec3& degrees);
inline Quat Euler(float x, float y, float z) { return Euler(Vec3(x, y, z)); }
// Euler(0, degrees, 0) to the bit, inline for what turns about y alone every frame (a spinning
// obstacle's tween); Euler hands such turns here too.
inline Quat EulerY(float degrees) {
  const float r = degrees * kDeg2Rad;
  return glm::normalize(r != 0 ? glm::angleAxis(r, Vec3(0, 1, 0)) : QuatIdentity());
}
// Inverse of Euler(); each angle in [0, 360).
Vec3 ToEuler(const Quat& q);

// Shortest-arc spherical interpolation, t clamped to [0, 1].
Quat Slerp(const Quat& a, const Quat& b, float t);
// Turns the direction by the fraction t of the angle between a and b and interpolates the length
// linearly; t clamped to [0, 1].
Vec3 SlerpVector(const Vec3& a, const Vec3& b, float t);
Vec3 Lerp(const Vec3& a, const Vec3& b, float t);  // t clamped
float Lerp(float a, float b, float t);              // t clamped
float LerpUnclamped(float a, float b, float t);

// Rotation whose forward (+z) is `forward` and whose up is as close to `up` as possible.
Quat LookRotation(const Vec3& forward, const Vec3& up = kVec3Up);
// Rotation that turns `from` onto `to`.
Quat FromToRotation(const Vec3& from, const Vec3& to);
float Angle(const Quat& a, const Quat& b);  // degrees
float Angle(const Vec3& a, const Vec3& b);  // degrees

float Clamp(float v, float lo, float hi);
float Clamp01(float v);
float Repeat(float t, float length);         // t wrapped into [0, length)
float DeltaAngle(float from, float to);      // shortest signed difference, in (-180, 180]
float MoveTowards(float current, float target, float max_delta);
Vec3 MoveTowards(const Vec3& current, const Vec3& target, float max_delta);
bool Approximately(float a, float b);
inline float Distance(const Vec3& a, const Vec3& b) { return glm::length(a - b); }  // per cart, per frame

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  bool operator==(const Color&) const = default;

  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  static constexpr Color Green() { return {0, 1, 0, 1}; }
  static constexpr Color Blue() { return {0, 0, 1, 1}; }
  static constexpr Color Yellow() { return {1, 0.92f, 0.016f, 1}; }
  static constexpr Color Gray() { return {0.5f, 0.5f, 0.5f, 1}; }
};
Color Lerp(const Color& a, const Color& b, float t);  // t clamped

}  // namespace ar
