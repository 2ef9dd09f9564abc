// Once the toolkit has started, a running session's SDK traffic touches no heap on any thread: a
// banner refreshing for the whole session would otherwise cost allocations all along. Counted
// with the benchmarks' allocator, which replaces operator new for this whole test program.
#include "alloc_counter.h"
#include "toolkit/EventTracker.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::AdsManager;

class SteadyAllocationTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    OnlyTheBanner();
    settings["adSettings"]["AOS_PlayOnApiKey"] = "";
    settings["adSettings"]["AOS_AdvertyApiKey"] = "";
    // Longer than a string keeps inside itself, as a studio's unit ids are.
    settings["adSettings"]["AOS_BN_AdUnitID"] = "studio-banner-unit-0123456789abcdef";
    config.mediation.banner_refresh = 2;
    config.mediation.banner_fill_rate = 1;
  }
};

TEST_F(SteadyAllocationTest, AShownBannerRefreshingWithItsRecordsAllocatesNothingOnAnyThread) {
  Launch();
  ASSERT_TRUE(RunUntil([] { return AdsManager::IsBannerDisplayed() && Tarvik::EventTracker::isReady(); }));
  Step(10);  // the first refreshes give the records' buffers their size
  const uint64_t impressions = sim->analytics().lines().appended();
  const uint64_t revenues = sim->attribution().lines().appended();
  const long long before = g_allocations.load();
  Step(40);
  const long long allocations = g_allocations.load() - before;
  // Twenty refreshes, each an impression and a revenue record.
  EXPECT_GE(sim->analytics().lines().appended() - impressions, 19u);
  EXPECT_GE(sim->attribution().lines().appended() - revenues, 19u);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace toolkit_test
