#include "app/stage_builder_layout.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/game_session.h"
#include "engine/assets.h"
#include "engine/json_read.h"
#include "engine/log.h"
#include "engine/world.h"
#include "game/game_random.h"
#include "game/StageManager.h"

namespace ar::app {

namespace fs = std::filesystem;

namespace {

// Ordered, so everything the builder does not touch comes out in the order it was written.
using Doc = nlohmann::ordered_json;

struct Source {
  fs::path file;
  std::string resource;
};

bool Fail(StageLayoutResult& result, std::string error) {
  result.ok = false;
  result.error = std::move(error);
  return false;
}

int FailAt(StageLayoutResult& result, std::string error) {
  Fail(result, std::move(error));
  return -1;
}

StageLayoutResult Failed(StageLayoutResult& result, std::string error) {
  Fail(result, std::move(error));
  return result;
}

bool ResolveSource(const fs::path& assets, const std::string& arg, Source& out, StageLayoutResult& result) {
  std::error_code ec;
  if (!fs::is_directory(assets, ec)) return Fail(result, assets.string() + ": the assets folder does not exist");
  if (arg.empty()) return Fail(result, "no stage template given");
  const fs::path given(arg);
  if (fs::is_regular_file(given, ec)) {
    // The templates a stage names are loaded from the assets folder, so the stage must live there
    // too: it is built by its resource path like any other.
    // As spelt first (an assets folder made of links stays itself), then with links resolved.
    const auto inside = [](const fs::path& rel) { return !rel.empty() && *rel.begin() != ".."; };
    const auto plain = [&ec](const fs::path& p) { return fs::absolute(p, ec).lexically_normal(); };
    fs::path rel = plain(given).lexically_relative(plain(assets));
    if (!inside(rel)) rel = fs::weakly_canonical(given, ec).lexically_relative(fs::weakly_canonical(assets, ec));
    if (!inside(rel) || rel.extension() != ".json") {
      return Fail(result, arg + ": not a template file inside the assets folder " + assets.string() +
                              " (the templates it names are loaded from there; pass --assets)");
    }
    out.file = given;
    out.resource = fs::path(rel).replace_extension().generic_string();
    return true;
  }
  if (given.extension() == ".json") return Fail(result, arg + ": no such file");
  out.file = assets / (arg + ".json");
  if (!fs::is_regular_file(out.file, ec)) {
    return Fail(result, arg + ": no such template under " + assets.string() + " (looked for " + out.file.string() +
                            ")");
  }
  out.resource = arg;
  return true;
}

bool ReadDoc(const fs::path& file, Doc& doc, StageLayoutResult& result) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail(result, file.string() + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  JsonReadError bad;
  if (!ReadJson(text.str(), doc, bad)) {
    const char* what = bad.kind == JsonReadError::Kind::Syntax ? ": not valid JSON: " : ": ";
    return Fail(result, file.string() + what + bad.ToString());
  }
  return true;
}

// Index of the StageManager entry among the root's components, or -1 after failing.
int CheckShape(const fs::path& file, Doc& doc, StageLayoutResult& result) {
  const std::string f = file.string();
  if (!doc.is_object()) return FailAt(result, f + ": not a JSON object");
  if (!doc.contains("type") || doc["type"] != "Template") {
    return FailAt(result, f + ": not a template (its \"type\" is " +
                            (doc.contains("type") ? doc["type"].dump() : std::string("missing")) + ")");
  }
  if (!doc.contains("root") || !doc["root"].is_object()) return FailAt(result, f + ": /root: missing");
  Doc& root = doc["root"];
  if (root.contains("template")) {
    return FailAt(result, f + ": /root: the stage root is the nested template " + root["template"].dump() +
                            ", whose children cannot be replaced here; lay out that template instead");
  }
  int manager = -1;
  if (root.contains("components") && root["components"].is_array()) {
    for (size_t i = 0; i < root["components"].size(); ++i) {
      const Doc& c = root["components"][i];
      if (c.is_object() && c.contains("type") && c["type"] == StageManager::kTypeName) {
        manager = static_cast<int>(i);
        break;
      }
    }
  }
  // Read without value(): a non-text name must give this message, not a JSON type error.
  const std::string name = root.contains("name") && root["name"].is_string() ? root["name"].get<std::string>() : "?";
  if (manager < 0) return FailAt(result, f + ": /root: the stage root '" + name + "' has no StageManager");
  const size_t children = root.contains("children") && root["children"].is_array() ? root["children"].size() : 0;
  if (children < 3) {
    return FailAt(result, f + ": /root/children: the stage root '" + name + "' has " + std::to_string(children) +
                            " children; the StageManager replaces children 0, 1 and 2");
  }
  return manager;
}

// Three decimals, as the content scripts write them; whole numbers as integers, never -0.
Doc Num(float v) {
  double d = std::round(static_cast<double>(v) * 1000.0) / 1000.0;
  if (d == 0) d = 0;
  if (d == std::floor(d) && std::abs(d) < 1e6) return Doc(static_cast<int64_t>(d));
  return Doc(d);
}

Doc Vec(const Vec3& v) { return Doc::array({Num(v.x), Num(v.y), Num(v.z)}); }

Doc Angles(const Quat& q) {
  Vec3 e = ToEuler(q);
  for (int i = 0; i < 3; ++i) {
    // Read back in [0, 360): a hair under 360 is 0.
    if (e[i] >= 359.9995f) e[i] = 0;
  }
  return Vec(e);
}

bool IsOne(const Vec3& v) {
  return std::abs(v.x - 1) < 1e-5f && std::abs(v.y - 1) < 1e-5f && std::abs(v.z - 1) < 1e-5f;
}
bool IsZero(const Doc& v) {
  for (const auto& e : v) {
    if (e != 0) return false;
  }
  return true;
}

// A group as the StageManager left it: its own pose, then every object in it as the nested
// template it was made from.
// `turned_root(path)`: whether the template at `path` gives its root a rotation of its own, which
// an unturned placement must then override.
bool GroupDoc(const Transform& group, const std::vector<StageManager::Placement>& placed, int child,
              const std::function<bool(const std::string&)>& turned_root, Doc& out, int& count,
              StageLayoutResult& result) {
  std::map<const GameObject*, std::string> source;
  for (const auto& p : placed) {
    if (p.child == child && p.object && p.source) source[p.object.get()] = p.source->name();
  }
  out = Doc::object();
  out["name"] = group.gameObject().name();
  if (Doc pos = Vec(group.localPosition()); !IsZero(pos)) out["position"] = pos;
  if (Doc rot = Angles(group.localRotation()); !IsZero(rot)) out["rotation"] = rot;
  if (!IsOne(group.localScale())) out["scale"] = Vec(group.localScale());
  // Children keep their templates' scale unless the group's own differs from 1.
  const bool scaled = !IsOne(group.lossyScale());
  Doc children = Doc::array();
  std::map<std::string, int> names;
  for (const Transform* t : group.children()) {
    auto it = source.find(&t->gameObject());
    if (it == source.end()) {
      return Fail(result, "group '" + group.gameObject().name() + "' holds '" + t->gameObject().name() +
                              "', which the StageManager did not place");
    }
    Doc e = Doc::object();
    e["template"] = it->second;
    // Numbered by name within the group, as the shipped stages name their objects.
    const std::string& base = t->gameObject().name();
    e["name"] = base + "_" + std::to_string(names[base]++);
    // The StageManager sets the pose, whatever the template's root says.
    e["position"] = Vec(t->localPosition());
    if (Doc rot = Angles(t->localRotation()); !IsZero(rot) || turned_root(it->second)) e["rotation"] = rot;
    if (scaled) e["scale"] = Vec(t->localScale());
    children.push_back(std::move(e));
  }
  if (!children.empty()) out["children"] = std::move(children);
  count = static_cast<int>(group.childCount());
  return true;
}

void SetField(Doc& entry, const std::string& field, Doc value) {
  if (entry.contains("fields") && entry["fields"].is_object() && entry["fields"].contains(field)) {
    entry["fields"][field] = std::move(value);
  } else {
    entry[field] = std::move(value);
  }
}

// The content scripts' layout: short lists and objects on one line, the rest one item a line.
std::string Flat(const Doc& v) {
  if (v.is_array()) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + Flat(v[i]);
    return s + "]";
  }
  if (v.is_object()) {
    std::string s = "{";
    bool first = true;
    for (const auto& [k, x] : v.items()) {
      s += (first ? "" : ", ") + Doc(k).dump() + ": " + Flat(x);
      first = false;
    }
    return s + "}";
  }
  return v.dump();
}

std::string Pretty(const Doc& v, size_t indent = 0, size_t lead = 0) {
  constexpr size_t kWidth = 110;
  std::string flat = Flat(v);
  if (indent + lead + flat.size() <= kWidth || !v.is_structured() || v.empty()) return flat;
  const std::string pad(indent + 2, ' ');
  std::string s = v.is_array() ? "[\n" : "{\n";
  bool first = true;
  if (v.is_array()) {
    for (const auto& x : v) {
      s += (first ? "" : ",\n") + pad + Pretty(x, indent + 2);
      first = false;
    }
  } else {
    for (const auto& [k, x] : v.items()) {
      const std::string key = Doc(k).dump();
      s += (first ? "" : ",\n") + pad + key + ": " + Pretty(x, indent + 2, key.size() + 2);
      first = false;
    }
  }
  return s + "\n" + std::string(indent, ' ') + (v.is_array() ? "]" : "}");
}

bool WriteOut(const fs::path& out, const std::string& text, StageLayoutResult& result) {
  std::error_code ec;
  if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
  // Written aside and moved into place, so a failed write never leaves half a stage behind.
  const fs::path tmp = out.string() + ".part";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    if (!f) {
      fs::remove(tmp, ec);
      return Fail(result, out.string() + ": cannot be written");
    }
  }
  fs::rename(tmp, out, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return Fail(result, out.string() + ": cannot be written: " + ec.message());
  }
  return true;
}

