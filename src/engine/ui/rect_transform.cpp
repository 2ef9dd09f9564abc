/*
 * Computes layout rectangles from anchors and keeps each object's Transform in step with its
 * anchored position. Rectangles resolve upwards: rect asks ParentRect, which asks the parent's
 * rect, until a root canvas or an object without a parent rectangle ends the walk. Reading the
 * anchored position syncs first, so even const getters may write the Transform.
 */
#include "engine/ui/rect_transform.h"

#include "engine/ui/canvas.h"

namespace ar {

namespace {

// The root of a canvas has its rectangle driven by the canvas, not by its own anchors.
const Canvas* DrivingCanvas(const GameObject& g) {
  const Canvas* c = g.GetComponent<Canvas>();
  return c && c->isRootCanvas() ? c : nullptr;
}

}  // namespace

void RectTransform::Reflect(FieldTable<RectTransform>& t) {
  t.Field("anchorMin", &RectTransform::anchorMin)
      .Field("anchorMax", &RectTransform::anchorMax)
      .Field("pivot", &RectTransform::pivot)
      .Field("sizeDelta", &RectTransform::sizeDelta)
      .Property<Vec2>(
          "anchoredPosition", [](const RectTransform& r) { return r.anchoredPosition(); },
          [](RectTransform& r, const Vec2& v) { r.SetAnchoredPosition(v); })
      .Property<Vec2>(
          "offsetMin", [](const RectTransform& r) { return r.offsetMin(); },
          [](RectTransform& r, const Vec2& v) { r.SetOffsetMin(v); })
      .Property<Vec2>(
          "offsetMax", [](const RectTransform& r) { return r.offsetMax(); },
          [](RectTransform& r, const Vec2& v) { r.SetOffsetMax(v); });
}

// Without a parent rectangle the size is zero, so anchors contribute nothing and sizeDelta alone
// gives the size.
Vec2 RectTransform::parentSize() const {
  Rect pr;
  return ParentRect(pr) ? pr.size() : Vec2(0, 0);
}

bool RectTransform::ParentRect(Rect& out) const {
  const Transform* parent = transform().parent();
  if (!parent) return false;
  const GameObject& pg = parent->gameObject();
  if (const RectTransform* p = pg.GetComponent<RectTransform>()) {
    out = p->rect();
    return true;
  }
  // A canvas root without a layout rectangle of its own still lays its children out.
  if (const Canvas* c = DrivingCanvas(pg); c && c->renderMode == RenderMode::ScreenSpaceOverlay) {
    const Vec2 size = c->screenSize();
    out = {-0.5f * size.x, -0.5f * size.y, size.x, size.y};
    return true;
  }
  return false;
}

Rect RectTransform::rect() const {
  Vec2 size;
  if (const Canvas* c = DrivingCanvas(gameObject())) {
    size = c->renderMode == RenderMode::ScreenSpaceOverlay ? c->screenSize() : sizeDelta;
    // A screen canvas is centred on the window whatever its pivot says.
    const Vec2 p = c->renderMode == RenderMode::ScreenSpaceOverlay ? Vec2(0.5f, 0.5f) : pivot;
    return {-p.x * size.x, -p.y * size.y, size.x, size.y};
  }
  Rect pr;
  const bool has = ParentRect(pr);
  return RectIn(has ? &pr : nullptr);
}

// The pivot picks a point between the two anchors. For a parent with x = -540 and width 1080,
// anchors 0.25 and 0.75 with pivot 0 give -540 + 1080 * 0.25 = -270.
Vec2 RectTransform::AnchorReferenceIn(const Rect* parent, Vec2 anchor_min, Vec2 anchor_max, Vec2 pivot) {
  if (!parent) return {0, 0};
  const Vec2 anchor = anchor_min + (anchor_max - anchor_min) * pivot;
  return parent->min() + parent->size() * anchor;
}

Vec2 RectTransform::AnchorReference() const {
  Rect pr;
  const bool has = ParentRect(pr);
  return AnchorReferenceIn(has ? &pr : nullptr, anchorMin, anchorMax, pivot);
}

// With a parent 1080 wide, anchors 0 and 1, sizeDelta -80 and pivot 0.5, the width is 1000 and x
// is -500.
Rect RectTransform::RectIn(const Rect* parent) const {
  const Vec2 size = (parent ? parent->size() : Vec2(0, 0)) * (anchorMax - anchorMin) + sizeDelta;
  return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

void RectTransform::SyncTransformIn(const Rect* parent) const {
  if (gameObject().constructing()) return;
  if (written_) {
    const Vec3& lp = transform().localPosition();
    // Compared with the last written position, not the current anchor reference, so a changed
    // anchor or parent size is not mistaken for a direct move. If 100 was written and a script set
    // 130, the anchored position grows by 30.
    const Vec2 moved = Vec2(lp.x, lp.y) - written_local_;
    if (moved.x != 0 || moved.y != 0) anchored_position_ += moved;
  }
  WriteTransformAt(AnchorReferenceIn(parent, anchorMin, anchorMax, pivot));
}

void RectTransform::WriteTransform() const { WriteTransformAt(AnchorReference()); }

void RectTransform::WriteTransformAt(Vec2 anchor_reference) const {
  const Vec2 want = anchor_reference + anchored_position_;
  Transform& t = transform();
  const Vec3& lp = t.localPosition();
  // An unchanged position is not written again, and z is passed through because layout owns only x
  // and y.
  if (lp.x != want.x || lp.y != want.y) t.SetLocalPosition({want.x, want.y, lp.z});
  written_local_ = want;
  written_ = true;
}

void RectTransform::SyncTransform() const {
  // While a template is being built its Transform may still be set after this; the anchored
  // position is taken as the truth at the first sync after birth.
  if (gameObject().constructing() || DrivingCanvas(gameObject())) return;
  // Before the first write there is nothing to compare with, so whatever the Transform held is
  // replaced. Adoption must precede WriteTransform, which would otherwise erase the move.
  if (written_) {
    const Vec3& lp = transform().localPosition();
    const Vec2 moved = Vec2(lp.x, lp.y) - written_local_;
    if (moved.x != 0 || moved.y != 0) anchored_position_ += moved;
  }
  WriteTransform();
}

Vec2 RectTransform::anchoredPosition() const {
  SyncTransform();
  return anchored_position_;
}

void RectTransform::SetAnchoredPosition(const Vec2& p) {
  SyncTransform();  // adopt any direct move first, so it is not mistaken for one later
  anchored_position_ = p;
  // During construction, or on a root driven by its canvas, only the stored value changes.
  if (!gameObject().constructing() && !DrivingCanvas(gameObject())) WriteTransform();
}

// The size shrinks by the corner's movement and the pivot shifts by its share of it. From position
// 0, size 100 and pivot 0.5, moving the minimum from -50 to -30 gives size 80 and position 10, so
// the maximum stays at 50.
void RectTransform::SetOffsetMin(const Vec2& value) {
  const Vec2 ap = anchoredPosition();
  const Vec2 offset = value - (ap - sizeDelta * pivot);
  sizeDelta -= offset;
  SetAnchoredPosition(ap + offset * (Vec2(1, 1) - pivot));
}

void RectTransform::SetOffsetMax(const Vec2& value) {
  const Vec2 ap = anchoredPosition();
  const Vec2 offset = value - (ap + sizeDelta * (Vec2(1, 1) - pivot));
  sizeDelta += offset;
  // The pivot moves by its own fraction of the growth, which holds the lower-left corner in place.
  SetAnchoredPosition(ap + offset * pivot);
}

// Any axis other than 0 (x) or 1 (y) is ignored. The Transform needs no update because the anchor
// reference does not depend on sizeDelta; the rectangle grows around its pivot.
void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
  if (axis < 0 || axis > 1) return;
  const Vec2 ps = parentSize();
  sizeDelta[axis] = size - ps[axis] * (anchorMax[axis] - anchorMin[axis]);
}

}  // namespace ar
