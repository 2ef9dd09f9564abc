// The one place where every component class and asset loader joins the program. A template can
// only name a class registered here.
#include "app/app.h"
#include "app/demo/demo_components.h"
#include "app/demo/window_demo.h"
#include "engine/engine_types.h"
#include "game/game_types.h"
#include "toolkit/toolkit.h"
#include "ui/game_ui_types.h"

namespace ar::app {

void RegisterTypes(TypeRegistry& types) {
  RegisterEngineTypes(types);
  Tarvik::Toolkit::RegisterComponents(types);
  RegisterGameTypes(types);
  // The game's interface scripts; the engine's widgets of the same function name came above.
  ::RegisterUiTypes(types);
  demo::RegisterDemoTypes(types);
  demo::RegisterWindowDemoTypes(types);
}

void RegisterLoaders(AssetStore& store) {
  RegisterEngineLoaders(store);
  Tarvik::Toolkit::RegisterLoaders(store);
}

}  // namespace ar::app
