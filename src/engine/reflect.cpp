/*
 * Looks up component types, fields and methods by name, describes them as JSON, and builds hints
 * to add to error messages. NearNames ranks candidates with Distance and DidYouMean words the
 * result, while NameMissingReference goes from a thrown error back to the field holding the failed
 * Ref. A lookup that finds nothing returns null, and a hint with nothing to say is an empty
 * string.
 */
#include "engine/reflect.h"

#include <algorithm>
#include <cctype>

#include "engine/world.h"

namespace ar {

namespace detail {

// Accepts a bare string, {"ref": "path"}, null or {"ref": null}. The null forms leave `path` as it
// was, so look at `is_null` before using it; {"ref": 5} falls through to the error.
bool RefPath(const Json& j, std::string& path, bool& is_null, std::string& err) {
  is_null = false;
  if (j.is_null()) {
    is_null = true;
    return true;
  }
  if (j.is_string()) {
    path = j.get<std::string>();
    return true;
  }
  if (j.is_object() && j.contains("ref")) {
    if (j["ref"].is_null()) {
      is_null = true;
      return true;
    }
    if (j["ref"].is_string()) {
      path = j["ref"].get<std::string>();
      return true;
    }
  }
  err = "expected a reference {\"ref\": \"path\"}";
  return false;
}

std::string PathOf(const GameObject& object) {
  std::string path = object.name();
  for (const Transform* t = object.transform().parent(); t; t = t->parent()) {
    path = t->gameObject().name() + "/" + path;
  }
  return path;
}

}  // namespace detail

const FieldInfo* ComponentType::FindField(std::string_view field) const {
  for (const auto& f : fields) {
    if (f.name == field) return &f;
  }
  return nullptr;
}

const MethodInfo* ComponentType::FindMethod(std::string_view method) const {
  for (const auto& m : methods) {
    if (m.name == method) return &m;
  }
  return nullptr;
}

const ComponentType* TypeRegistry::Find(std::string_view name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second.get();
}

Json ComponentType::Describe(const FieldInfo& f) {
  Json out{{"name", f.name}, {"type", f.type_name}};
  if (!f.values.empty()) out["values"] = f.values;
  if (!f.range.is_null()) out["range"] = f.range;
  return out;
}

Json ComponentType::Describe() const {
  Json fs = Json::array();
  for (const FieldInfo& f : fields) fs.push_back(Describe(f));
  Json ms = Json::array();
  for (const MethodInfo& m : methods) ms.push_back(Json{{"name", m.name}, {"args", m.arg_types}});
  return Json{{"class", name}, {"fields", fs}, {"operations", ms}};
}

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edits (insert, delete, replace) between two short names, case ignored.
size_t Distance(const std::string& a, const std::string& b) {
  // One row of the edit table is enough: after round i, row[j] is the distance from the first i
  // letters of `a` to the first j of `b`. `diag` keeps the previous round's row[j - 1], which has
  // been overwritten by then.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> NearNames(std::string_view wanted, const std::vector<std::string>& candidates, size_t most) {
  const std::string w = Lower(wanted.substr(0, 200));
  std::vector<std::pair<size_t, std::string>> near;
  // An empty text is found inside every candidate and would match them all.
  if (w.empty()) return {};
  for (const std::string& c : candidates) {
    const std::string l = Lower(c);
    size_t score;
    // A candidate of one or two letters does not match merely by occurring in a longer wanted
    // name.
    if (l.find(w) != std::string::npos || (l.size() >= 3 && w.find(l) != std::string::npos)) {
      score = 0;  // one holds the other: "Show" and "ShowRewarded"
    } else {
      // Swapped neighbours cost two edits ("form" and "from"), which the floor of two lets
      // through; twelve letters allow three.
      const size_t d = Distance(w, l);
      // An edit for every four letters, at least two: typos and swapped letters, not other words.
      if (d > std::max<size_t>(2, w.size() / 4)) continue;
      score = d;
    }
    near.emplace_back(score, c);
  }
  // Stable, so equal scores keep the candidates' order; sorting before the cut to `most` keeps the
  // closest.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (size_t i = 0; i < near.size() && i < most; ++i) out.push_back(near[i].second);
  return out;
}

// Starts with a space or is empty, so it can be appended to a message as it is.
std::string DidYouMean(std::string_view wanted, const std::vector<std::string>& candidates) {
  const std::vector<std::string> near = NearNames(wanted, candidates);
  if (near.empty()) return "";
  std::string out = " (did you mean ";
  for (size_t i = 0; i < near.size(); ++i) out += (i ? ", " : "") + near[i];
  return out + "?)";
}

std::string NameMissingReference(const Component& owner, const std::exception& error) {
  const auto* missing = dynamic_cast<const MissingReferenceError*>(&error);
  if (!missing || !missing->ref()) return "";
  const TypeRegistry* types = owner.world().Service<TypeRegistry>();
  if (!types) return "";
  // The search covers the owner's whole object, so the field named may belong to a sibling
  // component.
  for (const auto& c : owner.gameObject().components()) {
    const ComponentType* type = types->Find(c->TypeName());
    if (!type) continue;
    for (const FieldInfo& f : type->fields) {
      if (!f.holds) continue;
      // A result of -2 moves on to the next field, zero or more is printed as an index, and any
      // other names the field alone: 2 gives "Turret.targets[2]".
      const int at = f.holds(*c, missing->ref());
      if (at == -2) continue;
      std::string name = type->name + "." + f.name;
      if (at >= 0) name += "[" + std::to_string(at) + "]";
      return " (" + name + (missing->destroyed() ? " names a destroyed object)" : " is not set)");
    }
  }
  return "";
}

std::vector<std::string> TypeRegistry::Names() const {
  std::vector<std::string> out;
  for (const auto& [name, type] : types_) out.push_back(name);
  return out;
}

}  // namespace ar
