// Stacks in tests: ownership, typed access, seeded random contents, and a fixture that checks the
// pools are balanced after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>

#include "image_lib.h"

namespace vq_test {

struct Stack_Killer {
  void operator()(Stack *s) const
  {
    if (s != nullptr) {
      Kill_Stack(s);
    }
  }
};
using Stack_Ptr = std::unique_ptr<Stack, Stack_Killer>;

struct Image_Killer {
  void operator()(Image *i) const
  {
    if (i != nullptr) {
      Kill_Image(i);
    }
  }
};
using Image_Ptr = std::unique_ptr<Image, Image_Killer>;

template <typename T>
T *voxels(const Stack *s)
{
  return reinterpret_cast<T *>(s->array);
}

template <typename T>
T *pixels(const Image *i)
{
  return reinterpret_cast<T *>(i->array);
}

inline size_t voxel_count(const Stack *s)
{
  return static_cast<size_t>(s->width) * static_cast<size_t>(s->height) * static_cast<size_t>(s->depth);
}

// The voxel kind of an element type.
template <typename T>
constexpr int kind_of()
{
  if constexpr (std::is_same_v<T, uint8_t>) {
    return GREY;
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return GREY16;
  } else if constexpr (std::is_same_v<T, float>) {
    return FLOAT32;
  } else {
    static_assert(std::is_same_v<T, double>);
    return FLOAT64;
  }
}

// A stack of the element type with seeded random values: the full range of an integer type, or
// [lo, hi) for a floating one.
template <typename T>
Stack_Ptr random_stack(int w, int h, int d, uint32_t seed, double lo = 0.5, double hi = 100.0)
{
  Stack_Ptr s(Make_Stack(kind_of<T>(), w, h, d));
  std::mt19937 rng(seed);
  T *p = voxels<T>(s.get());
  for (size_t i = 0; i < voxel_count(s.get()); ++i) {
    if constexpr (std::is_integral_v<T>) {
      p[i] = static_cast<T>(std::uniform_int_distribution<uint32_t>(0, std::numeric_limits<T>::max())(rng));
    } else {
      p[i] = static_cast<T>(std::uniform_real_distribution<double>(lo, hi)(rng));
    }
  }
  return s;
}

// Fails the test when it leaves more or fewer stacks or images in use than it found.
class Pool_Balanced_Test : public testing::Test {
 protected:
  void SetUp() override
  {
    stacks_ = Stack_Usage();
    images_ = Image_Usage();
  }
  void TearDown() override
  {
    EXPECT_EQ(stacks_, Stack_Usage()) << "stacks in use changed";
    EXPECT_EQ(images_, Image_Usage()) << "images in use changed";
  }

 private:
  int stacks_ = 0;
  int images_ = 0;
};

}  // namespace vq_test
