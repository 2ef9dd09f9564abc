#include "game/Adder.h"

#include <algorithm>
#include <string>

#include "engine/physics/collider.h"
#include "engine/pool.h"
#include "engine/render/particles.h"
#include "engine/ui/text.h"
#include "engine/world.h"
#include "game/Cart_Parent.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"

using namespace ar;

void Adder::Reflect(FieldTable<Adder>& t) {
  t.Field("_Num", &Adder::_Num)
      .Field("_cart", &Adder::_cart)
      .Field("_product", &Adder::_product)
      .Field("state", &Adder::state)
      .Field("_TempProduct", &Adder::_TempProduct)
      .Field("ParticleMesh", &Adder::ParticleMesh);
}

const char* Adder::KindName(Product_State kind) {
  const auto i = static_cast<size_t>(kind);
  const auto& names = EnumNames<Product_State>::names;
  return i < names.size() ? names[i] : "";
}

std::string Adder::TemplatePath(Product_State kind) {
  return std::string("Product_Group/") + KindName(kind) + "_Group";
}

namespace {

Transform* ChildPath(Transform& root, std::initializer_list<int> path) {
  Transform* t = &root;
  for (int i : path) {
    t = t->GetChild(i);
    if (!t) return nullptr;
  }
  return t;
}

// The mesh of the load template's first child, read from an instance built under an inactive
// holder so none of its scripts wake.
MeshPtr FirstChildMesh(World& world, const Template& tmpl) {
  GameObject* holder = world.CreateGameObject("Adder_Probe");
  holder->SetActive(false);
  MeshPtr mesh;
  if (GameObject* probe = Instantiate(world, tmpl, &holder->transform())) {
    if (Transform* first = probe->transform().GetChild(0)) {
      if (auto* mf = first->gameObject().GetComponent<MeshFilter>()) mesh = mf->sharedMesh;
    }
  }
  world.DestroyImmediate(holder);
  return mesh;
}

// Carts in the stage, collected or still on the track, counted once per frame for all the gates
// starting in it. A gate hands out at most one load per cart and one for the runner.
struct CartCount {
  explicit CartCount(World&) {}
  int64_t frame = -1;
  int count = 0;
};

int CartsInStage(World& world) {
  CartCount& c = world.Extension<CartCount>();
  const int64_t frame = world.time().frameCount();
  if (c.frame != frame) {
    c.frame = frame;
    c.count = static_cast<int>(world.FindObjectsOfType<Cart_Parent>(true).size());
  }
  return c.count;
}

}  // namespace

GameObject* Adder::Load(Transform& holder, int level) {
  GameObject* load = pool_ ? pool_->Acquire(&holder) : nullptr;
  if (load) load->transform().SetLocalPosition(Vec3(0, static_cast<float>(level), 0));
  return load;
}

void Adder::Start() {
  Game_Manager& gm = *Game_Manager::instance;
  state = static_cast<Product_State>(gm.Product_Group.at(static_cast<size_t>(_Num)));

  _TempProduct = nullptr;
  if (AssetStore* store = world().Service<AssetStore>()) _TempProduct = store->Load<Template>(TemplatePath(state));
  if (!_TempProduct) throw MissingReferenceError("the gate's load template '" + TemplatePath(state) + "' is missing");

  ParticleMesh = FirstChildMesh(world(), *_TempProduct);
  pool_ = &PoolFor(world(), _TempProduct);
  // Every cart (and the runner) can take at most kMaxLoads loads in all, whatever the gates.
  const size_t carriers = static_cast<size_t>(CartsInStage(world())) + 1;
  pool_->Prewarm(std::min(pool_->parked() + carriers, carriers * kMaxLoads));
  // Each load comes with a money popup, all of a train's at once.
  if (InstancePool* popups = PoolFor(world(), "UI/Money_Popup")) popups->Prewarm(carriers);
  if (Transform* fx = transform().GetChild(0)) {
    if (auto* pr = fx->gameObject().GetComponent<ParticleSystemRenderer>()) pr->mesh = ParticleMesh;
  }

  const std::string label = KindName(state);
  for (int sign : {1, 2}) {
    Transform* t = ChildPath(transform(), {sign, 0, 0});
    Text* text = t ? t->gameObject().GetComponent<Text>() : nullptr;
    if (!text) continue;
    text->text = label;
    text->fontSize = 110 - 6 * static_cast<int>(label.size());
  }
}

void Adder::OnTriggerEnter(Collider& other) {
  GameObject& g = other.gameObject();
  if (g.CompareTag("Cart")) {
    _cart = g.GetComponent<Cart_Parent>();
    if (_cart && _cart->Product_Level <= kMaxLoads - 1 && _TempProduct) {
      _product = Load(g.transform(), _cart->Product_Level);
      _cart->TweenScale();
      ++_cart->Product_Level;
      Game_Manager::instance->Runner().PopUp_Text(100);
    }
  }
  if (g.CompareTag("Player")) {
    auto* runner = g.GetComponentInParent<Player_Move>();
    if (!runner || runner->Product_Level > kMaxLoads - 1 || !_TempProduct) return;
    if (runner->Products_Group) {
      _product = Load(*runner->Products_Group, runner->Product_Level);
    } else {
      _product = pool_ ? pool_->Acquire() : nullptr;  // no holder: left at the root where it was built
    }
    runner->TweenScale();
    ++runner->Product_Level;
    runner->PopUp_Text(100);
  }
}
