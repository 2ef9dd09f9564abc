// Which layers collide and which only trigger, read from the project's physics settings.
#include "engine/json_read.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_internal.h"

namespace ar {

using detail::Bit;
using detail::LayerInRange;

// Every pair starts out both colliding and triggering; the settings read below can only take pairs
// away.
CollisionMatrix::CollisionMatrix() {
  collides_.fill(kAllLayers);
  triggers_.fill(kAllLayers);
}

bool CollisionMatrix::CollidesWithAny(int layer) const {
  return LayerInRange(layer) && collides_[static_cast<size_t>(layer)] != 0;
}

// A layer out of range gets an empty mask, so it collides with nothing instead of reading past the
// array.
uint32_t CollisionMatrix::CollidesMask(int layer) const {
  return LayerInRange(layer) ? collides_[static_cast<size_t>(layer)] : 0;
}

// Writes both layers' rows so the matrix stays symmetric: clearing 3 and 5 drops bit 5 from row 3
// and bit 3 from row 5. A pair with a layer out of range is ignored.
void CollisionMatrix::SetCollides(int a, int b, bool collides) {
  if (!LayerInRange(a) || !LayerInRange(b)) return;
  auto set = [collides](uint32_t& row, int bit) { row = collides ? (row | Bit(bit)) : (row & ~Bit(bit)); };
  set(collides_[static_cast<size_t>(a)], b);
  set(collides_[static_cast<size_t>(b)], a);
}

// Trigger rows are separate from collision rows, so a pair that no longer collides keeps its
// trigger bit until that is cleared too.
void CollisionMatrix::SetTriggers(int a, int b, bool triggers) {
  if (!LayerInRange(a) || !LayerInRange(b)) return;
  auto set = [triggers](uint32_t& row, int bit) { row = triggers ? (row | Bit(bit)) : (row & ~Bit(bit)); };
  set(triggers_[static_cast<size_t>(a)], b);
  set(triggers_[static_cast<size_t>(b)], a);
}

bool CollisionMatrix::Parse(const Json& physics, const std::function<int(std::string_view)>& layer_of,
                            std::string& err) {
  std::vector<std::string> problems;
  // Reading into a separate matrix makes this all or nothing: on any problem the current matrix
  // stays as it was, and err gets the first problem.
  CollisionMatrix parsed = Read(physics, layer_of, problems);
  if (!problems.empty()) {
    err = problems.front();
    return false;
  }
  *this = parsed;
  return true;
}

std::vector<std::string> CollisionMatrix::Problems(const Json& physics,
                                                   const std::function<int(std::string_view)>& layer_of) {
  std::vector<std::string> problems;
  Read(physics, layer_of, problems);
  return problems;
}

// Bad entries are noted and skipped so that one pass finds as many problems as it can. The result
// may therefore be partly filled, and is fit for use only when problems is empty.
CollisionMatrix CollisionMatrix::Read(const Json& physics, const std::function<int(std::string_view)>& layer_of,
                                      std::vector<std::string>& problems) {
  CollisionMatrix parsed;
  if (!physics.is_object()) {
    problems.push_back(": expected an object");
    return parsed;
  }
  for (auto it = physics.begin(); it != physics.end(); ++it) {
    const std::string& key = it.key();
    const std::string pointer = "/" + key;
    if (key == "gravity") {
      // Gravity is only checked for its form here; the value is dropped.
      Vec3 g;
      if (!ReadVec3(it.value(), g)) problems.push_back(pointer + ": expected [x, y, z]");
      continue;
    }
    const bool triggers_only = key == "ignoreTriggers";
    if (!triggers_only && key != "ignoreCollisions") {
      problems.push_back(pointer + ": unknown setting (expected gravity, ignoreCollisions or ignoreTriggers)");
      continue;
    }
    const Json& list = it.value();
    if (!list.is_array()) {
      problems.push_back(pointer + ": expected a list of [layer, layer] pairs");
      continue;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      const Json& entry = list[i];
      const std::string at = pointer + "/" + std::to_string(i);
      if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) {
        problems.push_back(at + ": expected a pair of layer names, e.g. [\"NonCol\", \"*\"]");
        continue;
      }
      // Both ends are inclusive. With "NonCol" on layer 3, the pair ["NonCol", "*"] becomes 3 to 3
      // and 0 to kLayers - 1.
      int layers[2][2];  // [side] = {first, last}
      bool known = true;
      for (size_t s = 0; s < 2; ++s) {
        const std::string name = entry[s].get<std::string>();
        if (name == "*") {
          layers[s][0] = 0;
          layers[s][1] = kLayers - 1;
          continue;
        }
        const int layer = layer_of(name);
        if (!LayerInRange(layer)) {
          problems.push_back(at + "/" + std::to_string(s) + ": unknown layer '" + name + "'");
          known = false;
          // Going on to the other side lets a pair with two unknown names report both before it is
          // skipped.
          continue;
        }
        layers[s][0] = layers[s][1] = layer;
      }
      if (!known) continue;
      // Clears each combination of the two ranges. Overlapping or repeated pairs do no harm, since
      // clearing a bit twice changes nothing.
      for (int a = layers[0][0]; a <= layers[0][1]; ++a) {
        for (int b = layers[1][0]; b <= layers[1][1]; ++b) {
          if (triggers_only) {
            parsed.SetTriggers(a, b, false);
          } else {
            parsed.SetCollides(a, b, false);
          }
        }
      }
    }
  }
  return parsed;
}

}  // namespace ar
