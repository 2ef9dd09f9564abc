/*
 * Records the direct children and their positions, then restores them on each enable. Awake has to
 * capture before OnEnable resets, since the reset walks only the recorded lists. The re-dress
 * methods capture again first, so the children's present positions become the ones later resets
 * return to.
 */
#include "game/Shelf.h"

#include "engine/physics/rigidbody.h"

using namespace ar;

void Shelf::Reflect(FieldTable<Shelf>& t) {
  t.Field("Child_Obj", &Shelf::Child_Obj)
      .Field("Start_Pos", &Shelf::Start_Pos)
      .Field("_count", &Shelf::_count)
      .Field("OnlyTop", &Shelf::OnlyTop)
      .Field("ChildType", &Shelf::ChildType)
      .Method("Resetting", &Shelf::Resetting)
      .Method("ChildChange", &Shelf::ChildChange)
      .Method("ChildRandomChange", &Shelf::ChildRandomChange);
}

void Shelf::Capture() {
  _count = transform().childCount();
  Child_Obj.assign(static_cast<size_t>(_count), nullptr);
  Start_Pos.assign(static_cast<size_t>(_count), kVec3Zero);
  for (int i = 0; i < _count; ++i) {
    Transform* child = transform().GetChild(i);
    Child_Obj[static_cast<size_t>(i)] = child;
    Start_Pos[static_cast<size_t>(i)] = child->position();
  }
}

void Shelf::Awake() { Capture(); }

void Shelf::OnEnable() { Resetting(); }

void Shelf::Resetting() {
  // The count and both lists are separate reflected fields and may disagree; a count of 30 with 24
  // entries in each list resets 24.
  const int n = std::min<int>(_count, static_cast<int>(std::min(Child_Obj.size(), Start_Pos.size())));
  for (int i = 0; i < n; ++i) {
    // A child removed since the capture ends the reset here; the rest keep their condition.
    Transform* child = Child_Obj[static_cast<size_t>(i)].get();
    if (!child) return;
    GameObject& g = child->gameObject();
    g.SetActive(false);
    // With OnlyTop, indices 0 to 22 come back on and 23 onwards stay off, though they are still
    // moved and stopped.
    if (!(OnlyTop && i >= kTopRows)) g.SetActive(true);
    child->SetPosition(Start_Pos[static_cast<size_t>(i)]);
    if (auto* rb = g.GetComponent<Rigidbody>()) rb->SetVelocity(kVec3Zero);
  }
}

void Shelf::ChildChange() {
  Capture();
  for (auto& child : Child_Obj) {
    if (!child) continue;
    if (auto* p = child->gameObject().GetComponent<Product>()) {
      p->SetChange(static_cast<int32_t>(ChildType));
      p->SetBigBoxcol();
    }
  }
}

void Shelf::ChildRandomChange() {
  Capture();
  for (auto& child : Child_Obj) {
    if (!child) continue;
    if (auto* p = child->gameObject().GetComponent<Product>()) {
      p->RandomChange();
      p->SetBigBoxcol();
    }
  }
}
