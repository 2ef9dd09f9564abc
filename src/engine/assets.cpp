// The asset store: JSON parsing with file/pointer errors, the folder scan, typed loaders, and the
// template compiler and builder. A template is compiled once (structure, component types, field
// names, nested templates) and built as often as it is instantiated; building creates unborn
// objects, sets fields, resolves references last, and only then lets the world run callbacks.
// Depends on: reflect.h, world.h, project_settings.h, json_read.h, file_read.h. Main thread
// only. Must never crash or leave half-built objects behind on a broken asset.
#include "engine/assets.h"

#include <algorithm>
#include <deque>
#include <set>
#include <system_error>

#include "engine/file_read.h"
#include "engine/json_read.h"

namespace ar {

namespace fs = std::filesystem;

// ---- compiled form ----

namespace detail {

struct FieldSpec {
  const FieldInfo* field = nullptr;
  Json value;
  std::string pointer;  // where the value is written, for errors
};

struct ComponentSpec {
  const ComponentType* type = nullptr;
  std::vector<FieldSpec> fields;  // in the order the class registered them
};

// A field set on an object inside a nested template instance.
struct FieldOverride {
  std::string object_path;  // relative to the nested instance's root; "" is the root
  std::string component;
  FieldSpec entry;
};

struct TemplateNode {
  std::string pointer;
  // Required for a plain object; for a nested template, an override of its root's name.
  std::optional<std::string> name;
  std::optional<std::string> tag;
  std::optional<std::string> layer;
  std::optional<bool> active;
  std::optional<Vec3> position;
  std::optional<Vec3> rotation;  // Euler degrees
  std::optional<Vec3> scale;
  std::vector<ComponentSpec> components;
  std::vector<TemplateNode> children;
  TemplatePtr nested;
  std::vector<FieldOverride> overrides;
};

struct TemplateBody {
  std::string path;
  std::string file;
  bool scene = false;
  std::vector<TemplateNode> roots;  // exactly one for a template
};

}  // namespace detail

Template::Template(std::unique_ptr<const detail::TemplateBody> body) : body_(std::move(body)) {}
Template::~Template() = default;
const std::string& Template::name() const { return body_->path; }
const std::string& Template::file() const { return body_->file; }

namespace {

using detail::ComponentSpec;
using detail::FieldOverride;
using detail::FieldSpec;
using detail::TemplateBody;
using detail::TemplateNode;

// Deeper than this is a broken (or hostile) file, not a real hierarchy; the builder recurses.
constexpr int kMaxObjectDepth = 64;
constexpr size_t kMaxTemplateNesting = 16;
constexpr const char* kTemplateType = "Template";
constexpr const char* kSceneType = "Scene";

std::string At(const std::string& base, std::string_view key) { return JsonPointerAt(base, key); }
std::string At(const std::string& base, size_t index) { return base + "/" + std::to_string(index); }

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string StripJson(std::string path) {
  if (EndsWith(path, ".json")) path.resize(path.size() - 5);
  return path;
}

// The last segment names a file kind ("Audio/pop.wav").
bool HasExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  return dot != std::string_view::npos && dot > 0;
}

// Resource paths use '/', are relative to the assets root and never leave it.
bool NormalizePath(std::string_view in, std::string& out, std::string& err) {
  if (in.empty()) {
    err = "empty resource path";
    return false;
  }
  if (in.find('\\') != std::string_view::npos) {
    err = "resource paths use '/', not '\\'";
    return false;
  }
  if (in.front() == '/') {
    err = "resource paths are relative to the assets folder";
    return false;
  }
  size_t start = 0;
  while (start <= in.size()) {
    const size_t slash = std::min(in.find('/', start), in.size());
    const std::string_view part = in.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") {
      err = "'" + std::string(in) + "' is not a resource path (empty, '.' or '..' part)";
      return false;
    }
    start = slash + 1;
  }
  out = std::string(in);
  return true;
}

// Reads only as far as the top-level "type", so listing a folder stays cheap however large the
// assets are.
class TypeSniffer final : public nlohmann::json_sax<Json> {
 public:
  std::string type;

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t& s) override {
    if (at_type_) {
      type = s;
      return false;
    }
    return true;
  }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(); }
  bool key(string_t& k) override {
    at_type_ = depth_ == 1 && k == "type";
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool Value() { return !at_type_; }  // a "type" that is not a string: give up
  bool Open() {
    if (at_type_) return false;
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  bool at_type_ = false;
};

bool ReadFile(const fs::path& file, std::string& text) { return ReadWholeFile(file, text) == FileRead::kOk; }

std::string FieldNames(const ComponentType& type) {
  std::string out;
  for (const auto& f : type.fields) out += (out.empty() ? "" : ", ") + f.name;
  return out.empty() ? "it has no fields" : "its fields: " + out;
}

std::string FirstProblem(const std::vector<AssetProblem>& problems, size_t from) {
  std::string out = problems[from].ToString();
  if (problems.size() - from > 1) out += " (and " + std::to_string(problems.size() - from - 1) + " more)";
  return out;
}

// "Cart/Products/Shelf.Product_Shelf" -> object path, component, field. False when malformed.
bool SplitOverrideKey(std::string_view key, std::string& path, std::string& component, std::string& field) {
  const size_t slash = key.rfind('/');
  const std::string_view tail = slash == std::string_view::npos ? key : key.substr(slash + 1);
  path = slash == std::string_view::npos ? std::string() : std::string(key.substr(0, slash));
  const size_t dot = tail.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == tail.size()) return false;
  component = std::string(tail.substr(0, dot));
  field = std::string(tail.substr(dot + 1));
  return true;
}

}  // namespace

