/*
 * Exercises the asset store end to end: JSON files written to a temporary folder become templates,
 * scenes, typed assets and project settings, and the results are read back from a live world. The
 * AssetsTest fixture builds the type registry, store and world in the order they depend on each
 * other, and a probe component records its lifecycle callbacks in a shared event list. Tests write
 * files first and load them afterwards, then compare objects, events, loader calls and captured
 * log lines. Faulty input is checked for the file and JSON pointer it is reported at, and for
 * leaving no objects behind.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "engine/asset_warmup.h"
#include "engine/assets.h"
#include "engine/engine_types.h"
#include "engine/log.h"
#include "engine/project_settings.h"
#include "engine/reflect.h"
#include "engine/render/camera.h"
#include "engine/world.h"

namespace ar {
namespace {

namespace fs = std::filesystem;

// Shared by the whole test program; TestProbe appends to it and the fixture empties it, so a test
// built on the fixture starts with no events.
std::vector<std::string> g_events;

// A tiny asset kind with a loader of its own, to prove typed loading without the renderer.
struct TestWidget {
  // The key under which the loader is registered, and also the "type" a file must state to be
  // loaded as this kind.
  static constexpr const char* kAssetType = "TestWidget";
  std::string path;
  int size = 0;
  const std::string& name() const { return path; }
};

// No loader is registered for this kind, so loading it shows the store's answer to an unknown
// type.
struct Unregistered {
  static constexpr const char* kAssetType = "Unregistered";
};
// Gets a loader that throws, in the one test that registers it.
struct Throwing {
  static constexpr const char* kAssetType = "Throwing";
};

// Has a field of each sort the tests set from JSON: plain values, object and component references,
// a list, and shared assets. Its callbacks write to g_events, which shows both the order they ran
// in and what was already filled in at that moment.
class TestProbe final : public Component {
  AR_COMPONENT(TestProbe)
 public:
  int count = 0;
  float speed = 1;
  std::string label;
  Vec3 offset{0, 0, 0};
  Ref<GameObject> other;
  // Refers to a component, not an object: the JSON path names an object and the probe on it is
  // what gets stored, so an object without one is an error.
  Ref<TestProbe> buddy;
  std::vector<Ref<GameObject>> items;
  std::shared_ptr<const TestWidget> widget;
  std::shared_ptr<const Template> spawn;
  std::string type;  // named like the entry's class key, as an Image's fill type is

  // Records count and other so a test can tell that fields and references were set before Awake
  // and not after.
  void Awake() override {
    g_events.push_back("Awake " + name() + " count=" + std::to_string(count) +
                       " other=" + (other ? other->name() : std::string("none")));
  }
  void OnEnable() override { g_events.push_back("OnEnable " + name()); }
  void Start() override { g_events.push_back("Start " + name() + " count=" + std::to_string(count)); }
  void OnDestroy() override { g_events.push_back("OnDestroy " + name()); }
};

// The names here are the JSON keys. Their order shows too: the unknown-field message lists the
// fields as registered, and the CheckAll test compares that text exactly, so a new or moved field
// needs that line changed.
void TestProbe::Reflect(FieldTable<TestProbe>& t) {
  t.Field("count", &TestProbe::count)
      .Field("speed", &TestProbe::speed)
      .Field("label", &TestProbe::label)
      .Field("offset", &TestProbe::offset)
      .Field("other", &TestProbe::other)
      .Field("buddy", &TestProbe::buddy)
      .Field("items", &TestProbe::items)
      .Field("widget", &TestProbe::widget)
      .Field("spawn", &TestProbe::spawn)
      .Field("type", &TestProbe::type);
}

// A layer's number is its place in the list, so UI is 4, NonCol 5 and ColEndingCart 6, which the
// tests expect as literals. "Other" is listed as a scene, but its file exists only where a test
// writes it.
constexpr const char* kSettings = R"({
  "type": "ProjectSettings",
  "layers": ["Default", "TransparentFX", "Ignore Raycast", "Water", "UI", "NonCol", "ColEndingCart"],
  "tags": ["Player", "Cart", "MainCamera"],
  "scenes": ["Main", "Other"],
  "physics": {"gravity": [0, -9.81, 0]}
})";

using test_support::TempDir;

// Gives each test its own folder, log, registry, store and world. GoogleTest makes a new fixture
// object per test, so cached assets and load counts start afresh.
class AssetsTest : public ::testing::Test {
 protected:
  AssetsTest() : capture_(log_) {
    log_.SetEchoToStderr(false);
    g_events.clear();
    RegisterEngineTypes(types_);
    types_.Register<TestProbe>();
    // The settings must be on disk before the store is asked for them at the end of this
    // constructor.
    Write("ProjectSettings.json", kSettings);
    store_ = std::make_unique<AssetStore>(dir_.path(), types_, log_);
    // A small loader that counts each call, reads the document through the store and fills a
    // widget. Failure is a null result with err set to a pointer and reason; the store puts the
    // file name in front, giving "Widgets/Bad.json: /size: expected an integer".
    store_->RegisterLoader(TestWidget::kAssetType,
                           [this](AssetStore& store, const std::string& path, std::string& err)
                               -> std::shared_ptr<const void> {
                             // Counted before the size is checked, so loads that fail are
                             // included.
                             ++widget_loads_;
                             const Json& doc = *store.LoadJson(path);
                             if (!doc.contains("size") || !doc["size"].is_number_integer()) {
                               err = "/size: expected an integer";
                               return nullptr;
                             }
                             auto w = std::make_shared<TestWidget>();
                             w->path = path;
                             w->size = doc["size"].get<int>();
                             return w;
                           });
    world_ = std::make_unique<World>(log_);
    // The world gets a plain pointer, so the store has to outlive it.
    world_->SetService<AssetStore>(store_.get());
    if (const ProjectSettings* s = store_->projectSettings()) s->ApplyTo(*world_);
  }
  // The world goes first, while the store, registry and log it was built on still exist.
  ~AssetsTest() override { world_.reset(); }

  // Makes missing folders and replaces a file that is already there, so a test may rewrite one; a
  // store made earlier may still hold the old content in its cache.
  void Write(const std::string& rel, const std::string& text) {
    const fs::path file = dir_.path() / rel;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }

  // Joins the error and exception lines, each ended by a newline, and leaves other channels out;
  // no such lines gives an empty string. Tests also print it to explain a failed load.
  std::string Errors() const {
    std::string out;
    for (const auto& line : capture_.Lines()) {
      if (line.channel == LogChannel::Error || line.channel == LogChannel::Exception) out += line.text + "\n";
    }
    return out;
  }

  // Members are destroyed in reverse order, so the order here matters: capture_ needs log_, the
  // store needs the folder, registry and log, and the world comes after them all.
  TempDir dir_;
  Log log_;
  CaptureSink capture_;
  TypeRegistry types_;
  std::unique_ptr<AssetStore> store_;
  std::unique_ptr<World> world_;
  int widget_loads_ = 0;
};

TEST_F(AssetsTest, InstantiateBuildsTheHierarchyWithTransformsAndFields) {
  Write("Cart.json", R"({"type": "Template", "root": {
    "name": "Cart", "tag": "Cart", "layer": "NonCol",
    "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2],
    "components": [{"type": "TestProbe", "count": 7, "speed": 2.5, "label": "cart", "offset": [0, 1, 0]}],
    "children": [
      {"name": "Body", "children": [{"name": "Wheel", "position": [0, -0.5, 0]}]},
      {"name": "Products", "active": false, "components": [{"type": "Camera", "fieldOfView": 40}]}
    ]}})");
  GameObject* cart = store_->Instantiate(*world_, "Cart");
  ASSERT_NE(cart, nullptr) << Errors();
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(cart->name(), "Cart");
  EXPECT_EQ(cart->tag(), "Cart");
  EXPECT_EQ(cart->layer(), 5);
  EXPECT_EQ(cart->transform().localPosition(), Vec3(1, 2, 3));
  EXPECT_NEAR(cart->transform().eulerAngles().y, 90, 1e-3);
  EXPECT_EQ(cart->transform().localScale(), Vec3(2, 2, 2));

  auto* probe = cart->GetComponent<TestProbe>();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->count, 7);
  EXPECT_FLOAT_EQ(probe->speed, 2.5f);
  EXPECT_EQ(probe->label, "cart");
  EXPECT_EQ(probe->offset, Vec3(0, 1, 0));

  ASSERT_EQ(cart->transform().childCount(), 2);
  Transform* wheel = cart->transform().Find("Body/Wheel");
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->parent()->gameObject().name(), "Body");
  EXPECT_EQ(wheel->gameObject().tag(), "Untagged");
  EXPECT_EQ(wheel->gameObject().layer(), 0);
  EXPECT_EQ(wheel->localPosition(), Vec3(0, -0.5f, 0));

  // Being inactive does not keep an object's components from being built: the camera is there with
  // its field set.
  GameObject& products = cart->transform().GetChild(1)->gameObject();
  EXPECT_FALSE(products.activeSelf());
  EXPECT_FALSE(products.activeInHierarchy());
  ASSERT_NE(products.GetComponent<Camera>(), nullptr);
  EXPECT_FLOAT_EQ(products.GetComponent<Camera>()->fieldOfView, 40);
  // Cart, Body, Wheel and Products make 4 objects, and the second instance below brings the world
  // to 8.
  EXPECT_EQ(world_->objectCount(), 4u);

  // A second instance is independent of the first.
  GameObject* again = store_->Instantiate(*world_, "Cart");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, cart);
  EXPECT_EQ(world_->objectCount(), 8u);
}

// A component entry uses "type" for its class, so a field of that name would clash. The nested
// "fields" object gives such names a place of their own, and may be mixed with fields written
// beside it.
TEST_F(AssetsTest, AFieldNamedTypeIsWrittenInsideFields) {
  Write("Boxed.json", R"({"type": "Template", "root": {"name": "B",
    "components": [{"type": "TestProbe", "count": 2, "fields": {"type": "Filled", "label": "boxed"}}]}})");
  GameObject* g = store_->Instantiate(*world_, "Boxed");
  ASSERT_NE(g, nullptr) << Errors();
  auto* probe = g->GetComponent<TestProbe>();
  EXPECT_EQ(probe->type, "Filled");
  EXPECT_EQ(probe->label, "boxed");
  EXPECT_EQ(probe->count, 2);

  Write("Twice.json", R"({"type": "Template", "root": {"name": "T",
    "components": [{"type": "TestProbe", "count": 2, "fields": {"count": 3, "nope": 1}}]}})");
  // Both faults come out of one attempt: the first does not stop the check of the next.
  EXPECT_EQ(store_->Instantiate(*world_, "Twice"), nullptr);
  EXPECT_TRUE(capture_.Contains("Twice.json: /root/components/0/fields/count: field 'count' is also set outside"));
  EXPECT_TRUE(capture_.Contains("Twice.json: /root/components/0/fields/nope: unknown field 'nope' of TestProbe"));
}

TEST_F(AssetsTest, ReferencesResolveAfterEveryObjectExists) {
  // The root refers to objects declared after it, and to itself.
  Write("Rig.json", R"({"type": "Template", "root": {
    "name": "Rig",
    "components": [{"type": "TestProbe", "other": {"ref": "Cart/Products"}, "buddy": {"ref": "Helper"},
                    "items": [{"ref": "."}, {"ref": "Cart"}, "Helper", null]}],
    "children": [
      {"name": "Cart", "children": [{"name": "Products"}]},
      {"name": "Helper", "components": [{"type": "TestProbe", "other": {"ref": ""}}]}
    ]}})");
  GameObject* rig = store_->Instantiate(*world_, "Rig");
  ASSERT_NE(rig, nullptr) << Errors();
  auto* probe = rig->GetComponent<TestProbe>();
  auto* helper = rig->transform().Find("Helper")->gameObject().GetComponent<TestProbe>();
  EXPECT_EQ(probe->other.get(), &rig->transform().Find("Cart/Products")->gameObject());
  EXPECT_EQ(probe->buddy.get(), helper);
  // Four forms in one list: "." is the root itself, an object with "ref" and a bare string are
  // both paths, and null keeps its place as an empty reference.
  ASSERT_EQ(probe->items.size(), 4u);
  EXPECT_EQ(probe->items[0].get(), rig);
  EXPECT_EQ(probe->items[1].get(), &rig->transform().Find("Cart")->gameObject());
  EXPECT_EQ(probe->items[2].get(), &helper->gameObject());
  EXPECT_EQ(probe->items[3].get(), nullptr);
  // The empty path written on Helper gives Rig, not Helper: paths start at the template's root,
  // whichever object holds the reference.
  EXPECT_EQ(helper->other.get(), rig);
}

TEST_F(AssetsTest, AwakeAndOnEnableRunInHierarchyOrderBeforeInstantiateReturns) {
  Write("Popup.json", R"({"type": "Template", "root": {
    "name": "Popup", "components": [{"type": "TestProbe", "count": 3, "other": {"ref": "Label"}}],
    "children": [
      {"name": "Label", "components": [{"type": "TestProbe", "count": 4}]},
      {"name": "Hidden", "active": false, "components": [{"type": "TestProbe"}]}
    ]}})");
  GameObject* popup = store_->Instantiate(*world_, "Popup");
  ASSERT_NE(popup, nullptr) << Errors();
  // Fields and references are already set when Awake runs; the inactive child sleeps.
  EXPECT_EQ(g_events, (std::vector<std::string>{"Awake Popup count=3 other=Label", "OnEnable Popup",
                                                "Awake Label count=4 other=none", "OnEnable Label"}));
  // The creator's own settings land before Start, like a popup's amount.
  popup->GetComponent<TestProbe>()->count = 100;
  // Clearing here separates what Instantiate ran from what the first frame runs; only Start should
  // remain, and it must see the 100.
  g_events.clear();
  world_->Frame();
  EXPECT_EQ(g_events, (std::vector<std::string>{"Start Popup count=100", "Start Label count=4"}));
}

// An override key is an object path inside the nested template, then the component and the field:
// "Label/TestProbe.label" sets label on the probe of Label, and a key without a path means the
// nested root.
TEST_F(AssetsTest, NestedTemplateTakesOverridesAndKeepsItsOwnReferences) {
  Write("UI/Money_Popup.json", R"({"type": "Template", "root": {
    "name": "Money_Popup", "tag": "Untagged",
    "components": [{"type": "TestProbe", "count": 1, "other": {"ref": "Label"}}],
    "children": [{"name": "Label", "components": [{"type": "TestProbe", "label": "+0"}]}]}})");
  Write("Stage.json", R"({"type": "Template", "root": {
    "name": "Stage",
    "children": [
      {"name": "Floor"},
      {"template": "UI/Money_Popup", "name": "Popup", "tag": "Player", "layer": "UI", "position": [0, 0.5, 0],
       "fields": {"TestProbe.count": 9, "Label/TestProbe.label": "+100",
                  "Label/TestProbe.other": {"ref": "Floor"}}}
    ]}})");
  GameObject* stage = store_->Instantiate(*world_, "Stage");
  ASSERT_NE(stage, nullptr) << Errors();
  Transform* popup = stage->transform().Find("Popup");
  ASSERT_NE(popup, nullptr);
  // Values beside "template" replace the nested root's own: the name, tag, layer and position come
  // from the Stage file.
  EXPECT_EQ(popup->gameObject().tag(), "Player");
  EXPECT_EQ(popup->gameObject().layer(), 4);
  EXPECT_EQ(popup->localPosition(), Vec3(0, 0.5f, 0));
  auto* root_probe = popup->gameObject().GetComponent<TestProbe>();
  auto* label_probe = popup->Find("Label")->gameObject().GetComponent<TestProbe>();
  EXPECT_EQ(root_probe->count, 9);
  // The nested template's own reference is relative to its own root...
  EXPECT_EQ(root_probe->other.get(), &popup->Find("Label")->gameObject());
  EXPECT_EQ(label_probe->label, "+100");
  // ...and an override's reference is relative to the file that writes it.
  EXPECT_EQ(label_probe->other.get(), &stage->transform().Find("Floor")->gameObject());
  EXPECT_EQ(Errors(), "");
}

TEST_F(AssetsTest, InstantiateWithAPosePlacesTheRootInWorldSpace) {
  Write("Box.json", R"({"type": "Template", "root": {"name": "Box", "position": [5, 5, 5]}})");
  GameObject* parent = world_->CreateGameObject("Group");
  parent->transform().SetPosition({10, 0, 0});
  GameObject* local = store_->Instantiate(*world_, "Box", &parent->transform());
  ASSERT_NE(local, nullptr);
  // Without a pose the file's position is local to the parent: 10 + 5 gives x 15.
  EXPECT_EQ(local->transform().position(), Vec3(15, 5, 5));
  // With a pose the file's position is ignored and the numbers are world space, so x is 1 even
  // under a parent at 10.
  GameObject* placed = store_->Instantiate(*world_, "Box", Vec3(1, 2, 3), Euler(0, 180, 0), &parent->transform());
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(&placed->transform().parent()->gameObject(), parent);
  EXPECT_NEAR(glm::distance(placed->transform().position(), Vec3(1, 2, 3)), 0, 1e-5);
  EXPECT_NEAR(placed->transform().eulerAngles().y, 180, 1e-3);
}

// Removes its own object during Awake, so an instance vanishes while Instantiate is still at work.
class SelfDestruct final : public Component {
  AR_COMPONENT(SelfDestruct)
 public:
  void Awake() override { world().DestroyImmediate(&gameObject()); }
};
void SelfDestruct::Reflect(FieldTable<SelfDestruct>&) {}

TEST_F(AssetsTest, AnInstanceDestroyedByItsOwnAwakeReadsAsNone) {
  types_.Register<SelfDestruct>();
  Write("Fuse.json", R"({"type": "Template", "root": {"name": "Fuse",
    "components": [{"type": "SelfDestruct"}, {"type": "TestProbe"}], "children": [{"name": "Spark"}]}})");
  // A destroyed instance yields null without an error, so a null result alone does not prove that
  // the template was faulty.
  EXPECT_EQ(store_->Instantiate(*world_, "Fuse"), nullptr);
  EXPECT_EQ(world_->objectCount(), 0u);
  EXPECT_EQ(Errors(), "");
  // One more frame gives any work left over for the destroyed objects, such as a pending Start, a
  // chance to show itself.
  world_->Frame();
}

TEST_F(AssetsTest, TemplateFieldsNameOtherTemplates) {
  Write("Spark.json", R"({"type": "Template", "root": {"name": "Spark"}})");
  Write("Spawner.json", R"({"type": "Template", "root": {"name": "Spawner",
    "components": [{"type": "TestProbe", "spawn": "Spark"}]}})");
  GameObject* spawner = store_->Instantiate(*world_, "Spawner");
  ASSERT_NE(spawner, nullptr) << Errors();
  const auto& spawn = spawner->GetComponent<TestProbe>()->spawn;
  ASSERT_NE(spawn, nullptr);
  EXPECT_EQ(spawn->name(), "Spark");
  // Read back through reflection, the field turns into the asset's path again rather than the
  // template's content.
  EXPECT_EQ(types_.Find("TestProbe")->FindField("spawn")->get(*spawner->GetComponent<TestProbe>()), Json("Spark"));
  GameObject* spark = Instantiate(*world_, *spawn, &spawner->transform());
  ASSERT_NE(spark, nullptr);
  EXPECT_EQ(spark->name(), "Spark");
}

// One faulty asset set and the report it should cause. The pointer is empty for faults of a whole
// file, such as a parse error; file and pointer may name the outer template while the reason
// quotes the nested one.
struct BrokenCase {
  const char* label;
  std::map<std::string, std::string> files;  // "Broken.json" is the one instantiated
  std::string file;
  std::string pointer;
  std::string reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the label; otherwise it would fall
// back to dumping the struct's bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.label; }

// Adds the table's parameter to the ordinary fixture, so each case runs with its own folder and
// store.
class BrokenAssetTest : public AssetsTest, public ::testing::WithParamInterface<BrokenCase> {};

// Runs the same checks on every case: a null result, a message at the expected place, and an
// unchanged world.
TEST_P(BrokenAssetTest, NamesFileAndPointerAndLeavesNothingBehind) {
  const BrokenCase& c = GetParam();
  for (const auto& [file, text] : c.files) Write(file, text);
  Write("Widgets/Bad.json", R"({"type": "TestWidget"})");
  GameObject* parent = world_->CreateGameObject("Parent");
  // Counted after the parent exists, so the parent is part of the baseline and any extra object is
  // a leftover.
  const size_t before = world_->objectCount();
  g_events.clear();

  EXPECT_EQ(store_->Instantiate(*world_, "Broken", &parent->transform()), nullptr);
  const std::string errors = Errors();
  // Gives "Broken.json: /root/layer: " for a fault inside the document and "Broken.json: " for one
  // of the file as a whole.
  const std::string where = c.file + ": " + (c.pointer.empty() ? "" : c.pointer + ": ");
  EXPECT_NE(errors.find(where), std::string::npos) << "expected '" << where << "' in:\n" << errors;
  EXPECT_NE(errors.find(c.reason), std::string::npos) << "expected '" << c.reason << "' in:\n" << errors;
  EXPECT_EQ(world_->objectCount(), before);
  EXPECT_EQ(parent->transform().childCount(), 0);
  EXPECT_TRUE(g_events.empty()) << g_events.front();
  // A frame later no Start may have run either, which would betray a component left behind.
  world_->Frame();
  EXPECT_TRUE(g_events.empty());
}

// The %s marks where WithProbe puts its text; it is not a printf format. The probe sits on a
// child, which gives the pointers their /root/children/0/components/0 start.
constexpr const char* kChildWithProbe = R"({"type": "Template", "root": {"name": "Broken", "children": [
  {"name": "Child", "components": [{"type": "TestProbe", %s}]}]}})";

// Replaces the two characters of the marker with JSON members, for example "count": "three". The
// text goes in as it is, so it may repeat a key or hold a value of the wrong type.
std::string WithProbe(const std::string& fields) {
  std::string s = kChildWithProbe;
  return s.replace(s.find("%s"), 2, fields);
}

// An array nested `depth` deep: deep enough to run any recursive walk off the stack.
std::string NestedArray(int depth) { return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']'); }

// The last argument names each test after its label, so labels must be unique and hold only
// letters, digits or underscores. In pointers a slash within a key is written ~1, as JSON Pointer
// demands: the key "Nope/TestProbe.count" appears as Nope~1TestProbe.count. Cycles are reported at
// the nesting entry, and the reason spells out the path back to the start.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenAssetTest,
    ::testing::Values(
        BrokenCase{"BadJson", {{"Broken.json", "{\"type\": \"Template\",\n \"root\": {\"name\": \"A\",, }}"}},
                   "Broken.json", "", "parse error at line 2, column"},
        BrokenCase{"EmptyFile", {{"Broken.json", ""}}, "Broken.json", "", "parse error"},
        BrokenCase{"NotAnObject", {{"Broken.json", "[1, 2]"}}, "Broken.json", "", "expected a JSON object"},
        BrokenCase{"Missing", {}, "Broken.json", "", "no such asset"},
        BrokenCase{"NotATemplate", {{"Broken.json", R"({"type": "Scene", "objects": []})"}}, "Broken.json", "/type",
                   "expected a Template, found a Scene"},
        BrokenCase{"UnknownComponent",
                   {{"Broken.json",
                     R"({"type": "Template", "root": {"name": "B", "components": [{"type": "Nope"}]}})"}},
                   "Broken.json", "/root/components/0/type", "unknown component type 'Nope'"},
        BrokenCase{"UnknownField", {{"Broken.json", WithProbe(R"("speeed": 2)")}}, "Broken.json",
                   "/root/children/0/components/0/speeed", "unknown field 'speeed' of TestProbe"},
        BrokenCase{"WrongType", {{"Broken.json", WithProbe(R"("count": "three")")}}, "Broken.json",
                   "/root/children/0/components/0/count", "expected an integer"},
        BrokenCase{"IntPastItsRange", {{"Broken.json", WithProbe(R"("count": 10000000000)")}}, "Broken.json",
                   "/root/children/0/components/0/count", "expected an integer from -2147483648 to 2147483647"},
        BrokenCase{"IntPastItsRangeAsFloat", {{"Broken.json", WithProbe(R"("count": 1e300)")}}, "Broken.json",
                   "/root/children/0/components/0/count", "expected an integer from"},
        BrokenCase{"FloatPastItsRange", {{"Broken.json", WithProbe(R"("speed": 1e300)")}}, "Broken.json",
                   "/root/children/0/components/0/speed", "expected a number a float can hold"},
        BrokenCase{"WrongVectorType", {{"Broken.json", WithProbe(R"("offset": [1, 2])")}}, "Broken.json",
                   "/root/children/0/components/0/offset", "expected [x, y, z]"},
        BrokenCase{"MissingRefPath", {{"Broken.json", WithProbe(R"("other": {"ref": "Nowhere"})")}}, "Broken.json",
                   "/root/children/0/components/0/other", "no object at path 'Nowhere'"},
        BrokenCase{"RefWithoutComponent", {{"Broken.json", WithProbe(R"("buddy": {"ref": "."})")}}, "Broken.json",
                   "/root/children/0/components/0/buddy", "has no such component"},
        BrokenCase{"BrokenListItem", {{"Broken.json", WithProbe(R"("items": [".", "Gone"])")}}, "Broken.json",
                   "/root/children/0/components/0/items", "item 1: no object at path 'Gone'"},
        BrokenCase{"BrokenAssetField", {{"Broken.json", WithProbe(R"("widget": "Widgets/Bad")")}}, "Broken.json",
                   "/root/children/0/components/0/widget", "Widgets/Bad.json: /size: expected an integer"},
        BrokenCase{"UnknownLayer",
                   {{"Broken.json", R"({"type": "Template", "root": {"name": "B", "layer": "Lava"}})"}},
                   "Broken.json", "/root/layer", "unknown layer 'Lava'"},
        BrokenCase{"UndeclaredTag", {{"Broken.json", R"({"type": "Template", "root": {"name": "B", "tag": "Boss"}})"}},
                   "Broken.json", "/root/tag", "tag 'Boss' is not declared"},
        BrokenCase{"UnknownKey",
                   {{"Broken.json", R"({"type": "Template", "root": {"name": "B", "positon": [0, 0, 0]}})"}},
                   "Broken.json", "/root/positon", "unknown key"},
        BrokenCase{"MissingName", {{"Broken.json", R"({"type": "Template", "root": {"name": "B", "children": [{}]}})"}},
                   "Broken.json", "/root/children/0", "missing \"name\""},
        BrokenCase{"SlashInName", {{"Broken.json", R"({"type": "Template", "root": {"name": "A/B"}})"}},
                   "Broken.json", "/root/name", "cannot contain '/'"},
        BrokenCase{"MissingNestedTemplate",
                   {{"Broken.json",
                     R"({"type": "Template", "root": {"name": "B", "children": [{"template": "Gone"}]}})"}},
                   "Broken.json", "/root/children/0/template", "Gone.json: no such asset"},
        BrokenCase{"BrokenNestedTemplate",
                   {{"Broken.json", R"({"type": "Template", "root": {"name": "B", "children": [{"template": "Inner"}]}})"},
                    {"Inner.json", R"({"type": "Template", "root": {"name": "I", "layer": 3}})"}},
                   "Broken.json", "/root/children/0/template", "Inner.json: /root/layer: expected a layer name"},
        BrokenCase{"NestedCycle",
                   {{"Broken.json", R"({"type": "Template", "root": {"name": "B", "children": [{"template": "Loop"}]}})"},
                    {"Loop.json", R"({"type": "Template", "root": {"name": "L", "children": [{"template": "Broken"}]}})"}},
                   "Broken.json", "/root/children/0/template", "cycle: Broken -> Loop -> Broken"},
        BrokenCase{"SelfNesting", {{"Broken.json", R"({"type": "Template", "root": {"template": "Broken"}})"}},
                   "Broken.json", "/root/template", "cycle: Broken -> Broken"},
        BrokenCase{"OverrideMissingObject",
                   {{"Broken.json", R"({"type": "Template", "root": {"name": "B", "children": [
                       {"template": "Inner", "fields": {"Nope/TestProbe.count": 1}}]}})"},
                    {"Inner.json", R"({"type": "Template", "root": {"name": "I"}})"}},
                   "Broken.json", "/root/children/0/fields/Nope~1TestProbe.count", "no object at 'Nope'"},
        BrokenCase{"OverrideUnknownField",
                   {{"Broken.json", R"({"type": "Template", "root": {"name": "B", "children": [
                       {"template": "Inner", "fields": {"TestProbe.nope": 1}}]}})"},
                    {"Inner.json", R"({"type": "Template", "root": {"name": "I"}})"}},
                   "Broken.json", "/root/children/0/fields/TestProbe.nope", "unknown field 'nope'"},
        // Nesting past any real asset's crashed the field copy in the compiler; a repeated key
        // was settled silently by keeping one of the values.
        BrokenCase{"NestedTooDeep", {{"Broken.json", WithProbe("\"offset\": " + NestedArray(100'000))}}, "Broken.json",
                   "/root/children/0/components/0/offset/0/0/0/0/0/0/0/0/0/0", "values nested more than 200 levels deep"},
        BrokenCase{"RepeatedKey", {{"Broken.json", WithProbe(R"("count": 1, "count": 2)")}}, "Broken.json",
                   "/root/children/0/components/0/count", "the key \"count\" appears twice in one object"},
        BrokenCase{"NestedAddsChildren",
                   {{"Broken.json", R"({"type": "Template", "root": {"name": "B", "children": [
                       {"template": "Inner", "children": []}]}})"},
                    {"Inner.json", R"({"type": "Template", "root": {"name": "I"}})"}},
                   "Broken.json", "/root/children/0/children", "cannot add children"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.label); });

TEST_F(AssetsTest, ResourcePathsStayInsideTheAssetsFolder) {
  // Climbing out, an absolute path, an empty segment, a dot segment, no path and a backslash are
  // each refused by both entry points, with at least one error logged per path.
  for (const char* path : {"../outside", "/etc/passwd", "a//b", "./a", "", "a\\b"}) {
    // Emptied per path, or the first error would satisfy the check for all later ones.
    capture_.Clear();
    EXPECT_EQ(store_->Instantiate(*world_, path), nullptr) << path;
    EXPECT_EQ(store_->LoadJson(path), nullptr) << path;
    EXPECT_NE(Errors(), "") << path;
  }
}

TEST_F(AssetsTest, LoadJsonCachesAndGivesLineAndColumnOfAParseError) {
  Write("Data/Good.json", R"({"type": "TestWidget", "size": 3})");
  const Json* first = store_->LoadJson("Data/Good");
  ASSERT_NE(first, nullptr);
  // The same pointer, not merely equal content: the name with and without .json leads to one
  // cached document.
  EXPECT_EQ(store_->LoadJson("Data/Good.json"), first);
  EXPECT_EQ((*first)["size"], 3);

  Write("Data/Bad.json", "{\n  \"type\": \"TestWidget\",\n  \"size\": 3,,\n}");
  EXPECT_EQ(store_->LoadJson("Data/Bad"), nullptr);
  const auto lines = capture_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].channel, LogChannel::Error);
  EXPECT_EQ(lines[0].text.rfind("Data/Bad.json: parse error at line 3, column ", 0), 0u) << lines[0].text;

  Write("Data/Untyped.json", R"({"size": 3})");
  EXPECT_EQ(store_->LoadJson("Data/Untyped"), nullptr);
  EXPECT_TRUE(capture_.Contains("Data/Untyped.json: missing \"type\""));
}

TEST_F(AssetsTest, FindAllListsAssetsOfATypeUnderAFolderOrEverywhere) {
  Write("Settings/A.json", R"({"type": "TestWidget", "size": 1})");
  Write("Settings/Sub/B.json", R"({"size": 2, "type": "TestWidget"})");
  Write("Settings/Stage.json", R"({"type": "Template", "root": {"name": "S"}})");
  Write("Other/C.json", R"({"type": "TestWidget", "size": 3})");
  Write("Other/Broken.json", R"({"type": "TestWidget", "size": )");
  Write(".cache/Hidden.json", R"({"type": "TestWidget", "size": 4})");
  Write("Audio/pop.wav", "RIFF");
  store_->MapExtension("wav", "TestClip");

  using V = std::vector<std::string>;
  // Results come back sorted, without the extension, and subfolders are searched. B.json states
  // its type after another key and is still found.
  EXPECT_EQ(store_->FindAll("TestWidget", "Settings"), (V{"Settings/A", "Settings/Sub/B"}));
  EXPECT_EQ(store_->FindAll("TestWidget", "Settings/"), (V{"Settings/A", "Settings/Sub/B"}));
  // Other/Broken is listed although its JSON is cut off, since listing needs only the type; the
  // folder starting with a dot is skipped.
  EXPECT_EQ(store_->FindAll("TestWidget"), (V{"Other/Broken", "Other/C", "Settings/A", "Settings/Sub/B"}));
  // Naming an asset instead of a folder gives that asset alone; Settings/Sub is not drawn in.
  EXPECT_EQ(store_->FindAll("TestWidget", "Settings/A"), (V{"Settings/A"}));
  EXPECT_EQ(store_->FindAll("Template", "Settings"), (V{"Settings/Stage"}));
  // Files that are not JSON get their kind from the extension mapped above.
  EXPECT_EQ(store_->FindAll("TestClip"), (V{"Audio/pop"}));
  EXPECT_EQ(store_->FindAll("", "Other"), (V{"Other/Broken", "Other/C"}));
  EXPECT_EQ(store_->FindAll("TestWidget", "Missing"), V{});
  EXPECT_EQ(store_->FindAll("Nothing"), V{});
  EXPECT_EQ(Errors(), "");
}

TEST_F(AssetsTest, TypedLoadsAreCachedAndRememberTheirPath) {
  Write("Widgets/Good.json", R"({"type": "TestWidget", "size": 5})");
  Write("Widgets/Template.json", R"({"type": "Template", "root": {"name": "T"}})");
  auto a = store_->Load<TestWidget>("Widgets/Good");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size, 5);
  // Comparing the pointers and the loader's count together proves the cache is used.
  EXPECT_EQ(store_->Load<TestWidget>("Widgets/Good"), a);
  EXPECT_EQ(widget_loads_, 1);
  EXPECT_EQ(store_->PathOf(a.get()), "Widgets/Good");
  EXPECT_EQ(store_->PathOf(&widget_loads_), "");

  // A template field naming the asset gets the cached object.
  Write("User.json", R"({"type": "Template", "root": {"name": "U",
    "components": [{"type": "TestProbe", "widget": "Widgets/Good"}]}})");
  GameObject* user = store_->Instantiate(*world_, "User");
  ASSERT_NE(user, nullptr) << Errors();
  EXPECT_EQ(user->GetComponent<TestProbe>()->widget, a);
  EXPECT_EQ(widget_loads_, 1);

  std::string err;
  // A wrong kind is refused by its stated type before the widget loader runs, which is why the
  // count is still 1 at the end of the test.
  EXPECT_EQ(store_->Load<TestWidget>("Widgets/Template", &err), nullptr);
  EXPECT_EQ(err, "Widgets/Template.json: /type: expected a TestWidget asset, found a Template");
  EXPECT_EQ(store_->Load<TestWidget>("Widgets/None", &err), nullptr);
  EXPECT_EQ(err, "Widgets/None: no such asset");

  EXPECT_EQ(store_->Load<Unregistered>("Widgets/Good", &err), nullptr);
  EXPECT_NE(err.find("no loader is registered for assets of type 'Unregistered'"), std::string::npos) << err;

  // Kinds asked for by turns, by name and by type, each answer from their own cache only.
  ASSERT_TRUE(store_->Prepare("Template", "Widgets/Template"));
  EXPECT_EQ(store_->Load<TestWidget>("Widgets/Good"), a);
  // Preparing this path as a Template must not make it answer as a widget: the path alone does not
  // decide what the cache returns.
  EXPECT_FALSE(store_->Prepare("TestWidget", "Widgets/Template"));
  EXPECT_NE(store_->Load<Template>("Widgets/Template"), nullptr);
  EXPECT_EQ(store_->Load<TestWidget>("Widgets/Template"), nullptr);
  EXPECT_FALSE(store_->Prepare("Unregistered", "Widgets/Good"));
  EXPECT_EQ(widget_loads_, 1);
}

TEST_F(AssetsTest, TheWarmupLoadsAheadWhileItsSceneIsUpAndLeavesFaultsToTheirUse) {
  for (int i = 1; i <= 5; ++i) Write("Widgets/W" + std::to_string(i) + ".json", R"({"type": "TestWidget", "size": 1})");
  Write("Widgets/Broken.json", R"({"type": "TestWidget"})");
  Write("Props/Crate.json", R"({"type": "Template", "root": {"name": "Crate", "components": [{"type": "TestProbe"}]}})");
  Write("Scenes/Main.json", R"({"type": "Scene", "objects": [{"name": "Logo"}]})");
  Write("Scenes/Other.json", R"({"type": "Scene", "objects": [{"name": "Lonely"}]})");
  AssetSceneSource scenes(*store_);
  world_->SetSceneSource(&scenes);
  // Two folders to load ahead while Main is up, 4 assets a frame at most. Construction alone loads
  // nothing; the work happens inside world frames.
  AssetWarmup warmup(*world_, *store_, "Main", {{"TestWidget", "Widgets"}, {"Template", "Props"}}, 4);

  world_->Frame();  // no scene yet: it waits
  ASSERT_TRUE(world_->LoadSceneNow("Main")) << Errors();
  world_->Frame();  // the widgets listed
  EXPECT_EQ(widget_loads_, 0);
  world_->Frame();
  EXPECT_EQ(widget_loads_, 4);  // at most its share a frame
  // By the end of these frames the other 2 widgets and the crate have been taken as well.
  for (int i = 0; i < 3; ++i) world_->Frame();
  EXPECT_TRUE(warmup.done());
  // Five good widgets, the broken one and the crate make 7: an asset that fails still counts as
  // dealt with.
  EXPECT_EQ(warmup.loaded(), 7u);
  EXPECT_EQ(Errors(), "");  // the broken one is not reported ahead of its use

  // Widgets asked for after the warmup must come from the cache, so this number may not rise.
  const int loads = widget_loads_;
  EXPECT_NE(store_->Load<TestWidget>("Widgets/W5"), nullptr);
  EXPECT_NE(store_->Instantiate(*world_, "Props/Crate"), nullptr);
  EXPECT_EQ(widget_loads_, loads);
  // The fault was held back, not forgotten: asking for the asset itself now logs it, exactly once.
  EXPECT_EQ(store_->Load<TestWidget>("Widgets/Broken"), nullptr);
  EXPECT_EQ(Errors(), "Widgets/Broken.json: /size: expected an integer\n");
}

TEST_F(AssetsTest, AWarmupStepTakesTheAssetItIsAskedForFirstAndItsOwnShareAFrame) {
  for (int i = 1; i <= 5; ++i) Write("Widgets/W" + std::to_string(i) + ".json", R"({"type": "TestWidget", "size": 1})");
  Write("Scenes/Main.json", R"({"type": "Scene", "objects": []})");
  AssetSceneSource scenes(*store_);
  world_->SetSceneSource(&scenes);
  std::string saved = "Widgets/W1";
  int then_calls = 0;  // the caller's own work after the steps, done at its second call
  // The step's own share of 1 replaces the warmup's 4, and its callback names the asset to load
  // first. Returning true from the last callback ends the warmup; false has it called again next
  // frame.
  AssetWarmup warmup(*world_, *store_, "Main", {{"TestWidget", "Widgets", 1, [&saved] { return saved; }}}, 4,
                     [&then_calls] { return ++then_calls == 2; });
  saved = "Widgets/W4";  // asked when the folder is listed, not when the warmup is made
  ASSERT_TRUE(world_->LoadSceneNow("Main"));
  world_->Frame();  // listed
  world_->Frame();
  ASSERT_EQ(widget_loads_, 1);
  EXPECT_NE(store_->Load<TestWidget>("Widgets/W4"), nullptr);
  // Still 1, so the single asset loaded so far was W4 and not W1, the first by name.
  EXPECT_EQ(widget_loads_, 1);
  for (int i = 0; i < 4; ++i) world_->Frame();
  EXPECT_EQ(warmup.loaded(), 5u);  // each once, the first one included
  EXPECT_EQ(widget_loads_, 5);
  // The closing work waits until the frame after the last asset.
  EXPECT_EQ(then_calls, 0);
  world_->Frame();
  EXPECT_EQ(then_calls, 1);
  EXPECT_FALSE(warmup.done());
  world_->Frame();
  EXPECT_TRUE(warmup.done());
  world_->Frame();
  // Two calls in total: once it has returned true it is not called again.
  EXPECT_EQ(then_calls, 2);
}

TEST_F(AssetsTest, TheWarmupStopsForGoodOnceAnotherSceneIsUp) {
  for (int i = 1; i <= 5; ++i) Write("Widgets/W" + std::to_string(i) + ".json", R"({"type": "TestWidget", "size": 1})");
  Write("Scenes/Main.json", R"({"type": "Scene", "objects": []})");
  Write("Scenes/Other.json", R"({"type": "Scene", "objects": []})");
  AssetSceneSource scenes(*store_);
  world_->SetSceneSource(&scenes);
  bool finished = false;
  // The assignment yields true, so a single call would both set finished and end the warmup.
  AssetWarmup warmup(*world_, *store_, "Main", {{"TestWidget", "Widgets"}}, 2, [&finished] { return finished = true; });
  ASSERT_TRUE(world_->LoadSceneNow("Main"));
  world_->Frame();
  world_->Frame();
  EXPECT_EQ(widget_loads_, 2);
  ASSERT_TRUE(world_->LoadSceneNow("Other"));
  // The warmup has to see a frame with the other scene up; returning to Main afterwards must not
  // start it again, so the count stays at 2 of 5.
  world_->Frame();
  ASSERT_TRUE(world_->LoadSceneNow("Main"));
  for (int i = 0; i < 4; ++i) world_->Frame();
  EXPECT_EQ(widget_loads_, 2);
  EXPECT_TRUE(warmup.done());
  EXPECT_FALSE(finished) << "cut short, it did not finish";
}

TEST_F(AssetsTest, ALoaderThatThrowsIsAnErrorNotACrash) {
  store_->RegisterLoader("Throwing", [](AssetStore&, const std::string&, std::string&) -> std::shared_ptr<const void> {
    // The store catches the exception and turns its text into an ordinary error, with the file and
    // the kind in front.
    throw std::runtime_error("bad data");
  });
  Write("T.json", R"({"type": "Throwing"})");
  std::string err;
  EXPECT_EQ(store_->Load<Throwing>("T", &err), nullptr);
  EXPECT_EQ(err, "T.json: the Throwing loader failed: bad data");
}

TEST_F(AssetsTest, ScenesLoadThroughTheWorldWithReferencesAcrossRoots) {
  Write("Prop.json", R"({"type": "Template", "root": {"name": "Prop", "components": [{"type": "TestProbe"}]}})");
  // A scene has several roots, so a reference path begins with a root's name, as in Player/Hand,
  // and may point to a root declared later or be used in a template's override.
  Write("Scenes/Main.json", R"({"type": "Scene", "objects": [
    {"name": "Manager", "components": [{"type": "TestProbe", "other": {"ref": "Player/Hand"}}]},
    {"name": "Player", "tag": "Player", "children": [{"name": "Hand"}]},
    {"template": "Prop", "name": "Crate", "fields": {"TestProbe.other": {"ref": "Manager"}}}
  ]})");
  Write("Scenes/Other.json", R"({"type": "Scene", "objects": [{"name": "Lonely"}]})");
  AssetSceneSource scenes(*store_);
  world_->SetSceneSource(&scenes);
  // The index is the position in the settings' scene list; one outside it gives no name.
  EXPECT_EQ(scenes.SceneNameAt(0), "Main");
  EXPECT_EQ(scenes.SceneNameAt(1), "Other");
  EXPECT_EQ(scenes.SceneNameAt(2), "");
  EXPECT_EQ(scenes.SceneNameAt(-1), "");

  ASSERT_TRUE(world_->LoadSceneNow("Main")) << Errors();
  EXPECT_EQ(world_->activeSceneName(), "Main");
  GameObject* manager = world_->Find("Manager");
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->GetComponent<TestProbe>()->other.get(), world_->Find("Player/Hand"));
  EXPECT_EQ(world_->Find("Crate")->GetComponent<TestProbe>()->other.get(), manager);
  EXPECT_EQ(world_->FindWithTag("Player"), world_->Find("Player"));
  EXPECT_EQ(g_events.front(), "Awake Manager count=0 other=Hand");

  // Asked for by index, the change of scene is checked only after the next frame, unlike
  // LoadSceneNow, which has loaded on return.
  world_->LoadScene(1);
  world_->Frame();
  EXPECT_EQ(world_->activeSceneName(), "Other");
  EXPECT_EQ(world_->Find("Manager"), nullptr);
  EXPECT_NE(world_->Find("Lonely"), nullptr);
}

TEST_F(AssetsTest, ABrokenSceneLoadsNothing) {
  Write("Scenes/Main.json", R"({"type": "Scene", "objects": [
    {"name": "Fine", "components": [{"type": "TestProbe"}]},
    {"name": "Bad", "components": [{"type": "TestProbe", "other": {"ref": "Fine/Missing"}}]}
  ]})");
  AssetSceneSource scenes(*store_);
  world_->SetSceneSource(&scenes);
  EXPECT_FALSE(world_->LoadSceneNow("Main"));
  EXPECT_TRUE(capture_.Contains("Scenes/Main.json: /objects/1/components/0/other: no object at path 'Fine/Missing'"))
      << Errors();
  // The first object has no fault but is not created either: a scene is loaded whole or not at
  // all.
  EXPECT_EQ(world_->objectCount(), 0u);
  EXPECT_TRUE(g_events.empty());
  EXPECT_FALSE(world_->LoadSceneNow("Nope"));
  EXPECT_TRUE(capture_.Contains("Scenes/Nope.json: no such asset"));
}

TEST_F(AssetsTest, CheckAllReportsEveryProblemWithoutRunningCallbacks) {
  Write("Good.json", R"({"type": "Template", "root": {"name": "G", "components": [{"type": "TestProbe"}]}})");
  Write("Scenes/Main.json", R"({"type": "Scene", "objects": [{"template": "Good"}]})");
  Write("Widgets/Good.json", R"({"type": "TestWidget", "size": 1})");
  Write("Readme.txt", "not an asset");
  size_t checked = 0;
  auto problems = store_->CheckAll(&checked);
  // "Other" is in the build order but has no scene file.
  ASSERT_EQ(problems.size(), 1u) << problems[0].ToString();
  EXPECT_EQ(problems[0].ToString(), "ProjectSettings.json: /scenes/1: no scene asset Scenes/Other.json");
  // ProjectSettings, Good, Scenes/Main and Widgets/Good make 4; the text file is not counted. The
  // five files written next bring it to 9.
  EXPECT_EQ(checked, 4u);

  Write("Scenes/Other.json", R"({"type": "Scene", "objects": [{"name": "X", "layer": "Nope"}]})");
  Write("Bad/Json.json", "{");
  Write("Bad/Field.json", R"({"type": "Template", "root": {"name": "F", "components": [{"type": "TestProbe", "x": 1}]}})");
  Write("Bad/Widget.json", R"({"type": "TestWidget"})");
  Write("Bad/Kind.json", R"({"type": "Mystery"})");
  problems = store_->CheckAll(&checked);
  std::vector<std::string> lines;
  for (const auto& p : problems) lines.push_back(p.ToString());
  EXPECT_EQ(checked, 9u);
  // One problem for each new file, ordered by path. The missing scene is no longer reported, since
  // Scenes/Other.json now exists, but with a bad layer.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Bad/Field.json: /root/components/0/x: unknown field 'x' of TestProbe (its fields: count, speed, "
                      "label, offset, other, buddy, items, widget, spawn, type)");
  EXPECT_EQ(lines[1].rfind("Bad/Json.json: parse error at line 1, column 2", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "Bad/Kind.json: /type: unknown asset type 'Mystery' (no loader is registered for it)");
  EXPECT_EQ(lines[3], "Bad/Widget.json: /size: expected an integer");
  EXPECT_EQ(lines[4], "Scenes/Other.json: /objects/0/layer: unknown layer 'Nope' (declare it in ProjectSettings.json)");
  EXPECT_TRUE(g_events.empty()) << g_events.front();
  EXPECT_EQ(world_->objectCount(), 0u);
  EXPECT_EQ(Errors(), "");  // reported, not logged
}

TEST_F(AssetsTest, CheckAllWantsProjectSettings) {
  fs::remove(dir_.path() / "ProjectSettings.json");
  // A fresh store, because the fixture's own read the settings while the file was still there.
  AssetStore fresh(dir_.path(), types_, log_);
  const auto problems = fresh.CheckAll();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].file, "ProjectSettings.json");
}

// A broken settings file is one fault, reported once: not again as "missing", and not once more
// for every tag and layer the templates use. Its physics section is checked like the rest.
TEST_F(AssetsTest, CheckAllReportsBrokenSettingsOnceEach) {
  struct Case {
    std::string settings;
    std::vector<std::string> expected;  // each a line's start
  };
  // Wraps a physics section in settings that are otherwise valid, so the only problems listed come
  // from physics.
  auto with_physics = [](const std::string& physics) {
    return R"({"type": "ProjectSettings", "layers": ["Default", "NonCol"], "tags": ["Player"], "scenes": ["Main"],
               "physics": )" + physics + "}";
  };
  const Case cases[] = {
      {"{", {"ProjectSettings.json: parse error at line 1, column 2"}},
      {R"({"type": "ProjectSettings", "layers": ["Default"], "tags": "Player"})",
       {"ProjectSettings.json: /tags: expected a list of names"}},
      {R"({"type": "ProjectSettings", "layers": ["Default"], "layers": ["Default", "NonCol"]})",
       {"ProjectSettings.json: /layers: the key \"layers\" appears twice"}},
      {with_physics(R"({"gravity": true, "bounce": 0.5})"),
       {"ProjectSettings.json: /physics/bounce: unknown setting (expected gravity, ignoreCollisions or ignoreTriggers)",
        "ProjectSettings.json: /physics/gravity: expected [x, y, z]"}},
      {with_physics(R"({"ignoreCollisions": [["NonCol", "Lava"]], "ignoreTriggers": 3})"),
       {"ProjectSettings.json: /physics/ignoreCollisions/0/1: unknown layer 'Lava'",
        "ProjectSettings.json: /physics/ignoreTriggers: expected a list of [layer, layer] pairs"}},
  };
  // Uses a tag and a layer that some of the broken settings don't declare; the exact line counts
  // below show this adds no further problems.
  Write("Tagged.json", R"({"type": "Template", "root": {"name": "T", "tag": "Player", "layer": "NonCol"}})");
  Write("Scenes/Main.json", R"({"type": "Scene", "objects": [{"template": "Tagged"}]})");
  for (const Case& c : cases) {
    Write("ProjectSettings.json", c.settings);
    AssetStore fresh(dir_.path(), types_, log_);
    RegisterEngineLoaders(fresh);
    std::vector<std::string> lines;
    for (const auto& p : fresh.CheckAll()) lines.push_back(p.ToString());
    // Problems beyond the expected ones fail here, before the texts are compared by index.
    ASSERT_EQ(lines.size(), c.expected.size()) << c.settings << "\n" << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.expected[i], 0), 0u) << lines[i];
  }
}

TEST(ProjectSettingsTest, ReadsLayersTagsScenesAndPassesPhysicsThrough) {
  std::string err;
  auto s = ProjectSettings::FromJson(Json::parse(kSettings), "ProjectSettings", err);
  ASSERT_NE(s, nullptr) << err;
  EXPECT_EQ(s->NameToLayer("NonCol"), 5);
  EXPECT_EQ(s->NameToLayer("ColEndingCart"), 6);
  EXPECT_EQ(s->NameToLayer("Lava"), -1);
  EXPECT_TRUE(s->HasTag("Cart"));
  // Untagged is accepted as a tag without being listed, whereas an undeclared layer gives -1.
  EXPECT_TRUE(s->HasTag("Untagged"));
  EXPECT_FALSE(s->HasTag("Boss"));
  EXPECT_EQ(s->SceneIndex("Other"), 1);
  EXPECT_EQ(s->physics, Json::parse(R"({"gravity": [0, -9.81, 0]})"));
  Log log;
  World world(log);
  s->ApplyTo(world);
  EXPECT_EQ(world.NameToLayer("ColEndingCart"), 6);
}

TEST(ProjectSettingsTest, RejectsMalformedSettingsNamingThePointer) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"type": "ProjectSettings"})", "/layers: missing"},
      {R"({"type": "ProjectSettings", "layers": "Default"})", "/layers: expected a list of names"},
      {R"({"type": "ProjectSettings", "layers": ["Water"]})", "/layers/0: layer 0 must be \"Default\""},
      {R"({"type": "ProjectSettings", "layers": ["Default", "UI", "UI"]})", "/layers/2: 'UI' is listed twice"},
      {R"({"type": "ProjectSettings", "layers": ["Default", 4]})", "/layers/1: expected a name"},
      {R"({"type": "ProjectSettings", "layers": ["Default"], "tags": ["Cart", ""]})", "/tags/1: a name cannot be empty"},
      {R"({"type": "ProjectSettings", "layers": ["Default"], "scenes": ["Scenes/Demo"]})", "/scenes/0: a scene is named"},
      {R"({"type": "ProjectSettings", "layers": ["Default"], "physics": []})", "/physics: expected an object"},
      {R"({"type": "ProjectSettings", "layers": ["Default"], "layer": []})", "/layer: unknown setting"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(ProjectSettings::FromJson(Json::parse(c.json), "ProjectSettings", err), nullptr) << c.json;
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << c.json << " gave: " << err;
  }
  Json many = Json::parse(R"({"type": "ProjectSettings", "layers": ["Default"]})");
  // Adds kMaxLayers names to the one already there, so with a limit of 32 there are 33, one too
  // many.
  for (int i = 1; i <= ProjectSettings::kMaxLayers; ++i) many["layers"].push_back("L" + std::to_string(i));
  std::string err;
  EXPECT_EQ(ProjectSettings::FromJson(many, "ProjectSettings", err), nullptr);
  EXPECT_EQ(err.rfind("/layers: at most 32 layers", 0), 0u) << err;
}

}  // namespace
}  // namespace ar
