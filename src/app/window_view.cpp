/*
 * Connects a world to a real window and names the screenshots a run takes. Open builds the window,
 * then the GL renderer on the window's loader, then links the world's interface and render
 * systems, making its own where the world has none. From then on BeforeFrame chooses for each
 * frame between the GL renderer and no renderer, and Capture reads back what was drawn into a
 * buffer the view keeps. The destructor undoes the links while the renderer still exists.
 */
#include "app/window_view.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "app/identity.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/render_system.h"
#include "engine/render/screenshot.h"
#include "engine/render/window.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"

namespace ar::app {

namespace {
constexpr int64_t kMaxShotFrame = 100'000'000;
}

bool ShotPlan::Parse(const std::string& text, std::vector<int64_t>& out, std::string& error) {
  out.clear();
  size_t at = 0;
  // The bound is inclusive so that an empty text or a trailing comma still yields one last empty
  // item, which is refused. With "60," the second pass starts at 3, the text's size, and fails.
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    // The end check refuses leftovers such as "12x", and ec covers numbers too big for 64 bits. On
    // failure `out` keeps the items read so far.
    if (item.empty() || ec != std::errc() || end != item.data() + item.size() || v < 1 || v > kMaxShotFrame) {
      error = "--screenshot-at expects frame numbers from 1 to 100000000 separated by commas, got '" + text + "'";
      return false;
    }
    out.push_back(v);
    at = comma + 1;
  }
  // Due does a binary search, so the order matters: "300,60,60" becomes 60, 300.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

std::string ShotPlan::PathFor(int64_t frame) const {
  const std::filesystem::path p(base);
  char number[32];
  // Six digits are a minimum: frame 1234567 keeps all seven.
  std::snprintf(number, sizeof number, "_%06lld", static_cast<long long>(frame));
  const std::string ext = p.has_extension() ? p.extension().string() : std::string(".png");
  return (p.parent_path() / (p.stem().string() + number + ext)).string();
}

bool ShotPlan::Due(int64_t frame) const { return std::binary_search(frames.begin(), frames.end(), frame); }

std::unique_ptr<WindowView> WindowView::Open(World& world, int width, int height, std::string& error) {
  std::unique_ptr<WindowView> v(new WindowView());
  WindowOptions wo;
  wo.width = width;
  wo.height = height;
  wo.title = kWindowTitle;
  v->window_ = Window::Open(wo, error);
  // Giving up here or below leaves render_ null, which tells the destructor that nothing was
  // linked yet.
  if (!v->window_) return nullptr;
  v->gl_ = GlRenderer::Create(v->window_->procLoader(), error);
  if (!v->gl_) return nullptr;
  v->world_ = &world;
  // The interface and the renderer join before a scene loads, so its canvases and renderers find
  // them as they wake.
  v->ui_ = world.Service<UiSystem>();
  if (!v->ui_) {
    v->own_ui_ = std::make_unique<UiSystem>(world);
    v->ui_ = v->own_ui_.get();
  }
  // A session may already have given the world a (null) render system: draw through it.
  v->render_ = world.Service<RenderSystem>();
  if (v->render_) {
    v->render_->SetRenderer(v->gl_.get());
  } else {
    v->own_render_ = std::make_unique<RenderSystem>(world, *v->gl_);
    v->render_ = v->own_render_.get();
  }
  UiSystem* ui = v->ui_;
  // The source holds the interface system's pointer, not the view, so it must be cleared before
  // that system goes.
  v->render_->SetUiSource([ui](Vec2 size) { return &ui->BuildDrawList(size); });
  v->render_->SetViewport(v->window_->viewport());
  return v;
}

WindowView::~WindowView() {
  if (!render_) return;
  // The render system may belong to the world and outlive this view, so it must drop its pointers
  // to the interface and to gl_ first. Members then go in reverse order, the GL renderer before
  // its window.
  render_->SetUiSource(nullptr);
  render_->SetRenderer(nullptr);
  own_render_.reset();
  own_ui_.reset();
}

std::string WindowView::description() const {
  return gl_->description() + " (video driver " + window_->videoDriver() + ")";
}

void WindowView::BeforeFrame(World& events_to, bool draw) {
  window_->PumpEvents(events_to);
  // Read after the events are pumped, so a size change they bring counts for the coming frame.
  render_->SetViewport(window_->viewport());
  render_->SetRenderer(draw ? gl_.get() : nullptr);
}

bool WindowView::Capture(const std::string& path, std::string& error) {
  if (!gl_->ReadPixels(pixels_, shot_width_, shot_height_)) {
    error = "cannot read the frame back for the screenshot";
    return false;
  }
  return WritePng(path, pixels_, shot_width_, shot_height_, error);
}

void WindowView::Present() { window_->Present(); }

bool CaptureShot(WindowView& view, const std::string& path, int64_t frame, std::string& error) {
  if (!view.Capture(path, error)) return false;
  const FrameStats& s = view.render().stats();
  std::printf("screenshot: %s (%dx%d) after %lld frames, %d draw calls, %lld triangles\n", path.c_str(),
              view.shotWidth(), view.shotHeight(), static_cast<long long>(frame),
              s.draw_calls, static_cast<long long>(s.triangles));
  return true;
}

}  // namespace ar::app