std::string ErrorLines(const CaptureSink& capture) {
  std::string out;
  for (const auto& line : capture.Lines()) {
    if (line.channel != LogChannel::Error && line.channel != LogChannel::Exception) continue;
    out += (out.empty() ? "" : "\n  ") + line.text;
  }
  return out;
}

}  // namespace

StageLayoutResult LayOutStage(const StageLayoutRequest& request) {
  StageLayoutResult result;
  if (request.out.empty()) return Failed(result, "no output file given");
  Source source;
  if (!ResolveSource(request.assets, request.source, source, result)) return result;
  Doc doc;
  if (!ReadDoc(source.file, doc, result)) return result;
  const int manager_entry = CheckShape(source.file, doc, result);
  if (manager_entry < 0) return result;
  const std::string file = source.file.string();

  AppConfig config;
  config.assets = request.assets;
  // A tool: the player's saved data stays untouched, and problems come back in the result.
  config.persistent_prefs = false;
  config.echo_log = false;
  App app(config);
  CaptureSink capture(app.log);
  GameSession session(app, {.seed = request.seed});

  std::string err;
  const TemplatePtr tmpl = app.assets->Load<Template>(source.resource, &err);
  GameObject* root = tmpl ? app.assets->Instantiate(*app.world, *tmpl) : nullptr;
  if (!root) {
    const std::string lines = ErrorLines(capture);
    return Failed(result, file + ": cannot be built: " + (lines.empty() ? err : lines));
  }
  auto* manager = root->GetComponent<StageManager>();
  if (!manager) return Failed(result, file + ": the stage root has no StageManager");
  if (request.floors) manager->Floor_Piece_Count = *request.floors;
  if (request.products) manager->Product_Count = *request.products;
  if (request.enemies) manager->Enemy_Count = *request.enemies;

  capture.Clear();
  // Seeded here, not at start-up, so what the template's own objects draw while waking up does
  // not shift the layout.
  SeedGameRandom(request.seed);
  manager->SpawnStage();
  manager->Spawn_Products();
  manager->Spawn_Enemy();
  if (const std::string lines = ErrorLines(capture); !lines.empty()) {
    return Failed(result, file + ": laying out failed:\n  " + lines);
  }

  std::map<std::string, bool> turned;
  auto turned_root = [&](const std::string& path) {
    auto it = turned.find(path);
    if (it != turned.end()) return it->second;
    const Json* j = app.assets->LoadJson(path);
    bool t = true;  // a nested or unreadable root: write the rotation rather than guess
    if (j && j->contains("root") && (*j)["root"].is_object() && !(*j)["root"].contains("template")) {
      const Json& root_json = (*j)["root"];
      t = false;
      if (root_json.contains("rotation") && root_json["rotation"].is_array()) {
        for (const auto& a : root_json["rotation"]) t = t || a != 0;
      }
    }
    return turned[path] = t;
  };

  Doc& root_doc = doc["root"];
  Doc& entry = root_doc["components"][static_cast<size_t>(manager_entry)];
  const struct {
    int child;
    const char* field;
    int* count;
  } groups[] = {{StageManager::kFloorChild, "Floor_Group", &result.floor_objects},
                {StageManager::kProductChild, "Product_Group", &result.product_objects},
                {StageManager::kEnemyChild, "Enemy_Group", &result.enemy_objects}};
  for (const auto& g : groups) {
    const Transform* group = root->transform().GetChild(g.child);
    Doc group_doc;
    if (!group || !GroupDoc(*group, manager->placements(), g.child, turned_root, group_doc, *g.count, result)) {
      if (result.error.empty()) result.error = "the stage root lost its child " + std::to_string(g.child);
      result.error = file + ": " + result.error;
      return result;
    }
    root_doc["children"][static_cast<size_t>(g.child)] = std::move(group_doc);
    // The group has a new name; the manager's reference must follow it.
    SetField(entry, g.field, Doc{{"ref", group->gameObject().name()}});
  }
  if (request.floors) SetField(entry, "Floor_Piece_Count", *request.floors);
  if (request.products) SetField(entry, "Product_Count", *request.products);
  if (request.enemies) SetField(entry, "Enemy_Count", *request.enemies);

  session.Shutdown();
  if (!WriteOut(request.out, Pretty(doc) + "\n", result)) return result;
  result.ok = true;
  return result;
}

}  // namespace ar::app
