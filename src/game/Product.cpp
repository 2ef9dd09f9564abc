#include "game/Product.h"

#include <algorithm>
#include <cmath>

#include "engine/assets.h"
#include "engine/physics/constant_force.h"
#include "engine/world.h"
#include "game/Cart_Parent.h"
#include "game/game_layers.h"
#include "game/Game_Manager.h"
#include "game/game_random.h"
#include "game/Player_Move.h"

using namespace ar;

void Product::Reflect(FieldTable<Product>& t) {
  t.Field("isCol", &Product::isCol)
      .Field("Origin_Size", &Product::Origin_Size)
      .Field("Height", &Product::Height)
      .Field("Start_height", &Product::Start_height)
      .Field("Interval", &Product::Interval)
      .Field("isWave", &Product::isWave)
      .Field("Cost", &Product::Cost)
      .Field("Origin_Parent", &Product::Origin_Parent)
      .Field("_rigid", &Product::_rigid)
      .Field("Use_String", &Product::Use_String)
      .Field("ProductMesh", &Product::ProductMesh)
      .Field("Base_Path", &Product::Base_Path)
      .Field("ProductMesh_Path", &Product::ProductMesh_Path)
      .Field("_producttype", &Product::_producttype)
      .Field("_colType", &Product::_colType)
      .Field("ProductCost", &Product::ProductCost)
      .Field("_meshfilter", &Product::_meshfilter)
      .Field("_meshcollider", &Product::_meshcollider)
      .Field("_sphereCol", &Product::_sphereCol)
      .Field("_boxCol", &Product::_boxCol)
      .Field("_CapsuleCol", &Product::_CapsuleCol)
      .Field("startlayer_num", &Product::startlayer_num)
      .Method("SetComponent", &Product::SetComponent)
      .Method("Resetting", &Product::Resetting)
      .Method("Wave", &Product::Wave)
      .Method("Coll_Cart", &Product::Coll_Cart)
      .Method("ChangeObj", &Product::ChangeObj)
      .Method("RandomChange", &Product::RandomChange)
      .Method("SetChange", &Product::SetChange)
      .Method("SetBigBoxcol", &Product::SetBigBoxcol);
}

BoxCollider* Product::FirstBox() const {
  // Walked in place (GetComponents would build a list): a take-in or a re-dress asks every time.
  for (const auto& c : gameObject().components()) {
    if (c->destroying()) continue;
    auto* b = dynamic_cast<BoxCollider*>(c.get());
    if (!b) continue;
    const bool replaced = std::any_of(replaced_.begin(), replaced_.end(), [b](const Ref<BoxCollider>& r) { return r == b; });
    if (!replaced) return b;
  }
  return nullptr;
}

void Product::Awake() {
  _sequence = &NewSequence(world());
  Start_height = transform().position().y;
  Origin_Size = transform().localScale().x;
  Origin_Parent = transform().parent();
  _rigid = GetComponent<Rigidbody>();
  SetComponent();
}

void Product::OnEnable() { Resetting(); }

void Product::SetComponent() {
  startlayer_num = gameObject().layer();
  _meshfilter = GetComponent<MeshFilter>();
}

void Product::Resetting() {
  gameObject().SetLayer(startlayer_num);
  isCol = false;
  transform().SetParent(Origin_Parent.get(), true);
  transform().SetLocalScale(Vec3(Origin_Size));
  auto* force = GetComponent<ConstantForce>();
  if (!force) throw MissingReferenceError("the product '" + name() + "' has no constant force");
  force->SetForce(kVec3Zero);
  if (riding_) {
    // The hop into the basket may still be playing; it would pull the product off its shelf spot
    // and shrink it again after this reset.
    world().tweens().Kill(transform());
    _rigid->SetIsKinematic(kinematic_on_display_);
    riding_ = false;
  }
  _rigid->SetConstraints(RigidbodyConstraints::FreezePositionZ);
  if (isWave) Wave();
  _rigid->SetUseGravity(false);
}

void Product::Wave() {
  // The bob is set up once in a product's life: a sequence takes additions only until it first
  // plays, so later resets leave the running bob alone (and say nothing about it).
  if (!_sequence || _sequence->locked()) return;
  _sequence->Append(DOMoveY(transform(), Start_height + Height, Interval).SetEase(Ease::Linear));
  _sequence->SetLoops(-1, LoopType::Yoyo);
}

