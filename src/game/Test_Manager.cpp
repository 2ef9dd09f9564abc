#include "game/Test_Manager.h"

#include "engine/input.h"
#include "engine/world.h"
#include "game/Interface_Link.h"

using namespace ar;

void Test_Manager::Reflect(FieldTable<Test_Manager>&) {}

void Test_Manager::Awake() { world().time().SetTargetFrameRate(60); }

void Test_Manager::Update() {
  // The load itself happens at the end of the frame, so whatever else reacts to the same Escape
  // (the stage rebuild of the capture controls) finishes first and is then thrown away with the
  // scene.
  if (!world().input().GetKeyDown(Key::Escape)) return;
  // The reload throws away a result panel still on screen; its payout and save come first.
  InterfaceSettleResult();
  world().LoadScene(world().activeSceneName());
}
