/*
 * Draws a RenderFrame with OpenGL ES 3.0. Create loads the entry points, builds the three shader
 * programs and makes the fixed buffers. Draw then uploads the frame's instances and merged
 * geometry, renders the shadow map, draws the 3D scene (straight into the window or through a
 * multisampled target) and paints the interface on top. Meshes and textures are uploaded on first
 * use into caches keyed by id, stamped with the frame number and dropped after a long time unused.
 * The GL context has to be current for all of this, the destructor included.
 */
#include "engine/render/gl_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "engine/render/gl_shaders.h"

namespace ar {

namespace {

// Both the idle limit and the interval between sweeps. A mesh last used in frame 1 survives the
// sweep at 600 (age 599) and goes at 1200; one last used in frame 600 has age 600 at 1200, which
// is not over the limit, and goes at 1800.
constexpr int64_t kEvictAfterFrames = 600;
constexpr GLsizei kInstanceStride = sizeof(InstanceData);
// Position 2, uv 2, colour 4, kind 1: 36 bytes a vertex. DrawUi writes them in this order and Init
// describes the same layout to GL.
constexpr int kUiFloatsPerVertex = 9;

// Returns 0 with `error` filled on failure; GL does not use 0 as a shader name. On success the
// caller owns the shader.
GLuint Compile(const gl::Api& gl, GLenum type, const char* src, std::string& error) {
  GLuint s = gl.glCreateShader(type);
  gl.glShaderSource(s, 1, &src, nullptr);
  gl.glCompileShader(s);
  GLint ok = 0;
  gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // The zeroed buffer stays a valid empty string if the driver writes no log; a longer log is
    // cut at 1023 characters.
    char log[1024] = {};
    gl.glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = std::string("shader does not compile: ") + log;
    gl.glDeleteShader(s);
    return 0;
  }
  return s;
}

// Builds a program from two sources, or returns 0 with `error` set and nothing left allocated.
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
  // Deleting an attached shader merely marks it; GL frees it together with the program, so the
  // program is the one name left to track.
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

// While a buffer is bound, GL takes these pointer arguments as byte offsets into it.
const void* Offset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

struct Attribute {
  GLuint location;
  GLint floats;
  size_t offset;
};

// A vertex array over a new vertex and index buffer, float attributes interleaved.
void MakeVertexArray(const gl::Api& gl, GLuint& vao, GLuint& vbo, GLuint& ibo, size_t stride,
                     std::initializer_list<Attribute> attributes) {
  // The vertex array must be bound before the index buffer, because it records that binding; later
  // code binds the array alone and gets its indices with it.
  gl.glGenVertexArrays(1, &vao);
  gl.glGenBuffers(1, &vbo);
  gl.glGenBuffers(1, &ibo);
  gl.glBindVertexArray(vao);
  gl.glBindBuffer(GL_ARRAY_BUFFER, vbo);
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  for (const Attribute& a : attributes) {
    gl.glEnableVertexAttribArray(a.location);
    // Captures the buffer bound to GL_ARRAY_BUFFER at this moment, so `vbo` has to be bound by
    // now.
    gl.glVertexAttribPointer(a.location, a.floats, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), Offset(a.offset));
  }
  gl.glBindVertexArray(0);
}

}  // namespace

GlQuality GlQuality::ForPlatform() {
  GlQuality q;
#ifdef __EMSCRIPTEN__
  // With 0 samples Init skips the sample query and Draw renders the scene straight into the
  // window.
  q.samples = 0;
  q.shadow_texels = 1024;
#endif
  return q;
}

std::unique_ptr<GlRenderer> GlRenderer::Create(gl::ProcLoader loader, std::string& error, const GlQuality& quality) {
  std::unique_ptr<GlRenderer> r(new GlRenderer());
  r->quality_ = quality;
  // On failure the unique_ptr destroys the half-built renderer, and the destructor releases the GL
  // objects made so far.
  if (!r->Init(loader, error)) return nullptr;
  return r;
}