std::string AssetProblem::ToString() const {
  if (pointer.empty()) return file + ": " + reason;
  return file + ": " + pointer + ": " + reason;
}

// Problems met while the store is quiet are collected by whoever made it quiet.
class AssetStore::Quiet {
 public:
  explicit Quiet(AssetStore& store) : store_(store) { ++store_.quiet_; }
  ~Quiet() { --store_.quiet_; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  AssetStore& store_;
};

// ---- the store ----

AssetStore::AssetStore(std::filesystem::path root, const TypeRegistry& types, Log& log)
    : root_(std::move(root)), types_(types), log_(log) {
  RegisterLoader(kTemplateType, [](AssetStore& store, const std::string& path, std::string& err)
                                    -> std::shared_ptr<const void> {
    std::vector<AssetProblem> problems;
    TemplatePtr t = store.CompileTemplate(path, problems);
    if (!t && !problems.empty()) {
      // Every problem of a template compile is in its own file; the store adds the file name.
      const AssetProblem& p = problems.front();
      err = p.pointer.empty() ? p.reason : p.pointer + ": " + p.reason;
      if (problems.size() > 1) err += " (and " + std::to_string(problems.size() - 1) + " more)";
    }
    return t;
  });
  RegisterLoader(ProjectSettings::kAssetType, [](AssetStore& store, const std::string& path, std::string& err)
                                                   -> std::shared_ptr<const void> {
    const Json* doc = store.LoadJson(path);
    if (!doc) return nullptr;
    return ProjectSettings::FromJson(*doc, path, err);
  });
}

AssetStore::~AssetStore() = default;

std::filesystem::path AssetStore::FileOf(std::string_view path, std::string_view ext) const {
  std::string p(path);
  if (!HasExtension(p)) p += ext;
  return root_ / p;
}

void AssetStore::Report(const std::vector<AssetProblem>& problems) {
  if (quiet_ > 0) return;
  for (const auto& p : problems) log_.Error(p.ToString());
}

// ---- JSON ----

const Json* AssetStore::LoadJsonImpl(const std::string& path, AssetProblem& problem) {
  std::string normal, err;
  if (!NormalizePath(path, normal, err)) {
    problem = {path, "", err};
    return nullptr;
  }
  const std::string key = StripJson(normal);
  if (auto it = json_cache_.find(key); it != json_cache_.end()) return &it->second;

  problem = {key + ".json", "", ""};
  const fs::path file = root_ / problem.file;
  std::string text;
  switch (ReadWholeFile(file, text)) {
    case FileRead::kOk:
      break;
    case FileRead::kMissing:
      problem.reason = "no such asset";
      return nullptr;
    case FileRead::kFolder:
      problem.reason = "is a folder, not an asset";
      return nullptr;
    case FileRead::kUnreadable:
      problem.reason = "cannot be read";
      return nullptr;
  }
  Json doc;
  JsonReadError bad;
  if (!ReadJson(text, doc, bad)) {
    problem.pointer = bad.pointer;
    problem.reason = bad.reason;
    return nullptr;
  }
  if (!doc.is_object()) {
    problem.reason = "expected a JSON object naming its kind in \"type\"";
    return nullptr;
  }
  if (!doc.contains("type")) {
    problem.reason = "missing \"type\" (every JSON asset names its kind)";
    return nullptr;
  }
  if (!doc["type"].is_string()) {
    problem.pointer = "/type";
    problem.reason = "expected the name of a kind of asset (a string)";
    return nullptr;
  }
  return &json_cache_.emplace(key, std::move(doc)).first->second;
}

const Json* AssetStore::LoadJson(std::string_view path) {
  AssetProblem problem;
  const Json* doc = LoadJsonImpl(std::string(path), problem);
  if (!doc) Report({problem});
  return doc;
}

std::string AssetStore::SniffType(const std::filesystem::path& file, const std::string& path) {
  if (auto it = json_cache_.find(path); it != json_cache_.end()) return it->second["type"].get<std::string>();
  std::error_code ec;
  const auto stamp = fs::last_write_time(file, ec);
  if (auto it = sniffed_.find(path); it != sniffed_.end() && !ec && it->second.stamp == stamp) {
    return it->second.type;
  }
  std::string text;
  TypeSniffer sniffer;
  if (ReadFile(file, text)) {
    try {
      Json::sax_parse(text, &sniffer);
    } catch (const std::exception&) {
      sniffer.type.clear();
    }
  }
  sniffed_[path] = {stamp, sniffer.type};
  return sniffer.type;
}

std::vector<std::string> AssetStore::FindAll(std::string_view type, std::string_view under) {
  std::string folder(under);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  if (folder == ".") folder.clear();

  std::vector<std::string> out;
  auto consider = [&](const fs::path& file) {
    const std::string name = file.filename().string();
    if (name.empty() || name.front() == '.') return;
    const std::string rel = file.lexically_relative(root_).generic_string();
    const std::string ext = file.extension().string();
    std::string path, kind;
    if (ext == ".json") {
      path = StripJson(rel);
      kind = SniffType(file, path);
    } else if (auto it = extensions_.find(ext); it != extensions_.end()) {
      path = rel.substr(0, rel.size() - ext.size());
      kind = it->second;
    }
    if (kind.empty() || (!type.empty() && kind != type)) return;
    out.push_back(std::move(path));
  };

  std::error_code ec;
  fs::path base = root_;
  if (!folder.empty()) {
    std::string normal, err;
    if (!NormalizePath(folder, normal, err)) {
      if (quiet_ == 0) log_.Error("FindAll '" + folder + "': " + err);
      return out;
    }
    base = root_ / normal;
    // `under` may name one asset rather than a folder.
    const fs::path single = FileOf(normal);
    if (fs::is_regular_file(single, ec)) consider(single);
  }
  if (fs::is_directory(base, ec)) {
    fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      const std::string name = p.filename().string();
      if (!name.empty() && name.front() == '.') {
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file(ec)) consider(p);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// ---- typed assets ----

void AssetStore::RegisterLoader(std::string type, Loader loader) { loaders_[std::move(type)] = std::move(loader); }

void AssetStore::MapExtension(std::string ext, std::string type) {
  if (!ext.empty() && ext.front() != '.') ext.insert(ext.begin(), '.');
  extensions_[std::move(ext)] = std::move(type);
}

std::string AssetStore::FindFileFor(const std::string& path) const {
  std::error_code ec;
  if (fs::exists(root_ / path, ec)) return path;  // "Audio/pop.wav", or a folder (a video's frames)
  // "Audio/pop" names Audio/pop.wav: the kind's loader knows the extension, the store only
  // checks that something by that name is there.
  const fs::path file = root_ / path;
  const std::string stem = file.filename().string();
  std::string found;
  fs::directory_iterator it(file.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().stem().string() != stem || !it->is_regular_file(ec)) continue;
    const std::string rel = it->path().lexically_relative(root_).generic_string();
    if (found.empty() || rel < found) found = rel;
  }
  return found;
}

std::shared_ptr<const void> AssetStore::LoadTypedImpl(const std::string& type, const std::string& path,
                                                      AssetProblem& problem) {
  std::string normal, err;
  if (!NormalizePath(path, normal, err)) {
    problem = {path, "", err};
    return nullptr;
  }
  const std::string key_path = StripJson(normal);
  const std::string key = type + ":" + key_path;
  if (auto it = typed_cache_.find(key); it != typed_cache_.end()) return it->second;

  auto found = loaders_.find(type);
  if (found == loaders_.end()) {
    problem = {key_path, "", "no loader is registered for assets of type '" + type + "'"};
    return nullptr;
  }
  std::error_code ec;
  std::string file;  // what problems name
  if (fs::is_regular_file(root_ / (key_path + ".json"), ec)) {
    file = key_path + ".json";
    const Json* doc = LoadJsonImpl(key_path, problem);
    if (!doc) return nullptr;
    const std::string& kind = (*doc)["type"].get_ref<const std::string&>();
    if (kind != type) {
      problem = {file, "/type", "expected a " + type + " asset, found a " + kind};
      return nullptr;
    }
  } else {
    file = FindFileFor(key_path);
    if (file.empty()) {
      problem = {key_path, "", "no such asset"};
      return nullptr;
    }
  }

  // A copy: the loader may register loaders itself. Quiet: whatever the loader loads in turn
  // comes back in its error text, which is reported once, here.
  const Loader loader = found->second;
  std::shared_ptr<const void> asset;
  std::string e;
  {
    Quiet quiet(*this);
    try {
      asset = loader(*this, key_path, e);
    } catch (const std::exception& ex) {
      asset = nullptr;
      e = std::string("the ") + type + " loader failed: " + ex.what();
    } catch (...) {
      asset = nullptr;
      e = std::string("the ") + type + " loader failed";
    }
  }
  if (!asset) {
    if (e.rfind(file + ": ", 0) == 0) e.erase(0, file.size() + 2);
    problem = {file, "", e.empty() ? "cannot be loaded as " + type : e};
    if (e.size() > 1 && e.front() == '/') {
      const size_t colon = e.find(": ");
      if (colon != std::string::npos) {
        problem.pointer = e.substr(0, colon);
        problem.reason = e.substr(colon + 2);
      }
    }
    return nullptr;
  }
  typed_cache_.emplace(key, asset);
  typed_paths_[asset.get()] = key_path;
  return asset;
}

std::shared_ptr<const void> AssetStore::LoadTyped(const char* type, std::string_view path, std::string& err) {
  // Templates name their meshes and materials by path, so every build asks for the same paths
  // again: those are answered by the path as written, without normalising or building a key.
  auto by_type = typed_by_path_.find(std::string_view(type));
  if (by_type != typed_by_path_.end()) {
    if (auto it = by_type->second.find(path); it != by_type->second.end()) return it->second;
  }
  AssetProblem problem;
  auto asset = LoadTypedImpl(type, std::string(path), problem);
  if (!asset) {
    err = problem.ToString();
    Report({problem});
    return asset;
  }
  if (by_type == typed_by_path_.end()) by_type = typed_by_path_.emplace(type, decltype(by_type->second){}).first;
  by_type->second.emplace(std::string(path), asset);
  return asset;
}

std::string AssetStore::PathOf(const void* asset) const {
  auto it = typed_paths_.find(asset);
  return it == typed_paths_.end() ? std::string() : it->second;
}

void AssetStore::AddSettingsCheck(SettingsCheck check) { settings_checks_.push_back(std::move(check)); }

const ProjectSettings* AssetStore::projectSettings() {
  if (!settings_ && !settings_tried_) {
    settings_tried_ = true;
    settings_ = Load<ProjectSettings>(ProjectSettings::kPath);
  }
  return settings_.get();
}

// ---- compiling templates and scenes ----

struct AssetStore::Compiler {
  AssetStore& store;
  const std::string& file;
  std::vector<AssetProblem>& problems;

  void Add(const std::string& pointer, std::string reason) { problems.push_back({file, pointer, std::move(reason)}); }

  void Node(const Json& j, const std::string& ptr, TemplateNode& node, int depth) {
    node.pointer = ptr;
    if (!j.is_object()) {
      Add(ptr, "expected an object");
      return;
    }
    if (depth > kMaxObjectDepth) {
      Add(ptr, "objects nested more than " + std::to_string(kMaxObjectDepth) + " deep");
      return;
    }
    const bool nested = j.contains("template");
    for (const auto& [key, value] : j.items()) {
      static const std::set<std::string, std::less<>> kCommon{"name", "tag",      "layer", "active",
                                                              "position", "rotation", "scale"};
      if (kCommon.count(key)) continue;
      if (nested && (key == "template" || key == "fields")) continue;
      if (!nested && (key == "components" || key == "children")) continue;
      if (nested && (key == "components" || key == "children")) {
        Add(At(ptr, key), "a nested template cannot add " + key + "; change the template itself");
      } else {
        Add(At(ptr, key), nested ? "unknown key (a nested template takes template, fields, name, tag, layer, "
                                   "active, position, rotation, scale)"
                                 : "unknown key (an object takes name, tag, layer, active, position, rotation, "
                                   "scale, components, children)");
      }
    }

    if (j.contains("name")) {
      const Json& name = j["name"];
      if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
        Add(At(ptr, "name"), "expected a non-empty string");
      } else if (name.get_ref<const std::string&>().find('/') != std::string::npos) {
        Add(At(ptr, "name"), "a name cannot contain '/': reference paths are made of names");
      } else {
        node.name = name.get<std::string>();
      }
    } else if (!nested) {
      Add(ptr, "missing \"name\"");
    }
    if (j.contains("tag")) {
      const Json& tag = j["tag"];
      if (!tag.is_string()) {
        Add(At(ptr, "tag"), "expected a tag name (a string)");
      } else {
        const std::string& t = tag.get_ref<const std::string&>();
        // Without the settings no tag can be judged; their own fault is reported where they load.
        const ProjectSettings* settings = store.projectSettings();
        if (settings && !settings->HasTag(t)) {
          Add(At(ptr, "tag"), "tag '" + t + "' is not declared in ProjectSettings.json");
        } else {
          node.tag = t;
        }
      }
    }
    if (j.contains("layer")) {
      const Json& layer = j["layer"];
      if (!layer.is_string() || layer.get_ref<const std::string&>().empty()) {
        Add(At(ptr, "layer"), "expected a layer name (a string)");
      } else {
        node.layer = layer.get<std::string>();
      }
    }
    if (j.contains("active")) {
      if (!j["active"].is_boolean()) {
        Add(At(ptr, "active"), "expected true or false");
      } else {
        node.active = j["active"].get<bool>();
      }
    }
    for (auto [key, slot] : {std::pair{"position", &node.position}, std::pair{"rotation", &node.rotation},
                             std::pair{"scale", &node.scale}}) {
      if (!j.contains(key)) continue;
      Vec3 v;
      if (!ReadVec3(j[key], v)) {
        Add(At(ptr, key), std::string(key) == "rotation" ? "expected Euler degrees [x, y, z]" : "expected [x, y, z]");
      } else {
        *slot = v;
      }
    }

    if (nested) {
      Nested(j, ptr, node);
      return;
    }
    if (j.contains("components")) {
      const Json& list = j["components"];
      const std::string base = At(ptr, "components");
      if (!list.is_array()) {
        Add(base, "expected a list of components");
      } else {
        for (size_t i = 0; i < list.size(); ++i) Component(list[i], At(base, i), node);
      }
    }
    if (j.contains("children")) {
      const Json& list = j["children"];
      const std::string base = At(ptr, "children");
      if (!list.is_array()) {
        Add(base, "expected a list of objects");
      } else {
        node.children.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i) Node(list[i], At(base, i), node.children[i], depth + 1);
      }
    }
  }

