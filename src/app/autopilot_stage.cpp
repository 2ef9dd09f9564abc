// The autopilot's view of the stage: what it reads when a stage appears, what it observes of the
// obstacles' motion frame by frame, and the check of a path against where they will be.
#include <algorithm>
#include <cmath>

#include "app/autopilot_internal.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "game/Adder.h"
#include "game/Player_Move.h"

namespace ar::app {

namespace {

using autopilot_detail::BoxOfObject;
using autopilot_detail::ObbAt;
using autopilot_detail::Overlap;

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

}  // namespace ar::app
