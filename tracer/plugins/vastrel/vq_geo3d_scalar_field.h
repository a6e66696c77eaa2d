/* The weighted point field that every segment model scores against a stack: a cloud of 3-D points
   in voxel units, each with a weight. Scoring samples the stack trilinearly at the points and
   combines samples and weights by one of eleven fit statistics; a point that samples as NaN
   (outside the open sampling box, or masked) is an invalid sample, skipped as each statistic says.

   Fields are made by New, Make, Copy, Read, Merge (into a null output) and the APO import; the
   caller owns each and releases it with Kill_Geo3d_Scalar_Field. Text is written in the C locale
   whatever locale the process has set. */
#ifndef VQ_GEO3D_SCALAR_FIELD_H
#define VQ_GEO3D_SCALAR_FIELD_H

#include <stdio.h>

#include "image_lib.h"
#include "vq_common.h"
#include "vq_coordinate_3d.h"

VQ_EXTERN_C_BEGIN

/* size points with their weights; the record owns both arrays. An empty field has size 0 and null
   arrays; a constructed one has both arrays. */
typedef struct {
  int size;
  coordinate_3d_t *points;
  double *values;
} Geo3d_Scalar_Field;

/* Fit statistic codes (fixed values). */
enum {
  STACK_FIT_DOT = 0,
  STACK_FIT_CORRCOEF = 1,
  STACK_FIT_EDOT = 2,
  STACK_FIT_STAT = 3,
  STACK_FIT_PDOT = 4,
  STACK_FIT_MEAN_SIGNAL = 5,
  STACK_FIT_CORRCOEF_SC = 6,
  STACK_FIT_DOT_CENTER = 7,
  STACK_FIT_OUTER_SIGNAL = 8,
  STACK_FIT_VALID_SIGNAL_RATIO = 9,
  STACK_FIT_LOW_MEAN_SIGNAL = 10
};

/* A score request and its results: scores[i] receives the statistic options[i], i < n (0..10). */
typedef struct {
  int n;
  double scores[10];
  int options[10];
} Stack_Fit_Score;

