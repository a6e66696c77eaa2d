/*
 * Checks a field of weighted 3D points: its storage, text and binary forms, import and export,
 * sampling in an image stack, geometry, drawing and scoring. Fields are built from rows of x, y, z
 * and value, and most samples come from a ramp stack whose voxel values can be worked out by hand.
 * Those samples feed the scorers, which are compared with literals or with separate array
 * operations. Printed text and warnings are captured and compared exactly, so changing a message
 * breaks a test. The file tests write into the working directory and use some names more than
 * once, each writing its data before reading it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "locale_guard.hpp"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_darray.h"
#include "vq_error.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_geo3d_utils.h"
#include "vq_math.h"
#include "vq_stack_sampling.h"

namespace {

using vq_test::Stack_Ptr;

// Lets unique_ptr release a field through the library, which frees the record together with its
// arrays, also when an ASSERT leaves a test early.
struct Field_Killer {
  void operator()(Geo3d_Scalar_Field *f) const { Kill_Geo3d_Scalar_Field(f); }
};
using Field_Ptr = std::unique_ptr<Geo3d_Scalar_Field, Field_Killer>;

// Each row is x, y, z and then the value. The row count fixes the field size before any entry is
// written.
Field_Ptr field_of(const std::vector<std::array<double, 4>> &rows)
{
  Field_Ptr f(Make_Geo3d_Scalar_Field(static_cast<int>(rows.size())));
  for (size_t i = 0; i < rows.size(); ++i) {
    Set_Coordinate_3d(f->points[i], rows[i][0], rows[i][1], rows[i][2]);
    f->values[i] = rows[i][3];
  }
  return f;
}

// Comparing bytes tells 0.0 from -0.0, which == would not. NaNs are accepted as equal whatever
// their bits, since their payload and sign are not part of the result being tested.
bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

std::string data_path(const char *name) { return std::string(VQ_TEST_DATA_DIR) + "/" + name; }

// A FLOAT32 stack whose voxel (x, y, z) holds x + 10 y + 100 z: trilinear samples are exact there.
Stack_Ptr ramp_stack(int w, int h, int d)
{
  Stack_Ptr s(Make_Stack(FLOAT32, w, h, d));
  float *p = vq_test::voxels<float>(s.get());
  for (int z = 0; z < d; ++z) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // x runs fastest, then y, then z. A value is linear along each axis, so interpolation adds
        // no error of its own: (1.5, 2, 3) reads 1.5 + 20 + 300 = 321.5.
        p[x + w * (y + h * z)] = static_cast<float>(x + 10 * y + 100 * z);
      }
    }
  }
  return s;
}

using vq_test::Locale_Guard;

TEST(ScalarField, ConstructResizeAndTheirRefusals)
{
  Field_Ptr f(New_Geo3d_Scalar_Field());
  EXPECT_EQ(f->size, 0);
  EXPECT_EQ(f->points, nullptr);
  testing::internal::CaptureStderr();
  // A field without arrays has to be constructed first; resizing it returns null and reports why.
  EXPECT_EQ(Resize_Geo3d_Scalar_Field(f.get(), 3), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Resize failed: Geo3d_Scalar_Field cannot be resized because it's empty \n");
  ASSERT_EQ(Construct_Geo3d_Scalar_Field(f.get(), 4), f.get());
  // Kept to show later that neither the refused construction nor the shrinking replaced the array.
  coordinate_3d_t *points = f->points;
  testing::internal::CaptureStderr();
  // Constructing over existing arrays would lose them, so the call is refused and leaves the
  // pointer and the size of 4 as they were.
  EXPECT_EQ(Construct_Geo3d_Scalar_Field(f.get(), 9), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Construction failed: Geo3d_Scalar_Field cannot be constructed because it's not empty\n");
  EXPECT_EQ(f->points, points);
  EXPECT_EQ(f->size, 4);
  for (int i = 0; i < 4; ++i) {
    Set_Coordinate_3d(f->points[i], i, 2 * i, 3 * i);
    f->values[i] = i + 0.5;
  }
  // Down keeps the arrays; up past the old size reallocates and keeps the first entries.
  ASSERT_EQ(Resize_Geo3d_Scalar_Field(f.get(), 2), f.get());
  EXPECT_EQ(f->size, 2);
  EXPECT_EQ(f->points, points);
  ASSERT_EQ(Resize_Geo3d_Scalar_Field(f.get(), 1000), f.get());
  EXPECT_EQ(f->size, 1000);
  // Only the two entries that survived the shrink to 2 are promised after growing; entries 2 and 3
  // were given up then.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(f->points[i][2], 3 * i);
    EXPECT_EQ(f->values[i], i + 0.5);
  }
  // Writing the last entry shows that both arrays really reach 1000 elements, above all under a
  // memory checker.
  f->points[999][0] = 1.0;
  f->values[999] = 1.0;
  Clean_Geo3d_Scalar_Field(f.get());
  EXPECT_EQ(f->size, 0);
  EXPECT_EQ(f->values, nullptr);
}

TEST(ScalarField, MergeConcatenatesWhicheverRecordIsTheOutput)
{
  // The inputs are made afresh for every block, because merging into one of them changes it.
  const auto a = [] { return field_of({{1, 2, 3, 0.5}, {4, 5, 6, -1}}); };
  const auto b = [] { return field_of({{7, 8, 9, 2}, {10, 11, 12, 3}, {13, 14, 15, 4}}); };
  const Field_Ptr ab = field_of({{1, 2, 3, 0.5}, {4, 5, 6, -1}, {7, 8, 9, 2}, {10, 11, 12, 3}, {13, 14, 15, 4}});
  {
    Field_Ptr x = a(), y = b();
    Field_Ptr out(Geo3d_Scalar_Field_Merge(x.get(), y.get(), nullptr));
    EXPECT_TRUE(Geo3d_Scalar_Field_Is_Equal(out.get(), ab.get()));
  }
  {
    Field_Ptr x = a(), y = b();
    EXPECT_EQ(Geo3d_Scalar_Field_Merge(x.get(), y.get(), x.get()), x.get());
    EXPECT_TRUE(Geo3d_Scalar_Field_Is_Equal(x.get(), ab.get()));
  }
  {
    Field_Ptr x = a(), y = b();
    // Here the output is the second input, so its own entries must end up behind those of x.
    // Writing x to the front first would destroy them.
    EXPECT_EQ(Geo3d_Scalar_Field_Merge(x.get(), y.get(), y.get()), y.get());
    EXPECT_TRUE(Geo3d_Scalar_Field_Is_Equal(y.get(), ab.get()));
  }
  {
    Field_Ptr x = a();
    const Field_Ptr xx = field_of({{1, 2, 3, 0.5}, {4, 5, 6, -1}, {1, 2, 3, 0.5}, {4, 5, 6, -1}});
    // All three arguments are one record. Its original size must be used for both halves, giving
    // four points even though the size changes during the merge.
    EXPECT_EQ(Geo3d_Scalar_Field_Merge(x.get(), x.get(), x.get()), x.get());
    EXPECT_TRUE(Geo3d_Scalar_Field_Is_Equal(x.get(), xx.get()));
  }
  {
    Field_Ptr x = a(), y = b(), other = field_of({{0, 0, 0, 0}});
    // What an unrelated output held before is dropped: its one point is replaced and its size
    // becomes 5.
    EXPECT_EQ(Geo3d_Scalar_Field_Merge(x.get(), y.get(), other.get()), other.get());
    EXPECT_TRUE(Geo3d_Scalar_Field_Is_Equal(other.get(), ab.get()));
  }
  {
    Field_Ptr x = a(), y = b(), empty(New_Geo3d_Scalar_Field());
    testing::internal::CaptureStderr();
    // The output goes through the resize, which refuses a record without arrays, so the merge
    // returns null with the message of the resize.
    EXPECT_EQ(Geo3d_Scalar_Field_Merge(x.get(), y.get(), empty.get()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Resize failed: Geo3d_Scalar_Field cannot be resized because it's empty \n");
  }
}

TEST(ScalarField, IsEqualReportsTheFirstDifference)
{
  const Field_Ptr base = field_of({{1, 2, 3, 0.5}, {4, 5, 6, -1}});
  struct Case {
    Field_Ptr other;
    int result;
    const char *line;
  } cases[] = {
      {field_of({{1, 2, 3, 0.5}, {4, 5, 6, -1}}), 1, ""},
      {field_of({{1, 2, 3, 0.5}}), 0, "different size\n"},
      {field_of({{1, 2, 3, 0.5}, {4, 5, 6, -2}}), 0, "different value\n"},
      {field_of({{1, 2, 3, 0.5}, {4, 5, 6.25, -1}}), 0, "different points: 1 2 6 6.25\n"},
      // The value is compared before the coordinates of the same point.
      {field_of({{1, 9, 3, 0.75}, {4, 5, 6, -1}}), 0, "different value\n"},
      {field_of({{1, 2, 3, NaN}, {4, 5, 6, -1}}), 0, "different value\n"},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Geo3d_Scalar_Field_Is_Equal(base.get(), c.other.get()), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
  const Field_Ptr nan = field_of({{1, 2, 3, NaN}});
  testing::internal::CaptureStdout();
  // NaN differs from itself, so a field holding one is unequal even to the same record. Returning
  // early on equal pointers would break this, though two null pointers do count as equal.
  EXPECT_EQ(Geo3d_Scalar_Field_Is_Equal(nan.get(), nan.get()), 0);
  EXPECT_EQ(Geo3d_Scalar_Field_Is_Equal(nullptr, nullptr), 1);
  EXPECT_EQ(Geo3d_Scalar_Field_Is_Equal(base.get(), nullptr), 0);
  // Just the NaN comparison prints a line; the two calls with null are silent.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "different value\n");
}

TEST(ScalarField, TextIsTheCLocaleWhateverTheProcessLocale)
{
  // This locale writes a decimal comma, so output that followed the process locale would show 1,5
  // instead of 1.5.
  Locale_Guard german("de_DE.UTF-8");
  const Field_Ptr f = field_of({{1.5, -2, 3e10, 0.25}});
  testing::internal::CaptureStdout();
  Print_Geo3d_Scalar_Field(f.get());
  Print_Geo3d_Scalar_Field_Info(f.get());
  Stack_Fit_Score fs = {};
  // A count of 0 has its own wording instead of an empty list.
  Print_Stack_Fit_Score(&fs);
  fs.n = 2;
  fs.options[0] = STACK_FIT_CORRCOEF;
  fs.scores[0] = 0.5;
  fs.options[1] = STACK_FIT_STAT;
  fs.scores[1] = -1.25e-7;
  // Each score is printed as its option code followed by its value, which ties the expected text
  // to the numbers behind the two constants.
  Print_Stack_Fit_Score(&fs);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "(1.5, -2, 3e+10): 0.25\nNumber of points: 1\n3D scalar field: 1 points\n"
            "Scores: No score available.\nScores: (1 - 0.5); (3 - -1.25e-07);\n");
  Stack_Fit_Score copy;
  Stack_Fit_Score_Copy(&copy, &fs);
  EXPECT_EQ(memcmp(&copy, &fs, sizeof fs), 0);
}

TEST(ScalarField, FieldFileRoundTripsIn4Plus32BytesPerPoint)
{
  std::mt19937 rng(5);
  std::normal_distribution<double> g;
  for (int size : {0, 1, 37}) {
    Field_Ptr f(Make_Geo3d_Scalar_Field(size));
    for (int i = 0; i < size; ++i) {
      Set_Coordinate_3d(f->points[i], g(rng), g(rng), g(rng));
      f->values[i] = g(rng);
    }
    Write_Geo3d_Scalar_Field("field.bin", f.get());
    // The count takes 4 bytes and each point four doubles: 37 points need 4 + 32 * 37 = 1188
    // bytes. An empty field is just its count, and it still reads back as a record, not as null.
    EXPECT_EQ(vq_test::read_file("field.bin").size(), size_t(4 + 32 * size));
    Field_Ptr back(Read_Geo3d_Scalar_Field("field.bin"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Geo3d_Scalar_Field_Is_Equal(f.get(), back.get()), 1);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(Read_Geo3d_Scalar_Field("no-such-field.bin"), nullptr);
  // The field may be null here because opening the file fails before the field is needed.
  Write_Geo3d_Scalar_Field("no-such-dir/field.bin", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "IO error: Cannot open file to read\nIO error: Cannot open file to write\n");
}

TEST(ScalarField, MalformedFieldFilesAreRefused)
{
  for (const char *name : {"scalar-field-size-negative.bin", "scalar-field-size-beyond-file.bin",
                           "scalar-field-values-truncated.bin", "scalar-field-size-missing.bin"}) {
    testing::internal::CaptureStderr();
    // Whatever is wrong with the file, the reader returns no partial field and gives the same
    // message.
    EXPECT_EQ(Read_Geo3d_Scalar_Field(data_path(name).c_str()), nullptr) << name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "IO error: Invalid scalar field file\n") << name;
  }
}

TEST(ScalarField, FieldReaderOnStreamsThatAreNotFiles)
{
  // A directory opens but reads nothing; an endless device of zeros holds the empty field.
  mkdir("dir.bin", 0700);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Read_Geo3d_Scalar_Field("dir.bin"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "IO error: Invalid scalar field file\n");
  Field_Ptr zero(Read_Geo3d_Scalar_Field("/dev/zero"));
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->size, 0);
  // A FIFO delivers the field in pieces.
  const Field_Ptr f = field_of({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  Write_Geo3d_Scalar_Field("field.bin", f.get());
  const std::string bytes = vq_test::read_file("field.bin");
  ASSERT_EQ(mkfifo("field.fifo", 0600), 0);
  // Opening a FIFO blocks until the other end is opened too, so writing and reading in one thread
  // would hang.
  std::thread writer([&] {
    FILE *w = fopen("field.fifo", "wb");
    for (char c : bytes) {
      fputc(c, w);
      // Flushing after each of the 4 + 3 * 32 = 100 bytes lets a read return less than was asked
      // for. The reader must carry on until it has the whole field and may not take a short read
      // for a truncated file.
      fflush(w);
    }
    fclose(w);
  });
  Field_Ptr back(Read_Geo3d_Scalar_Field("field.fifo"));
  // The thread has to be joined before it goes out of scope, as destroying a joinable std::thread
  // ends the program.
  writer.join();
  EXPECT_EQ(Geo3d_Scalar_Field_Is_Equal(back.get(), f.get()), 1);
  // APO import of a directory and of one very long line.
  Field_Ptr none(Geo3d_Scalar_Field_Import_Apo("dir.bin"));
  EXPECT_EQ(none->size, 0);
  // The ninth column has 1048576 digits, too long for a modest fixed line buffer and far beyond
  // the range of a double, so the value becomes infinite while the point itself is kept.
  std::string line = "1,,,,1,2,3,0," + std::string(1 << 20, '7') + "\n";
  ASSERT_TRUE(vq_test::write_file("long.apo", line.data(), line.size()));
  Field_Ptr long_line(Geo3d_Scalar_Field_Import_Apo("long.apo"));
  ASSERT_EQ(long_line->size, 1);
  EXPECT_EQ(long_line->values[0], Infinity);
}

TEST(ScalarField, ScoreRecordIs4Plus12BytesPerScore)
{
  Stack_Fit_Score fs = {};
  fs.n = 2;
  fs.scores[0] = 1.5;
  fs.scores[1] = -2.5;
  fs.options[0] = STACK_FIT_DOT;
  fs.options[1] = STACK_FIT_LOW_MEAN_SIGNAL;
  FILE *fp = fopen("score.bin", "wb");
  Stack_Fit_Score_Fwrite(&fs, fp);
  Stack_Fit_Score empty = {};
  // Two records follow each other in one file: 4 + 2 * 12 = 28 bytes, then the 4 bytes of a count
  // of 0.
  Stack_Fit_Score_Fwrite(&empty, fp);
  fclose(fp);
  EXPECT_EQ(vq_test::read_file("score.bin").size(), size_t{28 + 4});
  fp = fopen("score.bin", "rb");
  Stack_Fit_Score back;
  // The pattern makes sure that matching values were really read and not left over.
  memset(&back, 0x55, sizeof back);
  EXPECT_EQ(Stack_Fit_Score_Fread(&back, fp), &back);
  EXPECT_EQ(back.n, 2);
  EXPECT_EQ(memcmp(back.scores, fs.scores, 2 * sizeof(double)), 0);
  EXPECT_EQ(memcmp(back.options, fs.options, 2 * sizeof(int)), 0);
  EXPECT_EQ(Stack_Fit_Score_Fread(&back, fp), &back);
  EXPECT_EQ(back.n, 0);
  // Both records have been consumed, so a third read meets the end of the file and returns null.
  EXPECT_EQ(Stack_Fit_Score_Fread(&back, fp), nullptr);
  fclose(fp);
}

TEST(ScalarField, MalformedScoreRecordsLeaveOnlyACountOfZero)
{
  for (const char *name : {"fit-score-count-11.bin", "fit-score-count-negative.bin", "fit-score-truncated.bin"}) {
    FILE *fp = fopen(data_path(name).c_str(), "rb");
    ASSERT_NE(fp, nullptr) << name;
    Stack_Fit_Score fs;
    memset(&fs, 0x55, sizeof fs);
    // Keeps a copy of the pattern, so that any write to the scores or options during a failed read
    // shows up.
    Stack_Fit_Score untouched = fs;
    EXPECT_EQ(Stack_Fit_Score_Fread(&fs, fp), nullptr) << name;
    fclose(fp);
    // The count is the one thing a failed read changes. With 0 in it, a caller that ignores the
    // null result finds no scores to use.
    EXPECT_EQ(fs.n, 0) << name;
    EXPECT_EQ(memcmp(fs.scores, untouched.scores, sizeof fs.scores), 0) << name;
    EXPECT_EQ(memcmp(fs.options, untouched.options, sizeof fs.options), 0) << name;
  }
}

TEST(ScalarField, MarkerLinesRoundHalvesAwayFromZero)
{
  const Field_Ptr f = field_of({{1.5, -1.5, 2.49, 0.5}, {0, -0.5, 1e3, -2.5}});
  // Coordinates and value are all rounded: 0.5 becomes 1, -0.5 becomes -1 and -2.5 becomes -3,
  // while 2.49 stays at 2.
  Geo3d_Scalar_Field_Export_Kzm_Marker(f.get(), "marker.txt");
  EXPECT_EQ(vq_test::read_file("marker.txt"), "2,-2,2,1\n0,-1,1000,-3\n");
}

TEST(ScalarFieldDeathTest, MarkerExportToAnUnopenablePathIsFatal)
{
  const Field_Ptr f = field_of({{1, 2, 3, 4}});
  // The export aborts the process instead of returning an error, so it runs in a child process
  // whose error text is matched.
  EXPECT_DEATH(Geo3d_Scalar_Field_Export_Kzm_Marker(f.get(), "no-such-dir/m.txt"),
               std::string("Program aborted because of an error: ") + vq_errmsg(ERROR_IO_OPEN));
}

TEST(ScalarField, ApoImportReadsColumnsFiveToSevenAndTheWeightColumn)
{
  Locale_Guard german("de_DE.UTF-8");
  const std::string text =
      "##n,orderinfo,name,comment,z,x,y,pixmax,intensity,sdev,volsize,mass\n"
      "1,,a,,3.5,1.25,2,10,20,0,0,0\n"
      "2,,b,,4\n"
      "3,,c,,-1e1,0x10,  7.5,11,x21\r"
      "\n"
      "4,,d,,1,2,3\n";
  ASSERT_TRUE(vq_test::write_file("points.apo", text.data(), text.size()));
  // The columns arrive as z, x, y: "3.5,1.25,2" becomes the point (1.25, 2, 3.5). Hexadecimal 0x10
  // reads as 16 and the unparsable x21 as 0. A carriage return ends a line as well, and decimals
  // use a point despite the German locale.
  Field_Ptr f(Geo3d_Scalar_Field_Import_Apo("points.apo"));
  // The header is a point at the origin; line "2" and the empty lines lack columns; line "4" has no
  // ninth column.
  const Field_Ptr expected = field_of({{0, 0, 0, 0}, {1.25, 2, 3.5, 20}, {16, 7.5, -10, 0}});
  EXPECT_EQ(Geo3d_Scalar_Field_Is_Equal(f.get(), expected.get()), 1);
  // The offset counts from the seventh column, so 0 takes y itself as the value. Line "4" now has
  // all it needs and brings the size to 4, with the value 3.
  Field_Ptr by_y(Geo3d_Scalar_Field_Import_Apo_E("points.apo", 0));
  ASSERT_EQ(by_y->size, 4);
  EXPECT_EQ(by_y->values[3], 3.0);
  // Offset -4 selects the third column, the name, which all four complete lines have.
  Field_Ptr by_name(Geo3d_Scalar_Field_Import_Apo_E("points.apo", -4));
  EXPECT_EQ(by_name->size, 4);
  // Offset -7 points before the first column, so no line can supply a value and no point is kept.
  Field_Ptr none(Geo3d_Scalar_Field_Import_Apo_E("points.apo", -7));
  EXPECT_EQ(none->size, 0);
}

TEST(ScalarField, SamplersFollowTheZScaleAndTheMask)
{
  const Stack_Ptr s = ramp_stack(8, 8, 8);
  Stack_Ptr mask(Make_Stack(GREY, 8, 8, 8));
  memset(mask->array, 0, 512);
  // Marks the single voxel (3, 3, 3), which is exactly where the second point lies.
  mask->array[3 + 8 * (3 + 8 * 3)] = 1;
  const Field_Ptr f = field_of({{1.5, 2, 3, 2}, {3, 3, 3, -1}, {0, 3, 3, 1}, {2, 2, 2.5, 0.5}});
  // With a null output the function allocates the array, and the caller frees it. The third point,
  // on the border at x = 0, yields NaN.
  double *plain = Geo3d_Scalar_Field_Stack_Sampling(f.get(), s.get(), 1.0, nullptr);
  EXPECT_EQ(plain[0], 321.5);
  EXPECT_EQ(plain[1], 333.0);
  EXPECT_TRUE(std::isnan(plain[2]));
  EXPECT_EQ(plain[3], 272.0);
  double weighted[4];
  // z is multiplied by the scale before sampling: 3 becomes 6, so the first sample is 1.5 + 20 +
  // 600 = 621.5, which is then multiplied by the point's weight of 2.
  Geo3d_Scalar_Field_Stack_Sampling_W(f.get(), s.get(), 2.0, weighted);
  EXPECT_EQ(weighted[0], 621.5 * 2);
  EXPECT_EQ(weighted[3], 522.0 * 0.5);
  double masked[4];
  Geo3d_Scalar_Field_Stack_Sampling_M(f.get(), s.get(), 1.0, mask.get(), masked);
  EXPECT_EQ(masked[0], 321.5);
  // A nonzero mask voxel excludes the point, while the first point lies where the mask is 0 and
  // keeps its sample.
  EXPECT_TRUE(std::isnan(masked[1]));
  free(plain);
}

TEST(ScalarField, GeometrySummaries)
{
  const Field_Ptr f = field_of({{1, 2, 3, 1}, {-1, 4, 0, 3}, {5, -2, 2, NaN}, {0, 0, 9, -2}});
  coordinate_3d_t box[2];
  // Entry 0 receives the smallest coordinate on each axis and entry 1 the largest, so a corner
  // need not be a point of the field.
  Geo3d_Scalar_Field_Boundbox(f.get(), box);
  EXPECT_EQ(box[0][0], -1);
  EXPECT_EQ(box[1][0], 5);
  EXPECT_EQ(box[0][1], -2);
  EXPECT_EQ(box[1][2], 9);
  coordinate_3d_t center, centroid;
  Geo3d_Scalar_Field_Center(f.get(), center);
  // The centre ignores the weights, so the point with the NaN weight counts: (1 - 1 + 5 + 0) / 4.
  EXPECT_EQ(center[0], 5.0 / 4);
  Geo3d_Scalar_Field_Centroid(f.get(), centroid);
  // The centroid skips the NaN weight and allows negative ones: the weights 1, 3 and -2 sum to 2,
  // which gives x = -2 / 2 = -1.
  EXPECT_EQ(centroid[0], (1.0 - 3.0 + 0.0) / 2.0);
  EXPECT_EQ(centroid[2], (3.0 + 0.0 - 18.0) / 2.0);
  // Weights summing to 0 give the centre.
  const Field_Ptr zero = field_of({{1, 2, 3, 1}, {3, 0, 1, -1}, {8, 8, 8, 0}});
  Geo3d_Scalar_Field_Centroid(zero.get(), centroid);
  Geo3d_Scalar_Field_Center(zero.get(), center);
  // Dividing by the zero sum would give infinities or NaN, hence the fallback, which must match to
  // the bit.
  EXPECT_EQ(memcmp(center, centroid, sizeof center), 0);
  // The covariance against a direct two-pass computation; weights summing to 0 leave it undivided.
  for (const Geo3d_Scalar_Field *g : {f.get(), zero.get()}) {
    double cov[9];
    Geo3d_Scalar_Field_Cov(g, cov);
    Geo3d_Scalar_Field_Centroid(g, centroid);
    double w = 0, m[3][3] = {};
    for (int i = 0; i < g->size; ++i) {
      // A NaN weight must leave both the sum and the products untouched, or all nine entries would
      // become NaN.
      if (std::isnan(g->values[i])) {
        continue;
      }
      w += g->values[i];
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
          m[a][b] += (g->points[i][a] - centroid[a]) * (g->points[i][b] - centroid[b]) * g->values[i];
        }
      }
    }
    for (int k = 0; k < 9; ++k) {
      // Exact equality holds only while the library sums in this order and divides once at the
      // end; dividing each term would round differently.
      EXPECT_EQ(cov[k], w == 0.0 ? m[k / 3][k % 3] : m[k / 3][k % 3] / w) << k;
    }
  }
}

TEST(ScalarField, PcaWithTwoEqualSmallerEigenvaluesCrossesTheFirstTwoAxes)
{
  // Points along an oblique axis u plus a ring around it whose two variances differ by about 2e-6,
  // equal for the 1e-5 test: the third axis must be the cross product of the first two, not the
  // eigenvector of the third value.
  const double u[3] = {2.0 / 7, 3.0 / 7, 6.0 / 7};
  const double v[3] = {3.0 / 7, -6.0 / 7, 2.0 / 7};
  const double t[3] = {6.0 / 7 * 1.000005, 2.0 / 7 * 1.000005, -3.0 / 7 * 1.000005};
  std::vector<std::array<double, 4>> rows;
  for (int k = -3; k <= 3; ++k) {
    // Seven points at steps of 3 give a variance of 252 / 11, about 22.9, along u, against 2 / 11,
    // about 0.18, across it. The first axis is therefore beyond doubt.
    rows.push_back({k * 3.0 * u[0], k * 3.0 * u[1], k * 3.0 * u[2], 1.0});
  }
  for (int sgn : {-1, 1}) {
    rows.push_back({sgn * v[0], sgn * v[1], sgn * v[2], 1.0});
    rows.push_back({sgn * t[0], sgn * t[1], sgn * t[2], 1.0});
  }
  const Field_Ptr f = field_of(rows);
  double value[3], vec[9];
  Geo3d_Scalar_Field_Pca(f.get(), value, vec);
  EXPECT_GT(value[0], value[1]);
  // The two values must differ as doubles and yet be equal within the tolerance. Otherwise the
  // test would not reach the case it is meant for.
  EXPECT_NE(value[1], value[2]);
  EXPECT_EQ(Compare_Float(value[1], value[2], 1e-5), 0);
  // An eigenvector is defined only up to its sign, so the absolute value of the dot product is
  // compared.
  EXPECT_NEAR(std::fabs(vec[0] * u[0] + vec[1] * u[1] + vec[2] * u[2]), 1.0, 1e-9);
  EXPECT_NEAR(vec[3] * vec[3] + vec[4] * vec[4] + vec[5] * vec[5], 1.0, 1e-9);
  double cross[3];
  Geo3d_Cross_Product(vec[0], vec[1], vec[2], vec[3], vec[4], vec[5], cross, cross + 1, cross + 2);
  // The match is to the bit: an eigenvector from the solver would be close to this product, but
  // could differ in sign or in the last digits.
  EXPECT_EQ(memcmp(cross, vec + 6, sizeof cross), 0);
  double ovec[3], ext[3];
  Geo3d_Scalar_Field_Ort(f.get(), ovec, ext);
  EXPECT_NEAR(std::fabs(ovec[0] * u[0] + ovec[1] * u[1] + ovec[2] * u[2]), 1.0, 1e-9);
}

TEST(ScalarField, DrawClearsEveryPointThenAddsTheWeightsInRange)
{
  Stack_Ptr s(Make_Stack(FLOAT32, 4, 4, 4));
  float *p = vq_test::voxels<float>(s.get());
  for (int i = 0; i < 64; ++i) {
    // A background other than 0 tells voxels that were cleared from voxels that were never
    // touched.
    p[i] = 7.0f;
  }
  const Field_Ptr f = field_of({{1, 1, 1, 2}, {1.2, 0.9, 1.1, 3}, {2, 2, 2, 10}, {3, 3, 3, -1}});
  const double range[2] = {0.0, 5.0};
  const double coef[2] = {1.0, 0.5};
  Geo3d_Scalar_Field_Draw_Stack(f.get(), s.get(), coef, range);
  // The first two points round to the same voxel and add up: each contributes (coef[0] + value) *
  // coef[1], so 1.5 + 2 = 3.5. Clearing must be finished before adding starts, or the second point
  // would wipe out the first.
  EXPECT_EQ(p[1 + 4 * (1 + 4 * 1)], (1 + 2) * 0.5 + (1 + 3) * 0.5);
  // The value 10 lies above the range and -1 below it, so neither is added, but their voxels are
  // cleared all the same.
  EXPECT_EQ(p[2 + 4 * (2 + 4 * 2)], 0.0f);
  EXPECT_EQ(p[3 + 4 * (3 + 4 * 3)], 0.0f);
  EXPECT_EQ(p[0], 7.0f);
  // Without coefficients the weights are added as they are, and without a range none is left out.
  Geo3d_Scalar_Field_Draw_Stack(f.get(), s.get(), nullptr, nullptr);
  EXPECT_EQ(p[2 + 4 * (2 + 4 * 2)], 10.0f);
  EXPECT_EQ(p[3 + 4 * (3 + 4 * 3)], -1.0f);
}

/* Scoring */

