// The two formats every label of the interface goes through: the general format of prices,
// levels and popups, and the grouped whole-number format of the score.
#include <gtest/gtest.h>

#include <string>

#include "game/number_format.h"

namespace {

struct Case {
  double value;
  const char* want;
};

TEST(GameUiNumberFormat, GeneralShowsWholeNumbersBareAndFractionsShortest) {
  const Case cases[] = {
      {100, "100"},      {52.5, "52.5"},   {0, "0"},         {2000, "2000"},  // prices: no grouping
      {20000, "20000"},  {-15, "-15"},     {0.25, "0.25"},   {1234567, "1234567"},
      {5, "5"},          {12.75, "12.75"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatGeneral(c.value), c.want) << c.value;
}

TEST(GameUiNumberFormat, GeneralOfAFloatUsesItsOwnShortestDigits) {
  // 0.1f is 0.100000001490116... as a double; the label must still read 0.1.
  EXPECT_EQ(FormatGeneral(0.1f), "0.1");
  EXPECT_EQ(FormatGeneral(52.5f), "52.5");
  EXPECT_EQ(FormatGeneral(987.6f), "987.6");
}

TEST(GameUiNumberFormat, N0RoundsHalfAwayFromZeroAndGroupsThousands) {
  const Case cases[] = {
      {987.6, "988"},         {0, "0"},          {0.4, "0"},          {0.5, "1"},
      {1.5, "2"},             {2.5, "3"},        {999.5, "1,000"},    {1000, "1,000"},
      {12345.49, "12,345"},   {1234567.5, "1,234,568"},              {-1234.5, "-1,235"},
      {-0.4, "0"},  // never "-0"
      {100000000, "100,000,000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatN0(c.value), c.want) << c.value;
}

TEST(GameUiNumberFormat, N0OfTheFloatScoreTheResultPanelCountsTo) {
  // The panel counts a float; 987.6f is 987.59997... and still shows as 988.
  EXPECT_EQ(FormatN0(987.6f), "988");
  EXPECT_EQ(FormatN0(16777216.0f), "16,777,216");
}

}  // namespace
