// The field registry: each component class registers its public fields (and the operations the
// automation interface may call) once, under the names the game's scripts use. That one table
// serves template loading, reading and writing fields by name, and error messages.
//
//   class Player_Move : public ar::Component {
//     AR_COMPONENT(Player_Move)
//    public:
//     float Move_Speed = 10;
//   };
//   void Player_Move::Reflect(ar::FieldTable<Player_Move>& t) {
//     t.Field("Move_Speed", &Player_Move::Move_Speed);
//     t.Method("SetStage", &Player_Move::SetStage);
//   }
//   registry.Register<Player_Move>();
//
// Values cross the table as JSON: numbers, strings, booleans, [x, y, z] vectors, [r, g, b, a]
// colours, enumerations by name (numbers accepted), references as {"ref": "path/in/template"}
// (or a plain path string), lists as arrays.
// Depends on: object.h, nlohmann-json. Main thread only. Registration happens at start-up; the
// registry is read-only afterwards.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/object.h"

namespace ar {

using Json = nlohmann::json;

class AssetStore;

// What a field setter may need besides the value: a way to find objects named by path (inside
// the template being built, or in the scene for automation) and the asset store.
class FieldContext {
 public:
  virtual ~FieldContext() = default;
  virtual GameObject* ResolveObject(std::string_view path) = 0;
  virtual AssetStore* assets() { return nullptr; }
  virtual World* world() { return nullptr; }
};

// ---- enumerations by name ----

template <typename E>
struct EnumNames;  // specialise with: static constexpr std::array<const char*, N> names{...};

#define AR_ENUM_NAMES(Enum, ...)                                        \
  template <>                                                           \
  struct ar::EnumNames<Enum> {                                          \
    static constexpr auto names = std::to_array<const char*>({__VA_ARGS__}); \
  }

template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::names; };

// ---- codecs: how one C++ type crosses the table ----

template <typename T, typename = void>
struct FieldCodec;  // primary left undefined: an unsupported field type fails at compile time

template <typename T>
struct FieldCodec<T, std::enable_if_t<std::is_same_v<T, bool>>> {
  static const char* Name() { return "bool"; }
  static Json Get(const T& v) { return v; }
  static bool Set(T& v, const Json& j, FieldContext&, std::string& err) {
    if (j.is_boolean()) { v = j.get<bool>(); return true; }
    if (j.is_number_integer()) { v = j.get<long long>() != 0; return true; }
    err = "expected a boolean";
    return false;
  }
};

template <typename T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static const char* Name() { return "int"; }
  static Json Get(const T& v) { return v; }
  // A value the field cannot hold is an authoring fault, not a number to wrap round: 1e10 in an
  // int field would otherwise load as 1410065408.
  static bool Set(T& v, const Json& j, FieldContext&, std::string& err) {
    if (j.is_number_unsigned()) {
      const auto u = j.get<unsigned long long>();
      if (std::in_range<T>(u)) { v = static_cast<T>(u); return true; }
    } else if (j.is_number_integer()) {
      const auto i = j.get<long long>();
      if (std::in_range<T>(i)) { v = static_cast<T>(i); return true; }
    } else if (j.is_number_float()) {
      // Range first: converting a double the type cannot hold is undefined.
      const double d = j.get<double>();
      using L = std::numeric_limits<T>;
      if (d >= static_cast<double>(L::min()) && d < std::ldexp(1.0, L::digits) && d == std::trunc(d)) {
        v = static_cast<T>(d);
        return true;
      }
    }
    err = "expected an integer";
    if (j.is_number()) {
      err += " from " + std::to_string(std::numeric_limits<T>::min()) + " to " + std::to_string(std::numeric_limits<T>::max());
    }
    return false;
  }
};

template <typename T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static const char* Name() { return "float"; }
  static Json Get(const T& v) { return v; }
  static bool Set(T& v, const Json& j, FieldContext&, std::string& err) {
    if (j.is_number()) {
      const double d = j.get<double>();
      if (std::abs(d) <= static_cast<double>(std::numeric_limits<T>::max())) { v = static_cast<T>(d); return true; }
      err = std::string("expected a number a ") + Name() + " can hold";
      return false;
    }
    err = "expected a number";
    return false;
  }
};

template <>
struct FieldCodec<std::string> {
  static const char* Name() { return "string"; }
  static Json Get(const std::string& v) { return v; }
  static bool Set(std::string& v, const Json& j, FieldContext&, std::string& err) {
    if (j.is_string()) { v = j.get<std::string>(); return true; }
    err = "expected a string";
    return false;
  }
};

