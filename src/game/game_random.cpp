#include "game/game_random.h"

#include <random>

#include "engine/random.h"

namespace {
std::mt19937& Engine() {
  static std::mt19937 engine(20240611u);
  return engine;
}
}  // namespace

void SeedGameRandom(uint32_t seed) { Engine().seed(seed); }

float GameRandomRange(float lo, float hi) {
  // A range authored backwards, (3, 0) say, still draws over it: the same sum reaches from hi to lo.
  if (hi == lo) return lo;
  return lo + (hi - lo) * ar::UniformClosedUnit(Engine());
}

int GameRandomInt(int lo, int hi) {
  // In 64 bits: the span of two ints can pass int's range, never 32 unsigned bits.
  const int64_t span = static_cast<int64_t>(hi) - lo;
  if (span <= 1) return lo;
  return static_cast<int>(lo + static_cast<int64_t>(ar::UniformBelow(Engine(), static_cast<uint32_t>(span))));
}
