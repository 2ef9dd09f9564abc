// The built program's window mode end to end: with no display it says so in one line and fails;
// with one (./test provides Xvfb) it draws the window demo and writes a PNG whose pixels show the
// sky (the camera's clear colour) at the top, the lit red crate in the middle and the title text;
// --screenshot-at keeps the frames it lists on a play, a replay and an autoplay; an autoplay
// watched at full speed plays as headless; and the gallery
// pictures every screen, each one the screen its name says.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Our own private copy of the reader, so it cannot clash with the engine's.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string output;
};

// Runs the program with `env` in front; the sanitizers' leak check is off in the child, as the
// GL driver keeps allocations alive until exit on purpose.
Result RunProgram(const std::string& env, const std::string& args) {
  const std::string cmd = env + " ASAN_OPTIONS=detect_leaks=0 '" + AR_TEST_BINARY + "' " + args + " 2>&1";
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 512> buf;
  while (fgets(buf.data(), buf.size(), p)) r.output += buf.data();
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class WindowCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ar_window_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string DataDir() const { return "--data-dir '" + (dir_ / "data").string() + "'"; }
  fs::path dir_;
};

TEST_F(WindowCommand, WithoutADisplayItSaysSoAndFails) {
  const Result r = RunProgram("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", "play " + DataDir());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("no display available (set DISPLAY or use --headless)"), std::string::npos) << r.output;
}

struct Rgb {
  int r, g, b;
};

bool SkipWithoutDisplay() {
  const char* display = std::getenv("DISPLAY");
  return !display || !*display;
}

// A PNG read as RGB; empty when it is not one.
struct Picture {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  static Picture Load(const fs::path& file) {
    Picture p;
    int n = 0;
    unsigned char* data = stbi_load(file.c_str(), &p.w, &p.h, &n, 3);
    if (!data) return p;
    p.px.assign(data, data + static_cast<size_t>(p.w) * static_cast<size_t>(p.h) * 3);
    stbi_image_free(data);
    return p;
  }
  bool empty() const { return px.empty(); }
  Rgb At(int x, int y) const {
    const unsigned char* q = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
    return Rgb{q[0], q[1], q[2]};
  }
  // Distinct colours on a coarse grid: a blank or one-colour frame has a handful.
  size_t Colours() const {
    std::set<int> seen;
    for (int y = 0; y < h; y += 7) {
      for (int x = 0; x < w; x += 7) {
        const Rgb c = At(x, y);
        seen.insert((c.r / 8) << 10 | (c.g / 8) << 5 | (c.b / 8));
      }
    }
    return seen.size();
  }
};

TEST_F(WindowCommand, ScreenshotShowsSkyLitCrateAndTitle) {
  if (SkipWithoutDisplay()) GTEST_SKIP() << "no display (./test runs this under xvfb-run)";
  const fs::path png = dir_ / "shot.png";
  const Result r = RunProgram("", "play --scene WindowDemo " + DataDir() + " --screenshot '" + png.string() + "' --after-frames 10");
  ASSERT_EQ(r.code, 0) << r.output;
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
  ASSERT_TRUE(px) << "the screenshot is not a readable PNG";
  EXPECT_EQ(w, 540);
  EXPECT_EQ(h, 960);
  auto at = [&](int x, int y) {
    const unsigned char* p = px + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
    return Rgb{p[0], p[1], p[2]};
  };

  // The top is the main camera's background colour (0.55, 0.78, 0.95), untouched.
  for (int x : {10, w / 2, w - 10}) {
    const Rgb sky = at(x, 8);
    EXPECT_NEAR(sky.r, 140, 3) << "x " << x;
    EXPECT_NEAR(sky.g, 199, 3) << "x " << x;
    EXPECT_NEAR(sky.b, 242, 3) << "x " << x;
  }
  // The middle is the red crate, lit: clearly red, neither black nor washed out.
  const Rgb crate = at(w / 2, h / 2);
  EXPECT_GT(crate.r, 110);
  EXPECT_LT(crate.g, 70);
  EXPECT_LT(crate.b, 70);
  // Lit, not flat: going up the crate from its front face onto its top, the red gets brighter.
  int darkest = 255, brightest = 0;
  for (int y = h / 2 - 150; y < h / 2 + 60; ++y) {
    const Rgb p = at(w / 2, y);
    if (p.r < 100 || p.g > 80 || p.b > 80) continue;
    darkest = std::min(darkest, p.r);
    brightest = std::max(brightest, p.r);
  }
  EXPECT_GT(brightest - darkest, 30) << "darkest " << darkest << ", brightest " << brightest;

  // The title: white glyph pixels across the title band, with the panel (or sky) between them.
  int white = 0, runs = 0;
  bool in_glyph = false;
  for (int x = 0; x < w; ++x) {
    const Rgb p = at(x, 92);
    const bool is_white = p.r > 235 && p.g > 235 && p.b > 235;
    white += is_white ? 1 : 0;
    if (is_white && !in_glyph) ++runs;
    in_glyph = is_white;
  }
  EXPECT_GT(white, 15);
  EXPECT_GE(runs, 5) << "expected several separate letter strokes";
  stbi_image_free(px);
}