  void Component(const Json& j, const std::string& ptr, TemplateNode& node) {
    if (!j.is_object()) {
      Add(ptr, "expected a component {\"type\": \"ClassName\", <field>: <value>...}");
      return;
    }
    if (!j.contains("type") || !j["type"].is_string()) {
      Add(At(ptr, "type"), "expected the component's class name");
      return;
    }
    const std::string& name = j["type"].get_ref<const std::string&>();
    const ComponentType* type = store.types_.Find(name);
    if (!type) {
      Add(At(ptr, "type"), "unknown component type '" + name + "'");
      return;
    }
    for (const auto& [key, value] : j.items()) {
      if (key != "type" && key != "fields" && !type->FindField(key)) {
        Add(At(ptr, key), "unknown field '" + key + "' of " + name + " (" + FieldNames(*type) + ")");
      }
    }
    // A field named like one of the entry's own keys (an Image's "type") is written inside
    // "fields": {...}; any other field may be written there too.
    const Json* boxed = nullptr;
    const std::string bptr = At(ptr, "fields");
    if (j.contains("fields")) {
      boxed = &j["fields"];
      if (!boxed->is_object()) {
        Add(bptr, "expected {\"<field>\": value, ...}");
        boxed = nullptr;
      } else {
        for (const auto& [key, value] : boxed->items()) {
          if (!type->FindField(key)) {
            Add(At(bptr, key), "unknown field '" + key + "' of " + name + " (" + FieldNames(*type) + ")");
          } else if (key != "type" && key != "fields" && j.contains(key)) {
            Add(At(bptr, key), "field '" + key + "' is also set outside \"fields\"");
          }
        }
      }
    }
    ComponentSpec entry;
    entry.type = type;
    for (const auto& field : type->fields) {
      if (field.name != "type" && field.name != "fields" && j.contains(field.name)) {
        entry.fields.push_back({&field, j[field.name], At(ptr, field.name)});
      } else if (boxed && boxed->contains(field.name)) {
        entry.fields.push_back({&field, (*boxed)[field.name], At(bptr, field.name)});
      }
    }
    node.components.push_back(std::move(entry));
  }

