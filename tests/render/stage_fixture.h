// A full stage as the game builds it, for the draw-call budget test and the render benchmark:
// 2,000 products on shelves along the aisle, 30 carts in a train, 40 obstacles, the floor, the
// runner, a follow camera and the sun. Built straight from primitives (no asset files).
#pragma once

#include <memory>
#include <vector>

#include "engine/render/animator.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/primitives.h"
#include "engine/world.h"

namespace ar::stage {

struct Counts {
  int products = 2000;
  int carts = 30;
  int obstacles = 40;
};

inline GameObject* Solid(World& w, const char* name, Transform* parent, const MeshPtr& mesh, const MaterialPtr& mat,
                         const Vec3& pos, const Vec3& scale = Vec3(1), bool shadow = false) {
  GameObject* g = w.CreateGameObject(name, parent);
  g->transform().SetLocalPosition(pos);
  g->transform().SetLocalScale(scale);
  g->AddComponent<MeshFilter>()->sharedMesh = mesh;
  auto* r = g->AddComponent<MeshRenderer>();
  r->sharedMaterial = mat;
  r->castShadows = shadow;
  return g;
}

// Everything the stage needs, kept alive by the caller for as long as the world draws it.
struct Stage {
  std::vector<MeshPtr> meshes;
  std::vector<MaterialPtr> materials;
  GameObject* camera = nullptr;
  GameObject* runner = nullptr;
};

inline Stage Build(World& w, const Counts& n = {}) {
  Stage s;
  auto mat = [&](Color c, bool transparent = false) {
    auto m = std::make_shared<Material>("Stage", c);
    m->transparent = transparent;
    s.materials.push_back(m);
    return m;
  };
  // Product kinds: one mesh each, three colourways each (colour is per instance).
  const std::vector<MeshPtr> product_meshes = {
      primitives::Sphere(0.15f, 12, 8), primitives::Cylinder(0.12f, 0.3f, 12), primitives::Box({0.25f, 0.3f, 0.2f}),
      primitives::Capsule(0.08f, 0.3f, 10, 3), primitives::Cone(0.12f, 0.3f, 12), primitives::Torus(0.12f, 0.05f, 16, 8)};
  const std::vector<MaterialPtr> product_colours = {mat({0.9f, 0.2f, 0.2f, 1}), mat({0.2f, 0.7f, 0.3f, 1}),
                                                    mat({0.95f, 0.8f, 0.2f, 1})};
  const MeshPtr board = primitives::Box({1, 0.05f, 0.6f});
  const MeshPtr floor = primitives::Plane({12, 400}, 1, {6, 200});
  const MeshPtr cart_basket = primitives::RoundedBox({0.9f, 0.5f, 1.2f}, 0.05f, 2);
  const MeshPtr wheel = primitives::Cylinder(0.1f, 0.06f, 12);
  const MeshPtr handle = primitives::Capsule(0.03f, 0.8f, 8, 2);
  const MeshPtr obstacle_kinds[3] = {primitives::Cone(0.3f, 0.8f, 16), primitives::Box({1.2f, 0.6f, 0.3f}),
                                     primitives::Cylinder(0.35f, 1.0f, 16)};
  s.meshes = product_meshes;
  s.meshes.insert(s.meshes.end(), {board, floor, cart_basket, wheel, handle, obstacle_kinds[0], obstacle_kinds[1],
                                   obstacle_kinds[2]});

  auto floor_mat = mat({1, 1, 1, 1});
  floor_mat->mainTexture = MakeCheckerTexture(64, 2, {0.95f, 0.95f, 0.92f, 1}, {0.75f, 0.78f, 0.82f, 1});
  Solid(w, "Floor", nullptr, floor, floor_mat, {0, 0, 190});

  // Shelves on both sides of the aisle, four boards high; products stand on the boards.
  auto wood = mat({0.7f, 0.5f, 0.3f, 1});
  GameObject* shelves = w.CreateGameObject("Shelves");
  const int per_board = 10;
  int made = 0;
  for (int bay = 0; made < n.products; ++bay) {
    for (int side = 0; side < 2 && made < n.products; ++side) {
      const float x = side == 0 ? -4.5f : 4.5f;
      const float z = static_cast<float>(bay) * 1.1f;
      for (int level = 0; level < 4 && made < n.products; ++level) {
        const float y = 0.3f + 0.45f * static_cast<float>(level);
        Solid(w, "Board", &shelves->transform(), board, wood, {x, y, z});
        for (int k = 0; k < per_board && made < n.products; ++k, ++made) {
          const size_t kind = static_cast<size_t>(made) % product_meshes.size();
          const size_t colour = static_cast<size_t>(made / 7) % product_colours.size();
          Solid(w, "Product", &shelves->transform(), product_meshes[kind], product_colours[colour],
                {x - 0.45f + 0.1f * static_cast<float>(k), y + 0.18f, z});
        }
      }
    }
  }

  // The cart train behind the runner: basket, handle, four wheels each.
  auto steel = mat({0.6f, 0.65f, 0.7f, 1});
  auto black = mat({0.1f, 0.1f, 0.1f, 1});
  for (int i = 0; i < n.carts; ++i) {
    GameObject* cart = w.CreateGameObject("Cart");
    cart->transform().SetPosition({0, 0, 8.0f - 1.4f * static_cast<float>(i)});
    Solid(w, "Basket", &cart->transform(), cart_basket, steel, {0, 0.55f, 0}, Vec3(1), true);
    Solid(w, "Handle", &cart->transform(), handle, black, {0, 0.9f, -0.6f});
    for (int wi = 0; wi < 4; ++wi) {
      Solid(w, "Wheel", &cart->transform(), wheel, black,
            {(wi % 2 ? 0.35f : -0.35f), 0.1f, (wi / 2 ? 0.45f : -0.45f)});
    }
  }

  // Obstacles down the aisle: cones, barriers, pillars; a few are see-through.
  auto orange = mat({1.0f, 0.5f, 0.1f, 1});
  auto glass = mat({0.6f, 0.9f, 1.0f, 0.5f}, true);
  for (int i = 0; i < n.obstacles; ++i) {
    const MaterialPtr& m = (i % 5 == 4) ? glass : orange;
    Solid(w, "Obstacle", nullptr, obstacle_kinds[i % 3], m,
          {static_cast<float>((i * 7) % 5) - 2.0f, 0.4f, 12.0f + 4.0f * static_cast<float>(i)}, Vec3(1), true);
  }

  s.runner = w.CreateGameObject("Runner");
  s.runner->transform().SetPosition({0, 0, 10});
  s.runner->AddComponent<CharacterModel>();
  s.runner->AddComponent<Animator>()->SetBool("Run", true);

  s.camera = w.CreateGameObject("Main Camera");
  s.camera->SetTag("MainCamera");
  s.camera->transform().SetPosition({0, 6, 2});
  s.camera->transform().SetEulerAngles({25, 0, 0});
  s.camera->AddComponent<Camera>()->farClipPlane = 200;

  GameObject* sun = w.CreateGameObject("Sun");
  sun->transform().SetEulerAngles({50, -30, 0});
  sun->AddComponent<Light>();
  return s;
}

}  // namespace ar::stage
