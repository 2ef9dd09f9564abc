// The game's draws for a few seeds, pinned: stages, throws and re-dresses come from these, and
// records made by any build replay only if every build draws them alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/game_random.h"

namespace {

TEST(GameRandom, ASeedDrawsTheSameKindsLanesAndOffsetsInEveryBuild) {
  struct Case {
    uint32_t seed;
    std::vector<int> kinds, lanes;
    std::vector<float> offsets;
  };
  const Case cases[] = {
      {1, {6, 14, 10, 13}, {-1, -1, -1, 1}, {-2.82595301f, -2.11128855f, -3.2612915f}},
      {2, {6, 2, 0, 13}, {0, 1, 0, 0}, {-0.637057781f, -1.43570852f, -1.35732174f}},
      {3, {8, 1, 10, 12}, {-1, -1, 0, 0}, {3.14357567f, -0.503504276f, 3.17034483f}},
  };
  for (const Case& c : cases) {
    SeedGameRandom(c.seed);
    std::vector<int> kinds, lanes;
    std::vector<float> offsets;
    for (size_t i = 0; i < c.kinds.size(); ++i) kinds.push_back(GameRandomInt(0, 15));
    for (size_t i = 0; i < c.lanes.size(); ++i) lanes.push_back(GameRandomInt(-1, 2));
    for (size_t i = 0; i < c.offsets.size(); ++i) offsets.push_back(GameRandomRange(-4, 4));
    EXPECT_EQ(kinds, c.kinds) << "seed " << c.seed;
    EXPECT_EQ(lanes, c.lanes) << "seed " << c.seed;
    EXPECT_EQ(offsets, c.offsets) << "seed " << c.seed;
  }
}

TEST(GameRandom, RangesAtTheEdgesOfIntNeedNoWiderType) {
  SeedGameRandom(1);
  EXPECT_EQ(GameRandomInt(INT32_MAX, INT32_MAX), INT32_MAX);
  EXPECT_EQ(GameRandomInt(INT32_MAX - 1, INT32_MAX), INT32_MAX - 1);
  EXPECT_EQ(GameRandomInt(5, 3), 5) << "an empty range gives its low end";
  EXPECT_LT(GameRandomInt(INT32_MIN, INT32_MAX), INT32_MAX);
}

}  // namespace
