// Mesh data on the CPU and the component that puts a mesh on an object. Meshes know their bounds
// without any window, so colliders can be fitted to them headless.
// Depends on: math.h, object.h, reflect.h. Main thread only. The GPU copy lives in the renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"

namespace ar {

struct Bounds {
  Vec3 center{0, 0, 0};
  Vec3 size{0, 0, 0};
  Vec3 min() const { return center - size * 0.5f; }
  Vec3 max() const { return center + size * 0.5f; }
};

struct Vertex {
  Vec3 position;
  Vec3 normal;
  Vec2 uv;
};

class Mesh {
 public:
  static constexpr const char* kAssetType = "Mesh";

  Mesh(std::string name, std::vector<Vertex> vertices, std::vector<uint32_t> indices);

  // The resource path for meshes loaded from assets ("Mesh/Product/Apple"), else a generated name.
  const std::string& name() const { return name_; }
  const std::vector<Vertex>& vertices() const { return vertices_; }
  const std::vector<uint32_t>& indices() const { return indices_; }
  const Bounds& bounds() const { return bounds_; }
  size_t triangleCount() const { return indices_.size() / 3; }
  // Unique per mesh for the renderer's caches.
  uint64_t id() const { return id_; }

 private:
  std::string name_;
  std::vector<Vertex> vertices_;
  std::vector<uint32_t> indices_;
  Bounds bounds_;
  uint64_t id_;
};

using MeshPtr = std::shared_ptr<const Mesh>;

// Holds the mesh an object is drawn with; the shared mesh can be swapped at run time.
class MeshFilter final : public Component {
  AR_COMPONENT(MeshFilter)
 public:
  MeshPtr sharedMesh;
};

}  // namespace ar
