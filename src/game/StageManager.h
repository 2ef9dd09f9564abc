// The stage layout tool on a stage template's root: lays a straight run of floor pieces with the
// finale piece after them, a column of product displays and a column of obstacles over three
// lanes, each replacing one of the root's first three children. Authoring only: no game code calls
// it, and it destroys at once, so it works on a template being laid out outside a running game
// (`aisle-rush stage-builder`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"

class StageManager final : public ar::Component {
  AR_COMPONENT(StageManager)
 public:
  // The root's child each spawn replaces, and the name of the group it puts there.
  static constexpr int kFloorChild = 0;
  static constexpr int kProductChild = 1;
  static constexpr int kEnemyChild = 2;
  static constexpr const char* kFloorGroupName = "0.Stage_Floor";
  static constexpr const char* kProductGroupName = "1.Product_Group";
  static constexpr const char* kEnemyGroupName = "2.Enemy_Group";

  // Heights and offsets of the layout (world units).
  static constexpr float kFloorY = -1.2f;
  static constexpr float kEndingOffset = 69.7f;
  static constexpr float kProductY = 1.0f;
  static constexpr float kEnemyY = 0.2f;
  static constexpr float kFirstZ = 60.0f;

  std::vector<ar::TemplatePtr> Floor_Piece;
  int32_t Floor_Piece_Count = 0;
  float Floor_Piece_Interval = 50;
  ar::Ref<ar::GameObject> Floor_Group;
  ar::Ref<ar::GameObject> Product_Group;
  std::vector<ar::TemplatePtr> Products;
  int32_t Product_Count = 0;
  float Product_Interval = 0;
  ar::Ref<ar::GameObject> Enemy_Group;
  std::vector<ar::TemplatePtr> Enemy;
  float Limit_x = 4;
  float Enemy_interval = 10;
  int32_t Enemy_Count = 10;
  ar::TemplatePtr Ending_Part;
  std::vector<ar::Ref<ar::GameObject>> Resetting_Obj;

  void SpawnStage();
  void Spawn_Products();
  void Spawn_Enemy();
  void Resetting();

  // One object a spawn instantiated and the template it came from. The authoring command reads
  // these to write the layout out as nested templates; the game never needs them.
  struct Placement {
    int child = 0;  // kFloorChild, kProductChild or kEnemyChild
    ar::TemplatePtr source;
    ar::Ref<ar::GameObject> object;
  };
  // The placements of the groups as they stand now, in instantiation order (a group replaced
  // again forgets its old ones).
  const std::vector<Placement>& placements() const { return placed_; }

 private:
  // Destroys the child at `index` at once and puts a new empty group named `name` in its place;
  // null (nothing changed) when the root has no such child.
  ar::GameObject* ReplaceChild(int index, const char* name);
  ar::GameObject* Place(int child, const ar::TemplatePtr& source, const ar::Vec3& position, ar::GameObject& group);
  // False, with an error line naming the field, when `list` is empty or an entry that may be
  // used (the first, or with `every` any) is not set.
  bool CheckList(const std::vector<ar::TemplatePtr>& list, const char* field, const char* operation, bool every);

  std::vector<Placement> placed_;
};
