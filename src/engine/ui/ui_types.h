// Start-up registration of the interface's component types (field registry) and asset loaders
// ("Sprite" and "Texture" from PNG and "Font" from TTF, named with their extension:
// "UI/Icons/Coin.png"; "VideoClip", a JSON asset naming a folder of PNG frames).
// Depends on: reflect.h, assets.h. Called once from RegisterEngineTypes.
#pragma once

namespace ar {

class TypeRegistry;
class AssetStore;

void RegisterUiTypes(TypeRegistry& registry);
void RegisterUiLoaders(AssetStore& store);

}  // namespace ar
