/*
 * Checks text from the font file up to the quads that are drawn. The FontTest cases work on Font
 * and MeasureText alone: loading, widths, line breaking and UTF-8 decoding. TextDrawTest then
 * places a Text on a canvas, builds the draw list for a given window size and compares the glyph
 * quads, or the box around them, with sizes that MeasureText and the font report.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ui/font.h"
#include "ui_fixture.h"

namespace ar::test {
namespace {

TEST(FontTest, TheDefaultFontLoads) {
  auto font = Font::Default();
  ASSERT_TRUE(font->valid()) << Font::DefaultError();
  EXPECT_GT(font->atlas().width, 0);
  // The atlas holds four bytes for each pixel, with no padding between rows.
  EXPECT_EQ(font->atlas().pixels.size(), static_cast<size_t>(font->atlas().width * font->atlas().height * 4));
  EXPECT_NE(font->atlas().id, 0u);
  EXPECT_GT(font->Ascent(20), 0);
  EXPECT_GT(font->LineHeight(20), font->Ascent(20));
}

TEST(FontTest, WiderStringsMeasureWider) {
  const std::vector<std::string> growing = {"i", "ii", "iW", "Score : 9", "Score : 99,999", "Score : 99,999,999"};
  for (size_t i = 1; i < growing.size(); ++i) {
    EXPECT_GT(MeasureText(growing[i], 40).x, MeasureText(growing[i - 1], 40).x) << growing[i];
  }
  // Three letters against three: more than double the width shows that each glyph has its own
  // advance.
  EXPECT_GT(MeasureText("WWW", 40).x, MeasureText("iii", 40).x * 2);
}

TEST(FontTest, SizeScalesWidthAndHeightInProportion) {
  for (const char* s : {"Level : 3", "X 0", "+12"}) {
    const Vec2 small = MeasureText(s, 20);
    const Vec2 big = MeasureText(s, 60);
    // From 20 to 60 is a factor of 3. The tolerance is tight enough that rounding each advance to
    // whole pixels would fail.
    EXPECT_NEAR(big.x, small.x * 3, 1e-3) << s;
    EXPECT_NEAR(big.y, small.y * 3, 1e-3) << s;
  }
}

TEST(FontTest, LinesStackAndTheWidestOneCounts) {
  const Font& f = *Font::Default();
  const Vec2 one = MeasureText("Stage", 30);
  EXPECT_FLOAT_EQ(one.y, f.LineHeight(30));
  const Vec2 two = MeasureText("Stage\nCleared!", 30);
  EXPECT_FLOAT_EQ(two.y, 2 * f.LineHeight(30));
  EXPECT_FLOAT_EQ(two.x, MeasureText("Cleared!", 30).x);
  EXPECT_EQ(MeasureText("", 30), Vec2(0, 0));
}

TEST(FontTest, WrappingKeepsEveryLineInsideTheWidth) {
  const Font& f = *Font::Default();
  const std::string s = "Pick up products and carts on the way to the goal";
  const float width = 300;
  std::vector<TextLine> lines;
  f.BreakLines(s, 40, width, lines);
  ASSERT_GT(lines.size(), 2u);
  for (const auto& l : lines) {
    EXPECT_LE(l.width, width);
    EXPECT_NE(s[l.begin], ' ');  // breaks eat the space
  }
  // A single word longer than the line is split rather than overflowing forever.
  f.BreakLines("Supercalifragilistic", 40, 100, lines);
  EXPECT_GT(lines.size(), 1u);
  // The vector is reused, so BreakLines has to replace its contents: lines kept from the first
  // call could be up to 300 wide.
  for (const auto& l : lines) EXPECT_LE(l.width, 100);
}

TEST(FontTest, UnknownCharactersShowAsAQuestionMarkAndUtf8Decodes) {
  // Three bytes make one character, so the width must be that of one question mark, not three.
  EXPECT_FLOAT_EQ(MeasureText("\xE4\xB8\xAD", 30).x, MeasureText("?", 30).x);  // U+4E2D
  EXPECT_GT(MeasureText("\xE2\x82\xAC", 30).x, 0);                                // the euro sign
  size_t i = 0;
  // C3 gives the bits for C0 and A9 adds 29, which makes E9. The index moves past both bytes, so
  // it is reset before the next call.
  EXPECT_EQ(NextCodepoint("\xC3\xA9", i), 0xE9u);
  EXPECT_EQ(i, 2u);
  i = 0;
  EXPECT_EQ(NextCodepoint("\xC3", i), 0xFFFDu);  // cut short
}

TEST(FontTest, ABrokenFontFileIsAnErrorNamingIt) {
  TempDir dir;
  const auto bad = dir.path() / "Broken.ttf";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Load opens it.
  std::ofstream(bad) << "this is not a font at all";
  std::string err;
  EXPECT_EQ(Font::Load(bad.string(), "Broken", err), nullptr);
  EXPECT_NE(err.find("Broken.ttf"), std::string::npos) << err;
  EXPECT_NE(err.find("not a TrueType font"), std::string::npos) << err;
  EXPECT_EQ(Font::Load((dir.path() / "Missing.ttf").string(), "Missing", err), nullptr);
  EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
}

class TextDrawTest : public UiTest {
 protected:
  Text* Label(TextAnchor align, const std::string& s, int size = 60) {
    // Reuses the canvas from an earlier call, so a test can make several labels in turn.
    GameObject* canvas = world_.Find("Canvas") ? world_.Find("Canvas") : MakeCanvas();
    GameObject* g = MakeRect(canvas, "Label", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {800, 400}});
    auto* t = g->AddComponent<Text>();
    t->text = s;
    t->fontSize = size;
    t->alignment = align;
    return t;
  }
  // Bounding box of every glyph quad, window pixels.
  Rect InkBox(const UiDrawList& list) {
    // Starts inside out so that the first quad sets both corners. With no quads the box stays
    // inverted, so the text must have visible glyphs.
    Vec2 lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
    for (const auto& q : list.quads) {
      lo = glm::min(lo, q.min);
      hi = glm::max(hi, q.max);
    }
    return Rect::MinMax(lo, hi);
  }
};

TEST_F(TextDrawTest, GlyphsAreAlphaQuadsFromTheAtlasInTheTextsColour) {
  Text* t = Label(TextAnchor::MiddleCenter, "Level : 3");
  t->color = Color(1, 1, 1, 0.8f);
  const auto& list = ui_.BuildDrawList({1080, 1920});
  ASSERT_EQ(list.quads.size(), 7u);  // nine characters, two of them spaces
  for (const auto& q : list.quads) {
    EXPECT_EQ(q.texture, &Font::Default()->atlas());
    EXPECT_TRUE(q.alpha_texture);
    EXPECT_FLOAT_EQ(q.color.a, 0.8f);
    EXPECT_LT(q.uv_min.x, q.uv_max.x);
    EXPECT_LT(q.uv_min.y, q.uv_max.y);
  }
}

TEST_F(TextDrawTest, AlignmentPlacesTheInkInsideTheRectangle) {
  struct Case {
    TextAnchor align;
    float expect_x;  // where the ink's centre should be, roughly
    float expect_y;
  };
  // The rectangle spans x 140..940 and y 760..1160 in the window.
  const float w = MeasureText("Score", 60).x;
  const float lh = Font::Default()->LineHeight(60);
  const Case cases[] = {
      {TextAnchor::UpperLeft, 140 + w / 2, 760 + lh / 2},
      {TextAnchor::MiddleCenter, 540, 960},
      {TextAnchor::LowerRight, 940 - w / 2, 1160 - lh / 2},
  };
  for (const Case& c : cases) {
    Text* t = Label(c.align, "Score");
    const Rect ink = InkBox(ui_.BuildDrawList({1080, 1920}));
    // Side bearings and the ascender gap keep the ink a few pixels off the line box.
    EXPECT_NEAR(ink.center().x, c.expect_x, 6) << static_cast<int>(c.align);
    EXPECT_NEAR(ink.center().y, c.expect_y, 14) << static_cast<int>(c.align);
    // The label must go before the next case, or InkBox would take in the glyphs of both.
    world_.DestroyImmediate(&t->gameObject());
  }
}

TEST_F(TextDrawTest, TextScalesWithTheWindow) {
  Label(TextAnchor::MiddleCenter, "+25");
  const Rect full = InkBox(ui_.BuildDrawList({1080, 1920}));
  const Rect half = InkBox(ui_.BuildDrawList({540, 960}));
  EXPECT_NEAR(half.width, full.width / 2, 0.01);
  // The centre moves with the scale too: 540 in the full window becomes 270 in one half as wide.
  EXPECT_NEAR(half.center().x, 270, 3);
}

TEST_F(TextDrawTest, EmptyOrInvisibleTextDrawsNothing) {
  Text* t = Label(TextAnchor::MiddleCenter, "");
  EXPECT_TRUE(ui_.BuildDrawList({1080, 1920}).quads.empty());
  t->text = "hi";
  t->color.a = 0;
  EXPECT_TRUE(ui_.BuildDrawList({1080, 1920}).quads.empty());
  t->color.a = 1;
  t->fontSize = 0;
  EXPECT_TRUE(ui_.BuildDrawList({1080, 1920}).quads.empty());
  t->fontSize = 30;
  // Two quads for two letters show that the same Text draws again once its alpha and size are
  // restored.
  EXPECT_EQ(ui_.BuildDrawList({1080, 1920}).quads.size(), 2u);
  EXPECT_NEAR(t->preferredWidth(), MeasureText("hi", 30).x, 1e-4);
}

}  // namespace
}  // namespace ar::test