Stack_Fit_Score request(std::initializer_list<int> codes)
{
  Stack_Fit_Score fs = {};
  for (int c : codes) {
    // n is both the next free slot and the final count. The codes must fit the fixed option array,
    // as nothing checks this here.
    fs.options[fs.n++] = c;
  }
  return fs;
}

// A coordinate left of the stack on any axis, so a point that uses it has no valid sample.
constexpr double outside = -5.0;

TEST(FieldScore, EdgeCases)
{
  const Stack_Ptr s = ramp_stack(10, 10, 10);
  // All outside: nothing valid.
  const Field_Ptr out = field_of({{outside, 1, 1, 1}, {1, outside, 1, -1}, {1, 1, 20, 0}});
  Stack_Fit_Score fs = request({STACK_FIT_DOT, STACK_FIT_MEAN_SIGNAL, STACK_FIT_OUTER_SIGNAL,
                                STACK_FIT_LOW_MEAN_SIGNAL, STACK_FIT_VALID_SIGNAL_RATIO, STACK_FIT_STAT,
                                STACK_FIT_CORRCOEF, STACK_FIT_EDOT, STACK_FIT_PDOT, STACK_FIT_CORRCOEF_SC});
  // The return value is the first requested score, here the dot product, which is 0 when nothing
  // is valid. The three signal means are NaN instead, since they have no samples to average.
  EXPECT_EQ(Geo3d_Scalar_Field_Stack_Score(out.get(), s.get(), 1.0, &fs), 0.0);
  EXPECT_TRUE(std::isnan(fs.scores[1]));
  EXPECT_TRUE(std::isnan(fs.scores[2]));
  EXPECT_TRUE(std::isnan(fs.scores[3]));
  EXPECT_EQ(fs.scores[4], 0.0);
  EXPECT_EQ(fs.scores[5], 0.0);
  EXPECT_EQ(fs.scores[6], 0.0);
  EXPECT_EQ(fs.scores[7], 0.0);
  EXPECT_EQ(fs.scores[8], 0.0);
  EXPECT_TRUE(std::isnan(fs.scores[9]));  // 0 times the largest sample, NaN

  // n = 0 samples and returns the old first score.
  Stack_Fit_Score none = {};
  none.scores[0] = 42.5;
  EXPECT_EQ(Geo3d_Scalar_Field_Stack_Score(out.get(), s.get(), 1.0, &none), 42.5);
  EXPECT_EQ(Geo3d_Scalar_Field_Stack_Score_M(out.get(), s.get(), 1.0, nullptr, &none), 42.5);

  // Weights 0 and 1: the plain scorer counts the zero weight in MEAN_SIGNAL, the masked one not.
  const Field_Ptr w01 = field_of({{1, 1, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}});
  Stack_Fit_Score pm = request({STACK_FIT_PDOT, STACK_FIT_MEAN_SIGNAL});
  // The samples are 111, 112 and 113. The dot product drops the first through its zero weight, and
  // only the mean shows whether that point was counted.
  Geo3d_Scalar_Field_Stack_Score(w01.get(), s.get(), 1.0, &pm);
  EXPECT_EQ(pm.scores[0], 112.0 + 113.0);
  EXPECT_EQ(pm.scores[1], (111.0 + 112.0 + 113.0) / 3.0);
  // The same request is used again: the options stay and the scores are overwritten.
  Geo3d_Scalar_Field_Stack_Score_M(w01.get(), s.get(), 1.0, nullptr, &pm);
  EXPECT_EQ(pm.scores[0], 112.0 + 113.0);
  EXPECT_EQ(pm.scores[1], (112.0 + 113.0) / 2.0);

  // LOW_MEAN_SIGNAL on 20 points: 2 valid samples below the mean give the mean, 3 give theirs.
  for (int low : {2, 3}) {
    std::vector<std::array<double, 4>> rows;
    for (int i = 0; i < 20; ++i) {
      if (i < low) {
        rows.push_back({1, 1, 1, 1});  // 111
      } else if (i < 8) {
        rows.push_back({1, 1, 5, 1});  // 511
      } else {
        // These points have no valid sample, but they keep the field at 20 points, so 8 samples
        // are valid in both rounds.
        rows.push_back({outside, 1, 1, 1});
      }
    }
    const Field_Ptr f = field_of(rows);
    Stack_Fit_Score lm = request({STACK_FIT_LOW_MEAN_SIGNAL});
    // The mean is 411 with two low samples and 361 with three, so 111 is below it and 511 above it
    // in both rounds. What changes is only the number of low samples.
    const double m = (low * 111.0 + (8 - low) * 511.0) / 8.0;
    EXPECT_EQ(Geo3d_Scalar_Field_Stack_Score(f.get(), s.get(), 1.0, &lm), low == 2 ? m : 111.0) << low;
  }
}

