// The built program's window mode end to end: with no display it says so in one line and fails;
// with one (./test provides Xvfb) it draws the window demo and writes a PNG whose pixels show the
// sky (the camera's clear colour) at the top, the lit red crate in the middle and the title text.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

TEST_F(WindowCommand, ScreenshotShowsSkyLitCrateAndTitle) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display (./test runs this under xvfb-run)";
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

}  // namespace