  void Nested(const Json& j, const std::string& ptr, TemplateNode& node) {
    const std::string tptr = At(ptr, "template");
    const Json& ref = j["template"];
    std::string path, err;
    if (!ref.is_string()) {
      Add(tptr, "expected the resource path of a template");
      return;
    }
    if (!NormalizePath(ref.get_ref<const std::string&>(), path, err)) {
      Add(tptr, err);
      return;
    }
    path = StripJson(path);
    auto& chain = store.compiling_;
    if (std::find(chain.begin(), chain.end(), path) != chain.end()) {
      std::string cycle;
      for (auto it = std::find(chain.begin(), chain.end(), path); it != chain.end(); ++it) cycle += *it + " -> ";
      Add(tptr, "nested templates form a cycle: " + cycle + path);
      return;
    }
    if (chain.size() >= kMaxTemplateNesting) {
      Add(tptr, "templates nested more than " + std::to_string(kMaxTemplateNesting) + " deep");
      return;
    }
    std::vector<AssetProblem> inner;
    node.nested = store.CompileTemplate(path, inner);
    if (!node.nested) {
      Add(tptr, "template '" + path + "' cannot be used: " + (inner.empty() ? "it is broken" : FirstProblem(inner, 0)));
      return;
    }
    if (!j.contains("fields")) return;
    const Json& fields = j["fields"];
    const std::string fptr = At(ptr, "fields");
    if (!fields.is_object()) {
      Add(fptr, "expected {\"<child path>/<Component>.<field>\": value, ...}");
      return;
    }
    for (const auto& [key, value] : fields.items()) {
      const std::string vptr = At(fptr, key);
      FieldOverride ov;
      std::string field;
      if (!SplitOverrideKey(key, ov.object_path, ov.component, field)) {
        Add(vptr, "expected a key \"<child path>/<Component>.<field>\" (or \"<Component>.<field>\" on the root)");
        continue;
      }
      const ComponentType* type = store.types_.Find(ov.component);
      if (!type) {
        Add(vptr, "unknown component type '" + ov.component + "'");
        continue;
      }
      const FieldInfo* info = type->FindField(field);
      if (!info) {
        Add(vptr, "unknown field '" + field + "' of " + ov.component + " (" + FieldNames(*type) + ")");
        continue;
      }
      ov.entry = {info, value, vptr};
      node.overrides.push_back(std::move(ov));
    }
  }
};

