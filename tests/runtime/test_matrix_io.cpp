/*
 * Checks the text printers, the matrix files and the pool dumps, once for each type in
 * Matrix_Types. Printed text is captured from stdout and compared with strings built from
 * per-element formats; written files are first examined as raw bytes and then passed through the
 * matching reader. The matrix file functions fail by ending the process with status 1, so their
 * failures are death tests, while dumps fail through a return value that the test can inspect
 * directly. Files, folders and pipes use fixed relative names, and creating a pipe or folder fails
 * if that name already exists in the working directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "matrix_fixture.hpp"
#include "reference.hpp"

namespace {

using vq_test::E;
using vq_test::exactly;
using vq_test::Matrix;
using vq_test::matrix_error_text;
using vq_test::mxutils_error_text;

// An alias lets one fixture template serve several suites, because GoogleTest registers a typed
// suite under the name given to the macro.
template <typename M>
using MatrixText = vq_test::MatrixTest<M>;
TYPED_TEST_SUITE(MatrixText, vq_test::Matrix_Types, vq_test::Matrix_Names);

template <typename M>
using MatrixFile = vq_test::MatrixTest<M>;
TYPED_TEST_SUITE(MatrixFile, vq_test::Matrix_Types, vq_test::Matrix_Names);

// GoogleTest runs suites whose names end in DeathTest ahead of the others, so the tests that fork
// through EXPECT_EXIT get their own suite name.
template <typename M>
using MatrixFileDeathTest = vq_test::MatrixTest<M>;
TYPED_TEST_SUITE(MatrixFileDeathTest, vq_test::Matrix_Types, vq_test::Matrix_Names);

std::string data_path(const std::string &name) { return std::string(VQ_TEST_DATA_DIR) + "/" + name; }

// An element as a printer writes it: real_format for the real members, int_format for the others.
template <typename M>
std::string element_text(double v, const char *real_format, const char *int_format)
{
  char s[64];
  // The branch is settled at compile time because the argument type must match the conversion: a
  // double passed to %d is undefined behaviour.
  if constexpr (std::is_floating_point_v<E<M>>) {
    snprintf(s, sizeof s, real_format, v);
  } else {
    // The cast drops the fraction, so 2.5 becomes "2" before the trailing spaces.
    snprintf(s, sizeof s, int_format, static_cast<int>(v));
  }
  return s;
}

// The whole-matrix printer uses the typed-array row format; the part printer its own.
template <typename M>
std::string row_text(double v)
{
  // The value 1 becomes "1.0000" plus two spaces for real elements and "1" plus two spaces for the
  // others.
  return element_text<M>(v, "%.4f  ", "%d  ");
}

template <typename M>
std::string part_text(double v)
{
  // This format has one decimal fewer and a single trailing space: 7 becomes "7.000 " or "7 ".
  return element_text<M>(v, "%.3f ", "%d ");
}

// Fetching the captured text also ends the capture, so each call leaves stdout ready for the next
// one; GoogleTest allows one stdout capture at a time.
template <typename M>
std::string printed(const M *m)
{
  testing::internal::CaptureStdout();
  Matrix<M>::print(m);
  return testing::internal::GetCapturedStdout();
}

/* ---- Printing ---- */

