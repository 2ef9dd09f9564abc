/*
 * Plays short clips of generated PNG frames and checks which frame the player reports and which
 * texture the image shows. The fixture writes the frames to a temporary folder, loads them as a
 * clip and puts a player beside a raw image; a test assigns the clip, calls Play and steps the
 * world. Textures are compared by address, so a match means that very frame of that very clip. The
 * last tests cover loading alone, from folders and through the asset store, including the error
 * texts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "engine/assets.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_types.h"
#include "engine/ui/video_player.h"
#include "ui_fixture.h"

namespace ar::test {
namespace {

// Fills every channel, alpha included, with the same value; a row is w * 4 bytes. A failed write
// returns 0, and the assertion then leaves only this helper, not the calling test.
void WritePng(const std::filesystem::path& file, int w, int h, uint8_t shade) {
  std::vector<uint8_t> px(static_cast<size_t>(w * h * 4), shade);
  ASSERT_NE(stbi_write_png(file.string().c_str(), w, h, 4, px.data(), w * 4), 0);
}

class VideoTest : public UiTest {
 protected:
  // Four frames of 10 fps; the world steps 1/20 s, so each frame shows for two world frames.
  VideoTest() {
    world_.time().SetClock(std::make_unique<FixedClock>(0.05));
    // The shades are 0, 60, 120 and 180, so the four pictures differ.
    for (int i = 0; i < 4; ++i) WritePng(dir_.path() / ("f" + std::to_string(i) + ".png"), 4, 2, uint8_t(60 * i));
    std::string err;
    clip_ = VideoClip::Load(dir_.path(), "Test/Clip", 10, err);
    // A constructor can't use the ASSERT macros, which return from the function, so a failed load
    // is only recorded here and the set-up carries on.
    EXPECT_NE(clip_, nullptr) << err;
    GameObject* canvas = MakeCanvas();
    GameObject* g = MakeRect(canvas, "CP_Button");
    screen_ = g->AddComponent<RawImage>();
    player_ = g->AddComponent<VideoPlayer>();
    // Playback then begins only where a test calls Play; the test for disabling turns this back on
    // itself.
    player_->playOnAwake = false;
  }
  const Texture2D* Shown() const { return screen_->texture.get(); }
  const Texture2D* Frame(int i) const { return clip_->frames[static_cast<size_t>(i)].get(); }

  TempDir dir_;
  VideoClipPtr clip_;
  RawImage* screen_ = nullptr;
  VideoPlayer* player_ = nullptr;
};

TEST_F(VideoTest, FramesStepWithTheFixedClockAndLoop) {
  ASSERT_EQ(clip_->frames.size(), 4u);
  EXPECT_DOUBLE_EQ(clip_->length(), 0.4);
  int loops = 0;
  player_->loopPointReached.AddListener([&] { ++loops; });
  player_->clip = clip_;
  player_->Play();
  EXPECT_TRUE(player_->isPlaying());
  EXPECT_EQ(Shown(), Frame(0));

  std::vector<int> seen;
  for (int i = 0; i < 10; ++i) {
    world_.Frame();
    seen.push_back(player_->frame());
  }
  // Frame n shows from n * 0.1 s. The first step reaches 0.05 s, still frame 0, and the second
  // 0.10 s, frame 1. The eighth reaches 0.40 s, the clip's length, which wraps to frame 0 and
  // counts the one loop.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 0, 0, 1}));
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(Shown(), Frame(1));
  EXPECT_TRUE(player_->isPlaying());
}

TEST_F(VideoTest, WithoutLoopingItHoldsTheLastFrameAndStops) {
  int ends = 0;
  player_->loopPointReached.AddListener([&] { ++ends; });
  player_->clip = clip_;
  player_->isLooping = false;
  player_->Play();
  // Twelve steps are 0.6 s, well past the 0.4 s clip, so the end must be reported once and not
  // again on the later frames.
  world_.RunFrames(12);
  EXPECT_FALSE(player_->isPlaying());
  EXPECT_EQ(player_->frame(), 3);
  EXPECT_EQ(Shown(), Frame(3));
  EXPECT_EQ(ends, 1);
}

TEST_F(VideoTest, StopRewindsPauseHoldsAndDisablingStops) {
  player_->clip = clip_;
  player_->Play();
  world_.RunFrames(3);
  EXPECT_EQ(player_->frame(), 1);
  player_->Pause();
  world_.RunFrames(4);
  EXPECT_EQ(player_->frame(), 1);
  player_->Play();  // resumes where it paused
  world_.RunFrames(2);
  // The four paused frames don't count: 0.15 s before the pause plus 0.10 s after it gives 0.25 s,
  // which is frame 2.
  EXPECT_EQ(player_->frame(), 2);

  player_->Stop();
  EXPECT_FALSE(player_->isPlaying());
  EXPECT_EQ(Shown(), Frame(2));  // the picture stays until something else plays
  player_->Play();
  EXPECT_EQ(Shown(), Frame(0));

  player_->gameObject().SetActive(false);
  EXPECT_FALSE(player_->isPlaying());
  // Enabled again with play-on-awake: starts over.
  player_->playOnAwake = true;
  player_->gameObject().SetActive(true);
  EXPECT_TRUE(player_->isPlaying());
  EXPECT_EQ(player_->frame(), 0);
}

TEST_F(VideoTest, ChangingTheClipRestartsOnTheNewOne) {
  player_->clip = clip_;
  player_->Play();
  world_.RunFrames(5);
  EXPECT_EQ(player_->frame(), 2);
  std::string err;
  // The same folder loaded again gives a second clip with textures of its own, so the address
  // check below tells the two clips apart even though their pictures are equal.
  auto other = VideoClip::Load(dir_.path(), "Test/Other", 20, err);
  ASSERT_NE(other, nullptr) << err;
  player_->clip = other;
  player_->Play();
  EXPECT_EQ(player_->frame(), 0);
  EXPECT_EQ(Shown(), other->frames[0].get());
  world_.Frame();
  // At 20 fps a frame lasts 0.05 s, exactly one world step. Time left over from the old clip would
  // show up here as a later frame.
  EXPECT_EQ(player_->frame(), 1);
}

TEST_F(VideoTest, ItShowsOnAnImageToo) {
  GameObject* g = MakeRect(world_.Find("Canvas"), "Promo");
  Image* img = g->AddComponent<Image>();
  auto* p = g->AddComponent<VideoPlayer>();
  p->clip = clip_;
  p->Play();
  EXPECT_EQ(img->drawnTexture(), Frame(0));
  world_.RunFrames(2);
  EXPECT_EQ(img->drawnTexture(), Frame(1));
}

TEST_F(VideoTest, BrokenClipsSayWhatIsWrong) {
  std::string err;
  EXPECT_EQ(VideoClip::Load(dir_.path() / "nope", "X", 10, err), nullptr);
  EXPECT_NE(err.find("no folder of frames"), std::string::npos) << err;

  TempDir empty;
  EXPECT_EQ(VideoClip::Load(empty.path(), "X", 10, err), nullptr);
  EXPECT_NE(err.find("no .png frames"), std::string::npos) << err;

  // f9 sorts after f0 to f3, so the 4x2 picture stays the first frame, the one that sets the
  // expected size.
  WritePng(dir_.path() / "f9.png", 8, 8, 0);
  EXPECT_EQ(VideoClip::Load(dir_.path(), "X", 10, err), nullptr);
  EXPECT_NE(err.find("f9.png' is 8x8, the first frame is 4x2"), std::string::npos) << err;

  // The wrongly sized file has to go first, or its size error could be reported instead of the
  // unreadable f5.png.
  std::filesystem::remove(dir_.path() / "f9.png");
  std::ofstream(dir_.path() / "f5.png") << "not a png";
  EXPECT_EQ(VideoClip::Load(dir_.path(), "X", 10, err), nullptr);
  EXPECT_NE(err.find("f5.png"), std::string::npos) << err;
}

TEST(VideoAssetTest, TheSampleClipLoadsFromTheAssets) {
  Log log;
  log.SetEchoToStderr(false);
  TypeRegistry types;
  AssetStore store(AR_TEST_ASSETS, types, log);
  // The store needs the UI loaders registered before it can load a VideoClip.
  RegisterUiLoaders(store);
  std::string err;
  auto clip = store.Load<VideoClip>("Video/Promo_Sample", &err);
  ASSERT_NE(clip, nullptr) << err;
  EXPECT_EQ(clip->frames.size(), 8u);
  EXPECT_FLOAT_EQ(clip->frameRate, 8);
  EXPECT_EQ(clip->frames[0]->width, 64);
  EXPECT_EQ(clip->frames[0]->height, 64);
  EXPECT_EQ(clip->name(), "Video/Promo_Sample");
  // Frames differ (it moves).
  EXPECT_NE(clip->frames[0]->pixels, clip->frames[4]->pixels);
}

TEST(VideoAssetTest, ABrokenClipAssetNamesTheFieldAndFile) {
  TempDir dir;
  // The frames folder named here doesn't exist either, yet the error has to name frameRate.
  std::ofstream(dir.path() / "Bad.json") << R"({"type": "VideoClip", "frameRate": 0, "frames": "Bad"})";
  std::ofstream(dir.path() / "NoFrames.json") << R"({"type": "VideoClip"})";
  Log log;
  log.SetEchoToStderr(false);
  TypeRegistry types;
  AssetStore store(dir.path(), types, log);
  RegisterUiLoaders(store);
  std::string err;
  EXPECT_EQ(store.Load<VideoClip>("Bad", &err), nullptr);
  EXPECT_NE(err.find("Bad.json"), std::string::npos) << err;
  EXPECT_NE(err.find("frameRate"), std::string::npos) << err;
  EXPECT_EQ(store.Load<VideoClip>("NoFrames", &err), nullptr);
  EXPECT_NE(err.find("frames"), std::string::npos) << err;
}

}  // namespace
}  // namespace ar::test