TemplatePtr AssetStore::CompileTemplate(const std::string& path_in, std::vector<AssetProblem>& problems) {
  std::string normal, err;
  if (!NormalizePath(path_in, normal, err)) {
    problems.push_back({path_in, "", err});
    return nullptr;
  }
  const std::string path = StripJson(normal);
  if (auto it = templates_.find(path); it != templates_.end()) return it->second;

  const std::string file = path + ".json";
  AssetProblem problem;
  const Json* doc = LoadJsonImpl(path, problem);
  if (!doc) {
    problems.push_back(problem);
    return nullptr;
  }
  const size_t before = problems.size();
  const std::string& kind = (*doc)["type"].get_ref<const std::string&>();
  if (kind != kTemplateType) {
    problems.push_back({file, "/type", "expected a Template, found a " + kind});
    return nullptr;
  }
  for (const auto& [key, value] : doc->items()) {
    if (key != "type" && key != "root") problems.push_back({file, At("", key), "unknown key (a template has type and root)"});
  }
  if (!doc->contains("root")) {
    problems.push_back({file, "", "missing \"root\" (the template's root object)"});
    return nullptr;
  }
  auto body = std::make_unique<TemplateBody>();
  body->path = path;
  body->file = file;
  body->roots.resize(1);
  compiling_.push_back(path);
  Compiler{*this, file, problems}.Node((*doc)["root"], "/root", body->roots[0], 0);
  compiling_.pop_back();
  if (problems.size() != before) return nullptr;
  auto t = std::make_shared<const Template>(std::move(body));
  templates_.emplace(path, t);
  return t;
}