// Each run keeps exactly the frames it lists, named by frame, and they differ from each other
// (the game moved on between them); the replay stops after its last shot with the frames so far
// matching.
TEST_F(WindowCommand, ScreenshotAtKeepsEachListedFrameOfAPlayAReplayAndAnAutoplay) {
  if (SkipWithoutDisplay()) GTEST_SKIP() << "no display (./test runs this under xvfb-run)";
  const fs::path record = dir_ / "run.jsonl";
  const Result recorded = RunProgram("", "play --headless --autoplay --stages 1 " + DataDir() + " --record '" +
                                             record.string() + "'");
  ASSERT_EQ(recorded.code, 0) << recorded.output;
  struct Case {
    std::string name, args, says;
  };
  const std::vector<Case> cases = {
      {"play", "play --scene Game", "screenshot:"},
      {"autoplay", "play --autoplay --stages 1", "stage  1  cleared"},
      {"replay", "play --replay '" + record.string() + "'", "match the recording (stopped after the last screenshot)"},
  };
  for (const Case& c : cases) {
    const fs::path base = dir_ / c.name / "shot.png";
    fs::create_directories(base.parent_path());
    const Result r = RunProgram("", c.args + " " + DataDir() + " --screenshot-at 240,40 --screenshot '" + base.string() + "'");
    EXPECT_EQ(r.code, 0) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << "\n" << r.output;
    std::vector<std::string> files;
    for (const auto& f : fs::directory_iterator(base.parent_path())) files.push_back(f.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"shot_000040.png", "shot_000240.png"})) << c.name;
    const Picture early = Picture::Load(base.parent_path() / "shot_000040.png");
    const Picture late = Picture::Load(base.parent_path() / "shot_000240.png");
    ASSERT_FALSE(early.empty() || late.empty()) << c.name;
    EXPECT_GT(early.Colours(), 20u) << c.name;
    EXPECT_NE(early.px, late.px) << c.name << ": the two frames are the same picture";
  }
}

// Watched at full speed most frames go undrawn, and the run is still exactly the headless one.
TEST_F(WindowCommand, WatchAtFullSpeedPlaysAsHeadless) {
  if (SkipWithoutDisplay()) GTEST_SKIP() << "no display (./test runs this under xvfb-run)";
  auto stage_lines = [](const std::string& out) {
    std::string lines;
    size_t at = 0;
    while ((at = out.find("\nstage ", at)) != std::string::npos) {
      const size_t end = out.find('\n', at + 1);
      lines += out.substr(at + 1, end - at);
      at = end;
    }
    return lines;
  };
  const Result headless = RunProgram("", "play --headless --autoplay --stages 1-2 --seed 3 " + DataDir());
  ASSERT_EQ(headless.code, 0) << headless.output;
  const Result watched = RunProgram("", "play --autoplay --watch --speed max --stages 1-2 --seed 3 " + DataDir());
  ASSERT_EQ(watched.code, 0) << watched.output;
  EXPECT_NE(stage_lines(headless.output).find("stage  2  cleared"), std::string::npos) << headless.output;
  EXPECT_EQ(stage_lines(watched.output), stage_lines(headless.output));
}

TEST_F(WindowCommand, ScreenshotAtRefusesWhatItCannotDo) {
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"play --screenshot-at 10,x", "expects frame numbers from 1 to 100000000"},
      {"play --screenshot-at 0", "expects frame numbers"},
      {"play --screenshot-at ''", "expects frame numbers"},
      {"play --screenshot-at 10, --screenshot a.png", "expects frame numbers"},
      {"play --screenshot-at 10 --after-frames 5", "takes no --after-frames"},
      {"play --headless --screenshot-at 10", "--screenshot-at needs a window"},
      {"play --headless --autoplay --screenshot-at 10", "--screenshot-at needs a window"},
      {"play --autoplay", "add --headless"},
      {"play --headless --autoplay --speed max", "--speed takes 'max', with --watch"},
      {"play --autoplay --watch --speed 2", "--speed takes 'max', with --watch"},
  };
  for (const auto& c : cases) {
    const Result r = RunProgram("", std::string(c.args) + " " + DataDir());
    EXPECT_EQ(r.code, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
  }
}

