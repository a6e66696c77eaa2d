// The distance transforms against scipy.ndimage.distance_transform_edt on seeded volumes of noise
// and of random balls: squared distances computed from scipy's nearest-background indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_stack_bwdist.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

// Runs three variants of the distance transform on one seeded volume and compares them voxel by
// voxel with squared distances from a Python script. The script reads the mask and writes two
// int64 arrays, bare and padded; the float and label results and one 16-bit result are held to
// bare, the other 16-bit result to padded. Labels are checked by the distance they imply, so a
// different but equally near background voxel also passes.
struct Volume_Case {
  const char *name;
  int w, h, d;
  double background;  // share of background voxels in noise; 0 for balls
};

void PrintTo(const Volume_Case &c, std::ostream *os) { *os << c.name << ", " << c.w << "x" << c.h << "x" << c.d; }

// Foreground balls of radius 2 to 9 on a background, about half the volume; or noise.
Stack_Ptr make_volume(const Volume_Case &c, uint32_t seed)
{
  Stack_Ptr s(Make_Stack(GREY, c.w, c.h, c.d));
  std::mt19937 rng(seed);
  const size_t n = vq_test::voxel_count(s.get());
  if (c.background > 0) {
    std::bernoulli_distribution bg(c.background);
    for (size_t i = 0; i < n; ++i) {
      s->array[i] = bg(rng) ? 0 : 1;
    }
    return s;
  }
  std::fill(s->array, s->array + n, 0);
  // The number of balls grows with the volume: 128 x 128 x 64 voxels give 1497. Balls may overlap,
  // since each one only sets voxels to 1.
  const long balls = static_cast<long>(n / 700);
  for (long b = 0; b < balls; ++b) {
    const long cx = rng() % c.w, cy = rng() % c.h, cz = rng() % c.d, r = 2 + rng() % 8;
    // The box around the ball is clipped to the volume, so balls near a face are cut off there and
    // no index leaves the array.
    for (long z = std::max(0L, cz - r); z <= std::min<long>(c.d - 1, cz + r); ++z) {
      for (long y = std::max(0L, cy - r); y <= std::min<long>(c.h - 1, cy + r); ++y) {
        for (long x = std::max(0L, cx - r); x <= std::min<long>(c.w - 1, cx + r); ++x) {
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r) {
            s->array[x + c.w * (y + static_cast<long>(c.h) * z)] = 1;
          }
        }
      }
    }
  }
  return s;
}

// Reads a file as native int64 values. Bytes beyond the last whole value are dropped, and a
// missing or short file shows up in the caller's size checks.
std::vector<int64_t> read_int64(const std::string &path)
{
  const std::string bytes = vq_test::read_file(path);
  std::vector<int64_t> v(bytes.size() / sizeof(int64_t));
  memcpy(v.data(), bytes.data(), v.size() * sizeof(int64_t));
  return v;
}

class StackBwdistReference : public vq_test::Pool_Balanced_Test,
                             public testing::WithParamInterface<Volume_Case> {};

TEST_P(StackBwdistReference, SquaredDistancesAgreeWithScipy)
{
  const Volume_Case &c = GetParam();
  // The seed depends on the width alone, so the 128-wide cases share seed 2638 and differ by their
  // background share.
  Stack_Ptr in = make_volume(c, 2510 + c.w);
  const size_t n = vq_test::voxel_count(in.get());
  ASSERT_TRUE(vq_test::write_file("mask.bin", in->array, n));
  ASSERT_EQ(0, vq_test::run_python("morphology/ref_stack_bwdist.py",
                                   {std::to_string(c.w), std::to_string(c.h), std::to_string(c.d), "mask.bin",
                                    "bare.bin", "padded.bin"}));
  const std::vector<int64_t> bare = read_int64("bare.bin"), padded = read_int64("padded.bin");
  ASSERT_EQ(n, bare.size());
  ASSERT_EQ(n, padded.size());

  // Starts at -1, so a voxel whose label was never written fails the range check below.
  std::vector<long> label(n, -1);
  Stack_Ptr f(Stack_Bwdist_L(in.get(), nullptr, label.data()));
  Stack_Ptr u_padded(Stack_Bwdist_L_U16(in.get(), nullptr, 0));
  Stack_Ptr u_bare(Stack_Bwdist_L_U16(in.get(), nullptr, 1));
  const long w = c.w, wh = static_cast<long>(c.w) * c.h;
  for (size_t i = 0; i < n; ++i) {
    // The conversion to float is exact: in a 128 x 128 x 64 volume no squared distance exceeds 127
    // * 127 * 2 + 63 * 63 = 36227, far below 2^24.
    ASSERT_EQ(static_cast<float>(bare[i]), voxels<float>(f.get())[i]) << c.name << " at " << i;
    const long l = label[i], j = static_cast<long>(i);
    // The range is tested first, because the label is then used as an index; it must name a
    // background voxel.
    ASSERT_TRUE(l >= 0 && static_cast<size_t>(l) < n && in->array[l] == 0) << c.name << " label at " << i;
    // Splits both linear indices into coordinates. With w = h = 128, index 16517 is z = 1 with 133
    // left over, which is y = 1 and x = 5.
    const int64_t dx = l % w - j % w, dy = l / w % c.h - j / w % c.h, dz = l / wh - j / wh;
    ASSERT_EQ(bare[i], dx * dx + dy * dy + dz * dz) << c.name << " label at " << i;
    // The 16-bit results are expected to stop at 65534, so the reference is clamped before it is
    // compared.
    ASSERT_EQ(std::min<int64_t>(padded[i], 65534), voxels<uint16_t>(u_padded.get())[i]) << c.name << " at " << i;
    ASSERT_EQ(std::min<int64_t>(bare[i], 65534), voxels<uint16_t>(u_bare.get())[i]) << c.name << " at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, StackBwdistReference,
                         testing::Values(Volume_Case{"sparse noise", 128, 128, 64, 0.002},
                                         Volume_Case{"noise", 128, 128, 64, 0.2},
                                         Volume_Case{"dense noise", 128, 128, 64, 0.7},
                                         Volume_Case{"balls", 128, 128, 64, 0},
                                         Volume_Case{"balls, odd sizes", 97, 61, 33, 0}),
                         [](const testing::TestParamInfo<Volume_Case> &info) {
                           std::string name = info.param.name;
                           // Test names may hold only letters, digits and underscores, so "balls,
                           // odd sizes" becomes balls__odd_sizes.
                           for (char &ch : name) {
                             ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

}  // namespace