// Returns false with `error` set at the first step that fails. The shadow map is not made here but
// by the first frame that needs one.
bool GlRenderer::Init(gl::ProcLoader loader, std::string& error) {
  const char* missing = nullptr;
  if (!gl::Load(gl_, loader, &missing)) {
    error = std::string("the OpenGL ES 3.0 function ") + (missing ? missing : "?") + " is not available";
    // The destructor tests glDeleteBuffers to see whether GL may be called; a partly filled table
    // could pass that test and still lack other functions.
    gl_ = {};
    return false;
  }
  auto str = [this](GLenum e) {
    const GLubyte* s = gl_.glGetString(e);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  description_ = str(GL_VERSION) + " / " + str(GL_RENDERER);

  // `#version` has to come first in a shader, so the mesh sources get it from this prefix,
  // followed by SHADED as 1 or 0. The depth and interface programs use their sources unchanged.
  const std::string head = std::string("#version 300 es\n#define SHADED ") + (quality_.shading ? "1" : "0") + "\n";
  mesh_program_ =
      Link(gl_, (head + gl_shaders::kMeshVertex).c_str(), (head + gl_shaders::kMeshFragment).c_str(), error);
  if (!mesh_program_) return false;
  depth_program_ = Link(gl_, gl_shaders::kDepthVertex, gl_shaders::kDepthFragment, error);
  if (!depth_program_) return false;
  u_depth_view_proj_ = gl_.glGetUniformLocation(depth_program_, "u_light_view_proj");
  ui_program_ = Link(gl_, gl_shaders::kUiVertex, gl_shaders::kUiFragment, error);
  if (!ui_program_) return false;
  const struct {
    GLint* slot;
    const char* name;
  } mesh_uniforms[] = {
      {&u_view_proj_, "u_view_proj"}, {&u_texture_, "u_texture"}, {&u_to_light_, "u_to_light"},
      {&u_light_color_, "u_light_color"}, {&u_ambient_, "u_ambient"}, {&u_lit_, "u_lit"},
      {&u_light_view_proj_, "u_light_view_proj"}, {&u_shadow_bias_, "u_shadow_bias"},
      {&u_shadow_map_, "u_shadow_map"}, {&u_shadow_on_, "u_shadow_on"}, {&u_shadow_strength_, "u_shadow_strength"},
      {&u_shadow_texel_, "u_shadow_texel"}, {&u_shadow_fade_, "u_shadow_fade"}, {&u_camera_, "u_camera"},
      {&u_specular_, "u_specular"}, {&u_fog_color_, "u_fog_color"}, {&u_fog_, "u_fog"},
  };
  // A uniform the linked program does not use gives location -1, which glUniform calls ignore, so
  // the same table serves both SHADED variants.
  for (const auto& u : mesh_uniforms) *u.slot = gl_.glGetUniformLocation(mesh_program_, u.name);
  u_ui_screen_ = gl_.glGetUniformLocation(ui_program_, "u_screen");
  u_ui_texture_ = gl_.glGetUniformLocation(ui_program_, "u_texture");
  u_ui_coverage_ = gl_.glGetUniformLocation(ui_program_, "u_coverage");

  gl_.glGenBuffers(1, &instance_vbo_);

  // Merged batches: baked vertices with their colour; the per-instance slots (model matrix, uv
  // transform) stay off in this array and read as constants set at draw time.
  MakeVertexArray(gl_, merged_vao_, merged_vbo_, merged_ibo_, sizeof(MergedVertex),
                  {{0, 3, offsetof(MergedVertex, position)},
                   {1, 3, offsetof(MergedVertex, normal)},
                   {2, 2, offsetof(MergedVertex, uv)},
                   {7, 4, offsetof(MergedVertex, color)}});
  // Byte offsets 0, 8, 16 and 32 in a 36-byte vertex: position, uv, colour, kind.
  MakeVertexArray(gl_, ui_vao_, ui_vbo_, ui_ibo_, kUiFloatsPerVertex * sizeof(float),
                  {{0, 2, 0}, {1, 2, 2 * sizeof(float)}, {2, 4, 4 * sizeof(float)}, {3, 1, 8 * sizeof(float)}});

  // TextureFor returns this texture for a missing or unusable one; multiplying by opaque white
  // leaves a colour unchanged.
  const uint8_t white[4] = {255, 255, 255, 255};
  gl_.glGenTextures(1, &white_);
  gl_.glBindTexture(GL_TEXTURE_2D, white_);
  gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  // GL keeps an error flag until it is read, so this one test covers the calls above.
  if (GLenum e = gl_.glGetError(); e != GL_NO_ERROR) {
    error = "OpenGL error " + std::to_string(e) + " while setting up the renderer";
    return false;
  }
  if (quality_.samples > 0) {
    GLint max_samples = 0;
    gl_.glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    // Asking for 8 where the driver allows 4 gives 4. A single sample smooths nothing, so anything
    // under 2 turns the feature off.
    samples_ = std::min(quality_.samples, static_cast<int>(max_samples));
    if (samples_ < 2) samples_ = 0;
    // A multisampled picture resolves only into a window of the same format.
    GLint alpha = 0;
    // GL_BACK names a buffer of the window's own framebuffer, so framebuffer 0 must be bound for
    // the query.
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    scene_format_ = alpha > 0 ? GL_RGBA8 : GL_RGB8;
    gl_.glGetError();  // a driver that cannot answer leaves RGBA8, checked at the first resolve
  }
  return true;
}

// Makes a square depth texture and a framebuffer that draws into it. `shadow_size_` is set on
// success alone, and DrawShadowMap takes a size of 0 as failure.
void GlRenderer::InitShadowMap(int size) {
  GLint max_size = 0;
  gl_.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  size = std::min(size, static_cast<int>(max_size));
  if (size < 256) return;
  gl_.glGenTextures(1, &shadow_tex_);
  gl_.glBindTexture(GL_TEXTURE_2D, shadow_tex_);
  // Storage exists for level 0 alone, so the minifying filter must be one without mipmaps; the
  // default one would leave the texture incomplete.
  gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
  // Comparing in the sampler with linear filtering gives each lookup a 2 x 2 soft edge for free.
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // A lookup outside the map reads the edge texel instead of wrapping round to the opposite side.
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  // The comparison passes when the reference depth is not beyond the stored one: against a stored
  // 0.5, 0.4 gives 1 and 0.6 gives 0.
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  gl_.glGenFramebuffers(1, &shadow_fbo_);
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo_);
  gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_tex_, 0);
  // There is no colour attachment, so colour output and reading are switched off. This setting
  // belongs to the framebuffer object and does not affect the window.
  const GLenum none = GL_NONE;
  gl_.glDrawBuffers(1, &none);
  gl_.glReadBuffer(GL_NONE);
  const bool complete = gl_.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete || gl_.glGetError() != GL_NO_ERROR) {
    gl_.glDeleteFramebuffers(1, &shadow_fbo_);
    gl_.glDeleteTextures(1, &shadow_tex_);
    // Zeroed names keep the destructor from deleting them again, and Draw3D then binds texture 0.
    shadow_fbo_ = shadow_tex_ = 0;
    return;
  }
  shadow_size_ = size;
}