/* Lifecycle. New allocates an empty record (Guarded_Malloc, label "New_Geo3d_Scalar_Field"). */
VQ_API Geo3d_Scalar_Field *New_Geo3d_Scalar_Field(void) VQ_NOEXCEPT;
/* Empties the record (size 0, null arrays) without freeing anything. */
VQ_API void reset_geo3d_scalar_field(Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* Gives an empty record size uninitialised points and values (label
   "Construct_Geo3d_Scalar_Field") and returns it. A record that already has points or values prints
   "Construction failed: Geo3d_Scalar_Field cannot be constructed because it's not empty" to
   standard error and returns null, the record unchanged. A negative size counts as 0. */
VQ_API Geo3d_Scalar_Field *Construct_Geo3d_Scalar_Field(Geo3d_Scalar_Field *field, int size) VQ_NOEXCEPT;
VQ_API Geo3d_Scalar_Field *Make_Geo3d_Scalar_Field(int size) VQ_NOEXCEPT;
/* Clean frees both arrays and empties the record; Delete frees the record only; Kill does both.
   A null field is ignored. */
VQ_API void Clean_Geo3d_Scalar_Field(Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
VQ_API void Delete_Geo3d_Scalar_Field(Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
VQ_API void Kill_Geo3d_Scalar_Field(Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

/* Sets the size. Growing past the current size reallocates the points and (when present) the
   values (label "Construct_Geo3d_Scalar_Field"); shrinking keeps the arrays. The first
   min(old, new) entries stay, the others are uninitialised; a negative size counts as 0. An empty
   field prints "Resize failed:
   Geo3d_Scalar_Field cannot be resized because it's empty " to standard error and returns null. */
VQ_API Geo3d_Scalar_Field *Resize_Geo3d_Scalar_Field(Geo3d_Scalar_Field *field, int size) VQ_NOEXCEPT;

/* A new field with copies of both arrays. */
VQ_API Geo3d_Scalar_Field *Copy_Geo3d_Scalar_Field(const Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

/* The first field's entries followed by the second's, in out (resized to the sum of the sizes) or,
   for a null out, in a new field; returns out. out may be the first field (the second is appended),
   the second field, or both: the result is the concatenation in each case. An empty (unconstructed)
   out is refused by the resize step: its message, and null. */
VQ_API Geo3d_Scalar_Field *Geo3d_Scalar_Field_Merge(const Geo3d_Scalar_Field *field1,
                                                    const Geo3d_Scalar_Field *field2,
                                                    Geo3d_Scalar_Field *out) VQ_NOEXCEPT;

/* Adds (x, y, z) to every point. */
VQ_API void Geo3d_Scalar_Field_Translate(Geo3d_Scalar_Field *field, double x, double y, double z) VQ_NOEXCEPT;

/* 1 when both are null or both hold exactly the same sizes, values and points; else 0 after a line
   on standard output: "different size", "different value", or "different points: %d %d %g %g"
   (point index, axis 0..2, both coordinates). Per point the value is compared first, then x, y, z.
   A NaN differs from everything. One null field gives 0 without a line. */
VQ_API int Geo3d_Scalar_Field_Is_Equal(const Geo3d_Scalar_Field *field1,
                                       const Geo3d_Scalar_Field *field2) VQ_NOEXCEPT;

/* "(%g, %g, %g): %g\n" per point (x, y, z, value), then "Number of points: %d\n". */
VQ_API void Print_Geo3d_Scalar_Field(const Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* "3D scalar field: %d points\n". */
VQ_API void Print_Geo3d_Scalar_Field_Info(const Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

/* "Scores:", then " No score available." when n <= 0, else " (%d - %g);" per entry (option,
   score) for at most the 10 entries the record holds, then a newline. Fprint writes to fp, Print
   to standard output. */
VQ_API void Fprint_Stack_Fit_Score(FILE *fp, const Stack_Fit_Score *fs) VQ_NOEXCEPT;
VQ_API void Print_Stack_Fit_Score(const Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Copies the whole record. */
VQ_API void Stack_Fit_Score_Copy(Stack_Fit_Score *des, const Stack_Fit_Score *src) VQ_NOEXCEPT;

/* Field file, host byte order: int32 size, then size points (x, y, z doubles), then size value
   doubles; 4 + 32 size bytes. An unopenable path prints "IO error: Cannot open file to write" to
   standard error and writes nothing. */
VQ_API void Write_Geo3d_Scalar_Field(const char *file_path, const Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* The field in a field file, new. An unopenable path prints "IO error: Cannot open file to read";
   a negative size, a file shorter than 4 + 32 size bytes or one without its 4-byte size prints "IO
   error: Invalid scalar field file" (both to standard error) and returns null, keeping nothing. */
VQ_API Geo3d_Scalar_Field *Read_Geo3d_Scalar_Field(const char *file_path) VQ_NOEXCEPT;

/* Score record on a stream, host byte order: int32 n, then n score doubles, then n int32 codes
   (4 + 12 n bytes). A record whose n lies outside 0..10 is written with n clamped into 0..10, so
   that nothing beyond the record is read and the record reads back. */
VQ_API void Stack_Fit_Score_Fwrite(const Stack_Fit_Score *fs, FILE *stream) VQ_NOEXCEPT;
/* Fills fs from the stream and returns it. A count outside 0..10, or a stream that ends within the
   record, returns null with fs->n set to 0 and nothing else of fs changed. */
VQ_API Stack_Fit_Score *Stack_Fit_Score_Fread(Stack_Fit_Score *fs, FILE *stream) VQ_NOEXCEPT;

/* Marker text: one line "%d,%d,%d,%d\n" per point with x, y, z and value each rounded by iround.
   An unopenable path is the fatal ERROR_IO_OPEN. */
VQ_API void Geo3d_Scalar_Field_Export_Kzm_Marker(const Geo3d_Scalar_Field *field,
                                                 const char *file_path) VQ_NOEXCEPT;

/* Points of a comma-separated APO list, one per line with columns 5, 6 and 7 (counted from 1)
   as z, x and y and column 7 + weight_option as the value, each converted as atof does in the C
   locale (non-numeric text gives 0). A line without all four columns adds no point; any other line,
   a header too, adds one. The file is opened with Guarded_Fopen (label
   "Geo3d_Scalar_Field_Import_Apo_E"). A weight_option below -6 names no column, so no line adds a
   point. _Import_Apo is weight_option 2. */
VQ_API Geo3d_Scalar_Field *Geo3d_Scalar_Field_Import_Apo_E(const char *file_path, int weight_option) VQ_NOEXCEPT;
VQ_API Geo3d_Scalar_Field *Geo3d_Scalar_Field_Import_Apo(const char *file_path) VQ_NOEXCEPT;

/* Samplers: signal[i] = the trilinear sample of the stack at point i, its z first multiplied by
   z_scale unless z_scale is exactly 1.0. A null signal asks for a new array of size doubles,
   released by the caller with free. _W multiplies each sample by the point's value; _M makes a
   sample NaN where the point hits the mask (Stack_Points_Sampling_M, or _Zm for a z scale). */
VQ_API double *Geo3d_Scalar_Field_Stack_Sampling(const Geo3d_Scalar_Field *field, const Stack *stack,
                                                 double z_scale, double *signal) VQ_NOEXCEPT;
VQ_API double *Geo3d_Scalar_Field_Stack_Sampling_W(const Geo3d_Scalar_Field *field, const Stack *stack,
                                                   double z_scale, double *signal) VQ_NOEXCEPT;
VQ_API double *Geo3d_Scalar_Field_Stack_Sampling_M(const Geo3d_Scalar_Field *field, const Stack *stack,
                                                   double z_scale, const Stack *mask, double *signal) VQ_NOEXCEPT;

/* Scores the field against the stack. With a null fs: Σ value·sample over the products that are
   not NaN. Otherwise scores[i] = statistic options[i] for i < n, and the result is scores[0]
   (with n = 0, the old scores[0]). With v the values, s the samples, N the size and "valid" a
   sample that is not NaN:
     0 DOT            Σ v·s over products that are not NaN (D)
     1 CORRCOEF       darray_corrcoef_n(v, s, N)
     2 EDOT           D + Σ valid s
     3 STAT           μ = Σ valid s / N, S = Σ valid (s - μ)²; 0 when S is 0, else
                      (D - F μ) / sqrt(Q S / (c - 1)) with c, F = Σ v, Q = Σ v² over valid samples
     4 PDOT           Σ v·s over valid samples with v >= 0
     5 MEAN_SIGNAL    mean of the valid samples with v >= 0
     6 CORRCOEF_SC    CORRCOEF times darray_max(s, N)
     7 DOT_CENTER     D / (5 + d), d the distance between the value-weighted and the
                      sample-weighted centroids of the points
     8 OUTER_SIGNAL   mean of the valid samples with v < 0
     9 VALID_SIGNAL_RATIO  the number of valid samples / N
     10 LOW_MEAN_SIGNAL   m = MEAN_SIGNAL; the mean of the k valid samples with v >= 0 below m
                      when k > N/10 (integer division), else m
   Sums run in index order in double; a mean over no samples is 0/0 (NaN). Any other code is the
   fatal ERROR_DATA_VALUE. Only the first 10 options are read when n is above 10. The stack sampling
   rules and failures are those of Stack_Points_Sampling. */
VQ_API double Geo3d_Scalar_Field_Stack_Score(const Geo3d_Scalar_Field *field, const Stack *stack, double z_scale,
                                             Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* As Geo3d_Scalar_Field_Stack_Score with masked points invalid, except: a null fs gives
   darray_dot_nw(values, samples, N); PDOT and MEAN_SIGNAL take only v > 0; code 10 and any other
   code warn with EXCEPTION_THROWN (vq_warn) and leave that entry unchanged. */
VQ_API double Geo3d_Scalar_Field_Stack_Score_M(const Geo3d_Scalar_Field *field, const Stack *stack, double z_scale,
                                               const Stack *mask, Stack_Fit_Score *fs) VQ_NOEXCEPT;

/* Sets the voxel nearest each point to 0 (Stack_Draw_Point mode 0), then adds to it, for each point
   whose value w passes the range (null range, or range[0] < w <= range[1]), w or with coef given
   (coef[0] + w)·coef[1] (mode 1). */
VQ_API void Geo3d_Scalar_Field_Draw_Stack(const Geo3d_Scalar_Field *field, Stack *stack, const double *coef,
                                          const double *range) VQ_NOEXCEPT;

/* boundbox[0] the minimum corner, boundbox[1] the maximum corner of the points. An empty field,
   which has no point to start from, gives two zero corners instead of reading past its array. */
VQ_API void Geo3d_Scalar_Field_Boundbox(const Geo3d_Scalar_Field *field, coordinate_3d_t *boundbox) VQ_NOEXCEPT;
/* The unweighted mean of the points. */
VQ_API void Geo3d_Scalar_Field_Center(const Geo3d_Scalar_Field *field, coordinate_3d_t center) VQ_NOEXCEPT;
/* Σ v·p / Σ v over the points whose value is not NaN; the centre when Σ v is exactly 0. */
VQ_API void Geo3d_Scalar_Field_Centroid(const Geo3d_Scalar_Field *field, coordinate_3d_t centroid) VQ_NOEXCEPT;
/* Value-weighted 3x3 covariance about the centroid, row-major, over the points whose value is not
   NaN; divided by Σ v unless that is exactly 0. */
VQ_API void Geo3d_Scalar_Field_Cov(const Geo3d_Scalar_Field *field, double *cov) VQ_NOEXCEPT;
/* Geo3d_Cov_Orientation of the covariance: the main orientation into vec[3], the extents into
   ext[3]. */
VQ_API void Geo3d_Scalar_Field_Ort(const Geo3d_Scalar_Field *field, double *vec, double *ext) VQ_NOEXCEPT;
/* Eigenvalues of the covariance, descending, into value[3] and their unit eigenvectors as the rows
   of vec[9]; the third is the cross product of the first two when the two smaller eigenvalues are
   equal within 1e-5 (Compare_Float). When the eigenvalues cannot be computed vec is the identity. */
VQ_API void Geo3d_Scalar_Field_Pca(const Geo3d_Scalar_Field *field, double *value, double *vec) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