TemplatePtr AssetStore::CompileScene(const std::string& path_in, std::vector<AssetProblem>& problems) {
  std::string normal, err;
  if (!NormalizePath(path_in, normal, err)) {
    problems.push_back({path_in, "", err});
    return nullptr;
  }
  const std::string path = StripJson(normal);
  // Scenes share the cache with templates under a key no resource path can have.
  const std::string key = "\n" + path;
  if (auto it = templates_.find(key); it != templates_.end()) return it->second;

  const std::string file = path + ".json";
  AssetProblem problem;
  const Json* doc = LoadJsonImpl(path, problem);
  if (!doc) {
    problems.push_back(problem);
    return nullptr;
  }
  const size_t before = problems.size();
  const std::string& kind = (*doc)["type"].get_ref<const std::string&>();
  if (kind != kSceneType) {
    problems.push_back({file, "/type", "expected a Scene, found a " + kind});
    return nullptr;
  }
  for (const auto& [k, value] : doc->items()) {
    if (k != "type" && k != "objects") problems.push_back({file, At("", k), "unknown key (a scene has type and objects)"});
  }
  const Json* objects = doc->contains("objects") ? &(*doc)["objects"] : nullptr;
  if (!objects || !objects->is_array()) {
    problems.push_back({file, "/objects", "expected the list of the scene's root objects"});
    return nullptr;
  }
  auto body = std::make_unique<TemplateBody>();
  body->path = path;
  body->file = file;
  body->scene = true;
  body->roots.resize(objects->size());
  Compiler compiler{*this, file, problems};
  for (size_t i = 0; i < objects->size(); ++i) compiler.Node((*objects)[i], At("/objects", i), body->roots[i], 0);
  if (problems.size() != before) return nullptr;
  auto t = std::make_shared<const Template>(std::move(body));
  templates_.emplace(key, t);
  return t;
}

// ---- building ----

struct AssetStore::Build {
  // Reference paths of one file: in a template from its root, in a scene from the root objects.
  class Scope final : public FieldContext {
   public:
    Scope(Build& build, bool scene) : build_(build), scene_(scene) {}
    GameObject* ResolveObject(std::string_view path) override {
      while (path.size() >= 2 && path.substr(0, 2) == "./") path.remove_prefix(2);
      if (!scene_) {
        if (!root) return nullptr;
        if (path.empty() || path == ".") return root;
        Transform* t = root->transform().Find(path);
        return t ? &t->gameObject() : nullptr;
      }
      const size_t slash = path.find('/');
      const std::string_view head = path.substr(0, slash);
      const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
      for (GameObject* g : roots) {
        if (!g || g->name() != head) continue;
        if (rest.empty()) return g;
        if (Transform* t = g->transform().Find(rest)) return &t->gameObject();
      }
      return nullptr;
    }
    AssetStore* assets() override { return &build_.store; }
    World* world() override { return &build_.world; }

    GameObject* root = nullptr;
    std::vector<GameObject*> roots;

   private:
    Build& build_;
    bool scene_;
  };

  struct Deferred {
    Ref<Component> component;
    const FieldSpec* entry;
    Scope* scope;
    const std::string* file;
  };

  AssetStore& store;
  World& world;
  std::vector<AssetProblem>& problems;
  std::deque<Scope> scopes;  // stable addresses: deferred fields point at them
  std::vector<Deferred> deferred;

  void Add(const std::string& file, const std::string& pointer, std::string reason) {
    problems.push_back({file, pointer, std::move(reason)});
  }

  void SetField(Component& c, const FieldSpec& entry, Scope& scope, const std::string& file) {
    std::string err;
    bool ok = false;
    try {
      ok = entry.field->set(c, entry.value, scope, err);
    } catch (const std::exception& e) {
      err = e.what();
    } catch (...) {
      err = "the field's setter failed";
    }
    if (!ok) Add(file, entry.pointer, err.empty() ? "invalid value for a " + entry.field->type_name + " field" : err);
  }

  void Field(Component& c, const FieldSpec& entry, Scope& scope, const std::string& file) {
    // References wait until every object of the instance exists.
    if (entry.field->is_reference) {
      deferred.push_back({Ref<Component>(&c), &entry, &scope, &file});
    } else {
      SetField(c, entry, scope, file);
    }
  }