TYPED_TEST(MatrixText, WholeMatricesInOneTwoThreeAndFourDimensions)
{
  using A = Matrix<TypeParam>;
  auto r = [](double v) { return row_text<TypeParam>(v); };
  TypeParam *line = this->with({2}, {1, 2.5});
  TypeParam *plane = this->with({2, 2}, {1, 2, 3, 4});
  // Values are given in storage order with the first dimension running fastest, so the sizes {2,
  // 1, 2} put 1 and 2 in plane 0 and 3 and 4 in plane 1.
  TypeParam *cube = this->with({2, 1, 2}, {1, 2, 3, 4});
  TypeParam *four = this->with({1, 1, 1, 2}, {7, 8});
  TypeParam *five = this->with({1, 1, 2, 1, 2}, {1, 2, 3, 4});
  // Integer matrices hold 2 where real ones hold 2.5, so the expected second element depends on
  // the type.
  const double half = std::is_floating_point_v<E<TypeParam>> ? 2.5 : 2;
  EXPECT_EQ(r(1) + r(half) + "\n\n", printed(line));
  EXPECT_EQ(r(1) + r(2) + "\n" + r(3) + r(4) + "\n\n", printed(plane));
  EXPECT_EQ("plane 0:\n" + r(1) + r(2) + "\n\nplane 1:\n" + r(3) + r(4) + "\n\n", printed(cube));
  EXPECT_EQ("Plane: 0 0 \n" + r(7) + "\n\nPlane: 0 1 \n" + r(8) + "\n\n", printed(four));
  // From four dimensions on, the heading lists the subscripts from the third dimension upward, the
  // third running fastest. With sizes {1, 1, 2, 1, 2} the headings go 0 0 0, 1 0 0, 0 0 1, 1 0 1.
  EXPECT_EQ("Plane: 0 0 0 \n" + r(1) + "\n\nPlane: 1 0 0 \n" + r(2) + "\n\nPlane: 0 0 1 \n" + r(3) +
                "\n\nPlane: 1 0 1 \n" + r(4) + "\n\n",
            printed(five));

  // The host's locale never reaches the text.
  const std::string old = setlocale(LC_ALL, nullptr);
  // German text uses a decimal comma, which would show up in the real formats. A null result means
  // the locale is not installed, and the check is skipped. The old name was copied into a string
  // because a later setlocale call may overwrite the storage it returned.
  if (setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
    const std::string german = printed(line);
    // The expected text also comes from snprintf, so the old locale must be back before it is
    // built. Otherwise both sides would carry a comma and a printer that follows the locale would
    // pass.
    setlocale(LC_ALL, old.c_str());
    EXPECT_EQ(r(1) + r(half) + "\n\n", german);
  }
  for (TypeParam *m : {line, plane, cube, four, five}) {
    A::kill(m);
  }
}

TYPED_TEST(MatrixText, PartClippedToTheMatrix)
{
  using A = Matrix<TypeParam>;
  auto p = [](double v) { return part_text<TypeParam>(v); };
  TypeParam *m = this->with({3, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  const dim_type far_lo[3] = {-5, -5, -5};
  const dim_type far_hi[3] = {100, 100, 100};
  std::string whole;
  for (int z = 0; z < 2; ++z) {
    whole += "plane " + std::to_string(z) + "\n";
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        // The fill is 1 to 12 in storage order, so position (2, 1, 1) holds 1 + 2 + 3 + 6 = 12,
        // the last element.
        whole += p(1 + x + 3 * y + 6 * z);
      }
      whole += "\n";
    }
    whole += "\n";
  }
  testing::internal::CaptureStdout();
  // Bounds from -5 to 100 are cut to the valid subscripts, so the whole matrix is printed.
  A::print_part(m, far_lo, far_hi);
  EXPECT_EQ(whole, testing::internal::GetCapturedStdout());
  const std::string old = setlocale(LC_ALL, nullptr);
  // Here the expected text was built before the locale changed, so it keeps its decimal points.
  if (setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
    testing::internal::CaptureStdout();
    A::print_part(m, far_lo, far_hi);
    const std::string german = testing::internal::GetCapturedStdout();
    setlocale(LC_ALL, old.c_str());
    EXPECT_EQ(whole, german);
  }

  // Both bounds are inclusive. The upper z of 7 is cut to 1, which leaves x 1 to 2 at y 1, z 1: 1
  // + 1 + 3 + 6 = 11, then 12.
  const dim_type lo[3] = {1, 1, 1};
  const dim_type hi[3] = {2, 1, 7};
  testing::internal::CaptureStdout();
  A::print_part(m, lo, hi);
  EXPECT_EQ("plane 1\n" + p(11) + p(12) + "\n\n", testing::internal::GetCapturedStdout());
  A::kill(m);
}

TYPED_TEST(MatrixFileDeathTest, PartOfAMatrixThatIsNotThreeDimensional)
{
  using A = Matrix<TypeParam>;
  TypeParam *m = this->make({2, 2});
  const dim_type lo[3] = {0, 0, 0};
  EXPECT_EXIT(A::print_part(m, lo, lo), testing::ExitedWithCode(1),
              exactly(matrix_error_text<TypeParam>(std::string(A::name) +
                                                   "_Print_Part does not support dimension other than 3 currently.")));
  TypeParam *cube = this->make({2, 2, 2});
  // Clipping does not excuse a box that misses the matrix altogether: x 2 is past the last valid
  // subscript 1, and the call ends the process instead of printing nothing.
  const dim_type beyond[3] = {2, 0, 0};
  EXPECT_EXIT(A::print_part(cube, beyond, beyond), testing::ExitedWithCode(1),
              exactly(mxutils_error_text("Subscript out of range")));
  // EXPECT_EXIT ran the failing calls in child processes, so both matrices are still held here and
  // must be released.
  A::kill(m);
  A::kill(cube);
}

