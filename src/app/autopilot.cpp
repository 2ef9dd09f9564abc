#include "app/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/object.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/reflect.h"
#include "engine/render/mesh.h"
#include "engine/ui/controls.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/Adder.h"
#include "game/Cart_Parent.h"
#include "game/Enemy.h"
#include "game/Enemy_Person.h"
#include "game/Game_Manager.h"
#include "game/LimitRange.h"
#include "game/Player_Move.h"
#include "game/Product.h"
#include "ui/UI_Manager.h"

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

}  // namespace autopilot_detail

namespace {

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

using autopilot_detail::Obb;
using autopilot_detail::Shape;

Aabb BoundOf(const Obb& o) {
  Vec3 r(0);
  for (int i = 0; i < 3; ++i) r += glm::abs(o.u[i]) * o.e[i];
  return {o.c - r, o.c + r};
}

Obb ObbAt(const Shape& s, const Vec3& pos, const Quat& rot, const Vec3& scale) {
  Obb o;
  o.c = pos + rot * (scale * s.center);
  if (s.round) {
    const Vec3 a = glm::abs(scale);
    o.e = s.half * std::max(a.x, std::max(a.y, a.z));
    return o;
  }
  o.u[0] = rot * kVec3Right;
  o.u[1] = rot * kVec3Up;
  o.u[2] = rot * kVec3Forward;
  o.e = glm::abs(scale) * s.half;
  return o;
}

// Separating axis test of two oriented boxes, `a` grown by `margin` on every side.
bool Overlap(const Obb& a, const Obb& b, float margin) {
  const Vec3 ae = a.e + Vec3(margin);
  float R[3][3], AbsR[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      R[i][j] = glm::dot(a.u[i], b.u[j]);
      AbsR[i][j] = std::fabs(R[i][j]) + 1e-5f;
    }
  }
  const Vec3 d = b.c - a.c;
  const float t[3] = {glm::dot(d, a.u[0]), glm::dot(d, a.u[1]), glm::dot(d, a.u[2])};
  for (int i = 0; i < 3; ++i) {
    const float rb = b.e[0] * AbsR[i][0] + b.e[1] * AbsR[i][1] + b.e[2] * AbsR[i][2];
    if (std::fabs(t[i]) > ae[i] + rb) return false;
  }
  for (int j = 0; j < 3; ++j) {
    const float ra = ae[0] * AbsR[0][j] + ae[1] * AbsR[1][j] + ae[2] * AbsR[2][j];
    if (std::fabs(t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j]) > ra + b.e[j]) return false;
  }
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const float ra = ae[i1] * AbsR[i2][j] + ae[i2] * AbsR[i1][j];
      const float rb = b.e[j1] * AbsR[i][j2] + b.e[j2] * AbsR[i][j1];
      if (std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb) return false;
    }
  }
  return true;
}

// The collider's volume in its object's own space; false for a shape it cannot read.
bool ShapeOf(const Collider& c, Shape& out) {
  out.center = c.center();
  if (auto* box = dynamic_cast<const BoxCollider*>(&c)) {
    out.half = box->size() * 0.5f;
  } else if (auto* sphere = dynamic_cast<const SphereCollider*>(&c)) {
    out.half = Vec3(sphere->radius());
    out.round = true;
  } else if (auto* capsule = dynamic_cast<const CapsuleCollider*>(&c)) {
    out.half = Vec3(capsule->radius());
    const int axis = std::clamp(capsule->direction(), 0, 2);
    out.half[axis] = std::max(capsule->height() * 0.5f, capsule->radius());
  } else if (auto* mesh = dynamic_cast<const MeshCollider*>(&c)) {
    if (!mesh->sharedMesh()) return false;
    const Bounds& b = mesh->sharedMesh()->bounds();
    out.center = b.center;
    out.half = b.size * 0.5f;
  } else {
    return false;
  }
  return true;
}

Obb ObbOf(const Collider& c, const Shape& s) {
  const Transform& t = c.transform();
  return ObbAt(s, t.position(), t.rotation(), t.lossyScale());
}

// World box of an object's first enabled collider; invalid when it has none.
Aabb BoxOfObject(const GameObject& g) {
  Aabb out;
  for (const auto& comp : g.components()) {
    const auto* c = dynamic_cast<const Collider*>(comp.get());
    if (!c || !c->enabled()) continue;
    Shape s;
    if (!ShapeOf(*c, s)) continue;
    out.Add(BoundOf(ObbOf(*c, s)));
  }
  return out;
}

// Where a linear endless back-and-forth between `lo` and `hi` at `speed` is after `t` seconds,
// from `v` heading up (dir > 0) or down.
float Yoyo(float v, float dir, float lo, float hi, float speed, float t) {
  const float span = hi - lo;
  if (span <= 1e-5f || speed <= 0) return v;
  float u = dir > 0 ? v - lo : 2 * span - (v - lo);
  u = std::fmod(std::max(0.0f, u) + speed * t, 2 * span);
  return u <= span ? lo + u : lo + (2 * span - u);
}