// Makes the multisampled colour and depth buffers, or keeps them while the size stays the same. On
// false nothing is left allocated and Draw goes straight to the window for that frame.
bool GlRenderer::EnsureSceneTarget(int width, int height) {
  if (scene_fbo_ && width == scene_width_ && height == scene_height_) return true;
  DropSceneTarget();
  gl_.glGenFramebuffers(1, &scene_fbo_);
  gl_.glGenRenderbuffers(1, &scene_color_);
  gl_.glGenRenderbuffers(1, &scene_depth_);
  gl_.glBindRenderbuffer(GL_RENDERBUFFER, scene_color_);
  // Colour and depth must have the same sample count, or the framebuffer is incomplete.
  gl_.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, scene_format_, width, height);
  gl_.glBindRenderbuffer(GL_RENDERBUFFER, scene_depth_);
  gl_.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_COMPONENT24, width, height);
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, scene_fbo_);
  gl_.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, scene_color_);
  gl_.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, scene_depth_);
  const bool complete = gl_.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete || gl_.glGetError() != GL_NO_ERROR) {
    DropSceneTarget();
    return false;
  }
  scene_width_ = width;
  scene_height_ = height;
  return true;
}

// Copes with a partly built target and with repeated calls, since the names are tested first and
// zeroed afterwards.
void GlRenderer::DropSceneTarget() {
  if (scene_fbo_) gl_.glDeleteFramebuffers(1, &scene_fbo_);
  if (scene_color_) gl_.glDeleteRenderbuffers(1, &scene_color_);
  if (scene_depth_) gl_.glDeleteRenderbuffers(1, &scene_depth_);
  scene_fbo_ = scene_color_ = scene_depth_ = 0;
  scene_width_ = scene_height_ = 0;
}

GlRenderer::~GlRenderer() {
  // Null after a failed load, when no GL object was made and no GL function can be called.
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
  if (merged_vbo_) gl_.glDeleteBuffers(1, &merged_vbo_);
  if (merged_ibo_) gl_.glDeleteBuffers(1, &merged_ibo_);
  if (merged_vao_) gl_.glDeleteVertexArrays(1, &merged_vao_);
  DropSceneTarget();
  if (shadow_fbo_) gl_.glDeleteFramebuffers(1, &shadow_fbo_);
  if (shadow_tex_) gl_.glDeleteTextures(1, &shadow_tex_);
  if (depth_program_) gl_.glDeleteProgram(depth_program_);
  if (mesh_program_) gl_.glDeleteProgram(mesh_program_);
  if (ui_program_) gl_.glDeleteProgram(ui_program_);
}

