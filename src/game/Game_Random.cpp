#include "game/Game_Random.h"

#include <random>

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
  // 24 bits of a draw over [0, 2^24] inclusive, so both ends can come up, as the range promises.
  std::uniform_int_distribution<uint32_t> d(0, 1u << 24);
  const float f = static_cast<float>(d(Engine())) / static_cast<float>(1u << 24);
  return lo + (hi - lo) * f;
}

int GameRandomInt(int lo, int hi) {
  if (hi <= lo + 1) return lo;
  std::uniform_int_distribution<int> d(lo, hi - 1);
  return d(Engine());
}
