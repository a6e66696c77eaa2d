// Filled discs against numpy's set of pixels within the radius, for centres inside, on the edge
// of and outside the canvas.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "draw_lib.h"
#include "image_lib.h"
#include "reference.hpp"
#include "stack_support.hpp"

namespace {

using vq_test::Image_Ptr;

// Paints each disc on its own zeroed canvas and compares all its bytes with that disc's slice of
// the masks a Python script wrote. Discs travel to the script as triples of int32 (x, y, radius),
// and the masks come back in the same order.
class DrawReference : public vq_test::Pool_Balanced_Test {};

TEST_F(DrawReference, DiscsMatchNumpy)
{
  const int w = 41, h = 33;
  std::mt19937 rng(12);
  std::vector<int32_t> discs;
  for (int r = -1; r <= 25; ++r) {
    for (int k = 0; k < 12; ++k) {
      // Centres reach 20 pixels beyond the canvas: x runs from -20 to 60 for w = 41, y from -20 to
      // 52 for h = 33.
      const int cx = static_cast<int>(rng() % (w + 40)) - 20, cy = static_cast<int>(rng() % (h + 40)) - 20;
      discs.insert(discs.end(), {cx, cy, r});
    }
    // Fixed centres for each radius: two opposite corners, the middle, and two points one pixel
    // outside, left and below.
    discs.insert(discs.end(), {0, 0, r, w - 1, h - 1, r, w / 2, h / 2, r, -1, h / 2, r, w / 2, h, r});
  }
  const size_t count = discs.size() / 3, area = static_cast<size_t>(w) * h;
  ASSERT_TRUE(vq_test::write_file("discs.bin", discs.data(), discs.size() * sizeof(int32_t)));
  ASSERT_EQ(0, vq_test::run_python("morphology/ref_draw_lib.py",
                                   {std::to_string(w), std::to_string(h), "discs.bin", "masks.bin"}));
  const std::string masks = vq_test::read_file("masks.bin");
  ASSERT_EQ(count * area, masks.size());
  size_t non_empty = 0;
  for (size_t i = 0; i < count; ++i) {
    Image_Ptr canvas(Make_Image(GREY, w, h));
    memset(canvas->array, 0, area);
    Paint_Brush brush{ADD, 1.0f / 255, 0, 0};
    Draw_Circle(discs[3 * i], discs[3 * i + 1], discs[3 * i + 2], &brush, canvas.get());
    const std::string got(reinterpret_cast<const char *>(canvas->array), area);
    ASSERT_EQ(masks.substr(i * area, area), got)
        << "disc at " << discs[3 * i] << "," << discs[3 * i + 1] << " radius " << discs[3 * i + 2];
    non_empty += got.find('\1') != std::string::npos;
  }
  // Guards against a comparison of mostly blank canvases.
  EXPECT_GT(non_empty, count / 2);
}

}  // namespace
