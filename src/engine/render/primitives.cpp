/*
 * Turns shape parameters, or JSON descriptions of them, into meshes. A generator adds vertices
 * with their surface normals to a Builder, which settles the winding, and Finish moves the arrays
 * into a new Mesh. FromJson finds the named shape, reads its keys through a Reader that holds on
 * to the first error, and appends the placed result to one vertex and index list, so several parts
 * end up as a single mesh. RegisterMeshLoader plugs FromJson into the asset store.
 */
#include "engine/render/primitives.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "engine/assets.h"

namespace ar::primitives {

namespace {

using Json = nlohmann::json;

constexpr float kTwoPi = 2.0f * kPi;

// Collects vertices and triangles. Every triangle is oriented by its vertices' normals, so the
// generators below only have to get the normals right, and zero-area triangles (poles, a rounded
// box with no flat part) are dropped so the meshes stay closed without slivers.
class Builder {
 public:
  // The normal may have any length except zero, which would normalise to NaN; the cone and the
  // gear's outer wall pass unscaled ones. The returned index is what Tri and Quad take.
  uint32_t Add(const Vec3& p, const Vec3& n, const Vec2& uv) {
    vertices_.push_back({p, glm::normalize(n), uv});
    return static_cast<uint32_t>(vertices_.size() - 1);
  }
  void Tri(uint32_t a, uint32_t b, uint32_t c) {
    const Vec3& pa = vertices_[a].position;
    const Vec3 e1 = vertices_[b].position - pa;
    const Vec3 e2 = vertices_[c].position - pa;
    const Vec3 cr = glm::cross(e1, e2);
    const float l1 = glm::dot(e1, e1), l2 = glm::dot(e2, e2);
    // The squared cross product equals l1 * l2 * sin^2 of the angle at a, so this drops triangles
    // whose sine there is at most 1e-6, whatever the size of the shape. A right-angled triangle
    // with sides of 0.001 has 1e-12 on the left and 1e-24 on the right, and is kept.
    if (glm::dot(cr, cr) <= 1e-12f * l1 * l2 || l1 == 0 || l2 == 0) return;
    const Vec3 n = vertices_[a].normal + vertices_[b].normal + vertices_[c].normal;
    // After this the cross product lies on the same side as the normals. For a = (0,0,0), b =
    // (1,0,0), c = (0,0,1) it is (0,-1,0); with normals pointing up the dot product is negative,
    // so the triangle is stored as a, c, b.
    if (glm::dot(cr, n) < 0) std::swap(b, c);
    indices_.insert(indices_.end(), {a, b, c});
  }
  // The corners must follow the outline, in either direction, because the split runs along a-c. If
  // one side has collapsed to a point, as at a sphere's pole, one triangle is dropped and the
  // other still fills the gap.
  void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Tri(a, b, c);
    Tri(a, c, d);
  }
  // Moves the arrays out, so a Builder yields one mesh and is then spent.
  MeshPtr Finish(std::string name) {
    return std::make_shared<Mesh>(std::move(name), std::move(vertices_), std::move(indices_));
  }
  size_t vertexCount() const { return vertices_.size(); }

 private:
  std::vector<Vertex> vertices_;
  std::vector<uint32_t> indices_;
};

// Pulls counts from direct callers into range silently; the JSON path reports them through
// Reader::Count instead. lo must not exceed 256, or std::clamp is undefined.
int ClampSegments(int n, int lo) { return std::clamp(n, lo, 256); }

// Sample positions along one axis of a rounded box: a quarter circle into each corner, then flat.
std::vector<float> RoundedSamples(float half, float r, int s) {
  std::vector<float> out;
  // Two samples are enough for a sharp box: one quad per face.
  if (r <= 0) return {-half, half};
  const float c = half - r;
  // The samples rise from -half to half. With half = 0.5, r = 0.1 and s = 2, c is 0.4 and they are
  // -0.5, -0.471, -0.4, 0.4, 0.471, 0.5.
  for (int k = 0; k <= s; ++k) out.push_back(-c - r * std::cos(0.5f * kPi * static_cast<float>(k) / s));
  // When the radius takes up the whole half side, -c and c coincide, so k = 0 is skipped to avoid
  // a doubled sample in the middle.
  for (int k = (c > 1e-6f ? 0 : 1); k <= s; ++k) out.push_back(c + r * std::sin(0.5f * kPi * static_cast<float>(k) / s));
  return out;
}

}  // namespace

