/*
 * Gives each mesh its id and bounds once, at construction, measuring the box over the whole vertex
 * list, whether or not an index uses a vertex.
 */
#include "engine/render/mesh.h"

#include "engine/assets.h"

#include <algorithm>
#include <atomic>

namespace ar {

namespace {
std::atomic<uint64_t> g_next_mesh_id{1};
}

Mesh::Mesh(std::string name, std::vector<Vertex> vertices, std::vector<uint32_t> indices)
    : name_(std::move(name)), vertices_(std::move(vertices)), indices_(std::move(indices)),
      id_(g_next_mesh_id++) {
  // Without vertices the bounds keep their zero centre and size.
  if (vertices_.empty()) return;
  Vec3 lo = vertices_[0].position, hi = lo;
  for (const auto& v : vertices_) {
    lo = glm::min(lo, v.position);
    hi = glm::max(hi, v.position);
  }
  bounds_.center = (lo + hi) * 0.5f;
  bounds_.size = hi - lo;
}

void MeshFilter::Reflect(FieldTable<MeshFilter>& t) { t.Field("sharedMesh", &MeshFilter::sharedMesh); }

}  // namespace ar
