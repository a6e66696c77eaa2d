/* Exact squared Euclidean distance transforms of binary volumes, one line pass per axis.

   Volumes are flat arrays, x fastest; sizes are given as {width, height, depth} (two longs for
   the 2D forms). A size below 1 transforms nothing. A null data or size pointer is the fatal
   ERROR_POINTER_NULL.

   Float family: far voxels start at 1e20, and every voxel receives the squared distance to the
   nearest voxel of value 0. Labels, where asked for (a null label asks for none), receive the
   linear index x + y*width + z*width*height of that voxel; a label array holds one long per
   voxel and belongs to the caller. Where two voxels are equally near, either may be named. A
   volume without a voxel of value 0 keeps values of the order of 1e20.

   16-bit family: 0 is background, 0xFFFF a voxel without a distance yet; results are squared
   distances saturated at 65534 (every squared distance of 65535 or more reads 65534), so that
   0xFFFF remains the mark of a voxel that has no background to measure from. With padding, the
   outside of the volume counts as background one step beyond each face; without, a volume with
   no background stays 0xFFFF.

   Stack forms: the input is a GREY, GREY16, FLOAT32 or FLOAT64 stack, read by value, not byte by
   byte (a COLOR stack is the fatal ERROR_DATA_TYPE, a null one ERROR_POINTER_NULL). A null out asks for a new
   pooled stack of the input's size, released with Kill_Stack; a given out must be a stack of the
   result's kind and the input's size (otherwise the fatal ERROR_DATA_COMPTB) and may be the
   input itself. */
#ifndef VQ_STACK_BWDIST_H
#define VQ_STACK_BWDIST_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* d[q] = min over p of (q - p)^2 + f[p] for the n values of f, as a new array of n floats
   (released with free); label, when not null, receives for each q that p (an index in 0..n-1).
   Null when n < 1. The meeting points of the parabolas are computed in double, which keeps
   results exact on lines longer than 4096 (in float they drift, by up to 25% at 8000 entries).
   A value above 2e20 or infinite never makes the transform read outside its buffers: a parabola
   below all earlier ones replaces them. */
VQ_API float *dt1d(const float *f, long *label, long n) VQ_NOEXCEPT;

/* The transform of the first sz[0]*sz[1] values of data in place: columns first, then rows, with
   dt1d's arithmetic. label, when not null, receives the linear index x + y*sz[0] of each value's
   nearest site. */
VQ_API void dt2d(float *data, long *label, const long *sz) VQ_NOEXCEPT;

/* The transform of sz[0]*sz[1]*sz[2] values in place: x lines, then y lines, then z lines, with
   the meeting points in float. label as for dt2d, with z*sz[0]*sz[1] added. */
VQ_API void dt3d(float *data, long *label, const long *sz) VQ_NOEXCEPT;

/* Each value first becomes 1e20 when it is a foreground value (tag != 0: value > 0; tag == 0: not
   value > 0, NaN included) and 0 otherwise; then dt2d or dt3d. Foreground voxels receive the
   squared distance to the nearest background voxel, background voxels 0. */
VQ_API void dt2d_binary(float *data, long *label, const long *sz, vq_uint8 tag) VQ_NOEXCEPT;
VQ_API void dt3d_binary(float *data, long *label, const long *sz, vq_uint8 tag) VQ_NOEXCEPT;

/* A FLOAT32 stack holding, for every voxel of in whose value (as a float) is above 0, the squared
   distance to the nearest voxel whose value is not, and 0 at those voxels: dt3d_binary with tag 1
   on in's values. label as for dt3d. */
VQ_API Stack *Stack_Bwdist_L(const Stack *in, Stack *out, long *label) VQ_NOEXCEPT;

/* The same in 2D on the first plane only: the further planes of the result hold in's values as
   floats, untransformed, and the label entries beyond the first plane are not touched. */
VQ_API Stack *Stack_Bwdist_L_P(const Stack *in, Stack *out, long *label) VQ_NOEXCEPT;

/* The 16-bit transform of data in place (pad != 0: with padding): an x pass of unsquared
   distances to the nearest 0 along each line (a line without a 0 is left as it is), then the y and
   z passes over the entries not marked 0xFFFF. The _p form transforms every plane on its own (x
   and y passes only). Values of 65535 and more, also those the first pass would give on lines
   longer than 65535 voxels, are stored as 65534. */
VQ_API void dt3d_mu16(vq_uint16 *data, const long *sz, int pad) VQ_NOEXCEPT;
VQ_API void dt3d_mu16_p(vq_uint16 *data, const long *sz, int pad) VQ_NOEXCEPT;

/* Each nonzero value first becomes 0xFFFF; then dt3d_mu16 or dt3d_mu16_p. */
VQ_API void dt3d_binary_mu16(vq_uint16 *data, const long *sz, int pad) VQ_NOEXCEPT;
VQ_API void dt3d_binary_mu16_p(vq_uint16 *data, const long *sz, int pad) VQ_NOEXCEPT;

/* A GREY16 stack holding, for every nonzero voxel of in (NaN is nonzero), the squared distance to
   the nearest zero voxel, saturated at 65534, and 0 at zero voxels. Note the inverted pad: pad 0
   counts everything outside the stack as background (dt3d_binary_mu16 with padding); any other
   pad does not, and a stack without a zero voxel then reads 0xFFFF everywhere. */
VQ_API Stack *Stack_Bwdist_L_U16(const Stack *in, Stack *out, int pad) VQ_NOEXCEPT;

/* The same for every plane on its own, in 2D (dt3d_binary_mu16_p). */
VQ_API Stack *Stack_Bwdist_L_U16P(const Stack *in, Stack *out, int pad) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