  // Builds one object (and everything under it). `scope` is null for a template's root, which
  // opens the scope of its file.
  GameObject* Node(const TemplateNode& node, const std::string& file, Transform* parent, Scope* scope) {
    GameObject* g = nullptr;
    if (node.nested) {
      const TemplateBody& inner = node.nested->body();
      g = Node(inner.roots[0], inner.file, parent, nullptr);
      if (!scope) {
        scope = &scopes.emplace_back(*this, false);
        scope->root = g;
      }
      if (node.name) g->SetName(*node.name);
    } else {
      g = world.CreateUnborn(*node.name, parent);
      if (!scope) {
        scope = &scopes.emplace_back(*this, false);
        scope->root = g;
      }
    }
    if (node.tag) g->SetTag(*node.tag);
    if (node.layer) {
      const int layer = world.NameToLayer(*node.layer);
      if (layer < 0) {
        // As with tags: a layer is unknown only when the settings that declare layers loaded.
        if (store.projectSettings()) {
          Add(file, At(node.pointer, "layer"),
              "unknown layer '" + *node.layer + "' (declare it in ProjectSettings.json)");
        }
      } else {
        g->SetLayer(layer);
      }
    }
    if (node.active) g->SetActive(*node.active);
    Transform& t = g->transform();
    if (node.position) t.SetLocalPosition(*node.position);
    if (node.rotation) t.SetLocalRotation(Euler(*node.rotation));
    if (node.scale) t.SetLocalScale(*node.scale);

    if (node.nested) {
      for (const auto& ov : node.overrides) {
        Transform* target = ov.object_path.empty() ? &t : t.Find(ov.object_path);
        if (!target) {
          Add(file, ov.entry.pointer, "no object at '" + ov.object_path + "' in template '" + node.nested->name() + "'");
          continue;
        }
        Component* c = target->gameObject().GetComponentByName(ov.component);
        if (!c) {
          Add(file, ov.entry.pointer,
              "the object at '" + (ov.object_path.empty() ? "." : ov.object_path) + "' has no " + ov.component);
          continue;
        }
        Field(*c, ov.entry, *scope, file);
      }
      return g;
    }
    for (const auto& entry : node.components) {
      Component* c = g->AddComponent(entry.type->create());
      for (const auto& field : entry.fields) Field(*c, field, *scope, file);
    }
    for (const auto& child : node.children) Node(child, file, &t, scope);
    return g;
  }

  // Builds a template's root or a scene's roots, then resolves references. Nothing is born yet.
  std::vector<Ref<GameObject>> Body(const TemplateBody& body, Transform* parent) {
    std::vector<Ref<GameObject>> out;
    if (body.scene) {
      Scope& scope = scopes.emplace_back(*this, true);
      for (const auto& node : body.roots) {
        GameObject* g = Node(node, body.file, nullptr, &scope);
        scope.roots.push_back(g);
        out.emplace_back(g);
      }
    } else {
      out.emplace_back(Node(body.roots[0], body.file, parent, nullptr));
    }
    for (auto& d : deferred) {
      if (Component* c = d.component.get()) SetField(*c, *d.entry, *d.scope, *d.file);
    }
    deferred.clear();
    return out;
  }
};

GameObject* AssetStore::InstantiateImpl(World& world, const Template& tmpl, Transform* parent, const Vec3* position,
                                        const Quat* rotation) {
  const TemplateBody& body = tmpl.body();
  if (body.scene) {
    Report({{body.file, "", "is a scene; scenes are loaded, not instantiated"}});
    return nullptr;
  }
  if (parent && &parent->gameObject().world() != &world) {
    Report({{body.file, "", "cannot be instantiated under a parent that belongs to another world"}});
    return nullptr;
  }
  std::vector<AssetProblem> problems;
  Ref<GameObject> root;
  {
    Quiet quiet(*this);
    Build build{*this, world, problems, {}, {}};
    root = build.Body(body, parent).front();
  }
  if (!problems.empty()) {
    world.DestroyImmediate(root.get());
    Report(problems);
    return nullptr;
  }
  if (position) root->transform().SetPosition(*position);
  if (rotation) root->transform().SetRotation(*rotation);
  world.Birth(*root);
  return root.get();  // null if its own Awake destroyed it at once
}

GameObject* AssetStore::Instantiate(World& world, std::string_view path, Transform* parent) {
  std::vector<AssetProblem> problems;
  TemplatePtr t = CompileTemplate(std::string(path), problems);
  if (!t) {
    Report(problems);
    return nullptr;
  }
  return InstantiateImpl(world, *t, parent, nullptr, nullptr);
}

GameObject* AssetStore::Instantiate(World& world, std::string_view path, const Vec3& position, const Quat& rotation,
                                    Transform* parent) {
  std::vector<AssetProblem> problems;
  TemplatePtr t = CompileTemplate(std::string(path), problems);
  if (!t) {
    Report(problems);
    return nullptr;
  }
  return InstantiateImpl(world, *t, parent, &position, &rotation);
}

GameObject* AssetStore::Instantiate(World& world, const Template& tmpl, Transform* parent) {
  return InstantiateImpl(world, tmpl, parent, nullptr, nullptr);
}

GameObject* AssetStore::Instantiate(World& world, const Template& tmpl, const Vec3& position, const Quat& rotation,
                                    Transform* parent) {
  return InstantiateImpl(world, tmpl, parent, &position, &rotation);
}

bool AssetStore::BuildScene(World& world, std::string_view name) {
  std::vector<AssetProblem> problems;
  if (name.empty() || name.find('/') != std::string_view::npos) {
    Report({{std::string(name), "", "is not a scene name"}});
    return false;
  }
  TemplatePtr scene = CompileScene(std::string(kScenesFolder) + "/" + std::string(name), problems);
  if (!scene) {
    Report(problems);
    return false;
  }
  std::vector<Ref<GameObject>> roots;
  {
    Quiet quiet(*this);
    Build build{*this, world, problems, {}, {}};
    roots = build.Body(scene->body(), nullptr);
  }
  if (!problems.empty()) {
    for (auto& r : roots) world.DestroyImmediate(r.get());
    Report(problems);
    return false;
  }
  // An earlier root's Awake may destroy a later one; its Ref then reads as none.
  for (auto& r : roots) {
    if (GameObject* g = r.get()) world.Birth(*g);
  }
  return true;
}

