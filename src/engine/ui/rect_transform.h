// Layout rectangles: anchors, pivot, anchored position, size delta and the offsets derived from
// them, with the arithmetic of the mainstream engine the interface was authored in:
//
//   size           = parent size * (anchorMax - anchorMin) + sizeDelta
//   pivot point    = parent rect min + parent size * lerp(anchorMin, anchorMax, pivot) + anchoredPosition
//   offsetMin      = anchoredPosition - sizeDelta * pivot          (lower-left corner from anchorMin)
//   offsetMax      = anchoredPosition + sizeDelta * (1 - pivot)    (upper-right corner from anchorMax)
//
// The anchored position is the stored truth; the object's Transform local position (x, y) is kept
// equal to "anchor reference point + anchored position" in the parent's pivot-centred space. A
// script or tween that moves the Transform directly (DOLocalMoveX on a hint arrow) shifts the
// anchored position by the same amount the next time either side is read, so both views agree.
// Units are canvas units (1080 across a screen canvas), y up. Rotation is not part of layout.
// Depends on: object.h, reflect.h, math.h. Main thread only; reading a rect walks up to the
// canvas (no allocation).
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"

namespace ar {

class Canvas;
class CanvasGroup;
class Graphic;
class Selectable;
class Slider;

// An axis-aligned rectangle: x, y of the lower-left corner and the size.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  Vec2 min() const { return {x, y}; }
  Vec2 max() const { return {x + width, y + height}; }
  Vec2 size() const { return {width, height}; }
  Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
  static Rect MinMax(Vec2 lo, Vec2 hi) { return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y}; }
  bool operator==(const Rect&) const = default;
};

class RectTransform final : public Component {
  AR_COMPONENT(RectTransform)
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 sizeDelta{100, 100};

  Vec2 anchoredPosition() const;
  void SetAnchoredPosition(const Vec2& p);
  void SetAnchoredPositionX(float x) { SetAnchoredPosition({x, anchoredPosition().y}); }
  void SetAnchoredPositionY(float y) { SetAnchoredPosition({anchoredPosition().x, y}); }

  // Setting an offset moves that corner only: the opposite corner stays where it is.
  Vec2 offsetMin() const { return anchoredPosition() - sizeDelta * pivot; }
  Vec2 offsetMax() const { return anchoredPosition() + sizeDelta * (Vec2(1, 1) - pivot); }
  void SetOffsetMin(const Vec2& value);
  void SetOffsetMax(const Vec2& value);

  // Sets the size along one axis, keeping anchors (sizeDelta is adjusted for the parent size).
  void SetSizeWithCurrentAnchors(int axis, float size);

  // The rectangle in this object's own space: the pivot is at (0, 0).
  Rect rect() const;
  // Size of the rectangle the anchors are measured against (the parent's, or the canvas's).
  Vec2 parentSize() const;

  // Where the last layout pass put this rectangle on screen, in window pixels (origin top left,
  // y down), and the frame it did so (-1 before any pass). Tests and sliders read it.
  const Rect& screenRect() const { return screen_rect_; }
  int64_t screenRectFrame() const { return screen_rect_frame_; }

  // Brings the Transform and the anchored position into agreement (see the banner). Called by
  // the layout pass; cheap when nothing moved.
  void SyncTransform() const;

 public:
  // The interface components on this object, found once and kept until the object's component
  // list changes or one of them is destroyed (the layout pass would otherwise search every
  // component of every element every frame).
  struct Parts {
    size_t count = 0;
    const void* last = nullptr;
    Ref<Canvas> canvas;
    Ref<CanvasGroup> group;
    Ref<Selectable> selectable;
    Ref<Slider> slider;
    Ref<Graphic> graphics[3];
    uint8_t kinds[3] = {};
    int graphic_count = 0;
    int found = 0;  // how many of the refs above were set
  };

 private:
  friend class UiSystem;
  // The anchor reference point in the parent's pivot-centred space.
  Vec2 AnchorReference() const;
  bool ParentRect(Rect& out) const;
  void WriteTransform() const;
  // The same with the parent's rectangle already known (the layout pass walks down with it);
  // null when the parent has none.
  Rect RectIn(const Rect* parent) const;
  void SyncTransformIn(const Rect* parent) const;
  void WriteTransformAt(Vec2 anchor_reference) const;
  static Vec2 AnchorReferenceIn(const Rect* parent, Vec2 anchor_min, Vec2 anchor_max, Vec2 pivot);

  mutable Vec2 anchored_position_{0, 0};
  mutable Vec2 written_local_{0, 0};  // Transform x, y as last written by this component
  mutable bool written_ = false;
  Rect screen_rect_;
  int64_t screen_rect_frame_ = -1;

  mutable Parts parts_;
};

}  // namespace ar