TEST(FieldScore, MaskedScorerWarnsOnCodesItDoesNotKnowAndGoesOn)
{
  const Stack_Ptr s = ramp_stack(10, 10, 10);
  const Field_Ptr f = field_of({{1, 1, 1, 1}, {2, 1, 1, 2}});
  Stack_Fit_Score fs = request({STACK_FIT_LOW_MEAN_SIGNAL, 11, STACK_FIT_DOT});
  // Old scores are put in place so that a skipped code can be recognised by its unchanged slot.
  fs.scores[0] = 3.5;
  fs.scores[1] = -4.5;
  testing::internal::CaptureStderr();
  // The first code is one of those skipped, so the returned first score is the old 3.5. The dot
  // product in the third slot is still computed: 111 + 2 * 112 = 335.
  EXPECT_EQ(Geo3d_Scalar_Field_Stack_Score_M(f.get(), s.get(), 1.0, nullptr, &fs), 3.5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("Warning: ") + vq_errmsg(EXCEPTION_THROWN) + "\n" + "Warning: " + vq_errmsg(EXCEPTION_THROWN) +
                "\n");
  EXPECT_EQ(fs.scores[1], -4.5);
  EXPECT_EQ(fs.scores[2], 111.0 + 2 * 112.0);
}

TEST(FieldScoreDeathTest, PlainScorerAbortsOnCode11)
{
  const Stack_Ptr s = ramp_stack(10, 10, 10);
  const Field_Ptr f = field_of({{1, 1, 1, 1}});
  Stack_Fit_Score fs = request({STACK_FIT_DOT, 11});
  // Unlike the masked scorer, this one treats an unknown code as fatal, so the test expects
  // SIGABRT along with the message.
  EXPECT_EXIT(Geo3d_Scalar_Field_Stack_Score(f.get(), s.get(), 1.0, &fs), testing::KilledBySignal(SIGABRT),
              std::string("Program aborted because of an error: ") + vq_errmsg(ERROR_DATA_VALUE));
}

