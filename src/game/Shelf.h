// A shelf whose direct children are the items on it. It remembers where each stood and puts
// them all back, at rest and on display, whenever it is enabled, so a stage replays by switching
// its shelves off and on. Its two re-dress operations are for dressing a stage template.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "game/Product.h"

class Shelf final : public ar::Component {
  AR_COMPONENT(Shelf)
 public:
  // Children beyond this index stay hidden on a shelf that shows only its top rows.
  static constexpr int kTopRows = 23;

  std::vector<ar::Ref<ar::Transform>> Child_Obj;
  std::vector<ar::Vec3> Start_Pos;
  int32_t _count = 0;
  bool OnlyTop = false;
  Product::ProductType ChildType = Product::ProductType::Apple;

  void Resetting();
  void ChildChange();
  void ChildRandomChange();

  void Awake() override;
  void OnEnable() override;

 private:
  void Capture();
};
