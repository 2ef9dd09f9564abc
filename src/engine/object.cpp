/*
 * Keeps a scene object's hierarchy, placement and switches consistent, and tells the World
 * whenever one of them changes what must run. A transform stores its parent-space values; a setter
 * converts world input if there is a parent, stores it, and marks itself and its descendants
 * dirty. World matrices are caches, rebuilt on the next read from the root downwards. While an
 * object is constructing, changes of activity and new components are recorded without telling the
 * World.
 */
#include "engine/object.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/world.h"

namespace ar {

namespace detail {
void SetCallbacks(Component& c, uint8_t flags) { c.callbacks_ = flags; }
}  // namespace detail

// ---- Component ----

Component::~Component() = default;

bool Component::CompareTag(std::string_view tag) const { return game_object_->CompareTag(tag); }
const std::string& Component::name() const { return game_object_->name(); }

// The flag is stored before the early return, so a component switched while its object is inactive
// or still being built keeps the choice. The world is told only when the object is active in the
// hierarchy.
void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (game_object_->constructing_ || !game_object_->active_in_hierarchy_) return;
  if (enabled) {
    world().Activate(*this);
  } else {
    world().Deactivate(*this);
  }
}

RoutineHandle Component::StartCoroutine(Routine routine) {
  if (!live_) {
    // Matches the mainstream engine: an inactive object cannot run routines. The body has
    // already run up to its first wait; the routine is dropped there.
    world().log().Warning("StartCoroutine on '" + name() + "' ignored: the object is inactive");
    return {};
  }
  return world().routines().Start(*this, std::move(routine));
}

void Component::StopCoroutine(const RoutineHandle& handle) { world().routines().Stop(handle); }
void Component::StopAllCoroutines() { world().routines().StopAll(*this); }

// ---- Transform ----

// Kept out of the setters, so that a transform with no child and no watcher needs no stack frame
// to set.
void Transform::MarkFollowersDirty() {
  // Having children alone also leads here, so the watcher count is tested on its own. A watched
  // descendant reports itself through its own MarkDirty.
  if (watchers_) gameObject().world().NoteWatchedChange();
  for (Transform* child : children_) child->MarkDirty();
}

// Asking the parent for its matrix refreshes the parent first, so one read repairs the whole chain
// above. MarkDirty reaches every descendant, so a clean flag here means the ancestors' part is
// current too. The rotation is cached apart from the matrix, whose columns also carry scale.
void Transform::UpdateWorld() const {
  if (!world_dirty_) return;
  Mat4 local = glm::translate(Mat4(1.0f), local_position_) * glm::mat4_cast(local_rotation_) *
               glm::scale(Mat4(1.0f), local_scale_);
  if (parent_) {
    world_matrix_ = parent_->localToWorldMatrix() * local;
    world_rotation_ = glm::normalize(parent_->rotation() * local_rotation_);
  } else {
    world_matrix_ = local;
    world_rotation_ = local_rotation_;
  }
  world_dirty_ = false;
}

const Mat4& Transform::localToWorldMatrix() const {
  UpdateWorld();
  return world_matrix_;
}

Vec3 Transform::WorldPosition() const { return Vec3(localToWorldMatrix()[3]); }

// Needs a parent; the callers test for one. The w of 1 makes the parent's translation count.
Vec3 Transform::ParentPoint(const Vec3& p) const {
  return Vec3(glm::inverse(parent_->localToWorldMatrix()) * Vec4(p, 1.0f));
}

Quat Transform::ParentRotation(const Quat& q) const {
  return glm::normalize(glm::inverse(parent_->rotation()) * q);
}

// The setters keep a root's path free of the parent's matrix work, which lives out of line and is
// reached as the last thing done: a root sets its own values and is done without a stack frame
// (hundreds of movers every frame).
void Transform::SetPosition(const Vec3& p) {
  if (parent_) return SetPositionInParent(p);
  local_position_ = p;
  MarkDirty();
}

