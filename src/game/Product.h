// One grocery item on a shelf or the floor: a mesh of one of fifteen kinds, a money value, a
// physical collider shaped for its kind and an enlarged trigger box that grows with the Magnet
// upgrade. On display it floats (no gravity, depth frozen) and may bob; a cart whose collider
// meets the trigger box takes it in, and it is sold with the rest of the run's haul at the goal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/render/mesh.h"
#include "engine/tween.h"

class Player_Move;

class Product final : public ar::Component {
  AR_COMPONENT(Product)
 public:
  enum class ProductType : int32_t {
    Apple = 0, Banana = 1, Grape = 2, Lemon = 3, Melon = 4, Box_B1 = 5, Box_B2 = 6, Box_B3 = 7, Box_S1 = 8,
    Box_S2 = 9, Box_S3 = 10, Coke = 11, Milk = 12, PeanutButter = 13, Sprite = 14
  };
  enum class ColliderType : int32_t { Sphere = 0, Box = 1, Capsule = 2, Mesh = 3 };
  static constexpr int kKinds = 15;
  // A product taken into a cart rides at this share of its display size, standing on the
  // basket's floor (this high in the cart's own space, the top of its floor panel).
  static constexpr float kRidingScale = 0.6f;
  static constexpr float kBasketFloor = 0.48f;

  bool isCol = false;
  float Origin_Size = 1;
  float Height = 0.5f;
  float Start_height = 0;
  float Interval = 0.7f;
  bool isWave = false;
  int32_t Cost = 0;
  ar::Ref<ar::Transform> Origin_Parent;
  ar::Ref<ar::Sequence> _sequence;
  ar::Ref<ar::Rigidbody> _rigid;
  bool Use_String = false;
  std::vector<ar::MeshPtr> ProductMesh;
  std::string Base_Path = "Mesh/Product/";
  std::vector<std::string> ProductMesh_Path;
  ProductType _producttype = ProductType::Apple;
  ColliderType _colType = ColliderType::Sphere;
  std::vector<int32_t> ProductCost;
  ar::Ref<ar::MeshFilter> _meshfilter;
  ar::Ref<ar::MeshCollider> _meshcollider;
  ar::Ref<ar::SphereCollider> _sphereCol;
  ar::Ref<ar::BoxCollider> _boxCol;
  ar::Ref<ar::CapsuleCollider> _CapsuleCol;
  int32_t startlayer_num = 0;

  void SetComponent();
  void Resetting();
  void Wave();
  void Coll_Cart(ar::Ref<ar::Transform> parent);
  void ChangeObj();
  void RandomChange();
  void SetChange(int32_t num);
  void SetBigBoxcol();

  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void OnTriggerEnter(ar::Collider& other) override;

  // The box collider the trigger box is made from: the first one not already replaced by a re-dress.
  ar::BoxCollider* FirstBox() const;

 private:
  void Redress(int k, const std::string& folder);
  // Into `cart` (a train cart or the runner's own), booked on the runner's queue for the goal sale.
  void TakeInto(ar::Transform& cart, Player_Move& runner);

  // Boxes a re-dress threw away; they leave at the end of the frame but must not count as first.
  std::vector<ar::Ref<ar::BoxCollider>> replaced_;
  bool riding_ = false;  // taken in and carried kinematically by its cart
  bool kinematic_on_display_ = false;  // the body's own setting, given back when it is reset
};

AR_ENUM_NAMES(Product::ProductType, "Apple", "Banana", "Grape", "Lemon", "Melon", "Box_B1", "Box_B2", "Box_B3",
              "Box_S1", "Box_S2", "Box_S3", "Coke", "Milk", "PeanutButter", "Sprite");
AR_ENUM_NAMES(Product::ColliderType, "Sphere", "Box", "Capsule", "Mesh");
