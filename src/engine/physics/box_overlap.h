// The exact overlap test of two oriented boxes, written on any row-major 3x3 matrix and 3-vector
// that index with [] (Bullet's in the engine, plain arrays in the tests), so the shortcut for
// upright boxes can be checked against the full test it must agree with.
// Depends on: the standard library only. Pure functions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ar::detail {

inline constexpr float kBoxEps = 1e-6f;
inline constexpr float kBoxNoSlack = 1e18f;  // the least room starts here: above any real box
inline constexpr float kBoxMargin = static_cast<float>(2e-5);

// Separating-axis test of two oriented boxes (the 15 axes): basis rows ma/mb, centres oa/ob, half
// extents a/b. Touching counts as overlapping. The epsilon keeps near-parallel edges from producing
// a degenerate cross axis that would separate touching boxes.
template <class M, class V>
bool BoxesOverlapFull(const M& ma, const V& oa, const V& a, const M& mb, const V& ob, const V& b) {
  float R[3][3];  // b's axes in a's frame
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) R[i][j] = ma[0][i] * mb[0][j] + ma[1][i] * mb[1][j] + ma[2][i] * mb[2][j];
  }
  const float v[3] = {ob[0] - oa[0], ob[1] - oa[1], ob[2] - oa[2]};
  float t[3];  // b's centre in a's frame
  for (int i = 0; i < 3; ++i) t[i] = ma[0][i] * v[0] + ma[1][i] * v[1] + ma[2][i] * v[2];
  float AbsR[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) AbsR[i][j] = std::fabs(R[i][j]) + kBoxEps;
  }
  float slack = kBoxNoSlack;  // the least room any face axis leaves
  for (int i = 0; i < 3; ++i) {
    const float ra = a[i];
    const float rb = b[0] * AbsR[i][0] + b[1] * AbsR[i][1] + b[2] * AbsR[i][2];
    const float d = std::fabs(t[i]);
    if (d > ra + rb) return false;
    slack = std::min(slack, ra + rb - d);
  }
  for (int i = 0; i < 3; ++i) {
    const float ra = a[0] * AbsR[0][i] + a[1] * AbsR[1][i] + a[2] * AbsR[2][i];
    const float rb = b[i];
    const float d = std::fabs(t[0] * R[0][i] + t[1] * R[1][i] + t[2] * R[2][i]);
    if (d > ra + rb) return false;
    slack = std::min(slack, ra + rb - d);
  }
  // Both boxes upright on the same axis (carts turning on the floor, products on shelves): then
  // every edge cross axis is one of the face axes or the shared up axis, and its test differs
  // from that face test only by rounding and the epsilon, both far below this margin. With that
  // much room on every face axis the cross axes cannot separate, so the answer is already known.
  if (R[1][0] == 0 && R[1][2] == 0 && R[0][1] == 0 && R[2][1] == 0) {
    const float margin = kBoxMargin * (a[0] + a[1] + a[2] + b[0] + b[1] + b[2]);
    if (slack > margin) return true;
  }
  // Cross products of the edge directions: A_i x B_j.
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const float ra = a[i1] * AbsR[i2][j] + a[i2] * AbsR[i1][j];
      const float rb = b[j1] * AbsR[i][j2] + b[j2] * AbsR[i][j1];
      if (std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb) return false;
    }
  }
  return true;
}

// The same answer as BoxesOverlapFull, cheaper when both boxes only turn about y (a cart against a
// product): the full test's sums are written out with their zero terms left out, which changes no
// value, since adding a zero is exact. That holds only while every term is finite (0 * inf is no
// zero), so anything else, and every near-touch the cross axes would have to settle, takes the
// full test.
template <class M, class V>
bool BoxesOverlap(const M& ma, const V& oa, const V& a, const M& mb, const V& ob, const V& b) {
  const auto bits = [](float x) {  // zero for +0 and -0 only
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u << 1;
  };
  const bool upright = (bits(ma[0][1]) | bits(ma[1][0]) | bits(ma[1][2]) | bits(ma[2][1]) | bits(mb[0][1]) |
                        bits(mb[1][0]) | bits(mb[1][2]) | bits(mb[2][1])) == 0;
  if (!upright) return BoxesOverlapFull(ma, oa, a, mb, ob, b);
  const float v0 = ob[0] - oa[0], v1 = ob[1] - oa[1], v2 = ob[2] - oa[2];
  const float a00 = ma[0][0], a02 = ma[0][2], a11 = ma[1][1], a20 = ma[2][0], a22 = ma[2][2];
  const float b00 = mb[0][0], b02 = mb[0][2], b11 = mb[1][1], b20 = mb[2][0], b22 = mb[2][2];
  // Overflow makes the sum infinite too; that only sends a finite pose the long way.
  if (!std::isfinite(v0 + v1 + v2 + a00 + a02 + a11 + a20 + a22 + b00 + b02 + b11 + b20 + b22)) {
    return BoxesOverlapFull(ma, oa, a, mb, ob, b);
  }
  const float R00 = a00 * b00 + a20 * b20, R02 = a00 * b02 + a20 * b22;
  const float R20 = a02 * b00 + a22 * b20, R22 = a02 * b02 + a22 * b22;
  const float R11 = a11 * b11;
  const float t0 = a00 * v0 + a20 * v2, t1 = a11 * v1, t2 = a02 * v0 + a22 * v2;
  const float A00 = std::fabs(R00) + kBoxEps, A02 = std::fabs(R02) + kBoxEps, A11 = std::fabs(R11) + kBoxEps;
  const float A20 = std::fabs(R20) + kBoxEps, A22 = std::fabs(R22) + kBoxEps;
  const float E = 0.0f + kBoxEps;  // |0| + epsilon, where the full test's entry is zero
  float slack = kBoxNoSlack;
  const auto face = [&slack](float ra, float rb, float d) {
    if (d > ra + rb) return false;
    slack = std::min(slack, ra + rb - d);
    return true;
  };
  if (!face(a[0], b[0] * A00 + b[1] * E + b[2] * A02, std::fabs(t0))) return false;
  if (!face(a[1], b[0] * E + b[1] * A11 + b[2] * E, std::fabs(t1))) return false;
  if (!face(a[2], b[0] * A20 + b[1] * E + b[2] * A22, std::fabs(t2))) return false;
  if (!face(a[0] * A00 + a[1] * E + a[2] * A20, b[0], std::fabs(t0 * R00 + t2 * R20))) return false;
  if (!face(a[0] * E + a[1] * A11 + a[2] * E, b[1], std::fabs(t1 * R11))) return false;
  if (!face(a[0] * A02 + a[1] * E + a[2] * A22, b[2], std::fabs(t0 * R02 + t2 * R22))) return false;
  const float margin = kBoxMargin * (a[0] + a[1] + a[2] + b[0] + b[1] + b[2]);
  if (slack > margin) return true;
  return BoxesOverlapFull(ma, oa, a, mb, ob, b);
}

}  // namespace ar::detail