MeshPtr Box(const Vec3& size) {
  Builder b;
  const Vec3 h = size * 0.5f;
  for (int axis = 0; axis < 3; ++axis) {
    for (float sign : {1.0f, -1.0f}) {
      Vec3 n(0), u(0), v(0);
      n[axis] = sign;
      // Taking the axes in cyclic order makes u x v point along +axis: for y, u is z and v is x.
      // On the negative side the quad therefore starts out the wrong way round, and Builder::Tri
      // turns it.
      u[(axis + 1) % 3] = 1;
      v[(axis + 2) % 3] = 1;
      const Vec3 c = n * h;
      const Vec3 du = u * h, dv = v * h;
      // Four vertices per face, 24 in all, so that each face has its own flat normal and a full 0
      // to 1 uv square.
      const uint32_t i0 = b.Add(c - du - dv, n, {0, 0});
      const uint32_t i1 = b.Add(c + du - dv, n, {1, 0});
      const uint32_t i2 = b.Add(c + du + dv, n, {1, 1});
      const uint32_t i3 = b.Add(c - du + dv, n, {0, 1});
      b.Quad(i0, i1, i2, i3);
    }
  }
  return b.Finish("Primitive/Box");
}

MeshPtr RoundedBox(const Vec3& size, float radius, int corner_segments) {
  const Vec3 h = size * 0.5f;
  // Limiting the radius to half the smallest side keeps inner from going negative, which the clamp
  // to -inner..inner below depends on.
  const float r = std::clamp(radius, 0.0f, std::min({h.x, h.y, h.z}));
  const int s = ClampSegments(corner_segments, 1);
  const Vec3 inner = h - Vec3(r);
  std::vector<float> samples[3] = {RoundedSamples(h.x, r, s), RoundedSamples(h.y, r, s), RoundedSamples(h.z, r, s)};
  Builder b;
  for (int axis = 0; axis < 3; ++axis) {
    const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
    for (float sign : {1.0f, -1.0f}) {
      const auto& su = samples[ua];
      const auto& sv = samples[va];
      // Faces do not share vertices. A border point is added by both faces so it can have two uvs,
      // but with a radius above zero both copies are pulled to the same place with the same
      // normal, so the edge looks smooth.
      const uint32_t base = static_cast<uint32_t>(b.vertexCount());
      for (float pv : sv) {
        for (float pu : su) {
          Vec3 p(0);
          p[axis] = sign * h[axis];
          p[ua] = pu;
          p[va] = pv;
          // The nearest point of the inner box is the centre of the rounding. For a unit box with
          // r = 0.1, p = (0.5, 0.5, 0) has core (0.4, 0.4, 0) and normal (0.707, 0.707, 0), and
          // moves to (0.471, 0.471, 0). On the flat part d is exactly along the axis, so p stays
          // where it is.
          const Vec3 core = glm::clamp(p, -inner, inner);
          const Vec3 d = p - core;
          const float len = glm::length(d);
          Vec3 n(0);
          n[axis] = sign;
          Vec3 pos = p;
          if (r > 0 && len > 1e-9f) {
            n = d / len;
            pos = core + n * r;
          }
          // The uv is taken from the point on the flat face before it was pulled in, so it runs
          // from 0 to 1 across the face. A side of length zero would divide by zero here.
          b.Add(pos, n, {(pu + h[ua]) / size[ua], (pv + h[va]) / size[va]});
        }
      }
      const uint32_t nu = static_cast<uint32_t>(su.size());
      for (uint32_t j = 0; j + 1 < sv.size(); ++j) {
        for (uint32_t i = 0; i + 1 < nu; ++i) {
          const uint32_t a = base + j * nu + i;
          b.Quad(a, a + 1, a + nu + 1, a + nu);
        }
      }
    }
  }
  return b.Finish("Primitive/RoundedBox");
}

MeshPtr Sphere(float radius, int segments, int rings) {
  const int s = ClampSegments(segments, 3), q = ClampSegments(rings, 2);
  Builder b;
  for (int i = 0; i <= q; ++i) {
    const float theta = kPi * static_cast<float>(i) / q;
    // The poles are set exactly because the sine of a float pi is not quite zero. The pole
    // vertices would otherwise form a tiny ring whose triangles have wide angles and so pass Tri's
    // test; with identical positions they are dropped.
    const float st = (i == 0 || i == q) ? 0.0f : std::sin(theta);
    const float ct = i == 0 ? 1.0f : i == q ? -1.0f : std::cos(theta);
    for (int j = 0; j <= s; ++j) {
      // The last column repeats the first angle exactly through j % s, but with u = 1 instead of
      // 0. With 24 segments a ring has 25 vertices; the seam closes without a gap and the texture
      // does not run backwards across it.
      const float phi = kTwoPi * static_cast<float>(j % s) / s;
      const Vec3 n(st * std::cos(phi), ct, st * std::sin(phi));
      b.Add(n * radius, n, {static_cast<float>(j) / s, 1.0f - static_cast<float>(i) / q});
    }
  }
  const uint32_t row = static_cast<uint32_t>(s + 1);
  for (uint32_t i = 0; i < static_cast<uint32_t>(q); ++i) {
    for (uint32_t j = 0; j < static_cast<uint32_t>(s); ++j) {
      // Vertices lie ring by ring from the top, row apart. With 24 segments, the first quad of
      // ring 1 is 25, 50, 51, 26.
      const uint32_t a = i * row + j;
      b.Quad(a, a + row, a + row + 1, a + 1);
    }
  }
  return b.Finish("Primitive/Sphere");
}

