/*
 * Tests printing, binary files and text parsing for the typed-array members. io_api ties each
 * element type to its member's functions, print format and warning banner, so typed tests can
 * compare results with text built by formatted from the values of sample. The binary tests cover
 * the layout, the round trip and the ways a read or write can fail. The text tests cover the
 * scanner, the matrix loader and the CSV loader, which exist here for double, float and int. Most
 * tests write small files to the working directory and read them back, and messages are checked by
 * capturing stderr.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Each member's exported names, so that the suite also proves every name is wired to its type.
template <typename T>
struct io_api;

// P is pasted in front of each function suffix, so darray gives darray_print2, darray_write and so
// on. A missing or misspelt export therefore fails at compile time.
#define VQ_IO_API_COMMON(T, P, FMT, BANNER)                                                        \
  static constexpr const char *format = FMT;                                                       \
  static constexpr const char *warning_banner = BANNER;                                            \
  static constexpr auto printf_ = P##_printf;                                                      \
  static constexpr auto print2 = P##_print2;                                                       \
  static constexpr auto print = P##_print;                                                         \
  static constexpr auto fprint2 = P##_fprint2;                                                     \
  static constexpr auto print3 = P##_print3;                                                       \
  static constexpr auto write = P##_write;                                                         \
  static constexpr auto read = P##_read;                                                           \
  static constexpr auto read2 = P##_read2;

// Kept apart from the common macro because three of the specializations do not use it. The types
// listed in Text_Members must be those whose specialization expands this macro.
#define VQ_IO_API_TEXT(P)                                                                          \
  static constexpr auto fscanf_ = P##_fscanf;                                                      \
  static constexpr auto load_matrix = P##_load_matrix;                                             \
  static constexpr auto load_csv = P##_load_csv;

template <>
struct io_api<double> {
  VQ_IO_API_COMMON(double, darray, "%.4f  ", "\nWarning in vq_darray:\n")
  VQ_IO_API_TEXT(darray)
};
template <>
struct io_api<float> {
  VQ_IO_API_COMMON(float, farray, "%.4f  ", "\nWarning in vq_farray:\n")
  VQ_IO_API_TEXT(farray)
};
template <>
struct io_api<int> {
  VQ_IO_API_COMMON(int, iarray, "%d  ", "\nWarning in vq_iarray:\n")
  VQ_IO_API_TEXT(iarray)
};
template <>
struct io_api<int64_t> {
  VQ_IO_API_COMMON(int64_t, i64array, "%lld  ", "\nWarning in vq_i64array:\n")
};
template <>
struct io_api<vq_uint16> {
  VQ_IO_API_COMMON(vq_uint16, u16array, "%u  ", "\nWarning in vq_u16array:\n")
};
template <>
struct io_api<vq_uint8> {
  VQ_IO_API_COMMON(vq_uint8, u8array, "%u  ", "\nWarning in vq_u8array:\n")
};

// The element formatted as the naive oracle sees it.
template <typename T>
std::string formatted(const char *format, T v)
{
  // The value passes through C variadic arguments, where its type must match the format: double
  // for %f, long long for %lld. int64_t may be plain long on some platforms, hence the explicit
  // cast. The small unsigned types go as int, which %u prints alike because they are never
  // negative.
  char buffer[64];
  if constexpr (std::is_floating_point_v<T>) {
    snprintf(buffer, sizeof buffer, format, static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, int64_t>) {
    snprintf(buffer, sizeof buffer, format, static_cast<long long>(v));
  } else {
    snprintf(buffer, sizeof buffer, format, static_cast<int>(v));
  }
  return buffer;
}

template <typename T>
std::vector<T> sample(size_t n)
{
  // The values reach the awkward spots of each type: reals start -2.5, -1.25, 0; signed integers
  // start -9, -2, 5; unsigned ones start 200, 237, 274. In vq_uint8 the 274 wraps to 18, which
  // does no harm because expected and actual output come from the same array.
  std::vector<T> v(n);
  for (size_t i = 0; i < n; ++i) {
    if constexpr (std::is_floating_point_v<T>) {
      v[i] = static_cast<T>(static_cast<double>(i) * 1.25 - 2.5);
    } else if constexpr (std::is_signed_v<T>) {
      v[i] = static_cast<T>(static_cast<int>(i * 7) - 9);
    } else {
      v[i] = static_cast<T>(i * 37 + 200);
    }
  }
  return v;
}

template <typename T>
class TarrayIo : public testing::Test {};

using Members = testing::Types<double, float, int, int64_t, vq_uint16, vq_uint8>;
TYPED_TEST_SUITE(TarrayIo, Members);

// Each element carries the two trailing spaces of its format, each row ends in a newline, and one
// more newline closes the array. Sizes are given as width, then height, then planes.
TYPED_TEST(TarrayIo, PrintersMatchTheElementFormat)
{
  using T = TypeParam;
  using api = io_api<T>;
  const std::vector<T> v = sample<T>(6);
  std::string row0, row1, row2;
  for (int x = 0; x < 3; ++x) {
    row0 += formatted(api::format, v[x]);
    row1 += formatted(api::format, v[3 + x]);
  }
  for (int x = 0; x < 2; ++x) {
    row2 += formatted(api::format, v[x]);
  }

  testing::internal::CaptureStdout();
  api::print2(v.data(), 3, 2);
  EXPECT_EQ(row0 + "\n" + row1 + "\n\n", testing::internal::GetCapturedStdout());

  testing::internal::CaptureStdout();
  api::print(v.data(), 3);
  EXPECT_EQ(row0 + "\n\n", testing::internal::GetCapturedStdout());

  testing::internal::CaptureStdout();
  // One column, two rows, three planes: plane z holds elements 2z and 2z + 1, each on its own row,
  // and every plane ends with a blank line.
  api::print3(v.data(), 1, 2, 3);
  std::string planes;
  for (int z = 0; z < 3; ++z) {
    planes += "plane " + std::to_string(z) + ":\n" + formatted(api::format, v[2 * z]) + "\n" +
              formatted(api::format, v[2 * z + 1]) + "\n\n";
  }
  EXPECT_EQ(planes, testing::internal::GetCapturedStdout());

  testing::internal::CaptureStdout();
  // A null array prints a notice instead of rows, whatever sizes are passed.
  api::print2(nullptr, 3, 2);
  EXPECT_EQ("Null array.\n", testing::internal::GetCapturedStdout());

  FILE *fp = fopen("rows.txt", "w");
  api::fprint2(fp, v.data(), 2, 1);
  // Closing flushes the stream; reading the file back before this could miss buffered output.
  fclose(fp);
  EXPECT_EQ(row2 + "\n\n", vq_test::read_file("rows.txt"));

  testing::internal::CaptureStdout();
  if constexpr (std::is_floating_point_v<T>) {
    // The caller's format is used as given, with one space after each element and a newline at the
    // end. -1.25 is exact in binary, so it lies halfway and rounds to the even digit, giving -1.2.
    api::printf_(v.data(), 2, "[%.1f]");
    EXPECT_EQ("[-2.5] [-1.2] \n", testing::internal::GetCapturedStdout());
  } else if constexpr (std::is_same_v<T, int64_t>) {
    api::printf_(v.data(), 2, "<%lld>");
    EXPECT_EQ("<-9> <-2> \n", testing::internal::GetCapturedStdout());
  } else {
    api::printf_(v.data(), 2, "<%d>");
    EXPECT_EQ("<" + std::to_string(+v[0]) + "> <" + std::to_string(+v[1]) + "> \n",
              testing::internal::GetCapturedStdout());
  }
}

// The file is a 4-byte count followed by the raw elements with no padding, so five doubles take 44
// bytes and five vq_uint8 take 9.
TYPED_TEST(TarrayIo, BinaryFileRoundTrip)
{
  using T = TypeParam;
  using api = io_api<T>;
  const std::vector<T> v = sample<T>(5);
  ASSERT_EQ(1, api::write("a.bin", v.data(), 5));
  const std::string bytes = vq_test::read_file("a.bin");
  ASSERT_EQ(4 + 5 * sizeof(T), bytes.size());
  int32_t count = 0;
  memcpy(&count, bytes.data(), 4);
  EXPECT_EQ(5, count);
  EXPECT_EQ(0, memcmp(v.data(), bytes.data() + 4, 5 * sizeof(T)));

  int length = -1;
  // read allocates the result and the caller releases it with free, whereas read2 fills a buffer
  // that the caller has made large enough.
  T *back = api::read("a.bin", &length);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(5, length);
  EXPECT_EQ(v, std::vector<T>(back, back + 5));
  free(back);

  std::vector<T> into(5);
  length = -1;
  EXPECT_EQ(1, api::read2("a.bin", into.data(), &length));
  EXPECT_EQ(5, length);
  EXPECT_EQ(v, into);

  ASSERT_EQ(1, api::write("empty.bin", v.data(), 0));
  EXPECT_EQ(4u, vq_test::read_file("empty.bin").size());
  length = -1;
  // An empty array also comes back as null, so a null pointer alone does not mean failure. The
  // length is still written, as 0.
  EXPECT_EQ(nullptr, api::read("empty.bin", &length));
  EXPECT_EQ(0, length);
}

// A file that cannot be opened gives 0 or null, prints a message on stderr, and leaves the
// caller's length as it was, here 77.
TYPED_TEST(TarrayIo, FileFailuresAreReportedThroughTheResult)
{
  using T = TypeParam;
  using api = io_api<T>;
  const std::vector<T> v = sample<T>(3);
  const std::string enoent = strerror(ENOENT);
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, api::write("no-dir/a.bin", v.data(), 3));
  int length = 77;
  EXPECT_EQ(nullptr, api::read("missing.bin", &length));
  EXPECT_EQ(77, length);
  std::vector<T> into(3);
  EXPECT_EQ(0, api::read2("missing.bin", into.data(), &length));
  // The system's error text appears twice in each line, once as the prefix and once as the reason.
  // Three failed calls give three such lines.
  const std::string line = enoent + ": " + enoent + "\n";
  EXPECT_EQ(line + line + line, testing::internal::GetCapturedStderr());

  testing::internal::CaptureStderr();
  // On Linux /dev/full opens normally but every write to it fails for lack of space. Output this
  // small can sit in a stdio buffer until the flush, so the failure has to be noticed there as
  // well.
  EXPECT_EQ(0, api::write("/dev/full", v.data(), 3));
  EXPECT_EQ(0, api::write("neg.bin", v.data(), -1));
  // Ends the capture so that the messages stay out of the test output; their wording is not
  // checked.
  testing::internal::GetCapturedStderr();
}

// These files open but their contents are rejected. Unlike a failed open, this sets the length to
// 0, and it goes through the member's warning reporter, banner included.
TYPED_TEST(TarrayIo, MalformedFilesGiveTheNullResult)
{
  using T = TypeParam;
  using api = io_api<T>;
  for (const char *name : {"array-count-negative.bin", "array-count-exceeds-data.bin", "array-count-truncated.bin"}) {
    const std::string path = std::string(VQ_TEST_DATA_DIR) + "/" + name;
    testing::internal::CaptureStderr();
    int length = 5;
    EXPECT_EQ(nullptr, api::read(path.c_str(), &length)) << name;
    EXPECT_EQ(0, length) << name;
    std::vector<T> into(2);
    // Set to a nonzero value again, since read has just cleared it and a read2 that left it alone
    // would otherwise pass.
    length = 5;
    EXPECT_EQ(0, api::read2(path.c_str(), into.data(), &length)) << name;
    EXPECT_EQ(0, length) << name;
    const std::string message = std::string(api::warning_banner) + "Invalid array file " + path + "\n";
    // Two copies, one from read and one from read2, which must word the warning identically.
    EXPECT_EQ(message + message, testing::internal::GetCapturedStderr()) << name;
  }
}

TEST(TarrayIoFormat, DoubleRowsExamples)
{
  const double v[] = {1, 2.5};
  testing::internal::CaptureStdout();
  darray_print2(v, 2, 1);
  EXPECT_EQ("1.0000  2.5000  \n\n", testing::internal::GetCapturedStdout());

  // Copied into a string because a later setlocale call may overwrite the storage behind the
  // returned pointer.
  const std::string old = setlocale(LC_ALL, nullptr);
  // German uses a decimal comma, yet the printed text must keep the point. If the locale is not
  // installed, setlocale returns null and changes nothing, and this part is passed over.
  if (setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
    testing::internal::CaptureStdout();
    darray_print2(v, 2, 1);
    farray_printf(std::vector<float>{0.5f}.data(), 1, "%g");
    EXPECT_EQ("1.0000  2.5000  \n\n0.5 \n", testing::internal::GetCapturedStdout());
  }
  setlocale(LC_ALL, old.c_str());

  // Outside the 32-bit range, so a printer that narrowed the value on its way would show another
  // number.
  const int64_t big[] = {-9000000000LL};
  testing::internal::CaptureStdout();
  i64array_print(big, 1);
  EXPECT_EQ("-9000000000  \n\n", testing::internal::GetCapturedStdout());
}

TEST(TarrayIoFiles, ExampleSizes)
{
  const double d[] = {1, 2, 3};
  const vq_uint8 u[] = {1, 2, 3};
  ASSERT_EQ(1, darray_write("d.bin", d, 3));
  ASSERT_EQ(1, u8array_write("u.bin", u, 3));
  // 4 bytes of count plus 3 doubles of 8 bytes.
  EXPECT_EQ(28u, vq_test::read_file("d.bin").size());
  const std::string ub = vq_test::read_file("u.bin");
  // The length 7 is given because the text holds zero bytes, at which a plain C string would end.
  // The count 3 is stored low byte first.
  EXPECT_EQ(std::string("\3\0\0\0\1\2\3", 7), ub);
}

// Members with text readers.
template <typename T>
class TarrayText : public testing::Test {
 protected:
  // Replaces in.txt, so it must run before each load. A failed ASSERT returns from this helper
  // only, not from the calling test.
  static void put(const std::string &content) { ASSERT_TRUE(vq_test::write_file("in.txt", content.data(), content.size())); }
};

using Text_Members = testing::Types<double, float, int>;
TYPED_TEST_SUITE(TarrayText, Text_Members);

// The scanner returns how many numbers it stored and leaves the remaining slots alone. From "1,
// 2;x3" it takes 1, 2 and 3 and returns 3, with the last two slots still 9.
TYPED_TEST(TarrayText, ScannerSkipsAnythingBetweenNumbers)
{
  using api = io_api<TypeParam>;
  this->put("1, 2;x3");
  FILE *fp = fopen("in.txt", "r");
  TypeParam d[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(3u, api::fscanf_(fp, d, 5));
  EXPECT_EQ((std::vector<TypeParam>{1, 2, 3, 9, 9}), std::vector<TypeParam>(d, d + 5));
  fclose(fp);

  this->put("4 5 6");
  fp = fopen("in.txt", "r");
  // The stream keeps its position between calls: this one takes 4 and 5, the call with limit 0
  // consumes nothing, and the last finds the 6 and then the end of the file.
  EXPECT_EQ(2u, api::fscanf_(fp, d, 2));
  EXPECT_EQ(0u, api::fscanf_(fp, d, 0));
  EXPECT_EQ(1u, api::fscanf_(fp, d, 3));
  EXPECT_EQ(6, d[0]);
  fclose(fp);
}

// m receives the number of columns and n the number of rows. With a null destination the loader
// allocates the array, which the caller frees.
TYPED_TEST(TarrayText, MatrixLoader)
{
  using T = TypeParam;
  using api = io_api<T>;
  struct Case {
    const char *content;
    int m, n;
    std::vector<T> values;
    bool warns;
  } const cases[] = {
    {"1 2 3\n4 5 6\n", 3, 2, {1, 2, 3, 4, 5, 6}, false},
    {"1 2\n3 4 5\n", 2, 2, {1, 2, 3, 4}, true},
    {"1,2;3\r\n\r\n4\t5 6", 3, 2, {1, 2, 3, 4, 5, 6}, false},
  };
  for (const Case &c : cases) {
    this->put(c.content);
    int m = -1;
    int n = -1;
    testing::internal::CaptureStderr();
    T *d = api::load_matrix("in.txt", nullptr, &m, &n);
    EXPECT_EQ(c.warns ? "Wrong file: Unable to read the file\n" : "", testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.m, m) << c.content;
    EXPECT_EQ(c.n, n) << c.content;
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(c.values, std::vector<T>(d, d + m * n)) << c.content;
    free(d);
  }
}

TYPED_TEST(TarrayText, CsvLoader)
{
  using T = TypeParam;
  using api = io_api<T>;
  struct Case {
    const char *content;
    int m, n;
    std::vector<T> values;
    bool warns;
  } const cases[] = {
    {"# 10\n1,2\n3,4\n", 2, 2, {1, 2, 3, 4}, false},
    {"# 10\n1,2\n\n3,4\n", 2, 2, {1, 2, 3, 4}, false},
    {"1,x,2\r\n3,4\r\n", 2, 2, {1, 2, 3, 4}, false},
    // Rows disagree: 5 values in 2 rows make a 2 x 2 array, and only 4 values are taken.
    {"1,2\n3,4,5\n", 2, 2, {1, 2, 3, 4}, true},
    // An entry is a signed run of digits (with one point for the real members): exponent forms
    // are no entries, so the first row has one value and the rows disagree.
    {"1e5,2\n3,4\n", 1, 2, {2, 3}, true},
    {"+1;-2\n", 2, 1, {1, -2}, false},
  };
  for (const Case &c : cases) {
    this->put(c.content);
    int m = -1;
    int n = -1;
    // Exactly as large as the expected result, so a loader that stored a surplus value would write
    // past the end, where a sanitizer can catch it.
    T *d = static_cast<T *>(malloc(c.values.size() * sizeof(T)));
    testing::internal::CaptureStderr();
    // When a destination is given, the loader returns that same pointer and allocates nothing.
    EXPECT_EQ(d, api::load_csv("in.txt", d, &m, &n));
    EXPECT_EQ(c.warns ? "Wrong file: Unable to read the file\n" : "", testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.m, m) << c.content;
    EXPECT_EQ(c.n, n) << c.content;
    EXPECT_EQ(c.values, std::vector<T>(d, d + c.values.size())) << c.content;
    free(d);
  }
}

// A lone point is an entry of the real members' CSV rows; it has no digit to convert and holds 0.
TEST(TarrayCsvPoints, PointEntriesHoldZero)
{
  ASSERT_TRUE(vq_test::write_file("in.txt", "1,.\n-.,4\n", 9));
  double d[4] = {9, 9, 9, 9};
  float f[4] = {9, 9, 9, 9};
  int m = 0;
  int n = 0;
  EXPECT_EQ(d, darray_load_csv("in.txt", d, &m, &n));
  EXPECT_EQ(2, m);
  EXPECT_EQ(2, n);
  // Both "." and "-." take a slot with value 0, so each row has two entries and the size is 2 x 2.
  EXPECT_EQ((std::vector<double>{1, 0, 0, 4}), std::vector<double>(d, d + 4));
  EXPECT_EQ(f, farray_load_csv("in.txt", f, &m, &n));
  EXPECT_EQ((std::vector<float>{1, 0, 0, 4}), std::vector<float>(f, f + 4));
  // No integer entry: one value per row.
  int i[2] = {9, 9};
  EXPECT_EQ(i, iarray_load_csv("in.txt", i, &m, &n));
  EXPECT_EQ(1, m);
  EXPECT_EQ(2, n);
  EXPECT_EQ((std::vector<int>{1, 4}), std::vector<int>(i, i + 2));
}

// Integers past the int range: the CSV loader leaves their slot as it was in the caller's array,
// the matrix loader and the scanner skip them as words that are no numbers; each warns with the
// count. A wrapped value (99999999999 as 1215752191) must never appear.
TEST(TarrayIntRange, OutOfRangeIntegersAreRefused)
{
  const std::string text = "1 99999999999 -3000000000\n4 5 6\n";
  ASSERT_TRUE(vq_test::write_file("in.txt", text.data(), text.size()));
  int m = 0;
  int n = 0;
  int given[6] = {-9, -9, -9, -9, -9, -9};
  testing::internal::CaptureStderr();
  // A refused integer still counts as an entry of its row, which keeps the shape at 3 x 2 and the
  // other values in place: 4 lands in slot 3, and slots 1 and 2 keep their -9.
  EXPECT_EQ(given, iarray_load_csv("in.txt", given, &m, &n));
  EXPECT_EQ("\nWarning in vq_iarray:\n2 integers out of the int range refused in in.txt\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(3, m);
  EXPECT_EQ(2, n);
  EXPECT_EQ((std::vector<int>{1, -9, -9, 4, 5, 6}), std::vector<int>(given, given + 6));

  int *matrix = iarray_load_matrix("in.txt", nullptr, &m, &n);
  ASSERT_NE(nullptr, matrix);
  // Here the refused words take no slot, so the numbers close up and 4 moves to index 1. The cells
  // left over at the end of the allocated array read 0.
  EXPECT_EQ((std::vector<int>{1, 4, 5, 6, 0, 0}), std::vector<int>(matrix, matrix + 6));
  free(matrix);

  FILE *fp = fopen("in.txt", "r");
  int scanned[6] = {-9, -9, -9, -9, -9, -9};
  testing::internal::CaptureStderr();
  // The scanner also closes up the gaps, but slots beyond the 4 stored numbers keep the caller's
  // values. Its warning speaks of the stream because it has no file name to give.
  EXPECT_EQ(4u, iarray_fscanf(fp, scanned, 6));
  EXPECT_EQ("\nWarning in vq_iarray:\n2 integers out of the int range refused in the stream\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ((std::vector<int>{1, 4, 5, 6, -9, -9}), std::vector<int>(scanned, scanned + 6));
  fclose(fp);

  // The limits themselves are numbers.
  const std::string limits = "2147483647 -2147483648\n";
  ASSERT_TRUE(vq_test::write_file("limits.txt", limits.data(), limits.size()));
  int *both = iarray_load_csv("limits.txt", nullptr, &m, &n);
  ASSERT_NE(nullptr, both);
  EXPECT_EQ(INT32_MAX, both[0]);
  EXPECT_EQ(INT32_MIN, both[1]);
  free(both);
}

// A host with a decimal-comma locale: the readers still take a point as the decimal point.
TEST(TarrayTextLocale, ReadersIgnoreADecimalCommaLocale)
{
  ASSERT_TRUE(vq_test::write_file("in.txt", "1.5 2.25\n-0.5 4\n", 17));
  const std::string old = setlocale(LC_ALL, nullptr);
  if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    // Skipping here leaves no locale to restore, since a failed setlocale does not change the
    // current one.
    GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  }
  // These values are exact in float as well as double, so the float results can be compared for
  // equality after widening.
  const std::vector<double> expected = {1.5, 2.25, -0.5, 4};
  FILE *fp = fopen("in.txt", "r");
  double d[4] = {};
  float f[4] = {};
  const size_t d_count = darray_fscanf(fp, d, 4);
  // The first scan has read through the values, so the float scanner needs the stream back at its
  // start.
  rewind(fp);
  const size_t f_count = farray_fscanf(fp, f, 4);
  fclose(fp);
  int m = 0;
  int n = 0;
  double *matrix = darray_load_matrix("in.txt", nullptr, &m, &n);
  float *csv = farray_load_csv("in.txt", nullptr, &m, &n);
  // All reading happens before this line and all checks after it, so a failing ASSERT cannot leave
  // the German locale set for later tests.
  setlocale(LC_ALL, old.c_str());

  EXPECT_EQ(4u, d_count);
  EXPECT_EQ(4u, f_count);
  EXPECT_EQ(expected, std::vector<double>(d, d + 4));
  EXPECT_EQ(expected, std::vector<double>(f, f + 4));
  ASSERT_NE(nullptr, matrix);
  ASSERT_NE(nullptr, csv);
  EXPECT_EQ(expected, std::vector<double>(matrix, matrix + 4));
  EXPECT_EQ(expected, std::vector<double>(csv, csv + 4));
  free(matrix);
  free(csv);
}

// A file without any values is treated like a missing one: the same warning naming the path, and 0
// columns and rows. The result is whatever destination was passed, null or the caller's array with
// its contents unchanged, so a caller must look at m and n, not at the pointer, to tell whether
// anything was loaded.
TYPED_TEST(TarrayText, MissingOrEmptyFilesGiveNoRows)
{
  using api = io_api<TypeParam>;
  ASSERT_TRUE(vq_test::write_file("blank.txt", "\n \t\r\n", 5));
  ASSERT_TRUE(vq_test::write_file("comments.txt", "# 1,2\n", 6));
  struct Case {
    // Both loaders share this signature, so one table can drive either of them.
    TypeParam *(*load)(const char *, TypeParam *, int *, int *);
    const char *path;
  } const cases[] = {
    {api::load_matrix, "missing.txt"}, {api::load_matrix, "blank.txt"}, {api::load_csv, "missing.txt"},
    {api::load_csv, "blank.txt"},      {api::load_csv, "comments.txt"},
  };
  for (const Case &c : cases) {
    int m = -1;
    int n = -1;
    TypeParam given[1] = {7};
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, c.load(c.path, nullptr, &m, &n)) << c.path;
    EXPECT_EQ(given, c.load(c.path, given, &m, &n)) << c.path;
    const std::string message = std::string(api::warning_banner) + "Unable to read the file " + c.path + "\n";
    // One message for the call with a null destination and one for the call with an array.
    EXPECT_EQ(message + message, testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, m) << c.path;
    EXPECT_EQ(0, n) << c.path;
    EXPECT_EQ(7, given[0]);
  }
}

}  // namespace
