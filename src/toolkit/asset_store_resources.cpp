// Kept apart from toolkit.cpp so that code which never reads the asset store does not link it.
#include "engine/assets.h"
#include "engine/ui/graphic.h"
#include "engine/ui/video_player.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

std::vector<std::string> AssetStoreResources::FindAll(std::string_view type, std::string_view under) {
  return store_.FindAll(type, under);
}

const Json* AssetStoreResources::LoadJson(std::string_view path) { return store_.LoadJson(path); }

std::shared_ptr<const ar::VideoClip> AssetStoreResources::LoadVideoClip(std::string_view path) {
  std::string err;
  auto clip = store_.Load<ar::VideoClip>(path, &err);
  if (!clip) store_.log().Error("Video clip '" + std::string(path) + "': " + (err.empty() ? "cannot be loaded" : err));
  return clip;
}

}  // namespace Tarvik

namespace Tarvik {

std::shared_ptr<const ar::Sprite> AssetStoreResources::LoadSprite(std::string_view path) {
  std::string err;
  auto sprite = store_.Load<ar::Sprite>(path, &err);
  if (!sprite) store_.log().Error("Sprite '" + std::string(path) + "': " + (err.empty() ? "cannot be loaded" : err));
  return sprite;
}

}  // namespace Tarvik
