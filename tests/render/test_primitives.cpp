// Procedural meshes: closed surfaces with outward winding, unit normals, the bounds colliders are
// fitted to, and the "Mesh" asset descriptions (including the errors a broken one gives).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "engine/assets.h"
#include "engine/log.h"
#include "engine/render/primitives.h"

namespace ar {
namespace {

namespace p = primitives;

// Volume by the divergence theorem: positive only when every triangle winds outwards.
double SignedVolume(const Mesh& m) {
  double v = 0;
  const auto& vs = m.vertices();
  const auto& ix = m.indices();
  for (size_t i = 0; i < ix.size(); i += 3) {
    const glm::dvec3 a(vs[ix[i]].position), b(vs[ix[i + 1]].position), c(vs[ix[i + 2]].position);
    // Each triangle forms a tetrahedron with the origin, whose signed volume is a . (b x c) / 6.
    // On a closed surface the parts outside the solid cancel. The corners (1,0,0), (0,1,0),
    // (0,0,1) give 1/6, and swapping two of them gives -1/6.
    v += glm::dot(a, glm::cross(b, c)) / 6.0;
  }
  return v;
}

// Every edge of a closed, consistently wound surface is walked once in each direction. Vertices
// are welded by position first (seams and hard edges duplicate them on purpose).
::testing::AssertionResult ClosedAndConsistent(const Mesh& m) {
  std::map<std::tuple<long, long, long>, int> weld;
  std::vector<int> id(m.vertices().size());
  for (size_t i = 0; i < m.vertices().size(); ++i) {
    // Positions are rounded to a grid of 0.0001 units, so copies of a corner that differ by float
    // noise normally share a key.
    const Vec3 q = m.vertices()[i].position * 1e4f;
    const auto key = std::make_tuple(std::lround(q.x), std::lround(q.y), std::lround(q.z));
    // emplace leaves an existing entry alone and returns it, so a repeated position gets the id of
    // its first vertex and a new one gets the next free number.
    id[i] = weld.emplace(key, static_cast<int>(weld.size())).first->second;
  }
  std::map<std::pair<int, int>, int> directed;
  const auto& ix = m.indices();
  for (size_t t = 0; t < ix.size(); t += 3) {
    for (int e = 0; e < 3; ++e) {
      // The modulo closes the triangle: its edges run 0 to 1, 1 to 2 and 2 to 0.
      const int a = id[ix[t + e]], b = id[ix[t + (e + 1) % 3]];
      // Two corners welded into one mean the triangle has collapsed to a line, as can happen at a
      // pole.
      if (a == b) return ::testing::AssertionFailure() << "degenerate triangle " << t / 3;
      ++directed[{a, b}];
    }
  }
  for (const auto& [edge, n] : directed) {
    // A second walk in the same direction means that a neighbour is wound the other way or that
    // too many faces share the edge. A missing reverse walk, tested next, means a hole.
    if (n != 1) return ::testing::AssertionFailure() << "edge walked " << n << " times the same way";
    if (!directed.count({edge.second, edge.first})) return ::testing::AssertionFailure() << "open edge";
  }
  return ::testing::AssertionSuccess();
}

struct Case {
  const char* name;
  MeshPtr mesh;
  size_t triangles;
  Vec3 size;       // expected bounds size
  double volume;   // analytic volume of the ideal solid; 0 for open surfaces
  double tolerance;
};

// Core, face slabs, quarter-cylinder edges and sphere-octant corners.
double RoundedBoxVolume(double a, double b, double c, double r) {
  const double pi = 3.14159265358979;
  // The core shrinks by the radius on both sides. For 2 x 1 x 1 with radius 0.2 it is 1.6 x 0.6 x
  // 0.6, and the sum is 0.576 + 0.912 + 0.352 + 0.034 = about 1.873. The twelve edges add up to
  // one full cylinder per axis, the eight corners to one sphere.
  const double x = a - 2 * r, y = b - 2 * r, z = c - 2 * r;
  return x * y * z + 2 * r * (x * y + y * z + x * z) + pi * r * r * (x + y + z) + 4.0 / 3.0 * pi * r * r * r;
}

std::vector<Case> Cases() {
  const double pi = 3.14159265358979;
  // Triangle counts follow from the subdivisions. The sphere has 32 segments by 16 rows of quads,
  // but its two pole rows need one triangle per segment, so 2 * 32 * 15. The capsule's height
  // includes its caps: 2 less two radii of 0.5 leaves a straight part of 1.
  return {
      {"box", p::Box({2, 1, 0.5f}), 12, {2, 1, 0.5f}, 1.0, 1e-6},
      {"rounded box", p::RoundedBox({2, 1, 1}, 0.2f, 3), 6 * 7 * 7 * 2, {2, 1, 1}, RoundedBoxVolume(2, 1, 1, 0.2), 0.03},
      {"sphere", p::Sphere(0.5f, 32, 16), 2 * 32 * 15, {1, 1, 1}, 4.0 / 3.0 * pi * 0.125, 0.03},
      {"cylinder", p::Cylinder(0.5f, 2, 32), 4 * 32, {1, 2, 1}, pi * 0.25 * 2, 0.01},
      {"capsule", p::Capsule(0.5f, 2, 32, 8), 4 * 8 * 32, {1, 2, 1}, pi * 0.25 * 1 + 4.0 / 3.0 * pi * 0.125, 0.02},
      {"cone", p::Cone(0.5f, 1, 32), 2 * 32, {1, 1, 1}, pi * 0.25 / 3, 0.01},
      {"torus", p::Torus(0.5f, 0.1f, 48, 16), 2 * 48 * 16, {1.2f, 0.2f, 1.2f}, 2 * pi * pi * 0.5 * 0.01, 0.03},
      {"gear", p::Gear(12, 0.5f, 0.4f, 0.2f, 0.1f), 32 * 12, {1, 0.2f, 1}, 0, 0},
      {"solid gear", p::Gear(8, 0.5f, 0.4f, 0.2f, 0.0f), 16 * 8, {1, 0.2f, 1}, 0, 0},
  };
}

TEST(Primitives, ClosedOutwardAndSized) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Mesh& m = *c.mesh;
    EXPECT_EQ(m.triangleCount(), c.triangles);
    EXPECT_TRUE(ClosedAndConsistent(m));
    const double vol = SignedVolume(m);
    EXPECT_GT(vol, 0) << "inside out";
    if (c.volume > 0) {
      // The tolerance is a fraction of the volume, because flat facets only approximate a curved
      // solid. The gears give 0 as their volume, so they skip this and are held just to the sign
      // above.
      EXPECT_NEAR(vol, c.volume, c.volume * c.tolerance);
    }
    // Gears reach their tip radius only at the teeth, so their bounds may fall a little short.
    const float slack = std::string(c.name).find("gear") != std::string::npos ? 0.05f : 1e-4f;
    for (int a = 0; a < 3; ++a) {
      // The upper limit is tight for gears too; the slack applies to the lower limit alone.
      EXPECT_LE(m.bounds().size[a], c.size[a] + 1e-4f) << "axis " << a;
      EXPECT_GE(m.bounds().size[a], c.size[a] - slack) << "axis " << a;
      EXPECT_NEAR(m.bounds().center[a], 0, 1e-4f) << "axis " << a;
    }
  }
}

