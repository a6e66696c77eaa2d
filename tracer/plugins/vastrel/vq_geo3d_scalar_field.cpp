/*
 * Manages clouds of 3-D points that carry one value each: building, resizing, merging, file input
 * and output, weighted geometry, and scoring a cloud as a filter against an image stack. The
 * record owns two parallel arrays, where values[i] belongs to points[i], so code that resizes or
 * moves one must do the same to the other. The covariance starts from the weighted centroid, and
 * the orientation and principal axes start from the covariance. Scoring samples the stack at the
 * points into a buffer kept per thread, gathers sums in one or two passes, and derives the
 * requested scores from those sums.
 */
#include "vq_geo3d_scalar_field.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_error.h"
#include "vq_geo3d_point_array.h"
#include "vq_geo3d_utils.h"
#include "vq_guarded.h"
#include "vq_math.h"
#include "vq_stack_lib.h"
#include "vq_stack_sampling.h"
#include "vq_string.h"
#include "vq_string_workspace.h"
#include "vqp_field_sums.hpp"
#include "vqp_locale.hpp"
#include "vqp_tarray_arith.hpp"
#include "vqp_tarray_corr.hpp"
#include "vqp_tarray_extrema.hpp"

// The cast in flat() relies on the same packing: points are handed to the samplers as one run of
// doubles.
static_assert(sizeof(coordinate_3d_t) == 24, "a field file stores each point as three doubles");

namespace {

// Upper limit on the scores handled per record. Printing, writing and scoring cut a larger count
// down to it, while reading rejects one.
constexpr int max_scores = 10;

// Negative sizes become 0 before the conversion, since -1 turned into size_t would be a huge
// count.
size_t count_of(int size) { return size > 0 ? static_cast<size_t>(size) : 0; }

const double *flat(const Geo3d_Scalar_Field *field) { return reinterpret_cast<const double *>(field->points); }

void report(const char *category, const char *detail) { fprintf(stderr, "%s: %s\n", category, detail); }

}  // namespace

extern "C" void reset_geo3d_scalar_field(Geo3d_Scalar_Field *field) noexcept
{
  field->size = 0;
  field->points = nullptr;
  field->values = nullptr;
}

extern "C" Geo3d_Scalar_Field *New_Geo3d_Scalar_Field(void) noexcept
{
  auto *field = static_cast<Geo3d_Scalar_Field *>(Guarded_Malloc(sizeof(Geo3d_Scalar_Field), "New_Geo3d_Scalar_Field"));
  reset_geo3d_scalar_field(field);
  return field;
}

// Allocates both arrays for a record that holds none, leaving the entries for the caller to fill.
// A record with either pointer set is refused with null, because overwriting the pointer would
// leak the old array; call Clean first.
extern "C" Geo3d_Scalar_Field *Construct_Geo3d_Scalar_Field(Geo3d_Scalar_Field *field, int size) noexcept
{
  if (field->points != nullptr || field->values != nullptr) {
    report("Construction failed", "Geo3d_Scalar_Field cannot be constructed because it's not empty");
    return nullptr;
  }
  const size_t n = count_of(size);
  field->size = static_cast<int>(n);
  field->points = static_cast<coordinate_3d_t *>(Guarded_Malloc(sizeof(coordinate_3d_t) * n, "Construct_Geo3d_Scalar_Field"));
  field->values = static_cast<double *>(Guarded_Malloc(sizeof(double) * n, "Construct_Geo3d_Scalar_Field"));
  return field;
}

extern "C" Geo3d_Scalar_Field *Make_Geo3d_Scalar_Field(int size) noexcept
{
  return Construct_Geo3d_Scalar_Field(New_Geo3d_Scalar_Field(), size);
}

extern "C" void Clean_Geo3d_Scalar_Field(Geo3d_Scalar_Field *field) noexcept
{
  if (field != nullptr) {
    free(field->points);
    free(field->values);
    // Back to the empty state, so the record can be constructed again and a second Clean frees
    // only null pointers.
    reset_geo3d_scalar_field(field);
  }
}

// Frees the record alone. The arrays stay allocated, so they must have been freed or taken over
// before this.
extern "C" void Delete_Geo3d_Scalar_Field(Geo3d_Scalar_Field *field) noexcept { free(field); }

extern "C" void Kill_Geo3d_Scalar_Field(Geo3d_Scalar_Field *field) noexcept
{
  // Null passes through both steps: Clean tests for it and free accepts it.
  Clean_Geo3d_Scalar_Field(field);
  Delete_Geo3d_Scalar_Field(field);
}

// Changes the number of points while keeping the leading ones. Growing leaves the added entries
// unset and may move the arrays, so pointers into them must be fetched again afterwards. A record
// without a points array is refused with null.
extern "C" Geo3d_Scalar_Field *Resize_Geo3d_Scalar_Field(Geo3d_Scalar_Field *field, int size) noexcept
{
  if (field->points == nullptr) {
    report("Resize failed", "Geo3d_Scalar_Field cannot be resized because it's empty ");
    return nullptr;
  }
  const size_t n = count_of(size);
  // Shrinking only lowers the size and keeps the storage: going from 10 to 3 reallocates nothing,
  // and going on from 3 to 5 reallocates to 5.
  if (n > count_of(field->size)) {
    field->points = static_cast<coordinate_3d_t *>(
        Guarded_Realloc(field->points, sizeof(coordinate_3d_t) * n, "Construct_Geo3d_Scalar_Field"));
    if (field->values != nullptr) {
      field->values = static_cast<double *>(Guarded_Realloc(field->values, sizeof(double) * n, "Construct_Geo3d_Scalar_Field"));
    }
  }
  field->size = static_cast<int>(n);
  return field;
}

