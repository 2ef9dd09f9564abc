/*
 * Builds the floor, product and obstacle groups of a stage from templates, each spawn working
 * alone and in any order. A spawn first checks that its child slot exists and its templates are
 * set, then swaps the old group for an empty one and fills it along z. Slots are found by child
 * index, so the root's first three children must keep their order. Every object placed is also
 * recorded in placed_, which is pruned whenever its group is replaced.
 */
#include "game/StageManager.h"

#include <algorithm>

#include "engine/world.h"
#include "game/game_random.h"

using namespace ar;

void StageManager::Reflect(FieldTable<StageManager>& t) {
  t.Field("Floor_Piece", &StageManager::Floor_Piece)
      .Field("Floor_Piece_Count", &StageManager::Floor_Piece_Count)
      .Field("Floor_Piece_Interval", &StageManager::Floor_Piece_Interval)
      .Field("Floor_Group", &StageManager::Floor_Group)
      .Field("Product_Group", &StageManager::Product_Group)
      .Field("Products", &StageManager::Products)
      .Field("Product_Count", &StageManager::Product_Count)
      .Field("Product_Interval", &StageManager::Product_Interval)
      .Field("Enemy_Group", &StageManager::Enemy_Group)
      .Field("Enemy", &StageManager::Enemy)
      .Field("Limit_x", &StageManager::Limit_x)
      .Field("Enemy_interval", &StageManager::Enemy_interval)
      .Field("Enemy_Count", &StageManager::Enemy_Count)
      .Field("Ending_Part", &StageManager::Ending_Part)
      .Field("Resetting_Obj", &StageManager::Resetting_Obj)
      .Method("SpawnStage", &StageManager::SpawnStage)
      .Method("Spawn_Products", &StageManager::Spawn_Products)
      .Method("Spawn_Enemy", &StageManager::Spawn_Enemy)
      .Method("Resetting", &StageManager::Resetting);
}

namespace {

// A lane: -1, 0 or 1 times the lane offset.
float DrawLane(float limit_x) { return static_cast<float>(GameRandomInt(-1, 2)) * limit_x; }

void MoveToCentre(Transform& t) {
  Vec3 p = t.position();
  p.x = 0;
  t.SetPosition(p);
}

// Replaces the whole rotation, so any tilt is lost; a draw of 0 faces yaw 0 and a draw of 1 faces
// 180.
void TurnToRandomYaw(Transform& t) { t.SetRotation(Euler(0, GameRandomInt(0, 2) == 0 ? 0.0f : 180.0f, 0)); }

}  // namespace

bool StageManager::CheckList(const std::vector<TemplatePtr>& list, const char* field, const char* operation,
                             bool every) {
  std::string problem;
  if (list.empty()) {
    problem = std::string(field) + " is empty";
  } else {
    // SpawnStage reads only the first floor piece, so unset later entries do not stop it; the
    // random spawns may pick any entry and need them all.
    const size_t n = every ? list.size() : 1;
    for (size_t i = 0; i < n; ++i) {
      if (!list[i]) {
        problem = std::string(field) + "[" + std::to_string(i) + "] is not set";
        break;
      }
    }
  }
  if (problem.empty()) return true;
  // Checked before anything is destroyed, so a half-configured tool leaves the stage as it was.
  log().Error("StageManager on '" + gameObject().name() + "': " + operation + ": " + problem +
              "; the stage is left as it was");
  return false;
}

GameObject* StageManager::ReplaceChild(int index, const char* name) {
  Transform* old = transform().GetChild(index);
  if (!old) return nullptr;
  // At once, not at the end of the frame: the tool also runs outside a frame, and the new group
  // must take the old one's index among the children right now.
  world().DestroyImmediate(&old->gameObject());
  // Forgets the old group's placements, whose objects have just been destroyed, and keeps those of
  // the other two groups.
  std::erase_if(placed_, [index](const Placement& p) { return p.child == index; });
  GameObject* group = world().CreateGameObject(name);
  group->transform().SetParent(&transform(), true);
  // Without this the group would not hold the slot's index, and a later spawn would replace the
  // wrong child.
  group->transform().SetSiblingIndex(index);
  return group;
}