// The fused statistics against the typed-array operations they must equal bit for bit.
TEST(FieldScore, FusedSumsEqualTheArrayOperations)
{
  const Stack_Ptr s = vq_test::random_stack<float>(30, 30, 12, 3, -50.0, 100.0);
  std::mt19937 rng(9);
  // The ranges reach past the stack on every side, so the larger fields mix valid samples with NaN
  // ones.
  std::uniform_real_distribution<double> coord(-2.0, 31.0), zc(-1.0, 13.0), weight(-2.0, 3.0);
  for (int size : {1, 2, 17, 500}) {
    Field_Ptr f(Make_Geo3d_Scalar_Field(size));
    for (int i = 0; i < size; ++i) {
      Set_Coordinate_3d(f->points[i], coord(rng), coord(rng), zc(rng));
      // NaN weights begin at index 3, so sizes 1 and 2 have none and size 17 has two, at 3 and 10.
      f->values[i] = i % 7 == 3 ? NaN : weight(rng);
    }
    for (double z_scale : {1.0, 0.75}) {
      std::vector<double> signal(size);
      // Sampling separately gives the array operations the same signal that the scorer works out
      // internally.
      Geo3d_Scalar_Field_Stack_Sampling(f.get(), s.get(), z_scale, signal.data());
      Stack_Fit_Score fs = request({STACK_FIT_CORRCOEF, STACK_FIT_DOT, STACK_FIT_CORRCOEF_SC, STACK_FIT_EDOT});
      Geo3d_Scalar_Field_Stack_Score(f.get(), s.get(), z_scale, &fs);
      const double corr = darray_corrcoef_n(f->values, signal.data(), size);
      const double dot = darray_dot_n(f->values, signal.data(), size);
      EXPECT_TRUE(same_bits(fs.scores[0], corr)) << size;
      EXPECT_TRUE(same_bits(fs.scores[1], dot)) << size;
      // This score is the correlation times the largest sample, and the EDOT score below is the
      // dot product plus the sum of the samples. The order of the operations matters for equal
      // bits.
      EXPECT_TRUE(same_bits(fs.scores[2], corr * darray_max(signal.data(), size, nullptr))) << size;
      EXPECT_TRUE(same_bits(fs.scores[3], dot + darray_sum_n(signal.data(), size))) << size;
      // Without a score record the scorer returns the plain dot product.
      EXPECT_TRUE(same_bits(Geo3d_Scalar_Field_Stack_Score(f.get(), s.get(), z_scale, nullptr), dot));
      std::vector<double> masked(size);
      // The image serves as its own mask. Sampler and scorer get the same one, so the two dot
      // products must agree whichever points it excludes.
      Geo3d_Scalar_Field_Stack_Sampling_M(f.get(), s.get(), z_scale, s.get(), masked.data());
      EXPECT_TRUE(same_bits(Geo3d_Scalar_Field_Stack_Score_M(f.get(), s.get(), z_scale, s.get(), nullptr),
                            darray_dot_nw(f->values, masked.data(), size)));
    }
  }
}

}  // namespace
