// Moving objects between the named collision layers ("NonCol", "ColEndingCart"). A project
// without the layer keeps the object where it is and says so once per name.
#pragma once

#include <string_view>

namespace ar {
class GameObject;
}

void MoveToLayer(ar::GameObject& object, std::string_view layer_name);