bool SpinKind(Enemy::EnemyType k) {
  return k == Enemy::EnemyType::Bar || k == Enemy::EnemyType::Fix_Gear || k == Enemy::EnemyType::Horizontal_Gear ||
         k == Enemy::EnemyType::Horizontal_Bar;
}
bool SweepKind(Enemy::EnemyType k) {
  return k == Enemy::EnemyType::Horizontal_Gear || k == Enemy::EnemyType::Horizontal_Bar;
}

// The obstacles' travel, as their kinds make it: doors go down to this local height and back,
// sweepers go across to this local x and back, each leg in this many seconds.
constexpr float kDoorBottom = -8.0f;
constexpr float kSweepEnd = 6.5f;
constexpr float kLegSeconds = 2.0f;

constexpr float kStep = 1.0f / 30.0f;  // time step of the path simulation
constexpr int kFramesPerStep = 2;       // the train's own steps (at 60 a second) in one of them
constexpr size_t kMaxTrainChecked = 16;

}  // namespace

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

namespace {
constexpr size_t kMaxTargets = 512;
}

// ---------------------------------------------------------------------------------------------

Autopilot::Autopilot(World& world, ScriptedInput& input, AutopilotTuning tuning)
    : world_(world), input_(input), tuning_(tuning) {
  pointer_ = Vec2(tuning_.press_x, tuning_.press_y);
  body_.reserve(8);
  scratch_.reserve(16);
  one_.reserve(1);
  targets_.reserve(kMaxTargets);
  ranked_.reserve(64);
  lanes_.reserve(64);
}

Autopilot::~Autopilot() = default;

const char* Autopilot::PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Menu: return "menu";
    case Phase::Running: return "running";
    case Phase::Waiting: return "waiting";
    case Phase::Riding: return "riding";
    case Phase::Result: return "result";
    case Phase::Idle: return "idle";
  }
  return "?";
}

void Autopilot::Press(Vec2 at) {
  pointer_ = at;
  input_.PointerDown(at);
  held_ = true;
}

void Autopilot::Release() {
  if (!held_) return;
  input_.PointerUp(pointer_);
  held_ = false;
}