// Returns the GPU copy of a mesh, uploading it the first time its id is seen. Later changes to the
// geometry under the same id are not picked up.
GlRenderer::GpuMesh& GlRenderer::MeshFor(const Mesh& mesh) {
  auto [it, fresh] = meshes_.try_emplace(mesh.id());
  GpuMesh& g = it->second;
  // Stamped on hits as well as on uploads, because Evict goes by this number.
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
    // Divisor 1 advances the attribute once per instance instead of once per vertex. Locations 3
    // to 6 hold the model matrix columns, 7 the colour and 8 the uv transform.
    gl_.glVertexAttribDivisor(loc, 1);
  }
  gl_.glBindVertexArray(0);
  g.index_count = static_cast<GLsizei>(mesh.indices().size());
  return g;
}

// Returns the GL texture for `t`, uploading it when it is new or its version differs. Null, an
// empty size or too few pixels give the white texture: 64 x 64 needs 16384 bytes. An upload binds
// to whichever texture unit is active, so callers select the unit first and bind the result
// themselves.
GLuint GlRenderer::TextureFor(const Texture2D* t) {
  if (!t || t->width <= 0 || t->height <= 0 ||
      t->pixels.size() < static_cast<size_t>(t->width) * static_cast<size_t>(t->height) * 4) {
    return white_;
  }
  auto [it, fresh] = textures_.try_emplace(t->id);
  GpuTexture& g = it->second;
  g.last_used = frame_;
  // Pixels changed without a new version keep showing the old picture.
  if (!fresh && g.version == t->version) return g.tex;
  if (fresh) gl_.glGenTextures(1, &g.tex);
  g.version = t->version;
  gl_.glBindTexture(GL_TEXTURE_2D, g.tex);
  gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels.data());
  // The minifying filter reads the smaller levels, so they must be rebuilt after each upload of
  // level 0.
  gl_.glGenerateMipmap(GL_TEXTURE_2D);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  return g.tex;
}

void GlRenderer::Draw(const RenderFrame& frame) {
  // Advanced before any drawing so that everything used in this frame carries the new number.
  ++frame_;
  // Kept for ReadPixels, which is given no frame of its own.
  last_viewport_ = frame.viewport;
  const Viewport& v = frame.viewport;
  const size_t bytes = frame.instances.size() * sizeof(InstanceData);
  if (bytes > 0) {
    gl_.glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
    // Grows at least twofold: from 1000 bytes, a need of 1200 gives 2000 and a need of 5000 gives
    // 5000.
    if (bytes > instance_capacity_) instance_capacity_ = std::max(bytes, instance_capacity_ * 2);
    // Orphan last frame's storage so the driver need not wait for draws still reading it.
    gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instance_capacity_), nullptr, GL_STREAM_DRAW);
    gl_.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), frame.instances.data());
  }
  if (!frame.merged_indices.empty()) {
    // Bound first because the index upload below goes to the index buffer recorded in this array.
    gl_.glBindVertexArray(merged_vao_);
    gl_.glBindBuffer(GL_ARRAY_BUFFER, merged_vbo_);
    gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(frame.merged_vertices.size() * sizeof(MergedVertex)),
                     frame.merged_vertices.data(), GL_STREAM_DRAW);
    gl_.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(frame.merged_indices.size() * sizeof(uint32_t)),
                     frame.merged_indices.data(), GL_STREAM_DRAW);
    gl_.glBindVertexArray(0);
  }
  // Runs after the uploads, whose buffers it draws from, and before the scene, which samples its
  // result.
  DrawShadowMap(frame);

  gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The previous frame's interface pass left the scissor test on, and glClear obeys it; the bars
  // would not be cleared.
  gl_.glDisable(GL_SCISSOR_TEST);
  if (v.width != v.surface_width || v.height != v.surface_height) {
    // Letterbox bars outside the 9:16 view.
    gl_.glViewport(0, 0, v.surface_width, v.surface_height);
    gl_.glClearColor(0, 0, 0, 1);
    gl_.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // The resolve copies a rectangle onto the same rectangle, so the target is the window's size.
  const bool resolved = samples_ > 0 && EnsureSceneTarget(v.surface_width, v.surface_height);
  if (resolved) {
    const bool first = !scene_checked_;
    // Draw3D draws into whichever framebuffer is bound.
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, scene_fbo_);
    Draw3D(frame);
    gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, scene_fbo_);
    gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl_.glDisable(GL_SCISSOR_TEST);
    // Only errors of the resolve itself should count: drop any left from before (a few at most).
    for (int i = 0; first && i < 8 && gl_.glGetError() != GL_NO_ERROR; ++i) continue;
    // Colour is enough: the interface pass that follows does not test depth.
    gl_.glBlitFramebuffer(v.x, v.y, v.x + v.width, v.y + v.height, v.x, v.y, v.x + v.width, v.y + v.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (first) {
      scene_checked_ = true;
      if (gl_.glGetError() != GL_NO_ERROR) {
        // This window cannot take the resolve: draw straight into it from now on.
        DropSceneTarget();
        // Later frames then take the direct path, and the call below redraws this one in the
        // window.
        samples_ = 0;
        Draw3D(frame);
      }
    }
  } else {
    Draw3D(frame);
  }
  // Keeps the interface inside the view. The multisampled path has switched the test off by now.
  gl_.glEnable(GL_SCISSOR_TEST);
  gl_.glScissor(v.x, v.y, v.width, v.height);
  gl_.glViewport(v.x, v.y, v.width, v.height);
  DrawUi(frame);
  if (frame_ % kEvictAfterFrames == 0) Evict();
}