void Product::Start() {
  // The trigger box: wider reach with every Magnet level.
  if (BoxCollider* box = FirstBox()) {
    float m = 0;
    if (Game_Manager* gm = Game_Manager::instance.get()) {
      if (Player_Move* runner = gm->player_move()) m = static_cast<float>(runner->Magnet_Level);
    }
    const Vec3 s = box->size();
    box->SetSize(Vec3(s.x + 2 + m, s.y + 6 + m, s.z + 2 + m));
    box->SetIsTrigger(true);
  }

  const int kind = static_cast<int>(_producttype);
  if (kind >= 0 && kind <= 4) {
    _colType = ColliderType::Sphere;
  } else if ((kind >= 5 && kind <= 10) || kind == 12) {
    _colType = ColliderType::Box;
  } else if (kind == 11 || kind == 13 || kind == 14) {
    _colType = ColliderType::Capsule;
  }
  switch (_colType) {
    case ColliderType::Sphere: {
      auto* s = gameObject().AddComponent<SphereCollider>();
      const float r = 0.9f * s->radius();
      s->SetRadius(r < 0.6f ? 0.6f : r);
      s->SetEnabled(true);
      _sphereCol = s;
      break;
    }
    case ColliderType::Box: {
      auto* b = gameObject().AddComponent<BoxCollider>();
      b->SetIsTrigger(false);
      b->SetEnabled(true);
      _boxCol = b;
      break;
    }
    case ColliderType::Capsule: {
      auto* c = gameObject().AddComponent<CapsuleCollider>();
      c->SetEnabled(true);
      _CapsuleCol = c;
      break;
    }
    case ColliderType::Mesh: {
      auto* mc = gameObject().AddComponent<MeshCollider>();
      mc->SetEnabled(true);
      if (_meshfilter) mc->SetSharedMesh(_meshfilter->sharedMesh);
      mc->SetConvex(true);
      _meshcollider = mc;
      break;
    }
  }
}

void Product::Coll_Cart(Ref<Transform> parent) {
  // A cart still growing in from scale 0 has no inverse to keep the world pose through; the
  // product then starts at the cart's basket instead of turning into NaNs.
  const Vec3 s = parent ? parent->lossyScale() : kVec3One;
  if (std::min({std::abs(s.x), std::abs(s.y), std::abs(s.z)}) < 1e-4f) {
    transform().SetParent(parent.get(), false);
    transform().SetLocalPosition(Vec3(0, 1, 0));
  } else {
    transform().SetParent(parent.get(), true);
  }
  if (_sequence) _sequence->Kill();
  isCol = true;
  _rigid->SetUseGravity(true);
  _rigid->SetConstraints(RigidbodyConstraints::None);
}

void Product::SetBigBoxcol() {
  if (BoxCollider* box = FirstBox()) box->SetSize(Vec3(6, 6, 6));
}

void Product::Redress(int k, const std::string& folder) {
  const size_t i = static_cast<size_t>(k);
  MeshPtr mesh;
  if (Use_String) {
    const std::string path = folder + ProductMesh_Path.at(i);
    if (AssetStore* store = world().Service<AssetStore>()) mesh = store->Load<Mesh>(path);
  } else {
    mesh = ProductMesh.at(i);
  }
  if (_meshfilter) _meshfilter->sharedMesh = mesh;
  Cost = ProductCost.at(i);
  if (k >= 5 && k <= 10) _colType = ColliderType::Box;
  // The old box goes now, so the new one (fitted to the new mesh) is the first box from here on.
  if (BoxCollider* old = FirstBox()) {
    old->SetEnabled(false);
    replaced_.emplace_back(old);
    world().Destroy(old);
  }
  std::erase_if(replaced_, [](const Ref<BoxCollider>& r) { return !r; });
  gameObject().AddComponent<BoxCollider>();
}

void Product::ChangeObj() {
  SetComponent();
  Redress(static_cast<int>(_producttype), "Mesh/Product/");
}

void Product::RandomChange() {
  SetComponent();
  Redress(GameRandomInt(0, kKinds), Base_Path);
}

void Product::SetChange(int32_t num) {
  _meshfilter = GetComponent<MeshFilter>();
  Redress(num, "Mesh/Product/");
}

void Product::OnTriggerEnter(Collider& other) {
  if (isCol) return;
  GameObject& g = other.gameObject();
  if (g.CompareTag("Cart")) {
    auto* cart = g.GetComponent<Cart_Parent>();
    if (!cart || !cart->isConnect) return;
    Game_Manager* gm = Game_Manager::instance.get();
    Player_Move* runner = gm ? gm->player_move() : nullptr;
    if (runner) TakeInto(g.transform(), *runner);
  } else if (g.CompareTag("Player")) {
    auto* runner = g.GetComponentInParent<Player_Move>();
    if (!runner) return;
    if (Transform* own = runner->transform().GetChild(0)) TakeInto(*own, *runner);
  }
}

void Product::TakeInto(Transform& cart, Player_Move& runner) {
  using S = Player_Move::State;
  // Only the haul gathered before the goal cart is sold; after it the run no longer collects.
  if (runner.state == S::Ending1 || runner.state == S::Ending2 || runner.state == S::Finish) return;
  Coll_Cart(&cart);
  runner.Coll_Product(&transform());
  // Carried by the cart from here: a falling body would be left on the floor by a moving cart.
  kinematic_on_display_ = _rigid->isKinematic();
  _rigid->SetIsKinematic(true);
  riding_ = true;
  MoveToLayer(gameObject(), "NonCol");
  // It lands standing on the basket's floor, inside its walls, at the size it rides at.
  const float riding_scale = Origin_Size * kRidingScale;
  float bottom = 0;
  if (MeshFilter* mf = _meshfilter.get(); mf && mf->sharedMesh) bottom = mf->sharedMesh->bounds().min().y;
  const float z = GameRandomRange(-0.4f, 0.4f);  // one draw per statement, last axis first
  const float x = GameRandomRange(-0.3f, 0.3f);
  const Vec3 spot(x, kBasketFloor - bottom * riding_scale, z);
  DOLocalJump(transform(), spot, 1.5f, 1, 0.35f).SetEase(Ease::Linear);
  DOScale(transform(), riding_scale, 0.35f);
}
