#include "game/Test_Manager.h"

#include "engine/input.h"
#include "engine/world.h"

using namespace ar;

void Test_Manager::Reflect(FieldTable<Test_Manager>&) {}

void Test_Manager::Awake() { world().time().SetTargetFrameRate(60); }

void Test_Manager::Update() {
  // The load itself happens at the end of the frame, so whatever else reacts to the same Escape
  // (the stage rebuild of the capture controls) finishes first and is then thrown away with the
  // scene.
  if (world().input().GetKeyDown(Key::Escape)) world().LoadScene(world().activeSceneName());
}