// Draws one batch for the shadow or the scene pass; the caller has already set the program and
// textures. No mesh means a range of the frame's merged geometry, otherwise instances of one mesh.
void GlRenderer::DrawBatch3D(const DrawBatch& b) {
  if (!b.mesh) {
    gl_.glBindVertexArray(merged_vao_);
    // Locations 3 to 6 get the columns of the identity matrix, so baked positions pass through
    // unmoved. These constants are context state, not part of the vertex array, so they are set
    // here for the draw.
    gl_.glVertexAttrib4f(3, 1, 0, 0, 0);
    gl_.glVertexAttrib4f(4, 0, 1, 0, 0);
    gl_.glVertexAttrib4f(5, 0, 0, 1, 0);
    gl_.glVertexAttrib4f(6, 0, 0, 0, 1);
    gl_.glVertexAttrib4f(8, 1, 1, 0, 0);
    // The offset is in bytes: a first index of 300 starts at byte 1200.
    gl_.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.index_count), GL_UNSIGNED_INT,
                       Offset(static_cast<size_t>(b.first_index) * sizeof(uint32_t)));
    return;
  }
  GpuMesh& m = BindInstances(b);
  gl_.glDrawElementsInstanced(GL_TRIANGLES, m.index_count, GL_UNSIGNED_INT, nullptr,
                              static_cast<GLsizei>(b.instance_count));
}

// ES 3.0 has no draw call that takes a first instance, so the per-instance pointers are moved to
// the batch's slice instead. Leaves the mesh's vertex array bound for the draw.
GlRenderer::GpuMesh& GlRenderer::BindInstances(const DrawBatch& b) {
  GpuMesh& m = MeshFor(*b.mesh);
  gl_.glBindVertexArray(m.vao);
  // Must follow MeshFor, since a first upload leaves the mesh's own vertex buffer bound here and
  // the pointers below would read from that.
  gl_.glBindBuffer(GL_ARRAY_BUFFER, instance_vbo_);
  const size_t base = static_cast<size_t>(b.first_instance) * sizeof(InstanceData);
  for (GLuint col = 0; col < 4; ++col) {
    // A matrix attribute takes four locations, one per column, so column 2 starts two Vec4s into
    // the model.
    gl_.glVertexAttribPointer(3 + col, 4, GL_FLOAT, GL_FALSE, kInstanceStride,
                              Offset(base + offsetof(InstanceData, model) + col * sizeof(Vec4)));
  }
  gl_.glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, kInstanceStride, Offset(base + offsetof(InstanceData, color)));
  gl_.glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, kInstanceStride, Offset(base + offsetof(InstanceData, uv_transform)));
  return m;
}

