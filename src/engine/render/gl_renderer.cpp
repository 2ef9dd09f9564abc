#include "engine/render/gl_renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ar {

namespace {

constexpr const char* kMeshVertex = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_model0;
layout(location = 4) in vec4 a_model1;
layout(location = 5) in vec4 a_model2;
layout(location = 6) in vec4 a_model3;
layout(location = 7) in vec4 a_color;
layout(location = 8) in vec4 a_uv_transform;
uniform mat4 u_view_proj;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
void main() {
  mat4 model = mat4(a_model0, a_model1, a_model2, a_model3);
  mat3 m = mat3(model);
  // The cofactor matrix is the inverse transpose up to scale: right for non-uniform scaling
  // (stretched shelves and boxes) at the cost of three cross products instead of an inverse.
  mat3 cof = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
  v_normal = cof * a_normal;
  v_uv = a_uv * a_uv_transform.xy + a_uv_transform.zw;
  v_color = a_color;
  gl_Position = u_view_proj * model * vec4(a_position, 1.0);
}
)";

// highp: the floor's texture offset grows without bound while it scrolls.
constexpr const char* kMeshFragment = R"(#version 300 es
precision highp float;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_texture;
uniform vec3 u_to_light;
uniform vec3 u_light_color;
uniform vec3 u_ambient;
uniform float u_lit;
out vec4 o_color;
void main() {
  // Mesh uvs have v up; texture rows are stored top first.
  vec4 base = texture(u_texture, vec2(v_uv.x, 1.0 - v_uv.y)) * v_color;
  vec3 rgb = base.rgb;
  if (u_lit > 0.5) {
    vec3 n = normalize(v_normal);
    rgb *= u_ambient + u_light_color * max(dot(n, u_to_light), 0.0);
  }
  o_color = vec4(rgb, base.a);
}
)";

constexpr const char* kUiVertex = R"(#version 300 es
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = vec4(a_position.x / u_screen.x * 2.0 - 1.0, 1.0 - a_position.y / u_screen.y * 2.0, 0.0, 1.0);
}
)";

constexpr const char* kUiFragment = R"(#version 300 es
precision mediump float;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_texture;
uniform float u_alpha_texture;
out vec4 o_color;
void main() {
  vec4 t = texture(u_texture, v_uv);
  o_color = u_alpha_texture > 0.5 ? vec4(v_color.rgb, v_color.a * t.r) : t * v_color;
}
)";

constexpr int64_t kEvictAfterFrames = 600;
constexpr GLsizei kInstanceStride = sizeof(InstanceData);
constexpr int kUiFloatsPerVertex = 8;

GLuint Compile(const gl::Api& gl, GLenum type, const char* src, std::string& error) {
  GLuint s = gl.glCreateShader(type);
  gl.glShaderSource(s, 1, &src, nullptr);
  gl.glCompileShader(s);
  GLint ok = 0;
  gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    gl.glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = std::string("shader does not compile: ") + log;
    gl.glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Link(const gl::Api& gl, const char* vs_src, const char* fs_src, std::string& error) {
  GLuint vs = Compile(gl, GL_VERTEX_SHADER, vs_src, error);
  if (!vs) return 0;
  GLuint fs = Compile(gl, GL_FRAGMENT_SHADER, fs_src, error);
  if (!fs) {
    gl.glDeleteShader(vs);
    return 0;
  }
  GLuint p = gl.glCreateProgram();
  gl.glAttachShader(p, vs);
  gl.glAttachShader(p, fs);
  gl.glLinkProgram(p);
  gl.glDeleteShader(vs);
  gl.glDeleteShader(fs);
  GLint ok = 0;
  gl.glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    gl.glGetProgramInfoLog(p, sizeof log, nullptr, log);
    error = std::string("shader program does not link: ") + log;
    gl.glDeleteProgram(p);
    return 0;
  }
  return p;
}

const void* Offset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

}  // namespace

std::unique_ptr<GlRenderer> GlRenderer::Create(gl::ProcLoader loader, std::string& error) {
  std::unique_ptr<GlRenderer> r(new GlRenderer());
  if (!r->Init(loader, error)) return nullptr;
  return r;
}

