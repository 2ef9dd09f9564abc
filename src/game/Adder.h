// A product gate: every cart of the train and the runner passing through get one more product
// load of the gate's kind, at most three each, with a money popup of 100 per load.
#pragma once

#include <cstdint>

#include "engine/assets.h"
#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/render/mesh.h"

namespace ar {
class Collider;
class InstancePool;
}
class Cart_Parent;

class Adder final : public ar::Component {
  AR_COMPONENT(Adder)
 public:
  // Six groups of three: group g (the chosen skin) is the kinds 3g, 3g + 1, 3g + 2.
  enum class Product_State : int32_t {
    Apple = 0, Banana = 1, PeanutButter = 2, Melon = 3, Grape = 4, Lemon = 5, Milk = 6, Sprite = 7, Coke = 8,
    Box1 = 9, Box2 = 10, Box3 = 11, Box4 = 12, Box5 = 13, Box6 = 14, Laptop = 15, Phone = 16, Monitor = 17
  };
  static constexpr int kMaxLoads = 3;

  int32_t _Num = 0;
  ar::Ref<Cart_Parent> _cart;
  ar::Ref<ar::GameObject> _product;
  Product_State state = Product_State::Apple;
  ar::TemplatePtr _TempProduct;
  ar::MeshPtr ParticleMesh;

  void Start() override;
  void OnTriggerEnter(ar::Collider& other) override;

  // "Product_Group/<kind>_Group".
  static std::string TemplatePath(Product_State kind);
  static const char* KindName(Product_State kind);

 private:
  // Loads come from the world's pool for _TempProduct, warmed at Start for every cart this gate
  // could load, so a train going through does not build hierarchies mid-run.
  ar::InstancePool* pool_ = nullptr;
  ar::GameObject* Load(ar::Transform& holder, int level);
};

AR_ENUM_NAMES(Adder::Product_State, "Apple", "Banana", "PeanutButter", "Melon", "Grape", "Lemon", "Milk", "Sprite",
              "Coke", "Box1", "Box2", "Box3", "Box4", "Box5", "Box6", "Laptop", "Phone", "Monitor");