// Renders the casters' depth as the light sees them. The early returns leave `shadow_drawn_`
// false, which makes Draw3D switch shadows off.
void GlRenderer::DrawShadowMap(const RenderFrame& frame) {
  shadow_drawn_ = false;
  if (!quality_.shadow_map || !quality_.shading || !frame.has_camera || !frame.shadow.enabled ||
      frame.caster_batches.empty()) {
    return;
  }
  if (!shadow_tex_ && !shadow_failed_) {
    InitShadowMap(quality_.shadow_texels);
    // Remembers the failure so that later frames do not try to create the map again.
    shadow_failed_ = shadow_size_ == 0;
  }
  if (!shadow_size_) return;
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo_);
  gl_.glDisable(GL_SCISSOR_TEST);
  gl_.glViewport(0, 0, shadow_size_, shadow_size_);
  // glClear obeys the depth mask, so writing must be on before the clear.
  gl_.glDepthMask(GL_TRUE);
  // 1 is the farthest depth: texels no caster covers keep it and do not darken what lies behind.
  gl_.glClearDepthf(1);
  gl_.glClear(GL_DEPTH_BUFFER_BIT);
  gl_.glEnable(GL_DEPTH_TEST);
  gl_.glDepthFunc(GL_LEQUAL);
  gl_.glDisable(GL_BLEND);
  // Both faces: open meshes (a basket, a sign) cast too. The slope-scaled offset and the
  // receivers' normal offset keep lit faces from shadowing themselves.
  gl_.glDisable(GL_CULL_FACE);
  gl_.glEnable(GL_POLYGON_OFFSET_FILL);
  gl_.glPolygonOffset(1.5f, 2.0f);
  gl_.glUseProgram(depth_program_);
  gl_.glUniformMatrix4fv(u_depth_view_proj_, 1, GL_FALSE, &frame.shadow.view_proj[0][0]);
  for (const DrawBatch& b : frame.caster_batches) DrawBatch3D(b);
  gl_.glBindVertexArray(0);
  // The offset is shared context state and would otherwise shift whatever is drawn next.
  gl_.glDisable(GL_POLYGON_OFFSET_FILL);
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  shadow_drawn_ = true;
}