TEST(Primitives, NormalsAreUnitAndAgreeWithWinding) {
  auto all = Cases();
  // Open surfaces join here and not in Cases, because they would fail the closed-surface and
  // volume checks. Their name and mesh are all this test reads.
  all.push_back({"plane", p::Plane({4, 6}, 3, {2, 2}), 18, {4, 0, 6}, 0, 0});
  all.push_back({"quad", p::Quad(1), 2, {1, 1, 0}, 0, 0});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    const Mesh& m = *c.mesh;
    for (const Vertex& v : m.vertices()) ASSERT_NEAR(glm::length(v.normal), 1.0f, 1e-4f);
    const auto& vs = m.vertices();
    const auto& ix = m.indices();
    for (size_t i = 0; i < ix.size(); i += 3) {
      const Vertex &a = vs[ix[i]], &b = vs[ix[i + 1]], &cc = vs[ix[i + 2]];
      const Vec3 face = glm::cross(b.position - a.position, cc.position - a.position);
      // The cross product points to the side the triangle is wound towards. Comparing it with the
      // sum of the three normals allows for smooth shading, where a single normal may lean away
      // from the face. Being strictly positive also rules out triangles without area.
      ASSERT_GT(glm::dot(face, a.normal + b.normal + cc.normal), 0) << "triangle " << i / 3;
    }
  }
}

TEST(Primitives, PlaneFacesUpWithTiledUvsAlongZ) {
  const MeshPtr m = p::Plane({4, 10}, 2, {3, 5});
  for (const Vertex& v : m->vertices()) {
    EXPECT_EQ(v.normal, Vec3(0, 1, 0));
    // Along z from -5 to 5, v runs from 0 to 5, with 2.5 in the middle.
    EXPECT_NEAR(v.uv.y, (v.position.z / 10 + 0.5f) * 5, 1e-5f);  // scrolling v moves along the track
    EXPECT_NEAR(v.uv.x, (v.position.x / 4 + 0.5f) * 3, 1e-5f);
  }
}

TEST(Primitives, SharedUnitMeshesKeepOneId) {
  // The shared unit meshes return the same object on repeated calls, while Box builds anew.
  // Callers that want to share a mesh must keep the pointer.
  EXPECT_EQ(p::UnitBox()->id(), p::UnitBox()->id());
  EXPECT_NE(p::UnitBox()->id(), p::UnitSphere()->id());
  EXPECT_NE(p::Box()->id(), p::Box()->id());  // a generated mesh is a new mesh
}

// ---- descriptions ----