// The gallery of two stages (a treasure and a tower): every picture is there, not blank, and the
// screen its name says, by what the gallery saw on it (its scene, the runner's state, the texts on
// screen) and a few pixels of the screens whose look is fixed here (the consent form, the test ad).
TEST_F(WindowCommand, GalleryPicturesEveryScreenAsTheRightScreen) {
  if (SkipWithoutDisplay()) GTEST_SKIP() << "no display (./test runs this under xvfb-run)";
  const fs::path out = dir_ / "gallery";
  const Result r = RunProgram("", "gallery --stages 1-2 " + DataDir() + " --out '" + out.string() + "'");
  ASSERT_EQ(r.code, 0) << r.output;
  std::ifstream in(out / "gallery.json");
  const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(manifest.is_object() && manifest["shots"].is_array()) << "gallery.json is not a manifest";

  struct Expect {
    std::string scene;
    std::set<std::string> runner;  // any of these; empty: not checked
    std::string text;              // on screen; empty: not checked
  };
  const std::set<std::string> during_run = {"Run", "Hit"};
  const std::set<std::string> finale = {"Ending1", "Ending2", "Finish", "Auto"};
  const std::map<std::string, Expect> expected = {
      {"splash", {"Splash", {}, ""}},
      {"consent", {"Game", {"Ready"}, "We value your privacy"}},
      {"consent_options", {"Game", {"Ready"}, "Manage your choices"}},
      {"start_panel", {"Game", {"Ready"}, ""}},
      {"settings", {"Game", {"Ready"}, ""}},
      {"upgrades", {"Game", {"Ready"}, ""}},
      {"upgrade_bought", {"Game", {"Ready"}, ""}},
      {"shop_page1", {"Game", {"Ready"}, ""}},
      {"shop_page2", {"Game", {"Ready"}, ""}},
      {"rewarded_unlock", {"Game", {"Ready"}, "Test Rewarded Ad"}},
      {"shop_unlocked", {"Game", {"Ready"}, ""}},
      {"stage01_early", {"Game", during_run, ""}},
      {"stage01_mid", {"Game", during_run, ""}},
      {"stage01_goal", {"Game", finale, ""}},
      {"stage01_cashin", {"Game", finale, ""}},
      {"stage01_end", {"Game", {"Finish"}, "STAGE CLEAR!"}},
      {"stage02_cashin", {"Game", {"Finish"}, ""}},
      {"result_confetti", {"Game", {}, "STAGE CLEAR!"}},
      {"result_cleared", {"Game", {}, "STAGE CLEAR!"}},
      {"result_failed", {"Game", {}, "FAILED"}},
      {"toolkit_test_panel", {"LumoraTest", {}, ""}},
  };
  std::set<std::string> seen;
  for (const auto& shot : manifest["shots"]) {
    const std::string name = shot.value("name", "");
    seen.insert(name);
    const auto e = expected.find(name);
    if (e == expected.end()) continue;
    EXPECT_EQ(shot.value("scene", ""), e->second.scene) << name;
    if (!e->second.runner.empty()) {
      EXPECT_TRUE(e->second.runner.count(shot.value("runner", ""))) << name << ": " << shot;
    }
    if (!e->second.text.empty()) {
      bool shown = false;
      for (const auto& t : shot["texts"]) shown = shown || t.get<std::string>().find(e->second.text) != std::string::npos;
      EXPECT_TRUE(shown) << name << " does not show \"" << e->second.text << "\"";
    }
    const Picture p = Picture::Load(out / shot.value("file", ""));
    ASSERT_FALSE(p.empty()) << name << ": no readable PNG";
    EXPECT_EQ(p.w, 540) << name;
    EXPECT_EQ(p.h, 960) << name;
    EXPECT_GT(p.Colours(), 12u) << name << " is blank";
  }
  for (const auto& [name, e] : expected) EXPECT_TRUE(seen.count(name)) << name << " is missing";

  // The tower's cash-in is kept once the climb is over: the runner stands on the top block of the
  // staircase its train raised, not by the podium on its way there. (What a train is worth in
  // blocks is the finale tests' to say.)
  for (const auto& shot : manifest["shots"]) {
    if (shot.value("name", "") != "stage02_cashin") continue;
    const int blocks = shot.value("carts_at_line", 0);
    EXPECT_GE(blocks, 1) << "the autopilot brought no train to the tower: " << shot;
    EXPECT_NEAR(shot.value("height", 0.0), 5.0 * (blocks - 1) + 7, 0.3) << shot;
  }

  // The consent form: a white card over the dimmed game with its two blue buttons side by side.
  const Picture consent = Picture::Load(out / "consent.png");
  ASSERT_FALSE(consent.empty());
  const Rgb card = consent.At(498, 400);
  EXPECT_TRUE(card.r > 240 && card.g > 240 && card.b > 240) << card.r << "," << card.g << "," << card.b;
  for (int x : {70, 470}) {
    const Rgb b = consent.At(x, 655);
    EXPECT_TRUE(b.b > 200 && b.r < 80) << "x " << x << ": " << b.r << "," << b.g << "," << b.b;
  }
  const Rgb dim = consent.At(8, 940);
  EXPECT_LT(dim.r + dim.g + dim.b, 3 * 110) << "the game behind the form is not dimmed";
  // The rewarded test ad covers the screen in its dark blue with the yellow countdown.
  const Picture ad = Picture::Load(out / "rewarded_unlock.png");
  ASSERT_FALSE(ad.empty());
  const Rgb back = ad.At(40, 480);
  EXPECT_LT(back.r + back.g + back.b, 3 * 60);
  // The sheets are there, wider than one picture.
  for (const char* sheet : {"sheet_screens.png", "sheet_stages_01-02.png"}) {
    const Picture s = Picture::Load(out / sheet);
    EXPECT_FALSE(s.empty()) << sheet;
    EXPECT_GT(s.w, 540) << sheet;
  }
}

}  // namespace