namespace detail {
template <int N>
bool FloatArray(const Json& j, float* out, std::string& err, const char* what) {
  if (!j.is_array() || j.size() != N) {
    err = std::string("expected ") + what;
    return false;
  }
  for (int i = 0; i < N; ++i) {
    if (!j[static_cast<size_t>(i)].is_number()) {
      err = std::string("expected ") + what;
      return false;
    }
    out[i] = j[static_cast<size_t>(i)].get<float>();
  }
  return true;
}
}  // namespace detail

template <>
struct FieldCodec<Vec2> {
  static const char* Name() { return "vector2"; }
  static Json Get(const Vec2& v) { return Json::array({v.x, v.y}); }
  static bool Set(Vec2& v, const Json& j, FieldContext&, std::string& err) {
    return detail::FloatArray<2>(j, &v.x, err, "[x, y]");
  }
};

template <>
struct FieldCodec<Vec3> {
  static const char* Name() { return "vector3"; }
  static Json Get(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }
  static bool Set(Vec3& v, const Json& j, FieldContext&, std::string& err) {
    return detail::FloatArray<3>(j, &v.x, err, "[x, y, z]");
  }
};

template <>
struct FieldCodec<Color> {
  static const char* Name() { return "color"; }
  static Json Get(const Color& c) { return Json::array({c.r, c.g, c.b, c.a}); }
  static bool Set(Color& c, const Json& j, FieldContext&, std::string& err) {
    if (j.is_array() && j.size() == 3) {
      float v[3];
      if (!detail::FloatArray<3>(j, v, err, "[r, g, b] or [r, g, b, a]")) return false;
      c = {v[0], v[1], v[2], 1};
      return true;
    }
    return detail::FloatArray<4>(j, &c.r, err, "[r, g, b] or [r, g, b, a]");
  }
};

template <NamedEnum E>
struct FieldCodec<E> {
  static const char* Name() { return "enum"; }
  static Json Get(const E& v) {
    const auto i = static_cast<size_t>(v);
    if (i < EnumNames<E>::names.size()) return EnumNames<E>::names[i];
    return static_cast<long long>(v);
  }
  static bool Set(E& v, const Json& j, FieldContext&, std::string& err) {
    // A number names the value at that place in the list; one past the list names nothing.
    if (j.is_number_integer() && j.get<long long>() >= 0 &&
        static_cast<unsigned long long>(j.get<long long>()) < EnumNames<E>::names.size()) {
      v = static_cast<E>(j.get<long long>());
      return true;
    }
    if (j.is_string()) {
      const auto s = j.get<std::string>();
      for (size_t i = 0; i < EnumNames<E>::names.size(); ++i) {
        if (s == EnumNames<E>::names[i]) {
          v = static_cast<E>(i);
          return true;
        }
      }
    }
    err = "expected one of:";
    for (const char* n : EnumNames<E>::names) err += std::string(" ") + n;
    return false;
  }
};

namespace detail {
// A reference is written {"ref": "path"}, a plain "path" string, or null.
bool RefPath(const Json& j, std::string& path, bool& is_null, std::string& err);
std::string PathOf(const GameObject& object);
}  // namespace detail

template <>
struct FieldCodec<Ref<GameObject>> {
  static const char* Name() { return "object reference"; }
  static Json Get(const Ref<GameObject>& r) {
    return r ? Json{{"ref", detail::PathOf(*r)}} : Json(nullptr);
  }
  static bool Set(Ref<GameObject>& r, const Json& j, FieldContext& ctx, std::string& err) {
    std::string path;
    bool is_null = false;
    if (!detail::RefPath(j, path, is_null, err)) return false;
    if (is_null) { r = nullptr; return true; }
    GameObject* g = ctx.ResolveObject(path);
    if (!g) { err = "no object at path '" + path + "'"; return false; }
    r = g;
    return true;
  }
};

template <typename T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
  static const char* Name() { return "component reference"; }
  static Json Get(const Ref<T>& r) {
    return r ? Json{{"ref", detail::PathOf(r->gameObject())}} : Json(nullptr);
  }
  static bool Set(Ref<T>& r, const Json& j, FieldContext& ctx, std::string& err) {
    std::string path;
    bool is_null = false;
    if (!detail::RefPath(j, path, is_null, err)) return false;
    if (is_null) { r = nullptr; return true; }
    GameObject* g = ctx.ResolveObject(path);
    if (!g) { err = "no object at path '" + path + "'"; return false; }
    T* c = g->GetComponent<T>();
    if (!c) { err = "the object at '" + path + "' has no such component"; return false; }
    r = c;
    return true;
  }
};

