/*
 * Checks error texts and reports, numeric constants and helpers, and the allocation and file
 * wrappers that end the process on failure. vq_errmsg turns a code into text; a warning prints
 * that text and leaves the code for Get_Error_Code, while a fatal error prints it and aborts.
 * Calls that end the process run as death tests in a child process, so the suite carries on.
 * Blocks from the guarded allocators are released with plain free.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "vq_error.h"
#include "vq_guarded.h"

namespace {

TEST(ErrorMessages, CodeTable)
{
  struct Case {
    int code;
    const char *message;
  } const cases[] = {
    {ERROR_IO_OPEN, "file open error"},
    {ERROR_IO_WRITE, "write file error"},
    {ERROR_IO_READ, "read file error"},
    {ERROR_IO_FORMAT, "file format error"},
    {ERROR_DATA_TYPE, "data type error"},
    {ERROR_DATA_COMPTB, "incompatible data"},
    {ERROR_MALLOC, "memory allocation error"},
    {ERROR_POINTER_NULL, "null pointer error"},
    {ERROR_DATA_VALUE, "data value error"},
    {ERROR_CODE_BUG, "possible bug in the code"},
    {ERROR_NA_FUNC, "unavaible function"},
    {EXCEPTION_THROWN, "exception thrown"},
    {ERROR_UNKNOWN, "unknown error"},
    {ERROR_ASSERT_FAILED, "assertion failed"},
    {ERROR_OBSOLETE_FUNC, "obsolete function"},
    {ERROR_PART_FUNC, "function under development"},
    {ERROR_UNTESTED_FUNC, "untested function"},
    {TRACE_FLAG, "tracing message"},
    {ERROR_OTHER, "unidentified error"},
    {5000, "unidentified error"},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(c.message, vq_errmsg(c.code)) << "code " << c.code;
  }
  // The numbers themselves are pinned, so inserting a code in the middle of the list fails here.
  // The library's codes start at 1024, and smaller ones are left to libc.
  EXPECT_EQ(1024, ERROR_IO_OPEN);
  EXPECT_EQ(1034, ERROR_NA_FUNC);
  EXPECT_EQ(1041, TRACE_FLAG);
  EXPECT_EQ(1042, ERROR_OTHER);
  EXPECT_EQ(0, SUCCESS);
}

TEST(ErrorMessages, CodesBelow1024AreLibcTexts)
{
  for (int code : {0, -1, ENOENT, EACCES, 1023}) {
    // Copied into a string first, because strerror may reuse one static buffer that the next call
    // overwrites.
    const std::string expected = strerror(code);
    EXPECT_EQ(expected, vq_errmsg(code)) << "code " << code;
  }
}

TEST(ErrorReports, WarningPrintsAndLeavesTheCode)
{
  testing::internal::CaptureStderr();
  vq_warn(EXCEPTION_THROWN);
  const int code = Get_Error_Code();
  EXPECT_EQ("Warning: exception thrown\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(1035, code);
}

TEST(ErrorReports, ExceptionLine)
{
  testing::internal::CaptureStderr();
  Print_Exception("Null pointer", "Null stack.");
  EXPECT_EQ("Null pointer occured: Null stack.\n", testing::internal::GetCapturedStderr());
}

TEST(ErrorReportsDeathTest, FatalErrorAborts)
{
  // The pattern starts with ^, so nothing may be printed before the message.
  EXPECT_DEATH(vq_error(ERROR_NA_FUNC), "^Program aborted because of an error: unavaible function\n");
  EXPECT_EXIT(vq_error(ERROR_IO_OPEN), testing::KilledBySignal(SIGABRT), "file open error");
}

TEST(Constants, NaNAndInfinity)
{
  const double nan = NaN;
  uint64_t bits;
  // NaN is unequal even to itself, so the bit pattern is compared instead of the value.
  memcpy(&bits, &nan, sizeof bits);
  EXPECT_EQ(UINT64_C(0x7FF8000000000000), bits);
  EXPECT_TRUE(std::isinf(Infinity));
  EXPECT_GT(Infinity, 0.0);
}

TEST(Constants, InlineHelpers)
{
  EXPECT_EQ(6.25, dsqr(2.5));
  EXPECT_EQ(3.0, dmax2(3.0, 2.0));
  // The second argument wins unless the first is strictly larger (smaller): NaN first gives b.
  EXPECT_EQ(2.0, dmax2(NaN, 2.0));
  // 1.0 < NaN is false, so the second argument is returned.
  EXPECT_TRUE(std::isnan(dmin2(1.0, NaN)));
  EXPECT_EQ(7.0, dmax3(1.0, 7.0, 3.0));
  EXPECT_EQ(-2, imin2(-2, 5));
  EXPECT_EQ(5, imax2(-2, 5));
  EXPECT_EQ(9.0, imax3(9, -1, 3));
}

TEST(GuardedAllocation, ZeroSizesGiveLiveBlocks)
{
  // Standard malloc may return null for size 0, which a caller could not tell from a failure; the
  // wrappers must return a block that can be freed.
  void *a = Guarded_Malloc(0, "test");
  void *b = Guarded_Calloc(0, 8, "test");
  void *c = Guarded_Realloc(nullptr, 0, "test");
  EXPECT_NE(nullptr, a);
  EXPECT_NE(nullptr, b);
  EXPECT_NE(nullptr, c);
  free(a);
  free(b);
  free(c);
}

TEST(GuardedAllocation, CallocZeroesAndReallocKeepsContents)
{
  auto *p = static_cast<unsigned char *>(Guarded_Calloc(100, 3, "test"));
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(0, p[i]);
    // The cast wraps at 256, so element 256 holds 0 and element 299 holds 43; the check after the
    // realloc uses the same cast.
    p[i] = static_cast<unsigned char>(i);
  }
  p = static_cast<unsigned char *>(Guarded_Realloc(p, 1000, "test"));
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(static_cast<unsigned char>(i), p[i]);
  }
  free(p);
}

TEST(GuardedAllocationDeathTest, ImpossibleSizeExitsNamingTheRoutine)
{
  // The product of count and size does not fit in size_t, so no such block can exist.
  EXPECT_EXIT(Guarded_Calloc(SIZE_MAX / 2, 4, "Make_Stack"), testing::ExitedWithCode(1),
              "\nError in Make_Stack:\n   Out of memory\n$");
  EXPECT_EXIT(Guarded_Malloc(SIZE_MAX - 16, "Graph_To_Dot_File"), testing::ExitedWithCode(1),
              "\nError in Graph_To_Dot_File:\n   Out of memory\n$");
  EXPECT_EXIT(Guarded_Fopen("no/such/dir/file.txt", "r", "File_Line_Number"),
              testing::ExitedWithCode(1), "Error in File_Line_Number:\n   Cannot open file no/such/dir/file.txt");
}

TEST(GuardedAllocation, FopenOpensAndProgramNameIsKnown)
{
  FILE *fp = Guarded_Fopen("written.txt", "w", "test");
  ASSERT_NE(nullptr, fp);
  EXPECT_EQ(0, fclose(fp));
  ASSERT_NE(nullptr, Program_Name());
  // Depends on the test executable having test_runtime in its name.
  EXPECT_NE(std::string::npos, std::string(Program_Name()).find("test_runtime"));
}

}  // namespace
