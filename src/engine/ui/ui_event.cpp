/*
 * Reads, writes and runs calls that are bound by object, component and method name. Set checks a
 * call against a type registry as it is read and keeps the method it found; Invoke uses that
 * result, or looks the method up itself when Set had no registry. InvokePersistentCalls runs a
 * list and logs each failure under the owner's name.
 */
#include "engine/ui/ui_event.h"

#include "engine/assets.h"
#include "engine/world.h"

namespace ar {

namespace {

// A loading context's own asset store wins, then the world's registry service, then the world's
// asset store. Null means that no names can be checked.
const TypeRegistry* RegistryOf(FieldContext* ctx, World* world) {
  if (ctx && ctx->assets()) return &ctx->assets()->types();
  if (!world && ctx) world = ctx->world();
  if (!world) return nullptr;
  if (const auto* r = world->Service<TypeRegistry>()) return r;
  if (const auto* store = world->Service<AssetStore>()) return &store->types();
  return nullptr;
}

// Writes out only on success. The argument count must match exactly: two arguments for a method of
// arity 0 are refused here, before anything is called.
bool Resolve(const PersistentCall& c, const TypeRegistry& registry, const MethodInfo*& out, std::string& err) {
  const ComponentType* type = registry.Find(c.component);
  if (!type) {
    err = "no component type '" + c.component + "'";
    return false;
  }
  const MethodInfo* m = type->FindMethod(c.method);
  if (!m) {
    err = "component '" + c.component + "' has no method '" + c.method + "'";
    return false;
  }
  if (m->arity != c.args.size()) {
    err = c.component + "." + c.method + " takes " + std::to_string(m->arity) + " argument(s), " +
          std::to_string(c.args.size()) + " given";
    return false;
  }
  out = m;
  return true;
}

// Arguments of a bound call may name scene objects by path.
class SceneContext final : public FieldContext {
 public:
  explicit SceneContext(World& world) : world_(world) {}
  GameObject* ResolveObject(std::string_view path) override { return world_.Find(path); }
  AssetStore* assets() override { return world_.Service<AssetStore>(); }
  World* world() override { return &world_; }

 private:
  World& world_;
};

}  // namespace

Json FieldCodec<PersistentCall>::Get(const PersistentCall& c) {
  return Json{{"target", FieldCodec<Ref<GameObject>>::Get(c.target)},
              {"component", c.component},
              {"method", c.method},
              {"args", c.args}};
}

bool FieldCodec<PersistentCall>::Set(PersistentCall& c, const Json& j, FieldContext& ctx, std::string& err) {
  if (!j.is_object()) {
    err = "expected {\"target\": path, \"component\": name, \"method\": name}";
    return false;
  }
  // Filled as a local and moved into c at the end, so a failed read leaves c as it was.
  PersistentCall out;
  if (!j.contains("target") || !FieldCodec<Ref<GameObject>>::Set(out.target, j["target"], ctx, err)) {
    if (err.empty()) err = "a bound call needs a \"target\" object";
    err = "target: " + err;
    return false;
  }
  if (!j.contains("component") || !j["component"].is_string() || !j.contains("method") || !j["method"].is_string()) {
    err = "a bound call needs \"component\" and \"method\" names";
    return false;
  }
  out.component = j["component"].get<std::string>();
  out.method = j["method"].get<std::string>();
  if (j.contains("args")) {
    if (!j["args"].is_array()) {
      err = "\"args\" must be a list";
      return false;
    }
    out.args = j["args"];
  }
  // With no registry the call is accepted unchecked and resolved stays null, which sends Invoke
  // down its own lookup.
  if (const TypeRegistry* registry = RegistryOf(&ctx, nullptr)) {
    if (!Resolve(out, *registry, out.resolved, err)) return false;
  }
  c = std::move(out);
  return true;
}

bool PersistentCall::Invoke(World& world, std::string& err) const {
  GameObject* g = target.get();
  if (!g) {
    err = "its target object is gone";
    return false;
  }
  Component* comp = g->GetComponentByName(component);
  if (!comp) {
    err = "'" + g->name() + "' has no " + component + " component";
    return false;
  }
  // A late lookup lands in this local and not in resolved, since Invoke is const; such a call is
  // looked up again each time.
  const MethodInfo* m = resolved;
  if (!m) {
    const TypeRegistry* registry = RegistryOf(nullptr, &world);
    if (!registry) {
      err = "no type registry to find " + component + "." + method;
      return false;
    }
    if (!Resolve(*this, *registry, m, err)) return false;
  }
  SceneContext ctx(world);
  world.Guard(*comp, method.c_str(), [&] { m->call(*comp, args, ctx, err); });
  // Success is judged by err alone, so the caller must pass it in empty.
  return err.empty();
}

void InvokePersistentCalls(World& world, const std::vector<PersistentCall>& calls, const char* owner) {
  for (const auto& c : calls) {
    // A new string for each call keeps one failure from marking the next call as failed.
    std::string err;
    if (!c.Invoke(world, err)) {
      world.log().Error(std::string("'") + owner + "': bound call " + c.component + "." + c.method + " failed: " + err);
    }
  }
}

}  // namespace ar