// Assets (meshes, materials, clips...) are named by resource path. A class is an asset type when
// it has `static constexpr const char* kAssetType`. The loader is defined in assets.h, which every
// file that registers such a field includes.
template <typename T>
concept AssetType = requires { T::kAssetType; };

template <typename T>
std::shared_ptr<const T> LoadAssetFor(FieldContext& ctx, const std::string& path, std::string& err);
template <typename T>
std::string AssetPathOf(const std::shared_ptr<const T>& asset);

template <AssetType T>
struct FieldCodec<std::shared_ptr<const T>> {
  static const char* Name() { return T::kAssetType; }
  static Json Get(const std::shared_ptr<const T>& v) { return v ? Json(AssetPathOf<T>(v)) : Json(nullptr); }
  static bool Set(std::shared_ptr<const T>& v, const Json& j, FieldContext& ctx, std::string& err) {
    if (j.is_null()) {
      v = nullptr;
      return true;
    }
    if (!j.is_string()) {
      err = std::string("expected the path of a ") + T::kAssetType + " asset";
      return false;
    }
    auto loaded = LoadAssetFor<T>(ctx, j.get_ref<const std::string&>(), err);
    if (!loaded) return false;
    v = std::move(loaded);
    return true;
  }
};

template <typename T>
struct FieldCodec<std::vector<T>> {
  static const char* Name() { return "list"; }
  static Json Get(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(FieldCodec<T>::Get(e));
    return out;
  }
  static bool Set(std::vector<T>& v, const Json& j, FieldContext& ctx, std::string& err) {
    if (!j.is_array()) { err = "expected a list"; return false; }
    std::vector<T> out(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      if (!FieldCodec<T>::Set(out[i], j[i], ctx, err)) {
        err = "item " + std::to_string(i) + ": " + err;
        return false;
      }
    }
    v = std::move(out);
    return true;
  }
};

// ---- the table ----

struct FieldInfo {
  std::string name;
  std::string type_name;
  // References are resolved after every object of a template exists.
  bool is_reference = false;
  // What describes the field beyond its type: an enumeration's names in order, an integer's
  // [lowest, highest].
  std::vector<std::string> values;
  Json range;
  std::function<Json(const Component&)> get;
  std::function<bool(Component&, const Json&, FieldContext&, std::string&)> set;
  // Reference fields held as members: whether the Ref at `at` is this field (-1) or item i of
  // it (i), else -2. Lets a missing-reference failure name the field it came from.
  std::function<int(const Component&, const void* at)> holds;
};

namespace detail {
template <typename V>
void DescribeValues(FieldInfo& f) {
  if constexpr (NamedEnum<V>) {
    for (const char* n : EnumNames<V>::names) f.values.emplace_back(n);
  } else if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool>) {
    f.range = Json::array({std::numeric_limits<V>::min(), std::numeric_limits<V>::max()});
  }
}
}  // namespace detail

struct MethodInfo {
  std::string name;
  size_t arity = 0;
  std::vector<std::string> arg_types;
  std::function<Json(Component&, const Json& args, FieldContext&, std::string& err)> call;
};

template <typename T>
struct IsReference : std::false_type {};
template <typename T>
struct IsReference<Ref<T>> : std::true_type {};
template <typename T>
struct IsReference<std::vector<Ref<T>>> : std::true_type {};

class ComponentType {
 public:
  std::string name;
  std::function<std::unique_ptr<Component>()> create;
  std::vector<FieldInfo> fields;
  std::vector<MethodInfo> methods;

  const FieldInfo* FindField(std::string_view field) const;
  const MethodInfo* FindMethod(std::string_view method) const;
  // The field's name and type, with its enumeration names or integer range when it has them.
  static Json Describe(const FieldInfo& field);
  // Every field and operation, for the automation interface's `describe`.
  Json Describe() const;
};

// Names among `candidates` close to `wanted` (an edit or two apart, the same but for case, or one
// containing the other), nearest first; for "no such X" messages.
std::vector<std::string> NearNames(std::string_view wanted, const std::vector<std::string>& candidates,
                                   size_t most = 5);
// " (did you mean A, B?)" for NearNames, or "" when none is near.
std::string DidYouMean(std::string_view wanted, const std::vector<std::string>& candidates);

// When `error` is a missing reference raised by one of the registered reference fields of a
// component on `owner`'s object, " (Class.Field is not set)" or " (Class.Field[i] ...)"; else "".
// Needs the registry as the world's TypeRegistry service.
std::string NameMissingReference(const Component& owner, const std::exception& error);