/* ---- Matrix files ---- */

TYPED_TEST(MatrixFile, LayoutAndRoundTrip)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  TypeParam *m = this->random({2, 3}, 9);
  A::write("m.bin", m);
  const std::string bytes = vq_test::read_file("m.bin");
  // One byte for the dimension count, four for each size, then the elements, with no padding
  // between them: a matrix of doubles takes 1 + 8 + 48 = 57 bytes. The assertion also guards the
  // fixed offsets read below.
  ASSERT_EQ(1 + 8 + 6 * sizeof(T), bytes.size());
  EXPECT_EQ(2, bytes[0]);
  int32_t dims[2];
  // The sizes start at offset 1, which is not aligned for a 32-bit read, so they are copied out.
  memcpy(dims, bytes.data() + 1, 8);
  EXPECT_EQ(2, dims[0]);
  EXPECT_EQ(3, dims[1]);
  EXPECT_EQ(0, memcmp(m->array, bytes.data() + 9, 6 * sizeof(T)));

  TypeParam *back = A::read("m.bin");
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(2, back->ndim);
  // A matrix file stores as many sizes as there are dimensions, so the comparison stops after two.
  EXPECT_EQ(0, memcmp(m->dim, back->dim, 2 * sizeof(dim_type)));
  EXPECT_EQ(this->elements(m), this->elements(back));

  // Five dimensions.
  TypeParam *five = this->random({2, 1, 3, 1, 2}, 10);
  A::write("five.bin", five);
  // Five sizes take 20 bytes, and 2 * 1 * 3 * 1 * 2 gives 12 elements.
  EXPECT_EQ(1 + 20 + 12 * sizeof(T), vq_test::read_file("five.bin").size());
  TypeParam *five_back = A::read("five.bin");
  EXPECT_EQ(5, five_back->ndim);
  EXPECT_EQ(this->elements(five), this->elements(five_back));
  for (TypeParam *x : {m, back, five, five_back}) {
    A::kill(x);
  }
}

// A FIFO has no length to check: a complete stream is read, a short one fails when it ends.
TYPED_TEST(MatrixFileDeathTest, StreamsWithoutALength)
{
  using A = Matrix<TypeParam>;
  TypeParam *m = this->random({3, 2}, 4);
  A::write("m.bin", m);
  const std::string bytes = vq_test::read_file("m.bin");
  // Opening a FIFO for reading blocks until a writer opens it, so a forked child does the writing.
  // An ASSERT in this lambda returns from the lambda and not from the test.
  auto feed = [](const std::string &content) {
    ASSERT_EQ(0, mkfifo("pipe", 0600));
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      FILE *fp = fopen("pipe", "wb");
      fwrite(content.data(), 1, content.size(), fp);
      fclose(fp);
      // Leaving through _exit skips the exit handlers and the stdio buffers inherited from the
      // test process; fclose has already flushed the pipe.
      _exit(0);
    }
  };
  feed(bytes);
  TypeParam *back = A::read("pipe");
  wait(nullptr);
  EXPECT_EQ(this->elements(m), this->elements(back));
  A::kill(back);
  // The name has to go before the next feed, whose mkfifo would otherwise fail.
  unlink("pipe");

  // Dropping the final byte ends the stream inside the last element.
  feed(bytes.substr(0, bytes.size() - 1));
  EXPECT_EXIT(A::read("pipe"), testing::ExitedWithCode(1),
              exactly(matrix_error_text<TypeParam>("Unable to read the file pipe.")));
  wait(nullptr);

  // On Linux a directory can be opened for reading but not read, so the expected message is the
  // read failure and not the open failure.
  ASSERT_EQ(0, mkdir("folder", 0700));
  EXPECT_EXIT(A::read("folder"), testing::ExitedWithCode(1),
              exactly(matrix_error_text<TypeParam>("Unable to read the file folder.")));
  // An endless device: its first byte is an ndim of 0.
  EXPECT_EXIT(A::read("/dev/zero"), testing::ExitedWithCode(1),
              exactly("Warning: data value error\n" + mxutils_error_text("Invalid dimension number")));
  A::kill(m);
}

