// Finding components (the order scripts see in the hierarchy, what an inactive object hides, the
// transform found by the kinds it is) and the transform and world a component reaches.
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

class ComponentLookup : public ::testing::Test {
 protected:
  ComponentLookup() { log.SetEchoToStderr(false); }
  Log log;
  World world{log};
};

TEST_F(ComponentLookup, ChildrenComeDepthFirstInSiblingOrderAndAnInactiveObjectHidesItsBranch) {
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

// A component answers transform() and world() from what it was given when it joined its object:
// however it joined (built, born later from an unborn hierarchy, added after birth), that is its
// object's own.
TEST_F(ComponentLookup, EveryComponentReachesItsOwnObjectsTransformAndWorld) {
  GameObject* car = world.CreateGameObject("Car");
  car->AddComponent<Part>();
  GameObject* crate = world.CreateUnborn("Crate", &car->transform(), 2);
  crate->AddComponent<Part>();
  crate->AddComponent<Wheel>();
  world.Birth(*crate);
  crate->AddComponent<Part>();
  car->AddComponent<Wheel>();

  const std::vector<Component*> all = world.FindObjectsOfType<Component>(true);
  ASSERT_EQ(all.size(), 7u);
  for (const Component* c : all) {
    SCOPED_TRACE(c->name() + ":" + c->TypeName());
    EXPECT_EQ(&c->transform(), &c->gameObject().transform());
    EXPECT_EQ(&c->world(), &world);
    EXPECT_EQ(&c->time(), &world.time());
  }
}

}  // namespace
}  // namespace ar