extern "C" Geo3d_Scalar_Field *Copy_Geo3d_Scalar_Field(const Geo3d_Scalar_Field *field) noexcept
{
  Geo3d_Scalar_Field *copy = Make_Geo3d_Scalar_Field(field->size);
  const size_t n = count_of(field->size);
  if (n > 0) {
    memcpy(copy->points, field->points, sizeof(coordinate_3d_t) * n);
    memcpy(copy->values, field->values, sizeof(double) * n);
  }
  return copy;
}

extern "C" Geo3d_Scalar_Field *Geo3d_Scalar_Field_Merge(const Geo3d_Scalar_Field *field1, const Geo3d_Scalar_Field *field2,
                                                        Geo3d_Scalar_Field *out) noexcept
{
  // Both counts are taken before the resize, which changes the size of an input that is also the
  // output.
  const size_t n1 = count_of(field1->size);
  const size_t n2 = count_of(field2->size);
  const bool first_in_place = out == field1;
  const bool second_in_place = out == field2;
  if (out == nullptr) {
    out = Make_Geo3d_Scalar_Field(static_cast<int>(n1 + n2));
  } else if (Resize_Geo3d_Scalar_Field(out, static_cast<int>(n1 + n2)) == nullptr) {
    return nullptr;
  }
  // Resizing may have moved the arrays of whichever input is out: read those through out, and
  // place the second part before the first overwrites it.
  if (n2 > 0) {
    const coordinate_3d_t *points2 = second_in_place ? out->points : field2->points;
    const double *values2 = second_in_place ? out->values : field2->values;
    // Take 2 points in field1, 3 in field2 and out equal to field2: after the resize to 5, the
    // three points move from slots 0-2 to 2-4. Those ranges overlap, hence memmove, and slots 0-1
    // are then free for field1.
    memmove(out->points + n1, points2, sizeof(coordinate_3d_t) * n2);
    memmove(out->values + n1, values2, sizeof(double) * n2);
  }
  if (n1 > 0 && !first_in_place) {
    memmove(out->points, field1->points, sizeof(coordinate_3d_t) * n1);
    memmove(out->values, field1->values, sizeof(double) * n1);
  }
  return out;
}

extern "C" void Geo3d_Scalar_Field_Translate(Geo3d_Scalar_Field *field, double x, double y, double z) noexcept
{
  Geo3d_Point_Array_Translate(field->points, field->size, x, y, z);
}

// Exact comparison that stops at the first difference and prints what it was. Two null fields are
// equal, and a null never equals a record.
extern "C" int Geo3d_Scalar_Field_Is_Equal(const Geo3d_Scalar_Field *field1, const Geo3d_Scalar_Field *field2) noexcept
{
  if (field1 == nullptr || field2 == nullptr) {
    return field1 == field2 ? 1 : 0;
  }
  if (field1->size != field2->size) {
    printf("different size\n");
    return 0;
  }
  const vq::C_Locale_Scope c_locale;
  for (int i = 0; i < field1->size; ++i) {
    // Written as a negated equality so that NaN counts as different; a field holding a NaN is
    // therefore unequal even to itself.
    if (!(field1->values[i] == field2->values[i])) {
      printf("different value\n");
      return 0;
    }
    for (int j = 0; j < 3; ++j) {
      if (!(field1->points[i][j] == field2->points[i][j])) {
        printf("different points: %d %d %g %g\n", i, j, field1->points[i][j], field2->points[i][j]);
        return 0;
      }
    }
  }
  return 1;
}

extern "C" void Print_Geo3d_Scalar_Field(const Geo3d_Scalar_Field *field) noexcept
{
  const vq::C_Locale_Scope c_locale;
  for (int i = 0; i < field->size; ++i) {
    printf("(%g, %g, %g): %g\n", field->points[i][0], field->points[i][1], field->points[i][2], field->values[i]);
  }
  printf("Number of points: %d\n", field->size);
}

extern "C" void Print_Geo3d_Scalar_Field_Info(const Geo3d_Scalar_Field *field) noexcept
{
  printf("3D scalar field: %d points\n", field->size);
}

extern "C" void Fprint_Stack_Fit_Score(FILE *fp, const Stack_Fit_Score *fs) noexcept
{
  // Keeps the decimal point in the %g output whatever the host's locale.
  const vq::C_Locale_Scope c_locale;
  fprintf(fp, "Scores:");
  if (fs->n <= 0) {
    fprintf(fp, " No score available.");
  } else {
    for (int i = 0; i < fs->n && i < max_scores; ++i) {
      // Prints the code, then its score: code 3 with score 0.25 appears as (3 - 0.25);
      fprintf(fp, " (%d - %g);", fs->options[i], fs->scores[i]);
    }
  }
  fprintf(fp, "\n");
}

extern "C" void Print_Stack_Fit_Score(const Stack_Fit_Score *fs) noexcept { Fprint_Stack_Fit_Score(stdout, fs); }

extern "C" void Stack_Fit_Score_Copy(Stack_Fit_Score *des, const Stack_Fit_Score *src) noexcept { *des = *src; }

