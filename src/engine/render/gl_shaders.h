// The GL renderer's shader sources, GLSL ES 3.00 (and so WebGL 2). Only gl_renderer.cpp includes
// this; the sources live apart so the renderer reads as what it does with them.
#pragma once

namespace ar::gl_shaders {

// The 3D shaders get one line after "#version": "#define SHADED 1" for the full treatment, 0 for
// plain Lambert lighting in display space (the earlier look, kept for comparisons).
inline constexpr const char* kMeshVertex = R"(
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
#if SHADED
uniform mat4 u_light_view_proj;
uniform float u_shadow_bias;
out vec3 v_world;
out vec4 v_shadow;
#endif
void main() {
  mat4 model = mat4(a_model0, a_model1, a_model2, a_model3);
  mat3 m = mat3(model);
  // The cofactor matrix is the inverse transpose up to scale: right for non-uniform scaling
  // (stretched shelves and boxes) at the cost of three cross products instead of an inverse.
  mat3 cof = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
  v_normal = cof * a_normal;
  v_uv = a_uv * a_uv_transform.xy + a_uv_transform.zw;
  v_color = a_color;
  vec4 world = model * vec4(a_position, 1.0);
#if SHADED
  v_world = world.xyz;
  // Looking the shadow up a little off the surface, along its normal, keeps a lit face from
  // shadowing itself (acne) without lifting shadows off the ground.
  float len = length(v_normal);
  vec3 n = len > 0.0 ? v_normal / len : vec3(0.0);
  v_shadow = u_light_view_proj * vec4(world.xyz + n * u_shadow_bias, 1.0);
#endif
  gl_Position = u_view_proj * world;
}
)";

// highp: the floor's texture offset grows without bound while it scrolls.
inline constexpr const char* kMeshFragment = R"(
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
#if SHADED
precision highp sampler2DShadow;
in vec3 v_world;
in vec4 v_shadow;
uniform sampler2DShadow u_shadow_map;
uniform float u_shadow_on;
uniform float u_shadow_strength;
uniform float u_shadow_texel;   // in shadow map uv
uniform vec2 u_shadow_fade;     // from, 1 / length (distance from the camera)
uniform vec3 u_camera;
uniform float u_specular;
uniform vec3 u_fog_color;
uniform vec2 u_fog;             // from, 1 / length
vec3 ToLinear(vec3 c) { return pow(c, vec3(2.2)); }
vec3 ToDisplay(vec3 c) { return pow(c, vec3(1.0 / 2.2)); }
// Four bilinear comparisons half a texel apart: a soft edge a few texels wide.
float Lit() {
  vec3 p = v_shadow.xyz / v_shadow.w * 0.5 + 0.5;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  float t = u_shadow_texel * 0.75;
  float s = texture(u_shadow_map, vec3(p.xy + vec2(-t, -t), p.z));
  s += texture(u_shadow_map, vec3(p.xy + vec2(t, -t), p.z));
  s += texture(u_shadow_map, vec3(p.xy + vec2(-t, t), p.z));
  s += texture(u_shadow_map, vec3(p.xy + vec2(t, t), p.z));
  return s * 0.25;
}
#endif
void main() {
  // Mesh uvs have v up; texture rows are stored top first.
  vec4 base = texture(u_texture, vec2(v_uv.x, 1.0 - v_uv.y)) * v_color;
  vec3 rgb = base.rgb;
#if SHADED
  float dist = length(v_world - u_camera);
  if (u_lit > 0.5) {
    // Light adds up in linear space; colours and textures are authored for the display.
    vec3 n = normalize(v_normal);
    float ndl = max(dot(n, u_to_light), 0.0);
    float direct = ndl;
    if (u_shadow_on > 0.5 && ndl > 0.0) {
      float reach = clamp((dist - u_shadow_fade.x) * u_shadow_fade.y, 0.0, 1.0);
      direct *= mix(1.0 - u_shadow_strength * (1.0 - Lit()), 1.0, reach);
    }
    // Sky-lit from above, bounce-lit from the floor below: faces read by which way they turn
    // even out of the light.
    vec3 ambient = ToLinear(u_ambient) * mix(vec3(0.62, 0.6, 0.57), vec3(1.35, 1.35, 1.38), n.y * 0.5 + 0.5);
    vec3 light = u_light_color;
    vec3 to_eye = normalize(u_camera - v_world);
    float highlight = pow(max(dot(n, normalize(u_to_light + to_eye)), 0.0), 24.0) * u_specular;
    vec3 lin = ToLinear(rgb) * (ambient + light * direct) + light * highlight * direct;
    // A shop is brightly lit: a white floor in full light is white, faces in shade stay light.
    rgb = ToDisplay(lin * 1.3);
  }
  float fog = clamp((dist - u_fog.x) * u_fog.y, 0.0, 1.0);
  rgb = mix(rgb, u_fog_color, fog);
#else
  if (u_lit > 0.5) {
    vec3 n = normalize(v_normal);
    rgb *= u_ambient + u_light_color * max(dot(n, u_to_light), 0.0);
  }
#endif
  o_color = vec4(rgb, base.a);
}
)";