TEST(MeshDescription, BuildsPrimitivesAndMergedParts) {
  std::string err;
  auto sphere = p::FromJson(Json::parse(R"({"type":"Mesh","primitive":"sphere","radius":2,"offset":[0,2,0]})"),
                            "Mesh/Ball", err);
  ASSERT_TRUE(sphere) << err;
  EXPECT_EQ(sphere->name(), "Mesh/Ball");
  // The offset moves the vertices themselves, so the bounds move too: a radius of 2 raised by 2
  // spans 0 to 4 in y.
  EXPECT_NEAR(sphere->bounds().center.y, 2, 1e-4f);
  EXPECT_NEAR(sphere->bounds().size.x, 4, 1e-4f);

  auto bottle = p::FromJson(Json::parse(R"({"parts":[
      {"primitive":"cylinder","radius":0.1,"height":0.3},
      {"primitive":"box","size":[0.1,0.1,0.1],"offset":[0,0.2,0],"scale":[1,2,1]}]})"), "Mesh/Bottle", err);
  ASSERT_TRUE(bottle) << err;
  // Merging adds the triangle counts without joining surfaces; a box has 12. The cylinder's
  // segment count is left to its default on both sides, so the two agree if that default changes.
  EXPECT_EQ(bottle->triangleCount(), p::Cylinder(0.1f, 0.3f)->triangleCount() + 12);
  // Scale applies before the offset. The other order would put the box top at 0.2 * 2 + 0.1 = 0.5.
  EXPECT_NEAR(bottle->bounds().max().y, 0.3f, 1e-4f);  // box top: 0.2 + 0.1 * 2 / 2
}

TEST(MeshDescription, ErrorsNameTheKeyAndTheReason) {
  const struct {
    const char* json;
    const char* expect;
  } cases[] = {
      {R"({"primitive":"teapot"})", "/primitive: unknown primitive 'teapot'"},
      {R"({"radius":1})", "/primitive: missing"},
      {R"({"primitive":"sphere","raduis":1})", "/raduis: unknown key for a sphere"},
      {R"({"primitive":"sphere","radius":-1})", "/radius: expected a positive number"},
      {R"({"primitive":"sphere","segments":2})", "/segments: expected a whole number from 3 to 256"},
      {R"({"primitive":"box","size":[1,2]})", "/size: expected a number or [x, y, z]"},
      {R"({"primitive":"torus","radius":0.2,"tubeRadius":0.3})", "/tubeRadius: must be smaller than the radius"},
      {R"({"primitive":"capsule","radius":1,"height":1})", "/height: must be at least twice the radius"},
      {R"({"primitive":"gear","rootRadius":0.3,"holeRadius":0.3})", "/holeRadius: must be smaller"},
      {R"({"primitive":"roundedBox","size":1,"radius":0.6})", "/radius: must be at most half"},
      {R"({"parts":[]})", "/parts: expected a non-empty list"},
      {R"({"parts":[{"primitive":"box"},{"primitive":"cone","height":"tall"}]})", "/parts/1/height: expected a number"},
      {R"({"parts":[{"primitive":"box"}],"radius":1})", "/radius: unknown key beside \"parts\""},
      {R"([1,2])", "expected a JSON object"},
  };
  // Each row breaks one rule. Misspelled keys are refused rather than ignored, and parts are
  // numbered from 0, so /parts/1/height belongs to the second part.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string err;
    EXPECT_FALSE(p::FromJson(Json::parse(c.json), "Mesh/Broken", err));
    EXPECT_NE(err.find(c.expect), std::string::npos) << err;
  }
}

TEST(MeshDescription, LoadsThroughTheAssetStore) {
  // The process id in the name keeps test processes running side by side out of each other's
  // directory.
  const auto root = std::filesystem::temp_directory_path() / ("ar_mesh_assets_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "Mesh");
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // store reads the file.
  std::ofstream(root / "Mesh" / "Can.json") << R"({"type":"Mesh","primitive":"cylinder","radius":0.2,"height":0.5})";
  std::ofstream(root / "Mesh" / "Bad.json") << R"({"type":"Mesh","primitive":"cylinder","radius":"wide"})";
  Log log;
  log.SetEchoToStderr(false);
  TypeRegistry types;
  {
    AssetStore store(root, types, log);
    // The store learns how to build a Mesh here, so this has to come before the first Load of one.
    RegisterMeshLoader(store);
    auto can = store.Load<Mesh>("Mesh/Can");
    ASSERT_TRUE(can);
    EXPECT_EQ(can->name(), "Mesh/Can");
    EXPECT_NEAR(can->bounds().size.y, 0.5f, 1e-5f);
    // Compares pointers: the second Load hands back the same mesh, not an equal copy.
    EXPECT_EQ(store.Load<Mesh>("Mesh/Can"), can);  // cached: one upload for every user

    std::string err;
    EXPECT_FALSE(store.Load<Mesh>("Mesh/Bad", &err));
    EXPECT_NE(err.find("/radius: expected a number"), std::string::npos) << err;
  }
  // Runs after the inner block has ended, so the store is gone before its directory is deleted.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ar
