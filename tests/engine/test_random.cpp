// The range mappings are ours, not the standard library's: these values are what a seed must give
// with any compiler and standard library, so records replay and stages lay out alike everywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/random.h"

namespace ar {
namespace {

// Hands out the draws it is given, to show which raw draws a mapping takes.
struct ScriptedDraws {
  using result_type = uint32_t;
  static constexpr uint32_t min() { return 0; }
  static constexpr uint32_t max() { return UINT32_MAX; }
  uint32_t operator()() { return draws.at(next++); }
  std::vector<uint32_t> draws;
  size_t next = 0;
};

TEST(Random, AStandardEngineMapsToTheSameValuesEverywhere) {
  std::mt19937 below(5489u);
  for (const auto& [n, want] : std::vector<std::pair<uint32_t, uint32_t>>{
           {1, 0}, {2, 0}, {10, 9}, {1000003, 835011}, {0x80000001u, 474666992}, {0xFFFFFFFFu, 2715962297u}}) {
    EXPECT_EQ(UniformBelow(below, n), want) << "below " << n;
  }
  std::mt19937 closed(5489u);
  for (const float steps : {13668796.0f, 2272927.0f, 15196667.0f}) EXPECT_EQ(UniformClosedUnit(closed), steps / 0x1p24f);
  std::mt19937 single(5489u);
  for (const float want : {0x1.a12376p-1f, 0x1.1574f8p-3f, 0x1.cfc3f6p-1f}) EXPECT_EQ(UniformUnit<float>(single), want);
  std::mt19937_64 wide(5489u);
  for (const double want : {0x1.92da3239eded6p-1, 0x1.007deb1e2f204p-2, 0x1.6bdd196d57c8bp-1}) {
    EXPECT_EQ(UniformUnit<double>(wide), want);
  }
}

TEST(Random, EachMappingTakesTheDrawsItSays) {
  struct Case {
    const char* what;
    std::vector<uint32_t> draws;
    uint32_t n;
    uint32_t want;
    size_t used;
  };
  const Case cases[] = {
      {"the high word of draw times n", {0x80000001u}, 10, 5, 1},
      {"the top draw reaches n - 1", {0xFFFFFFFFu}, 10, 9, 1},
      // 2^32 mod 3 is 1: the one low word below it would favour 0, so that draw is redrawn.
      {"a favouring draw is redrawn", {0, 0x80000000u}, 3, 1, 2},
      {"a low word below n but not below 2^32 mod n is kept", {0x55555556u}, 3, 1, 1},
      {"a span of one still takes its draw", {12345}, 1, 0, 1},
  };
  for (const Case& c : cases) {
    ScriptedDraws draws{c.draws};
    EXPECT_EQ(UniformBelow(draws, c.n), c.want) << c.what;
    EXPECT_EQ(draws.next, c.used) << c.what;
  }
  ScriptedDraws ends{{1, 0xFFFFFFFFu}};
  EXPECT_EQ(UniformClosedUnit(ends), 0.0f);
  EXPECT_EQ(UniformClosedUnit(ends), 1.0f) << "both ends of the closed range come up";
  ScriptedDraws top{{0xFFFFFFFFu}};
  EXPECT_EQ(UniformUnit<float>(top), 1.0f - 0x1p-24f) << "a draw that rounds up to 1 stays below it";
}

}  // namespace
}  // namespace ar
