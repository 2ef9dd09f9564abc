// The real window on top of an App's world, for every run that shows the game: the SDL window,
// the GL renderer drawing through the world's render system, the interface's draw list, and
// PNG captures of the frame just drawn. `play` in the window, its replay, the window autoplay and
// the gallery all draw through one of these.
//
//   std::unique_ptr<WindowView> view = WindowView::Open(*app.world, 540, 960, error);
//   view->BeforeFrame(/*draw=*/true);  // window events, viewport, GL or no drawing
//   app.world->Frame();                // draws in the render system's EndFrame
//   view->Capture("shot.png", error);   // the frame just drawn
//   view->Present();
//
// A frame that is not drawn goes to the null renderer: the world runs exactly as it would, only
// the pixels are skipped, so a run that captures a few moments costs little more than headless.
// Main thread only. Teardown detaches from the world (which must still exist).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ar {
class GlRenderer;
class RenderSystem;
class UiSystem;
class Window;
class World;
}  // namespace ar

namespace ar::app {

// The frames `--screenshot-at` names, and the files they go to: PATH's stem, an underscore and
// the frame number beside PATH ("shots/run.png" at frame 120 is "shots/run_000120.png").
struct ShotPlan {
  std::vector<int64_t> frames;  // ascending, no repeats
  std::string base;             // the --screenshot PATH

  // "60,300,900" (whole numbers from 1 to 100,000,000, in any order, repeats folded). False with
  // `error` saying why.
  static bool Parse(const std::string& text, std::vector<int64_t>& out, std::string& error);
  std::string PathFor(int64_t frame) const;
  bool empty() const { return frames.empty(); }
  bool Due(int64_t frame) const;
  int64_t last() const { return frames.empty() ? 0 : frames.back(); }
};

class WindowView {
 public:
  // Null with `error` (one line) when there is no display or no GL.
  static std::unique_ptr<WindowView> Open(World& world, int width, int height, std::string& error);
  ~WindowView();
  WindowView(const WindowView&) = delete;
  WindowView& operator=(const WindowView&) = delete;

  Window& window() { return *window_; }
  RenderSystem& render() { return *render_; }
  UiSystem& ui() { return *ui_; }
  std::string description() const;

  // Drains the window's events into `events_to` (the shown world, or a stand-in that swallows
  // them) and picks the renderer for the coming frame.
  void BeforeFrame(World& events_to, bool draw);
  // Writes the frame just drawn as a PNG; false with `error` naming the file.
  bool Capture(const std::string& path, std::string& error);
  // The last capture's pixels (RGBA rows top to bottom) and size.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  int shotWidth() const { return shot_width_; }
  int shotHeight() const { return shot_height_; }
  void Present();

 private:
  WindowView() = default;

  World* world_ = nullptr;
  std::unique_ptr<Window> window_;
  std::unique_ptr<GlRenderer> gl_;
  std::unique_ptr<UiSystem> own_ui_;
  std::unique_ptr<RenderSystem> own_render_;
  UiSystem* ui_ = nullptr;
  RenderSystem* render_ = nullptr;
  std::vector<uint8_t> pixels_;
  int shot_width_ = 0;
  int shot_height_ = 0;
};

// Writes `view`'s frame to `path` and prints the screenshot line (size, frame, draw calls) on
// stdout; false with `error` saying why.
bool CaptureShot(WindowView& view, const std::string& path, int64_t frame, std::string& error);

}  // namespace ar::app