template <typename C>
class FieldTable {
 public:
  explicit FieldTable(ComponentType& type) : type_(type) {}

  template <typename V>
  FieldTable& Field(std::string name, V C::*member) {
    FieldInfo f;
    f.name = std::move(name);
    f.type_name = FieldCodec<V>::Name();
    f.is_reference = IsReference<V>::value;
    detail::DescribeValues<V>(f);
    f.get = [member](const Component& c) { return FieldCodec<V>::Get(static_cast<const C&>(c).*member); };
    f.set = [member](Component& c, const Json& j, FieldContext& ctx, std::string& err) {
      return FieldCodec<V>::Set(static_cast<C&>(c).*member, j, ctx, err);
    };
    if constexpr (IsReference<V>::value) {
      f.holds = [member](const Component& c, const void* at) -> int {
        const V& v = static_cast<const C&>(c).*member;
        if constexpr (requires { v.size(); }) {
          for (size_t i = 0; i < v.size(); ++i) {
            if (static_cast<const void*>(&v[i]) == at) return static_cast<int>(i);
          }
          return -2;
        } else {
          return static_cast<const void*>(&v) == at ? -1 : -2;
        }
      };
    }
    type_.fields.push_back(std::move(f));
    return *this;
  }

  // A field reached through accessors (an engine property such as a text's string).
  template <typename V>
  FieldTable& Property(std::string name, std::function<V(const C&)> get, std::function<void(C&, const V&)> set) {
    FieldInfo f;
    f.name = std::move(name);
    f.type_name = FieldCodec<V>::Name();
    f.is_reference = IsReference<V>::value;
    detail::DescribeValues<V>(f);
    f.get = [get](const Component& c) { return FieldCodec<V>::Get(get(static_cast<const C&>(c))); };
    f.set = [get, set](Component& c, const Json& j, FieldContext& ctx, std::string& err) {
      V v = get(static_cast<const C&>(c));
      if (!FieldCodec<V>::Set(v, j, ctx, err)) return false;
      set(static_cast<C&>(c), v);
      return true;
    };
    type_.fields.push_back(std::move(f));
    return *this;
  }

  template <typename R, typename... Args>
  FieldTable& Method(std::string name, R (C::*fn)(Args...)) {
    MethodInfo m;
    m.name = std::move(name);
    m.arity = sizeof...(Args);
    m.arg_types = {FieldCodec<std::decay_t<Args>>::Name()...};
    m.call = [fn](Component& c, const Json& args, FieldContext& ctx, std::string& err) -> Json {
      return Invoke(static_cast<C&>(c), fn, args, ctx, err, std::index_sequence_for<Args...>{});
    };
    type_.methods.push_back(std::move(m));
    return *this;
  }

 private:
  template <typename R, typename... Args, size_t... I>
  static Json Invoke(C& c, R (C::*fn)(Args...), const Json& args, FieldContext& ctx, std::string& err,
                     std::index_sequence<I...>) {
    if (!args.is_array() || args.size() != sizeof...(Args)) {
      err = "expected " + std::to_string(sizeof...(Args)) + " argument(s)";
      return nullptr;
    }
    std::tuple<std::decay_t<Args>...> values;
    bool ok = true;
    ((ok = ok && FieldCodec<std::decay_t<Args>>::Set(std::get<I>(values), args[I], ctx, err)), ...);
    if (!ok) return nullptr;
    if constexpr (std::is_void_v<R>) {
      (c.*fn)(std::get<I>(values)...);
      return nullptr;
    } else {
      return FieldCodec<std::decay_t<R>>::Get((c.*fn)(std::get<I>(values)...));
    }
  }

  ComponentType& type_;
};

class TypeRegistry {
 public:
  template <typename C>
  void Register() {
    auto type = std::make_unique<ComponentType>();
    type->name = C::kTypeName;
    type->create = [] { return MakeComponent<C>(); };
    FieldTable<C> table(*type);
    C::Reflect(table);
    types_[type->name] = std::move(type);
  }
  const ComponentType* Find(std::string_view name) const;
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> types_;
};

// Declares the registered name and the field table of a component class.
#define AR_COMPONENT(Class)                                              \
 public:                                                                 \
  static constexpr const char* kTypeName = #Class;                       \
  const char* TypeName() const override { return kTypeName; }            \
  static void Reflect(::ar::FieldTable<Class>& table);                   \
                                                                         \
 private:

}  // namespace ar