GameObject* StageManager::Place(int child, const TemplatePtr& source, const Vec3& position, GameObject& group) {
  GameObject* g = Instantiate(world(), *source, position, QuatIdentity());
  if (!g) return nullptr;  // a broken template has been reported by the asset store
  g->transform().SetParent(&group.transform(), true);
  placed_.push_back({child, source, g});
  return g;
}

void StageManager::SpawnStage() {
  if (!transform().GetChild(kFloorChild)) return;
  if (!CheckList(Floor_Piece, "Floor_Piece", "SpawnStage", false)) return;
  if (!Ending_Part) {
    log().Error("StageManager on '" + gameObject().name() +
                "': SpawnStage: Ending_Part is not set; the stage is left as it was");
    return;
  }
  GameObject* group = ReplaceChild(kFloorChild, kFloorGroupName);
  Floor_Group = group;
  const TemplatePtr piece = Floor_Piece[0];
  // One extra piece lies behind the origin. With a count of 3 and an interval of 50, pieces stand
  // at z -50, 0, 50 and 100, and the finale at 50 * 2 + 69.7 = 169.7.
  Place(kFloorChild, piece, Vec3(0, kFloorY, -Floor_Piece_Interval), *group);
  for (int32_t i = 0; i < Floor_Piece_Count; ++i) {
    Place(kFloorChild, piece, Vec3(0, kFloorY, Floor_Piece_Interval * static_cast<float>(i)), *group);
  }
  // One before the count in float: the lowest count an author can write must not overflow.
  Place(kFloorChild, Ending_Part,
        Vec3(0, 0, Floor_Piece_Interval * (static_cast<float>(Floor_Piece_Count) - 1) + kEndingOffset), *group);
}

void StageManager::Spawn_Products() {
  if (!transform().GetChild(kProductChild)) return;
  // A count of zero or less needs no templates: the old group is still replaced, leaving an empty
  // one.
  if (Product_Count > 0 && !CheckList(Products, "Products", "Spawn_Products", true)) return;
  GameObject* group = ReplaceChild(kProductChild, kProductGroupName);
  Product_Group = group;
  for (int32_t i = 0; i < Product_Count; ++i) {
    const int pick = GameRandomInt(0, static_cast<int>(Products.size()));
    // Drawn after the template pick; swapping the two draws would change the layout a given random
    // sequence yields. With Limit_x at 4 the lanes are x -4, 0 and 4.
    const float x = DrawLane(Limit_x);
    Place(kProductChild, Products[static_cast<size_t>(pick)],
          Vec3(x, kProductY, Product_Interval * static_cast<float>(i) + kFirstZ), *group);
  }
}

void StageManager::Spawn_Enemy() {
  if (!transform().GetChild(kEnemyChild)) return;
  if (Enemy_Count > 0 && !CheckList(Enemy, "Enemy", "Spawn_Enemy", true)) return;
  GameObject* group = ReplaceChild(kEnemyChild, kEnemyGroupName);
  Enemy_Group = group;
  // With the defaults, ten obstacles stand 10 apart from z 60 to z 150.
  for (int32_t i = 0; i < Enemy_Count; ++i) {
    const int k = GameRandomInt(0, static_cast<int>(Enemy.size()));
    // Drawn for every obstacle, centred ones too, so each keeps its place in the random sequence.
    const float x = DrawLane(Limit_x);
    GameObject* g = Place(kEnemyChild, Enemy[static_cast<size_t>(k)],
                          Vec3(x, kEnemyY, Enemy_interval * static_cast<float>(i) + kFirstZ), *group);
    if (!g) continue;
    Transform& t = g->transform();
    // The index in Enemy decides the handling, so reordering that list changes how its templates
    // are placed. Only 1 and 3 keep the drawn lane; 2, 3 and 4 get a random facing.
    switch (k) {
      case 1:
        break;
      case 2:
      case 4:
        MoveToCentre(t);
        TurnToRandomYaw(t);
        break;
      case 3:
        TurnToRandomYaw(t);
        break;
      default:  // 0, and 5 and above
        MoveToCentre(t);
        break;
    }
  }
}

void StageManager::Resetting() {
  // Switching off and on restarts objects that were already active; one that was inactive ends up
  // active too.
  for (auto& obj : Resetting_Obj) {
    if (!obj) continue;
    obj->SetActive(false);
    obj->SetActive(true);
  }
}
