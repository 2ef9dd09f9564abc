// A small game world for the run-core and stage-object tests: every engine, game and interface
// type registered, a few templates written to a temporary assets folder (ten one-object stages,
// the money popup, product-load templates), physics with the game's layers, preferences in
// memory, recorded haptics, a fixed 1/50 s clock and scripted pointer input. The game manager and
// the runner are built in code the way the scene lays them out (manager first, then the runner
// with its own cart, effects, animator and five camera rigs).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "engine/assets.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/haptics.h"
#include "engine/engine_types.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/physics/collider.h"
#include "engine/physics/constant_force.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/prefs.h"
#include "engine/reflect.h"
#include "engine/render/animator.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/mesh.h"
#include "engine/render/particles.h"
#include "engine/world.h"
#include "game/Cart_Parent.h"
#include "game/Enemy.h"
#include "game/Game_Manager.h"
#include "game/game_random.h"
#include "game/Player_Move.h"
#include "game/Product.h"
#include "game/game_types.h"
#include "toolkit/toolkit.h"
#include "ui/game_ui_types.h"

namespace game_test {

namespace fs = std::filesystem;
using namespace ar;

// Seconds per world frame; Seconds() uses it to turn a duration into a number of frames.
inline constexpr double kDt = 1.0 / 50.0;

using test_support::WriteFile;

// A test usually calls Start() to build the scene and run its first frame, then Begin() so the
// runner waits for the finger, and after that drives it with Press, DragTo and Release or hands it
// contacts through Touch. The pointers to the manager and the runner are null until the scene is
// built, so helpers that use them, such as Train, RunnerPos and Begin, need that done first.
class GameTest : public ::testing::Test {
 protected:
  // The order matters: the asset files exist before the store reads them, the types are registered
  // before anything is loaded, and the world has its services and project settings before physics,
  // audio and haptics are built on it.
  GameTest() : capture(log), prefs(Prefs::InMemory(log)) {
    log.SetEchoToStderr(false);
    // A fixed seed gives every test the same sequence of random draws.
    SeedGameRandom(7);
    WriteAssets();
    RegisterEngineTypes(types);
    RegisterGameTypes(types);
    ::RegisterUiTypes(types);
    assets = std::make_unique<AssetStore>(dir, types, log);
    RegisterEngineLoaders(*assets);
    world = std::make_unique<World>(log, std::make_unique<FixedClock>(kDt));
    world->SetService<AssetStore>(assets.get());
    world->SetService<Prefs>(&prefs);
    // Stage reports queue up in this world's analytics facade while the toolkit is not started.
    Tarvik::ToolkitHost host;
    host.world = world.get();
    Tarvik::Toolkit::Bind(host);
    const ProjectSettings* settings = assets->projectSettings();
    // The ASSERT macros can't be used in a constructor, so missing settings are recorded as a
    // failure and the steps that need them are skipped. The captured error lines are added to show
    // the cause.
    EXPECT_NE(settings, nullptr) << Errors();
    if (settings) settings->ApplyTo(*world);
    physics = std::make_unique<PhysicsWorld>(*world);
    if (settings) {
      EXPECT_TRUE(physics->Configure(*settings)) << Errors();
    }
    audio = std::make_unique<AudioSystem>(*world);
    auto recorder = std::make_unique<HapticRecorder>();
    // The address is taken before the move: Haptics owns the recorder from the next line on, and
    // the tests read the pulses through this pointer.
    haptic_record = recorder.get();
    haptics = std::make_unique<Haptics>(*world, std::move(recorder));
    world->SetInputSource(&input);
  }

  ~GameTest() override {
    // Routines stop first, while the objects and systems they may use still exist. The systems
    // were built on the world and the toolkit was bound to it, so all of them go before the world
    // itself. The assets, preferences and input that the world points to are members and outlive
    // this body.
    world->routines().StopEverything();
    haptics.reset();
    audio.reset();
    physics.reset();
    Tarvik::Toolkit::Uninstall();
    world.reset();
  }