/* Files */

extern "C" void Write_Geo3d_Scalar_Field(const char *file_path, const Geo3d_Scalar_Field *field) noexcept
{
  FILE *fp = fopen(file_path, "wb");
  if (fp == nullptr) {
    report("IO error", "Cannot open file to write");
    return;
  }
  // The layout is a 32-bit count, then the points, then the values, in the machine's own byte
  // order. Two points take 4 + 48 + 16 = 68 bytes. Read_Geo3d_Scalar_Field depends on this order.
  const size_t n = count_of(field->size);
  const int32_t size = static_cast<int32_t>(n);
  fwrite(&size, sizeof size, 1, fp);
  if (n > 0) {
    fwrite(field->points, sizeof(coordinate_3d_t), n, fp);
    fwrite(field->values, sizeof(double), n, fp);
  }
  fclose(fp);
}

namespace {

// Reads exactly `bytes` bytes, growing the buffer only as data arrives, so that a count no file
// backs never allocates its claimed size. Null (nothing kept) when the stream ends first.
unsigned char *read_exactly(FILE *fp, size_t bytes)
{
  constexpr size_t first_chunk = size_t{1} << 16;
  unsigned char *buffer = nullptr;
  size_t capacity = 0;
  size_t got = 0;
  while (got < bytes) {
    if (got == capacity) {
      capacity = capacity == 0 ? first_chunk : capacity * 2;
      // The last step is cut to the exact size: 200000 bytes are read with capacities 65536,
      // 131072 and then 200000 in place of 262144.
      if (capacity > bytes) {
        capacity = bytes;
      }
      buffer = static_cast<unsigned char *>(Guarded_Realloc(buffer, capacity, "Read_Geo3d_Scalar_Field"));
    }
    const size_t r = fread(buffer + got, 1, capacity - got, fp);
    // No progress means end of file or a read error; a merely short read goes round the loop
    // again.
    if (r == 0) {
      free(buffer);
      return nullptr;
    }
    got += r;
  }
  return buffer;
}

}  // namespace

// Loads a file in the layout of Write_Geo3d_Scalar_Field into a new field that the caller owns. A
// missing count, a negative count and truncated data all end in the same message and null. Bytes
// after the values are not looked at.
extern "C" Geo3d_Scalar_Field *Read_Geo3d_Scalar_Field(const char *file_path) noexcept
{
  FILE *fp = fopen(file_path, "rb");
  if (fp == nullptr) {
    report("IO error", "Cannot open file to read");
    return nullptr;
  }
  int32_t size = 0;
  Geo3d_Scalar_Field *field = nullptr;
  if (fread(&size, sizeof size, 1, fp) == 1 && size >= 0) {
    const size_t n = static_cast<size_t>(size);
    const size_t point_bytes = sizeof(coordinate_3d_t) * n;
    unsigned char *data = read_exactly(fp, point_bytes + sizeof(double) * n);
    // For n = 0 the reader returns null without having failed, so an empty file still yields a
    // valid field of size 0.
    if (data != nullptr || n == 0) {
      field = Make_Geo3d_Scalar_Field(size);
      if (n > 0) {
        memcpy(field->points, data, point_bytes);
        memcpy(field->values, data + point_bytes, sizeof(double) * n);
      }
      free(data);
    }
  }
  fclose(fp);
  if (field == nullptr) {
    report("IO error", "Invalid scalar field file");
  }
  return field;
}

extern "C" void Stack_Fit_Score_Fwrite(const Stack_Fit_Score *fs, FILE *stream) noexcept
{
  // The count written is the number of entries that follow, so it is clamped first: a record with
  // n = 12 is stored as 10 scores and then 10 codes.
  const int32_t n = fs->n < 0 ? 0 : (fs->n > max_scores ? max_scores : fs->n);
  fwrite(&n, sizeof n, 1, stream);
  if (n > 0) {
    fwrite(fs->scores, sizeof(double), static_cast<size_t>(n), stream);
    fwrite(fs->options, sizeof(int32_t), static_cast<size_t>(n), stream);
  }
}

// Reads a record as written by Stack_Fit_Score_Fwrite. Everything goes into local arrays first, so
// a bad or truncated record changes nothing in fs except n, which becomes 0.
extern "C" Stack_Fit_Score *Stack_Fit_Score_Fread(Stack_Fit_Score *fs, FILE *stream) noexcept
{
  int32_t n = 0;
  double scores[max_scores];
  int32_t options[max_scores];
  // The order of the tests matters: n must be known to lie in 0 to 10 before it sets how much is
  // read into the ten-element locals.
  const bool ok = fread(&n, sizeof n, 1, stream) == 1 && n >= 0 && n <= max_scores &&
                  fread(scores, sizeof(double), static_cast<size_t>(n), stream) == static_cast<size_t>(n) &&
                  fread(options, sizeof(int32_t), static_cast<size_t>(n), stream) == static_cast<size_t>(n);
  if (!ok) {
    fs->n = 0;
    return nullptr;
  }
  fs->n = n;
  memcpy(fs->scores, scores, sizeof(double) * static_cast<size_t>(n));
  memcpy(fs->options, options, sizeof(int32_t) * static_cast<size_t>(n));
  return fs;
}

