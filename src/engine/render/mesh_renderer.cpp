/*
 * Ties renderers and lights to the world's RenderSystem and works out what a renderer draws, how
 * large it is and with which material. Enabling links a component if the world has such a system;
 * disabling and destruction both unlink it, guarded by the link's system pointer. Mesh and box are
 * worked out afresh at each call, so a swapped mesh shows at once.
 */
#include "engine/render/mesh_renderer.h"

#include "engine/render/render_system.h"
#include "engine/world.h"

namespace ar {

// ---- MeshRenderer ----

void MeshRenderer::Reflect(FieldTable<MeshRenderer>& t) {
  t.Field("sharedMaterial", &MeshRenderer::sharedMaterial)
      .Field("castShadows", &MeshRenderer::castShadows)
      .Field("contactShadow", &MeshRenderer::contactShadow);
}

MeshRenderer::~MeshRenderer() {
  if (link_.system) link_.system->Unlink(this);
}

Material& MeshRenderer::material() {
  // The copy is made again when sharedMaterial no longer points at the instance made here, so a
  // newly assigned material gets its own copy at the next call.
  if (!sharedMaterial || sharedMaterial.get() != own_material_) {
    auto copy = sharedMaterial ? std::make_shared<Material>(*sharedMaterial) : std::make_shared<Material>();
    copy->SetName((sharedMaterial ? sharedMaterial->name() : std::string("Default")) + " (Instance)");
    sharedMaterial = std::move(copy);
    own_material_ = sharedMaterial.get();
  }
  return *sharedMaterial;
}

MeshFilter* MeshRenderer::filter() const {
  MeshFilter* f = filter_.get();
  // A miss is not remembered: the lookup runs again next time and finds a filter added later.
  if (!f) {
    f = gameObject().GetComponent<MeshFilter>();
    filter_ = f;
  }
  return f;
}

const Mesh* MeshRenderer::mesh() const {
  MeshFilter* f = filter();
  return f && f->sharedMesh ? f->sharedMesh.get() : nullptr;
}

Bounds MeshRenderer::bounds() const {
  const Mesh* m = mesh();
  if (!m) return {transform().position(), Vec3(0)};
  const Mat4& M = transform().localToWorldMatrix();
  const Bounds& b = m->bounds();
  const Vec3 centre = Vec3(M * Vec4(b.center, 1));
  // Extent of a transformed box: |M3| times the half size, column by column.
  const Vec3 h = b.size * 0.5f;
  Vec3 ext(0);
  // A unit box turned 45 degrees about y gets ext.x = 0.707 * 0.5 + 0.707 * 0.5 = 0.707, so its
  // world box is 1.414 wide.
  for (int c = 0; c < 3; ++c) ext += glm::abs(Vec3(M[c])) * h[c];
  return {centre, ext * 2.0f};
}

void MeshRenderer::OnEnable() {
  if (auto* rs = world().Service<RenderSystem>()) rs->Link(this);
}

void MeshRenderer::OnDisable() {
  if (link_.system) link_.system->Unlink(this);
}

// ---- Light ----

void Light::Reflect(FieldTable<Light>& t) {
  t.Field("color", &Light::color)
      .Field("intensity", &Light::intensity)
      .Field("ambientColor", &Light::ambientColor)
      .Field("shadowStrength", &Light::shadowStrength)
      .Field("shadowPlaneHeight", &Light::shadowPlaneHeight)
      .Field("shadowDistance", &Light::shadowDistance)
      .Field("specular", &Light::specular)
      .Field("fogStart", &Light::fogStart)
      .Field("fogEnd", &Light::fogEnd);
}

Light::~Light() {
  if (link_.system) link_.system->Unlink(this);
}

void Light::OnEnable() {
  if (auto* rs = world().Service<RenderSystem>()) rs->Link(this);
}

void Light::OnDisable() {
  if (link_.system) link_.system->Unlink(this);
}

}  // namespace ar
