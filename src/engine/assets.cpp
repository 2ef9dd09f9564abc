// The asset store: JSON parsing with file/pointer errors, the folder scan, typed loaders and the
// project settings. Templates are compiled in assets_compile.cpp and built in assets_build.cpp.
// Depends on: assets_internal.h, reflect.h, world.h, project_settings.h, json_read.h, file_read.h.
// Main thread only. Must never crash on a broken asset.
#include "engine/assets.h"

#include <algorithm>
#include <system_error>

#include "engine/assets_internal.h"
#include "engine/file_read.h"
#include "engine/json_read.h"

namespace ar {

namespace fs = std::filesystem;

Template::Template(std::unique_ptr<const detail::TemplateBody> body) : body_(std::move(body)) {}
// Out of line because the header only forward-declares the body, and destroying it needs the
// complete type.
Template::~Template() = default;
const std::string& Template::name() const { return body_->path; }
const std::string& Template::file() const { return body_->file; }

namespace assets_detail {

// Checks a path without repairing it: "Mesh//Apple" is refused, not shortened. `out` is written on
// success only, and is then the same text as `in`.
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
  // The bound is inclusive so that a trailing slash is caught: "Mesh/" gives "Mesh" and then an
  // empty part at position 5.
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

}  // namespace assets_detail

namespace {

using assets_detail::kTemplateType;
using assets_detail::NormalizePath;
using assets_detail::StripJson;

// The last segment names a file kind ("Audio/pop.wav").
bool HasExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  // A dot that opens the segment does not count, and dots in folder names were cut off above, so
  // "v1.2/Apple" has no extension.
  return dot != std::string_view::npos && dot > 0;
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
    // Returning false stops the parser, so the text after the kind's name is not parsed.
    if (at_type_) {
      type = s;
      return false;
    }
    return true;
  }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(); }
  bool key(string_t& k) override {
    // Depth 1 is the inside of the outermost object; a "type" key in a nested component sits
    // deeper and is passed over.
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

// Folds missing, folder and unreadable into one false, which is enough for sniffing. LoadJsonImpl
// calls ReadWholeFile itself to tell them apart.
bool ReadFile(const fs::path& file, std::string& text) { return ReadWholeFile(file, text) == FileRead::kOk; }

}  // namespace

std::string AssetProblem::ToString() const {
  if (pointer.empty()) return file + ": " + reason;
  return file + ": " + pointer + ": " + reason;
}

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
      // Written as "pointer: reason" because LoadTypedImpl splits that form again. With three
      // problems, the first is given in full and " (and 2 more)" follows.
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

// Joins without checking the path, so callers normalise first where it matters. "UI/Money_Popup"
// becomes UI/Money_Popup.json under the root, while "Audio/pop.wav" stays as it is.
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
  // The cache key carries no ".json"; SniffType looks documents up by the same form.
  const std::string key = StripJson(normal);
  if (auto it = json_cache_.find(key); it != json_cache_.end()) return &it->second;

  // Set before the outcome is known, so a filled-in file name does not mean failure. Callers must
  // test the returned pointer.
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
  // These three checks are what lets SniffType and LoadTypedImpl read "type" from a cached
  // document as a string without testing it again.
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
  // Map nodes do not move, so the pointer stays good while more documents are added.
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
  // An earlier answer counts only if the file's time can be read and has not changed, so an edited
  // file is sniffed again. A document already parsed is answered above, whatever the file's time.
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
  // An empty type is remembered too, so a broken file is not read again on each listing until its
  // time changes.
  sniffed_[path] = {stamp, sniffer.type};
  return sniffer.type;
}

std::vector<std::string> AssetStore::FindAll(std::string_view type, std::string_view under) {
  // Trailing slashes and "." are taken off first because NormalizePath would refuse them; "Mesh/"
  // lists Mesh, and "." lists the whole root.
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
    // A file of no known kind is dropped even when `type` is empty and matches every kind.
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
    // Both can apply: with Stage.json beside a folder Stage, "Stage" gives that asset and the
    // folder's contents.
    if (fs::is_regular_file(single, ec)) consider(single);
  }
  if (fs::is_directory(base, ec)) {
    fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec);
    // A failing directory step sets ec and ends the walk without throwing; what was found before
    // it is still returned.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      const std::string name = p.filename().string();
      if (!name.empty() && name.front() == '.') {
        // Skipping the entry alone would still walk into a hidden folder, so its recursion is
        // turned off as well.
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file(ec)) consider(p);
    }
  }
  // Directory order is unspecified, so sorting makes listings repeatable. Duplicates arise when
  // two files share a path once the extension is gone, such as pop.wav and pop.ogg mapped to one
  // kind.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// ---- typed assets ----

void AssetStore::RegisterLoader(std::string type, Loader loader) { loaders_[std::move(type)] = std::move(loader); }

void AssetStore::MapExtension(std::string ext, std::string type) {
  // FindAll looks up file.extension(), which includes the dot, so "wav" has to be stored as ".wav"
  // to match.
  if (!ext.empty() && ext.front() != '.') ext.insert(ext.begin(), '.');
  extensions_[std::move(ext)] = std::move(type);
}

