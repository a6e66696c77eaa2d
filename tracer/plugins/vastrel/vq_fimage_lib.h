/* The float image-filter library: stacks as float matrices, filter kernels, direct 3-D and 2-D
   filtering with zero-padded borders and the operations built on it, box smoothing, and the
   frequency-domain facility (which this build does not have). vq_dimage_lib.h is the double twin
   with the same steps in double. */
#ifndef VQ_FIMAGE_LIB_H
#define VQ_FIMAGE_LIB_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_complex_f.h"
#include "vq_fmatrix.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_object_3d.h"

VQ_EXTERN_C_BEGIN

/* A new 3-D FMatrix {width, height, depth} whose element i is voxel i, released with Kill_FMatrix.
   GREY and GREY16 give the value, COLOR the sum of its three channels (in float), FLOAT32 and
   FLOAT64 the value. Any other kind
   writes "Unrecongnzied stack kind in Get_Float_Matrix3" (no line end) to standard error and
   returns the matrix filled with 0. The stack is not checked for null. */
VQ_API FMatrix *Get_Float_Matrix3(const Stack *stack) VQ_NOEXCEPT;

/* ---- Kernels ----

   A kernel is a matrix whose size on each axis is 2R + 1, centred at index R. Values are computed
   in double and stored as float; a normalising sum adds up the stored values in double and every
   value is then divided by it. A null filter asks for a new matrix of the default size (released
   with Kill_FMatrix); a given one is filled over its own sizes, centred at the R computed from the
   parameters (not at its middle), and returned. Arguments are not checked: sizes below 1 end the
   process in Make_FMatrix, and a sigma of 0 on an axis that enters the exponent divides by zero.
   Radii and sizes are taken in 64 bits: a default size that an int cannot hold (a huge or NaN
   sigma) ends the process there the same way ("Invalid dimension") instead of wrapping around. */

/* 3-D ring: R = (int)(r2 + 0.5); at distance d from the centre -0.5 for d < r1, 1 for d <= r2,
   else 0. Not normalised. */
VQ_API FMatrix *Ring_Filter_F(double r1, double r2, FMatrix *filter) VQ_NOEXCEPT;

/* 3-D Mexican hat: R = 3 * (int)sigma; with q = (x^2 + y^2 + z^2) / sigma^2 the value
   (1 - q/3) exp(-q/2), divided by the sum of the absolute values. */
VQ_API FMatrix *Mexihat_3D_F(double sigma, FMatrix *filter) VQ_NOEXCEPT;

/* 1-D Mexican hat in a 3-D matrix: R = (int)(3 sigma), default sizes {2R + 1, 1, 1}. The first
   dim[0] elements get v = (1 - q) exp(-q), q = x^2 / (2 sigma^2), then (v - mean) / sqrt(S) with S
   the sum of squares of the v before the mean is removed (so their squares sum to
   1 - n mean^2 / S, not to 1). For dt 1 or 2 the sizes are then turned: dim[dt] takes dim[0] and
   dim[0] becomes 1, laying the values along y or z. A dt above 2 is the fatal ERROR_DATA_VALUE
   instead of a write beyond the matrix's sizes. */
VQ_API FMatrix *Mexihat_3D1_F(double sigma, FMatrix *filter, ndim_t dt) VQ_NOEXCEPT;

/* 2-D Mexican hat: R = (int)(3 sigma); q = (x^2 + y^2) / (2 sigma^2), value (1 - q) exp(-q),
   divided by the sum of the absolute values. */
VQ_API FMatrix *Mexihat_2D_F(double sigma, FMatrix *filter) VQ_NOEXCEPT;

/* 2-D Gaussian: R_a = 2 * (int)(sigma[a] + 0.5); exp(-(x^2/sigma[0]^2 + y^2/sigma[1]^2) / 2),
   divided by the sum (the kernel sums to 1). */
VQ_API FMatrix *Gaussian_2D_Filter_F(const double *sigma, FMatrix *filter) VQ_NOEXCEPT;