void Transform::SetPositionInParent(const Vec3& p) {
  local_position_ = ParentPoint(p);
  MarkDirty();
}

Quat Transform::WorldRotation() const {
  UpdateWorld();
  return world_rotation_;
}

void Transform::SetRotation(const Quat& q) {
  if (parent_) return SetRotationInParent(q);
  local_rotation_ = glm::normalize(q);
  MarkDirty();
}

void Transform::SetRotationInParent(const Quat& q) {
  local_rotation_ = ParentRotation(q);
  MarkDirty();
}

void Transform::SetPositionAndRotation(const Vec3& p, const Quat& q) {
  if (parent_) return SetPositionAndRotationInParent(p, q);
  local_position_ = p;
  const float n = glm::dot(q, q);
  // n is the squared length: a quaternion of length 1.1 gives 1.21 and is normalised. Written as a
  // negated "within tolerance" so that a NaN takes this path as well. The position is already
  // stored, so the single mark made there covers both.
  if (!(std::abs(n - 1.0f) <= 4e-7f)) return SetLocalRotation(q);  // normalises, marks the change
  local_rotation_ = q;
  MarkDirty();
}

void Transform::SetPositionAndRotationInParent(const Vec3& p, const Quat& q) {
  local_position_ = ParentPoint(p);
  local_rotation_ = ParentRotation(q);
  MarkDirty();
}

// Multiplies scales axis by axis up the chain and ignores rotations between levels: 3 under a
// parent of 2 gives 6.
Vec3 Transform::lossyScale() const {
  Vec3 s = local_scale_;
  for (const Transform* t = parent_; t; t = t->parent_) s *= t->local_scale_;
  return s;
}

void Transform::SetLocalPosition(const Vec3& p) {
  local_position_ = p;
  MarkDirty();
}

void Transform::SetLocalRotation(const Quat& q) {
  local_rotation_ = glm::normalize(q);
  MarkDirty();
}

void Transform::SetLocalScale(const Vec3& s) {
  local_scale_ = s;
  MarkDirty();
}

void Transform::Translate(const Vec3& delta, Space space) {
  if (space == Space::Self) {
    // The delta is turned into world axes but not scaled, so a length of 1 moves one world unit
    // even under a parent scaled by 2.
    SetPosition(position() + rotation() * delta);
  } else {
    SetPosition(position() + delta);
  }
}

void Transform::Rotate(const Vec3& euler_degrees, Space space) {
  if (space == Space::Self) {
    // Multiplied on the right, the turn is about the object's own axes; on the left, as below,
    // about the world's.
    SetLocalRotation(local_rotation_ * Euler(euler_degrees));
  } else {
    SetRotation(Euler(euler_degrees) * rotation());
  }
}

void Transform::LookAt(const Vec3& world_point, const Vec3& world_up) {
  const Vec3 dir = world_point - position();
  if (glm::length(dir) < 1e-6f) return;
  SetRotation(LookRotation(dir, world_up));
}

Vec3 Transform::TransformPoint(const Vec3& local) const {
  return Vec3(localToWorldMatrix() * Vec4(local, 1.0f));
}

// A transform counts as its own child here, which is how SetParent also refuses to parent an
// object to itself.
bool Transform::IsChildOf(const Transform& other) const {
  for (const Transform* t = this; t; t = t->parent_) {
    if (t == &other) return true;
  }
  return false;
}

void Transform::ReserveChildren(int count) {
  if (count > 0) children_.reserve(static_cast<size_t>(count));
}