TYPED_TEST(MatrixFileDeathTest, OpenWriteAndReadFailures)
{
  using A = Matrix<TypeParam>;
  TypeParam *m = this->make({2});
  // Gives both elements a value, so the writer has defined data to work on.
  m->array[0] = m->array[1] = 1;
  EXPECT_EXIT(A::write("no-such-dir/m.bin", m), testing::ExitedWithCode(1),
              exactly(matrix_error_text<TypeParam>("Unable to open the file no-such-dir/m.bin for writing.")));
  // This device opens normally and refuses the data with a no-space error, which leads to the
  // write message instead of the open message.
  EXPECT_EXIT(A::write("/dev/full", m), testing::ExitedWithCode(1),
              exactly(matrix_error_text<TypeParam>("Unable to write the file /dev/full.")));
  EXPECT_EXIT(A::read("missing.bin"), testing::ExitedWithCode(1),
              exactly(matrix_error_text<TypeParam>("Unable to open the file missing.bin for reading.")));
  A::kill(m);
}

TYPED_TEST(MatrixFileDeathTest, MalformedFilesEndTheProcess)
{
  using A = Matrix<TypeParam>;
  // A bad dimension count prints a warning line ahead of the fatal message, and both must match.
  const std::string number = "Warning: data value error\n" + mxutils_error_text("Invalid dimension number");
  const std::string size = mxutils_error_text("Invalid dimension");
  struct Case {
    const char *file;
    std::string text;  // empty: the reader's own "Unable to read the file"
  };
  // Bad dimension counts and bad sizes have their own messages. Input that ends early falls back
  // to the reader's message, and so does a count that merely exceeds the file, while an
  // overflowing count is reported as an invalid dimension.
  const Case cases[] = {
      {"matrix-file-empty.bin", ""},
      {"matrix-file-ndim-zero.bin", number},
      {"matrix-file-ndim-six.bin", number},
      {"matrix-file-sizes-truncated.bin", ""},
      {"matrix-file-size-zero.bin", size},
      {"matrix-file-size-negative.bin", size},
      {"matrix-file-data-truncated.bin", ""},
      {"matrix-file-count-beyond-file.bin", ""},
      {"matrix-file-count-overflow.bin", size},
  };
  for (const Case &c : cases) {
    const std::string path = data_path(c.file);
    // The reader's message contains the full path, so it can be composed only once the path is
    // known.
    const std::string text =
        c.text.empty() ? matrix_error_text<TypeParam>("Unable to read the file " + path + ".") : c.text;
    EXPECT_EXIT(A::read(path.c_str()), testing::ExitedWithCode(1), exactly(text)) << c.file;
  }
}

/* ---- Pool dumps ---- */

TYPED_TEST(MatrixFile, DumpLayoutAndRoundTrip)
{
  using A = Matrix<TypeParam>;
  using T = E<TypeParam>;
  TypeParam *m = this->random({2, 2}, 3);
  // These sizes lie beyond the two dimensions in use. A dump still carries all five, unlike a
  // matrix file, so they must come back unchanged.
  m->dim[2] = 9;
  m->dim[3] = 8;
  m->dim[4] = 7;
  // Padding reaches the file as zeros whatever the record holds there.
  memset(reinterpret_cast<char *>(m) + 1, 0xAB, 3);
  ASSERT_EQ(0, A::save(m, "m.dump"));
  const std::string bytes = vq_test::read_file("m.dump");
  // The head is 8 bytes of data size, 4 for the dimension count with its padding and 20 for five
  // sizes; the elements start at 32.
  ASSERT_EQ(32 + 4 * sizeof(T), bytes.size());
  uint64_t asize = 0;
  memcpy(&asize, bytes.data(), 8);
  EXPECT_EQ(4 * sizeof(T), asize);
  // The explicit length keeps the zero bytes, at which a plain string literal would be cut.
  EXPECT_EQ(std::string("\2\0\0\0", 4), bytes.substr(8, 4));
  const int32_t dims[5] = {2, 2, 9, 8, 7};
  EXPECT_EQ(0, memcmp(dims, bytes.data() + 12, 20));
  EXPECT_EQ(0, memcmp(m->array, bytes.data() + 32, 4 * sizeof(T)));

  TypeParam *back = A::load("m.dump");
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(2, back->ndim);
  EXPECT_EQ(0, memcmp(m->dim, back->dim, sizeof m->dim));
  EXPECT_EQ(this->elements(m), this->elements(back));

  // A freed record comes back from Load with its own buffer.
  T *buffer = back->array;
  // After release the old pointer is kept for comparison: the next load must hand out the same
  // record and reuse its buffer.
  A::release(back);
  TypeParam *again = A::load("m.dump");
  EXPECT_EQ(back, again);
  EXPECT_EQ(buffer, again->array);
  EXPECT_EQ(this->elements(m), this->elements(again));

  // Dump failures come back as 1 from save and null from load, and the process goes on.
  EXPECT_EQ(1, A::save(m, "no-such-dir/m.dump"));
  EXPECT_EQ(1, A::save(m, "/dev/full"));
  EXPECT_EQ(nullptr, A::load("missing.dump"));
  A::kill(m);
  // The names back and again refer to one record, so it is killed once.
  A::kill(again);
}