extern "C" void Geo3d_Scalar_Field_Export_Kzm_Marker(const Geo3d_Scalar_Field *field, const char *file_path) noexcept
{
  FILE *fp = fopen(file_path, "w");
  if (fp == nullptr) {
    vq_error(ERROR_IO_OPEN);
  }
  for (int i = 0; i < field->size; ++i) {
    // One line per point, x, y, z and value, each turned into an integer by iround, so fractions
    // are lost.
    fprintf(fp, "%d,%d,%d,%d\n", iround(field->points[i][0]), iround(field->points[i][1]), iround(field->points[i][2]),
            iround(field->values[i]));
  }
  fclose(fp);
}

namespace {

// The text of column `column` (counted from 1) of a comma-separated line, up to the end of the
// line (atof stops at the next comma), or null when the line has fewer columns.
const char *csv_column(const char *line, int column)
{
  if (column < 1) {
    return nullptr;
  }
  // Each round skips one comma. In the line a,b,c column 1 is the whole line, column 2 starts at b
  // and column 3 at c; column 4 finds no comma and gives null.
  for (int k = 1; k < column; ++k) {
    line = strchr(line, ',');
    if (line == nullptr) {
      return nullptr;
    }
    ++line;
  }
  return line;
}

}  // namespace

// Builds a field from a comma-separated text file, with z, x and y in columns 5, 6 and 7 and the
// value in column 7 + weight_option. The file is read twice: once to count lines, which bounds the
// number of points, and once to parse them. The caller owns the result.
extern "C" Geo3d_Scalar_Field *Geo3d_Scalar_Field_Import_Apo_E(const char *file_path, int weight_option) noexcept
{
  FILE *fp = Guarded_Fopen(file_path, "r", "Geo3d_Scalar_Field_Import_Apo_E");
  String_Workspace *sw = New_String_Workspace();
  int lines = 0;
  while (Read_Line(fp, sw) != nullptr) {
    ++lines;
  }
  Geo3d_Scalar_Field *field = Make_Geo3d_Scalar_Field(lines);
  // From here on size is the write index. It grows only for accepted lines, so it ends as the
  // number of points, while the storage stays as large as the line count.
  field->size = 0;
  rewind(fp);
  // atof reads the thread's locale: a host locale with a decimal comma must not change the numbers.
  const vq::C_Locale_Scope c_locale;
  // Guards the addition against integer overflow. Column 0 does not exist, so csv_column returns
  // null for each line and the field comes out empty, as it does for a weight_option of -7 or
  // less.
  const int value_column = weight_option > 0x7fffffff - 7 ? 0 : 7 + weight_option;
  const char *line;
  while (field->size < lines && (line = Read_Line(fp, sw)) != nullptr) {
    const char *z = csv_column(line, 5);
    const char *x = csv_column(line, 6);
    const char *y = csv_column(line, 7);
    const char *v = csv_column(line, value_column);
    // Lines with too few columns, blank ones included, are skipped whole, so no point is stored
    // without its value.
    if (z != nullptr && x != nullptr && y != nullptr && v != nullptr) {
      double *p = field->points[field->size];
      p[0] = atof(x);
      p[1] = atof(y);
      p[2] = atof(z);
      field->values[field->size] = atof(v);
      ++field->size;
    }
  }
  Kill_String_Workspace(sw);
  fclose(fp);
  return field;
}

extern "C" Geo3d_Scalar_Field *Geo3d_Scalar_Field_Import_Apo(const char *file_path) noexcept
{
  // Option 2 takes the value from column 7 + 2 = 9.
  return Geo3d_Scalar_Field_Import_Apo_E(file_path, 2);
}

/* Sampling */

extern "C" double *Geo3d_Scalar_Field_Stack_Sampling(const Geo3d_Scalar_Field *field, const Stack *stack, double z_scale,
                                                     double *signal) noexcept
{
  // Without z scaling the plain sampler is enough. The comparison is exact, so a factor even
  // slightly off 1 takes the scaled route.
  if (z_scale == 1.0) {
    return Stack_Points_Sampling(stack, flat(field), field->size, signal);
  }
  return Stack_Points_Sampling_Z(stack, z_scale, flat(field), field->size, signal);
}

extern "C" double *Geo3d_Scalar_Field_Stack_Sampling_W(const Geo3d_Scalar_Field *field, const Stack *stack,
                                                       double z_scale, double *signal) noexcept
{
  // The sampler's returned pointer replaces the argument, so the weighting below and the caller
  // use the array that really holds the samples. A NaN sample stays NaN after the multiplication.
  signal = Geo3d_Scalar_Field_Stack_Sampling(field, stack, z_scale, signal);
  for (int i = 0; i < field->size; ++i) {
    signal[i] *= field->values[i];
  }
  return signal;
}

extern "C" double *Geo3d_Scalar_Field_Stack_Sampling_M(const Geo3d_Scalar_Field *field, const Stack *stack,
                                                       double z_scale, const Stack *mask, double *signal) noexcept
{
  if (z_scale == 1.0) {
    return Stack_Points_Sampling_M(stack, mask, flat(field), field->size, signal);
  }
  return Stack_Points_Sampling_Zm(stack, z_scale, mask, flat(field), field->size, signal);
}

/* Geometry */