std::string AssetStore::FindFileFor(const std::string& path) const {
  std::error_code ec;
  if (fs::exists(root_ / path, ec)) return path;  // "Audio/pop.wav", or a folder (a video's frames)
  // "Audio/pop" names Audio/pop.wav: the kind's loader knows the extension, the store only
  // checks that something by that name is there.
  const fs::path file = root_ / path;
  // The whole last segment of the request is compared with each file's stem. A parent folder that
  // cannot be opened sets ec, and the result is "".
  const std::string stem = file.filename().string();
  std::string found;
  fs::directory_iterator it(file.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().stem().string() != stem || !it->is_regular_file(ec)) continue;
    const std::string rel = it->path().lexically_relative(root_).generic_string();
    // Takes the smallest path, so the choice does not hang on directory order: of pop.wav and
    // pop.ogg, pop.ogg is returned.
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
  // The kind is part of the key, so one path loaded as two kinds has two entries.
  const std::string key = type + ":" + key_path;
  if (auto it = typed_cache_.find(key); it != typed_cache_.end()) return it->second;

  auto found = loaders_.find(type);
  if (found == loaders_.end()) {
    problem = {key_path, "", "no loader is registered for assets of type '" + type + "'"};
    return nullptr;
  }
  std::error_code ec;
  std::string file;  // what problems name
  // JSON comes first: if both Audio/pop.json and Audio/pop.wav exist, the JSON file is used and
  // must be of the kind asked for.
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
    // An exception from a loader becomes an ordinary problem, so one bad asset does not unwind
    // through the caller.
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
    // ToString puts the file name in front, so a loader error that already starts with it would
    // show it twice.
    if (e.rfind(file + ": ", 0) == 0) e.erase(0, file.size() + 2);
    problem = {file, "", e.empty() ? "cannot be loaded as " + type : e};
    // Splits "/root/name: expected a string" into the pointer "/root/name" and the reason
    // "expected a string". Text that does not start with '/' stays whole as the reason.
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
  // Keyed by bare address, which works because typed_cache_ keeps the asset alive and its address
  // cannot be reused meanwhile.
  typed_paths_[asset.get()] = key_path;
  return asset;
}

// Tries the cheapest answer first: the kind by its name's address, then the kind by its text, then
// the path as written, and last LoadTypedImpl, which normalises the path. Only successes are
// stored, so a broken asset is tried and reported again on each request.
std::shared_ptr<const void> AssetStore::LoadTyped(const char* type, std::string_view path, std::string& err) {
  // Templates name their meshes and materials by path, so every build asks for the same paths
  // again: those are answered by the path as written, without normalising or building a key.
  ByPath* by_type = nullptr;
  for (const RecentKind& k : recent_kinds_) {
    // Compares addresses, not text. The same name at another address just misses here and is found
    // by the look-up below.
    if (k.type == type) by_type = k.paths;
  }
  if (!by_type) {
    if (auto found = typed_by_path_.find(std::string_view(type)); found != typed_by_path_.end()) {
      by_type = &found->second;
      RememberKind(type, by_type);
    }
  }
  if (by_type) {
    if (auto it = by_type->find(path); it != by_type->end()) return it->second;
  }
  AssetProblem problem;
  auto asset = LoadTypedImpl(type, std::string(path), problem);
  if (!asset) {
    err = problem.ToString();
    Report({problem});
    return asset;
  }
  if (!by_type) {
    // Loading may have asked for other assets of this kind and made the entry already; emplace
    // then returns that one.
    by_type = &typed_by_path_.emplace(type, ByPath{}).first->second;
    RememberKind(type, by_type);
  }
  // Keyed by the spelling used, so two spellings of one path get an entry each, both holding the
  // same asset.
  by_type->emplace(std::string(path), asset);
  return asset;
}

// Overwrites the entries in turn: a fifth kind takes the place of the first, however recently that
// one was asked for.
void AssetStore::RememberKind(const char* type, ByPath* paths) {
  recent_kinds_[next_recent_] = {type, paths};
  next_recent_ = (next_recent_ + 1) % recent_kinds_.size();
}

bool AssetStore::Prepare(std::string_view type, std::string_view path) {
  Quiet quiet(*this);
  std::string err;
  // Only a kind with a loader can load at all; its registered name is the one LoadTyped may keep.
  auto loader = loaders_.find(type);
  if (loader == loaders_.end()) return false;
  // Passes the map key's own characters, which stay put as long as the loader is registered;
  // `type` may be a short-lived view without a terminating zero. The error text is dropped.
  return LoadTyped(loader->first.c_str(), path, err) != nullptr;
}

std::string AssetStore::PathOf(const void* asset) const {
  auto it = typed_paths_.find(asset);
  return it == typed_paths_.end() ? std::string() : it->second;
}

void AssetStore::AddSettingsCheck(SettingsCheck check) { settings_checks_.push_back(std::move(check)); }

const ProjectSettings* AssetStore::projectSettings() {
  if (!settings_ && !settings_tried_) {
    // Set before loading, so a failure is not retried or logged again, and a call made during the
    // load gets null instead of loading once more.
    settings_tried_ = true;
    settings_ = Load<ProjectSettings>(ProjectSettings::kPath);
  }
  return settings_.get();
}

}  // namespace ar
