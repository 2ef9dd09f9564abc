#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include "engine/math.h"

namespace ar {
namespace {

void ExpectVec(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Math, YawOf180TurnsForwardOntoMinusZAndAdvanceOntoPlusZ) {
  const Quat q = Euler(0, 180, 0);
  ExpectVec(q * kVec3Forward, {0, 0, -1});
  // "Advance": the facing direction, read again in the object's own axes, is world +z.
  ExpectVec(q * (q * kVec3Forward * 3.0f), {0, 0, 3});
}

TEST(Math, EulerAppliesZThenXThenY) {
  // 90 about z then 90 about x: the right vector ends up pointing along world -z? Check against
  // the composed quaternion built by hand in that order.
  const Quat manual = glm::angleAxis(glm::radians(30.0f), Vec3(0, 1, 0)) *
                      glm::angleAxis(glm::radians(20.0f), Vec3(1, 0, 0)) *
                      glm::angleAxis(glm::radians(10.0f), Vec3(0, 0, 1));
  const Quat q = Euler(20, 30, 10);
  EXPECT_NEAR(std::abs(glm::dot(q, manual)), 1.0f, 1e-6f);
  ExpectVec(Euler(0, 90, 0) * kVec3Forward, {1, 0, 0});
  ExpectVec(Euler(90, 0, 0) * kVec3Forward, {0, -1, 0});
}

TEST(Math, EulerRoundTripsIntoZeroTo360) {
  struct Case { Vec3 in, out; };
  const Case cases[] = {
      {{0, 180, 0}, {0, 180, 0}},   {{0, -90, 0}, {0, 270, 0}}, {{10, 20, 30}, {10, 20, 30}},
      {{-10, 0, 0}, {350, 0, 0}},   {{0, 0, -45}, {0, 0, 315}}, {{0, 720, 0}, {0, 0, 0}},
      {{45, 300, 200}, {45, 300, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
    Vec3 e = ToEuler(Euler(c.in));
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(e[i], 0.0f);
      EXPECT_LT(e[i], 360.0f);
      float diff = std::fmod(std::abs(e[i] - c.out[i]), 360.0f);
      EXPECT_LT(std::min(diff, 360.0f - diff), 1e-2f) << "axis " << i;
    }
  }
}

TEST(Math, QuaternionSlerpTakesTheShortArc) {
  const Quat a = Euler(0, 10, 0);
  const Quat b = -Euler(0, 350, 0);  // same rotation as 350, stored on the far hemisphere
  const Vec3 half = ToEuler(Slerp(a, b, 0.5f));
  EXPECT_NEAR(half.y < 180 ? half.y : half.y - 360, 0.0f, 1e-3f);
}

TEST(Math, VectorSlerpTurnsDirectionAndLerpsLength) {
  const Vec3 r = SlerpVector({1, 0, 0}, {0, 0, 3}, 0.5f);
  EXPECT_NEAR(glm::length(r), 2.0f, 1e-4f);
  EXPECT_NEAR(Angle(r, Vec3(1, 0, 0)), 45.0f, 1e-3f);
  ExpectVec(SlerpVector({1, 0, 0}, {0, 0, 3}, 2.0f), {0, 0, 3});
}

// The same turn in float64, as the exact answer for float inputs: the direction turned by t of the
// angle within the plane of the two, the length interpolated.
glm::dvec3 SlerpVectorExact(glm::dvec3 a, glm::dvec3 b, double t) {
  const double la = glm::length(a), lb = glm::length(b);
  const glm::dvec3 da = a / la, db = b / lb;
  const glm::dvec3 c = glm::cross(da, db);
  const double sine = glm::length(c);
  const double turn = std::atan2(sine, glm::dot(da, db)) * t;
  const double length = la + (lb - la) * t;
  if (sine == 0) return da * length;
  return (da * std::cos(turn) + glm::cross(c / sine, da) * std::sin(turn)) * length;
}

TEST(Math, VectorSlerpIsExactToFloatPrecisionNearAndFarFromTheOrigin) {
  struct Case { Vec3 a, b; float t; };
  const Case cases[] = {
      {{1, 0, 0}, {0, 0, 3}, 0.5f},
      {{0.3f, 0.1f, 2.0f}, {-0.5f, 0.2f, 2.2f}, 0.3f},
      // A cart train far down the aisle: neighbours 2.5 apart, 1,000 from the origin.
      {{1.2f, 0.5f, 1000.0f}, {-0.8f, 0.5f, 1002.5f}, 0.2f},
      {{4.0f, 1.0f, 998.0f}, {4.0f, 1.0f, 1000.5f}, 0.5f},
      {{-3.5f, 0.5f, 1000.0f}, {-1.0f, 0.5f, 1000.3f}, 0.1f},
      {{0.0f, 0.0f, 1000.0f}, {0.01f, 0.0f, 1000.0f}, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.a.z << " to " << c.b.z << " at " << c.t);
    const glm::dvec3 exact = SlerpVectorExact(glm::dvec3(c.a), glm::dvec3(c.b), c.t);
    const double error = glm::length(glm::dvec3(SlerpVector(c.a, c.b, c.t)) - exact);
    // A couple of float steps at the result's magnitude.
    EXPECT_LT(error, 1.5e-7 * glm::length(exact));
  }
}

// SlerpVector in its plain form, glm's normalize called as it stands; the engine's shares the
// root of its length check with the normalize and must give the same bits.
Vec3 SlerpVectorPlain(const Vec3& a, const Vec3& b, float t) {
  t = Clamp01(t);
  const float la = glm::length(a), lb = glm::length(b);
  if (la < 1e-6f || lb < 1e-6f) return Lerp(a, b, t);
  const Vec3 da = a / la, db = b / lb;
  const float length = la + (lb - la) * t;
  Vec3 axis = glm::cross(da, db);
  const float sine = glm::length(axis);
  const float angle = std::atan2(sine, glm::dot(da, db));
  if (sine < 1e-6f) {
    if (angle < kPi / 2) return glm::normalize(da + (db - da) * t) * length;
    axis = glm::cross(da, std::abs(da.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0));
  }
  return glm::angleAxis(angle * t, glm::normalize(axis)) * da * length;
}

bool SameBits(const Vec3& a, const Vec3& b) {
  for (int i = 0; i < 3; ++i) {
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
  }
  return true;
}

TEST(Math, VectorSlerpGivesTheBitsOfItsPlainForm) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), weight(-0.2f, 1.2f);
  auto vec = [&](float scale) { return Vec3(unit(rng), unit(rng), unit(rng)) * scale; };
  for (int i = 0; i < 50000; ++i) {
    const float t = weight(rng);
    // Near the origin and far down the aisle, parallel, opposite, and too short to have a direction.
    const Vec3 p = vec(1.0f), far = Vec3(0, 0, 1000) + vec(3.0f);
    const Vec3 pairs[][2] = {{p, vec(1.0f)}, {far, Vec3(0, 0, 1000) + vec(3.0f)}, {p, p * 3.0f},
                             {p, -p}, {p, vec(1e-7f)}, {Vec3(0, 0, 5), Vec3(0, 0, -2)}};
    for (const auto& ab : pairs) {
      ASSERT_TRUE(SameBits(SlerpVector(ab[0], ab[1], t), SlerpVectorPlain(ab[0], ab[1], t))) << i;
    }
  }
}

TEST(Math, LookRotationUsesWorldUp) {
  const Quat q = LookRotation({1, 0, 0});
  ExpectVec(q * kVec3Forward, {1, 0, 0});
  ExpectVec(q * kVec3Up, {0, 1, 0});
  ExpectVec(ToEuler(LookRotation({0, 0, -1})), {0, 180, 0}, 1e-3f);
}

TEST(Math, DeltaAngleAndRepeat) {
  EXPECT_FLOAT_EQ(DeltaAngle(350, 10), 20);
  EXPECT_FLOAT_EQ(DeltaAngle(10, 350), -20);
  EXPECT_FLOAT_EQ(Repeat(370, 360), 10);
  EXPECT_FLOAT_EQ(Repeat(-10, 360), 350);
}

}  // namespace
}  // namespace ar
