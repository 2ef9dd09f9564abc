// The ad network's launch-time fix: what it sets when the platform has the network's classes, and
// that launch goes on when it does not.
#include "toolkit/Lumora.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

class NetworkFixTest : public ToolkitTest {};

TEST_F(NetworkFixTest, SetsBothSkipOffsetsHtmlFirstAndSaysSoOnThePlainLog) {
  // Names the Java classes that the simulated platform has. The next test leaves this out and gets
  // the ClassNotFoundException.
  config.bridge.java_classes = {"net.pubnative.lite.sdk.HyBid"};
  bool built_before = false;
  // Runs while a scene is being built and notes whether the fix had already logged its line, which
  // proves that the fix comes before the scene.
  scenes.build = [&](ar::World&, const std::string&) { built_before = Logged("[FIX]"); };
  Launch();
  EXPECT_TRUE(built_before);
  // Comparing the whole list fixes the order of the two calls and rules out any further static
  // call.
  EXPECT_EQ(sim->bridge().staticCalls(),
            (std::vector<std::string>{"net.pubnative.lite.sdk.HyBid.setHtmlInterstitialSkipOffset(5)",
                                      "net.pubnative.lite.sdk.HyBid.setVideoInterstitialSkipOffset(5)"}));
  int fix_lines = 0;
  // Walks the raw lines because the channel matters here as well as the text.
  for (const auto& l : capture.Lines()) {
    if (l.text == "[FIX] Setting HyBid skip offset set to 5s") {
      ++fix_lines;
      EXPECT_EQ(l.channel, ar::LogChannel::Normal);
    }
  }
  EXPECT_EQ(fix_lines, 1);
  EXPECT_EQ(sim->bridge().liveHandles(), 0u);
}

TEST_F(NetworkFixTest, WithoutTheNetworksClassesLaunchGoesOnWithTheErrorLogged) {
  Launch();
  EXPECT_FALSE(Logged("[FIX]"));
  bool error = false;
  for (const auto& l : capture.Lines()) {
    error |= l.channel == ar::LogChannel::Warning &&
             l.text.find("ClassNotFoundException: net.pubnative.lite.sdk.HyBid") != std::string::npos;
  }
  EXPECT_TRUE(error);
  // The failed class lookup must not leave a bridge handle open either.
  EXPECT_EQ(sim->bridge().liveHandles(), 0u);
  ASSERT_TRUE(RunUntil([] { return Tarvik::Lumora::isInitialized(); }));
}

TEST_F(NetworkFixTest, ItRunsOncePerLaunch) {
  config.bridge.java_classes = {"net.pubnative.lite.sdk.HyBid"};
  Launch();
  // Loading another scene in the same launch must not repeat the fix: the count stays at two
  // calls, not four.
  ASSERT_TRUE(world->LoadSceneNow("Main"));
  EXPECT_EQ(sim->bridge().staticCalls().size(), 2u);
}

}  // namespace
}  // namespace toolkit_test