namespace {
// A disc cap facing `ny` (+1 or -1) at height y.
void Cap(Builder& b, float radius, float y, float ny, int s) {
  // The rim vertices are added anew instead of being shared with the side wall: a vertex has one
  // normal, so a shared one would shade the sharp edge as if it were round.
  const uint32_t centre = b.Add({0, y, 0}, {0, ny, 0}, {0.5f, 0.5f});
  const uint32_t first = static_cast<uint32_t>(b.vertexCount());
  for (int j = 0; j <= s; ++j) {
    const float phi = kTwoPi * static_cast<float>(j % s) / s;
    const float c = std::cos(phi), sn = std::sin(phi);
    b.Add({radius * c, y, radius * sn}, {0, ny, 0}, {0.5f + 0.5f * c, 0.5f + 0.5f * sn});
  }
  for (uint32_t j = 0; j < static_cast<uint32_t>(s); ++j) b.Tri(centre, first + j, first + j + 1);
}
}  // namespace

MeshPtr Cylinder(float radius, float height, int segments) {
  const int s = ClampSegments(segments, 3);
  const float hh = height * 0.5f;
  Builder b;
  const uint32_t first = static_cast<uint32_t>(b.vertexCount());
  for (int j = 0; j <= s; ++j) {
    const float phi = kTwoPi * static_cast<float>(j % s) / s;
    const Vec3 n(std::cos(phi), 0, std::sin(phi));
    const float u = static_cast<float>(j) / s;
    b.Add({n.x * radius, -hh, n.z * radius}, n, {u, 0});
    b.Add({n.x * radius, hh, n.z * radius}, n, {u, 1});
  }
  for (uint32_t j = 0; j < static_cast<uint32_t>(s); ++j) {
    // Each column adds its bottom vertex and then its top one, so column j starts at first + 2 * j
    // and the next column is two further on.
    const uint32_t a = first + 2 * j;
    b.Quad(a, a + 2, a + 3, a + 1);
  }
  Cap(b, radius, hh, 1, s);
  Cap(b, radius, -hh, -1, s);
  return b.Finish("Primitive/Cylinder");
}

MeshPtr Capsule(float radius, float height, int segments, int cap_rings) {
  const int s = ClampSegments(segments, 3), q = ClampSegments(cap_rings, 1);
  // The height includes both caps. A height below the diameter is raised to it, which gives a
  // sphere: radius 0.5 and height 0.3 make total 1 and hc 0.
  const float total = std::max(height, 2 * radius);
  const float hc = total * 0.5f - radius;
  Builder b;
  const uint32_t row = static_cast<uint32_t>(s + 1);
  int rows = 0;
  // Each half has its own equator ring, one at +hc and one at -hc, and the strip between these two
  // rings is the straight wall. With cap_rings = 4 that makes 10 rings. When hc is 0 the two
  // equators coincide and Tri drops the strip.
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i <= q; ++i) {
      const bool pole = (half == 0 && i == 0) || (half == 1 && i == q);
      const float theta = 0.5f * kPi * (static_cast<float>(i) / q + static_cast<float>(half));
      const float st = pole ? 0.0f : std::sin(theta);
      const float ct = pole ? (half == 0 ? 1.0f : -1.0f) : std::cos(theta);
      const float yoff = half == 0 ? hc : -hc;
      for (int j = 0; j <= s; ++j) {
        const float phi = kTwoPi * static_cast<float>(j % s) / s;
        const Vec3 n(st * std::cos(phi), ct, st * std::sin(phi));
        const Vec3 p = n * radius + Vec3(0, yoff, 0);
        // v follows the height, not the ring number, so the texture is spread evenly along the
        // wall however many rings the caps have.
        b.Add(p, n, {static_cast<float>(j) / s, (p.y + total * 0.5f) / total});
      }
      ++rows;
    }
  }
  for (uint32_t i = 0; i + 1 < static_cast<uint32_t>(rows); ++i) {
    for (uint32_t j = 0; j < static_cast<uint32_t>(s); ++j) {
      const uint32_t a = i * row + j;
      b.Quad(a, a + row, a + row + 1, a + 1);
    }
  }
  return b.Finish("Primitive/Capsule");
}

