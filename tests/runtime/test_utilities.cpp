/*
 * Checks the C utility functions for paths, files, directory scans, removal, number formats,
 * timers and command-line output. Many tests run a table of inputs through one function and print
 * the input that failed. The file tests create what they need under relative names, so they must
 * start in a writable directory without leftovers: mkfifo, for one, fails on an existing name.
 * Calls expected to end the process run in a child through death tests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "reference.hpp"
#include "vq_utilities.h"

namespace fs = std::filesystem;

namespace {

// A failed ASSERT returns from this helper alone, not from the test that called it. ASSERT also
// requires the void return type.
void touch(const std::string &path, const std::string &content = "")
{
  ASSERT_TRUE(vq_test::write_file(path, content.data(), content.size())) << path;
}

// Building a std::string from a null pointer is undefined, so null is turned into a visible marker
// that also differs from an empty result.
std::string or_null(const char *s) { return s != nullptr ? s : "<null>"; }

// Takes over a heap result: copies the text, then frees it. Null is fine, since free ignores it,
// but a pointer into a caller's buffer must not be passed.
std::string owned(char *s)
{
  std::string r = or_null(s);
  free(s);
  return r;
}

TEST(Paths, NameAndDirectoryTable)
{
  // The name loses its last extension alone (c.tar.gz gives c.tar), and the directory keeps its
  // final separator; a backslash separates too. A leading dot belongs to the name after a
  // directory, but a bare .profile has an empty name. Where the last component is empty or a
  // single dot, both functions return null.
  struct Case {
    const char *path, *name, *dir;
  } const cases[] = {
    {"a/b/c.tar.gz", "c.tar", "a/b/"}, {"dir.d/file", "file", "dir.d/"}, {"dir/.profile", ".profile", "dir/"},
    {".profile", "", ""},             {"file", "file", ""},             {"a\\b.txt", "b", "a\\"},
    {"/abs/x.y", "x", "/abs/"},       {"x/", "<null>", "<null>"},       {"x/.", "<null>", "<null>"},
    {".", "<null>", "<null>"},        {"", "<null>", "<null>"},         {"x\\", "<null>", "<null>"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.name, owned(fname(c.path, nullptr))) << c.path;
    EXPECT_EQ(c.dir, owned(dname(c.path, nullptr))) << c.path;
  }
  EXPECT_EQ(nullptr, fname(nullptr, nullptr));
  // With a buffer the result is written there and the same pointer comes back, so it must not go
  // through owned().
  char buffer[32];
  EXPECT_EQ(buffer, fname("p/q.r", buffer));
  EXPECT_STREQ("q", buffer);
}

TEST(Paths, ExtensionsAndJoins)
{
  // The extension is whatever follows the last dot of the whole path, even a dot in a directory
  // name. No dot gives null, while a trailing dot gives an empty string.
  EXPECT_EQ("d/file", or_null(fextn("dir.d/file")));
  EXPECT_EQ("gz", or_null(fextn("a/b/c.tar.gz")));
  EXPECT_EQ("<null>", or_null(fextn("noext")));
  EXPECT_EQ("", or_null(fextn("trailing.")));

  // A null extension asks whether the file has none, so "a" answers 1 and "a.tif" answers 0. Case
  // matters, and a null file name answers 0 whatever the extension.
  struct Ext_Case {
    const char *file, *ext;
    int expected;
  } const ext_cases[] = {
    {"a.tif", "tif", 1}, {"a.tif", "TIF", 0}, {"a", nullptr, 1}, {"a.tif", nullptr, 0}, {"a", "tif", 0},
    {nullptr, nullptr, 0},
  };
  for (const Ext_Case &c : ext_cases) {
    EXPECT_EQ(c.expected, fhasext(c.file, c.ext)) << or_null(c.file) << " " << or_null(c.ext);
  }

  // A slash is added only between a non-empty first part and the second, and not if one is already
  // there. The dot of the extension is likewise added only when missing, and a null extension adds
  // nothing.
  struct Join_Case {
    const char *p1, *p2, *ext, *expected;
  } const join_cases[] = {
    {"a", "b", ".txt", "a/b.txt"}, {"a", "b", "txt", "a/b.txt"}, {"", "b", ".txt", "b.txt"},
    {"a/", "b", nullptr, "a/b"},   {"a", "b", nullptr, "a/b"},   {"dir with blank", "f", "c", "dir with blank/f.c"},
  };
  for (const Join_Case &c : join_cases) {
    EXPECT_EQ(c.expected, owned(fullpath_e(c.p1, c.p2, c.ext, nullptr)));
  }
  char buffer[16];
  EXPECT_EQ(buffer, fullpath("x", "y", buffer));
  EXPECT_STREQ("x/y", buffer);
}

TEST(Files, ExistSizeCopyCompare)
{
  // Four files cover the outcomes of the comparison: equal content, equal length with one
  // differing byte, and a different length.
  touch("one.bin", "abcdef");
  touch("same.bin", "abcdef");
  touch("longer.bin", "abcdefgh");
  touch("other.bin", "abcxef");
  EXPECT_EQ(1, fexist("one.bin"));
  EXPECT_EQ(0, fexist("missing.bin"));
  EXPECT_EQ(0, fexist(nullptr));
  EXPECT_EQ(6u, fsize("one.bin"));
  // Failure is reported as the largest size_t, which cannot be confused with the 0 of an empty
  // file.
  EXPECT_EQ(static_cast<size_t>(-1), fsize("missing.bin"));

  // Identical names compare equal even when no such file exists. Otherwise 0 means equal content,
  // 1 a difference at equal length and 2 a different length, in either order of the arguments.
  EXPECT_EQ(0, fcmp("missing.bin", "missing.bin"));
  EXPECT_EQ(0, fcmp("one.bin", "same.bin"));
  EXPECT_EQ(1, fcmp("one.bin", "other.bin"));
  EXPECT_EQ(2, fcmp("one.bin", "longer.bin"));
  EXPECT_EQ(2, fcmp("longer.bin", "one.bin"));

  EXPECT_EQ(0, fcopy("longer.bin", "copy.bin"));
  EXPECT_EQ("abcdefgh", vq_test::read_file("copy.bin"));
  // A null name is told apart (-2) from a file that cannot be read or written (-1).
  EXPECT_EQ(-2, fcopy(nullptr, "x"));
  EXPECT_EQ(-1, fcopy("missing.bin", "x.bin"));
  EXPECT_EQ(-1, fcopy("one.bin", "no-dir/x.bin"));
  // Writes to /dev/full fail for lack of space. With buffered output, six bytes may not reach the
  // device until the flush or close, so a failure there has to be reported too.
  EXPECT_EQ(-1, fcopy("one.bin", "/dev/full"));
  // Source and target are one file under two spellings. Opening the target for writing first would
  // truncate the source, so the content is checked afterwards.
  EXPECT_EQ(0, fcopy("one.bin", "./one.bin"));
  EXPECT_EQ("abcdef", vq_test::read_file("one.bin"));
}

// A FIFO has no size, and fsize must not open it: that would release a writer blocked in its
// open(), which would then write into a pipe that nobody reads.
TEST(Files, SizeOfAFifoLeavesItsWriterWaiting)
{
  using namespace std::chrono_literals;
  ASSERT_EQ(0, mkfifo("waiting.fifo", 0600));
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  // The child blocks in open() until someone opens the FIFO for reading. It leaves with _exit so
  // that it does not run the exit handlers or flush the buffers copied from the test process.
  if (writer == 0) {
    const int fd = open("waiting.fifo", O_WRONLY);
    _exit(fd >= 0 ? 0 : 1);
  }
  // Gives the child time to reach its open(); the pause after fsize gives it time to exit if fsize
  // released it.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(static_cast<size_t>(-1), fsize("waiting.fifo"));
  std::this_thread::sleep_for(200ms);
  int status = 0;
  // With WNOHANG, 0 means that the child is still running and so still waits in open().
  EXPECT_EQ(0, waitpid(writer, &status, WNOHANG)) << "the writer's open() returned";
  // A non-blocking open for reading succeeds at once and releases the writer, so the blocking
  // waitpid can finish. The descriptor is closed after the child has ended, so that the writer
  // finds a reader.
  const int fd = open("waiting.fifo", O_RDONLY | O_NONBLOCK);
  waitpid(writer, &status, 0);
  if (fd >= 0) {
    close(fd);
  }
}

// Existence is a question about the name: a FIFO nobody writes to is not opened (its open would
// wait for a writer), and a directory or device still exists. The alarm ends a child that waits.
TEST(FilesDeathTest, ExistenceOfAFifoWithoutWriterIsAnsweredAtOnce)
{
  ASSERT_EQ(0, mkfifo("lonely.fifo", 0600));
  ASSERT_EQ(0, mkdir("a.dir", 0700));
  // Runs in the death-test child. SIGALRM would end it after 20 seconds with a signal instead of
  // code 3, so a blocking fexist shows up as a failure, not a hang. The answers go to stderr
  // because that is the stream the death test matches.
  auto ask = [] {
    alarm(20);
    const int fifo = fexist("lonely.fifo");
    const int dir = fexist("a.dir");
    const int dev = fexist("/dev/null");
    fprintf(stderr, "answers %d %d %d\n", fifo, dir, dev);
    exit(3);
  };
  EXPECT_EXIT(ask(), testing::ExitedWithCode(3), "answers 1 1 1");
}

TEST(FilesDeathTest, CompareOfAMissingFileEndsTheProcess)
{
  // Unlike two identical names, a single missing file makes fcmp end the process with code 1.
  touch("one.bin", "a");
  EXPECT_EXIT(fcmp("one.bin", "missing.bin"), testing::ExitedWithCode(1), "fcmp");
  // The spelling must stay as it is, since it is matched against the message that the library
  // prints.
  EXPECT_DEATH(dexist("."), "unavaible function");
}

TEST(Files, BinaryDumpAndLines)
{
  touch("ab.bin", "AB");
  // n is the number of bytes asked for. Asking for 4 of the 2 bytes prints both, then a single ##
  // for the end of the file, and stops; asking for 0 prints just the newline.
  struct Case {
    size_t n;
    const char *expected;
  } const cases[] = {{4, "41 42 ##\n"}, {1, "41 \n"}, {2, "41 42 \n"}, {0, "\n"}};
  for (const Case &c : cases) {
    FILE *fp = fopen("ab.bin", "rb");
    FILE *out = fopen("out.txt", "w");
    Fprint_File_Binary(fp, c.n, out);
    fclose(out);
    fclose(fp);
    EXPECT_EQ(c.expected, vq_test::read_file("out.txt")) << c.n;
  }
  // Without an input file nothing is written, not even the newline. Opening with "w" has emptied
  // the output of the last case.
  FILE *out = fopen("out.txt", "w");
  Fprint_File_Binary(nullptr, 4, out);
  fclose(out);
  EXPECT_EQ("", vq_test::read_file("out.txt"));

  // A line comes back in pieces of at most 999 characters, so 1200 characters without a newline
  // arrive as 999 and 201. The newline counts in the length, hence 6 for the first line, and the
  // end of the file gives null.
  touch("lines.txt", "first\n" + std::string(1200, 'x'));
  FILE *fp = fopen("lines.txt", "r");
  size_t len = 0;
  EXPECT_STREQ("first\n", fgetln(fp, &len));
  EXPECT_EQ(6u, len);
  ASSERT_NE(nullptr, fgetln(fp, &len));
  EXPECT_EQ(999u, len);
  ASSERT_NE(nullptr, fgetln(fp, &len));
  EXPECT_EQ(201u, len);
  EXPECT_EQ(nullptr, fgetln(fp, &len));
  fclose(fp);
}

TEST(DirectoryScans, ExtensionsPatternsAndNumbers)
{
  fs::create_directory("scan");
  // The names separate the rules: three numbered images, one image without a number, and two files
  // with another extension or none.
  for (const char *name : {"img_001.tif", "img_007.tif", "img_012.tif", "notes.txt", "readme", "img_x.tif"}) {
    touch(std::string("scan/") + name);
  }
  EXPECT_EQ(4, dir_fnum("scan", "tif"));
  EXPECT_EQ(2, dir_fnum("scan", ""));  // "." and ".."
  EXPECT_EQ(0, dir_fnum(nullptr, "tif"));
  EXPECT_EQ(0, dir_fnum("scan", nullptr));
  // The digits may be absent, but the dot must follow them, so img_x.tif does not match. A pattern
  // may match anywhere in the name, which is why plain "tif" finds all four images.
  EXPECT_EQ(3, dir_fnum_p("scan", "img_[0-9]*\\.tif"));
  EXPECT_EQ(4, dir_fnum_p("scan", "tif"));
  EXPECT_EQ(0, dir_fnum_p("scan", "img_\\("));  // does not compile
  // Returns the highest number among the matching names, 12, not their count, which is 3.
  EXPECT_EQ(12, dir_fnum_s("scan", "img_[0-9]"));
  EXPECT_EQ(0, dir_fnum_s("scan", "nothing"));
  int start = 0;
  int end = 0;
  // Start and end receive the lowest and highest number found; without a match the result is 0 and
  // both become -1.
  EXPECT_EQ(1, dir_fnum_pair("scan", "img_[0-9]", &start, &end));
  EXPECT_EQ(1, start);
  EXPECT_EQ(12, end);
  EXPECT_EQ(0, dir_fnum_pair("scan", "nothing", &start, &end));
  EXPECT_EQ(-1, start);
  EXPECT_EQ(-1, end);

  testing::internal::CaptureStderr();
  EXPECT_EQ(0, dir_fnum("missing-dir", "tif"));
  EXPECT_EQ(0, dir_fnum_pair("missing-dir", "x", &start, &end));
  // Both calls on the missing directory print one line in which the system's error text stands
  // twice. strerror supplies that text, so the test does not depend on its wording.
  const std::string no_dir = strerror(ENOENT);
  EXPECT_EQ(no_dir + ": " + no_dir + "\n" + no_dir + ": " + no_dir + "\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(-1, start);
}

TEST(Rmpath, RemovesExactlyThePathWithoutAShell)
{
  // A shell would split this name at the blanks and the semicolon. The entries dir, with and x are
  // the pieces that would then be hit, so they must survive.
  const std::string target = "dir with blank;x";
  fs::create_directories(target + "/sub dir");
  touch(target + "/sub dir/f.txt", "1");
  touch(target + "/g", "2");
  fs::create_directory("dir");
  fs::create_directory("with");
  touch("x", "keep");
  fs::create_directory("keep");
  touch("keep/file", "k");
  // The link has an absolute target because a relative one would be resolved from the link's own
  // directory. Removal must delete the link without following it, which keep/file proves.
  fs::create_symlink(fs::absolute("keep"), target + "/link");
  rmpath(target.c_str());
  EXPECT_FALSE(fs::exists(target));
  for (const char *kept : {"dir", "with", "x", "keep/file"}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }

  // The star is an ordinary character of the name here; expanding it as a pattern would remove ab
  // as well.
  touch("a*", "1");
  touch("ab", "2");
  rmpath("a*");
  EXPECT_FALSE(fs::exists("a*"));
  EXPECT_TRUE(fs::exists("ab"));
  // A missing path and a null pointer must both return quietly.
  rmpath("does-not-exist");
  rmpath(nullptr);
  fs::create_directory("inner");
  touch("inner/kept");
  // Trailing slashes do not hide a "." or ".." component ("./" is the working directory).
  for (const char *refused : {"inner/..", "inner/.", "./", ".//", "inner/./", "inner/../", "inner/..//"}) {
    rmpath(refused);
    EXPECT_TRUE(fs::exists("inner/kept")) << refused;
    EXPECT_TRUE(fs::exists("ab")) << refused;
  }
  // A trailing slash on an ordinary name is accepted, and the directory goes together with its
  // content.
  rmpath("inner/");
  EXPECT_FALSE(fs::exists("inner"));
}

TEST(Numbers, HexStrings)
{
  // The first pair of digits is the lowest byte, so "0A0B" reads as 0x0B0A. Four bytes are used
  // and later ones ignored, the odd last digit of "0A0" adds nothing, and an empty text gives 0.
  struct Case {
    const char *text;
    vq_uint32 value;
  } const cases[] = {
    {"0A0B", 0x0B0Au}, {"FFffFFff", 0xFFFFFFFFu}, {"0102030405", 0x04030201u},
    {"0A0", 0x0Au},    {"zz", 0xEFu},             {"", 0u},
  };
  for (const Case &c : cases) {
    // The function takes a mutable pointer, so the literal is copied first.
    std::string text = c.text;
    EXPECT_EQ(c.value, Hexstr_To_Uint(text.data())) << c.text;
  }
  // Four pairs of digits, three blanks and the terminator need exactly 12 characters. Again the
  // lowest byte comes first.
  char str[12];
  EXPECT_STREQ("0B 0A 00 00", Uint_To_Hexstr(0x0A0Bu, str));
  EXPECT_STREQ("EF BE AD DE", Uint_To_Hexstr(0xDEADBEEFu, str));
}

TEST(Numbers, BitsAndArithmetic)
{
  // Room for 64 digits and the terminator. The sign comes first: 1.0 has sign 0, the exponent 1023
  // in 11 bits (01111111111) and a fraction of zeros.
  char bits[65];
  EXPECT_STREQ("0011111111110000000000000000000000000000000000000000000000000000", double_binstr(1.0, bits));
  EXPECT_EQ('1', double_binstr(-2.0, bits)[0]);
  EXPECT_EQ(0x3412, Flip_Endian_U16(0x1234));
  EXPECT_EQ(0x78563412u, Flip_Endian_U32(0x12345678u));

  // Seven is not a multiple of 4, so the second copy of the pattern has to stop after three bytes.
  unsigned char buffer[7];
  const unsigned char pattern[4] = {1, 2, 3, 4};
  Memset_Pattern4(buffer, pattern, 7);
  const unsigned char expected[7] = {1, 2, 3, 4, 1, 2, 3};
  EXPECT_EQ(0, memcmp(expected, buffer, 7));

  // The decomposition is n = 2^k - 1 + m with the largest k that fits: 6 = 3 + 3 gives k = 2 and m
  // = 3, while 7 = 7 + 0 gives k = 3. The last case works just below INT_MAX. pow2sum must invert
  // each result.
  struct Pow_Case {
    int n, k, m;
  } const pow_cases[] = {{6, 2, 3}, {0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {7, 3, 0}, {2147483646, 30, 1073741823}};
  for (const Pow_Case &c : pow_cases) {
    int k = -1;
    int m = -1;
    pow2decomp(c.n, &k, &m);
    EXPECT_EQ(c.k, k) << c.n;
    EXPECT_EQ(c.m, m) << c.n;
    EXPECT_EQ(c.n, pow2sum(k, m)) << c.n;
  }

  EXPECT_EQ(1, vq_isnan(NaN));
  EXPECT_EQ(0, vq_isnan(Infinity));
  EXPECT_EQ(1, vq_isinf(-Infinity));
  EXPECT_EQ(0, vq_isinf(1e308));
  // The value must be whole and also fit a 32-bit int, so -2^31 passes while 2^31 and 1e300 do
  // not.
  struct Int_Case {
    double x;
    int expected;
  } const int_cases[] = {{3.0, 1}, {3.5, 0}, {-2147483648.0, 1}, {2147483648.0, 0}, {1e300, 0}, {NaN, 0}};
  for (const Int_Case &c : int_cases) {
    EXPECT_EQ(c.expected, Is_Integer_Value(c.x)) << c.x;
  }
  EXPECT_EQ(0, Is_Valid_Array_Index(INVALID_ARRAY_INDEX));
  EXPECT_EQ(1, Is_Valid_Array_Index(0));

  // The results agree with the correlation between values and index: 1 and -1 for straight lines,
  // and for {1, 3, 2} a covariance sum of 1 over √(2·2), which is 0.5.
  double rising[] = {1, 2, 3, 4};
  double falling[] = {5, 3, 1};
  double mixed[] = {1, 3, 2};
  EXPECT_DOUBLE_EQ(1.0, Value_Trend(rising, 4));
  EXPECT_DOUBLE_EQ(-1.0, Value_Trend(falling, 3));
  EXPECT_DOUBLE_EQ(0.5, Value_Trend(mixed, 3));

  // Two null strings count as equal, one null and one text do not, and case matters.
  EXPECT_EQ(1, eqstr(nullptr, nullptr));
  EXPECT_EQ(0, eqstr("a", nullptr));
  EXPECT_EQ(1, eqstr("ab", "ab"));
  EXPECT_EQ(0, eqstr("ab", "aB"));

  // The pointer is passed by address so that it can be cleared, both with a null deallocator and
  // with an explicit one.
  void *block = malloc(8);
  safe_free(&block, nullptr);
  EXPECT_EQ(nullptr, block);
  block = malloc(8);
  safe_free(&block, free);
  EXPECT_EQ(nullptr, block);

  EXPECT_EQ(8u, gDataSize[DOUBLE_TD]);
  // The element size behind LONG_TD is 4 bytes, whatever size the platform gives its long.
  EXPECT_EQ(4u, gDataSize[LONG_TD]);
  EXPECT_EQ(2u, gDataSize[INT16_TD]);
  EXPECT_EQ(4u, gDataSize[UINT_TD]);
}

TEST(Timers, TocMeasuresFromTheSameTic)
{
  // toc leaves the start time alone, so the second reading includes the first. sleep_for waits at
  // least the given time, which makes the lower bounds dependable; the wide upper bound would
  // catch a reading in microseconds, since 40 ms would be 40000.
  tic();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const vq_int64 first = toc();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const vq_int64 second = toc();
  EXPECT_GE(first, 30);
  EXPECT_GE(second, first + 10);
  EXPECT_LT(second, 5000);

  // The elapsed time varies, so the test compares the fixed text around it alone: the start, the
  // unit and the label at the end.
  testing::internal::CaptureStdout();
  tic();
  ptoc();
  pmtoc("step");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.rfind("Time elapsed: ", 0) == 0) << out;
  EXPECT_NE(std::string::npos, out.find(" ms\n")) << out;
  EXPECT_TRUE(out.ends_with(" : step\n")) << out;
}

TEST(CommandLine, VersionAndArguments)
{
  char prog[] = "tracer";
  char ver_flag[] = "-ver";
  char other[] = "x";
  // As in main, the argument arrays end with a null pointer that argc does not count.
  char *with_ver[] = {prog, ver_flag, nullptr};
  char *without[] = {prog, other, nullptr};
  char *too_many[] = {prog, ver_flag, other, nullptr};

  testing::internal::CaptureStdout();
  EXPECT_EQ(1, Show_Version(2, with_ver, "1.2"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, out.rfind("tracer Version 1.2\n64 bit\n", 0)) << out;
  EXPECT_EQ(4, std::count(out.begin(), out.end(), '\n'));

  // Anything but exactly one argument, -ver, gives 0. The last call has the flag in its array but
  // a count of 1, so the count decides. The combined output below also proves that these three
  // calls print nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Show_Version(2, without, "1.2"));
  EXPECT_EQ(0, Show_Version(3, too_many, "1.2"));
  EXPECT_EQ(0, Show_Version(1, with_ver, "1.2"));
  Print_Arguments(2, without);
  // The specification has no count; printing goes on until the null entry, which must therefore be
  // present.
  const char *spec[] = {"<input>", "[-o <output>]", nullptr};
  Print_Argument_Spec(spec);
  EXPECT_EQ("tracer x \n<input>\n[-o <output>]\n", testing::internal::GetCapturedStdout());
}

}  // namespace
