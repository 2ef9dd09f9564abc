// Procedural meshes the game builds its look from: box, rounded box, sphere, cylinder, capsule,
// cone, torus, gear and plane, each with unit normals and uvs, centred on the origin with y up.
// Triangles wind so that the right-handed cross product of (b - a, c - a) points out of the solid
// (the renderer culls accordingly). The "Mesh" asset kind turns a JSON description into one of
// these: {"type": "Mesh", "primitive": "sphere", "radius": 0.5} or a merge of several "parts".
// Depends on: mesh.h, nlohmann-json. Pure CPU maths; works headless. Never touches GL.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/render/mesh.h"

namespace ar {

class AssetStore;

namespace primitives {

// Whole sizes (not half extents) throughout. Segment counts are clamped to sensible minimums.
MeshPtr Box(const Vec3& size = {1, 1, 1});
MeshPtr RoundedBox(const Vec3& size = {1, 1, 1}, float radius = 0.1f, int corner_segments = 3);
MeshPtr Sphere(float radius = 0.5f, int segments = 24, int rings = 16);
MeshPtr Cylinder(float radius = 0.5f, float height = 1.0f, int segments = 24);
// `height` is the full height including both caps (at least 2 * radius).
MeshPtr Capsule(float radius = 0.5f, float height = 2.0f, int segments = 24, int cap_rings = 6);
MeshPtr Cone(float radius = 0.5f, float height = 1.0f, int segments = 24);
// Ring in the XZ plane around the y axis.
MeshPtr Torus(float radius = 0.5f, float tube_radius = 0.15f, int segments = 32, int sides = 12);
// A flat gear lying in the XZ plane, `thickness` along y; hole_radius 0 gives a solid disc.
MeshPtr Gear(int teeth = 12, float radius = 0.5f, float root_radius = 0.4f, float thickness = 0.2f,
             float hole_radius = 0.1f);
// Facing +y; uv (0..tiling) across x and z, v growing with z so a scrolled offset moves along z.
MeshPtr Plane(const Vec2& size = {10, 10}, int subdivisions = 1, const Vec2& tiling = {1, 1});

// Flat quad facing -z (towards a camera that looks along +z), uv 0..1: particles and blob shadows.
MeshPtr Quad(float size = 1.0f);

// Shared unit meshes for code that builds many objects from primitives (character models,
// particles): one mesh id each, so the renderer draws them all in one batch per mesh.
const MeshPtr& UnitBox();
const MeshPtr& UnitSphere();
const MeshPtr& UnitCylinder();
const MeshPtr& UnitCapsule();  // radius 0.5, height 2
const MeshPtr& UnitQuad();
const MeshPtr& GroundQuad();   // quad facing +y, for shadows on the floor

// Builds a mesh from a description (the asset's JSON without "type" being required). On a bad
// description: null and `err` says which key is wrong and why.
MeshPtr FromJson(const nlohmann::json& desc, const std::string& name, std::string& err);

}  // namespace primitives

// Registers the "Mesh" asset loader on the store (assets/<path>.json with type "Mesh").
void RegisterMeshLoader(AssetStore& store);

}  // namespace ar
