// The render system: the part of the frame that turns the scene into a RenderFrame and hands it
// to a Renderer (GL in a window, the null renderer headless). It runs in the world's EndFrame:
// first the playing particle effects advance by the scaled frame time, then the frame is built
// (live renderers culled against the main camera's view, grouped by mesh + texture + pass into
// instanced batches; the light's shadow map fitted around the near part of the view and the
// casters inside it grouped by mesh; contact blobs, particles, the interface's quads), then
// submitted.
//
// It is also a world service (world.Service<RenderSystem>()): renderers, lights, cameras and
// playing effects link themselves to it when they go live, so a frame touches only those. A
// system made after the scene was built picks up what is already live. Destroy it before its
// world, or let it go first: either order leaves no dangling links.
// Depends on: world.h, render_frame.h, the render components. Main thread only. Builds a frame
// without allocating once the batch table and lists are warm.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/render/draw_list.h"
#include "engine/render/material.h"
#include "engine/render/render_frame.h"
#include "engine/world.h"

namespace ar {

class Camera;
class Light;
class MeshRenderer;
class ParticleSystem;

class RenderSystem final : public WorldSystem {
 public:
  RenderSystem(World& world, Renderer& renderer);
  // On its own null renderer, until a window hands it a real one.
  explicit RenderSystem(World& world);
  ~RenderSystem() override;
  RenderSystem(const RenderSystem&) = delete;
  RenderSystem& operator=(const RenderSystem&) = delete;

  void EndFrame() override;

  World& world() const { return world_; }
  Renderer& renderer() const { return *renderer_; }
  // Headless runs start on the null renderer; the window swaps in the GL one, and puts null
  // back (the built-in null renderer) before the GL one goes away.
  void SetRenderer(Renderer* renderer) { renderer_ = renderer ? renderer : &null_; }

  // The drawable area; the window sets it every frame. Headless it is the 1080 x 1920 reference.
  void SetViewport(const Viewport& v);
  const Viewport& viewport() const { return frame_.viewport; }

  // Where the interface's quads come from: called once per frame with the view's size in
  // pixels, after the scene is built (the UI system's BuildDrawList fits this).
  using UiSource = std::function<const UiDrawList*(Vec2 view_size)>;
  void SetUiSource(UiSource source) { ui_source_ = std::move(source); }

  // The pieces of EndFrame, for tests and benchmarks.
  void SimulateParticles(float dt);
  const RenderFrame& BuildFrame();
  const RenderFrame& frame() const { return frame_; }
  const FrameStats& stats() const { return frame_.stats; }

  Camera* MainCamera() const;
  size_t rendererCount() const { return renderers_.size(); }
  size_t activeEffectCount() const { return effects_.size(); }

  // Called by the components as they go live and stop being live.
  void Link(MeshRenderer* r);
  void Unlink(MeshRenderer* r);
  void Link(Light* l);
  void Unlink(Light* l);
  void Link(Camera* c);
  void Unlink(Camera* c);
  void Link(ParticleSystem* p);
  void Unlink(ParticleSystem* p);

 private:
  struct BatchKey {
    uint64_t mesh = 0;
    uint64_t texture = 0;
    uint8_t pass = 0;
    bool lit = true;
    bool operator==(const BatchKey&) const = default;
  };
  struct KeyHash {
    size_t operator()(const BatchKey& k) const {
      uint64_t h = k.mesh * 0x9E3779B97F4A7C15ull;
      h ^= (k.texture + 0x632BE59BD9B4E019ull) * 0xBF58476D1CE4E5B9ull;
      h ^= static_cast<uint64_t>(k.pass) << 1 | static_cast<uint64_t>(k.lit);
      return static_cast<size_t>(h ^ (h >> 31));
    }
  };
  struct Bucket {
    BatchKey key;
    const Mesh* mesh = nullptr;
    const Texture2D* texture = nullptr;
    std::vector<InstanceData> instances;
    std::vector<float> depths;  // transparent pass: distance along the view, for sorting
    float far_depth = 0;
    int64_t last_used = 0;
    bool merged = false;  // this frame it goes in a merged batch
  };

  template <typename T>
  void LinkTo(std::vector<T*>& list, T* item);
  template <typename T>
  void UnlinkFrom(std::vector<T*>& list, T* item);
  void LinkExisting();

  Bucket& BucketFor(const Mesh* mesh, const Texture2D* texture, RenderPass pass, bool lit);
  void FitShadowMap(const Camera& camera, const Light& light);
  void AddRenderers(const Mat4& view_proj);
  void AddParticles();
  void Assemble();
  void Merge();
  void Emit(const DrawBatch& batch, const Mesh* mesh);
  void BuildUi();
  void Prune();

  World& world_;
  NullRenderer null_;
  Renderer* renderer_;
  UiSource ui_source_;
  Screen screen_;
  RenderFrame frame_;
  int64_t frame_number_ = 0;

  std::vector<MeshRenderer*> renderers_;
  std::vector<Light*> lights_;
  std::vector<Camera*> cameras_;
  std::vector<ParticleSystem*> effects_;

  std::vector<Bucket> buckets_;
  std::unordered_map<BatchKey, uint32_t, KeyHash> bucket_index_;
  std::vector<uint32_t> order_;    // scratch: bucket draw order
  std::vector<uint32_t> sort_;     // scratch: instance order inside a transparent bucket
  std::vector<DrawBatch> merged_;  // scratch: this frame's merged batches
  Vec3 camera_forward_{0, 0, 1};
  float shadow_half_ = 1;  // half the shadow map box's side, in world units
  Mat4 billboard_{1.0f};

  Material default_material_{"Default", Color{0.8f, 0.8f, 0.8f, 1}};
  TexturePtr shadow_texture_;
  TexturePtr spot_texture_;
};

}  // namespace ar
