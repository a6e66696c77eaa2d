/*
 * Exchanges binary array files with NumPy in both directions, for six element types. A traits
 * template ties each element type to its reader, its writer and its NumPy dtype string, so one
 * test body serves them all. Both sides compute element i from the same formula, so nothing but
 * the file passes between them. A last test loads a CSV file that the script wrote.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "reference.hpp"
#include "vq_darray.h"
#include "vq_farray.h"
#include "vq_i64array.h"
#include "vq_iarray.h"
#include "vq_u16array.h"
#include "vq_u8array.h"

namespace {

template <typename T>
struct file_api;

#define VQ_FILE_API(T, P, DTYPE)                 \
  template <>                                    \
  struct file_api<T> {                           \
    static constexpr const char *dtype = DTYPE;  \
    static constexpr auto write = P##_write;     \
    static constexpr auto read = P##_read;       \
  };

VQ_FILE_API(double, darray, "<f8")
VQ_FILE_API(float, farray, "<f4")
VQ_FILE_API(int, iarray, "<i4")
VQ_FILE_API(int64_t, i64array, "<i8")
VQ_FILE_API(vq_uint16, u16array, "<u2")
VQ_FILE_API(vq_uint8, u8array, "<u1")

// The values tarray_files.py computes for element i.
template <typename T>
T value(int64_t i)
{
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(static_cast<double>(i) * 1.25 - 2.5);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    // From i = 1 on the value no longer fits a signed 32-bit integer: 3000000007 - 9 = 2999999998.
    // Elements cut to 32 bits on the way would therefore fail the comparison.
    return i * 3000000007LL - 9;
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<T>(i * 7 - 9);
  } else {
    // The remainder keeps the value inside the unsigned type: with one byte, i = 2 gives 274 % 256
    // = 18.
    return static_cast<T>((i * 37 + 200) % (int64_t{1} << (8 * sizeof(T))));
  }
}

template <typename T>
class TarrayFilesWithNumpy : public testing::Test {};

using Members = testing::Types<double, float, int, int64_t, vq_uint16, vq_uint8>;
TYPED_TEST_SUITE(TarrayFilesWithNumpy, Members);

TYPED_TEST(TarrayFilesWithNumpy, NumpyReadsOurFiles)
{
  using T = TypeParam;
  for (int n : {0, 1, 300}) {
    std::vector<T> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      v[i] = value<T>(i);
    }
    ASSERT_EQ(1, file_api<T>::write("ours.bin", v.data(), n));
    EXPECT_EQ(0, vq_test::run_python("runtime/tarray_files.py", {"check", "ours.bin", file_api<T>::dtype, std::to_string(n)}))
        << n;
  }
}

TYPED_TEST(TarrayFilesWithNumpy, WeReadNumpyFiles)
{
  using T = TypeParam;
  ASSERT_EQ(0, vq_test::run_python("runtime/tarray_files.py", {"write", "numpy.bin", file_api<T>::dtype, "257"}));
  int length = 0;
  T *d = file_api<T>::read("numpy.bin", &length);
  ASSERT_NE(nullptr, d);
  ASSERT_EQ(257, length);
  for (int i = 0; i < length; ++i) {
    EXPECT_EQ(value<T>(i), d[i]) << i;
  }
  free(d);
}

TEST(CsvWithNumpy, SavetxtIsReadByTheCsvLoader)
{
  ASSERT_EQ(0, vq_test::run_python("runtime/tarray_files.py", {"csv", "m.csv", "4", "3"}));
  int m = 0;
  int n = 0;
  double *d = darray_load_csv("m.csv", nullptr, &m, &n);
  ASSERT_NE(nullptr, d);
  // The extents come back in the opposite order to the script's arguments: 4 then 3 goes in, m = 3
  // and n = 4 comes out.
  EXPECT_EQ(3, m);
  EXPECT_EQ(4, n);
  for (int i = 0; i < m * n; ++i) {
    EXPECT_EQ(value<double>(i), d[i]) << i;
  }
  free(d);
}

}  // namespace
