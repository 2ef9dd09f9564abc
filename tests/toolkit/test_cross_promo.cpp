// The cross-promotion button: the clean-up of its list, the weighted draw, focus, the store link.
#include "engine/render/draw_list.h"
#include "engine/ui/controls.h"
#include "engine/ui/video_player.h"
#include "toolkit/CPButton.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using Tarvik::CPButton;

// Builds the smallest clip that can play: one frame of a single opaque white pixel. The path is
// kept on the clip because Playing uses it to tell which entry was drawn.
ar::VideoClipPtr Clip(const std::string& path) {
  auto clip = std::make_shared<ar::VideoClip>();
  clip->path = path;
  auto frame = std::make_shared<ar::Texture2D>();
  frame->width = 1;
  frame->height = 1;
  frame->pixels = {255, 255, 255, 255};
  frame->id = ar::NewTextureId();
  clip->frames.push_back(frame);
  return clip;
}

// The iOS link is always empty, so an entry made here is usable only through its Android link.
nlohmann::json Entry(const std::string& name, const std::string& clip, float weight, const std::string& android) {
  return {{"name", name}, {"videoClip", clip}, {"weight", weight}, {"iosUrl", ""}, {"androidUrl", android}};
}

class CrossPromoTest : public ToolkitTest {
 protected:
  // Registers the three clips that entries may name. An entry with an empty clip name matches none
  // of them.
  void SetUp() override {
    ToolkitTest::SetUp();
    for (const char* c : {"Video/A", "Video/B", "Video/C"}) resources.AddVideoClip(c, Clip(c));
  }
  // Has to run before the button is made, because the clean-up and the first draw have already
  // happened when MakeButton returns.
  void SetList(std::vector<nlohmann::json> entries) {
    resources.Add("VideoList", {{"type", "CPVideoList"}, {"list", entries}});
  }
  // The object is created unborn so that the video player and the UI button are already attached
  // when Birth starts the components; CPButton works with both. Tests look at the outcome right
  // after the return, without running a frame.
  CPButton* MakeButton() {
    ar::GameObject* g = world->CreateUnborn("CPButton", nullptr);
    g->AddComponent(ar::MakeComponent<ar::VideoPlayer>());
    g->AddComponent(ar::MakeComponent<ar::Button>());
    auto* button = static_cast<CPButton*>(g->AddComponent(ar::MakeComponent<CPButton>()));
    world->Birth(*g);
    return button;
  }
  // An empty string means no clip is set, which no registered clip path can be mistaken for.
  std::string Playing(CPButton* b) const { return b->_vp->clip ? b->_vp->clip->path : ""; }
};

// Two of five entries survive. Self is dropped because its link carries this game's own package
// id, NoLink for its empty store link and NoVideo for its empty clip name.
TEST_F(CrossPromoTest, UnusableEntriesAreDroppedWithAWarningAndTheRestSortedByWeight) {
  SetList({Entry("Light", "Video/A", 1, "https://play.google.com/store/apps/details?id=com.other.light"),
           Entry("Self", "Video/B", 5, "https://play.google.com/store/apps/details?id=com.tarvik.aislerush"),
           Entry("NoLink", "Video/B", 2, ""),
           Entry("NoVideo", "", 2, "https://example.com/?id=x"),
           Entry("Heavy", "Video/C", 9, "market://details?id=com.other.heavy")});
  Start();
  CPButton* b = MakeButton();
  EXPECT_TRUE(Logged("[LUMORA][WARN] Removing Self because it is targeting this game"));
  EXPECT_TRUE(Logged("[LUMORA][WARN] Removing NoLink because it does not contain store url or video"));
  EXPECT_TRUE(Logged("[LUMORA][WARN] Removing NoVideo because it does not contain store url or video"));
  // Walked from the last entry to the first.
  EXPECT_LT(IndexOf("Removing NoVideo"), IndexOf("Removing NoLink"));
  // Going backwards matters when entries are removed on the way: taking one out shifts only those
  // already visited, so none is skipped.
  EXPECT_LT(IndexOf("Removing NoLink"), IndexOf("Removing Self"));
  ASSERT_EQ(b->_videoList->count(), 2);
  // Heaviest first: weight 9 comes before weight 1, the reverse of the order in which the two were
  // listed.
  EXPECT_EQ((*b->_videoList)[0].name, "Heavy");
  EXPECT_EQ((*b->_videoList)[1].name, "Light");
  EXPECT_TRUE(b->_vp->isPlaying());
}

TEST_F(CrossPromoTest, WithNothingUsableTheButtonRemovesItself) {
  SetList({Entry("NoLink", "Video/A", 1, "")});
  Start();
  CPButton* b = MakeButton();
  // Taken while the object still exists. Removal takes effect in the next frame, after which the
  // reference tests false; a raw pointer could not show that.
  ar::Ref<ar::GameObject> object(&b->gameObject());
  EXPECT_TRUE(Logged("[LUMORA][ERROR] No CP video and url found!"));
  Frames(1);
  EXPECT_FALSE(object);
}

