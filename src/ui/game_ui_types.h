// Registration of the interface's script components with the field registry, so the game scene
// can name them and the automation interface can read their fields and call their operations.
#pragma once

namespace ar {
class TypeRegistry;
}

// Global on purpose, like every game script; the engine's own ar::RegisterUiTypes registers the
// widgets. Callers inside namespace ar must spell this one ::RegisterUiTypes.
void RegisterUiTypes(ar::TypeRegistry& registry);