MeshPtr Cone(float radius, float height, int segments) {
  const int s = ClampSegments(segments, 3);
  const float hh = height * 0.5f;
  Builder b;
  for (int j = 0; j < s; ++j) {
    const float p0 = kTwoPi * static_cast<float>(j) / s;
    const float p1 = kTwoPi * static_cast<float>((j + 1) % s) / s;
    const float pm = kTwoPi * (static_cast<float>(j) + 0.5f) / s;
    // Perpendicular to the slanted side: with radius 3 and height 4 the side runs along (-3, 4)
    // and the normal along (4, 3), whose dot product is 0. Add brings it to unit length.
    auto normal = [&](float phi) { return Vec3(height * std::cos(phi), radius, height * std::sin(phi)); };
    const uint32_t a = b.Add({radius * std::cos(p0), -hh, radius * std::sin(p0)}, normal(p0),
                             {static_cast<float>(j) / s, 0});
    const uint32_t c = b.Add({radius * std::cos(p1), -hh, radius * std::sin(p1)}, normal(p1),
                             {static_cast<float>(j + 1) / s, 0});
    // The tip gets a vertex per segment, with the normal of the segment's middle angle, because no
    // single normal fits all sides. One shared tip vertex would shade wrongly all round.
    const uint32_t apex = b.Add({0, hh, 0}, normal(pm), {(static_cast<float>(j) + 0.5f) / s, 1});
    b.Tri(a, c, apex);
  }
  Cap(b, radius, -hh, -1, s);
  return b.Finish("Primitive/Cone");
}

MeshPtr Torus(float radius, float tube_radius, int segments, int sides) {
  const int s = ClampSegments(segments, 3), k = ClampSegments(sides, 3);
  Builder b;
  const uint32_t row = static_cast<uint32_t>(k + 1);
  for (int i = 0; i <= s; ++i) {
    const float phi = kTwoPi * static_cast<float>(i % s) / s;
    const Vec3 centre(radius * std::cos(phi), 0, radius * std::sin(phi));
    for (int j = 0; j <= k; ++j) {
      const float psi = kTwoPi * static_cast<float>(j % k) / k;
      // phi runs round the ring and psi round the tube: psi = 0 points away from the axis, a
      // quarter turn points up. With radius 0.5 and tube 0.15 the shape reaches from 0.35 to 0.65
      // from the axis.
      const Vec3 n(std::cos(psi) * std::cos(phi), std::sin(psi), std::cos(psi) * std::sin(phi));
      b.Add(centre + n * tube_radius, n, {static_cast<float>(i) / s, static_cast<float>(j) / k});
    }
  }
  for (uint32_t i = 0; i < static_cast<uint32_t>(s); ++i) {
    for (uint32_t j = 0; j < static_cast<uint32_t>(k); ++j) {
      const uint32_t a = i * row + j;
      b.Quad(a, a + row, a + row + 1, a + 1);
    }
  }
  return b.Finish("Primitive/Torus");
}

