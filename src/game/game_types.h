// Registration of the game's script components (run core and stage objects) with the field
// registry, so templates and the automation interface can name them.
#pragma once

namespace ar {
class TypeRegistry;
}

// Call once at start-up, after the engine's types and before any template is loaded.
void RegisterGameTypes(ar::TypeRegistry& registry);