void Transform::SetParent(Transform* parent, bool world_position_stays) {
  if (parent == parent_) return;
  if (parent && parent->IsChildOf(*this)) {
    world().log().Error("SetParent: '" + name() + "' cannot become a child of its own descendant");
    return;
  }
  // Read before parent_ changes, since all three are worked out through the old parent.
  const Vec3 world_pos = position();
  const Quat world_rot = rotation();
  const Vec3 world_scale = lossyScale();
  if (parent_) {
    std::erase(parent_->children_, this);
    parent_->RefreshFollowers();
  }
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
    // Without this a parent gaining its first child would keep followers_ false, and its later
    // moves would not mark the child dirty.
    parent_->RefreshFollowers();
  }
  if (world_position_stays) {
    if (parent_) {
      local_position_ = Vec3(glm::inverse(parent_->localToWorldMatrix()) * Vec4(world_pos, 1.0f));
      local_rotation_ = glm::normalize(glm::inverse(parent_->rotation()) * world_rot);
      const Vec3 ps = parent_->lossyScale();
      // A world scale of 6 under a parent of 2 becomes 3 locally. An axis the parent flattens to 0
      // gets 0 instead of a division by zero.
      local_scale_ = Vec3(ps.x != 0 ? world_scale.x / ps.x : 0, ps.y != 0 ? world_scale.y / ps.y : 0,
                          ps.z != 0 ? world_scale.z / ps.z : 0);
    } else {
      local_position_ = world_pos;
      local_rotation_ = world_rot;
      local_scale_ = world_scale;
    }
  }
  // Needed even when the local values are kept, because the same values now mean another world
  // pose.
  MarkDirty();
  if (!gameObject().constructing_) world().RefreshActive(gameObject());
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= static_cast<int>(children_.size())) return nullptr;
  return children_[static_cast<size_t>(index)];
}

int Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  const auto& sib = parent_->children_;
  return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& sib = parent_->children_;
  std::erase(sib, this);
  // The index counts positions with this transform already taken out: in a, b, c, moving a to 1
  // gives b, a, c. SetAsLastSibling passes the full count, 3 here, which is clamped to 2, the end.
  index = std::clamp(index, 0, static_cast<int>(sib.size()));
  sib.insert(sib.begin() + index, this);
}

void Transform::SetAsLastSibling() {
  if (parent_) SetSiblingIndex(static_cast<int>(parent_->children_.size()));
}

// "a/b" takes the first child named a, then its first child named b; a later sibling also named a
// is not tried. An empty path gives this transform itself, and a trailing slash is ignored.
Transform* Transform::Find(std::string_view path) const {
  const Transform* current = this;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* child : current->children_) {
      if (child->name() == part) {
        next = child;
        break;
      }
    }
    if (!next) return nullptr;
    current = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Transform*>(current);
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// ---- GameObject ----

GameObject::GameObject(World& world, std::string name, size_t components) : world_(&world), name_(std::move(name)) {
  components_.reserve(1 + components);
  auto t = std::make_unique<Transform>();
  t->game_object_ = this;
  // The transform is a component too, so its own transform() must answer with itself. It has to be
  // component 0, because typed searches skip that slot.
  t->transform_ = t.get();
  t->world_ = world_;
  transform_ = t.get();
  components_.push_back(std::move(t));
}

GameObject::~GameObject() = default;

void GameObject::SetLayer(int layer) {
  if (layer == layer_) return;
  layer_ = layer;
  world_->NoteLayerChange();
  if (transform_->watched()) world_->NoteWatchedChange();
}

void GameObject::SetActive(bool active) {
  if (active_self_ == active) return;
  active_self_ = active;
  if (!constructing_) world_->RefreshActive(*this);
}

Component* GameObject::AddComponent(std::unique_ptr<Component> component) {
  Component* c = component.get();
  c->game_object_ = this;
  c->transform_ = transform_;
  c->world_ = world_;
  components_.push_back(std::move(component));
  // The back pointers are set by now, so whatever the world calls on the component can already
  // reach its object, transform and world.
  if (!constructing_) world_->OnComponentAdded(*c);
  return c;
}

Component* GameObject::GetComponentByName(std::string_view type_name) const {
  for (const auto& c : components_) {
    if (!c->destroying_ && type_name == c->TypeName()) return c.get();
  }
  return nullptr;
}

}  // namespace ar
