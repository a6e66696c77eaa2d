/*
 * Tests arrays whose element type is given by a run-time code: copying with an offset, printing,
 * and writing and reading raw and typed binary files. The file tests check the exact bytes on disk
 * before reading them back, so a writer and a reader that shared the same mistake would still
 * fail. Error returns are collected in one table, with damaged input files taken from the test
 * data directory.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "reference.hpp"
#include "vq_array.h"
#include "vq_error.h"

namespace {

std::string data_path(const char *name) { return std::string(VQ_TEST_DATA_DIR) + "/" + name; }

TEST(TypeCodedArrays, OffsetCopy)
{
  unsigned char a1[6] = {0, 0, 0, 0, 0, 0};
  unsigned char a2[6] = {1, 2, 3, 4, 5, 6};
  // A positive offset shifts the destination: a2[0..2] lands in a1[2..4].
  arraycpy(a1, a2, 2, 3, 0);
  const unsigned char forward[6] = {0, 0, 1, 2, 3, 0};
  EXPECT_EQ(0, memcmp(forward, a1, 6));

  memset(a1, 0, 6);
  // A negative offset skips source elements instead: a2[2..4] lands in a1[0..2].
  arraycpy(a1, a2, -2, 3, 0);
  const unsigned char backward[6] = {3, 4, 5, 0, 0, 0};
  EXPECT_EQ(0, memcmp(backward, a1, 6));

  // Overlapping ranges of one buffer move as a block.
  arraycpy(a2, a2, 1, 4, 1);
  // Elements 0 to 3 moved to 1 to 4. A plain forward loop would read what it had just written and
  // give 1 1 1 1 1 6.
  const unsigned char moved[6] = {1, 1, 2, 3, 4, 6};
  EXPECT_EQ(0, memcmp(moved, a2, 6));
}

TEST(TypeCodedArrays, PrintByCode)
{
  struct Case {
    Data_Type_t type;
    const void *data;
    int length;
    const char *expected;
  };
  // 0xFF tells the two byte codes apart: it prints as -1 when signed and as 255 when unsigned.
  const unsigned char bytes[] = {0xFF, 0x01};
  const int16_t shorts[] = {-2, 300};
  const uint16_t ushorts[] = {65535, 1};
  const double doubles[] = {1.5, 1e20};
  const float floats[] = {0.25f};
  const int64_t longs[] = {-5000000000LL};
  const uint64_t ulongs[] = {18446744073709551615ULL};
  const int32_t ints[] = {-7, 8};
  const uint32_t uints[] = {4294967295u};
  const Case cases[] = {
    {INT8_TD, bytes, 2, "-1 1 \n"},         {UINT8_TD, bytes, 2, "255 1 \n"},
    {INT16_TD, shorts, 2, "-2 300 \n"},     {UINT16_TD, ushorts, 2, "65535 1 \n"},
    {FLOAT64_TD, doubles, 2, "1.5 1e+20 \n"}, {FLOAT32_TD, floats, 1, "0.25 \n"},
    {INT64_TD, longs, 1, "-5000000000 \n"}, {UINT64_TD, ulongs, 1, "18446744073709551615 \n"},
    {INT32_TD, ints, 2, "-7 8 \n"},         {INT_TD, ints, 2, "-7 8 \n"},
    {UINT32_TD, uints, 1, "4294967295 \n"}, {UINT_TD, uints, 1, "4294967295 \n"},
    {UINT8_TD, bytes, 0, "\n"},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    array_print(const_cast<void *>(c.data), c.length, c.type);
    EXPECT_EQ(c.expected, testing::internal::GetCapturedStdout()) << c.type;
  }

  // A host with a decimal-comma locale still gets points.
  const std::string old = setlocale(LC_ALL, nullptr);
  // setlocale returns null when the host has no such locale, and the check is then skipped. The
  // old name was copied into a string first, because a later setlocale call may overwrite the
  // buffer it returned.
  if (setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
    testing::internal::CaptureStdout();
    array_print(const_cast<double *>(doubles), 1, FLOAT64_TD);
    const std::string out = testing::internal::GetCapturedStdout();
    // The locale belongs to the whole process, so it is restored before the comparison and before
    // later tests run.
    setlocale(LC_ALL, old.c_str());
    EXPECT_EQ("1.5 \n", out);
  }
}

TEST(TypeCodedArraysDeathTest, PrintOfAnInvalidCodeExits)
{
  int x = 0;
  // The call ends the process, so EXPECT_EXIT runs it in a child and matches the message on that
  // child's stderr.
  EXPECT_EXIT(array_print(&x, 1, static_cast<Data_Type_t>(12)), testing::ExitedWithCode(1),
              "\nError in vq_array:\nInvalid type in array_print\n");
}

TEST(TypeCodedArrays, TypedFile)
{
  const int16_t values[] = {-1, 2, 300};
  ASSERT_EQ(0, array_writet(values, INT16_TD, 3, "t.bin"));
  const std::string bytes = vq_test::read_file("t.bin");
  // 8 bytes of header and 3 elements of 2 bytes make 14.
  ASSERT_EQ(14u, bytes.size());
  // The header is the type code, 6, then the element count, 3, each in four bytes with the low
  // byte first. The explicit length 8 is needed because the literal contains zero bytes.
  EXPECT_EQ(std::string("\6\0\0\0\3\0\0\0", 8), bytes.substr(0, 8));
  EXPECT_EQ(0, memcmp(values, bytes.data() + 8, 6));

  int16_t back[3] = {0, 0, 0};
  // Starts with a code other than the expected one, so the check below passes only if the read
  // stores the type.
  Data_Type_t type = FLOAT64_TD;
  int length = 0;
  EXPECT_EQ(0, array_readt(back, &type, &length, "t.bin"));
  EXPECT_EQ(INT16_TD, type);
  EXPECT_EQ(3, length);
  EXPECT_EQ(0, memcmp(values, back, 6));

  EXPECT_EQ(ERROR_DATA_TYPE, array_writet(values, static_cast<Data_Type_t>(12), 3, "bad.bin"));
  // The code is rejected before the file is opened for writing, so no empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists("bad.bin"));
}

TEST(TypeCodedArrays, RawFile)
{
  const char text[] = "bytes!";
  ASSERT_EQ(0, array_write(text, 6, "r.bin"));
  // A raw file has no type code: four bytes of count, then the data, 10 bytes in all.
  EXPECT_EQ(std::string("\6\0\0\0bytes!", 10), vq_test::read_file("r.bin"));
  char back[6] = {};
  int length = 0;
  EXPECT_EQ(0, array_read(back, &length, "r.bin"));
  EXPECT_EQ(6, length);
  EXPECT_EQ(0, memcmp(text, back, 6));
}

TEST(TypeCodedArrays, ReturnCodeTable)
{
  const int32_t four[4] = {1, 2, 3, 4};
  unsigned char buffer[64];
  Data_Type_t type = FLOAT64_TD;
  int length = 0;
  struct Case {
    const char *what;
    int expected;
    int got;
  };
  testing::internal::CaptureStderr();
  // The calls run while this table is initialised, in the order of the rows, which is why stderr
  // is captured around it. array_write counts bytes, so the four integers are 16, while
  // array_writet counts elements and gets 4. /dev/full can be opened but refuses the data, which
  // gives a write error instead of an open error.
  const Case cases[] = {
    {"write, no directory", ERROR_IO_OPEN, array_write(four, 4, "no-dir/x.bin")},
    {"write, device full", ERROR_IO_WRITE, array_write(four, 16, "/dev/full")},
    {"write, negative length", ERROR_DATA_VALUE, array_write(four, -1, "neg.bin")},
    {"read, missing", ERROR_IO_OPEN, array_read(buffer, &length, "missing.bin")},
    {"read, count exceeds data", ERROR_IO_READ,
     array_read(buffer, &length, data_path("array-count-exceeds-data.bin").c_str())},
    {"read, count negative", ERROR_IO_READ,
     array_read(buffer, &length, data_path("array-count-negative.bin").c_str())},
    {"read, count truncated", ERROR_IO_READ,
     array_read(buffer, &length, data_path("array-count-truncated.bin").c_str())},
    {"writet, no directory", ERROR_IO_OPEN, array_writet(four, INT32_TD, 4, "no-dir/x.bin")},
    {"writet, device full", ERROR_IO_WRITE, array_writet(four, INT32_TD, 4, "/dev/full")},
    {"readt, missing", ERROR_IO_OPEN, array_readt(buffer, &type, &length, "missing.bin")},
    {"readt, invalid code", ERROR_IO_FORMAT,
     array_readt(buffer, &type, &length, data_path("typed-array-code-invalid.bin").c_str())},
    {"readt, count exceeds data", ERROR_IO_READ,
     array_readt(buffer, &type, &length, data_path("typed-array-count-exceeds-data.bin").c_str())},
    {"readt, count negative", ERROR_IO_READ,
     array_readt(buffer, &type, &length, data_path("typed-array-count-negative.bin").c_str())},
    {"readt, count missing", ERROR_IO_READ,
     array_readt(buffer, &type, &length, data_path("typed-array-count-missing.bin").c_str())},
  };
  const std::string err = testing::internal::GetCapturedStderr();
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, c.got) << c.what;
  }
  // The reads share this variable, so it shows the state after the whole table: no count from a
  // damaged header is left in it.
  EXPECT_EQ(0, length);
  EXPECT_NE(std::string::npos, err.find("\nWarning in vq_array:\nInvalid array file " +
                                        data_path("typed-array-count-negative.bin") + "\n"));
}

}  // namespace