MeshPtr Gear(int teeth, float radius, float root_radius, float thickness, float hole_radius) {
  const int t = std::clamp(teeth, 3, 200);
  const float hh = thickness * 0.5f;
  // Four profile points per tooth: root, rising flank to the tip, tip, falling flank.
  std::vector<Vec2> profile;  // (x, z)
  std::vector<float> angles;
  for (int i = 0; i < t; ++i) {
    for (int k = 0; k < 4; ++k) {
      // With 12 teeth a tooth takes 30 degrees, with points at 0, 7.5, 15 and 22.5. The middle two
      // lie on the outer radius, so the tip spans 7.5 to 15 and the root runs from 22.5 to the
      // next tooth's 30.
      const float a = kTwoPi * (static_cast<float>(i) + 0.25f * static_cast<float>(k)) / t;
      const float r = (k == 1 || k == 2) ? radius : root_radius;
      profile.emplace_back(r * std::cos(a), r * std::sin(a));
      // Kept so that the hole's ring uses the same angles, which pairs each of its points with one
      // profile point.
      angles.push_back(a);
    }
  }
  const size_t n = profile.size();
  Builder b;
  for (float ny : {1.0f, -1.0f}) {
    const float y = ny * hh;
    std::vector<uint32_t> outer(n), inner(n);
    for (size_t k = 0; k < n; ++k) {
      outer[k] = b.Add({profile[k].x, y, profile[k].y}, {0, ny, 0},
                       {0.5f + 0.5f * profile[k].x / radius, 0.5f + 0.5f * profile[k].y / radius});
    }
    if (hole_radius > 0) {
      for (size_t k = 0; k < n; ++k) {
        const float c = std::cos(angles[k]), s = std::sin(angles[k]);
        inner[k] = b.Add({hole_radius * c, y, hole_radius * s}, {0, ny, 0},
                         {0.5f + 0.5f * hole_radius * c / radius, 0.5f + 0.5f * hole_radius * s / radius});
      }
      // The modulo joins the last point to the first. No seam column is needed, since this uv
      // comes from the position and not from a running angle.
      for (size_t k = 0; k < n; ++k) b.Quad(outer[k], outer[(k + 1) % n], inner[(k + 1) % n], inner[k]);
    } else {
      const uint32_t centre = b.Add({0, y, 0}, {0, ny, 0}, {0.5f, 0.5f});
      // A plain fan fills the toothed outline without overlap because the profile's angles keep
      // rising round the centre.
      for (size_t k = 0; k < n; ++k) b.Tri(centre, outer[k], outer[(k + 1) % n]);
    }
  }
  // Outer wall: one flat quad per profile edge. The profile runs counter-clockwise in (x, z),
  // so (dz, -dx) points out of it.
  for (size_t k = 0; k < n; ++k) {
    const Vec2 p0 = profile[k], p1 = profile[(k + 1) % n];
    const Vec2 d = p1 - p0;
    // From p0 = (1, 0) to p1 = (0, 1), d is (-1, 1) and the normal (1, 0, 1), pointing away from
    // the axis.
    const Vec3 nrm(d.y, 0, -d.x);
    const float u0 = static_cast<float>(k) / n, u1 = static_cast<float>(k + 1) / n;
    const uint32_t a = b.Add({p0.x, -hh, p0.y}, nrm, {u0, 0});
    const uint32_t c = b.Add({p1.x, -hh, p1.y}, nrm, {u1, 0});
    const uint32_t e = b.Add({p1.x, hh, p1.y}, nrm, {u1, 1});
    const uint32_t f = b.Add({p0.x, hh, p0.y}, nrm, {u0, 1});
    b.Quad(a, c, e, f);
  }
  if (hole_radius > 0) {
    const uint32_t first = static_cast<uint32_t>(b.vertexCount());
    for (size_t k = 0; k <= n; ++k) {
      const float a = angles[k % n];
      // The solid lies outside the hole, so its wall faces the axis. The positions below use the
      // negated normal to get back to the right side.
      const Vec3 nrm(-std::cos(a), 0, -std::sin(a));
      const float u = static_cast<float>(k) / n;
      b.Add({-nrm.x * hole_radius, -hh, -nrm.z * hole_radius}, nrm, {u, 0});
      b.Add({-nrm.x * hole_radius, hh, -nrm.z * hole_radius}, nrm, {u, 1});
    }
    for (uint32_t k = 0; k < static_cast<uint32_t>(n); ++k) {
      const uint32_t a = first + 2 * k;
      b.Quad(a, a + 2, a + 3, a + 1);
    }
  }
  return b.Finish("Primitive/Gear");
}

MeshPtr Plane(const Vec2& size, int subdivisions, const Vec2& tiling) {
  const int n = ClampSegments(subdivisions, 1);
  Builder b;
  const uint32_t row = static_cast<uint32_t>(n + 1);
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const float fu = static_cast<float>(i) / n, fv = static_cast<float>(j) / n;
      // The sheet is centred on the origin in the xz plane, with size.y as its depth along z.
      // Tiling scales the uv past 1: a tiling of 4 runs from 0 to 4, which repeats a texture only
      // if its sampler wraps.
      b.Add({(fu - 0.5f) * size.x, 0, (fv - 0.5f) * size.y}, {0, 1, 0}, {fu * tiling.x, fv * tiling.y});
    }
  }
  for (uint32_t j = 0; j < static_cast<uint32_t>(n); ++j) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
      const uint32_t a = j * row + i;
      b.Quad(a, a + 1, a + row + 1, a + row);
    }
  }
  return b.Finish("Primitive/Plane");
}

MeshPtr Quad(float size) {
  Builder b;
  const float h = size * 0.5f;
  // The quad faces -z. Its corners are listed counter-clockwise as seen from +z, so Builder::Tri
  // reverses both triangles.
  const Vec3 n(0, 0, -1);
  const uint32_t a = b.Add({-h, -h, 0}, n, {0, 0});
  const uint32_t c = b.Add({h, -h, 0}, n, {1, 0});
  const uint32_t d = b.Add({h, h, 0}, n, {1, 1});
  const uint32_t e = b.Add({-h, h, 0}, n, {0, 1});
  b.Quad(a, c, d, e);
  return b.Finish("Primitive/Quad");
}

