// Placeholder until the tween library lands: enough for the world to own a manager.
#include "engine/tween.h"

namespace ar {

TweenManager::TweenManager(World& world) : world_(world) {}
TweenManager::~TweenManager() = default;
void TweenManager::Advance(float) {}
void TweenManager::KillAll() { tweens_.clear(); }

}  // namespace ar
namespace ar {
Tween::~Tween() = default;
bool Tween::TargetAlive() const { return true; }
bool Tween::Advance(float) { return false; }
}
