// The in-game ad unit: starts the in-game ad SDK (ads on surfaces inside the 3D scene) with the
// camera that draws the scene and the player's consent state, read once at construction.
#pragma once

namespace ar {
class Camera;
}

namespace Tarvik {

class Adverty {
 public:
  explicit Adverty(ar::Camera* mainCamera);
  virtual ~Adverty() = default;
  Adverty(const Adverty&) = delete;
  Adverty& operator=(const Adverty&) = delete;

  // Nothing in the program calls it.
  virtual void Dispose();
};

}  // namespace Tarvik