  void WriteAssets() {
    WriteFile(dir / "ProjectSettings.json", R"({
      "type": "ProjectSettings",
      "layers": ["Default", "TransparentFX", "Ignore Raycast", "Water", "UI", "NonCol", "ColEndingCart"],
      "tags": ["Untagged", "MainCamera", "Player", "Cart", "Product", "Enemy", "Changer", "GoalCart", "GoalBlock",
               "EndingCart", "CPI_Stop_Block", "CrushBlock"],
      "scenes": ["Game"],
      "physics": {"gravity": [0, -9.81, 0], "ignoreCollisions": [["NonCol", "*"]],
                  "ignoreTriggers": [["ColEndingCart", "*"]]}
    })");
    // Each stage is a bare named root, so a test can tell which stage was built by its name
    // without any stage content getting in the way.
    for (int n = 1; n <= 10; ++n) {
      WriteFile(dir / "Stage_Stack" / ("Stage_" + std::to_string(n) + ".json"),
                R"({"type": "Template", "root": {"name": "Stage_)" + std::to_string(n) + R"("}})");
    }
    WriteFile(dir / "UI" / "Money_Popup.json", R"({"type": "Template", "root": {
      "name": "Money_Popup", "components": [{"type": "FloatingText"}],
      "children": [{"name": "Canvas", "children": [{"name": "Panel", "children": [
        {"name": "Label", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]}]}]}})");
    WriteFile(dir / "Mesh" / "Load.json", R"({"type": "Mesh", "primitive": "sphere", "radius": 0.3})");
    // The shapes have known, different sizes: Box is 2 high, Ball is 1 across and BigBall is 2
    // across.
    WriteFile(dir / "Mesh" / "Product" / "Box.json", R"({"type": "Mesh", "primitive": "box", "size": [1, 2, 1]})");
    WriteFile(dir / "Mesh" / "Product" / "Ball.json", R"({"type": "Mesh", "primitive": "sphere", "radius": 0.5})");
    WriteFile(dir / "Mesh" / "Product" / "BigBall.json", R"({"type": "Mesh", "primitive": "sphere", "radius": 1.0})");
    WriteFile(dir / "Mesh" / "Product" / "Can.json",
              R"({"type": "Mesh", "primitive": "cylinder", "radius": 0.3, "height": 1})");
    // Asset names are paths below the folder without the extension, so Apple_Group.json is loaded
    // as Product_Group/Apple_Group, and its one child refers to Mesh/Load written above.
    for (const char* kind : {"Apple", "Banana", "PeanutButter", "Melon", "Grape", "Lemon"}) {
      WriteFile(dir / "Product_Group" / (std::string(kind) + "_Group.json"),
                std::string(R"({"type": "Template", "root": {"name": ")") + kind + R"(_Group", "children": [
                  {"name": "Load", "components": [{"type": "MeshFilter", "sharedMesh": "Mesh/Load"}]}]}})");
    }
  }

  // ---- the scene ----

  // The game manager, then the runner: the manager's creation must run first.
  void BuildScene(const Vec3& runner_at = Vec3(0, 0, 0)) {
    // An unborn object can be given its components and fields before Birth runs its creation,
    // which therefore sees the finished object.
    GameObject* m = world->CreateUnborn("Game_Manager", nullptr);
    m->AddComponent<AudioSource>()->playOnAwake = false;
    gm = m->AddComponent<Game_Manager>();
    // Four empty clips fill the slots 0 to 3, so no sound files are needed.
    for (int i = 0; i < 4; ++i) gm->_clip.push_back(std::make_shared<AudioClip>());
    world->Birth(*m);

    // The cameras are kept in the order in which they later enter the runner's list, so an index
    // from ActiveCam() is also an index into Cam_List.
    for (int i = 0; i < 5; ++i) cams.push_back(world->CreateGameObject("Cam_" + std::to_string(i)));

    GameObject* p = world->CreateUnborn("Player", nullptr);
    p->SetTag("Player");
    p->transform().SetPosition(runner_at);
    p->transform().SetRotation(Euler(0, 180, 0));
    auto* body = p->AddComponent<Rigidbody>();
    body->SetIsKinematic(true);
    auto* box = p->AddComponent<BoxCollider>();
    box->SetSize(Vec3(1, 2, 1));
    box->SetIsTrigger(true);
    runner = p->AddComponent<Player_Move>();
    GameObject* cart = world->CreateUnborn("Cart", &p->transform());
    for (int i = 0; i < 3; ++i) world->CreateUnborn("Model_" + std::to_string(i), &cart->transform());
    GameObject* group = world->CreateUnborn("Products_Group", &p->transform());
    GameObject* character = world->CreateUnborn("Character", &p->transform());
    runner->_animator.emplace_back(character->AddComponent<Animator>());
    for (int i = 0; i < 5; ++i) {
      GameObject* fx = world->CreateUnborn("Effect_" + std::to_string(i), &p->transform());
      auto* ps = fx->AddComponent<ParticleSystem>();
      // Off, so that an effect plays only when code starts it.
      ps->playOnAwake = false;
      runner->_effect.emplace_back(ps);
    }
    GameObject* spray = world->CreateUnborn("Spray", &p->transform());
    runner->Spray_Particle.emplace_back(spray);
    runner->Products_Group = &group->transform();
    runner->Explosion_DirValue = Vec3(1, 0.5f, 0.5f);
    for (GameObject* c : cams) runner->Cam_List.emplace_back(c);
    runner_obj = p;
    // Called once on the root and last, when the children, effects and camera references are all
    // in place.
    world->Birth(*p);
  }

  // Builds the scene and runs its first frame (every Start).
  void Start(const Vec3& runner_at = Vec3(0, 0, 0)) {
    BuildScene(runner_at);
    world->Frame();
  }

  // The start panel's tap: the runner waits for the finger.
  void Begin() { runner->state = Player_Move::State::Wait; }

  // Builds a loose cart: a kinematic body with a trigger box and three models, of which only the
  // first is shown. Its creation has run on return, but its Start waits for the next world frame.
  GameObject* MakeCart(const Vec3& at, const std::string& name = "Cart") {
    GameObject* c = world->CreateUnborn(name, nullptr);
    c->SetTag("Cart");
    c->transform().SetPosition(at);
    c->AddComponent<Rigidbody>()->SetIsKinematic(true);
    auto* box = c->AddComponent<BoxCollider>();
    box->SetSize(Vec3(1, 1, 1.5f));
    box->SetIsTrigger(true);
    c->AddComponent<Cart_Parent>();
    for (int i = 0; i < 3; ++i) {
      GameObject* model = world->CreateUnborn("Model_" + std::to_string(i), &c->transform());
      model->SetActive(i == 0);
    }
    world->Birth(*c);
    return c;
  }

  // A train of n carts hooked on through the runner's own operation, with their Start run.
  std::vector<GameObject*> Train(int n) {
    std::vector<GameObject*> carts;
    // The carts stand at z = 50, 53, 56 and so on. Their boxes are 1.5 long, so the gaps of 3 keep
    // them from touching each other, and a runner near the origin is far from them all.
    for (int i = 0; i < n; ++i) carts.push_back(MakeCart(Vec3(0, 0, 50 + 3.0f * i), "Cart_" + std::to_string(i)));
    // This frame runs the carts' Start before they are hooked on.
    world->Frame();
    for (GameObject* c : carts) runner->Add_Cart_Stack(&c->transform());
    return carts;
  }

  // The type and delay are set before Birth, so the enemy's creation already sees them. Only the
  // Drop type is given a renderer.
  GameObject* MakeEnemy(Enemy::EnemyType type, const Vec3& at, const Vec2& delay = Vec2(0, 0)) {
    GameObject* e = world->CreateUnborn("Enemy", nullptr);
    e->SetTag("Enemy");
    e->transform().SetPosition(at);
    auto* box = e->AddComponent<BoxCollider>();
    box->SetIsTrigger(true);
    if (type == Enemy::EnemyType::Drop) e->AddComponent<MeshRenderer>();
    auto* enemy = e->AddComponent<Enemy>();
    enemy->enemytype = type;
    enemy->MinMax_Delay = delay;
    world->Birth(*e);
    return e;
  }

  // A product as the templates make it: tag, rigid body, constant force, mesh, a 1x1x1 box.
  GameObject* MakeProduct(const Vec3& at, int cost, Transform* parent = nullptr, const std::string& name = "Product",
                          Product::ProductType kind = Product::ProductType::Apple,
                          const std::string& mesh = "Mesh/Product/Ball", bool birth = true) {
    GameObject* g = world->CreateUnborn(name, parent);
    g->SetTag("Product");
    // With a parent, `at` is an offset from that parent; without one it is a world position.
    if (parent) {
      g->transform().SetLocalPosition(at);
    } else {
      g->transform().SetPosition(at);
    }
    g->AddComponent<Rigidbody>();
    g->AddComponent<ConstantForce>();
    g->AddComponent<MeshFilter>()->sharedMesh = assets->Load<Mesh>(mesh);
    g->AddComponent<BoxCollider>()->SetSize(Vec3(1, 1, 1));
    auto* p = g->AddComponent<Product>();
    p->Cost = cost;
    p->_producttype = kind;
    // With `birth` false the product is returned unborn, so the caller can still change it or make
    // it part of a larger tree first.
    if (birth) world->Birth(*g);
    return g;
  }

  // Makes a plain trigger box for contacts. Unlike the builders above it creates the object at
  // once, so the tag, position and collider are added after its creation.
  GameObject* Tagged(const std::string& name, const std::string& tag, const Vec3& at = Vec3(0, 0, 0)) {
    GameObject* g = world->CreateGameObject(name);
    g->SetTag(tag);
    g->transform().SetPosition(at);
    auto* box = g->AddComponent<BoxCollider>();
    box->SetIsTrigger(true);
    return g;
  }

  // Delivers a trigger contact the way physics does: to every component of `target`'s object.
  static void Touch(GameObject& target, GameObject& other) {
    // No physics step is involved, so the contact arrives at once and only on the target's side;
    // for both sides, call it again with the arguments swapped. The other object must have a
    // collider, and if it has none the assertion ends this helper but not the test.
    Collider* c = other.GetComponent<Collider>();
    ASSERT_NE(c, nullptr) << other.name() << " has no collider";
    for (const auto& comp : target.components()) comp->OnTriggerEnter(*c);
  }
  static void Leave(GameObject& target, GameObject& other) {
    Collider* c = other.GetComponent<Collider>();
    ASSERT_NE(c, nullptr);
    for (const auto& comp : target.components()) comp->OnTriggerExit(*c);
  }

  // ---- time and the finger ----
  void Frames(int n) { world->RunFrames(n); }
  // Adding 0.5 rounds to the nearest frame. For 0.3 s the division may come out a hair below 15,
  // and the cast alone would then run 14 frames.
  void Seconds(double s) { world->RunFrames(static_cast<int>(s / kDt + 0.5)); }
  // Press, DragTo and Release each run one frame, so the game sees down, move and up in separate
  // frames. The position is remembered so that Release lifts the finger where it last was and adds
  // no movement of its own.
  void Press(float x, float y = 900) {
    input_last_ = Vec2(x, y);
    input.PointerDown(input_last_);
    world->Frame();
  }
  void DragTo(float x, float y = 900) {
    input_last_ = Vec2(x, y);
    input.PointerMove(input_last_);
    world->Frame();
  }
  void Release() {
    input.PointerUp(input_last_);
    world->Frame();
  }

  // ---- reading ----
  Vec3 RunnerPos() const { return runner_obj->transform().position(); }
  int Popups() const {
    int n = 0;
    // The list can hold empty entries and objects already marked for destruction; neither is
    // counted.
    for (GameObject* g : world->objects()) {
      // Shown ones: the pool's parked popups wait inactive.
      if (g && !g->destroyPending() && g->activeInHierarchy() && g->name() == "Money_Popup") ++n;
    }
    return n;
  }
  // Gives only the kinds, in the order in which the recorder lists them, so a test can compare the
  // whole sequence at once.
  std::vector<HapticImpact> Pulses() const {
    std::vector<HapticImpact> out;
    for (const auto& r : haptic_record->pulses()) out.push_back(r.kind);
    return out;
  }
  // Joins the captured error and exception lines, one per line. The result is empty when nothing
  // went wrong, so it serves both as a check and as a failure message.
  std::string Errors() const {
    std::string out;
    for (const auto& line : capture.Lines()) {
      if (line.channel == LogChannel::Error || line.channel == LogChannel::Exception) out += line.text + "\n";
    }
    return out;
  }
  // Returns the index of the single active camera, -1 if none is active and -2 if several are.
  // With cameras 1 and 3 both on, the loop stores 1 and returns -2 on reaching 3, so a test
  // expecting one camera can't pass by chance.
  int ActiveCam() const {
    int active = -1;
    for (size_t i = 0; i < cams.size(); ++i) {
      if (cams[i]->activeSelf()) {
        if (active != -1) return -2;
        active = static_cast<int>(i);
      }
    }
    return active;
  }

  // The order of these members matters. The log comes first because the capture and the
  // preferences are built from it, and the scratch folder comes before the path taken from it.
  // Members are destroyed in reverse, so the world and its systems could not outlive the store,
  // the input or the log.
  Log log;
  CaptureSink capture;
  TypeRegistry types;
  Prefs prefs;
  test_support::TempDir scratch;
  const fs::path dir = scratch.path();
  std::unique_ptr<AssetStore> assets;
  ScriptedInput input;
  Vec2 input_last_{0, 0};
  std::unique_ptr<World> world;
  std::unique_ptr<PhysicsWorld> physics;
  std::unique_ptr<AudioSystem> audio;
  std::unique_ptr<Haptics> haptics;
  // Not owned: it points into `haptics` and is valid only as long as that lives.
  HapticRecorder* haptic_record = nullptr;

  // Set by BuildScene. The world owns these objects, so the pointers are good only while the
  // objects exist.
  Game_Manager* gm = nullptr;
  Player_Move* runner = nullptr;
  GameObject* runner_obj = nullptr;
  std::vector<GameObject*> cams;
};

}  // namespace game_test
