// Reading assets ahead of their first use while a scene the player only waits behind is up (the
// splash): each frame of that scene lists one folder or loads a few assets into the store's
// caches, so what the next scene builds first finds them read, compiled and made. The work is a
// list of kinds and folders, taken in order; it stops for good once another scene is up, and
// whatever it did not reach loads on demand as before. Only the caches change: a broken asset is
// left for its first real use to report.
// Depends on: assets.h, world.h. Main thread only; never blocks a frame for more than its share.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/assets.h"
#include "engine/world.h"

namespace ar {

class AssetWarmup final : public WorldSystem {
 public:
  struct Step {
    std::string type;    // a kind of asset ("Mesh", "Template")
    std::string folder;  // under the assets root; "" for all of them
    // Assets of this step a frame; 0 for the warmup's own share. Big assets (a stage's layout)
    // take a frame's share each.
    size_t per_frame = 0;
    // Asked when the folder is listed: the one of its assets to load before the others (the
    // stage the saved progress opens on), or "" for listing order. Not in the listing: ignored.
    std::function<std::string()> first;
  };

  // Loads at most `per_frame` assets a frame unless a step says otherwise (a folder's listing is
  // a frame's work by itself), while the world's active scene is `scene`.
  // `then` is called once a frame after the last step, until it returns true (not once another
  // scene is up): more waiting-scene work of the caller's own.
  AssetWarmup(World& world, AssetStore& store, std::string scene, std::vector<Step> steps, size_t per_frame,
              std::function<bool()> then = {});
  ~AssetWarmup() override;
  AssetWarmup(const AssetWarmup&) = delete;
  AssetWarmup& operator=(const AssetWarmup&) = delete;

  void EndFrame() override;

  // Every step listed and every asset it found loaded (or tried), and `then` done.
  bool done() const { return done_; }
  size_t loaded() const { return loaded_; }

 private:
  World& world_;
  AssetStore& store_;
  std::string scene_;
  std::vector<Step> steps_;
  size_t per_frame_;
  std::function<bool()> then_;
  size_t step_ = 0;                  // the step whose assets are being loaded
  bool listed_ = false;              // `pending_` holds that step's listing
  std::vector<std::string> pending_;  // its assets, in listing order
  size_t next_ = 0;                   // the next of them to load
  size_t loaded_ = 0;
  bool done_ = false;
};

}  // namespace ar
