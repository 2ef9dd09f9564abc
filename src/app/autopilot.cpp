#include "app/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/autopilot_internal.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ui/controls.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/Adder.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"
#include "game/Product.h"
#include "ui/UI_Manager.h"

namespace ar::app {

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
