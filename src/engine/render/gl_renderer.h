// The OpenGL ES 3.0 renderer: draws a RenderFrame into the current context. Meshes are uploaded
// once per Mesh::id(), textures once per Texture2D id and version; every batch is one instanced
// draw (per-instance matrix, colour and uv transform streamed in one buffer per frame); the
// interface's quads go on top through one orthographic quad batcher.
// A frame: the casters into the light's shadow map (a depth texture), the 3D view into a
// multisampled target that is then resolved into the window, and the interface straight into
// the window, so multisampling never touches it. Lighting: one directional light with its shadow,
// soft highlights and a sky-and-floor ambient, added up in linear space, and distance fog
// towards the clear colour. Only what GLES 3.0 (and so WebGL 2) has; each part falls back to
// plain drawing where the GL refuses it.
// Depends on: render_frame.h, gl_api.h (GL is only ever touched in gl_renderer.cpp). Main thread,
// with the context current. Needs a context: construct it after the window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/gl_api.h"
#include "engine/render/render_frame.h"

namespace ar {

struct GlQuality {
  int samples = 4;          // multisampling of the 3D view; fewer where the GL offers fewer, 0: none
  bool shadow_map = true;   // the light's shadows; off: only the frame's contact blobs
  bool shading = true;      // linear light, highlights, sky-and-floor ambient and fog; off: plain Lambert
  int shadow_texels = 2048; // along each side of the shadow map
  // The look before any of these (benchmarks compare against it).
  static GlQuality Plain() { return {0, false, false}; }
  // The look this build draws by default. In the browser WebGL is often drawn in software (by
  // phones' browsers too), where multisampling and a large shadow map cost most of a frame: there
  // the 3D view has no multisampling and the shadow map a quarter of the texels.
  static GlQuality ForPlatform();
};

class GlRenderer final : public Renderer {
 public:
  // Loads GL through `loader` and builds the shaders; null with `error` set on failure.
  static std::unique_ptr<GlRenderer> Create(gl::ProcLoader loader, std::string& error,
                                            const GlQuality& quality = GlQuality::ForPlatform());
  ~GlRenderer() override;

  const char* name() const override { return "gles3"; }
  void Draw(const RenderFrame& frame) override;
  bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) override;
  int shadowMapTexels() const override { return quality_.shadow_texels; }

  // Waits until the GPU has finished everything submitted (benchmarks).
  void Finish();

  // "OpenGL ES 3.2 Mesa ... / llvmpipe"
  const std::string& description() const { return description_; }
  size_t cachedMeshes() const { return meshes_.size(); }
  size_t cachedTextures() const { return textures_.size(); }
  // What the GL granted: samples of the 3D view (0: drawn straight into the window) and the
  // shadow map's size in texels (0: none).
  int samples() const { return samples_; }
  int shadowMapSize() const { return shadow_size_; }

 private:
  GlRenderer() = default;
  bool Init(gl::ProcLoader loader, std::string& error);
  void InitShadowMap(int size);
  bool EnsureSceneTarget(int width, int height);
  void DropSceneTarget();

  struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei index_count = 0;
    int64_t last_used = 0;
  };
  struct GpuTexture {
    GLuint tex = 0;
    uint32_t version = 0;
    int64_t last_used = 0;
  };
  GpuMesh& MeshFor(const Mesh& mesh);
  GLuint TextureFor(const Texture2D* texture);
  GpuMesh& BindInstances(const DrawBatch& b);
  void DrawBatch3D(const DrawBatch& b);
  void DrawShadowMap(const RenderFrame& frame);
  void Draw3D(const RenderFrame& frame);
  void DrawUi(const RenderFrame& frame);
  void Evict();

  gl::Api gl_;
  std::string description_;
  GLuint mesh_program_ = 0;
  GLint u_view_proj_ = -1, u_texture_ = -1, u_to_light_ = -1, u_light_color_ = -1, u_ambient_ = -1, u_lit_ = -1;
  GLint u_light_view_proj_ = -1, u_shadow_bias_ = -1, u_shadow_map_ = -1, u_shadow_on_ = -1, u_shadow_strength_ = -1,
        u_shadow_texel_ = -1, u_shadow_fade_ = -1, u_camera_ = -1, u_specular_ = -1, u_fog_color_ = -1, u_fog_ = -1;
  GLuint depth_program_ = 0;
  GLint u_depth_view_proj_ = -1;
  GlQuality quality_;
  int shadow_size_ = 0;
  GLuint shadow_tex_ = 0, shadow_fbo_ = 0;
  bool shadow_drawn_ = false;  // this frame's map holds casters
  bool shadow_failed_ = false;
  bool scene_checked_ = false;  // the first resolve into the window went through
  int samples_ = 0;
  GLenum scene_format_ = GL_RGBA8;
  GLuint scene_fbo_ = 0, scene_color_ = 0, scene_depth_ = 0;
  int scene_width_ = 0, scene_height_ = 0;
  GLuint ui_program_ = 0;
  GLint u_ui_screen_ = -1, u_ui_texture_ = -1, u_ui_coverage_ = -1;
  GLuint instance_vbo_ = 0;
  size_t instance_capacity_ = 0;
  GLuint ui_vao_ = 0, ui_vbo_ = 0, ui_ibo_ = 0;
  GLuint merged_vao_ = 0, merged_vbo_ = 0, merged_ibo_ = 0;
  size_t ui_quad_capacity_ = 0;
  GLuint white_ = 0;
  std::vector<float> ui_vertices_;
  std::unordered_map<uint64_t, GpuMesh> meshes_;
  std::unordered_map<uint64_t, GpuTexture> textures_;
  int64_t frame_ = 0;
  Viewport last_viewport_;
};

}  // namespace ar