extern "C" void Geo3d_Scalar_Field_Boundbox(const Geo3d_Scalar_Field *field, coordinate_3d_t *boundbox) noexcept
{
  if (field->size <= 0) {
    memset(boundbox, 0, 2 * sizeof(coordinate_3d_t));
    return;
  }
  // Starts from the first point, not from zero, so that a cloud away from the origin does not get
  // a box stretched to include it.
  for (int j = 0; j < 3; ++j) {
    boundbox[0][j] = boundbox[1][j] = field->points[0][j];
  }
  for (int i = 1; i < field->size; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double c = field->points[i][j];
      if (c < boundbox[0][j]) {
        boundbox[0][j] = c;
      } else if (c > boundbox[1][j]) {
        boundbox[1][j] = c;
      }
    }
  }
}

// Unweighted mean of the points. An empty field divides 0 by 0 and gives NaN coordinates.
extern "C" void Geo3d_Scalar_Field_Center(const Geo3d_Scalar_Field *field, coordinate_3d_t center) noexcept
{
  double s[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < field->size; ++i) {
    for (int j = 0; j < 3; ++j) {
      s[j] += field->points[i][j];
    }
  }
  for (int j = 0; j < 3; ++j) {
    center[j] = s[j] / static_cast<double>(field->size);
  }
}

// Mean position weighted by the values. Points at x = 0 and x = 10 with values 1 and 3 give 30 / 4
// = 7.5. Negative values weigh with their sign, so the result may lie outside the cloud: values 3
// and -1 at the same points give -10 / 2 = -5.
extern "C" void Geo3d_Scalar_Field_Centroid(const Geo3d_Scalar_Field *field, coordinate_3d_t centroid) noexcept
{
  double s[3] = {0.0, 0.0, 0.0};
  double w = 0.0;
  for (int i = 0; i < field->size; ++i) {
    const double v = field->values[i];
    // A NaN value would spoil every sum, so its point is left out of both the sums and the total
    // weight.
    if (!std::isnan(v)) {
      for (int j = 0; j < 3; ++j) {
        s[j] += v * field->points[i][j];
      }
      w += v;
    }
  }
  // Values that cancel out, or are all zero or NaN, define no weighted centre, so the plain mean
  // stands in for it.
  if (w == 0.0) {
    Geo3d_Scalar_Field_Center(field, centroid);
    return;
  }
  for (int j = 0; j < 3; ++j) {
    centroid[j] = s[j] / w;
  }
}

// Weighted covariance of the coordinates about the weighted centroid, as a full 3 x 3 matrix of
// nine doubles. Points at x = 0 and 10 with values 1 and 3 have offsets -7.5 and 2.5 from the
// centroid, so xx is (56.25 + 18.75) / 4 = 18.75.
extern "C" void Geo3d_Scalar_Field_Cov(const Geo3d_Scalar_Field *field, double *cov) noexcept
{
  coordinate_3d_t c;
  Geo3d_Scalar_Field_Centroid(field, c);
  // Upper triangle, row-major positions 0 1 2 / 4 5 / 8.
  double xx = 0.0, xy = 0.0, xz = 0.0, yy = 0.0, yz = 0.0, zz = 0.0, w = 0.0;
  for (int i = 0; i < field->size; ++i) {
    const double v = field->values[i];
    if (std::isnan(v)) {
      continue;
    }
    w += v;
    const double dx = field->points[i][0] - c[0];
    const double dy = field->points[i][1] - c[1];
    const double dz = field->points[i][2] - c[2];
    xx += dx * dx * v;
    xy += dx * dy * v;
    xz += dx * dz * v;
    yy += dy * dy * v;
    yz += dy * dz * v;
    zz += dz * dz * v;
  }
  const double m[9] = {xx, xy, xz, xy, yy, yz, xz, yz, zz};
  for (int k = 0; k < 9; ++k) {
    // With a total weight of zero the raw sums are returned undivided, which avoids infinities and
    // NaN.
    cov[k] = w == 0.0 ? m[k] : m[k] / w;
  }
}

extern "C" void Geo3d_Scalar_Field_Ort(const Geo3d_Scalar_Field *field, double *vec, double *ext) noexcept
{
  double cov[9];
  Geo3d_Scalar_Field_Cov(field, cov);
  Geo3d_Cov_Orientation(cov, vec, ext);
}

// Principal axes of the weighted cloud: three eigenvalues into value, and the matching axes into
// vec as three consecutive triples.
extern "C" void Geo3d_Scalar_Field_Pca(const Geo3d_Scalar_Field *field, double *value, double *vec) noexcept
{
  double m[9];
  Geo3d_Scalar_Field_Cov(field, m);
  // The arguments are the diagonal xx, yy, zz followed by xy, xz, yz. When no eigenvalues can be
  // had, the coordinate axes are returned so that vec is still filled.
  if (Matrix_Eigen_Value_Cs(m[0], m[4], m[8], m[1], m[2], m[5], value) != 0) {
    static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(vec, identity, sizeof identity);
    return;
  }
  Matrix_Eigen_Vector_Cs(m[0], m[4], m[8], m[1], m[2], m[5], value[0], vec);
  Matrix_Eigen_Vector_Cs(m[0], m[4], m[8], m[1], m[2], m[5], value[1], vec + 3);
  // When the last two eigenvalues agree within the tolerance, solving for the third could return
  // the second axis again. The cross product of the first two gives a third axis at right angles
  // to both.
  if (Compare_Float(value[1], value[2], 1e-5) != 0) {
    Matrix_Eigen_Vector_Cs(m[0], m[4], m[8], m[1], m[2], m[5], value[2], vec + 6);
  } else {
    Geo3d_Cross_Product(vec[0], vec[1], vec[2], vec[3], vec[4], vec[5], vec + 6, vec + 7, vec + 8);
  }
}

