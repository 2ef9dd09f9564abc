#include "game/Stage_Look.h"

#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/world.h"
#include "game/Game_Manager.h"

using namespace ar;

void Stage_Look::Reflect(FieldTable<Stage_Look>& t) {
  t.Field("Light_Color", &Stage_Look::Light_Color)
      .Field("Light_Intensity", &Stage_Look::Light_Intensity)
      .Field("Ambient_Color", &Stage_Look::Ambient_Color)
      .Field("Sky_Color", &Stage_Look::Sky_Color)
      .Field("Floor_Color", &Stage_Look::Floor_Color)
      .Field("Floor_Tiling", &Stage_Look::Floor_Tiling)
      .Method("Apply", &Stage_Look::Apply);
}

void Stage_Look::OnEnable() { Apply(); }

void Stage_Look::Apply() {
  // The scene's one light (the renderer lights with the first one it has).
  if (Light* sun = world().FindObjectOfType<Light>(true)) {
    sun->color = Light_Color;
    sun->intensity = Light_Intensity;
    sun->ambientColor = Ambient_Color;
  }
  // Every rig, live or waiting for its turn, so a switch of camera keeps the sky.
  for (Camera* cam : world().FindObjectsOfType<Camera>(true)) cam->backgroundColor = Sky_Color;
  Game_Manager* gm = Game_Manager::instance.get();
  if (gm && gm->Tiling_Mat) {
    gm->Tiling_Mat->color = Floor_Color;
    // Only the scale: the game manager owns the offset it scrolls.
    gm->Tiling_Mat->SetTextureScale("_MainTex", Floor_Tiling);
  }
}