const MeshPtr& UnitBox() {
  // Built at the first call and kept for the rest of the program, so callers share one mesh and
  // one id, and with it whatever is cached under that id. The other shared shapes below work the
  // same way.
  static const MeshPtr m = Box();
  return m;
}
const MeshPtr& UnitSphere() {
  // Half a unit of radius makes the sphere one unit across, so an object's scale reads directly as
  // its diameter.
  static const MeshPtr m = Sphere(0.5f, 20, 12);
  return m;
}
const MeshPtr& UnitCylinder() {
  static const MeshPtr m = Cylinder(0.5f, 1.0f, 20);
  return m;
}
const MeshPtr& UnitCapsule() {
  // Two units tall including the caps, so the straight wall between them is one unit high.
  static const MeshPtr m = Capsule(0.5f, 2.0f, 16, 4);
  return m;
}
const MeshPtr& UnitQuad() {
  static const MeshPtr m = Quad();
  return m;
}
const MeshPtr& GroundQuad() {
  // A one-unit square lying in the xz plane and facing up, unlike Quad, which stands upright.
  static const MeshPtr m = [] {
    Builder b;
    const Vec3 n(0, 1, 0);
    const uint32_t a = b.Add({-0.5f, 0, -0.5f}, n, {0, 0});
    const uint32_t c = b.Add({0.5f, 0, -0.5f}, n, {1, 0});
    const uint32_t d = b.Add({0.5f, 0, 0.5f}, n, {1, 1});
    const uint32_t e = b.Add({-0.5f, 0, 0.5f}, n, {0, 1});
    b.Quad(a, c, d, e);
    return b.Finish("Primitive/GroundQuad");
  }();
  return m;
}

// ---- descriptions ----

namespace {

// Reads the keys of one primitive description, remembering which were used so that a misspelt
// key is reported instead of silently falling back to a default.
class Reader {
 public:
  // Keeps references to both the description and the error text, so they must outlive the reader.
  // err must be empty on entry: a message already there makes ok() false and turns the reads into
  // defaults.
  Reader(const Json& j, std::string pointer, std::string& err) : j_(j), pointer_(std::move(pointer)), err_(err) {}

  bool ok() const { return err_.empty(); }
  float Positive(const char* key, float def) {
    const float v = Number(key, def);
    // Written as !(v > 0) so that NaN fails as well. The bad value is still returned, so a maker
    // may build a useless mesh from it, which AppendPart discards once it sees the error.
    if (ok() && !(v > 0)) Fail(key, "expected a positive number");
    return v;
  }
  float NonNegative(const char* key, float def) {
    const float v = Number(key, def);
    if (ok() && !(v >= 0)) Fail(key, "expected a number >= 0");
    return v;
  }
  int Count(const char* key, int def, int lo, int hi) {
    // Noted before any early return, so that an absent key still counts as known and appears in
    // the list that CheckUnknown prints.
    used_.push_back(key);
    if (!ok() || !j_.contains(key)) return def;
    const Json& v = j_[key];
    // The range is tested on the wide integer before narrowing to int, so a huge value is reported
    // instead of wrapping. A number written as 3.0 is refused, because JSON holds it as a float.
    if (!v.is_number_integer() || v.get<long long>() < lo || v.get<long long>() > hi) {
      Fail(key, "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
      return def;
    }
    return static_cast<int>(v.get<long long>());
  }
  // A number (the same on every axis) or an [x, y(, z)] array.
  template <int N>
  glm::vec<N, float> Vector(const char* key, glm::vec<N, float> def, bool positive) {
    used_.push_back(key);
    if (!ok() || !j_.contains(key)) return def;
    const Json& v = j_[key];
    glm::vec<N, float> out(0);
    if (v.is_number()) {
      // A single number fills all axes: "size": 2 becomes (2, 2, 2).
      out = glm::vec<N, float>(v.get<float>());
    } else if (v.is_array() && v.size() == N && std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_number(); })) {
      for (int i = 0; i < N; ++i) out[i] = v[static_cast<size_t>(i)].get<float>();
    } else {
      Fail(key, N == 2 ? "expected a number or [x, y]" : "expected a number or [x, y, z]");
      return def;
    }
    for (int i = 0; i < N; ++i) {
      if (positive && !(out[i] > 0)) {
        Fail(key, "every component must be positive");
        return def;
      }
    }
    return out;
  }
  void Fail(const std::string& key, const std::string& why) {
    // The first error wins; later ones are usually just its consequences.
    if (ok()) err_ = pointer_ + "/" + key + ": " + why;
  }
  // Reports the first key that nothing read.
  void CheckUnknown(const std::string& what) {
    // Must run after all the reads, since a key not yet asked for would be reported as unknown.
    if (!ok()) return;
    for (auto it = j_.begin(); it != j_.end(); ++it) {
      if (std::find(used_.begin(), used_.end(), it.key()) == used_.end()) {
        std::string known;
        for (const auto& u : used_) known += (known.empty() ? "" : ", ") + u;
        Fail(it.key(), "unknown key for " + what + " (known: " + known + ")");
        return;
      }
    }
  }
  // Marks a key as known without reading it through this class.
  void Use(const char* key) { used_.push_back(key); }