extern "C" void Geo3d_Scalar_Field_Draw_Stack(const Geo3d_Scalar_Field *field, Stack *stack, const double *coef,
                                              const double *range) noexcept
{
  // Zeroes go in as a pass of their own before any value is drawn. If both were done point by
  // point, clearing one point could wipe out what an earlier point had drawn in the same place.
  for (int i = 0; i < field->size; ++i) {
    Stack_Draw_Point(stack, 0, field->points[i][0], field->points[i][1], field->points[i][2], 0.0);
  }
  for (int i = 0; i < field->size; ++i) {
    const double w = field->values[i];
    // The range is open below and closed above: with 0 and 1 a value of 0 is left out and 1 is
    // drawn. Points left out keep the zero from the first pass.
    if (range == nullptr || (range[0] < w && w <= range[1])) {
      // The offset is added before scaling, so coef = {1, 100} draws the value 0.5 as 150.
      const double drawn = coef == nullptr ? w : (coef[0] + w) * coef[1];
      Stack_Draw_Point(stack, 1, field->points[i][0], field->points[i][1], field->points[i][2], drawn);
    }
  }
}

/* Scoring */

namespace {

// The samples of one scoring call. Grows only; each thread keeps its own.
class Signal_Buffer {
 public:
  ~Signal_Buffer() { free(data_); }

  // Returns room for at least n doubles. The pointer holds until a later call on the same thread
  // asks for more, and the contents are whatever the previous scoring left there.
  double *reserve(size_t n)
  {
    if (n > capacity_ || data_ == nullptr) {
      // At least one element is requested, so an empty field also gets real storage.
      const size_t c = n > 0 ? n : 1;
      data_ = static_cast<double *>(Guarded_Realloc(data_, sizeof(double) * c, "Geo3d_Scalar_Field_Stack_Score"));
      capacity_ = c;
    }
    return data_;
  }

 private:
  double *data_ = nullptr;
  size_t capacity_ = 0;
};

// Lets threads score at the same time without locking or allocating on each call. Two scorings
// nested on one thread would share the samples.
thread_local Signal_Buffer signal_buffer;

using vq::Basic_Sums;
using vq::unless;

// Sums restricted to valid samples, those that are not NaN. The sign of the filter value further
// splits them into inner and outer points.
struct Extended_Sums {
  int valid = 0;
  double valid_value_sum = 0.0;  // F
  double valid_value_sq = 0.0;   // Q
  double pdot = 0.0;
  double inner_sum = 0.0;
  int inner_count = 0;
  double outer_sum = 0.0;
  int outer_count = 0;
};

// Gathers the sums that need no mean. The flags are template arguments, so the loop carries no
// test for them at run time, and e is written only when Extended is set. For v = 2, -1, 0 and s =
// 3, 4, 5 the inner sum is 8 over 2 points, or 3 over 1 point when Strict_Positive is set; the
// outer sum is 4 over 1 point.
template <bool Extended, bool Strict_Positive>
void first_pass(const double *v, const double *s, size_t n, Basic_Sums *b, Extended_Sums *e)
{
  Basic_Sums bs;
  Extended_Sums es;
  for (size_t i = 0; i < n; ++i) {
    const double vi = v[i];
    const double si = s[i];
    const double p = vi * si;
    const bool valid = !std::isnan(si);
    vq::add_basic(bs, vi, si);
    if constexpr (Extended) {
      // A point with v = 0 is inner for the plain rule and neither inner nor outer for the strict
      // one.
      const bool inner = valid && (Strict_Positive ? vi > 0.0 : vi >= 0.0);
      const bool outer = valid && vi < 0.0;
      es.valid += valid;
      es.valid_value_sum += unless(!valid, vi);
      es.valid_value_sq += unless(!valid, vi * vi);
      es.pdot += unless(!inner, p);
      es.inner_sum += unless(!inner, si);
      es.inner_count += inner;
      es.outer_sum += unless(!outer, si);
      es.outer_count += outer;
    }
  }
  *b = bs;
  if constexpr (Extended) {
    *e = es;
  }
}

struct Centred_Sums {
  double sxy = 0.0, sxx = 0.0, syy = 0.0;  // over pairs with neither NaN, about the two means
  double spread = 0.0;                      // Σ (s - μ)² over valid s
  double low_sum = 0.0;                     // Σ s over valid inner s below the inner mean
  int low_count = 0;
};

// Sums squares and products about the means, which must therefore be complete before this pass
// starts. The inner mean is used only when Extended is set.
template <bool Extended, bool Strict_Positive>
Centred_Sums second_pass(const double *v, const double *s, size_t n, double mv, double ms, double inner_mean)
{
  Centred_Sums c;
  for (size_t i = 0; i < n; ++i) {
    const double vi = v[i];
    const double si = s[i];
    const bool pair = !std::isnan(vi) && !std::isnan(si);
    const double a = vi - mv;
    const double b = si - ms;
    c.sxy += unless(!pair, a * b);
    c.sxx += unless(!pair, a * a);
    c.syy += unless(!pair, b * b);
    if constexpr (Extended) {
      const bool valid = !std::isnan(si);
      // With no inner points the inner mean is NaN, the comparison is false throughout, and the
      // low count stays 0.
      const bool low = valid && (Strict_Positive ? vi > 0.0 : vi >= 0.0) && si < inner_mean;
      c.spread += unless(!valid, b * b);
      c.low_sum += unless(!low, si);
      c.low_count += low;
    }
  }
  return c;
}

// What the statistics need, from the requested codes.
struct Needs {
  bool extended = false;  // counts, signal means, STAT, LOW_MEAN_SIGNAL
  bool centred = false;   // a second pass
};

// Decides how much work the requested codes call for before anything is sampled. Codes that fall
// to the default add nothing here: they are served by the basic sums or are unknown to the scorer.
Needs needs_of(const int *options, int n, bool low_mean)
{
  Needs need;
  for (int i = 0; i < n; ++i) {
    switch (options[i]) {
      case STACK_FIT_CORRCOEF:
      case STACK_FIT_CORRCOEF_SC:
        need.centred = true;
        break;
      case STACK_FIT_STAT:
        // The statistic takes its value sums from the first pass and the spread of the signal from
        // the second, so it needs both.
        need.centred = need.extended = true;
        break;
      case STACK_FIT_LOW_MEAN_SIGNAL:
        // The masked scorer does not compute this code, so no extra passes are spent on it there.
        if (low_mean) {
          need.centred = need.extended = true;
        }
        break;
      case STACK_FIT_PDOT:
      case STACK_FIT_MEAN_SIGNAL:
      case STACK_FIT_OUTER_SIGNAL:
      case STACK_FIT_VALID_SIGNAL_RATIO:
        need.extended = true;
        break;
      default:
        break;
    }
  }
  return need;
}

// The unmasked scorer: v >= 0 counts as inner, every code of the table, anything else is fatal.
struct Plain_Scoring {
  static constexpr bool strict_positive = false;
  static constexpr bool low_mean = true;

