// Material descriptions ("Material" assets) and the procedural textures they can ask for.
#include <gtest/gtest.h>

#include "engine/render/material.h"

namespace ar {
namespace {

TEST(MaterialDescription, ReadsEveryProperty) {
  std::string err;
  // No asset store is passed (nullptr), which is enough here because a procedural texture is
  // generated and not loaded.
  auto m = MaterialFromJson(Json::parse(R"({
      "type": "Material", "color": [1, 0.5, 0], "tiling": [4, 15], "offset": [0, 0.5],
      "transparent": true, "lit": false, "colors": {"_HColor": [0, 1, 0, 0.5]}, "floats": {"_Gloss": 0.25},
      "texture": {"procedural": "checker", "size": 8, "cells": 2, "colors": [[1, 1, 1], [0, 0, 0]]}})"),
                            "Materials/Floor", nullptr, err);
  ASSERT_TRUE(m) << err;
  EXPECT_EQ(m->name(), "Materials/Floor");
  // The description gives three components, and alpha is filled in as 1.
  EXPECT_EQ(m->color, Color(1, 0.5f, 0, 1));
  EXPECT_EQ(m->GetTextureScale("_MainTex"), Vec2(4, 15));
  EXPECT_EQ(m->GetTextureOffset("_MainTex"), Vec2(0, 0.5f));
  EXPECT_TRUE(m->transparent);
  EXPECT_FALSE(m->lit);
  EXPECT_EQ(m->GetColor("_HColor"), Color(0, 1, 0, 0.5f));
  EXPECT_FLOAT_EQ(m->GetFloat("_Gloss"), 0.25f);
  ASSERT_TRUE(m->mainTexture);
  EXPECT_EQ(m->mainTexture->width, 8);
  // Checker: the top-left cell is the first colour, the next cell along is the second.
  EXPECT_EQ(m->mainTexture->pixels[0], 255);
  // Eight pixels over two cells make cells 4 pixels wide. Pixel 4 of the first row therefore
  // starts the second cell, and at 4 bytes a pixel its red byte is at index 16.
  EXPECT_EQ(m->mainTexture->pixels[4 * 4], 0);
}

TEST(MaterialDescription, ErrorsNameTheKey) {
  const struct {
    const char* json;
    const char* expect;
  } cases[] = {
      {R"({"colour": [1, 0, 0]})", "/colour: unknown key"},
      {R"({"color": [1, 0]})", "/color: expected [r, g, b]"},
      {R"({"tiling": 2})", "/tiling: expected [x, y]"},
      {R"({"lit": "yes"})", "/lit: expected true or false"},
      {R"({"colors": {"_HColor": "green"}})", "/colors/_HColor: expected [r, g, b]"},
      {R"({"texture": {"procedural": "plaid"}})", "/texture/procedural: expected"},
      {R"({"texture": {"procedural": "checker", "size": "big"}})", "/texture:"},
      {R"({"texture": "Textures/Floor.png"})", "/texture: no asset store"},
      {R"({"texture": 3})", "/texture: expected a texture path"},
  };
  // The expected text is searched for as a fragment, so a message may say more. It starts with the
  // path to the faulty key, nested keys included, as in /colors/_HColor.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string err;
    EXPECT_FALSE(MaterialFromJson(Json::parse(c.json), "Materials/Broken", nullptr, err));
    EXPECT_NE(err.find(c.expect), std::string::npos) << err;
  }
}

TEST(ProceduralTextures, RadialSpotFadesToTheRim) {
  const TexturePtr t = MakeRadialTexture(16);
  // Rows are 16 pixels of 4 bytes, with alpha last: (8, 8) reads byte (8 * 16 + 8) * 4 + 3 = 547.
  auto alpha = [&](int x, int y) { return t->pixels[(static_cast<size_t>(y) * 16 + static_cast<size_t>(x)) * 4 + 3]; };
  // With an even width the centre falls between pixels 7 and 8, so (8, 8) is one of the four
  // nearest to it and need not be fully opaque.
  EXPECT_GT(alpha(8, 8), 200);
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_GT(alpha(8, 8), alpha(12, 8));
  EXPECT_NE(t->id, MakeRadialTexture(16)->id);  // each texture is its own upload
}

}  // namespace
}  // namespace ar
