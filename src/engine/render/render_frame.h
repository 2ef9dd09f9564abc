// One frame's worth of drawing, as plain data: the camera, the light, instanced batches of
// mesh + texture in draw order, and the interface's quads. The render system builds it from the
// scene every frame (headless too, so draw calls and triangles can be counted without a window);
// a Renderer turns it into pixels. Also the Renderer interface and the null renderer.
// Depends on: math.h, mesh.h, draw_list.h. No GL here.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/render/draw_list.h"
#include "engine/render/mesh.h"

namespace ar {

// The game's view inside the drawable surface: the largest 9:16 rectangle, centred. x, y from
// the bottom left (GL convention), in drawable pixels.
struct Viewport {
  int x = 0;
  int y = 0;
  int width = 1080;
  int height = 1920;
  int surface_width = 1080;
  int surface_height = 1920;
  bool operator==(const Viewport&) const = default;
};

// Published as a world service (world.Service<Screen>()) by the render system: the size of the
// game's view in pixels, which the interface scales its 1080 x 1920 reference canvas to.
struct Screen {
  int width = 1080;
  int height = 1920;
};

// Largest centred rectangle of aspect 9:16 inside a surface.
Viewport FitPortrait(int surface_width, int surface_height);

// Per instance: where, what colour, and the main texture's tiling (xy) and offset (zw).
struct InstanceData {
  Mat4 model{1.0f};
  Color color;
  Vec4 uv_transform{1, 1, 0, 0};
};
static_assert(sizeof(InstanceData) == 96, "the GL renderer streams this layout as is");

enum class RenderPass : uint8_t {
  Opaque,       // depth tested and written
  Shadow,       // blended onto the ground, depth tested, not written
  Transparent,  // blended, back to front
  Caster,       // depth only, into the light's shadow map (RenderFrame::caster_batches)
};

// Small meshes with few instances, already placed in the world: many kinds of them go in one draw
// instead of one each. The transform, colour and uv tiling are baked into each vertex.
struct MergedVertex {
  Vec3 position;
  Vec3 normal;  // not normalised; the shader does that
  Vec2 uv;
  Color color;
};
static_assert(sizeof(MergedVertex) == 48, "the GL renderer streams this layout as is");

// A mesh's instances, or (mesh null) a range of RenderFrame::merged_indices.
struct DrawBatch {
  const Mesh* mesh = nullptr;
  const Texture2D* texture = nullptr;  // null: plain white
  RenderPass pass = RenderPass::Opaque;
  bool lit = true;
  uint32_t first_instance = 0;
  uint32_t instance_count = 0;
  uint32_t first_index = 0;  // merged batches
  uint32_t index_count = 0;
};

// The directional light's shadow map: an orthographic box along the light around the part of the
// view nearest the camera, and how much direct light a full shadow takes away.
struct ShadowMapView {
  bool enabled = false;
  Mat4 view_proj{1.0f};  // world to the light's clip space (x, y, z in -1 ... 1)
  int size = 2048;       // texels along each side; the box is snapped to whole texels
  float strength = 0.0f;
  float texel = 0.0f;    // world size of one texel, for the receivers' bias
  // Shadows fade out from fade_start to `distance` from the camera, where the box ends.
  float fade_start = 0.0f;
  float distance = 0.0f;
};

// Interface quads in order, drawn at once: plain colours, text from one coverage texture (a font
// atlas) and images from one colour texture can share a batch; a batch ends where a quad needs
// another texture of a kind the batch already holds.
struct UiBatch {
  uint32_t first_quad = 0;
  uint32_t quad_count = 0;
  const Texture2D* texture = nullptr;        // the images' texture; null: none yet
  const Texture2D* alpha_texture = nullptr;  // the text's coverage texture; null: none yet
};

struct FrameStats {
  int draw_calls = 0;   // 3D batches + shadow-map batches + interface batches
  int batches_3d = 0;
  int caster_batches = 0;  // the shadow map's pass, one per caster mesh
  int casters = 0;
  int ui_batches = 0;
  int64_t triangles = 0;
  int instances = 0;     // mesh instances drawn (renderers, particles, shadows)
  int merged = 0;        // mesh kinds drawn inside merged batches instead of on their own
  int culled = 0;        // renderers outside the view
  int shadows = 0;       // blob shadows
  int particles = 0;
  int ui_quads = 0;
};

struct RenderFrame {
  Viewport viewport;
  bool has_camera = false;
  Mat4 view{1.0f};
  Mat4 projection{1.0f};
  Vec3 camera_position{0, 0, 0};
  Color clear_color = Color::Black();
  // Direction towards the light (unit), the light's colour times intensity, and the ambient term.
  Vec3 to_light{0, 1, 0};
  Color light_color = Color::White();
  Color ambient{0.4f, 0.4f, 0.4f, 1};
  float light_intensity = 1.0f;  // the part of light_color that is intensity, not colour
  float specular = 0.0f;
  // Distance fog from the camera towards the clear colour: none before `fog_start`, all of it at
  // `fog_end`; off when fog_end <= fog_start.
  float fog_start = 0.0f;
  float fog_end = 0.0f;
  ShadowMapView shadow;

  std::vector<DrawBatch> caster_batches;  // into the shadow map, before anything else
  std::vector<MergedVertex> merged_vertices;
  std::vector<uint32_t> merged_indices;

  std::vector<DrawBatch> batches;  // in draw order: opaque, shadows, transparent
  std::vector<InstanceData> instances;
  const UiDrawList* ui = nullptr;
  std::vector<UiBatch> ui_batches;
  FrameStats stats;

  void Clear();
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual const char* name() const = 0;
  virtual void Draw(const RenderFrame& frame) = 0;
  // The last drawn view as RGBA8, rows top to bottom. False when nothing can be read (headless).
  virtual bool ReadPixels(std::vector<uint8_t>& /*rgba*/, int& /*width*/, int& /*height*/) { return false; }
  // Texels along each side of the light's shadow map this renderer draws into; the box is fitted
  // and snapped to them.
  virtual int shadowMapTexels() const { return ShadowMapView{}.size; }
};

// Headless: draws nothing, remembers what it was given.
class NullRenderer final : public Renderer {
 public:
  const char* name() const override { return "null"; }
  void Draw(const RenderFrame& frame) override {
    ++frames_;
    last_stats_ = frame.stats;
  }
  int framesDrawn() const { return frames_; }
  const FrameStats& lastStats() const { return last_stats_; }

 private:
  int frames_ = 0;
  FrameStats last_stats_;
};

}  // namespace ar
