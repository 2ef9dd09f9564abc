// The autopilot against a shopper twirling a mop: it keeps out of the shopper's sight, so the
// shopper never comes at it, and still clears the stage.
#include <gtest/gtest.h>

#include <string>

#include "app/autoplay.h"
#include "game_app_fixture.h"

namespace app_test {
namespace {

using AutopilotShopperTest = AutoplayTest;

TEST_F(AutopilotShopperTest, KeepsOutOfTheSightOfAShopperCarryingAnObstacle) {
  std::string error;
  ASSERT_TRUE(autoplay->Begin(1, error)) << error;
  // Right of the middle between the first carts: its sight takes all but the left edge of the track.
  const std::string stage = Runner()->Current_Stage->name();
  const Json spawned = Must(R"({"cmd": "spawn", "template": "Objects/Shopper/Shopper_Mop", "parent": ")" + stage +
                            R"(", "position": [2.5, 0, 34]})")["object"];
  ASSERT_TRUE(spawned.contains("path")) << spawned.dump();
  autoplay->bot().Reread();

  const ar::app::StageOutcome o = autoplay->PlayStage(120);
  EXPECT_TRUE(o.ended && o.cleared) << o.problem << "\n" << Errors();
  EXPECT_EQ(o.hits, 0) << "knocked back";
}

}  // namespace
}  // namespace app_test