// Used to draw casters into the light's depth map, so position is the only per-vertex input. The
// locations match kMeshVertex, 0 for position and 3 to 6 for the matrix columns, which lets the
// same vertex arrays feed either program; move one and the other has to follow. The transform must
// also agree with v_shadow there, or lookups would land beside the stored depths. The normal
// offset belongs to the lookup alone and is left out here. Texture alpha plays no part, so a
// caster throws the shadow of its full geometry.
inline constexpr const char* kDepthVertex = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 3) in vec4 a_model0;
layout(location = 4) in vec4 a_model1;
layout(location = 5) in vec4 a_model2;
layout(location = 6) in vec4 a_model3;
uniform mat4 u_light_view_proj;
void main() {
  gl_Position = u_light_view_proj * mat4(a_model0, a_model1, a_model2, a_model3) * vec4(a_position, 1.0);
}
)";

// GLSL ES programs need a fragment stage to link, even when no colour is written. The depth comes
// from the rasterised gl_Position, so an empty main is enough, and with no discard the hardware is
// free to test depth early.
inline constexpr const char* kDepthFragment = R"(#version 300 es
precision mediump float;
void main() {}
)";

// Positions arrive in the units of u_screen with the origin at the top left, and y is flipped for
// clip space. On an 800 by 600 screen (0, 0) becomes (-1, 1), (400, 150) becomes (0, 0.5) and
// (800, 600) becomes (1, -1). Both sides of u_screen must be nonzero. Every vertex gets the same
// depth, so overlap has to be settled by draw order. The kind travels as a float attribute, and
// adding 0.5 before truncating turns 0.999 into 1 instead of 0. Integer varyings must be flat, so
// all corners of a quad should carry the same kind.
inline constexpr const char* kUiVertex = R"(#version 300 es
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in float a_kind;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
flat out int v_kind;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  v_kind = int(a_kind + 0.5);
  gl_Position = vec4(a_position.x / u_screen.x * 2.0 - 1.0, 1.0 - a_position.y / u_screen.y * 2.0, 0.0, 1.0);
}
)";

// Choosing by kind inside the shader lets images, text and plain quads share one program, and the
// separate coverage sampler lets text sit in the same draw as an image. Text coverage scales alpha
// only: colour alpha 0.5 at coverage 0.5 gives 0.25 with the rgb untouched, so the output is not
// premultiplied and blending has to multiply by source alpha. Uvs are used as they come, without
// the v flip of kMeshFragment, so v = 0 is the first stored row. Any kind other than 0 or 1 ends
// as plain colour. No lighting or fog applies, so colours reach the screen as authored.
inline constexpr const char* kUiFragment = R"(#version 300 es
precision mediump float;
in vec2 v_uv;
in vec4 v_color;
flat in int v_kind;  // 0 image, 1 text (coverage in red), 2 plain colour
uniform sampler2D u_texture;
uniform sampler2D u_coverage;
out vec4 o_color;
void main() {
  if (v_kind == 1) {
    o_color = vec4(v_color.rgb, v_color.a * texture(u_coverage, v_uv).r);
  } else if (v_kind == 0) {
    o_color = texture(u_texture, v_uv) * v_color;
  } else {
    o_color = v_color;
  }
}
)";

}  // namespace ar::gl_shaders