bool GlRenderer::Init(gl::ProcLoader loader, std::string& error) {
  const char* missing = nullptr;
  if (!gl::Load(gl_, loader, &missing)) {
    error = std::string("the OpenGL ES 3.0 function ") + (missing ? missing : "?") + " is not available";
    gl_ = {};
    return false;
  }
  auto str = [this](GLenum e) {
    const GLubyte* s = gl_.glGetString(e);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  description_ = str(GL_VERSION) + " / " + str(GL_RENDERER);

  mesh_program_ = Link(gl_, kMeshVertex, kMeshFragment, error);
  if (!mesh_program_) return false;
  ui_program_ = Link(gl_, kUiVertex, kUiFragment, error);
  if (!ui_program_) return false;
  u_view_proj_ = gl_.glGetUniformLocation(mesh_program_, "u_view_proj");
  u_texture_ = gl_.glGetUniformLocation(mesh_program_, "u_texture");
  u_to_light_ = gl_.glGetUniformLocation(mesh_program_, "u_to_light");
  u_light_color_ = gl_.glGetUniformLocation(mesh_program_, "u_light_color");
  u_ambient_ = gl_.glGetUniformLocation(mesh_program_, "u_ambient");
  u_lit_ = gl_.glGetUniformLocation(mesh_program_, "u_lit");
  u_ui_screen_ = gl_.glGetUniformLocation(ui_program_, "u_screen");
  u_ui_texture_ = gl_.glGetUniformLocation(ui_program_, "u_texture");
  u_ui_alpha_ = gl_.glGetUniformLocation(ui_program_, "u_alpha_texture");

  gl_.glGenBuffers(1, &instance_vbo_);

  gl_.glGenVertexArrays(1, &ui_vao_);
  gl_.glGenBuffers(1, &ui_vbo_);
  gl_.glGenBuffers(1, &ui_ibo_);
  gl_.glBindVertexArray(ui_vao_);
  gl_.glBindBuffer(GL_ARRAY_BUFFER, ui_vbo_);
  gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ui_ibo_);
  const GLsizei ui_stride = kUiFloatsPerVertex * sizeof(float);
  gl_.glEnableVertexAttribArray(0);
  gl_.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, ui_stride, Offset(0));
  gl_.glEnableVertexAttribArray(1);
  gl_.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, ui_stride, Offset(2 * sizeof(float)));
  gl_.glEnableVertexAttribArray(2);
  gl_.glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, ui_stride, Offset(4 * sizeof(float)));
  gl_.glBindVertexArray(0);

  const uint8_t white[4] = {255, 255, 255, 255};
  gl_.glGenTextures(1, &white_);
  gl_.glBindTexture(GL_TEXTURE_2D, white_);
  gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  if (GLenum e = gl_.glGetError(); e != GL_NO_ERROR) {
    error = "OpenGL error " + std::to_string(e) + " while setting up the renderer";
    return false;
  }
  return true;
}

GlRenderer::~GlRenderer() {
  if (!gl_.glDeleteBuffers) return;
  for (auto& [id, m] : meshes_) {
    gl_.glDeleteVertexArrays(1, &m.vao);
    gl_.glDeleteBuffers(1, &m.vbo);
    gl_.glDeleteBuffers(1, &m.ibo);
  }
  for (auto& [id, t] : textures_) gl_.glDeleteTextures(1, &t.tex);
  if (white_) gl_.glDeleteTextures(1, &white_);
  if (instance_vbo_) gl_.glDeleteBuffers(1, &instance_vbo_);
  if (ui_vbo_) gl_.glDeleteBuffers(1, &ui_vbo_);
  if (ui_ibo_) gl_.glDeleteBuffers(1, &ui_ibo_);
  if (ui_vao_) gl_.glDeleteVertexArrays(1, &ui_vao_);
  if (mesh_program_) gl_.glDeleteProgram(mesh_program_);
  if (ui_program_) gl_.glDeleteProgram(ui_program_);
}

GlRenderer::GpuMesh& GlRenderer::MeshFor(const Mesh& mesh) {
  auto [it, fresh] = meshes_.try_emplace(mesh.id());
  GpuMesh& g = it->second;
  g.last_used = frame_;
  if (!fresh) return g;
  gl_.glGenVertexArrays(1, &g.vao);
  gl_.glGenBuffers(1, &g.vbo);
  gl_.glGenBuffers(1, &g.ibo);
  gl_.glBindVertexArray(g.vao);
  gl_.glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices().size() * sizeof(Vertex)),
                   mesh.vertices().data(), GL_STATIC_DRAW);
  gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  gl_.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices().size() * sizeof(uint32_t)),
                   mesh.indices().data(), GL_STATIC_DRAW);
  gl_.glEnableVertexAttribArray(0);
  gl_.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), Offset(offsetof(Vertex, position)));
  gl_.glEnableVertexAttribArray(1);
  gl_.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), Offset(offsetof(Vertex, normal)));
  gl_.glEnableVertexAttribArray(2);
  gl_.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), Offset(offsetof(Vertex, uv)));
  // Per-instance attributes; their pointers are aimed at the batch's slice of the instance
  // buffer at draw time.
  for (GLuint loc = 3; loc <= 8; ++loc) {
    gl_.glEnableVertexAttribArray(loc);
    gl_.glVertexAttribDivisor(loc, 1);
  }
  gl_.glBindVertexArray(0);
  g.index_count = static_cast<GLsizei>(mesh.indices().size());
  return g;
}

