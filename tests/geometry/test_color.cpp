/*
 * Checks the two colour tables, the conversions between RGB and HSV, and the records that hold
 * colours. Expected table entries are literals, written in index order. A setter fills an
 * Rgb_Color, whose channels are then compared by expect_color or directly. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "vq_color.h"
#include "vq_colormap.h"

namespace {

struct Rgb {
  int r, g, b;
};

// EXPECT_EQ does not return, so each wrong channel is reported. The failure points here rather
// than at the caller, so looping callers name their case with SCOPED_TRACE.
void expect_color(const Rgb_Color &c, Rgb want)
{
  EXPECT_EQ(c.r, want.r);
  EXPECT_EQ(c.g, want.g);
  EXPECT_EQ(c.b, want.b);
}

// Indexes wrap in both directions. Jet index 65 reads entry 1, and -1 must read entry 63, {128, 0,
// 0}; since -1 % 64 is -1 in C++, a bare remainder is not enough. For -68 the remainder is already
// 0.
TEST(Colormap, JetAndDiscreteEntries)
{
  struct Case {
    int index;
    Rgb want;
  } const jet[] = {
    {0, {0, 0, 144}},   {1, {32, 255, 224}}, {6, {255, 112, 0}},  {27, {0, 0, 224}}, {33, {128, 255, 128}},
    {41, {255, 255, 0}}, {55, {255, 0, 0}},  {63, {128, 0, 0}},   {64, {0, 0, 144}}, {65, {32, 255, 224}},
    {-1, {128, 0, 0}},
  };
  Rgb_Color c;
  for (const Case &k : jet) {
    SCOPED_TRACE(k.index);
    Set_Color_Jet(&c, k.index);
    expect_color(c, k.want);
  }
  const Case discrete[] = {
    {0, {160, 0, 0}},    {10, {10, 0, 192}}, {11, {28, 0, 0}},   {20, {96, 160, 160}}, {33, {0, 255, 0}},
    {66, {0, 0, 240}},   {67, {0, 48, 0}},   {68, {160, 0, 0}},  {-68, {160, 0, 0}},
  };
  for (const Case &k : discrete) {
    SCOPED_TRACE(k.index);
    Set_Color_Discrete(&c, k.index);
    expect_color(c, k.want);
  }
  EXPECT_EQ(Jet_Color_Number, 64);
  EXPECT_EQ(Discrete_Color_Number, 68);
  EXPECT_EQ(Jet_Colormap[63][0], 128);
  EXPECT_EQ(Discrete_Colormap[67][1], 48);
}

// Every entry of both tables, index by index, and the wrap-around of the next period.
TEST(Colormap, EveryEntry)
{
  // This is index order, not ramp order: entry 1, {32, 255, 224}, would sit between entries 26 and
  // 28 of the ramp. Sorting the list would break the test.
  const Rgb jet[64] = {
    {0, 0, 144}, {32, 255, 224}, {0, 0, 160}, {48, 255, 208}, {0, 0, 176}, {0, 0, 208}, {255, 112, 0},
    {0, 0, 240}, {255, 48, 0}, {0, 0, 255}, {0, 16, 255}, {0, 32, 255}, {0, 48, 255}, {0, 64, 255},
    {0, 80, 255}, {0, 96, 255}, {0, 112, 255}, {0, 128, 255}, {0, 144, 255}, {0, 160, 255}, {0, 176, 255},
    {0, 192, 255}, {0, 208, 255}, {0, 224, 255}, {0, 240, 255}, {0, 255, 255}, {16, 255, 240}, {0, 0, 224},
    {64, 255, 192}, {0, 0, 192}, {80, 255, 176}, {96, 255, 160}, {112, 255, 144}, {128, 255, 128},
    {144, 255, 112}, {160, 255, 96}, {176, 255, 80}, {192, 255, 64}, {208, 255, 48}, {224, 255, 32},
    {240, 255, 16}, {255, 255, 0}, {255, 240, 0}, {255, 224, 0}, {255, 208, 0}, {255, 192, 0}, {255, 176, 0},
    {255, 160, 0}, {255, 144, 0}, {255, 128, 0}, {255, 96, 0}, {255, 80, 0}, {255, 64, 0}, {255, 32, 0},
    {255, 16, 0}, {255, 0, 0}, {240, 0, 0}, {224, 0, 0}, {208, 0, 0}, {192, 0, 0}, {176, 0, 0}, {160, 0, 0},
    {144, 0, 0}, {128, 0, 0},
  };
  const Rgb discrete[68] = {
    {160, 0, 0}, {0, 16, 255}, {112, 255, 144}, {255, 96, 0}, {0, 32, 255}, {0, 64, 255}, {255, 80, 0},
    {0, 48, 255}, {176, 0, 0}, {0, 0, 176}, {10, 0, 192}, {28, 0, 0}, {0, 0, 208}, {0, 224, 255}, {144, 0, 0},
    {0, 240, 255}, {255, 32, 0}, {0, 0, 224}, {240, 0, 0}, {0, 0, 255}, {96, 160, 160}, {224, 0, 0},
    {0, 0, 144}, {128, 255, 128}, {255, 224, 0}, {255, 208, 0}, {0, 96, 0}, {255, 192, 0}, {208, 255, 48},
    {16, 255, 240}, {240, 255, 16}, {0, 80, 255}, {160, 255, 96}, {0, 255, 0}, {224, 255, 32}, {255, 96, 255},
    {0, 255, 224}, {208, 0, 0}, {48, 255, 208}, {0, 112, 255}, {64, 255, 192}, {255, 112, 0}, {0, 128, 255},
    {255, 64, 0}, {192, 0, 0}, {0, 160, 0}, {0, 144, 255}, {0, 160, 255}, {192, 255, 64}, {255, 176, 0},
    {0, 176, 255}, {255, 160, 0}, {0, 192, 255}, {255, 144, 0}, {255, 255, 0}, {0, 208, 255}, {255, 128, 0},
    {255, 0, 0}, {80, 255, 176}, {176, 255, 80}, {255, 48, 0}, {144, 255, 112}, {0, 255, 255}, {255, 16, 0},
    {0, 0, 160}, {255, 240, 0}, {0, 0, 240}, {0, 48, 0},
  };
  Rgb_Color c;
  for (int i = 0; i < 2 * 64; ++i) {
    SCOPED_TRACE(testing::Message() << "jet " << i);
    Set_Color_Jet(&c, i);
    expect_color(c, jet[i % 64]);
  }
  for (int i = 0; i < 2 * 68; ++i) {
    SCOPED_TRACE(testing::Message() << "discrete " << i);
    Set_Color_Discrete(&c, i);
    expect_color(c, discrete[i % 68]);
  }
}

// Hue runs from 0 to 6, with red at both ends, green at 2 and blue at 4. Channels are rounded: for
// 1.5, 0.5, 1 red is 0.75 * 255 = 191.25, giving 191, and blue is 127.5, giving 128. Input out of
// range is clamped, not wrapped: hue -3 gives red, where wrapping to 3 would give cyan. A NaN hue
// acts like 0.
TEST(Color, HsvToRgbExamples)
{
  struct Case {
    double h, s, v;
    Rgb want;
  } const cases[] = {
    {0, 1, 1, {255, 0, 0}},    {2, 1, 1, {0, 255, 0}},     {6, 1, 1, {255, 0, 0}},     {4, 1, 1, {0, 0, 255}},
    {1, 1, 1, {255, 255, 0}},  {3, 1, 1, {0, 255, 255}},   {5, 1, 1, {255, 0, 255}},   {2.5, 0, 0.5, {128, 128, 128}},
    {0.5, 1, 1, {255, 128, 0}}, {1.5, 0.5, 1, {191, 255, 128}}, {-3, 2, 7, {255, 0, 0}}, {9, -1, 1, {255, 255, 255}},
    {NAN, 1, 1, {255, 0, 0}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.h << " " << k.s << " " << k.v);
    Rgb_Color c;
    Set_Color_Hsv(&c, k.h, k.s, k.v);
    expect_color(c, k.want);
  }
}

// Pure red comes back with hue 6, not 0, while grey and black get 0 for both hue and saturation.
// {0, 128, 255} lies between cyan at 3 and blue at 4, (255 - 128) / 255 of the way.
TEST(Color, RgbToHsvAndHueDistance)
{
  struct Case {
    Rgb c;
    double h, s, v;
  } const cases[] = {
    {{255, 0, 0}, 6, 1, 1}, {{128, 128, 128}, 0, 0, 128 / 255.0}, {{0, 255, 0}, 2, 1, 1},
    {{0, 0, 255}, 4, 1, 1}, {{255, 255, 0}, 1, 1, 1},             {{0, 0, 0}, 0, 0, 0},
    {{255, 0, 255}, 5, 1, 1}, {{0, 128, 255}, 3 + 127 / 255.0, 1, 1},
  };
  for (const Case &k : cases) {
    Rgb_Color c;
    Set_Color(&c, k.c.r, k.c.g, k.c.b);
    double h, s, v;
    Rgb_Color_To_Hsv(&c, &h, &s, &v);
    EXPECT_NEAR(h, k.h, 1e-15);
    EXPECT_NEAR(s, k.s, 1e-15);
    EXPECT_NEAR(v, k.v, 1e-15);
    EXPECT_EQ(Rgb_Color_Hsv(&c), h);
  }

  // Every colour of a grid comes back from its HSV.
  for (int r = 0; r < 256; r += 15) {
    // Steps of 15 reach both 0 and 255, as 17 * 15 = 255; that makes 18 values a channel and 5832
    // colours.
    for (int g = 0; g < 256; g += 15) {
      for (int b = 0; b < 256; b += 15) {
        Rgb_Color c, back;
        Set_Color(&c, r, g, b);
        double h, s, v;
        Rgb_Color_To_Hsv(&c, &h, &s, &v);
        Set_Color_Hsv(&back, h, s, v);
        // ASSERT stops at the first mismatch instead of reporting thousands. The unary plus prints
        // a channel as a number even if its type is a character type.
        ASSERT_TRUE(back.r == r && back.g == g && back.b == b)
            << r << " " << g << " " << b << " -> " << +back.r << " " << +back.g << " " << +back.b;
      }
    }
  }

  Rgb_Color a, b;
  Set_Color_Hsv(&a, 0.5, 1, 1);
  Set_Color_Hsv(&b, 5.5, 1, 1);
  // The plain difference is 5, and the way across red is 6 - 5 = 1. The tolerance covers rounding
  // to whole channels: 127.5 becomes 128, so the stored hues are about 0.502 and 5.498, and their
  // distance about 1.004.
  EXPECT_NEAR(Rgb_Color_Hue_Diff(&a, &b), 1.0, 0.01) << "the short way round";
  EXPECT_NEAR(Rgb_Color_Hue_Diff(&b, &a), 1.0, 0.01);
  Set_Color(&a, 0, 255, 0);
  Set_Color(&b, 0, 0, 255);
  EXPECT_EQ(Rgb_Color_Hue_Diff(&a, &b), 2);
}

TEST(Color, IntRecordsAndPrinting)
{
  Rgb_Color c;
  // Red is the lowest byte, then green, then blue.
  Set_Color_From_Int(&c, 0x00123456);
  EXPECT_EQ(c.r, 0x56);
  EXPECT_EQ(c.g, 0x34);
  EXPECT_EQ(c.b, 0x12);
  Set_Color_From_Int(&c, -1);
  expect_color(c, {255, 255, 255});

  Rgb_Color *m = Make_Rgb_Color(1, 2, 3);
  testing::internal::CaptureStdout();
  Print_Rgb_Color(m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "R: 1, G: 2, B: 3\n");
  Delete_Rgb_Color(m);
  Delete_Rgb_Color(New_Rgb_Color());

  Tiff_Colormap *cmap = New_Tiff_Colormap();
  EXPECT_EQ(cmap->length, 0);
  EXPECT_EQ(cmap->array, nullptr);
  // A map that is still empty, with no array, must be deletable too.
  Delete_Tiff_Colormap(cmap);
}

}  // namespace
