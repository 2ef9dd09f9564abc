/*
 * Connects the interface to the engine's two start-up registries: component types go into the type
 * registry, and loaders for textures, sprites, fonts and video clips go into the asset store. Each
 * loader turns an asset path into a file or JSON through the store it is given, decodes it, and
 * returns null with the reason in err when that fails.
 */
#include "engine/ui/ui_types.h"

#include "engine/assets.h"
#include "engine/file_read.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/font.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image_file.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/video_player.h"

namespace ar {

void RegisterUiTypes(TypeRegistry& registry) {
  registry.Register<RectTransform>();
  registry.Register<Canvas>();
  registry.Register<CanvasGroup>();
  registry.Register<Image>();
  registry.Register<RawImage>();
  registry.Register<Text>();
  registry.Register<Button>();
  registry.Register<Slider>();
  registry.Register<EventTrigger>();
  registry.Register<VideoPlayer>();
}

void RegisterUiLoaders(AssetStore& store) {
  // Non-JSON assets are named with their extension: "UI/Icons/Coin.png". PNGs are not mapped for
  // check-assets: video frames are PNGs too and decoding them all would make the check slow.
  store.MapExtension(".ttf", Font::kAssetType);
  // Handed over as a full file path, because Font receives no store here through which it could
  // look the asset up.
  Font::SetDefaultFile(store.FileOf(Font::kDefaultAsset, ".ttf").string());
  store.RegisterLoader(Texture2D::kAssetType,
                       [](AssetStore& s, const std::string& path, std::string& err) -> std::shared_ptr<const void> {
                         std::vector<uint8_t> bytes;
                         if (!ReadFileBytes(s.FileOf(path, ".png"), bytes, err)) return nullptr;
                         return DecodeTexture(bytes.data(), bytes.size(), path, err);
                       });
  store.RegisterLoader(Sprite::kAssetType,
                       [](AssetStore& s, const std::string& path, std::string& err) -> std::shared_ptr<const void> {
                         // Through the texture cache, so a PNG used as both is decoded once.
                         auto tex = s.Load<Texture2D>(path, &err);
                         // Load was given err, so the texture's own failure reason is what the
                         // caller sees.
                         if (!tex) return nullptr;
                         return MakeSprite(std::move(tex), path);
                       });
  store.RegisterLoader(Font::kAssetType,
                       [](AssetStore& s, const std::string& path, std::string& err) -> std::shared_ptr<const void> {
                         std::vector<uint8_t> bytes;
                         if (!ReadFileBytes(s.FileOf(path, ".ttf"), bytes, err)) return nullptr;
                         return Font::FromMemory(bytes, path, err);
                       });
  store.RegisterLoader(VideoClip::kAssetType,
                       [](AssetStore& s, const std::string& path, std::string& err) -> std::shared_ptr<const void> {
                         const Json* j = s.LoadJson(path);
                         if (!j) {
                           err = "cannot read the video clip asset";
                           return nullptr;
                         }
                         // The clip's frame folder is relative to the folder its JSON lies in: for
                         // assets/Video/Promo_Sample.json that is assets/Video, and the frames
                         // value "Promo_Sample" makes it assets/Video/Promo_Sample.
                         return VideoClip::FromJson(*j, s.FileOf(path).parent_path(), path, err);
                       });
}

}  // namespace ar