/* 3-D Gaussian: R_a = 3 * (int)(sigma[a] + 0.5), default depth 1 when sigma[2] is exactly 0;
   exp(-q/2) with q = x^2/sigma[0]^2 + y^2/sigma[1]^2, plus z^2/sigma[2]^2 only when sigma[2] > 0;
   divided by the sum of the values that are not negative. */
VQ_API FMatrix *Gaussian_3D_Filter_F(const double *sigma, FMatrix *filter) VQ_NOEXCEPT;

/* The same with R_a = 2 * (int)(sigma[a] + 0.5). */
VQ_API FMatrix *Gaussian_3D_Filter_2x_F(const double *sigma, FMatrix *filter) VQ_NOEXCEPT;

/* Second partial derivative of a 3-D Gaussian along axes dim[0] and dim[1] (0 x, 1 y, 2 z):
   R_a = 3 * (int)(sigma[a] + 0.5) on all three axes; g = exp(-q/2) / (sigma[0] sigma[1] sigma[2])
   with q over all three axes, times (c_p^2/sigma_p^2 - 1) / sigma_p^2 when p equals q, else
   c_p c_q / (sigma_p^2 sigma_q^2); divided by the sum of the absolute values. An axis outside
   0 .. 2 is the fatal ERROR_DATA_VALUE instead of a read past sigma and the offsets. */
VQ_API FMatrix *Gaussian_3D_D2_Filter_F(const double *sigma, const int *dim, FMatrix *filter) VQ_NOEXCEPT;

/* A new 3-D kernel (Kill_FMatrix) drawn from the field's points: its sizes are
   (int)(high - low + 1) over the field's bounding box, and a copy of the field moved by -low is
   painted into it with Geo3d_Scalar_Field_Draw_Stack (no coefficients, no range): each point's
   value added into its nearest element. Elements no point reaches are 0; a point whose nearest
   element lies beyond the truncated far corner paints nothing. The field is not changed. A box
   wider than an int can count ends the process in Make_FMatrix ("Invalid dimension"). */
