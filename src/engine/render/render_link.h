// How a scene component is known to the render system: the system keeps flat lists of the live
// renderers, lights, cameras and playing effects, so a frame never walks the whole scene. Each
// listed component holds one of these; the system fills it in and clears it.
// Depends on: nothing.
#pragma once

namespace ar {

class RenderSystem;

struct RenderLink {
  RenderSystem* system = nullptr;
  int slot = -1;
  bool linked() const { return slot >= 0; }
};

}  // namespace ar
