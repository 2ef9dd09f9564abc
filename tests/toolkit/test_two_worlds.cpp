// Two worlds in one process (two automate sessions, two tests) each keep their own toolkit: the
// ad units, the launch status, the consent strings and the dispatcher of one never show in the
// other, and a world that goes takes only its own state with it.
#include "toolkit/Lumora.h"
#include "toolkit/MainThreadDispatcher.h"
#include "toolkit/Privacy.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::AdsManager;
using Tarvik::Lumora;
using Tarvik::MainThreadDispatcher;
using Tarvik::Privacy;

TEST_F(ToolkitTest, EachWorldKeepsItsOwnToolkitState) {
  Launch();
  ASSERT_TRUE(RunUntil([] { return Lumora::isInitialized() && AdsManager::banner() != nullptr; }));
  const std::string first_ccpa = "1YYN";
  Privacy::HAS_ATT_CONSENT() = false;
  Privacy::CCPA_STRING() = first_ccpa;
  MainThreadDispatcher* first_dispatcher = MainThreadDispatcher::Instance();
  ASSERT_NE(first_dispatcher, nullptr);

  ar::Log other_log;
  other_log.SetEchoToStderr(false);
  auto other = std::make_unique<ar::World>(other_log, std::make_unique<ar::FixedClock>(kDt));
  Tarvik::ToolkitHost other_host;
  other_host.world = other.get();
  Tarvik::Toolkit::Bind(other_host);
  EXPECT_EQ(Lumora::status(), Tarvik::InitializationStatus::NotInitialized);
  EXPECT_FALSE(AdsManager::isInitializeRequested());
  EXPECT_EQ(AdsManager::banner(), nullptr);
  EXPECT_EQ(AdsManager::rewarded(), nullptr);
  EXPECT_TRUE(Privacy::HAS_ATT_CONSENT());
  EXPECT_EQ(Privacy::CCPA_STRING(), "");
  MainThreadDispatcher* other_dispatcher = MainThreadDispatcher::Instance();
  ASSERT_NE(other_dispatcher, nullptr);
  EXPECT_NE(other_dispatcher, first_dispatcher);
  EXPECT_EQ(&other_dispatcher->world(), other.get());
  Privacy::CCPA_STRING() = "1NNN";
  other->RunFrames(4);

  // Back to the first world: everything it had is still there, untouched by the second.
  Tarvik::ToolkitHost host;
  host.world = world.get();
  host.resources = &resources;
  host.sdks = sim->sdks();
  Tarvik::Toolkit::Bind(host);
  EXPECT_TRUE(Lumora::isInitialized());
  EXPECT_NE(AdsManager::banner(), nullptr);
  EXPECT_FALSE(Privacy::HAS_ATT_CONSENT());
  EXPECT_EQ(Privacy::CCPA_STRING(), first_ccpa);
  EXPECT_EQ(MainThreadDispatcher::Instance(), first_dispatcher);

  // The second world's session ends, then the world goes, while the first is bound: the first
  // keeps its binding and its state.
  Tarvik::Toolkit::Uninstall(*other);
  EXPECT_EQ(Tarvik::Toolkit::world(), world.get());
  other.reset();
  EXPECT_TRUE(Tarvik::Toolkit::bound());
  EXPECT_EQ(Tarvik::Toolkit::world(), world.get());
  EXPECT_EQ(Privacy::CCPA_STRING(), first_ccpa);
  ASSERT_TRUE(RunUntil([] { return AdsManager::rewarded() != nullptr; }));
}

}  // namespace
}  // namespace toolkit_test