GLuint GlRenderer::TextureFor(const Texture2D* t) {
  if (!t || t->width <= 0 || t->height <= 0 ||
      t->pixels.size() < static_cast<size_t>(t->width) * static_cast<size_t>(t->height) * 4) {
    return white_;
  }
  auto [it, fresh] = textures_.try_emplace(t->id);
  GpuTexture& g = it->second;
  g.last_used = frame_;
  if (!fresh && g.version == t->version) return g.tex;
  if (fresh) gl_.glGenTextures(1, &g.tex);
  g.version = t->version;
  gl_.glBindTexture(GL_TEXTURE_2D, g.tex);
  gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels.data());
  gl_.glGenerateMipmap(GL_TEXTURE_2D);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  return g.tex;
}

void GlRenderer::Draw(const RenderFrame& frame) {
  ++frame_;
  last_viewport_ = frame.viewport;
  Draw3D(frame);
  DrawUi(frame);
  if (frame_ % kEvictAfterFrames == 0) Evict();
}

void GlRenderer::Draw3D(const RenderFrame& frame) {
  const Viewport& v = frame.viewport;
  gl_.glDisable(GL_SCISSOR_TEST);
  gl_.glDepthMask(GL_TRUE);
  if (v.width != v.surface_width || v.height != v.surface_height) {
    // Letterbox bars outside the 9:16 view.
    gl_.glViewport(0, 0, v.surface_width, v.surface_height);
    gl_.glClearColor(0, 0, 0, 1);
    gl_.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  gl_.glEnable(GL_SCISSOR_TEST);
  gl_.glScissor(v.x, v.y, v.width, v.height);
  gl_.glViewport(v.x, v.y, v.width, v.height);
  const Color& c = frame.clear_color;
  gl_.glClearColor(c.r, c.g, c.b, 1);
  gl_.glClearDepthf(1);
  gl_.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!frame.has_camera || frame.batches.empty()) return;

  const size_t bytes = frame.instances.size() * sizeof(InstanceData);
  gl_.glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
  if (bytes > instance_capacity_) instance_capacity_ = std::max(bytes, instance_capacity_ * 2);
  // Orphan last frame's storage so the driver need not wait for draws still reading it.
  gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instance_capacity_), nullptr, GL_STREAM_DRAW);
  gl_.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), frame.instances.data());

  gl_.glUseProgram(mesh_program_);
  const Mat4 vp = frame.projection * frame.view;
  gl_.glUniformMatrix4fv(u_view_proj_, 1, GL_FALSE, &vp[0][0]);
  gl_.glUniform3fv(u_to_light_, 1, &frame.to_light.x);
  const float light[3] = {frame.light_color.r, frame.light_color.g, frame.light_color.b};
  const float ambient[3] = {frame.ambient.r, frame.ambient.g, frame.ambient.b};
  gl_.glUniform3fv(u_light_color_, 1, light);
  gl_.glUniform3fv(u_ambient_, 1, ambient);
  gl_.glUniform1i(u_texture_, 0);
  gl_.glActiveTexture(GL_TEXTURE0);

  gl_.glEnable(GL_DEPTH_TEST);
  gl_.glDepthFunc(GL_LEQUAL);
  gl_.glEnable(GL_CULL_FACE);
  gl_.glCullFace(GL_BACK);
  // Our meshes wind counter-clockwise in a right-handed sense; the view's z flip (left-handed
  // world) mirrors them, so on screen front faces are clockwise.
  gl_.glFrontFace(GL_CW);
  gl_.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

  int pass = -1;
  for (const DrawBatch& b : frame.batches) {
    if (static_cast<int>(b.pass) != pass) {
      pass = static_cast<int>(b.pass);
      const bool blended = b.pass != RenderPass::Opaque;
      if (blended) gl_.glEnable(GL_BLEND); else gl_.glDisable(GL_BLEND);
      gl_.glDepthMask(blended ? GL_FALSE : GL_TRUE);
      if (b.pass == RenderPass::Shadow) {
        gl_.glEnable(GL_POLYGON_OFFSET_FILL);
        gl_.glPolygonOffset(-1, -1);
      } else {
        gl_.glDisable(GL_POLYGON_OFFSET_FILL);
      }
    }
    gl_.glUniform1f(u_lit_, b.lit ? 1.0f : 0.0f);
    gl_.glBindTexture(GL_TEXTURE_2D, TextureFor(b.texture));
    GpuMesh& m = MeshFor(*b.mesh);
    gl_.glBindVertexArray(m.vao);
    gl_.glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
    const size_t base = static_cast<size_t>(b.first_instance) * sizeof(InstanceData);
    for (GLuint col = 0; col < 4; ++col) {
      gl_.glVertexAttribPointer(3 + col, 4, GL_FLOAT, GL_FALSE, kInstanceStride,
                                Offset(base + offsetof(InstanceData, model) + col * sizeof(Vec4)));
    }
    gl_.glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, kInstanceStride, Offset(base + offsetof(InstanceData, color)));
    gl_.glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, kInstanceStride,
                              Offset(base + offsetof(InstanceData, uv_transform)));
    gl_.glDrawElementsInstanced(GL_TRIANGLES, m.index_count, GL_UNSIGNED_INT, nullptr,
                                static_cast<GLsizei>(b.instance_count));
  }
  gl_.glBindVertexArray(0);
  gl_.glDisable(GL_POLYGON_OFFSET_FILL);
  gl_.glDisable(GL_BLEND);
  gl_.glDepthMask(GL_TRUE);
}

