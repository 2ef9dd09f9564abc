// What the autopilot's files share beneath autopilot.h: the boxes it reasons with, and what it
// keeps of the stage (obstacles with their observed motion, pickups, drop zones). The geometry is
// autopilot_geometry.cpp; reading the stage and predicting the path autopilot_stage.cpp; driving
// the finger autopilot.cpp.
// Only src/app/autopilot*.cpp include it. Main thread only.
#pragma once

#include <algorithm>
#include <cmath>

#include "app/autopilot.h"
#include "engine/object.h"
#include "engine/physics/collider.h"
#include "game/Cart_Parent.h"
#include "game/Enemy.h"
#include "game/Enemy_Person.h"
#include "game/LimitRange.h"
#include "game/Product.h"

namespace ar::app {

// ---------------------------------------------------------------------------------------------
// Geometry: boxes in the world, oriented or not.

namespace autopilot_detail {

struct Shape {
  Vec3 center{0};  // in the collider object's own (unscaled) space
  Vec3 half{0.5f};
  bool round = false;  // a sphere: turning it changes nothing
};

struct Obb {
  Vec3 c{0};
  Vec3 u[3] = {kVec3Right, kVec3Up, kVec3Forward};
  Vec3 e{0};
};

struct Aabb {
  Vec3 lo{1e9f};
  Vec3 hi{-1e9f};
  void Add(const Aabb& o) {
    lo = glm::min(lo, o.lo);
    hi = glm::max(hi, o.hi);
  }
  bool Overlaps(const Aabb& o, float margin) const {
    for (int i = 0; i < 3; ++i) {
      if (lo[i] > o.hi[i] + margin || o.lo[i] > hi[i] + margin) return false;
    }
    return true;
  }
  Aabb Shifted(const Vec3& d) const { return {lo + d, hi + d}; }
  bool valid() const { return lo.x <= hi.x; }
};

Aabb BoundOf(const Obb& o);

Obb ObbAt(const Shape& s, const Vec3& pos, const Quat& rot, const Vec3& scale);

// Separating axis test of two oriented boxes, `a` grown by `margin` on every side.
bool Overlap(const Obb& a, const Obb& b, float margin);

// The collider's volume in its object's own space; false for a shape it cannot read.
bool ShapeOf(const Collider& c, Shape& out);

Obb ObbOf(const Collider& c, const Shape& s);

// World box of an object's first enabled collider; invalid when it has none.
Aabb BoxOfObject(const GameObject& g);

// Where a linear endless back-and-forth between `lo` and `hi` at `speed` is after `t` seconds,
// from `v` heading up (dir > 0) or down.
float Yoyo(float v, float dir, float lo, float hi, float speed, float t);

}  // namespace autopilot_detail

using autopilot_detail::Aabb;
using autopilot_detail::BoundOf;
using autopilot_detail::Obb;
using autopilot_detail::ObbOf;
using autopilot_detail::Shape;
using autopilot_detail::ShapeOf;
using autopilot_detail::Yoyo;

struct Autopilot::EnemyTrack {
  Ref<Enemy> enemy;
  Ref<Transform> t;
  Ref<Transform> parent;
  // A shopper carrying this obstacle: it comes at the runner once the runner is within its sight,
  // so what matters is never coming that close, not where the obstacle stands now.
  Ref<Enemy_Person> person;
  Enemy::EnemyType kind = Enemy::EnemyType::Bar;
  Shape shapes[4];
  int shape_count = 0;
  Vec3 scale{1};
  float reach = 0;  // farthest point of its volume from its pivot

  // Motion along one local axis (doors: y, sweepers: x), between `from` (where it started) and `to`.
  int axis = -1;
  float from = 0, to = 0, speed = 0;
  float vel = 0;       // observed, local units per second
  bool moving = false;  // the linear motion has been seen to start
  // Spin, observed in world space.
  Vec3 spin_axis{0, 1, 0};
  float spin_rate = 0;  // radians per second
  bool spinning = false;

  Vec3 local{0};
  Vec3 pos{0};
  Quat rot{1, 0, 0, 0};
  bool have_prev = false;
  Vec3 prev_local{0};
  Quat prev_rot{1, 0, 0, 0};

  Aabb range;  // everywhere it can ever be, in the world
  bool fatal = true;
  bool alive = true;

  // The interval of positions along `axis` at time t: a single value once the motion is known; for
  // one that has not started yet, everything it could have covered had it started now.
  void AxisAt(float t, float& lo, float& hi) const {
    const float v = local[axis];
    if (moving) {
      lo = hi = Yoyo(v, vel, std::min(from, to), std::max(from, to), std::fabs(vel) > 0.1f ? std::fabs(vel) : speed, t);
      return;
    }
    const float dir = to >= from ? 1.0f : -1.0f;
    const float reach_t = std::min(speed * t, std::fabs(to - v));
    lo = std::min(v, v + dir * reach_t);
    hi = std::max(v, v + dir * reach_t);
  }

  Vec3 WorldOf(const Vec3& l) const { return parent ? parent->TransformPoint(l) : l; }
};

struct Autopilot::Pickup {
  enum class Kind { Cart, Adder, Changer, Product } kind = Kind::Cart;
  Ref<GameObject> object;
  Ref<Cart_Parent> cart;
  Ref<Product> product;
  Ref<Collider> collider;  // the volume that takes it (a product's enlarged trigger box)
  Aabb box;  // as last read (gates and products stand still until they are taken)

  // Where it is now. A product's trigger box is only enlarged at its first frame and a re-dress
  // replaces it, so the collider is looked up again when it has gone.
  Aabb Box() {
    if (!collider || !collider->enabled()) {
      collider = nullptr;
      if (!object) return {};
      if (kind == Kind::Product) {
        collider = object->GetComponent<BoxCollider>();
      } else {
        for (const auto& comp : object->components()) {
          auto* c = dynamic_cast<Collider*>(comp.get());
          if (c && c->enabled()) {
            collider = c;
            break;
          }
        }
      }
      if (!collider) return {};
    }
    Shape s;
    if (!ShapeOf(*collider, s)) return {};
    box = BoundOf(ObbOf(*collider, s));
    return box;
  }
};

struct Autopilot::Zone {
  Ref<LimitRange> limit;
  Aabb box;
};

}  // namespace ar::app
