/*
 * Checks the audio code from file bytes to mixed samples without opening a sound device. The WAV
 * tests build files in memory, decode them, and compare samples or error text; two more load clips
 * through an asset store. The mixer tests drive voices directly with constant clips, so an output
 * sample reads as the gain applied to it. The source tests share a fixture in which a world's
 * frames move playback on, and they look at the result through the source, the mixer and the
 * recorder of started sounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "engine/assets.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/audio_types.h"
#include "engine/log.h"
#include "engine/world.h"

namespace ar {
namespace {

// ---- WAV files ----

struct WavSpec {
  // The defaults describe 16-bit mono PCM at 22050 Hz. The tests fill the fields by position, so
  // their order matters to every brace list below.
  uint16_t format = 1;
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  std::vector<uint8_t> data;
};

// WAV numbers are little-endian, so the low byte goes first: -32768 arrives as 0x8000 and is
// stored as 00 80.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v & 0xFF));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so the tag must have at least four.
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// Writes the header fields from the spec without checking them, which lets the broken cases
// describe impossible formats. The data size is the true size of the data; a test wanting a
// mismatch cuts bytes off the result afterwards.
std::vector<uint8_t> Wav(const WavSpec& s, bool extra_chunk = false) {
  std::vector<uint8_t> b;
  PutTag(b, "RIFF");
  Put32(b, 0);  // sizes in the RIFF header are not trusted anyway
  PutTag(b, "WAVE");
  if (extra_chunk) {  // an odd-sized chunk to skip, with its pad byte
    PutTag(b, "LIST");
    // The size counts three bytes although four follow, because the pad byte is not part of it. A
    // reader that skips only three would look for the next chunk one byte early.
    Put32(b, 3);
    b.insert(b.end(), {1, 2, 3, 0});
  }
  PutTag(b, "fmt ");
  // The size of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
  Put32(b, 16);
  Put16(b, s.format);
  Put16(b, s.channels);
  Put32(b, s.rate);
  Put32(b, s.rate * s.channels * s.bits / 8);
  // Bytes per sample frame, in whole numbers: 16-bit stereo gives 4, while the mono 4-bit case
  // gives 4 / 8 = 0, which is the block alignment that case expects to be refused.
  Put16(b, uint16_t(s.channels * s.bits / 8));
  Put16(b, s.bits);
  PutTag(b, "data");
  Put32(b, uint32_t(s.data.size()));
  b.insert(b.end(), s.data.begin(), s.data.end());
  return b;
}

std::vector<uint8_t> Int16s(std::initializer_list<int16_t> v) {
  std::vector<uint8_t> out;
  for (int16_t x : v) Put16(out, uint16_t(x));
  return out;
}

AudioClipPtr Parse(const std::vector<uint8_t>& bytes, std::string& err) {
  return AudioClip::ParseWav(bytes.data(), bytes.size(), "test.wav", err);
}

TEST(WavTest, DecodesEverySupportedSampleFormatToMonoFloat) {
  std::string err;
  // 16-bit mono.
  auto a = Parse(Wav({1, 1, 22050, 16, Int16s({0, 16384, -32768})}), err);
  ASSERT_NE(a, nullptr) << err;
  EXPECT_EQ(a->sampleRate, 22050);
  // Samples are divided by 32768, so 16384 becomes 0.5 and -32768 exactly -1. These values are
  // exact in a float, hence the plain comparison.
  EXPECT_EQ(a->samples, (std::vector<float>{0, 0.5f, -1}));
  // 16-bit stereo: channels averaged, with a chunk to skip before the format.
  auto b = Parse(Wav({1, 2, 44100, 16, Int16s({16384, 0, -16384, -16384})}, true), err);
  ASSERT_NE(b, nullptr) << err;
  // The first frame is (16384 + 0) / 2 = 8192, or 0.25; the second has -16384 in both channels and
  // stays at -0.5.
  EXPECT_EQ(b->samples, (std::vector<float>{0.25f, -0.5f}));
  EXPECT_DOUBLE_EQ(b->length(), 2.0 / 44100);
  // 8-bit unsigned.
  auto c = Parse(Wav({1, 1, 8000, 8, {128, 255, 0}}), err);
  ASSERT_NE(c, nullptr) << err;
  EXPECT_FLOAT_EQ(c->samples[0], 0);
  // Silence is 128 in unsigned 8-bit, so 255 is 127 steps up, about 0.992, and only 0 reaches a
  // full -1.
  EXPECT_NEAR(c->samples[1], 1, 0.01);
  EXPECT_FLOAT_EQ(c->samples[2], -1);
  // 24-bit (widened to 32 bits on the way, which costs the last bit of a float).
  auto d = Parse(Wav({1, 1, 48000, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}}), err);
  ASSERT_NE(d, nullptr) << err;
  ASSERT_EQ(d->samples.size(), 2u);
  // The bytes 00 00 40 are 0x400000, half of the 24-bit full scale 0x800000; 00 00 C0 is the same
  // amount below zero.
  EXPECT_NEAR(d->samples[0], 0.5f, 1e-6);
  EXPECT_NEAR(d->samples[1], -0.5f, 1e-6);
  // 32-bit float.
  std::vector<uint8_t> f(8);
  const float fs[2] = {0.25f, -0.75f};
  // Copies the floats in the host's byte order, so this case takes a little-endian host for
  // granted.
  std::memcpy(f.data(), fs, 8);
  auto e = Parse(Wav({3, 1, 22050, 32, f}), err);
  ASSERT_NE(e, nullptr) << err;
  EXPECT_EQ(e->samples, (std::vector<float>{0.25f, -0.75f}));
}

struct BrokenWav {
  const char* name;
  std::vector<uint8_t> bytes;
  // Text that must occur somewhere in the error, not the whole message.
  const char* reason;
};

class BrokenWavTest : public ::testing::TestWithParam<BrokenWav> {};

TEST_P(BrokenWavTest, IsAClearErrorNotACrash) {
  std::string err;
  EXPECT_EQ(Parse(GetParam().bytes, err), nullptr);
  EXPECT_NE(err.find(GetParam().reason), std::string::npos) << err;
}

// Four samples make 8 data bytes and the header still promises 8, but only 5 are left after the
// cut.
std::vector<uint8_t> Truncated() {
  auto w = Wav({1, 1, 22050, 16, Int16s({1, 2, 3, 4})});
  w.resize(w.size() - 3);
  return w;
}
// With no samples the file ends in the data chunk's tag and size, 8 bytes together. Cutting them
// leaves a valid format chunk and no data chunk at all.
std::vector<uint8_t> WithoutData() {
  auto w = Wav({1, 1, 22050, 16, {}});
  w.resize(w.size() - 8);
  return w;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenWavTest,
    // The reasons after "bad WAV file" are SDL's own words.
    ::testing::Values(BrokenWav{"Empty", {}, "the file is empty"},
                      BrokenWav{"NotWave", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, "bad WAV file: RIFF form type is not WAVE"},
                      BrokenWav{"Mp3Inside", Wav({0x55, 1, 22050, 16, {1, 2}}), "bad WAV file: MPEG formats not supported"},
                      BrokenWav{"BadAdpcmBlocks", Wav({2, 1, 22050, 4, {1, 2}}), "bad WAV file: Invalid block alignment"},
                      BrokenWav{"OddBits", Wav({1, 1, 22050, 12, {1, 2}}), "bad WAV file: 12-bit PCM format not supported"},
                      BrokenWav{"NoChannels", Wav({1, 0, 22050, 16, {1, 2}}), "bad WAV file: Invalid number of channels"},
                      BrokenWav{"Truncated", Truncated(), "bad WAV file: Could not read data of WAVE data chunk"},
                      BrokenWav{"NoData", WithoutData(), "bad WAV file: Missing data chunk"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavTest, AMissingFileIsNamed) {
  std::string err;
  EXPECT_EQ(AudioClip::LoadWav("/nonexistent/Sound_9.wav", "Sound_9", err), nullptr);
  EXPECT_NE(err.find("/nonexistent/Sound_9.wav"), std::string::npos) << err;
}

TEST(WavTest, ABrokenClipIsAnErrorNamingItsFileAndTheReason) {
  const test_support::TempDir dir;
  test_support::WriteFile(dir.path() / "ProjectSettings.json",
                          R"({"type": "ProjectSettings", "layers": ["Default"], "tags": [], "scenes": []})");
  const auto cut = Truncated();
  test_support::WriteFile(dir.path() / "Audio" / "Cut.wav", std::string(cut.begin(), cut.end()));

  std::string err;
  EXPECT_EQ(AudioClip::LoadWav(dir.path() / "Audio" / "Cut.wav", "Cut", err), nullptr);
  EXPECT_NE(err.find("Cut.wav': bad WAV file"), std::string::npos) << err;

  Log log;
  log.SetEchoToStderr(false);
  TypeRegistry types;
  AssetStore store(dir.path(), types, log);
  RegisterAudioLoaders(store);
  // Emptied so that the text left by the direct load above cannot satisfy the checks on the
  // store's own error.
  err.clear();
  EXPECT_EQ(store.Load<AudioClip>("Audio/Cut.wav", &err), nullptr);
  EXPECT_NE(err.find("Cut.wav"), std::string::npos) << err;
  EXPECT_NE(err.find("bad WAV file: Could not read data"), std::string::npos) << err;
}

TEST(WavTest, TheGamesSoundsLoadAndStaySmall) {
  Log log;
  log.SetEchoToStderr(false);
  TypeRegistry types;
  AssetStore store(AR_TEST_ASSETS, types, log);
  RegisterAudioLoaders(store);
  const auto paths = store.FindAll(AudioClip::kAssetType, "Audio");
  ASSERT_GE(paths.size(), 6u);
  for (int n = 0; n <= 5; ++n) {
    const std::string path = "Audio/Sound_" + std::to_string(n) + ".wav";
    std::string err;
    auto clip = store.Load<AudioClip>(path, &err);
    ASSERT_NE(clip, nullptr) << err;
    EXPECT_EQ(clip->sampleRate, 22050) << path;
    EXPECT_GT(clip->length(), 0.02) << path;
    EXPECT_LT(clip->length(), 2.0) << path;
    EXPECT_EQ(clip->name(), path);
    // Consistent with the length limit: two seconds of 16-bit mono at 22050 Hz take 88200 bytes,
    // below the 102400 allowed here.
    EXPECT_LT(std::filesystem::file_size(store.FileOf(path)), 100u * 1024) << path;
    float peak = 0;
    // The peak is taken over absolute values, so a clip that swings only below zero still counts
    // as audible.
    for (float s : clip->samples) peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.1f) << path << " is silent";
    EXPECT_LE(peak, 1.0f) << path;
  }
}

// ---- mixer ----

AudioClipPtr Constant(float value, int samples, int rate = 100, std::string name = "tone") {
  // At the default rate of 100 Hz a clip's length is easy to read: 100 samples last one second.
  // Equal samples also keep their value when the clip is resampled.
  auto c = std::make_shared<AudioClip>();
  c->path = std::move(name);
  c->sampleRate = rate;
  c->samples.assign(static_cast<size_t>(samples), value);
  return c;
}

TEST(MixerTest, VoicesAddUpScaledByVolumeAndMaster) {
  AudioMixer mixer;
  // The values are clip, volume, pitch and loop. The two voices add up to 0.5 * 0.5 + 0.2 * 1 =
  // 0.45, and the master volume of 0.5 later halves that to 0.225.
  mixer.Start({Constant(0.5f, 100), 0.5f, 1, false});
  mixer.Start({Constant(0.2f, 100), 1, 1, false});
  std::vector<float> out(10, 0.0f);
  mixer.Mix(out.data(), 10, 100);
  for (float v : out) EXPECT_NEAR(v, 0.45f, 1e-6);
  mixer.SetMasterVolume(0.5f);
  // Clears the first result so that the second mix is judged on its own. Both mixes together use
  // 20 of the 100 samples, so neither voice runs out.
  std::fill(out.begin(), out.end(), 0.0f);
  mixer.Mix(out.data(), 10, 100);
  for (float v : out) EXPECT_NEAR(v, 0.225f, 1e-6);
}

TEST(MixerTest, PitchAndRateSetHowFastAClipRunsOut) {
  AudioMixer mixer;
  // 100 samples at 100 Hz last one second; at pitch 2 half a second; played at 200 Hz output the
  // clip is resampled, not sped up.
  const VoiceHandle fast = mixer.Start({Constant(1, 100), 1, 2, false});
  std::vector<float> out(60, 0.0f);
  mixer.Mix(out.data(), 60, 100);
  // At pitch 2 each output frame uses two samples, so the 100 samples cover frames 0 to 49 and
  // frame 50 is the first silent one.
  EXPECT_FLOAT_EQ(out[49], 1);
  EXPECT_FLOAT_EQ(out[50], 0);
  EXPECT_FALSE(mixer.Playing(fast));

  const VoiceHandle slow = mixer.Start({Constant(1, 100), 1, 1, false});
  std::vector<float> big(250, 0.0f);
  mixer.Mix(big.data(), 250, 200);
  // Output at 200 Hz takes two frames for each 100 Hz sample, so the clip fills frames 0 to 199.
  EXPECT_FLOAT_EQ(big[199], 1);
  EXPECT_FLOAT_EQ(big[200], 0);
  EXPECT_FALSE(mixer.Playing(slow));

  const VoiceHandle looped = mixer.Start({Constant(1, 10), 1, 1, true});
  // Moves the voices on in time without asking for output. The clip lasts 0.1 s, so five seconds
  // pass its end many times over.
  mixer.Advance(5.0);
  EXPECT_TRUE(mixer.Playing(looped));
}

TEST(MixerTest, WhenEveryVoiceIsBusyTheOldestGivesWay) {
  AudioMixer mixer;
  std::vector<VoiceHandle> h;
  // One start more than there are voices. No time passes in between, so a voice can end only by
  // being replaced.
  for (int i = 0; i < AudioMixer::kVoices + 1; ++i) h.push_back(mixer.Start({Constant(0.1f, 1000), 1, 1, false}));
  EXPECT_EQ(mixer.playingCount(), AudioMixer::kVoices);
  EXPECT_FALSE(mixer.Playing(h[0]));
  EXPECT_TRUE(mixer.Playing(h[1]));
  EXPECT_TRUE(mixer.Playing(h.back()));
  // The newest sound took over the oldest one's slot, yet the old handle reads as not playing. A
  // handle therefore has to carry more than its index to tell the two apart.
  EXPECT_EQ(h.back().index, h[0].index);
}

// ---- sources on the null output ----

class AudioTest : public ::testing::Test {
 protected:
  // The members are built in the order they are declared: the world needs the log and the audio
  // system needs the world. Moving the declarations would break this, and destruction relies on
  // the reverse order.
  AudioTest() : world_(log_), audio_(world_) {
    log_.SetEchoToStderr(false);
    source_ = world_.CreateGameObject("Game_Manager")->AddComponent<AudioSource>();
  }
  // Dereferences the recorder unchecked, so it suits only an audio system that has one, as this
  // fixture's does.
  const std::vector<PlayRecord>& Played() { return audio_.recorder()->played(); }

  Log log_;
  World world_;  // 60 frames a second on the fixed clock
  AudioSystem audio_;
  // Points into the world, which owns the component; it is not valid once its object is destroyed.
  AudioSource* source_ = nullptr;
};

TEST_F(AudioTest, TheRecorderKeepsClipPitchVolumeAndFrame) {
  ASSERT_NE(audio_.recorder(), nullptr);
  world_.RunFrames(3);
  source_->clip = Constant(0.3f, 1000, 22050, "Audio/Sound_2.wav");
  source_->pitch = 1.5f;
  source_->volume = 0.8f;
  source_->Play();
  ASSERT_EQ(Played().size(), 1u);
  const PlayRecord& r = Played()[0];
  EXPECT_EQ(r.clip, "Audio/Sound_2.wav");
  EXPECT_EQ(r.source, "Game_Manager");
  EXPECT_FLOAT_EQ(r.pitch, 1.5f);
  EXPECT_FLOAT_EQ(r.volume, 0.8f);
  EXPECT_EQ(r.frame, 3);
  EXPECT_FALSE(r.oneShot);
}

TEST_F(AudioTest, PlayCutsOffWhatTheSourcePlayedAndIsPlayingEndsWithTheClip) {
  // A tenth of a second at 22050 Hz.
  auto tick = Constant(0.5f, 2205, 22050, "tick");
  // Lasts a full second, so it cannot have ended by itself when the voices are counted below.
  auto cheer = Constant(0.5f, 22050, 22050, "cheer");
  source_->clip = cheer;
  source_->Play();
  source_->clip = tick;
  source_->Play();
  EXPECT_EQ(audio_.mixer().playingCount(), 1);  // the cheer was cut, not layered
  EXPECT_TRUE(source_->isPlaying());
  // 5/60 s is about 0.083 s, just short of the clip's 0.1 s.
  world_.RunFrames(5);
  EXPECT_TRUE(source_->isPlaying());
  world_.RunFrames(2);  // 7/60 s > 0.1 s
  EXPECT_FALSE(source_->isPlaying());

  // At pitch 2 the same clip is done in half the time.
  source_->pitch = 2;
  source_->Play();
  world_.RunFrames(2);  // 2/60 s at double speed: two thirds of the clip
  EXPECT_TRUE(source_->isPlaying());
  // Four frames at double speed cover 4/60 * 2, about 0.133 s of the clip, which is past its end.
  world_.RunFrames(2);
  EXPECT_FALSE(source_->isPlaying());
}

TEST_F(AudioTest, OneShotsLayerAndStopEndsEverything) {
  auto clip = Constant(0.5f, 22050, 22050, "coin");
  source_->clip = clip;
  source_->Play();
  source_->PlayOneShot(clip, 0.5f);
  source_->PlayOneShot(clip, 0.5f);
  EXPECT_EQ(audio_.mixer().playingCount(), 3);
  ASSERT_EQ(Played().size(), 3u);
  EXPECT_TRUE(Played()[1].oneShot);
  EXPECT_FLOAT_EQ(Played()[1].volume, 0.5f);
  // Stop reaches the one-shots as well as the sound started by Play, so all three voices end.
  source_->Stop();
  EXPECT_EQ(audio_.mixer().playingCount(), 0);
  EXPECT_FALSE(source_->isPlaying());
}

TEST_F(AudioTest, DisablingTheSourceStopsIt) {
  source_->clip = Constant(0.5f, 22050, 22050, "loop");
  source_->loop = true;
  source_->Play();
  // Two seconds, twice the clip's length; without the loop flag it would have ended by now.
  world_.RunFrames(120);
  EXPECT_TRUE(source_->isPlaying());  // looping
  source_->gameObject().SetActive(false);
  EXPECT_FALSE(source_->isPlaying());
  EXPECT_EQ(audio_.mixer().playingCount(), 0);
  // Play on awake: enabling it again starts the clip.
  source_->gameObject().SetActive(true);
  EXPECT_TRUE(source_->isPlaying());
  // Destroying the object ends its sound at once.
  world_.DestroyImmediate(&source_->gameObject());
  // The source went with its object, so the check asks the mixer instead of source_.
  world_.Frame();
  EXPECT_EQ(audio_.mixer().playingCount(), 0);
}

TEST_F(AudioTest, VolumeChangesReachASoundThatIsPlaying) {
  auto clip = Constant(1, 22050, 22050, "hum");
  source_->clip = clip;
  source_->Play();
  source_->volume = 0.25f;
  // The new volume reaches the playing voice during a frame, so one has to run before mixing. The
  // clip is constantly 1, which makes the mixed sample equal to the volume.
  world_.Frame();
  std::vector<float> out(4, 0.0f);
  audio_.mixer().Mix(out.data(), 4, 22050);
  EXPECT_NEAR(out[0], 0.25f, 1e-6);
  source_->mute = true;
  world_.Frame();
  std::fill(out.begin(), out.end(), 0.0f);
  audio_.mixer().Mix(out.data(), 4, 22050);
  EXPECT_FLOAT_EQ(out[0], 0);
}

TEST_F(AudioTest, NothingPlaysWithoutAClipOrASystem) {
  // The fixture's source has no clip yet, so the call starts no voice and leaves no record.
  source_->Play();
  EXPECT_TRUE(Played().empty());
  EXPECT_FALSE(source_->isPlaying());
  Log log;
  log.SetEchoToStderr(false);
  World bare(log);
  auto* lonely = bare.CreateGameObject("Lonely")->AddComponent<AudioSource>();
  lonely->clip = Constant(1, 100);
  lonely->Play();  // no audio system in that world: silently nothing
  EXPECT_FALSE(lonely->isPlaying());
}

TEST(AudioOutputTest, HeadlessIsTheNullOutput) {
  Log log;
  log.SetEchoToStderr(false);
  // The second argument asks for headless output.
  auto out = OpenAudioOutput(log, true);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out->name(), "null");
  EXPECT_FALSE(out->realtime());
}

}  // namespace
}  // namespace ar