// ---- checking everything ----

std::vector<AssetProblem> AssetStore::CheckAll(size_t* checked) {
  std::vector<AssetProblem> problems;
  size_t count = 0;
  Quiet quiet(*this);

  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(root_, ec)) {
    problems.push_back({root_.string(), "", "the assets folder does not exist"});
    if (checked) *checked = 0;
    return problems;
  }
  fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() == '.') {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) problems.push_back({root_.string(), "", "cannot be listed: " + ec.message()});
  std::sort(files.begin(), files.end());

  // Templates and scenes are built here and torn down unborn: no game callback runs.
  World scratch(log_);
  scratch.SetService<AssetStore>(this);
  if (const ProjectSettings* settings = projectSettings()) settings->ApplyTo(scratch);
  auto build = [&](const TemplatePtr& t) {
    if (!t) return;
    std::vector<AssetProblem> found;
    Build b{*this, scratch, found, {}, {}};
    for (auto& root : b.Body(t->body(), nullptr)) scratch.DestroyImmediate(root.get());
    problems.insert(problems.end(), found.begin(), found.end());
  };

  bool has_settings = false;
  for (const fs::path& file : files) {
    const std::string rel = file.lexically_relative(root_).generic_string();
    const std::string ext = file.extension().string();
    if (ext != ".json") {
      auto mapped = extensions_.find(ext);
      if (mapped == extensions_.end()) continue;  // read by whoever names it (a texture of a mesh)
      ++count;
      AssetProblem p;
      if (!LoadTypedImpl(mapped->second, rel, p)) problems.push_back(p);
      continue;
    }
    ++count;
    const std::string path = StripJson(rel);
    // Present but broken is reported as broken, not also as missing.
    const bool is_settings = path == ProjectSettings::kPath;
    has_settings = has_settings || is_settings;
    AssetProblem p;
    const Json* doc = LoadJsonImpl(path, p);
    if (!doc) {
      problems.push_back(p);
      continue;
    }
    const std::string kind = (*doc)["type"].get<std::string>();
    if (kind == kTemplateType) {
      build(CompileTemplate(path, problems));
    } else if (kind == kSceneType) {
      build(CompileScene(path, problems));
    } else if (loaders_.count(kind)) {
      if (!LoadTypedImpl(kind, path, p)) problems.push_back(p);
    } else {
      problems.push_back({rel, "/type", "unknown asset type '" + kind + "' (no loader is registered for it)"});
    }
    if (!is_settings) continue;
    if (const ProjectSettings* settings = projectSettings()) {
      for (const SettingsCheck& check : settings_checks_) {
        for (AssetProblem& problem : check(*settings)) {
          problem.file = rel;
          problems.push_back(std::move(problem));
        }
      }
      for (size_t i = 0; i < settings->scenes.size(); ++i) {
        const std::string scene = std::string(kScenesFolder) + "/" + settings->scenes[i];
        const fs::path scene_file = FileOf(scene);
        if (!fs::is_regular_file(scene_file, ec)) {
          problems.push_back({rel, At("/scenes", i), "no scene asset " + scene + ".json"});
        } else if (SniffType(scene_file, scene) != kSceneType) {
          problems.push_back({rel, At("/scenes", i), scene + ".json is not a Scene"});
        }
      }
    }
  }
  if (!has_settings) {
    problems.push_back({std::string(ProjectSettings::kPath) + ".json", "",
                        "missing: the project's layers, tags and scenes are declared there"});
  }
  if (checked) *checked = count;
  return problems;
}

// ---- scenes and shortcuts ----

bool AssetSceneSource::BuildScene(World& world, const std::string& name) { return store_.BuildScene(world, name); }

std::string AssetSceneSource::SceneNameAt(int index) const {
  const ProjectSettings* settings = store_.projectSettings();
  if (!settings || index < 0 || index >= static_cast<int>(settings->scenes.size())) return {};
  return settings->scenes[static_cast<size_t>(index)];
}

namespace {
AssetStore* StoreOf(World& world, std::string_view what) {
  AssetStore* store = world.Service<AssetStore>();
  if (!store) world.log().Error("Instantiate '" + std::string(what) + "': the world has no asset store");
  return store;
}
}  // namespace

GameObject* Instantiate(World& world, std::string_view path, Transform* parent) {
  AssetStore* store = StoreOf(world, path);
  return store ? store->Instantiate(world, path, parent) : nullptr;
}

GameObject* Instantiate(World& world, std::string_view path, const Vec3& position, const Quat& rotation,
                        Transform* parent) {
  AssetStore* store = StoreOf(world, path);
  return store ? store->Instantiate(world, path, position, rotation, parent) : nullptr;
}

GameObject* Instantiate(World& world, const Template& tmpl, Transform* parent) {
  AssetStore* store = StoreOf(world, tmpl.name());
  return store ? store->Instantiate(world, tmpl, parent) : nullptr;
}

GameObject* Instantiate(World& world, const Template& tmpl, const Vec3& position, const Quat& rotation,
                        Transform* parent) {
  AssetStore* store = StoreOf(world, tmpl.name());
  return store ? store->Instantiate(world, tmpl, position, rotation, parent) : nullptr;
}

}  // namespace ar