// Clears the view and draws the 3D batches into the bound framebuffer. Draw may call it twice in
// one frame when the first resolve fails, so it sets the state it needs itself.
void GlRenderer::Draw3D(const RenderFrame& frame) {
  const Viewport& v = frame.viewport;
  gl_.glDepthMask(GL_TRUE);
  gl_.glEnable(GL_SCISSOR_TEST);
  // glClear obeys the scissor rectangle, so the view's colour does not spill into the letterbox
  // bars.
  gl_.glScissor(v.x, v.y, v.width, v.height);
  gl_.glViewport(v.x, v.y, v.width, v.height);
  const Color& c = frame.clear_color;
  gl_.glClearColor(c.r, c.g, c.b, 1);
  gl_.glClearDepthf(1);
  gl_.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!frame.has_camera || frame.batches.empty()) return;

  gl_.glUseProgram(mesh_program_);
  // Matrices act on column vectors, so the view is applied first and the projection second.
  const Mat4 vp = frame.projection * frame.view;
  gl_.glUniformMatrix4fv(u_view_proj_, 1, GL_FALSE, &vp[0][0]);
  gl_.glUniform3fv(u_to_light_, 1, &frame.to_light.x);
  const float ambient[3] = {frame.ambient.r, frame.ambient.g, frame.ambient.b};
  gl_.glUniform3fv(u_ambient_, 1, ambient);
  if (quality_.shading) {
    // The light's colour is authored for the display, its intensity is a plain factor.
    const float k = frame.light_intensity;
    // The frame's colour already contains the intensity, so it is divided out before the power of
    // 2.2 and multiplied back after. A red of 1.0 at intensity 2 becomes 0.5, then about 0.218,
    // then 0.435; without the division it would stay 1.0. Zero intensity gives black rather than a
    // division by zero.
    const float inv = k > 0 ? 1.0f / k : 0.0f;
    const float light[3] = {std::pow(frame.light_color.r * inv, 2.2f) * k, std::pow(frame.light_color.g * inv, 2.2f) * k,
                            std::pow(frame.light_color.b * inv, 2.2f) * k};
    gl_.glUniform3fv(u_light_color_, 1, light);
    const ShadowMapView& sm = frame.shadow;
    gl_.glUniform1f(u_shadow_on_, shadow_drawn_ ? 1.0f : 0.0f);
    gl_.glUniformMatrix4fv(u_light_view_proj_, 1, GL_FALSE, &sm.view_proj[0][0]);
    // Tied to the texel, so a coarser map gets a larger bias: a texel of 0.02 gives 0.03.
    gl_.glUniform1f(u_shadow_bias_, sm.texel * 1.5f);
    gl_.glUniform1f(u_shadow_strength_, sm.strength);
    gl_.glUniform1f(u_shadow_texel_, shadow_size_ > 0 ? 1.0f / static_cast<float>(shadow_size_) : 0.0f);
    // Sent as a start and a reciprocal length: a fade from 30 to 40 gives 30 and 0.1. The lower
    // bound keeps the division finite when both distances are equal.
    const float fade_length = std::max(1e-3f, sm.distance - sm.fade_start);
    gl_.glUniform2f(u_shadow_fade_, sm.fade_start, 1.0f / fade_length);
    gl_.glUniform3fv(u_camera_, 1, &frame.camera_position.x);
    gl_.glUniform1f(u_specular_, frame.specular);
    const float fog_color[3] = {frame.clear_color.r, frame.clear_color.g, frame.clear_color.b};
    gl_.glUniform3fv(u_fog_color_, 1, fog_color);
    // A start of 50 and an end of 150 send 50 and 0.01. An empty or reversed range sends zeros.
    if (frame.fog_end > frame.fog_start) {
      gl_.glUniform2f(u_fog_, frame.fog_start, 1.0f / (frame.fog_end - frame.fog_start));
    } else {
      gl_.glUniform2f(u_fog_, 0.0f, 0.0f);
    }
    gl_.glUniform1i(u_shadow_map_, 1);
    // The shadow map sits on unit 1, which leaves unit 0 to the batch textures.
    gl_.glActiveTexture(GL_TEXTURE1);
    gl_.glBindTexture(GL_TEXTURE_2D, shadow_tex_);
  } else {
    const float light[3] = {frame.light_color.r, frame.light_color.g, frame.light_color.b};
    gl_.glUniform3fv(u_light_color_, 1, light);
  }
  gl_.glUniform1i(u_texture_, 0);
  // Has to be active again before the loop: an upload in TextureFor would otherwise replace the
  // shadow map on unit 1.
  gl_.glActiveTexture(GL_TEXTURE0);

  gl_.glEnable(GL_DEPTH_TEST);
  gl_.glDepthFunc(GL_LEQUAL);
  gl_.glEnable(GL_CULL_FACE);
  gl_.glCullFace(GL_BACK);
  // Our meshes wind counter-clockwise in a right-handed sense; the view's z flip (left-handed
  // world) mirrors them, so on screen front faces are clockwise.
  gl_.glFrontFace(GL_CW);
  // Alpha has its own factors so an opaque target stays opaque: 0.5 drawn over 1 gives 0.5 + 0.5 =
  // 1, where the colour factors would give 0.75.
  gl_.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

  // State changes happen where the pass differs from the previous batch's, so batches grouped by
  // pass need few of them. The frame's order is kept.
  int pass = -1;
  for (const DrawBatch& b : frame.batches) {
    if (static_cast<int>(b.pass) != pass) {
      pass = static_cast<int>(b.pass);
      const bool blended = b.pass != RenderPass::Opaque;
      if (blended) gl_.glEnable(GL_BLEND); else gl_.glDisable(GL_BLEND);
      // Blended surfaces are tested against depth but do not write it, so they cannot hide
      // something drawn after them.
      gl_.glDepthMask(blended ? GL_FALSE : GL_TRUE);
      if (b.pass == RenderPass::Shadow) {
        gl_.glEnable(GL_POLYGON_OFFSET_FILL);
        // Pulls these polygons slightly towards the viewer, so they win against the surface they
        // lie on instead of flickering with it.
        gl_.glPolygonOffset(-1, -1);
      } else {
        gl_.glDisable(GL_POLYGON_OFFSET_FILL);
      }
    }
    gl_.glUniform1f(u_lit_, b.lit ? 1.0f : 0.0f);
    gl_.glBindTexture(GL_TEXTURE_2D, TextureFor(b.texture));
    DrawBatch3D(b);
  }
  gl_.glBindVertexArray(0);
  gl_.glDisable(GL_POLYGON_OFFSET_FILL);
  gl_.glDisable(GL_BLEND);
  // A blended last pass leaves depth writes off, and the letterbox clear in the next Draw does not
  // turn them on itself.
  gl_.glDepthMask(GL_TRUE);
}

