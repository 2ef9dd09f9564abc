#include "engine/reflect.h"

namespace ar {

namespace detail {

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

std::vector<std::string> TypeRegistry::Names() const {
  std::vector<std::string> out;
  for (const auto& [name, type] : types_) out.push_back(name);
  return out;
}

}  // namespace ar