 private:
  float Number(const char* key, float def) {
    used_.push_back(key);
    if (!ok() || !j_.contains(key)) return def;
    if (!j_[key].is_number()) {
      Fail(key, "expected a number");
      return def;
    }
    return j_[key].get<float>();
  }

  const Json& j_;
  std::string pointer_;
  std::string& err_;
  std::vector<std::string> used_;
};

using Maker = std::function<MeshPtr(Reader&)>;

const std::map<std::string, Maker, std::less<>>& Makers() {
  // Sorted by name, which is also the order in which the error messages list the shapes. A maker
  // runs to its end even after a failed read, so its result counts only if the reader is still ok.
  static const std::map<std::string, Maker, std::less<>> makers = {
      {"box", [](Reader& r) { return Box(r.Vector<3>("size", Vec3(1), true)); }},
      {"roundedBox",
       [](Reader& r) {
         const Vec3 size = r.Vector<3>("size", Vec3(1), true);
         const float radius = r.NonNegative("radius", 0.1f);
         const int seg = r.Count("segments", 3, 1, 32);
         // RoundedBox would clamp this silently; a description gets an error instead. The default
         // radius can fail too: size [1, 0.1, 1] allows 0.05, so leaving the radius at 0.1 is
         // refused.
         if (r.ok() && radius > 0.5f * std::min({size.x, size.y, size.z})) {
           r.Fail("radius", "must be at most half the smallest side");
         }
         return RoundedBox(size, radius, seg);
       }},
      {"sphere",
       [](Reader& r) {
         // Read into locals because C++ does not fix the order in which arguments are evaluated,
         // and the order of the reads decides which error is reported first.
         const float radius = r.Positive("radius", 0.5f);
         const int seg = r.Count("segments", 24, 3, 256);
         return Sphere(radius, seg, r.Count("rings", 16, 2, 256));
       }},
      {"cylinder",
       [](Reader& r) {
         const float radius = r.Positive("radius", 0.5f);
         const float height = r.Positive("height", 1.0f);
         return Cylinder(radius, height, r.Count("segments", 24, 3, 256));
       }},
      {"capsule",
       [](Reader& r) {
         const float radius = r.Positive("radius", 0.5f);
         const float height = r.Positive("height", 2.0f);
         const int seg = r.Count("segments", 24, 3, 256);
         const int rings = r.Count("capRings", 6, 1, 128);
         // Giving only a radius can trip this: 1.5 needs a height of 3, and the default is 2.
         if (r.ok() && height < 2 * radius) r.Fail("height", "must be at least twice the radius");
         return Capsule(radius, height, seg, rings);
       }},
      {"cone",
       [](Reader& r) {
         const float radius = r.Positive("radius", 0.5f);
         const float height = r.Positive("height", 1.0f);
         return Cone(radius, height, r.Count("segments", 24, 3, 256));
       }},
      {"torus",
       [](Reader& r) {
         const float radius = r.Positive("radius", 0.5f);
         const float tube = r.Positive("tubeRadius", 0.15f);
         const int seg = r.Count("segments", 32, 3, 256);
         const int sides = r.Count("sides", 12, 3, 256);
         // A tube as thick as the ring's radius would close the hole and run into itself.
         if (r.ok() && tube >= radius) r.Fail("tubeRadius", "must be smaller than the radius");
         return Torus(radius, tube, seg, sides);
       }},
      {"gear",
       [](Reader& r) {
         const int teeth = r.Count("teeth", 12, 3, 200);
         const float radius = r.Positive("radius", 0.5f);
         const float root = r.Positive("rootRadius", 0.4f);
         const float thickness = r.Positive("thickness", 0.2f);
         const float hole = r.NonNegative("holeRadius", 0.1f);
         // Together these two checks enforce hole < root < radius. The defaults count as well: a
         // radius of 0.3 on its own fails against the default root of 0.4.
         if (r.ok() && root >= radius) r.Fail("rootRadius", "must be smaller than the radius");
         if (r.ok() && hole >= root) r.Fail("holeRadius", "must be smaller than the root radius");
         return Gear(teeth, radius, root, thickness, hole);
       }},
      {"plane",
       [](Reader& r) {
         const Vec2 size = r.Vector<2>("size", Vec2(10), true);
         const int sub = r.Count("subdivisions", 1, 1, 256);
         // Tiling may be zero or negative, unlike the size; a negative value mirrors the texture.
         return Plane(size, sub, r.Vector<2>("tiling", Vec2(1), false));
       }},
      {"quad", [](Reader& r) { return Quad(r.Positive("size", 1.0f)); }},
  };
  return makers;
}