// A missing asset has to end the same way as a list emptied by the clean-up, with the same error
// and no crash.
TEST_F(CrossPromoTest, WithoutAListAssetTheButtonRemovesItself) {
  Start();
  CPButton* b = MakeButton();
  ar::Ref<ar::GameObject> object(&b->gameObject());
  EXPECT_TRUE(Logged("[LUMORA][ERROR] No CP video and url found!"));
  Frames(1);
  EXPECT_FALSE(object);
}

// After sorting, One is at index 0 and Zero at index 1. The draw is repeated because a single one
// could miss Zero by luck.
TEST_F(CrossPromoTest, AZeroWeightIsNeverDrawnBesideAPositiveOne) {
  SetList({Entry("Zero", "Video/A", 0, "https://x/?id=a"), Entry("One", "Video/B", 1, "https://x/?id=b")});
  Start();
  CPButton* b = MakeButton();
  for (int i = 0; i < 200; ++i) {
    b->ShuffleVideo();
    EXPECT_EQ(Playing(b), "Video/B");
  }
}

// The weights add up to 0, so there is no range to draw from and the choice falls back to index 0.
// Equal weights also leave First ahead of Second after the sort.
TEST_F(CrossPromoTest, WhenEveryWeightIsZeroTheFirstEntryPlays) {
  SetList({Entry("First", "Video/A", 0, "https://x/?id=a"), Entry("Second", "Video/B", 0, "https://x/?id=b")});
  Start();
  CPButton* b = MakeButton();
  b->ShuffleVideo();
  EXPECT_EQ(b->_mediaIndex, 0);
  EXPECT_EQ(Playing(b), "Video/A");
}

TEST_F(CrossPromoTest, ThreeToOneIsDrawnAboutThreeTimesInFour) {
  SetList({Entry("Three", "Video/A", 3, "https://x/?id=a"), Entry("One", "Video/B", 1, "https://x/?id=b")});
  Start();
  CPButton* b = MakeButton();
  int heavy = 0;
  const int draws = 4000;
  for (int i = 0; i < draws; ++i) {
    b->ShuffleVideo();
    // Index 0 is Three, since the heavier entry is sorted to the front.
    heavy += b->_mediaIndex == 0 ? 1 : 0;
  }
  // The expected share is 3 / (3 + 1) = 0.75. Over 4000 draws the standard deviation is about
  // 0.007, so a tolerance of 0.03 is more than four of them and a chance failure is very unlikely.
  EXPECT_NEAR(static_cast<double>(heavy) / draws, 0.75, 0.03);
}

TEST_F(CrossPromoTest, LosingFocusStopsTheVideoAndRegainingItDrawsAgain) {
  // With a single entry each draw picks the same clip, so the checks below depend on playback
  // alone.
  SetList({Entry("A", "Video/A", 1, "https://x/?id=a")});
  Start();
  CPButton* b = MakeButton();
  Frames(3);
  world->SendApplicationFocus(false);
  EXPECT_FALSE(b->_vp->isPlaying());
  world->SendApplicationFocus(true);
  EXPECT_TRUE(b->_vp->isPlaying());
  // The frames before the focus change moved playback on. Time 0 therefore shows that the clip was
  // started afresh, not resumed.
  EXPECT_EQ(b->_vp->time(), 0);
  b->gameObject().SetActive(false);
  EXPECT_FALSE(b->_vp->isPlaying());
}

TEST_F(CrossPromoTest, ThePressOpensTheChosenGamesStorePage) {
  SetList({Entry("A", "Video/A", 1, "https://play.google.com/store/apps/details?id=com.other.a")});
  Start();
  CPButton* b = MakeButton();
  ASSERT_TRUE(b->GetComponent<ar::Button>()->Press());
  EXPECT_EQ(sim->bridge().openedLinks(),
            std::vector<std::string>{"https://play.google.com/store/apps/details?id=com.other.a"});
}

TEST_F(CrossPromoTest, TheCleanUpChangesTheSharedListForLaterButtons) {
  SetList({Entry("Self", "Video/A", 1, "https://x/?id=com.tarvik.aislerush"), Entry("B", "Video/B", 1, "https://x/?id=b")});
  Start();
  CPButton* first = MakeButton();
  // Drops the first button's removal messages, so the last check sees only what the second button
  // logs.
  capture.Clear();
  CPButton* second = MakeButton();
  // Both buttons hold the same list object. The second finds one entry left and has nothing to
  // remove.
  EXPECT_EQ(first->_videoList, second->_videoList);
  EXPECT_EQ(second->_videoList->count(), 1);
  EXPECT_FALSE(Logged("Removing"));
}

}  // namespace
}  // namespace toolkit_test