bool Autopilot::PointOver(World& world, GameObject& target, Vec2& point) {
  UiSystem* ui = world.Service<UiSystem>();
  if (!ui || !target.activeInHierarchy()) return false;
  const auto* rt = target.GetComponent<RectTransform>();
  if (!rt) return false;
  ui->Layout();
  const Rect r = rt->screenRect();
  if (r.width <= 0 || r.height <= 0) return false;
  // Middle first, then across the lower half where a thumb rests, then the rest.
  static constexpr float kFractions[][2] = {{0.5f, 0.5f}, {0.5f, 0.7f}, {0.3f, 0.7f}, {0.7f, 0.7f}, {0.5f, 0.85f},
                                            {0.2f, 0.85f}, {0.8f, 0.85f}, {0.5f, 0.3f}, {0.2f, 0.5f}, {0.8f, 0.5f},
                                            {0.1f, 0.95f}, {0.9f, 0.95f}, {0.5f, 0.95f}, {0.1f, 0.1f}, {0.9f, 0.1f}};
  for (const auto& f : kFractions) {
    // Window pixels have y down; fractions are read from the top.
    const Vec2 screen(r.x + r.width * f[0], r.y + r.height * f[1]);
    const Vec2 ref = ui->ScreenToReference(screen);
    GameObject* hit = ui->Raycast(ref);
    for (Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent()) {
      GameObject& g = t->gameObject();
      auto* sel = g.GetComponent<Selectable>();
      auto* trig = g.GetComponent<EventTrigger>();
      if ((sel && sel->isActiveAndEnabled()) || (trig && trig->isActiveAndEnabled())) {
        if (&g == &target) {
          point = ref;
          return true;
        }
        break;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Reading the stage

void Autopilot::ReadStage(Player_Move& runner) {
  runner_ = &runner;
  stage_ = runner.Current_Stage;
  enemies_.clear();
  carts_.clear();
  pickups_.clear();
  noncol_layer_ = world_.NameToLayer("NonCol");
  zones_.clear();
  body_colliders_.clear();
  wait_frames_ = 0;
  hits_ = 0;
  was_hit_ = false;
  menu_frames_ = 0;
  wait_streak_ = 0;
  tapped_close_ = false;
  boxes_settled_ = false;
  target_x_ = runner.transform().position().x;

  for (Enemy* e : world_.FindObjectsOfType<Enemy>()) {
    EnemyTrack tr;
    tr.enemy = e;
    tr.t = &e->transform();
    tr.parent = e->transform().parent();
    tr.kind = e->enemytype;
    tr.fatal = tr.kind != Enemy::EnemyType::Pool;
    tr.scale = e->transform().lossyScale();
    if (tuning_.see_shoppers) tr.person = e->GetComponentInParent<Enemy_Person>();
    for (Collider* c : e->gameObject().GetComponents<Collider>()) {
      if (tr.shape_count == 4) break;
      if (ShapeOf(*c, tr.shapes[tr.shape_count])) ++tr.shape_count;
    }
    if (tr.shape_count == 0) continue;  // nothing it could touch the runner with
    tr.local = e->transform().localPosition();
    tr.pos = e->transform().position();
    tr.rot = e->transform().rotation();
    if (tr.kind == Enemy::EnemyType::Door) {
      tr.axis = 1;
      tr.from = tr.local.y;
      tr.to = kDoorBottom;
    } else if (SweepKind(tr.kind)) {
      tr.axis = 0;
      tr.from = tr.local.x;
      tr.to = kSweepEnd;
    }
    tr.speed = std::fabs(tr.to - tr.from) / kLegSeconds;
    for (int i = 0; i < tr.shape_count; ++i) {
      const Vec3 sc = glm::abs(tr.scale);
      const Shape& sh = tr.shapes[i];
      const float extent = sh.round ? sh.half.x * std::max(sc.x, std::max(sc.y, sc.z)) : glm::length(sc * sh.half);
      tr.reach = std::max(tr.reach, glm::length(sc * sh.center) + extent);
    }
    // Everywhere it can be.
    auto range_at = [&](const Vec3& local) {
      const Vec3 p = tr.WorldOf(local);
      Aabb a;
      if (SpinKind(tr.kind)) {
        a = {p - Vec3(tr.reach), p + Vec3(tr.reach)};
      } else {
        for (int i = 0; i < tr.shape_count; ++i) a.Add(BoundOf(ObbAt(tr.shapes[i], p, tr.rot, tr.scale)));
      }
      return a;
    };
    tr.range = range_at(tr.local);
    if (tr.axis >= 0) {
      Vec3 end = tr.local;
      end[tr.axis] = tr.to;
      tr.range.Add(range_at(end));
    }
    enemies_.push_back(tr);
  }

  for (Cart_Parent* c : world_.FindObjectsOfType<Cart_Parent>()) {
    Pickup p;
    p.kind = Pickup::Kind::Cart;
    p.object = &c->gameObject();
    p.cart = c;
    carts_.push_back(p);
  }
  for (Adder* a : world_.FindObjectsOfType<Adder>()) {
    Pickup p;
    p.kind = Pickup::Kind::Adder;
    p.object = &a->gameObject();
    if (p.Box().valid()) pickups_.push_back(p);
  }
  for (GameObject* g : world_.FindGameObjectsWithTag("Changer")) {
    Pickup p;
    p.kind = Pickup::Kind::Changer;
    p.object = g;
    if (p.Box().valid()) pickups_.push_back(p);
  }
  for (Product* pr : world_.FindObjectsOfType<Product>()) {
    Pickup p;
    p.kind = Pickup::Kind::Product;
    p.object = &pr->gameObject();
    p.product = pr;
    if (p.Box().valid()) pickups_.push_back(p);
  }
  SortPickups();

  for (LimitRange* l : world_.FindObjectsOfType<LimitRange>()) {
    Zone z;
    z.limit = l;
    z.box = BoxOfObject(l->gameObject());
    if (z.box.valid()) zones_.push_back(z);
  }

  // The runner's own volumes: every collider that moves with its rigid body, so a touch reaches it.
  const Rigidbody* body = runner.gameObject().GetComponent<Rigidbody>();
  for (Collider* c : runner.gameObject().GetComponentsInChildren<Collider>()) {
    if (c->attachedRigidbody() == body) body_colliders_.emplace_back(c);
  }
}

void Autopilot::Observe(float dt) {
  for (EnemyTrack& e : enemies_) {
    // A pool that was hit leaves every collision for good.
    e.alive = e.enemy && e.t && e.enemy->gameObject().activeInHierarchy() &&
              e.enemy->gameObject().layer() != noncol_layer_;
    if (!e.alive) continue;
    e.local = e.t->localPosition();
    e.pos = e.t->position();
    e.rot = e.t->rotation();
    if (e.have_prev && dt > 0) {
      if (e.axis >= 0) {
        const float v = (e.local[e.axis] - e.prev_local[e.axis]) / dt;
        if (std::fabs(v) > 1e-3f) {
          e.vel = v;
          e.moving = true;
        }
      }
      Quat dq = e.rot * glm::inverse(e.prev_rot);
      if (dq.w < 0) dq = -dq;
      const float angle = 2.0f * std::acos(std::min(1.0f, dq.w));
      if (angle > 1e-4f) {
        e.spin_axis = glm::normalize(Vec3(dq.x, dq.y, dq.z));
        e.spin_rate = angle / dt;
        e.spinning = true;
      }
    }
    e.prev_local = e.local;
    e.prev_rot = e.rot;
    e.have_prev = true;
    if (e.person) {
      const float r = PersonReach(e, tuning_.max_commit);
      const Vec3 c = PersonCentre(e);
      e.range = {c - Vec3(r, e.reach, r), c + Vec3(r, e.reach, r)};
    }
  }
}

Autopilot::PersonMode Autopilot::ModeOf(const EnemyTrack& e) {
  if (!e.person) return PersonMode::Still;
  const Enemy_Person& p = *e.person;
  if (p.isHit || !p.checking()) return PersonMode::Still;
  if (p.isCol) return PersonMode::RunningOff;
  if (p._animator && p._animator->GetBool("Run")) return PersonMode::Chasing;
  return PersonMode::Watching;
}

Vec3 Autopilot::PersonCentre(const EnemyTrack& e) {
  // Watching: its sight is measured from the shopper itself; otherwise from the obstacle it carries.
  return e.person && ModeOf(e) == PersonMode::Watching ? e.person->transform().position() : e.pos;
}

float Autopilot::PersonReach(const EnemyTrack& e, float t) {
  if (!e.person) return e.reach;
  const Enemy_Person& p = *e.person;
  switch (ModeOf(e)) {
    case PersonMode::Watching: return p.Check_Distance + 0.3f;
    case PersonMode::Chasing: return e.reach + p.Speed * t;
    case PersonMode::RunningOff:
    case PersonMode::Still: return e.reach;
  }
  return e.reach;
}

bool Autopilot::PersonTouches(const EnemyTrack& e, float t, const Vec3& point, float body_radius) const {
  const PersonMode mode = ModeOf(e);
  Vec3 c = PersonCentre(e);
  float r = 0;
  switch (mode) {
    case PersonMode::Watching:
      // Entering its sight is what sets it running: the runner's own position counts, not its body.
      r = e.person->Check_Distance + tuning_.margin;
      body_radius = 0;
      break;
    case PersonMode::Chasing:
      r = e.reach + e.person->Speed * t;
      break;
    case PersonMode::RunningOff:
      if (glm::length(e.person->_tempPos) > 1e-5f) c += glm::normalize(e.person->_tempPos) * (e.person->Speed * t);
      r = e.reach;
      break;
    case PersonMode::Still:
      r = e.reach;
      break;
  }
  const Vec3 d = point - c;
  const float reach = r + body_radius + tuning_.margin;
  return d.x * d.x + d.z * d.z <= reach * reach;
}

void Autopilot::SortPickups() {
  // Nearest first along the track, so a frame reads only the window ahead. Stable, so pickups side
  // by side keep the stage's order whatever the standard library's sort does with ties.
  std::stable_sort(pickups_.begin(), pickups_.end(),
                   [](const Pickup& a, const Pickup& b) { return a.box.lo.z < b.box.lo.z; });
}

// ---------------------------------------------------------------------------------------------
// Prediction and the path check

bool Autopilot::TouchesAt(const EnemyTrack& e, float t, const Vec3& d, const std::vector<Obb>& body) const {
  const Quat rot = e.spinning ? glm::angleAxis(e.spin_rate * t, e.spin_axis) * e.rot : e.rot;
  float lo = 0, hi = 0;
  if (e.axis >= 0) e.AxisAt(t, lo, hi);
  // A motion not yet started is checked along everything it could cover, half a unit apart.
  const int samples = e.axis >= 0 ? std::clamp(static_cast<int>((hi - lo) / 0.5f) + 1, 1, 16) : 1;
  for (int s = 0; s < samples; ++s) {
    Vec3 local = e.local;
    if (e.axis >= 0) local[e.axis] = samples == 1 ? lo : lo + (hi - lo) * static_cast<float>(s) / (samples - 1);
    const Vec3 p = e.axis >= 0 ? e.WorldOf(local) : e.pos;
    for (int i = 0; i < e.shape_count; ++i) {
      const Obb o = ObbAt(e.shapes[i], p, rot, e.scale);
      for (const Obb& b : body) {
        Obb moved = b;
        moved.c += d;
        if (Overlap(moved, o, tuning_.margin)) return true;
      }
    }
  }
  return false;
}

bool Autopilot::InsideRange(const Vec3& d) const {
  for (const Obb& b : body_) {
    const Aabb a = BoundOf(b).Shifted(d);
    for (const EnemyTrack& e : enemies_) {
      if (e.alive && e.fatal && !e.person && a.Overlaps(e.range, tuning_.margin)) return true;
    }
  }
  return false;
}

Autopilot::PathCheck Autopilot::CheckPath(const Player_Move& runner, float lane, float speed, bool standing) const {
  PathCheck out;
  const Vec3 start = runner.transform().position();
  Aabb body_box;
  for (const Obb& b : body_) body_box.Add(BoundOf(b));
  if (!body_box.valid()) return out;

  // Only what the corridor ahead can reach.
  const float reach_z = standing ? 0.0f : speed * tuning_.max_commit;
  const Aabb corridor{Vec3(-1e6f, -1e6f, body_box.lo.z - 1), Vec3(1e6f, 1e6f, body_box.hi.z + reach_z + 1)};

  // The train's carts, which run ahead of the runner and meet everything first. Sideways each
  // follows the one behind it (the first the runner) as the train's own step makes it, so their
  // moves are simulated with the runner's: a cart hit loses itself and every cart in front of it.
  scratch_.clear();
  const size_t carts = std::min<size_t>(runner.Cart_List_cpi.size(), kMaxTrainChecked);
  float cart_x[kMaxTrainChecked] = {};
  for (size_t i = 0; i < carts; ++i) {
    const auto& cart = runner.Cart_List_cpi[i];
    const auto* c = cart ? cart->gameObject().GetComponent<Collider>() : nullptr;
    Shape s;
    if (!c || !ShapeOf(*c, s)) break;
    scratch_.push_back(ObbOf(*c, s));
    cart_x[scratch_.size() - 1] = scratch_.back().c.x;
  }
  const float first_rate = runner.CartStack_Speed;
  const float chain_rate = runner.CartStack_Speed * runner.CartStack_Interval;
  bool cart_hit[kMaxTrainChecked] = {};
  // The runner's body as a disc across the track, for the shoppers' round reach.
  const float body_radius = 0.5f * std::max(body_box.hi.x - body_box.lo.x, body_box.hi.z - body_box.lo.z);

  float limit_lo = runner.CurrentLimit_x_left, limit_hi = runner.CurrentLimit_x_right;
  float x = start.x, z = start.z;
  bool inside_before = InsideRange(Vec3(0));
  float end = standing ? (inside_before ? tuning_.max_commit : tuning_.plan_horizon) : tuning_.plan_horizon;
  for (float t = kStep; t <= end + 1e-4f; t += kStep) {
    if (!standing) {
      z += speed * kStep;
      x = MoveTowards(x, lane, tuning_.drag_speed * kStep);
      // Narrowings ahead clamp the runner as it enters them.
      float lo = limit_lo, hi = limit_hi;
      for (const Zone& zone : zones_) {
        if (!zone.limit) continue;
        const float zlo = zone.box.lo.z - (body_box.hi.z - start.z), zhi = zone.box.hi.z - (body_box.lo.z - start.z);
        if (z < zlo || z > zhi) continue;
        const float base = runner.BaseLimit_x, lim = zone.limit->Limit;
        if (zone.limit->isLeft) {
          lo = -base;
          hi = -lim;
        } else {
          lo = lim;
          hi = base;
        }
      }
      x = Clamp(x, lo, hi);
    }
    const Vec3 d(x - start.x, 0, z - start.z);
    const Aabb moved = body_box.Shifted(d);
    for (int f = 0; f < kFramesPerStep; ++f) {
      const float h = kStep / static_cast<float>(kFramesPerStep);
      for (size_t i = 0; i < scratch_.size(); ++i) {
        const float lead = i == 0 ? x : cart_x[i - 1];
        cart_x[i] += (lead - cart_x[i]) * std::min(1.0f, (i == 0 ? first_rate : chain_rate) * h);
      }
    }
    for (const EnemyTrack& e : enemies_) {
      if (!e.alive || !e.range.Overlaps(corridor, 0)) continue;
      if (e.person) {
        if (PersonTouches(e, t, start + d, body_radius)) {
          out.fatal_at = t;
          out.fatal_enemy = static_cast<int>(&e - enemies_.data());
          return out;
        }
        // A watching shopper only looks at the runner; the carts meet it only once it moves.
        if (ModeOf(e) == PersonMode::Watching) continue;
        for (size_t i = 0; i < scratch_.size(); ++i) {
          if (cart_hit[i]) continue;
          if (PersonTouches(e, t, scratch_[i].c + Vec3(cart_x[i] - scratch_[i].c.x, 0, d.z), 0.6f)) {
            cart_hit[i] = true;
            out.carts_hit = std::max(out.carts_hit, static_cast<int>(runner.Cart_List_cpi.size() - i));
          }
        }
        continue;
      }
      if (moved.Overlaps(e.range, tuning_.margin) && TouchesAt(e, t, d, body_)) {
        if (e.fatal) {
          out.fatal_at = t;
          out.fatal_enemy = static_cast<int>(&e - enemies_.data());
          return out;
        }
        out.soft_at = std::min(out.soft_at, t);
      }
      for (size_t i = 0; i < scratch_.size(); ++i) {
        if (cart_hit[i] || !e.fatal) continue;
        const Vec3 cd(cart_x[i] - scratch_[i].c.x, 0, d.z);
        const Aabb cb = BoundOf(scratch_[i]).Shifted(cd);
        if (!cb.Overlaps(e.range, tuning_.margin)) continue;
        one_.clear();
        one_.push_back(scratch_[i]);
        if (TouchesAt(e, t, cd, one_)) {
          cart_hit[i] = true;
          out.carts_hit = std::max(out.carts_hit, static_cast<int>(runner.Cart_List_cpi.size() - i));
        }
      }
    }
    // Never stop inside an obstacle's reach: a crossing is only begun if it can be finished.
    if (!standing && t + kStep > end && end < tuning_.max_commit && InsideRange(d)) end += kStep;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Choosing a lane

void Autopilot::Drive(Player_Move& runner) {
  const float dt = world_.time().deltaTime() > 0 ? world_.time().deltaTime() : 1.0f / 60.0f;
  const Vec3 at = runner.transform().position();
  const bool ending = runner.state == Player_Move::State::Ending1;
  const float speed = ending ? runner.Ending_Speed : runner.RunSpeed();

  body_.clear();
  for (const auto& c : body_colliders_) {
    if (!c || !c->enabled() || !c->gameObject().activeInHierarchy()) continue;
    Shape s;
    if (ShapeOf(*c, s) && body_.size() < 8) body_.push_back(ObbOf(*c, s));
  }
  Aabb body_box;
  for (const Obb& b : body_) body_box.Add(BoundOf(b));
  if (!body_box.valid()) body_box = {at - Vec3(0.5f), at + Vec3(0.5f)};
  const float half_l = at.x - body_box.lo.x, half_r = body_box.hi.x - at.x;
  const float front = body_box.hi.z;

  // ---- what lies ahead ----
  targets_.clear();
  auto add = [&](float xlo, float xhi, float dz, float value) {
    if (targets_.size() < kMaxTargets) targets_.push_back({xlo, xhi, dz, value});
  };
  const int train = static_cast<int>(runner.Cart_List_cpi.size());
  if (!ending) {
    // Products grow their reach at their first frame: read everything again once the run is on.
    if (!boxes_settled_) {
      for (Pickup& p : pickups_) p.Box();
      SortPickups();
      boxes_settled_ = true;
    }
    // Free carts wherever they are now (thrown carts land ahead and can be taken again).
    for (Pickup& p : carts_) {
      if (!p.cart || p.cart->isConnect || !p.cart->isReady || !p.object->activeInHierarchy()) continue;
      const Aabb box = p.Box();
      if (!box.valid() || box.hi.z < body_box.lo.z) continue;
      const float dz = box.lo.z - front;
      if (dz <= tuning_.lookahead) add(box.lo.x, box.hi.x, std::max(0.0f, dz), 500);
    }
    // Gates and products stand still: their boxes as read, nearest first.
    for (const Pickup& p : pickups_) {
      const float dz = p.box.lo.z - front;
      if (dz > tuning_.lookahead) break;
      if (p.box.hi.z < body_box.lo.z || !p.object || !p.object->activeInHierarchy()) continue;
      float value = 0;
      switch (p.kind) {
        case Pickup::Kind::Adder: value = 100.0f * static_cast<float>(1 + train); break;
        case Pickup::Kind::Changer: value = 300.0f * static_cast<float>(1 + train); break;
        case Pickup::Kind::Product:
          if (!p.product || p.product->isCol) continue;
          value = static_cast<float>(std::max(10, p.product->Cost));
          break;
        case Pickup::Kind::Cart: break;
      }
      add(p.box.lo.x, p.box.hi.x, std::max(0.0f, dz), value);
    }
  }
  for (const EnemyTrack& e : enemies_) {
    if (!e.alive) continue;
    const float dz = e.range.lo.z - front;
    if (e.range.hi.z < body_box.lo.z - 0.5f || dz > 25) continue;
    // Far heavier than anything a lane can offer: a knock costs the whole train.
    add(e.range.lo.x - tuning_.margin, e.range.hi.x + tuning_.margin, std::max(0.0f, dz), e.fatal ? -50000.0f : -2000.0f);
  }
  for (const Zone& z : zones_) {
    if (!z.limit) continue;
    const float dz = z.box.lo.z - front;
    if (z.box.hi.z < body_box.lo.z || dz > 12) continue;
    const float base = runner.BaseLimit_x, lim = z.limit->Limit;
    if (z.limit->isLeft) {
      add(-lim, base + 1, std::max(0.0f, dz), -800);
    } else {
      add(-base - 1, lim, std::max(0.0f, dz), -800);
    }
  }

  // ---- every lane scored ----
  const float lo = runner.CurrentLimit_x_left, hi = runner.CurrentLimit_x_right;
  lanes_.clear();
  for (float x = lo; x <= hi + 1e-3f && lanes_.size() < 64; x += tuning_.lane_step) lanes_.push_back(x);
  if (lanes_.empty()) lanes_.push_back(Clamp(at.x, lo, hi));
  ranked_.clear();
  for (float x : lanes_) {
    float score = -25.0f * std::fabs(x - at.x) - 8.0f * std::fabs(x);
    if (std::fabs(x - target_x_) < tuning_.lane_step * 1.5f) score += 60;  // keep to a decision
    for (const auto& [xlo, xhi, dz, value] : targets_) {
      const float l = x - half_l, r = x + half_r;
      const float gap = std::max(xlo - r, l - xhi);  // < 0: overlapping
      float w = gap <= 0 ? 1.0f : std::max(0.0f, 1.0f - gap / 0.6f);
      if (w <= 0) continue;
      if (value > 0) {
        w *= 1.0f / (1.0f + dz / 6.0f);
        const float time = dz / std::max(speed, 1.0f);
        if (std::fabs(x - at.x) > tuning_.drag_speed * time + 0.5f) w *= 0.1f;
      } else {
        w *= dz <= 12 ? 1.0f : std::max(0.0f, 1.0f - (dz - 12) / 13.0f);
      }
      score += value * w;
    }
    ranked_.emplace_back(score, x);
  }
  // Equal scores go to the leftmost lane: a total order, so every standard library picks alike.
  std::sort(ranked_.begin(), ranked_.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });

  // ---- the safest good lane: the best scored first, then every other one ----
  const size_t tries = ranked_.size();
  float go_lane = at.x;
  bool go = false;
  bool clean = false;  // a lane with nothing at all in the way
  PathCheck best;
  float best_lane = at.x;
  bool have_best = false;
  for (size_t i = 0; i < tries; ++i) {
    const PathCheck pc = CheckPath(runner, ranked_[i].second, speed, false);
    if (pc.clear() && pc.soft_at > 1e8f && pc.carts_hit == 0) {
      go_lane = ranked_[i].second;
      go = clean = true;
      break;
    }
    // Otherwise keep the least bad: no knock first, then the fewest carts lost, then no pool (a
    // puddle only spins the runner, and it keeps its train), then the latest knock.
    const auto better = [](const PathCheck& a, const PathCheck& b) {
      if (a.clear() != b.clear()) return a.clear();
      if (a.carts_hit != b.carts_hit) return a.carts_hit < b.carts_hit;
      if ((a.soft_at > 1e8f) != (b.soft_at > 1e8f)) return a.soft_at > 1e8f;
      return a.fatal_at > b.fatal_at;
    };
    if (!have_best || better(pc, best)) {
      best = pc;
      best_lane = ranked_[i].second;
      have_best = true;
    }
  }

  bool wait = false;
  if (!go) {
    if (ending) {
      // Past the goal the runner cannot stop: dodge as well as it can.
      go = true;
      go_lane = best_lane;
    } else {
      const PathCheck stand = CheckPath(runner, at.x, 0, true);
      last_stand_fatal_ = stand.fatal_at;
      last_stand_enemy_ = stand.fatal_enemy;
      const float waited = static_cast<float>(wait_streak_) * dt;
      if (best.clear() && (best.soft_at > 1e8f || !stand.clear())) {
        // Only carts (or nothing worse than a pool) are in the way: wait a little for a gap, then go.
        wait = stand.clear() && best.carts_hit > 0 && waited < 3.0f;
      } else if (best.clear()) {
        wait = waited < 3.0f;  // a pool ahead: worth a short wait for a dry lane
      } else {
        wait = stand.clear() || stand.fatal_at >= best.fatal_at;
        // A shopper watching the aisle never walks off by itself: waiting for it is waiting forever.
        const int blocker = best.fatal_enemy;
        if (wait && waited > 1.0f && blocker >= 0 && enemies_[static_cast<size_t>(blocker)].person &&
            ModeOf(enemies_[static_cast<size_t>(blocker)]) == PersonMode::Watching) {
          wait = false;
        }
      }
      go = !wait;
      go_lane = best_lane;
    }
  }

  last_lane_ = best_lane;
  last_best_fatal_ = best.fatal_at;
  last_best_enemy_ = best.fatal_enemy;
  last_best_carts_ = best.carts_hit;
  if (wait) {
    phase_ = Phase::Waiting;
    if (wait_streak_ == 0) wait_z_ = at.z;
    ++wait_frames_;
    ++wait_streak_;
    Release();
    return;
  }
  phase_ = Phase::Running;
  // Patience is spent per obstacle: it comes back once the runner has got well past where it
  // began to wait (the train snakes, so a clear lane may show for a frame and go again).
  if (clean && at.z > wait_z_ + 3.0f) wait_streak_ = 0;
  target_x_ = go_lane;
  if (held_ && runner.state == Player_Move::State::Wait) {
    // A finger that went down before the run could start does nothing: lift it and press again.
    Release();
    return;
  }
  if (!held_) {
    // A fresh press anchors the drag where the finger lands; steering starts the frame after.
    Vec2 p(tuning_.press_x, tuning_.press_y);
    Press(p);
    return;
  }
  Steer(runner, MoveTowards(at.x, go_lane, tuning_.drag_speed * dt));
}

void Autopilot::Steer(const Player_Move& runner, float next_x) {
  const float sense = runner.Sense != 0 ? runner.Sense : 0.05f;
  const float sign = runner.isReverse ? -1.0f : 1.0f;
  const float px = runner.Start_Point.x + sign * (next_x - runner.Start_Pos.x) / sense;
  if (px < 8 || px > kReferenceWidth - 8) {
    // The finger would leave the screen: lift it; the next frame presses again mid-screen.
    Release();
    return;
  }
  pointer_ = Vec2(px, tuning_.press_y);
  input_.PointerMove(pointer_);
}

std::string Autopilot::EnemyName(int index) const {
  if (index < 0 || index >= static_cast<int>(enemies_.size())) return "nothing";
  const EnemyTrack& e = enemies_[static_cast<size_t>(index)];
  if (!e.enemy) return "a destroyed obstacle";
  const GameObject& g = e.enemy->gameObject();
  const Transform* named = g.transform().parent() ? g.transform().parent() : &g.transform();
  const Vec3 p = e.pos;
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s '%s' at (%.1f, %.1f, %.1f)",
                EnumNames<Enemy::EnemyType>::names[static_cast<size_t>(e.kind)], named->gameObject().name().c_str(),
                p.x, p.y, p.z);
  return buf;
}

std::string Autopilot::Explain() const {
  char buf[512];
  if (phase_ == Phase::Waiting) {
    std::snprintf(buf, sizeof buf,
                  "waiting: the best lane (x %.2f) would meet %s in %.2f s; standing meets %s%s", last_lane_,
                  EnemyName(last_best_enemy_).c_str(), last_best_fatal_ > 1e8f ? -1.0 : last_best_fatal_,
                  EnemyName(last_stand_enemy_).c_str(), last_best_carts_ > 0 ? " (carts in the way)" : "");
  } else {
    std::snprintf(buf, sizeof buf, "%s towards x %.2f", PhaseName(phase_), target_x_);
  }
  return buf;
}

// ---------------------------------------------------------------------------------------------
// Menus

void Autopilot::Menu(UI_Manager& ui) {
  phase_ = Phase::Menu;
  Release();
  // A moment on the start panel, as a player takes, and for its press handler to be set up.
  if (++menu_frames_ < 10 || !ui.Ready_Panel) return;
  Vec2 p;
  if (!PointOver(world_, *ui.Ready_Panel, p)) return;
  // The tap only opens the run; Drive lifts the finger and presses again to start running.
  Press(p);
  menu_frames_ = 0;
}

void Autopilot::AfterResult(Player_Move& runner, UI_Manager* ui) {
  phase_ = Phase::Result;
  Release();
  if (!tuning_.continue_after_result || !ui || !ui->End_Panel || tapped_close_) return;
  Transform* close = ui->End_Panel->transform().GetChild(runner.lastResultClear() ? 3 : 4);
  if (!close || !close->gameObject().activeInHierarchy() || close->localScale().x < 0.98f) return;
  auto* button = close->gameObject().GetComponent<Button>();
  if (button && !button->IsInteractable()) return;
  Vec2 p;
  if (!PointOver(world_, close->gameObject(), p)) return;  // covered (an ad is up): wait
  Press(p);
  press_queued_release_ = true;
  tapped_close_ = true;
}

// ---------------------------------------------------------------------------------------------

void Autopilot::BeforeFrame() {
  if (press_queued_release_) {
    press_queued_release_ = false;
    Release();
    return;
  }
  Game_Manager* gm = Game_Manager::instance.get();
  Player_Move* runner = gm ? gm->player_move() : nullptr;
  if (!runner) {
    if (GameObject* p = world_.FindWithTag("Player")) runner = p->GetComponent<Player_Move>();
  }
  if (!runner || !runner->Current_Stage) {
    phase_ = Phase::Idle;
    Release();
    return;
  }
  if (runner != runner_.get() || runner->Current_Stage.get() != stage_.get()) {
    if (held_) {
      Release();
      ReadStage(*runner);
      return;
    }
    ReadStage(*runner);
  }
  Observe(world_.time().deltaTime());
  UI_Manager* ui = UI_Manager::Of(gm);

  using S = Player_Move::State;
  const bool hit = runner->state == S::Hit;
  if (hit && !was_hit_) ++hits_;
  was_hit_ = hit;

  if (runner->resultPanelCalls() > 0 || runner->state == S::Finish) {
    AfterResult(*runner, ui);
    return;
  }
  switch (runner->state) {
    case S::Ready:
      if (ui) Menu(*ui);
      break;
    case S::Wait:
    case S::Run:
    case S::Ending1:
      Drive(*runner);
      break;
    case S::Hit:
    case S::Auto:
    case S::Ending2:
    case S::Finish:
      // The runner moves by itself; a held finger makes it run on when control comes back.
      phase_ = Phase::Riding;
      if (!held_ && runner->state != S::Ending2) Press(Vec2(tuning_.press_x, tuning_.press_y));
      break;
  }
}

}  // namespace ar::app
