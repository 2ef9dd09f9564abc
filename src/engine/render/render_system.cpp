/*
 * Turns the live cameras, lights, renderers and particle effects of a world into one RenderFrame
 * and hands it to the attached Renderer. Components enter and leave flat lists through Link and
 * Unlink. EndFrame steps the particles, then BuildFrame reads camera and light, fits the shadow
 * map, drops instances into buckets keyed by mesh, texture, pass and lighting, and lets Assemble
 * sort, merge and copy them into the frame before the interface is batched. Buckets outlive a
 * frame; frame_number_ tells which of them hold current instances. The order is fixed, since each
 * step reads what earlier ones left in frame_ and buckets_.
 */
#include "engine/render/render_system.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particles.h"
#include "engine/render/primitives.h"

namespace ar {

namespace {

Color Mul(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Objects higher than this above the shadow plane cast no blob; in between it fades out.
constexpr float kShadowFadeHeight = 6.0f;
// Lifts blobs off the floor so they do not flicker into it.
constexpr float kShadowLift = 0.02f;
// Blob diameter relative to the object's footprint.
constexpr float kShadowSpread = 1.3f;
// Buckets unused for this many frames are dropped from the batch table.
constexpr int64_t kPruneAfterFrames = 240;
// With the shadow map on, a blob is only the contact shadow right under the object: fainter and
// tighter, since the light's own shadow now shows where the object blocks it.
constexpr float kContactShare = 0.55f;
constexpr float kContactSpread = 1.05f;
// The shadow map's box reaches this far behind its sphere towards the light, so casters above
// the view (a shopper's head, a gate's beam) still land in it.
constexpr float kCasterReach = 30.0f;
// Shadows fade out over the last part of the shadow distance, so their end is not a line.
constexpr float kShadowFadeShare = 0.25f;
// A plain opaque bucket of a few instances and no more vertices than this over all of them is
// merged with the others like it into one draw: baking it costs the CPU about what a draw call
// costs the driver. Many instances are better drawn instanced; the frame's whole merged budget is
// bounded too. Merging a single bucket would gain nothing.
constexpr size_t kMergeBucketInstances = 8;
constexpr size_t kMergeBucketVertices = 3000;
constexpr size_t kMergeFrameVertices = 60000;

// A merged vertex carries colour but no texture choice, so textured buckets stay out. Transparent
// ones do too, because their instances must be drawn back to front.
bool Mergeable(RenderPass pass, const Texture2D* texture) {
  return !texture && (pass == RenderPass::Opaque || pass == RenderPass::Caster);
}

// The sphere around the part of the camera's view from its near plane out to `distance`: its
// centre sits on the view axis where the near and far corners are equally far.
void ViewSliceSphere(const Vec3& eye, const Vec3& forward, float tan_y, float tan_x, float near_plane, float distance,
                     Vec3& centre, float& radius) {
  // Keeps the far plane beyond the near one, so the division by their difference below cannot be
  // by zero.
  const float far_plane = std::max(distance, near_plane + 0.01f);
  const float corner = std::sqrt(tan_x * tan_x + tan_y * tan_y);
  const float rn = near_plane * corner, rf = far_plane * corner;
  // Solves (z - near)² + rn² = (far - z)² + rf² for z. With near 1, far 3 and corner 0.5, rn is
  // 0.5, rf is 1.5 and z is 10 / 4 = 2.5; both corner rings then lie sqrt(2.5), about 1.58, from
  // the centre.
  float z = (far_plane * far_plane + rf * rf - near_plane * near_plane - rn * rn) / (2.0f * (far_plane - near_plane));
  // In a wide view the solution falls beyond the far plane. Centring on the far plane then gives
  // radius rf, which still reaches the near corners.
  z = std::clamp(z, near_plane, far_plane);
  centre = eye + forward * z;
  radius = std::sqrt((far_plane - z) * (far_plane - z) + rf * rf);
}

}  // namespace

// Compares the aspect by cross-multiplying in 64 bits, so large sizes do not overflow. A 1920 x
// 1080 surface gives 30720 > 9720: the height stays 1080, the width is 607.5 rounded to 608, and x
// is 656. A 1080 x 2400 surface keeps its width, gets height 1920 and y 240. Zero or negative
// sizes count as 1.
Viewport FitPortrait(int w, int h) {
  Viewport v;
  v.surface_width = std::max(1, w);
  v.surface_height = std::max(1, h);
  if (static_cast<int64_t>(v.surface_width) * 16 > static_cast<int64_t>(v.surface_height) * 9) {
    v.height = v.surface_height;
    v.width = std::max(1, static_cast<int>(std::lround(v.surface_height * 9.0 / 16.0)));
  } else {
    v.width = v.surface_width;
    v.height = std::max(1, static_cast<int>(std::lround(v.surface_width * 16.0 / 9.0)));
  }
  v.x = (v.surface_width - v.width) / 2;
  v.y = (v.surface_height - v.height) / 2;
  return v;
}

// Empties the lists but leaves the viewport alone, which SetViewport sets outside the frame build.
// Camera matrices and clear colour also keep their last values, so readers must check has_camera.
void RenderFrame::Clear() {
  has_camera = false;
  shadow.enabled = false;
  batches.clear();
  caster_batches.clear();
  merged_vertices.clear();
  merged_indices.clear();
  instances.clear();
  ui = nullptr;
  ui_batches.clear();
  stats = {};
}

// Attaches the built-in null_ member. EndFrame compares against its address, so this form
// simulates particles but builds no frame by itself; a NullRenderer passed in by the caller does
// get frames.
RenderSystem::RenderSystem(World& world) : RenderSystem(world, null_) {}

// Keeps the world and the renderer without owning them: the world must outlive this object, as the
// destructor still calls it, and the renderer must last as long as frames are drawn. LinkExisting
// comes last, when the lists it fills are ready.
RenderSystem::RenderSystem(World& world, Renderer& renderer) : world_(world), renderer_(&renderer) {
  renderers_.reserve(4096);
  frame_.instances.reserve(4096);
  frame_.batches.reserve(128);
  buckets_.reserve(64);
  shadow_texture_ = MakeRadialTexture(64, 1.0f, "Texture/BlobShadow");
  spot_texture_ = MakeRadialTexture(32, 0.8f, "Texture/ParticleSpot");
  world_.AddSystem(this);
  world_.SetService<RenderSystem>(this);
  world_.SetService<Screen>(&screen_);
  LinkExisting();
}

// Components may live on after the system, so their links are reset rather than left pointing
// here. A service is withdrawn only if it is still this object's, so one registered later by
// another system stays in place.
RenderSystem::~RenderSystem() {
  for (auto* r : renderers_) r->link_ = {};
  for (auto* l : lights_) l->link_ = {};
  for (auto* c : cameras_) c->link_ = {};
  for (auto* p : effects_) p->link_ = {};
  world_.RemoveSystem(this);
  if (world_.Service<RenderSystem>() == this) world_.SetService<RenderSystem>(nullptr);
  if (world_.Service<Screen>() == &screen_) world_.SetService<Screen>(nullptr);
}

// Picks up components that were active before the system existed. Effects are taken only while
// they are playing, matching SimulateParticles, which unlinks those that have finished.
void RenderSystem::LinkExisting() {
  for (GameObject* g : world_.objects()) {
    if (!g || !g->activeInHierarchy()) continue;
    for (const auto& c : g->components()) {
      if (!c->isActiveAndEnabled()) continue;
      if (auto* r = dynamic_cast<MeshRenderer*>(c.get())) Link(r);
      else if (auto* l = dynamic_cast<Light*>(c.get())) Link(l);
      else if (auto* cam = dynamic_cast<Camera*>(c.get())) Link(cam);
      else if (auto* p = dynamic_cast<ParticleSystem*>(c.get()); p && p->active()) Link(p);
    }
  }
}

template <typename T>
void RenderSystem::LinkTo(std::vector<T*>& list, T* item) {
  // A second Link is ignored, so a component cannot be listed twice, and one held by another
  // system is not taken over.
  if (item->link_.system) return;
  item->link_.system = this;
  item->link_.slot = static_cast<int>(list.size());
  list.push_back(item);
}

// Removes in constant time by moving the last item into the gap: taking A out of [A, B, C] leaves
// [C, B] with C's slot set to 0. List order therefore changes on removal, and nothing may rely on
// it as creation order.
template <typename T>
void RenderSystem::UnlinkFrom(std::vector<T*>& list, T* item) {
  if (item->link_.system != this) return;
  const size_t slot = static_cast<size_t>(item->link_.slot);
  T* last = list.back();
  list[slot] = last;
  last->link_.slot = static_cast<int>(slot);
  list.pop_back();
  // Must come after the slot update above: when the item is itself the last one, that update
  // writes to its own link, which has to end up cleared.
  item->link_ = {};
}

void RenderSystem::Link(MeshRenderer* r) { LinkTo(renderers_, r); }
void RenderSystem::Unlink(MeshRenderer* r) { UnlinkFrom(renderers_, r); }
void RenderSystem::Link(Light* l) { LinkTo(lights_, l); }
void RenderSystem::Unlink(Light* l) { UnlinkFrom(lights_, l); }
void RenderSystem::Link(Camera* c) { LinkTo(cameras_, c); }
void RenderSystem::Unlink(Camera* c) { UnlinkFrom(cameras_, c); }
void RenderSystem::Link(ParticleSystem* p) { LinkTo(effects_, p); }
void RenderSystem::Unlink(ParticleSystem* p) { UnlinkFrom(effects_, p); }

// Picks the lowest serial among cameras tagged MainCamera, else the lowest among the others, else
// null. Comparing serials makes the choice independent of list order, which UnlinkFrom shuffles.
Camera* RenderSystem::MainCamera() const {
  Camera* tagged = nullptr;
  Camera* first = nullptr;
  for (Camera* c : cameras_) {
    if (c->gameObject().CompareTag("MainCamera")) {
      if (!tagged || c->serial() < tagged->serial()) tagged = c;
    } else if (!first || c->serial() < first->serial()) {
      first = c;
    }
  }
  return tagged ? tagged : first;
}

// The Screen service points at screen_, so both copies of the size are written together; otherwise
// the interface would scale to a different view than the one drawn.
void RenderSystem::SetViewport(const Viewport& v) {
  frame_.viewport = v;
  screen_.width = v.width;
  screen_.height = v.height;
}

// Particles advance before the null check, so effects still age and end when no frame is built.
void RenderSystem::EndFrame() {
  SimulateParticles(world_.time().deltaTime());
  // With no renderer attached nobody looks at the frame: a window playing frames undrawn (the
  // autopilot at full speed) would spend most of its time assembling views it throws away.
  if (renderer_ == &null_) return;
  BuildFrame();
  renderer_->Draw(frame_);
}

void RenderSystem::SimulateParticles(float dt) {
  // The index moves on only when the effect stays. After an unlink, slot i holds a different
  // effect that has not been stepped yet, and advancing would skip it for this frame.
  for (size_t i = 0; i < effects_.size();) {
    ParticleSystem* p = effects_[i];
    p->Simulate(dt);
    if (!p->active()) {
      UnlinkFrom(effects_, p);  // the last one moved into slot i
      continue;
    }
    ++i;
  }
}

// Finds or creates the bucket for a key and empties it on its first use in a frame, keeping its
// memory. The reference is good only until the next call, because a new bucket can move the whole
// table; callers finish with one bucket before asking for another.
RenderSystem::Bucket& RenderSystem::BucketFor(const Mesh* mesh, const Texture2D* texture, RenderPass pass, bool lit) {
  const BatchKey key{mesh->id(), texture ? texture->id : 0, static_cast<uint8_t>(pass), lit};
  uint32_t index;
  auto it = bucket_index_.find(key);
  if (it == bucket_index_.end()) {
    index = static_cast<uint32_t>(buckets_.size());
    buckets_.emplace_back();
    buckets_.back().key = key;
    bucket_index_.emplace(key, index);
  } else {
    index = it->second;
  }
  Bucket& b = buckets_[index];
  if (b.last_used != frame_number_) {
    b.last_used = frame_number_;
    b.instances.clear();
    b.depths.clear();
  }
  // The key holds ids, not pointers, so the pointers are refreshed on each use rather than trusted
  // from an earlier frame.
  b.mesh = mesh;
  b.texture = texture;
  return b;
}

// Can be called directly to get a frame without drawing it. Raising frame_number_ first is what
// makes last frame's bucket contents stale.
const RenderFrame& RenderSystem::BuildFrame() {
  ++frame_number_;
  frame_.Clear();
  if (Camera* cam = MainCamera()) {
    const Viewport& v = frame_.viewport;
    const float aspect = static_cast<float>(v.width) / static_cast<float>(std::max(1, v.height));
    frame_.has_camera = true;
    frame_.view = cam->ViewMatrix();
    frame_.projection = cam->ProjectionMatrix(aspect);
    frame_.clear_color = cam->backgroundColor;
    const Transform& t = cam->transform();
    frame_.camera_position = t.position();
    camera_forward_ = t.forward();
    // The camera's rotation as a matrix; AddParticles starts from it so that flat particles turn
    // with the view.
    billboard_ = glm::mat4_cast(t.rotation());
  }
  if (!lights_.empty()) {
    // Only the first light in the list counts. A zero direction falls back to straight up, since
    // normalising it would divide by zero.
    const Light* l = lights_[0];
    const Vec3 d = l->direction();
    frame_.to_light = glm::length(d) > 0 ? -glm::normalize(d) : Vec3(0, 1, 0);
    frame_.light_color = {l->color.r * l->intensity, l->color.g * l->intensity, l->color.b * l->intensity, 1};
    frame_.light_intensity = l->intensity;
    frame_.ambient = l->ambientColor;
    frame_.specular = std::max(0.0f, l->specular);
    frame_.fog_start = l->fogStart;
    frame_.fog_end = l->fogEnd;
  } else {
    // With no light linked, a fixed dim light stands in, without fog, highlights or a shadow map.
    frame_.to_light = glm::normalize(Vec3(0.3f, 1.0f, -0.5f));
    frame_.light_color = {0.6f, 0.6f, 0.6f, 1};
    frame_.light_intensity = 0.6f;
    frame_.ambient = {0.5f, 0.5f, 0.5f, 1};
    frame_.specular = 0;
    frame_.fog_start = frame_.fog_end = 0;
  }
  // Without a camera no instances are gathered, so the frame carries just the interface.
  if (frame_.has_camera) {
    if (const Camera* cam = MainCamera(); cam && !lights_.empty()) FitShadowMap(*cam, *lights_[0]);
    AddRenderers(frame_.projection * frame_.view);
    AddParticles();
  }
  Assemble();
  BuildUi();
  frame_.stats.draw_calls = frame_.stats.batches_3d + frame_.stats.caster_batches + frame_.stats.ui_batches;
  if (frame_number_ % kPruneAfterFrames == 0) Prune();
  return frame_;
}

// Fits the light's box around the near part of the view and fills frame_.shadow. It needs
// camera_position, camera_forward_ and to_light, which BuildFrame sets beforehand. The early
// return leaves the map disabled, as Clear set it.
void RenderSystem::FitShadowMap(const Camera& cam, const Light& light) {
  ShadowMapView& s = frame_.shadow;
  if (light.shadowDistance <= 0 || light.shadowStrength <= 0) return;
  const Viewport& v = frame_.viewport;
  const float aspect = static_cast<float>(v.width) / static_cast<float>(std::max(1, v.height));
  // The clamp keeps the half angle below 90 degrees, where the tangent would run off to infinity.
  const float tan_y = std::tan(glm::radians(std::clamp(cam.fieldOfView, 1.0f, 179.0f)) * 0.5f);
  const float distance = std::min(light.shadowDistance, cam.farClipPlane);
  Vec3 centre;
  float radius = 0;
  ViewSliceSphere(frame_.camera_position, camera_forward_, tan_y, tan_y * aspect, cam.nearClipPlane, distance, centre,
                  radius);
  // A box the size of the sphere is the same whichever way the camera turns, and moving it only
  // by whole texels keeps the shadows' edges from crawling as the camera follows the runner.
  const Vec3 to_light = frame_.to_light;
  // lookAt needs an up vector that is not parallel to the view direction, so a nearly vertical
  // light uses z instead of y.
  const Vec3 up = std::abs(to_light.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
  // Looking from the origin makes this a pure rotation. The texel grid then stays fixed in the
  // world while the light does not turn, which the snapping below depends on.
  const Mat4 look = glm::lookAt(Vec3(0), -to_light, up);
  s.size = std::max(1, renderer_->shadowMapTexels());
  const float texel = 2.0f * radius / static_cast<float>(s.size);
  Vec3 c(look * Vec4(centre, 1));
  // Rounds down to a whole texel: with texels of 0.02, a centre at 1.234 becomes 61 texels, or
  // 1.22. Depth needs no snapping, as it does not shift the grid.
  c.x = std::floor(c.x / texel) * texel;
  c.y = std::floor(c.y / texel) * texel;
  // The light looks along -z, so depth in front of it is -c.z. The near side is pulled back by
  // kCasterReach beyond the sphere.
  const Mat4 ortho = glm::ortho(c.x - radius, c.x + radius, c.y - radius, c.y + radius, -c.z - radius - kCasterReach,
                                -c.z + radius);
  s.enabled = true;
  // AddRenderers divides by this to turn world radii into the map's clip units.
  shadow_half_ = radius;
  s.view_proj = ortho * look;
  s.texel = texel;
  // The light's strength is doubled and capped: 0.35 gives 0.7, and anything from 0.5 up gives a
  // full 1.
  s.strength = Clamp01(2.0f * light.shadowStrength);
  s.distance = distance;
  // With a distance of 40, shadows begin to fade at 30.
  s.fade_start = distance * (1.0f - kShadowFadeShare);
}

// Sends a renderer to as many as three buckets: the caster pass, its own pass and a blob on the
// ground. The caster test comes before the view test, while blobs are added only for objects in
// view.
void RenderSystem::AddRenderers(const Mat4& vp) {
  // View-frustum planes (Gribb and Hartmann), pointing inwards.
  Vec4 planes[6];
  // glm stores matrices by column, so a row is gathered from the same component of all four
  // columns.
  const Vec4 r0(vp[0][0], vp[1][0], vp[2][0], vp[3][0]);
  const Vec4 r1(vp[0][1], vp[1][1], vp[2][1], vp[3][1]);
  const Vec4 r2(vp[0][2], vp[1][2], vp[2][2], vp[3][2]);
  const Vec4 r3(vp[0][3], vp[1][3], vp[2][3], vp[3][3]);
  planes[0] = r3 + r0;
  planes[1] = r3 - r0;
  planes[2] = r3 + r1;
  planes[3] = r3 - r1;
  planes[4] = r3 + r2;
  planes[5] = r3 - r2;
  // Scaling by the normal's length turns the plane equation into a distance in world units,
  // comparable with the radius below. The floor avoids dividing by zero for a degenerate matrix.
  for (Vec4& p : planes) p /= std::max(1e-12f, glm::length(Vec3(p)));

  const Light* light = lights_.empty() ? nullptr : lights_[0];
  const float shadow_strength = light ? light->shadowStrength : 0.35f;
  const float plane_y = light ? light->shadowPlaneHeight : 0.0f;
  const Mesh* ground = primitives::GroundQuad().get();

  const ShadowMapView& map = frame_.shadow;
  const float blob_share = map.enabled ? kContactShare : 1.0f;
  const float blob_spread = map.enabled ? kContactSpread : kShadowSpread;

  for (MeshRenderer* r : renderers_) {
    const Mesh* mesh = r->mesh();
    if (!mesh) continue;
    const Material* mat = r->sharedMaterial ? r->sharedMaterial.get() : &default_material_;
    const Mat4& M = r->transform().localToWorldMatrix();
    const Bounds& b = mesh->bounds();
    const Vec3 centre(M * Vec4(b.center, 1));
    const Vec3 c0(M[0]), c1(M[1]), c2(M[2]);
    // The largest axis scale is applied to the whole bounding sphere. A unit cube stretched to
    // twice its height gets radius 0.5 * 1.732 * 2, about 1.73. Comparing squares leaves a single
    // square root.
    const float max_scale2 = std::max({glm::dot(c0, c0), glm::dot(c1, c1), glm::dot(c2, c2)});
    const float radius = 0.5f * glm::length(b.size) * std::sqrt(max_scale2);
    // A caster out of view may still throw its shadow into it: it goes by the light's box.
    if (map.enabled && r->castShadows && !mat->transparent) {
      const Vec4 p = map.view_proj * Vec4(centre, 1);
      // Widens the box by the object's radius in clip units: radius 2 in a half size of 20 gives
      // 0.1, so centres up to 1.1 are accepted. Depth is not tested here.
      const float reach = radius / shadow_half_;  // the box is square: one scale for x and y
      if (std::abs(p.x) < 1 + reach && std::abs(p.y) < 1 + reach) {
        BucketFor(mesh, nullptr, RenderPass::Caster, false).instances.push_back({M, Color::White(), Vec4(1, 1, 0, 0)});
        ++frame_.stats.casters;
      }
    }
    bool visible = true;
    for (const Vec4& p : planes) {
      // The sphere is out of view once it lies wholly behind one plane, that is, its centre is
      // more than a radius outside.
      if (glm::dot(Vec3(p), centre) + p.w < -radius) {
        visible = false;
        break;
      }
    }
    if (!visible) {
      ++frame_.stats.culled;
      continue;
    }
    const RenderPass pass = mat->transparent ? RenderPass::Transparent : RenderPass::Opaque;
    Bucket& bucket = BucketFor(mesh, mat->mainTexture.get(), pass, mat->lit);
    bucket.instances.push_back({M, mat->color, Vec4(mat->mainTextureScale, mat->mainTextureOffset)});
    // Depth along the view axis, pushed in step with the instance so both share an index; Assemble
    // sorts by it.
    if (pass == RenderPass::Transparent) bucket.depths.push_back(glm::dot(centre - frame_.camera_position, camera_forward_));

    if (r->castShadows && r->contactShadow && shadow_strength > 0) {
      const Vec3 h = b.size * 0.5f;
      // Half extents of the world-aligned box around the turned object. A unit cube turned 45
      // degrees about y gets 0.707 along x and z instead of 0.5.
      const Vec3 ext = glm::abs(c0) * h.x + glm::abs(c1) * h.y + glm::abs(c2) * h.z;
      // Height of the object's underside over the shadow plane. At 3 units the fade is 0.5, or
      // 0.275 when the shadow map takes over most of the work.
      const float above = centre.y - ext.y - plane_y;
      const float fade = Clamp01(1.0f - above / kShadowFadeHeight) * blob_share;
      // The first test amounts to the centre being above the plane: an object sunk partly into the
      // floor keeps its blob, one more than half below it has none.
      if (above > -ext.y && fade > 0) {
        const float d = std::max(ext.x, ext.z) * 2.0f * blob_spread;
        Mat4 m(1.0f);
        m[0][0] = d;
        m[2][2] = d;
        m[3] = Vec4(centre.x, plane_y + kShadowLift, centre.z, 1);
        Bucket& sb = BucketFor(ground, shadow_texture_.get(), RenderPass::Shadow, false);
        sb.instances.push_back({m, Color{0, 0, 0, shadow_strength * fade}, Vec4(1, 1, 0, 0)});
        ++frame_.stats.shadows;
      }
    }
  }
}

// Adds every live particle of the linked effects without a view test. Without a renderer
// component, or with one that has no mesh, particles become camera-facing quads, which are always
// blended and unlit.
void RenderSystem::AddParticles() {
  const Mesh* quad = primitives::UnitQuad().get();
  for (ParticleSystem* p : effects_) {
    if (p->particles_.empty()) continue;
    const auto* pr = p->GetComponent<ParticleSystemRenderer>();
    const bool billboard = !(pr && pr->mesh);
    const Mesh* mesh = billboard ? quad : pr->mesh.get();
    const Material* mat = pr ? pr->material.get() : nullptr;
    // The material's texture wins; failing that, quads get the soft round spot and meshes stay
    // plain.
    const Texture2D* tex = mat && mat->mainTexture ? mat->mainTexture.get() : billboard ? spot_texture_.get() : nullptr;
    const bool transparent = billboard || (mat && mat->transparent);
    const RenderPass pass = transparent ? RenderPass::Transparent : RenderPass::Opaque;
    const bool lit = !billboard && (!mat || mat->lit);
    const Color tint = mat ? mat->color : Color::White();
    const Vec4 uv = mat ? Vec4(mat->mainTextureScale, mat->mainTextureOffset) : Vec4(1, 1, 0, 0);
    // For local effects the parent matrix moves only the particle's position; its size and
    // rotation are not affected by the parent.
    const Mat4 parent = p->worldSpace ? Mat4(1.0f) : p->transform().localToWorldMatrix();
    Bucket& bucket = BucketFor(mesh, tex, pass, lit);
    for (const Particle& q : p->particles_) {
      const float t = q.age / q.lifetime;
      // The scale runs from 1 at birth to endSizeScale at the end of life: a size of 0.4 with an
      // end scale of 0.5 is 0.3 halfway through.
      const float size = q.size * LerpUnclamped(1.0f, p->endSizeScale, t);
      const Vec3 pos(parent * Vec4(q.position, 1));
      Mat4 m = billboard ? billboard_ : glm::mat4_cast(q.rotation);
      m[0] *= size;
      m[1] *= size;
      m[2] *= size;
      m[3] = Vec4(pos, 1);
      bucket.instances.push_back({m, Mul(Lerp(p->startColor, p->endColor, t), tint), uv});
      if (transparent) bucket.depths.push_back(glm::dot(pos - frame_.camera_position, camera_forward_));
    }
    frame_.stats.particles += p->particleCount();
  }
}

// Decides the draw order of the buckets, lets Merge claim the small ones, then copies the rest
// into the frame's instance list.
void RenderSystem::Assemble() {
  order_.clear();
  for (uint32_t i = 0; i < buckets_.size(); ++i) {
    // A bucket not used this frame still holds its old instances, so the frame number has to be
    // checked as well as the count.
    if (buckets_[i].last_used == frame_number_ && !buckets_[i].instances.empty()) order_.push_back(i);
  }
  // Opaque in a stable order (fewest state changes frame to frame), then shadows, then
  // transparent batches, farthest first. std::sort, not stable_sort: that one allocates.
  for (uint32_t i : order_) {
    Bucket& b = buckets_[i];
    // A batch is placed by its farthest instance, since batches are drawn whole and cannot
    // interleave.
    b.far_depth = b.depths.empty() ? 0.0f : *std::max_element(b.depths.begin(), b.depths.end());
  }
  std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
    const Bucket& x = buckets_[a];
    const Bucket& y = buckets_[b];
    if (x.key.pass != y.key.pass) return x.key.pass < y.key.pass;
    if (x.key.pass == static_cast<uint8_t>(RenderPass::Transparent) && x.far_depth != y.far_depth) {
      return x.far_depth > y.far_depth;
    }
    // The index settles ties. It stays the same from frame to frame until Prune renumbers the
    // table.
    return a < b;
  });
  Merge();
  // Matches no pass, so the first bucket already counts as a change of pass. Merged batches go out
  // at the head of their pass, and the check precedes the merged skip so that a pass made up
  // entirely of merged buckets still emits them.
  uint8_t pass = 0xFF;
  for (uint32_t i : order_) {
    Bucket& b = buckets_[i];
    if (b.key.pass != pass) {
      pass = b.key.pass;
      for (const DrawBatch& m : merged_) {
        if (m.pass == static_cast<RenderPass>(pass)) Emit(m, nullptr);
      }
    }
    if (b.merged) continue;
    DrawBatch batch;
    batch.mesh = b.mesh;
    batch.texture = b.texture;
    batch.pass = static_cast<RenderPass>(b.key.pass);
    batch.lit = b.key.lit;
    batch.first_instance = static_cast<uint32_t>(frame_.instances.size());
    batch.instance_count = static_cast<uint32_t>(b.instances.size());
    // The sort uses instance indices to look up depths, so it runs only when the two lists match
    // in length.
    if (batch.pass == RenderPass::Transparent && b.depths.size() == b.instances.size()) {
      sort_.resize(b.instances.size());
      for (uint32_t k = 0; k < sort_.size(); ++k) sort_[k] = k;
      // Equal depths keep submission order, so the picture does not depend on the library's sort.
      std::sort(sort_.begin(), sort_.end(), [&b](uint32_t x, uint32_t y) {
        return b.depths[x] != b.depths[y] ? b.depths[x] > b.depths[y] : x < y;
      });
      for (uint32_t k : sort_) frame_.instances.push_back(b.instances[k]);
    } else {
      frame_.instances.insert(frame_.instances.end(), b.instances.begin(), b.instances.end());
    }
    Emit(batch, b.mesh);
  }
}

// A null mesh means a merged batch, whose triangles come from its index range. Casters add to the
// triangle total but go to their own list and do not count as instances.
void RenderSystem::Emit(const DrawBatch& batch, const Mesh* mesh) {
  const int64_t triangles = mesh ? static_cast<int64_t>(mesh->triangleCount()) * batch.instance_count
                                 : static_cast<int64_t>(batch.index_count / 3);
  frame_.stats.triangles += triangles;
  if (batch.pass == RenderPass::Caster) {
    frame_.caster_batches.push_back(batch);
    frame_.stats.caster_batches += 1;
    return;
  }
  frame_.batches.push_back(batch);
  frame_.stats.batches_3d += 1;
  frame_.stats.instances += static_cast<int>(batch.instance_count);
}

// Bakes the small plain buckets into one vertex and index list, a batch per pass and lighting.
void RenderSystem::Merge() {
  merged_.clear();
  size_t budget = kMergeFrameVertices;
  for (uint32_t i : order_) {
    Bucket& b = buckets_[i];
    // Reset for every bucket in the order, because the flag survives from the previous frame.
    b.merged = false;
    if (!Mergeable(static_cast<RenderPass>(b.key.pass), b.texture)) continue;
    const size_t vertices = b.mesh->vertices().size() * b.instances.size();
    // Buckets are taken in draw order while the frame's budget lasts. Four instances of a
    // 500-vertex mesh cost 2000 and qualify; eight would cost 4000 and stay instanced. A bucket
    // too large for the remaining budget is passed over, and smaller ones after it may still fit.
    if (b.instances.size() > kMergeBucketInstances || vertices > kMergeBucketVertices || vertices > budget) continue;
    budget -= vertices;
    b.merged = true;
  }
  for (const RenderPass pass : {RenderPass::Opaque, RenderPass::Caster}) {
    for (const bool lit : {true, false}) {
      auto member = [pass, lit](const Bucket& b) {
        return b.merged && b.key.pass == static_cast<uint8_t>(pass) && b.key.lit == lit;
      };
      const auto members = std::count_if(order_.begin(), order_.end(), [&](uint32_t i) { return member(buckets_[i]); });
      // Clearing the flag hands a lone bucket back to Assemble, which would otherwise skip it and
      // draw nothing for it.
      if (members < 2) {
        for (uint32_t i : order_) {
          if (member(buckets_[i])) buckets_[i].merged = false;
        }
        continue;
      }
      DrawBatch batch;
      batch.pass = pass;
      batch.lit = lit;
      batch.first_index = static_cast<uint32_t>(frame_.merged_indices.size());
      int kinds = 0;
      for (uint32_t i : order_) {
        const Bucket& b = buckets_[i];
        if (!member(b)) continue;
        ++kinds;
        const std::vector<Vertex>& vs = b.mesh->vertices();
        const std::vector<uint32_t>& is = b.mesh->indices();
        for (const InstanceData& d : b.instances) {
          const Mat4& M = d.model;
          const glm::mat3 m(M);
          // The cofactor matrix, as the vertex shader does it: normals stay right under stretching.
          const glm::mat3 cof(glm::cross(m[1], m[2]), glm::cross(m[2], m[0]), glm::cross(m[0], m[1]));
          // Mesh indices start at 0, so they are shifted by the vertices already in the list:
          // after one 24-vertex instance, index 5 becomes 29.
          const uint32_t base = static_cast<uint32_t>(frame_.merged_vertices.size());
          for (const Vertex& v : vs) {
            frame_.merged_vertices.push_back({Vec3(M * Vec4(v.position, 1)), cof * v.normal,
                                              v.uv * Vec2(d.uv_transform) + Vec2(d.uv_transform.z, d.uv_transform.w),
                                              d.color});
          }
          for (uint32_t k : is) frame_.merged_indices.push_back(base + k);
          // Only for the statistics: the copies are already baked, and the draw goes by the index
          // range.
          batch.instance_count += 1;
        }
      }
      batch.index_count = static_cast<uint32_t>(frame_.merged_indices.size()) - batch.first_index;
      if (batch.index_count == 0) continue;
      if (pass != RenderPass::Caster) frame_.stats.merged += kinds;
      merged_.push_back(batch);
    }
  }
}

// Asks the interface source for its quads at the current view size and groups them in order. The
// frame borrows the list, so it must stay alive until drawing is done.
void RenderSystem::BuildUi() {
  const Vec2 size(static_cast<float>(frame_.viewport.width), static_cast<float>(frame_.viewport.height));
  const UiDrawList* ui = ui_source_ ? ui_source_(size) : nullptr;
  frame_.ui = ui;
  if (!ui) return;
  const auto& quads = ui->quads;
  for (uint32_t i = 0; i < quads.size(); ++i) {
    const UiQuad& q = quads[i];
    if (frame_.ui_batches.empty()) frame_.ui_batches.push_back({i, 0, nullptr, nullptr});
    UiBatch* b = &frame_.ui_batches.back();
    // Untextured quads fit any batch. For plain, text A, image X, text A, image Y, the first four
    // share a batch and Y opens a second, as the image slot already holds X.
    if (q.texture) {
      const Texture2D*& slot = q.alpha_texture ? b->alpha_texture : b->texture;
      if (slot && slot != q.texture) {
        // Growing the list can move the batches and leave slot dangling, so b is fetched again and
        // the texture is stored through b rather than slot.
        frame_.ui_batches.push_back({i, 0, nullptr, nullptr});
        b = &frame_.ui_batches.back();
      }
      (q.alpha_texture ? b->alpha_texture : b->texture) = q.texture;
    }
    ++b->quad_count;
  }
  frame_.stats.ui_batches = static_cast<int>(frame_.ui_batches.size());
  frame_.stats.ui_quads = static_cast<int>(quads.size());
  frame_.stats.triangles += 2 * static_cast<int64_t>(quads.size());
}

// Drops long-unused buckets and rebuilds the index, since erasing shifts positions. It must run
// after Assemble, whose order_ holds those positions. A bucket last used in frame 240 survives the
// check at 480, being exactly 240 old, and goes at 720.
void RenderSystem::Prune() {
  const bool stale = std::any_of(buckets_.begin(), buckets_.end(), [this](const Bucket& b) {
    return frame_number_ - b.last_used > kPruneAfterFrames;
  });
  if (!stale) return;
  std::erase_if(buckets_, [this](const Bucket& b) { return frame_number_ - b.last_used > kPruneAfterFrames; });
  bucket_index_.clear();
  for (uint32_t i = 0; i < buckets_.size(); ++i) bucket_index_.emplace(buckets_[i].key, i);
}

}  // namespace ar