void GlRenderer::DrawUi(const RenderFrame& frame) {
  if (!frame.ui || frame.ui->quads.empty()) return;
  const auto& quads = frame.ui->quads;
  ui_vertices_.resize(quads.size() * 4 * kUiFloatsPerVertex);
  float* p = ui_vertices_.data();
  for (const UiQuad& q : quads) {
    const float corners[4][4] = {{q.min.x, q.min.y, q.uv_min.x, q.uv_min.y},
                                 {q.max.x, q.min.y, q.uv_max.x, q.uv_min.y},
                                 {q.max.x, q.max.y, q.uv_max.x, q.uv_max.y},
                                 {q.min.x, q.max.y, q.uv_min.x, q.uv_max.y}};
    for (const auto& c : corners) {
      *p++ = c[0];
      *p++ = c[1];
      *p++ = c[2];
      *p++ = c[3];
      *p++ = q.color.r;
      *p++ = q.color.g;
      *p++ = q.color.b;
      *p++ = q.color.a;
    }
  }
  gl_.glBindVertexArray(ui_vao_);
  if (quads.size() > ui_quad_capacity_) {
    ui_quad_capacity_ = std::max(quads.size(), ui_quad_capacity_ * 2);
    std::vector<uint32_t> idx(ui_quad_capacity_ * 6);
    for (uint32_t i = 0; i < ui_quad_capacity_; ++i) {
      const uint32_t v = i * 4;
      const uint32_t six[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
      std::memcpy(&idx[i * 6], six, sizeof six);
    }
    gl_.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data(),
                     GL_STATIC_DRAW);
  }
  gl_.glBindBuffer(GL_ARRAY_BUFFER, ui_vbo_);
  gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(ui_vertices_.size() * sizeof(float)), ui_vertices_.data(),
                   GL_STREAM_DRAW);

  gl_.glDisable(GL_DEPTH_TEST);
  gl_.glDisable(GL_CULL_FACE);
  gl_.glEnable(GL_BLEND);
  gl_.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl_.glUseProgram(ui_program_);
  gl_.glUniform2f(u_ui_screen_, static_cast<float>(frame.viewport.width), static_cast<float>(frame.viewport.height));
  gl_.glUniform1i(u_ui_texture_, 0);
  gl_.glActiveTexture(GL_TEXTURE0);
  for (const UiBatch& b : frame.ui_batches) {
    gl_.glBindTexture(GL_TEXTURE_2D, TextureFor(b.texture));
    gl_.glUniform1f(u_ui_alpha_, b.alpha_texture ? 1.0f : 0.0f);
    gl_.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.quad_count * 6), GL_UNSIGNED_INT,
                       Offset(static_cast<size_t>(b.first_quad) * 6 * sizeof(uint32_t)));
  }
  gl_.glBindVertexArray(0);
  gl_.glDisable(GL_BLEND);
}

void GlRenderer::Finish() { gl_.glFinish(); }

bool GlRenderer::ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
  const Viewport& v = last_viewport_;
  width = v.width;
  height = v.height;
  const size_t row = static_cast<size_t>(width) * 4;
  rgba.resize(row * static_cast<size_t>(height));
  gl_.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl_.glReadPixels(v.x, v.y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  if (gl_.glGetError() != GL_NO_ERROR) return false;
  // GL reads bottom row first; images are stored top row first.
  std::vector<uint8_t> tmp(row);
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = &rgba[static_cast<size_t>(y) * row];
    uint8_t* b = &rgba[static_cast<size_t>(height - 1 - y) * row];
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return true;
}

void GlRenderer::Evict() {
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (frame_ - it->second.last_used > kEvictAfterFrames) {
      gl_.glDeleteVertexArrays(1, &it->second.vao);
      gl_.glDeleteBuffers(1, &it->second.vbo);
      gl_.glDeleteBuffers(1, &it->second.ibo);
      it = meshes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (frame_ - it->second.last_used > kEvictAfterFrames) {
      gl_.glDeleteTextures(1, &it->second.tex);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace ar
