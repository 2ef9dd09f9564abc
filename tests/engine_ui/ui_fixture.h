// Shared set-up for the interface tests: a world on the fixed clock with a UI system, scripted
// pointer input, and builders for canvases, rectangles, images, texts and buttons.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"

namespace ar::test {

using test_support::TempDir;

struct RectSpec {
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 position{0, 0};
  Vec2 size{100, 100};
};

class UiTest : public ::testing::Test {
 protected:
  UiTest() : capture_(log_), world_(log_), ui_(world_) {
    log_.SetEchoToStderr(false);
    world_.SetInputSource(&input_);
  }

  GameObject* MakeCanvas(const std::string& name = "Canvas", int sorting = 0) {
    GameObject* g = world_.CreateGameObject(name);
    g->AddComponent<RectTransform>();
    g->AddComponent<Canvas>()->sortingOrder = sorting;
    return g;
  }

  GameObject* MakeRect(GameObject* parent, const std::string& name, const RectSpec& s = {}) {
    GameObject* g = world_.CreateGameObject(name, &parent->transform());
    auto* rt = g->AddComponent<RectTransform>();
    rt->anchorMin = s.anchorMin;
    rt->anchorMax = s.anchorMax;
    rt->pivot = s.pivot;
    rt->sizeDelta = s.size;
    rt->SetAnchoredPosition(s.position);
    return g;
  }

  Image* ImageOn(GameObject* parent, const std::string& name, const RectSpec& s = {}, Color c = Color::White()) {
    auto* img = MakeRect(parent, name, s)->AddComponent<Image>();
    img->color = c;
    return img;
  }

  Button* ButtonOn(GameObject* parent, const std::string& name, const RectSpec& s = {}, int* clicks = nullptr) {
    GameObject* g = MakeRect(parent, name, s);
    g->AddComponent<Image>();
    auto* b = g->AddComponent<Button>();
    if (clicks) b->onClick.AddListener([clicks] { ++*clicks; });
    return b;
  }

  // Reference pixels (the pointer's space: origin bottom left, y up).
  void Tap(Vec2 p) {
    input_.PointerDown(p);
    input_.PointerUp(p);
    world_.Frame();
  }
  // The centre of a rectangle as the pointer would touch it.
  Vec2 CenterOf(const GameObject* g) {
    ui_.Layout();
    return ui_.ScreenToReference(g->GetComponent<RectTransform>()->screenRect().center());
  }

  Log log_;
  CaptureSink capture_;
  World world_;
  UiSystem ui_;
  ScriptedInput input_;
};

inline void ExpectRect(const Rect& got, const Rect& want, float tol = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.width, want.width, tol);
  EXPECT_NEAR(got.height, want.height, tol);
}

}  // namespace ar::test
