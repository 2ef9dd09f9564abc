// What makes an object visible: a MeshRenderer draws the MeshFilter's shared mesh with a
// material; switching the renderer off (enabled = false) hides the object and nothing else. A
// Light is the scene's directional light plus its ambient term, shadows, highlights and fog.
// Depends on: object.h, reflect.h, mesh.h, material.h, render_link.h. Main thread only; works
// headless (bounds and materials are plain data).
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_link.h"

namespace ar {

class MeshRenderer final : public Component {
  AR_COMPONENT(MeshRenderer)
 public:
  ~MeshRenderer() override;

  // Shared with every renderer that names the same material.
  MaterialPtr sharedMaterial;
  // Casts the light's shadow and puts a soft round contact shadow on the ground under the object
  // (runner, carts, shoppers, obstacles).
  bool castShadows = false;
  // Off: a caster without the blob, for the parts of a figure whose body already has one.
  bool contactShadow = true;

  // This renderer's own material: the first call copies the shared one, so changing it changes
  // only this object (the crush wall's blocks each get their own colour this way).
  Material& material();

  // The mesh being drawn (null without a filter or a mesh).
  const Mesh* mesh() const;
  // Axis-aligned world box around the drawn mesh; zero size at the object's position without one.
  Bounds bounds() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class RenderSystem;
  MeshFilter* filter() const;

  mutable Ref<MeshFilter> filter_;
  const Material* own_material_ = nullptr;
  RenderLink link_;
};

class Light final : public Component {
  AR_COMPONENT(Light)
 public:
  ~Light() override;

  // The light shines along the object's forward axis.
  Color color{1.0f, 0.97f, 0.92f, 1};
  float intensity = 0.8f;
  Color ambientColor{0.45f, 0.47f, 0.52f, 1};
  // Shadows: how dark a blob is at its centre (a shadow-map shadow takes twice this share of
  // the direct light away), and the height of the ground the blobs lie on.
  float shadowStrength = 0.35f;
  float shadowPlaneHeight = 0.0f;
  // How far from the camera casters throw shadows from the light (castShadows renderers); 0
  // leaves only the blobs.
  float shadowDistance = 32.0f;
  // Soft highlights of the light on lit surfaces, 0 for none.
  float specular = 0.3f;
  // Distance fog towards the camera's background colour: from fogStart, complete at fogEnd (off
  // when fogEnd <= fogStart). It lets the far end of the aisle melt into the backdrop.
  float fogStart = 35.0f;
  float fogEnd = 260.0f;

  Vec3 direction() const { return transform().forward(); }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class RenderSystem;
  RenderLink link_;
};

}  // namespace ar
