// Turning a random engine's raw output into numbers in a range. The standard engines
// (std::mt19937, std::mt19937_64) give the same raw sequence everywhere, but the standard
// distributions do not: each standard library maps the raw draws to a range its own way and may
// consume a different number of them. These functions are ours, so a seed gives the same values
// with any compiler and standard library, which records, replays and laid-out stages rely on.
// Depends on: nothing. Never allocates. Each function's mapping and number of draws is fixed:
// changing either changes every seeded run.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace ar {

// A uniform integer in [0, n) for n >= 1, from 32-bit draws: the draw times n, keeping the high
// word, with the few low words that would favour some results redrawn (Lemire's method). One draw,
// rarely more.
template <class Engine>
uint32_t UniformBelow(Engine& engine, uint32_t n) {
  static_assert(Engine::min() == 0 && Engine::max() == std::numeric_limits<uint32_t>::max(),
                "needs an engine of 32-bit draws");
  uint64_t m = static_cast<uint64_t>(static_cast<uint32_t>(engine())) * n;
  auto low = static_cast<uint32_t>(m);
  if (low < n) {
    const uint32_t threshold = (0u - n) % n;  // 2^32 mod n
    while (low < threshold) {
      m = static_cast<uint64_t>(static_cast<uint32_t>(engine())) * n;
      low = static_cast<uint32_t>(m);
    }
  }
  return static_cast<uint32_t>(m >> 32);
}

// A uniform float in [0, 1] on the grid k / 2^24 with both ends able to come up, for ranges whose
// callers are promised both ends. Every value is exact in a float.
template <class Engine>
float UniformClosedUnit(Engine& engine) {
  constexpr uint32_t kSteps = 1u << 24;
  return static_cast<float>(UniformBelow(engine, kSteps + 1)) / static_cast<float>(kSteps);
}

// A uniform float or double in [0, 1): one draw, rounded to the type and scaled by 2^-32 (a
// 32-bit engine) or 2^-64 (a 64-bit one). The rare draw that rounds up to 1 gives the largest value
// below 1. (The values GCC's standard library has always given, so older runs keep theirs.)
template <class Real, class Engine>
Real UniformUnit(Engine& engine) {
  constexpr bool k32 = Engine::max() == std::numeric_limits<uint32_t>::max();
  constexpr bool k64 = Engine::max() == std::numeric_limits<uint64_t>::max();
  static_assert(Engine::min() == 0 && (k32 || k64), "needs an engine of 32- or 64-bit draws");
  static_assert(std::is_same_v<Real, float> || std::is_same_v<Real, double>);
  constexpr Real kScale = k32 ? static_cast<Real>(0x1p-32) : static_cast<Real>(0x1p-64);
  constexpr Real kBelowOne = 1 - std::numeric_limits<Real>::epsilon() / 2;
  const auto raw = static_cast<std::conditional_t<k32, uint32_t, uint64_t>>(engine());
  const Real u = static_cast<Real>(raw) * kScale;
  return u < 1 ? u : kBelowOne;
}

}  // namespace ar