VQ_API FMatrix *Geo3d_Scalar_Field_To_Filter_F(const Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

/* ---- Direct filtering ----

   out(p) = sum over the kernel elements m, in storage order, of kernel[m] * in(p - R + q), q the
   subscripts of m and R = (dim - 1) / 2 per axis: the kernel is not mirrored and the border is
   zero-padded. Voxels are converted to float and each sum starts at 0 and adds in float. Input
   kinds GREY, GREY16, FLOAT32 and FLOAT64; any other (COLOR among them) is the fatal
   ERROR_DATA_VALUE. A null out asks for a new matrix of the input's sizes (released with
   Kill_FMatrix); a given out is filled and returned and must have those sizes: any other is the
   fatal ERROR_DATA_COMPTB instead of a write past its end. A kernel with a size other than 1
   beyond the axes it is applied over (three for stacks, two for images) is the fatal
   ERROR_DATA_VALUE instead of a read past the box it is applied to. */

/* The 3-D filter; before each plane z it prints "%3d" with z to standard output and flushes, after
   it "\b\b\b". */
VQ_API FMatrix *Filter_Stack_F(const Stack *stack, const FMatrix *filter, FMatrix *out) VQ_NOEXCEPT;

/* The 2-D filter of an image into a 2-D matrix {width, height}; no output. */
VQ_API FMatrix *Filter_Image_F(Image *image, const FMatrix *filter, FMatrix *out) VQ_NOEXCEPT;

/* The library links no Fourier transform. A separable kernel is applied in three passes of one
   dimension, x, then y, then z, each zero-padded at the border like the direct filter and summed in
   float from 0 in kernel order; any other kernel goes through the direct filter, bit for bit
   Filter_Stack_F's result. No progress output; pad is ignored (the border is always zero-padded).

   Separable: every element is finite, p (the first element of largest magnitude) is not 0, and
   every element k(x, y, z) is exactly 0 where a(x) b(y) c(z) is 0 and otherwise within
   32 FLT_EPSILON |k(x, y, z)| of it (32 DBL_EPSILON in the double member), a being the kernel's
   line through p along the first axis of size above 1 (x for a 1 x 1 x 1 kernel), b and c its
   lines along the other two axes divided by k(p) and rounded to float. The kernels of the
   Gaussian and second-derivative builders and of Mexihat_3D1_F pass (their elements lie within
   about 10 units of the products); the ring and the 3-D and 2-D Mexican hats do not.

   Tolerance for a separable kernel of sizes kx, ky, kz, n = kx ky kz: at each voxel p the result
   differs from Filter_Stack_F's by at most (n + kx + ky + kz + 64) u S(p) to first order in u
   (overflow aside), with u = 2^-24 (2^-53 in the double member) and S(p) the sum over the kernel of
   |k(q) in(p - R + q)|, the bound of the rounding of the direct sum itself. A kernel with one axis
   of size above 1 gives Filter_Stack_F's bits. NaN and infinities in the input give NaN and the
   same infinities wherever Filter_Stack_F's result has them. */
VQ_API FMatrix *Filter_Stack_Fast_F(const Stack *stack, const FMatrix *filter, FMatrix *out, int pad) VQ_NOEXCEPT;

/* Each plane filtered on its own as a stack of depth 1 (the kernel's other planes meet only the
   zero padding), into plane z of out. */
VQ_API FMatrix *Filter_Stack_Slice_F(const Stack *stack, const FMatrix *filter, FMatrix *out) VQ_NOEXCEPT;

/* Filtering in four overlapping blocks of width/2 + h_x + 1 by height/2 + h_y + 1 voxels (h the
   kernel size / 2) at the corners, each block contributing its part beyond the overlap: the same
   values as the whole filter. A new out is zero-filled first; a given out is not cleared. A block
   wider or taller than the stack (a kernel wide against the stack) has its copies clipped to out
   instead of writing past it. */
VQ_API FMatrix *Filter_Stack_Block_F(const Stack *stack, const FMatrix *filter, FMatrix *out) VQ_NOEXCEPT;

/* Border correction in place: every kernel element is replaced by its absolute value (the
   caller's kernel is changed); T, the filter of a ones stack of the kernel's sizes divided by its
   centre value (taken before the division), gives the share of the kernel inside the stack, and
   each element of stack (a filtered matrix) is divided by T at the border indices of its position
   (i for i < R, R inside, 2R + 1 - (N - i) for i >= N - R on each axis) unless that value is 0.
   Elements interior on every axis are left as they are. */
VQ_API void Correct_Filter_Stack_F(FMatrix *filter, FMatrix *stack) VQ_NOEXCEPT;

/* ---- Box smoothing and the padded array ---- */

/* A new matrix (Kill_FMatrix) of sizes width + 2(wx - 1), height + 2(wy - 1), depth + 2(wz - 1):
   the full-size box means (FMatrix_Blockmean) of the full-size box means of the stack as
   Get_Float_Matrix3 gives it; voxel (x, y, z) sits at (x + wx - 1, y + wy - 1, z + wz - 1). out is
   not used. */
VQ_API FMatrix *Smooth_Stack_Fast_F(const Stack *stack, int wx, int wy, int wz, FMatrix *out) VQ_NOEXCEPT;

/* A new array (free) of height * depth rows of width/2*2 + 2 floats, each row holding the voxels
   of one stack row followed by 2 - width % 2 padding elements, the row length a real-to-complex
   transform needs. GREY, GREY16 and FLOAT32 voxels; padding, and the whole array for any other
   kind, are 0. */
VQ_API float *Get_Float_Array_Pad(Stack *stack) VQ_NOEXCEPT;

/* ---- Frequency domain ----

   The library links no Fourier-transform library. Spectra use FFTW's layout (width/2 + 1 complex
   values per row). Each transform, convolution and correlation below writes "Program aborted
   because of an error: unavaible function" to standard error and aborts (vq_error with
   ERROR_NA_FUNC); none returns. */
VQ_API fftwf_complex *Image_FFT_F(Image *image) VQ_NOEXCEPT;
VQ_API float *Image_IFFT_F(fftwf_complex *fimage, int width, int height) VQ_NOEXCEPT;
VQ_API fftwf_complex *Stack_FFT_F(Stack *stack) VQ_NOEXCEPT;
VQ_API float *Stack_IFFT_F(fftwf_complex *fstack, int width, int height, int depth) VQ_NOEXCEPT;
VQ_API float *Convolve_Image_F(Image *image1, Image *image2, int reflect) VQ_NOEXCEPT;
/* Convolve_Image_F(image1, image2, 1). */
VQ_API float *Correlate_Image_F(Image *image1, Image *image2) VQ_NOEXCEPT;

/* The normalised correlation of two images, up to its transform step: image1 reflected
   (Reflect_Image) and both padded with zeros to (w1 + w2) x (h1 + h2) (Crop_Image from
   (-w2, -h2) and (-w1, -h1)); the padded images are written to "data/out3.tif" (image1) and
   "data/out4.tif" and "data/out.tif" (image2) under the working directory, overwriting them; then
   the convolution reports ERROR_NA_FUNC and the process aborts. When "data" is not a writable
   directory (or the kind is FLOAT64, which TIFF does not hold) the images are not written, instead
   of the image writer ending the process, and the same abort follows. */
VQ_API float *Normcorr_Image_F(Image *image1, Image *image2) VQ_NOEXCEPT;

/* A new width x height array (free): the summed-area table of a GREY, GREY16 or FLOAT32 image,
   element (x, y) the sum of the pixels up to x in each row up to y (each row's running sum in
   float plus the element above). Null for a null image. Any other kind writes "Unsupported image
   kind in Cumsum_Image()\n" to standard error and returns the array filled with 0. */
VQ_API float *Cumsum_Image_F(const Image *image) VQ_NOEXCEPT;

/* ---- Hessian features ----

   The stack is smoothed with Gaussian_3D_Filter_F(scale) through Filter_Stack_Fast_F (the
   separable passes) and border-corrected with Correct_Filter_Stack_F; its Hessian is built by
   repeated FMatrix_Partial_Diff (Ixy the y-difference of Ix, Ixz and Iyz z-differences of Ix and Iy).
   Kinds GREY, GREY16, FLOAT32 and FLOAT64 (others end the process in the filter). Arguments are
   not checked for null. */

/* The tube score FMatrix_Eigen3_Solution_Score(Ixx, Iyy, Izz, Ixy, Ixz, Iyz) per voxel, into result
   or, when it is null, a new matrix of the stack's sizes (Kill_FMatrix); returns it. A given
   result of other sizes is the fatal ERROR_DATA_COMPTB instead of a write past its end. */
VQ_API FMatrix *El_Stack_F(const Stack *stack, const double scale[3], FMatrix *result) VQ_NOEXCEPT;

/* The tube score computed in four blocks of width/2 + h_x + 1 by height/2 + h_y + 1 voxels at the
   corners (h the kernel's half sizes), each giving out its part beyond the overlap; near the
   seams the values are those of the block, not of the whole stack. A null out asks for a new
   zero-filled matrix; a given one must have the stack's sizes (else ERROR_DATA_COMPTB) and is not
   cleared. Blocks larger than the stack are zero-padded and their copies clipped to out. */
VQ_API FMatrix *El_Stack_L_F(const Stack *stack, const double scale[3], FMatrix *out) VQ_NOEXCEPT;

/* A new COLOR stack (Kill_Stack) of the stack's sizes painted from the Hessian's eigenvalues
   s0 >= s1 >= s2 (Solve_Cubic of the characteristic polynomial) where Ixx + Iyy + Izz < 0:
   channels |s0|, -s1, -s2, or 0, -s1, -s2 after the option-2 reweighting (off-diagonal times 1.5,
   each diagonal entry plus -0.25 times the sum of the other two); 0 elsewhere and where no root
   is found. All channels of all voxels are rescaled together onto 0 .. 255 (Scale_Float_Stack).
   A null sigma means {1, 1, 1}. */
VQ_API Stack *Stack_Line_Paint_F(const Stack *stack, double *sigma, int option) VQ_NOEXCEPT;

/* The feature table of the object's voxels: a 2-D matrix {13, pts->size}, element 13 p + f the
   feature f of voxel p: 0 the smoothed value, 1..3 Ix, Iy, Iz, 4..6 Ixx, Iyy, Izz, 7..9 Ixy, Ixz,
   Iyz, 10..12 the Hessian's eigenvalues in descending order (Matrix_Eigen_Value_Cs). Into result,
   or a new matrix when it is null (Kill_FMatrix); returns it. A voxel outside the stack gets 13
   zeros and a given result that does not hold 13 x pts->size elements in rows of 13 is the fatal
   ERROR_DATA_COMPTB, instead of reads and writes out of bounds. An empty object ends the
   process in Make_FMatrix (a size of 0). */
VQ_API FMatrix *Stack_Pixel_Feature_F(const Stack *stack, const double scale[3], const Object_3d *pts,
                                    FMatrix *result) VQ_NOEXCEPT;

/* ---- Stack correlation and registration ----

   The correlation grid of stack1 (w1, h1, d1) and stack2 (w2, h2, d2) has (w1 + w2 - 1) x
   (h1 + h2 - 1) x (d1 + d2 - 1) positions, x fastest; position (x, y, z) pairs voxel (i, j, k) of
   stack1 with voxel (i + x - (w1 - 1), j + y - (h1 - 1), k + z - (d1 - 1)) of stack2 where both
   exist, so (w1 - 1, h1 - 1, d1 - 1) is the zero shift. The correlation at a position is the sum
   of the products of its pairs. A box start..end (three ints each, inclusive, grid coordinates)
   gives (end - start + 1) values per axis, x fastest, position start first; positions of a box
   outside the grid pair nothing. Sizes, offsets and counts are computed in 64 bits; a whole grid
   wider than an int on an axis is the fatal ERROR_DATA_VALUE. Stacks, boxes and offsets must not
   be null. The operations that need a Fourier transform end the process with ERROR_NA_FUNC
   (vq_error) at that step, as the transforms above do. */

/* Equal sizes required, else "Unmatched stack size in Convolve_Stack_F\n" on standard error and
   exit status 1; then the transform of stack1 reports ERROR_NA_FUNC. */
VQ_API float *Convolve_Stack_F(Stack *stack1, Stack *stack2, int reflect) VQ_NOEXCEPT;

/* The correlation over the whole grid: both stacks padded with zeros to (w1 + w2) x (h1 + h2) x
   (d1 + d2 - 1) (Crop_Stack), then Convolve_Stack_F of them, which reports ERROR_NA_FUNC. */
VQ_API float *Correlate_Padstack_F(Stack *stack1, Stack *stack2) VQ_NOEXCEPT;

/* The correlation over the box start..end, computed directly, in a new array (free). Kinds GREY,
   GREY16, FLOAT32 and FLOAT64; each voxel is converted to float before the product, and each
   position sums plane by plane: the products stack2 value times stack1 value of a stack1 plane
   added in float, rows in order and x innermost, into a plane sum starting at 0 that is then added
   to the position's value. The cost is the box's volume times the overlap's. Another kind (COLOR)
   warns with EXCEPTION_THROWN (vq_warn) and returns the array filled with 0. An empty or inverted
   box (end below start on an axis), or one whose count cannot be allocated, writes
   "Correlate_Stack_Part_F: Invalid box." and a ERROR_DATA_VALUE warning (vq_warn) and returns
   null instead of an unfilled array. */
VQ_API float *Correlate_Stack_Part_F(Stack *stack1, Stack *stack2, int *start, int *end) VQ_NOEXCEPT;

/* The normalised correlation over the whole grid: the block sums, means and deviations of both
   stacks (stack1 reflected in place and restored), then Correlate_Padstack_F, which reports
   ERROR_NA_FUNC. std and max_corr select the overlap rules and the weighted maximum that follow
   the transform. */
VQ_API FMatrix *Normcorr_Stack_F(Stack *stack1, Stack *stack2, int std, float *max_corr) VQ_NOEXCEPT;

/* The same with means over the foreground union of the two stacks (Stack_Foreunion). It prints
   "Calculating fsuv ...", "Calculating fmuv ...", "Calculating fsuv2 ...", "summed standard
   deviation of stack2 ...", "Calculating tsuv ...", "Calculating tmuv ...", "Calculating tsuv2 ...",
   "summed standard deviation of stack1 ...", "the product of the two deviations ..." as lines on
   standard output as each step starts, flushing each (so that they survive the abort), then
   reports ERROR_NA_FUNC. */
VQ_API FMatrix *Normcorr_Stack_White_F(Stack *stack1, Stack *stack2, int std, float *max_corr) VQ_NOEXCEPT;

/* A new 3-D matrix (Kill_FMatrix) of the box's size: the normalised correlation coefficient at
   each position of start..end, in float. With S the correlation (Correlate_Stack_Part_F), s2, q2
   the sum and sum of squares of stack2's voxels over the overlap and m2 their mean, s1, q1, m1
   those of stack1, and D = sqrt(q2 - m2 s2) sqrt(q1 - m1 s1), the value is S/D - (s1/D) m2, 0
   where D is 0; a value above 1.01 becomes 0 and one above 1 (up to 1.01) becomes 1. A non-zero
   std then scores every position: 0 where the overlap covers fewer than 32 voxels of stack2, else
   r sqrt((n - 2) / (1.0001 - r^2)) with n the covered count. stack1 is reflected in place and
   restored during the call. A deviation whose radicand rounding leaves below 0 (a flat overlap)
   counts as 0, so the position gets 0 instead of NaN. An empty or inverted box, or one wider than
   an int on an axis, writes "Normcorr_Stack_Part_F: Invalid box." and a ERROR_DATA_VALUE warning
   and returns null. */
VQ_API FMatrix *Normcorr_Stack_Part_F(Stack *stack1, Stack *stack2, int std, int *start, int *end) VQ_NOEXCEPT;

/* The largest normalised correlation (std 3) over the grid and its grid position in offset;
   Normcorr_Stack_F reports ERROR_NA_FUNC first. */
VQ_API float Align_Stack_F(Stack *stack1, Stack *stack2, int *offset, float *unnorm_maxcorr) VQ_NOEXCEPT;

/* The same inside a window per axis (config 0: min(p/2, q/2) to max(q - 1 + p/2, p - 1 + q/2),
   1: that upper bound to p + q - 2, -1: 0 to min(p/2, q/2), else the whole axis; p, q the sizes of
   stack1 and stack2); ERROR_NA_FUNC as Align_Stack_F. */
VQ_API float Align_Stack_C_F(Stack *stack1, Stack *stack2, const int *config, int *offset,
                             float *unnorm_maxcorr) VQ_NOEXCEPT;

/* Two-resolution registration; offset is the position of stack1's first voxel in stack2
   (Stack_Overlap). fine 2 does the fine search only: with m = intv + 1 on an axis of positive intv
   and 0 on an axis of intv 0, the two stacks are cropped to their overlap at offset and
   Normcorr_Stack_Part_F (std 1) searches their shifts within -m..m of it; offset moves by the best
   shift (the first in x-fastest order among equals) and 0 is returned. intv 0 on all axes returns
   0 with offset unchanged. An overlap narrower than m + 1 voxels on an axis writes "align
   failed\n" to standard error and returns 0 with offset unchanged; so do, instead of cropping an
   empty box or searching an inverted one, stacks that do not overlap at offset and a negative
   intv. Any other fine starts with the coarse search (on stacks block-averaged over intv + 1
   voxels per axis, or as they are for a negative fine) through Align_Stack_C_F or, for a null
   config, Align_Stack_F, which report ERROR_NA_FUNC. */
VQ_API float Align_Stack_MR_F(Stack *stack1, Stack *stack2, int *intv, int fine, const int *config, int *offset,
                              float *unnorm_maxcorr) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