  void sample(const Geo3d_Scalar_Field *field, const Stack *stack, double z_scale, double *signal) const
  {
    vq::sample_field(stack, z_scale, flat(field), count_of(field->size), signal);
  }
  // Samples and adds up the basic sums in a single call, for requests that need nothing beyond
  // those sums at this stage.
  Basic_Sums sample_summed(const Geo3d_Scalar_Field *field, const Stack *stack, double z_scale, double *signal) const
  {
    return vq::sample_points_summed(stack, z_scale, flat(field), field->values, count_of(field->size), signal);
  }
  static double unrequested(const double *v, const double *s, size_t n) { return vq::array_dot_n(v, s, n); }
  static void unknown(double *) { vq_error(ERROR_DATA_VALUE); }
};

// The masked scorer: masked points are invalid, only v > 0 counts as inner, and a code it does not
// know (LOW_MEAN_SIGNAL among them) warns and keeps the old score.
struct Masked_Scoring {
  static constexpr bool strict_positive = true;
  static constexpr bool low_mean = false;
  const Stack *mask;

  void sample(const Geo3d_Scalar_Field *field, const Stack *stack, double z_scale, double *signal) const
  {
    Geo3d_Scalar_Field_Stack_Sampling_M(field, stack, z_scale, mask, signal);
  }
  Basic_Sums sample_summed(const Geo3d_Scalar_Field *field, const Stack *stack, double z_scale, double *signal) const
  {
    // Sampling comes first, and the sums are then added in a separate loop, so the result has the
    // same form as that of the plain scorer.
    sample(field, stack, z_scale, signal);
    Basic_Sums b;
    for (size_t i = 0; i < count_of(field->size); ++i) {
      vq::add_basic(b, field->values[i], signal[i]);
    }
    return b;
  }
  static double unrequested(const double *v, const double *s, size_t n) { return vq::array_dot_nw(v, s, n); }
  static void unknown(double *) { vq_warn(EXCEPTION_THROWN); }
};

/*
  The fit statistic of a filter v against a signal s of length N, from the sums:
    μ = Σ valid s / N,  S = Σ valid (s - μ)²,  D = Σ v·s,  over the c valid samples F = Σ v, Q = Σ v²,
    statistic = (D - F μ) / sqrt(Q S / (c - 1)), and 0 when S is exactly 0.
  c = 1 or Q = 0 give an infinite or NaN statistic, as the formula does.
*/
double field_stack_fit_statistic(const Basic_Sums &b, const Extended_Sums &e, const Centred_Sums &c, double mu)
{
  // A signal without any spread would put zero under the root, so the statistic is defined as 0
  // here.
  if (c.spread == 0.0) {
    return 0.0;
  }
  // For v = 1, 1, -1 and s = 4, 2, 0: mu = 2, the spread is 8, the dot product 6, F = 1 and Q = 3,
  // which gives (6 - 2) / sqrt(3 x 8 / 2) = 1.155.
  return (b.dot - e.valid_value_sum * mu) / std::sqrt(e.valid_value_sq * c.spread / static_cast<double>(e.valid - 1));
}

// A count of 0 gives 0 / 0, so the mean of an empty group is NaN, not 0.
double mean(double sum, int count) { return sum / static_cast<double>(count); }

// Both centroids of code 7 with the field's own rule; the sample field borrows points and samples.
double centroid_distance(const Geo3d_Scalar_Field *field, double *signal)
{
  coordinate_3d_t weighted, sampled;
  Geo3d_Scalar_Field_Centroid(field, weighted);
  // A view that owns nothing: it must not be cleaned or killed, as that would free the field's
  // points and the sample buffer. NaN samples drop out through the centroid's own rule.
  const Geo3d_Scalar_Field by_signal = {field->size, field->points, signal};
  Geo3d_Scalar_Field_Centroid(&by_signal, sampled);
  return Coordinate_3d_Distance(weighted, sampled);
}

// Common scorer for the plain and masked policies. It samples the stack, takes the first sums,
// forms the means, runs the second pass if some code needs it, and then fills the scores in the
// order of the requested codes. Without a request record it returns just the product of values and
// samples.
template <typename Policy>
double score_field(const Policy &policy, const Geo3d_Scalar_Field *field, const Stack *stack, double z_scale,
                   Stack_Fit_Score *fs)
{
  const size_t n = count_of(field->size);
  double *signal = signal_buffer.reserve(n);
  const double *v = field->values;
  if (fs == nullptr) {
    policy.sample(field, stack, z_scale, signal);
    return Policy::unrequested(v, signal, n);
  }
  const int requested = fs->n < max_scores ? fs->n : max_scores;
  const Needs need = needs_of(fs->options, requested, Policy::low_mean);
  constexpr bool strict = Policy::strict_positive;

  Basic_Sums b;
  Extended_Sums e;
  if (need.extended) {
    policy.sample(field, stack, z_scale, signal);
    first_pass<true, strict>(v, signal, n, &b, &e);
  } else if (requested > 0) {
    b = policy.sample_summed(field, stack, z_scale, signal);
  } else {
    policy.sample(field, stack, z_scale, signal);
  }
  // The means divide by the number of points, NaN samples included: samples 2, 4 and NaN have the
  // signal mean 6 / 3 = 2, not 3.
  const double total = static_cast<double>(field->size);
  const double value_mean = b.value_sum / total;
  const double signal_mean = b.signal_sum / total;
  const double inner_mean = mean(e.inner_sum, e.inner_count);
  Centred_Sums c;
  if (need.centred) {
    c = need.extended ? second_pass<true, strict>(v, signal, n, value_mean, signal_mean, inner_mean)
                      : second_pass<false, strict>(v, signal, n, value_mean, signal_mean, inner_mean);
  }
  // darray_corrcoef_n's rule: 0 unless both sums of squares are non-zero.
  const double corrcoef = c.sxx != 0.0 && c.syy != 0.0 ? c.sxy / std::sqrt(c.sxx * c.syy) : 0.0;

  for (int i = 0; i < requested; ++i) {
    double &score = fs->scores[i];
    switch (fs->options[i]) {
      case STACK_FIT_DOT:
        score = b.dot;
        break;
      case STACK_FIT_CORRCOEF:
        score = corrcoef;
        break;
      case STACK_FIT_EDOT:
        // Equal to the dot product with 1 added to each filter value, since v x s + s = (v + 1) x
        // s.
        score = b.dot + b.signal_sum;
        break;
      case STACK_FIT_STAT:
        score = field_stack_fit_statistic(b, e, c, signal_mean);
        break;
      case STACK_FIT_PDOT:
        score = e.pdot;
        break;
      case STACK_FIT_MEAN_SIGNAL:
        score = inner_mean;
        break;
      case STACK_FIT_CORRCOEF_SC:
        // Scales the correlation by the largest sample, so of two equally good matches the
        // brighter one scores higher.
        score = corrcoef * vq::array_max(signal, n, nullptr);
        break;
      case STACK_FIT_DOT_CENTER:
        // The further the sampled brightness sits from the filter's own centroid, the lower the
        // score: a dot product of 30 gives 6 at distance 0 and 3 at distance 5. The constant keeps
        // the divisor away from zero.
        score = b.dot / (5.0 + centroid_distance(field, signal));
        break;
      case STACK_FIT_OUTER_SIGNAL:
        score = mean(e.outer_sum, e.outer_count);
        break;
      case STACK_FIT_VALID_SIGNAL_RATIO:
        score = static_cast<double>(e.valid) / total;
        break;
      case STACK_FIT_LOW_MEAN_SIGNAL:
        if constexpr (Policy::low_mean) {
          // The mean of the below-average inner samples counts only when they number more than a
          // tenth of the points, in integer division: 25 points need at least 3. Otherwise the
          // inner mean is used.
          score = c.low_count > field->size / 10 ? mean(c.low_sum, c.low_count) : inner_mean;
          break;
        }
        // Reached only under a policy without this code, which then treats it like an unknown one.
        [[fallthrough]];
      default:
        Policy::unknown(&score);
        break;
    }
  }
  // The first score is the result, so the code that matters most to the caller belongs in
  // options[0]. With nothing requested this is the value already stored there.
  return fs->scores[0];
}

}  // namespace

extern "C" double Geo3d_Scalar_Field_Stack_Score(const Geo3d_Scalar_Field *field, const Stack *stack, double z_scale,
                                                 Stack_Fit_Score *fs) noexcept
{
  return score_field(Plain_Scoring{}, field, stack, z_scale, fs);
}

extern "C" double Geo3d_Scalar_Field_Stack_Score_M(const Geo3d_Scalar_Field *field, const Stack *stack, double z_scale,
                                                   const Stack *mask, Stack_Fit_Score *fs) noexcept
{
  // The policy only borrows the mask, which must stay alive until the call returns.
  return score_field(Masked_Scoring{mask}, field, stack, z_scale, fs);
}
