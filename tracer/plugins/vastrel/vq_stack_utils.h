/* Conversions between voxel coordinates and linear indices (x fastest, then y, then z), and the
   packing of a colour into an integer. */
#ifndef VQ_STACK_UTILS_H
#define VQ_STACK_UTILS_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* x + y*width + z*width*height in 64 bits, or -1 when a coordinate is negative or not below its
   size. */
VQ_API vq_int64 Stack_Util_Offset(int x, int y, int z, int width, int height, int depth) VQ_NOEXCEPT;

/* Splits a linear index into coordinates: z = index / (width*height), y and x from the rest. */
VQ_API void Stack_Util_Coord(size_t index, int width, int height, int *x, int *y, int *z) VQ_NOEXCEPT;
/* The same with the plane area given. */
VQ_API void Stack_Util_Coord_A(size_t index, int width, size_t area, int *x, int *y, int *z) VQ_NOEXCEPT;

/* Euclidean distance in voxel units between the voxels of two linear indices (0 when equal). */
VQ_API double Stack_Util_Voxel_Distance(size_t index1, size_t index2, int width, int height) VQ_NOEXCEPT;

/* The index, in a space of row width `width` and plane area `area`, of index `sindex` of a box of
   row width swidth and plane area sarea placed at (x0, y0, z0). With negated offsets and the
   sizes exchanged it converts back. */
VQ_API size_t Stack_Subindex(size_t sindex, int x0, int y0, int z0, int swidth, size_t sarea, int width,
                             size_t area) VQ_NOEXCEPT;

/* color[0] + 256*color[1] + 65536*color[2]. */
VQ_API int Color_To_Value(const vq_uint8 *color) VQ_NOEXCEPT;
/* Stores the lowest byte of value in color[0], the next in color[1], the third in color[2], and
   returns the top byte. */
VQ_API int Value_To_Color(int value, vq_uint8 *color) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