TYPED_TEST(MatrixFile, DoubleDumpIsSixtyFourBytes)
{
  // For the other element types the body is empty and the test passes without checking anything.
  if constexpr (std::is_same_v<TypeParam, DMatrix>) {
    DMatrix *m = this->with({2, 2}, {1, 2, 3, 4});
    ASSERT_EQ(0, Save_DMatrix(m, "d.dump"));
    const std::string bytes = vq_test::read_file("d.dump");
    ASSERT_EQ(64u, bytes.size());
    // The first eight bytes hold the data size, 4 * 8 = 32 or 0x20, lowest byte first.
    EXPECT_EQ(std::string("\x20\0\0\0\0\0\0\0", 8), bytes.substr(0, 8));
    Kill_DMatrix(m);
  }
}

TYPED_TEST(MatrixFile, MalformedDumpsAreRefusedWithNothingKept)
{
  using A = Matrix<TypeParam>;
  const char *files[] = {
      "matrix-dump-empty.bin",          "matrix-dump-short-asize.bin",     "matrix-dump-short-head.bin",
      "matrix-dump-ndim-zero.bin",      "matrix-dump-ndim-six.bin",        "matrix-dump-size-zero.bin",
      "matrix-dump-size-negative.bin",  "matrix-dump-asize-mismatch.bin",  "matrix-dump-truncated-data.bin",
      "matrix-dump-trailing-bytes.bin", "matrix-dump-asize-beyond-file.bin", "matrix-dump-count-overflow.bin",
  };
  for (const char *file : files) {
    const std::string path = data_path(file);
    // A missing file would also make load return null, so the file must be shown to be readable
    // before a refusal means anything.
    ASSERT_EQ(0, access(path.c_str(), R_OK)) << path;
    EXPECT_EQ(nullptr, A::load(path.c_str())) << file;
    // A refused dump must leave the count of records in use where it stood at the start.
    EXPECT_EQ(this->usage_, A::usage()) << file;
  }
  // Streams fuzzing never makes: a directory, an endless device, a FIFO.
  ASSERT_EQ(0, mkdir("folder", 0700));
  EXPECT_EQ(nullptr, A::load("folder"));
  // This device never ends, so the load has to refuse it without looking for an end of file.
  EXPECT_EQ(nullptr, A::load("/dev/zero"));
  // The bytes sent are a well-formed dump, yet the load is expected to refuse them because they
  // come through a FIFO. Matrix files differ here: their reader accepts a complete stream.
  ASSERT_EQ(0, mkfifo("pipe", 0600));
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // A consistent one-dimensional dump of four elements.
    unsigned char dump[32 + 4 * sizeof(E<TypeParam>)] = {};
    const uint64_t asize = 4 * sizeof(E<TypeParam>);
    const int32_t four = 4;
    memcpy(dump, &asize, 8);
    // Offset 8 is the dimension count and offset 12 the first size; the remaining sizes stay zero.
    dump[8] = 1;
    memcpy(dump + 12, &four, 4);
    FILE *fp = fopen("pipe", "wb");
    fwrite(dump, 1, sizeof dump, fp);
    fclose(fp);
    _exit(0);
  }
  EXPECT_EQ(nullptr, A::load("pipe"));
  // The child's status is ignored, since a reader that closes early can end the writer with
  // SIGPIPE.
  waitpid(writer, nullptr, 0);
}

}  // namespace