// One primitive with its optional placement inside the asset (offset, rotation, scale).
bool AppendPart(const Json& j, const std::string& pointer, std::vector<Vertex>& verts, std::vector<uint32_t>& idx,
                std::string& err) {
  if (!j.is_object()) {
    err = pointer + ": expected an object";
    return false;
  }
  if (!j.contains("primitive") || !j["primitive"].is_string()) {
    err = pointer + "/primitive: missing; expected one of";
    for (const auto& [name, fn] : Makers()) err += " " + name;
    return false;
  }
  const std::string kind = j["primitive"].get<std::string>();
  auto it = Makers().find(kind);
  if (it == Makers().end()) {
    err = pointer + "/primitive: unknown primitive '" + kind + "'; expected one of";
    for (const auto& [name, fn] : Makers()) err += " " + name;
    return false;
  }
  Reader r(j, pointer, err);
  r.Use("primitive");
  // Accepted but not looked at here, so that a description naming its asset type is not rejected
  // as having an unknown key.
  r.Use("type");
  MeshPtr part = it->second(r);
  const Vec3 offset = r.Vector<3>("offset", Vec3(0), false);
  const Vec3 rotation = r.Vector<3>("rotation", Vec3(0), false);
  const Vec3 scale = r.Vector<3>("scale", Vec3(1), true);
  r.CheckUnknown("a " + kind);
  // Nothing has been appended up to this point, so a failed part leaves both output lists as they
  // were.
  if (!r.ok()) return false;
  const Quat q = Euler(rotation);
  // Part indices start at 0, so they are shifted past what is already there: after a box with its
  // 24 vertices, the next part's index 0 becomes 24.
  const uint32_t base = static_cast<uint32_t>(verts.size());
  for (Vertex v : part->vertices()) {
    // Scale first, along the part's own axes, then rotation, then offset; another order would skew
    // the part or swing it away from its place.
    v.position = q * (v.position * scale) + offset;
    // Normals are divided by the scale to stay perpendicular to a stretched surface. With scale
    // (2, 1, 1), (0.707, 0.707, 0) becomes (0.447, 0.894, 0). The scale was checked to be
    // positive, so there is no division by zero and no mirroring that would reverse the triangles.
    v.normal = glm::normalize(q * (v.normal / scale));
    verts.push_back(v);
  }
  for (uint32_t i : part->indices()) idx.push_back(base + i);
  return true;
}

}  // namespace

MeshPtr FromJson(const Json& desc, const std::string& name, std::string& err) {
  // The readers take an empty err to mean success, so a leftover message would make the parts
  // fail.
  err.clear();
  if (!desc.is_object()) {
    err = "expected a JSON object describing a mesh";
    return nullptr;
  }
  std::vector<Vertex> verts;
  std::vector<uint32_t> idx;
  if (desc.contains("parts")) {
    const Json& parts = desc["parts"];
    if (!parts.is_array() || parts.empty()) {
      err = "/parts: expected a non-empty list of primitives";
      return nullptr;
    }
    // Placement keys such as "offset" are refused beside "parts", where they would otherwise be
    // ignored without a word.
    for (auto it = desc.begin(); it != desc.end(); ++it) {
      if (it.key() != "parts" && it.key() != "type") {
        err = "/" + it.key() + ": unknown key beside \"parts\" (put it inside a part)";
        return nullptr;
      }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      // One bad part fails the whole mesh. The index goes into the message, as in
      // "/parts/1/radius: expected a positive number".
      if (!AppendPart(parts[i], "/parts/" + std::to_string(i), verts, idx, err)) return nullptr;
    }
  } else if (!AppendPart(desc, "", verts, idx, err)) {
    return nullptr;
  }
  // The combined mesh gets the caller's name; the "Primitive/..." names of its parts are lost with
  // the temporary meshes.
  return std::make_shared<Mesh>(name, std::move(verts), std::move(idx));
}

}  // namespace ar::primitives

namespace ar {

// The asset's path becomes the mesh's name. A file that cannot be read and a description that is
// wrong both end in a null result with err filled in.
void RegisterMeshLoader(AssetStore& store) {
  store.RegisterLoader(Mesh::kAssetType, [](AssetStore& s, const std::string& path, std::string& err)
                                             -> std::shared_ptr<const void> {
    const Json* j = s.LoadJson(path);
    if (!j) {
      err = "cannot read the mesh asset";
      return nullptr;
    }
    return primitives::FromJson(*j, path, err);
  });
}

}  // namespace ar
