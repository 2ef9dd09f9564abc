// The OpenGL ES 3.0 renderer: draws a RenderFrame into the current context. Meshes are uploaded
// once per Mesh::id(), textures once per Texture2D id and version; every batch is one instanced
// draw (per-instance matrix, colour and uv transform streamed in one buffer per frame); the
// interface's quads go on top through one orthographic quad batcher.
// Lighting: one directional light (Lambert) plus ambient, in world space.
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

class GlRenderer final : public Renderer {
 public:
  // Loads GL through `loader` and builds the shaders; null with `error` set on failure.
  static std::unique_ptr<GlRenderer> Create(gl::ProcLoader loader, std::string& error);
  ~GlRenderer() override;

  const char* name() const override { return "gles3"; }
  void Draw(const RenderFrame& frame) override;
  bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) override;

  // Waits until the GPU has finished everything submitted (benchmarks).
  void Finish();

  // "OpenGL ES 3.2 Mesa ... / llvmpipe"
  const std::string& description() const { return description_; }
  size_t cachedMeshes() const { return meshes_.size(); }
  size_t cachedTextures() const { return textures_.size(); }

 private:
  GlRenderer() = default;
  bool Init(gl::ProcLoader loader, std::string& error);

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
  void Draw3D(const RenderFrame& frame);
  void DrawUi(const RenderFrame& frame);
  void Evict();

  gl::Api gl_;
  std::string description_;
  GLuint mesh_program_ = 0;
  GLint u_view_proj_ = -1, u_texture_ = -1, u_to_light_ = -1, u_light_color_ = -1, u_ambient_ = -1, u_lit_ = -1;
  GLuint ui_program_ = 0;
  GLint u_ui_screen_ = -1, u_ui_texture_ = -1, u_ui_alpha_ = -1;
  GLuint instance_vbo_ = 0;
  size_t instance_capacity_ = 0;
  GLuint ui_vao_ = 0, ui_vbo_ = 0, ui_ibo_ = 0;
  size_t ui_quad_capacity_ = 0;
  GLuint white_ = 0;
  std::vector<float> ui_vertices_;
  std::unordered_map<uint64_t, GpuMesh> meshes_;
  std::unordered_map<uint64_t, GpuTexture> textures_;
  int64_t frame_ = 0;
  Viewport last_viewport_;
};

}  // namespace ar
