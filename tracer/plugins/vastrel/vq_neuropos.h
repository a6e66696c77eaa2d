/* The position of a segment: a plain array of three doubles x, y, z, and the reference points
   along a segment's axis that positions may name. Nothing here allocates or reports errors; the
   functions trust their pointers. */
#ifndef VQ_NEUROPOS_H
#define VQ_NEUROPOS_H

#include <stdio.h>

#include "vq_bitmask.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Points along the axis, by their axis offset from the bottom: 0, h - 1, (h - 1) / 2. */
typedef enum {
  NEUROSEG_REFERENCE_UNDEF = 0,
  NEUROSEG_BOTTOM = 0,
  NEUROSEG_TOP = 1,
  NEUROSEG_CENTER = 2
} Neuropos_Reference_e;

/* A positioned segment always stores its bottom. */
#define Neuropos_Reference NEUROSEG_BOTTOM

/* The number of a position's optimiser variables (x, y, z). */
#define NEUROPOS_NPARAM 3

VQ_API void Set_Neuropos(double *pos, double x, double y, double z) VQ_NOEXCEPT;
/* (0, 0, 0). */
VQ_API void Reset_Neuropos(double *pos) VQ_NOEXCEPT;
/* pos1 = pos2. */
VQ_API void Neuropos_Copy(double *pos1, const double *pos2) VQ_NOEXCEPT;

/* "%g, %g, %g\n" in the C locale, to fp or to standard output. */
VQ_API void Fprint_Neuropos(FILE *fp, const double *pos) VQ_NOEXCEPT;
VQ_API void Print_Neuropos(const double *pos) VQ_NOEXCEPT;

/* The three doubles as 24 bytes in host order. */
VQ_API void Neuropos_Fwrite(const double *pos, FILE *fp) VQ_NOEXCEPT;
/* Reads 24 bytes into pos and returns pos; null, pos unchanged, when the end-of-file indicator of
   fp is already set or fewer than 24 bytes can be read. */
VQ_API double *Neuropos_Fread(double *pos, FILE *fp) VQ_NOEXCEPT;

/* *x, *y, *z = pos. */
VQ_API void Neuropos_Coordinate(const double *pos, double *x, double *y, double *z) VQ_NOEXCEPT;
/* pos += (x, y, z). */
VQ_API void Neuropos_Translate(double *pos, double x, double y, double z) VQ_NOEXCEPT;
/* The point (*x, *y, *z) becomes its offset from pos (point - pos). */
VQ_API void Neuropos_Relative_Coordinate(const double *pos, double *x, double *y, double *z) VQ_NOEXCEPT;
/* The offset (*rx, *ry, *rz) becomes the point pos + offset. */
VQ_API void Neuropos_Absolute_Coordinate(const double *pos, double *rx, double *ry, double *rz) VQ_NOEXCEPT;

/* Optimiser variables: var[0..2] point at x, y, z; returns 3. */
VQ_API int Neuropos_Var(double *pos, double *var[]) VQ_NOEXCEPT;
/* pos[var_index] = value for var_index 0..2; another index changes nothing. */
VQ_API void Neuropos_Set_Var(double *pos, int var_index, double value) VQ_NOEXCEPT;
/* The set bits among the low 3 bits of mask, ascending, into var_index; returns their count. */
VQ_API int Neuropos_Var_Mask_To_Index(Bitmask_t mask, int *var_index) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
