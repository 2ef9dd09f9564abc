// Keyboard controls for staging and recording play: single key presses change the stage, the
// wallet, the time scale, the floor's colour scheme, the camera and whether the interface shows.
// Only the keyboard reaches it (typed text and the Escape key), so touch play never triggers it.
// A frame acts only when exactly one character was typed in it; two keys in one frame do nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/object.h"
#include "engine/reflect.h"
#include "engine/ref.h"
#include "engine/render/draw_list.h"
#include "engine/render/material.h"

class Player_Move;

class TestComtroller final : public ar::Component {
  AR_COMPONENT(TestComtroller)
 public:
  ar::Ref<ar::GameObject> MainCanvas;
  ar::Ref<ar::GameObject> CPI_StopPos;
  ar::MaterialPtr Floor_Mat;
  ar::MaterialPtr Line_Mat;
  // One floor texture and one line colour source per colour scheme, the same number of each.
  std::vector<ar::TexturePtr> Floor_Textur;
  std::vector<ar::MaterialPtr> Line_Color;
  int32_t Color_num = 0;
  bool isReverse = false;
  // [0] the normal camera rig, [1] the reversed one.
  std::vector<ar::Ref<ar::GameObject>> Cam;
  ar::Ref<Player_Move> _player;

  // Floor texture and line colours of scheme Color_num.
  void Change_Color();

  void Start() override;
  void Update() override;

 private:
  Player_Move& Runner();
  void Act(char key);
  void ShowCam(int index, bool on);
};
