/*
 * Enters the interface's two script components in the caller's type registry.
 */
#include "ui/game_ui_types.h"

#include "engine/reflect.h"
#include "ui/Money_Display.h"
#include "ui/UI_Manager.h"

void RegisterUiTypes(ar::TypeRegistry& registry) {
  registry.Register<UI_Manager>();
  registry.Register<Money_Display>();
}
