// Finding components: the order scripts see in the hierarchy, what an inactive object hides, and
// the transform found by the kinds it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world.h"

namespace ar {
namespace {

class Part : public Component {
 public:
  const char* TypeName() const override { return "Part"; }
};
class Wheel final : public Part {
 public:
  const char* TypeName() const override { return "Wheel"; }
};

std::vector<std::string> Names(const std::vector<Part*>& parts) {
  std::vector<std::string> out;
  for (const Part* p : parts) out.push_back(p->name() + ":" + p->TypeName());
  return out;
}

TEST(ComponentLookup, ChildrenComeDepthFirstInSiblingOrderAndAnInactiveObjectHidesItsBranch) {
  Log log;
  log.SetEchoToStderr(false);
  World world(log);
  //  Car (Part, Wheel)
  //    Front (Wheel) - Axle (Part)
  //    Spare, inactive (Wheel) - Bolt (Part)
  //    Back (Part)
  GameObject* car = world.CreateGameObject("Car");
  car->AddComponent<Part>();
  car->AddComponent<Wheel>();
  GameObject* front = world.CreateGameObject("Front", &car->transform());
  front->AddComponent<Wheel>();
  world.CreateGameObject("Axle", &front->transform())->AddComponent<Part>();
  GameObject* spare = world.CreateGameObject("Spare", &car->transform());
  spare->AddComponent<Wheel>();
  world.CreateGameObject("Bolt", &spare->transform())->AddComponent<Part>();
  spare->SetActive(false);
  world.CreateGameObject("Back", &car->transform())->AddComponent<Part>();

  using V = std::vector<std::string>;
  EXPECT_EQ(Names(car->GetComponentsInChildren<Part>()), (V{"Car:Part", "Car:Wheel", "Front:Wheel", "Axle:Part", "Back:Part"}));
  EXPECT_EQ(Names(car->GetComponentsInChildren<Part>(true)),
            (V{"Car:Part", "Car:Wheel", "Front:Wheel", "Axle:Part", "Spare:Wheel", "Bolt:Part", "Back:Part"}));
  EXPECT_TRUE(spare->GetComponentsInChildren<Part>().empty());
  std::vector<std::string> visited;
  car->ForEachComponentInChildren<Wheel>(true, [&visited](Wheel* w) { visited.push_back(w->name()); });
  EXPECT_EQ(visited, (V{"Car", "Front", "Spare"}));

  // The transform is found as what it is, and as a component, first; never as anything else.
  EXPECT_EQ(car->GetComponent<Transform>(), &car->transform());
  EXPECT_EQ(car->GetComponent<Component>(), &car->transform());
  EXPECT_EQ(car->GetComponents<Component>().size(), 3u);
  EXPECT_EQ(car->GetComponentsInChildren<Transform>().size(), 4u);
  EXPECT_EQ(world.FindObjectsOfType<Transform>(true).size(), 6u);
  EXPECT_EQ(world.FindObjectsOfType<Wheel>().size(), 2u);
  EXPECT_EQ(car->GetComponent<Part>()->TypeName(), std::string("Part"));
}

}  // namespace
}  // namespace ar
