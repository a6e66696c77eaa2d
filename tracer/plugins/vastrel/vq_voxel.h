/* The heap voxel record: one Voxel at a time, as a Voxel_List holds them. */
#ifndef VQ_VOXEL_H
#define VQ_VOXEL_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  int x;
  int y;
  int z;
} Voxel;

typedef Voxel *Voxel_P;

/* A new voxel with unset coordinates, released with Kill_Voxel (or free). Allocation failure ends
   the process (label "New_Voxel"). */
VQ_API Voxel *New_Voxel(void) VQ_NOEXCEPT;

/* New_Voxel with the coordinates set. */
VQ_API Voxel *Make_Voxel(int x, int y, int z) VQ_NOEXCEPT;

VQ_API void Set_Voxel(Voxel *v, int x, int y, int z) VQ_NOEXCEPT;

/* Both free the record; they are the same operation. */
VQ_API void Delete_Voxel(Voxel *v) VQ_NOEXCEPT;
VQ_API void Kill_Voxel(Voxel *v) VQ_NOEXCEPT;

/* Prints "Voxel: (%d, %d, %d)\n" with x, y, z to standard output. */
VQ_API void Print_Voxel(const Voxel *v) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
