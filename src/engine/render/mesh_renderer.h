// What makes an object visible: a MeshRenderer draws the MeshFilter's shared mesh with a
// material; switching the renderer off (enabled = false) hides the object and nothing else. A
// Light is the scene's directional light plus its ambient term and the blob shadows' settings.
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
  // Puts a soft round shadow on the ground under the object (runner, carts, shoppers).
  bool castShadows = false;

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
  // Blob shadows: how dark at the centre, and the height of the ground they lie on.
  float shadowStrength = 0.35f;
  float shadowPlaneHeight = 0.0f;

  Vec3 direction() const { return transform().forward(); }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class RenderSystem;
  RenderLink link_;
};

}  // namespace ar
