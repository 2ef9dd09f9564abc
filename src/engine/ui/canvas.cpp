/*
 * Lists canvas and group fields for reflection, enters canvases with the UiSystem while they are
 * enabled, and walks up the parents to tell whether a canvas is outermost or a control may be
 * used.
 */
#include "engine/ui/canvas.h"

#include "engine/ui/ui_system.h"
#include "engine/world.h"

namespace ar {

void Canvas::Reflect(FieldTable<Canvas>& t) {
  t.Field("renderMode", &Canvas::renderMode)
      .Field("sortingOrder", &Canvas::sortingOrder)
      .Field("keepInsideSafeArea", &Canvas::keepInsideSafeArea);
}

void CanvasGroup::Reflect(FieldTable<CanvasGroup>& t) {
  t.Field("alpha", &CanvasGroup::alpha)
      .Field("interactable", &CanvasGroup::interactable)
      .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
}

bool Canvas::isRootCanvas() const {
  for (const Transform* t = transform().parent(); t; t = t->parent()) {
    if (t->gameObject().GetComponent<Canvas>()) return false;
  }
  return true;
}

void Canvas::OnEnable() {
  if (UiSystem* ui = world().Service<UiSystem>()) ui->AddCanvas(*this);
}

void Canvas::OnDisable() {
  if (UiSystem* ui = world().Service<UiSystem>()) ui->RemoveCanvas(*this);
}

bool GroupsAllowInteraction(const GameObject& object) {
  for (const Transform* t = &object.transform(); t; t = t->parent()) {
    for (const auto& c : t->gameObject().components()) {
      const auto* g = dynamic_cast<const CanvasGroup*>(c.get());
      // A disabled or inactive group neither blocks nor ends the walk.
      if (!g || !g->isActiveAndEnabled()) continue;
      // Tested before ignoreParentGroups, so a group that ignores its parents still blocks through
      // its own flag; only the groups further up lose their say.
      if (!g->interactable) return false;
      if (g->ignoreParentGroups) return true;
    }
  }
  return true;
}

}  // namespace ar
