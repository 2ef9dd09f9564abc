/*
 * Spreads asset loading over the frames of one scene, driven by the world's calls to EndFrame.
 * Each step takes one frame to list its assets and then one or more to load them; after the last
 * step the caller's function is polled.
 */
#include "engine/asset_warmup.h"

#include <algorithm>
#include <utility>

namespace ar {

AssetWarmup::AssetWarmup(World& world, AssetStore& store, std::string scene, std::vector<Step> steps, size_t per_frame,
                         std::function<bool()> then)
    : world_(world),
      store_(store),
      scene_(std::move(scene)),
      steps_(std::move(steps)),
      per_frame_(std::max<size_t>(1, per_frame)),
      then_(std::move(then)) {
  done_ = steps_.empty() && !then_;
  world_.AddSystem(this);
}

AssetWarmup::~AssetWarmup() { world_.RemoveSystem(this); }

void AssetWarmup::EndFrame() {
  if (done_) return;
  // Once the player is past the waiting scene its frames are the game's; what is left loads on demand.
  if (world_.activeSceneName() != scene_) {
    // An empty name means no scene is up yet: wait instead of stopping.
    if (!world_.activeSceneName().empty()) {
      done_ = true;
      then_ = nullptr;  // with whatever it holds
    }
    return;
  }
  if (step_ == steps_.size()) {
    done_ = !then_ || then_();
    if (done_) then_ = nullptr;
    return;
  }
  const Step& step = steps_[step_];
  if (!listed_) {
    pending_ = store_.FindAll(step.type, step.folder);
    if (step.first) {
      auto it = std::find(pending_.begin(), pending_.end(), step.first());
      // Moves one asset to the front and keeps the rest in order: a, b, c with c first becomes c,
      // a, b.
      if (it != pending_.end()) std::rotate(pending_.begin(), it, it + 1);
    }
    next_ = 0;
    listed_ = true;
    return;
  }
  const size_t share = step.per_frame ? step.per_frame : per_frame_;
  for (size_t n = 0; n < share && next_ < pending_.size(); ++n, ++next_) {
    store_.Prepare(step.type, pending_[next_]);
    // Counts failed loads too.
    ++loaded_;
  }
  if (next_ < pending_.size()) return;
  listed_ = false;
  pending_.clear();
  // With a `then_` left, later frames take the branch for step_ == steps_.size().
  done_ = ++step_ == steps_.size() && !then_;
}

}  // namespace ar