// Writes all quads into one vertex buffer, then draws the ranges given by the frame's batches, in
// their order.
void GlRenderer::DrawUi(const RenderFrame& frame) {
  if (!frame.ui || frame.ui->quads.empty()) return;
  const auto& quads = frame.ui->quads;
  // 36 floats a quad, so 10 quads take 360. The vector is a member, so its memory is reused
  // between frames.
  ui_vertices_.resize(quads.size() * 4 * kUiFloatsPerVertex);
  float* p = ui_vertices_.data();
  for (const UiQuad& q : quads) {
    // Tells the shader per vertex how to colour the quad: 2 plain, 1 coverage texture, 0 picture.
    // Quads of different kinds can therefore share a batch.
    const float kind = !q.texture ? 2.0f : q.alpha_texture ? 1.0f : 0.0f;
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
      *p++ = kind;
    }
  }
  gl_.glBindVertexArray(ui_vao_);
  // The index pattern does not depend on the quads themselves, so it is rebuilt only when more are
  // needed than before.
  if (quads.size() > ui_quad_capacity_) {
    ui_quad_capacity_ = std::max(quads.size(), ui_quad_capacity_ * 2);
    std::vector<uint32_t> idx(ui_quad_capacity_ * 6);
    for (uint32_t i = 0; i < ui_quad_capacity_; ++i) {
      const uint32_t v = i * 4;
      // Two triangles sharing a diagonal: quad 1 owns vertices 4 to 7 and gets 4, 5, 6, 4, 6, 7.
      const uint32_t six[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
      std::memcpy(&idx[i * 6], six, sizeof six);
    }
    gl_.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data(),
                     GL_STATIC_DRAW);
  }
  // The vertex array does not bring this binding back, so it is made explicitly before the upload.
  gl_.glBindBuffer(GL_ARRAY_BUFFER, ui_vbo_);
  gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(ui_vertices_.size() * sizeof(float)), ui_vertices_.data(),
                   GL_STREAM_DRAW);

  // Without a depth test, later quads cover earlier ones, which makes the list order the drawing
  // order.
  gl_.glDisable(GL_DEPTH_TEST);
  gl_.glDisable(GL_CULL_FACE);
  gl_.glEnable(GL_BLEND);
  gl_.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl_.glUseProgram(ui_program_);
  gl_.glUniform2f(u_ui_screen_, static_cast<float>(frame.viewport.width), static_cast<float>(frame.viewport.height));
  gl_.glUniform1i(u_ui_texture_, 0);
  gl_.glUniform1i(u_ui_coverage_, 2);
  for (const UiBatch& b : frame.ui_batches) {
    // The unit is chosen before TextureFor because an upload binds to the active one. Coverage
    // goes to unit 2 and pictures to unit 0, matching the two uniforms above.
    gl_.glActiveTexture(GL_TEXTURE2);
    gl_.glBindTexture(GL_TEXTURE_2D, TextureFor(b.alpha_texture));
    gl_.glActiveTexture(GL_TEXTURE0);
    gl_.glBindTexture(GL_TEXTURE_2D, TextureFor(b.texture));
    // A first quad of 3 starts at index 18, which is byte 72.
    gl_.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.quad_count * 6), GL_UNSIGNED_INT,
                       Offset(static_cast<size_t>(b.first_quad) * 6 * sizeof(uint32_t)));
  }
  gl_.glBindVertexArray(0);
  gl_.glDisable(GL_BLEND);
}

// Blocks until the GPU has completed the commands issued so far.
void GlRenderer::Finish() { gl_.glFinish(); }

// Copies the view of the last Draw, without letterbox bars, as RGBA8 with the top row first. Draw
// leaves the window's framebuffer bound, so call this after it and before the buffers are swapped,
// when the contents become undefined. On false the output is not usable.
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
  // Swaps rows from both ends: with 5 rows, 0 trades with 4 and 1 with 3, while 2 stays.
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = &rgba[static_cast<size_t>(y) * row];
    uint8_t* b = &rgba[static_cast<size_t>(height - 1 - y) * row];
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  // Makes the image opaque whatever alpha the window held, or did not hold: bytes 3, 7, 11 and so
  // on.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return true;
}

// Releases meshes and textures that have gone unused for more than the limit. One that is needed
// again is simply uploaded anew, as its id is no longer found.
void GlRenderer::Evict() {
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (frame_ - it->second.last_used > kEvictAfterFrames) {
      gl_.glDeleteVertexArrays(1, &it->second.vao);
      gl_.glDeleteBuffers(1, &it->second.vbo);
      gl_.glDeleteBuffers(1, &it->second.ibo);
      // `erase` returns the next entry; the old iterator is invalid after it.
      it = meshes_.erase(it);
    } else {
      ++it;
    }
  }
  // The white texture is not in this map, so it stays until the destructor.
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
