/* Voxel objects: a pooled set of voxels with the connectivity it was found or built with.

   Objects come from a process-wide pool: Make, New and Copy take a record, Free returns it with
   its voxel array for reuse (last freed, first reused), Kill releases it. The pool is
   unsynchronised and its free list is never emptied. */
#ifndef VQ_OBJECT_3D_H
#define VQ_OBJECT_3D_H

#include <stddef.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef int svoxel_t;

/* x, y, z of one voxel: 12 bytes. */
typedef svoxel_t Voxel_t[3];

typedef struct {
  size_t size;     /* number of voxels */
  int conn;        /* neighbourhood connectivity (6, 18, 26; 0 when unknown) */
  Voxel_t *voxels; /* size entries, owned by the object */
} Object_3d;

typedef Object_3d *Object_3d_P;

/* An object with room for at least size voxels (left uninitialised), size and conn set; taken
   from the free list when possible, its voxel array grown when too small (label
   "Make_Object_3d"). Allocation failure ends the process; so does a size whose byte count does
   not fit in 64 bits. */
VQ_API Object_3d *Make_Object_3d(size_t size, int conn) VQ_NOEXCEPT;

/* A fresh empty object, never from the free list: size 0, conn 0, no voxel array (label
   "NEW_OBJECT(Object_3d)"). */
VQ_API Object_3d *New_Object_3d(void) VQ_NOEXCEPT;

/* Sets size and conn to 0 when the object has no voxel array; does nothing otherwise. */
VQ_API void Default_Object_3d(Object_3d *obj) VQ_NOEXCEPT;

/* Gives an object without a voxel array one of new_asize bytes (label
   "SET_OBJECT_ASIZE(Object_3d)"); an object that has one is left as it is. */
VQ_API void Set_Object_3d_Asize(Object_3d *obj, size_t new_asize) VQ_NOEXCEPT;

/* A new pooled object with obj's size and conn and its own copy of the size voxels (label
   "COPY_OBJECT(Object_3d)"). */
VQ_API Object_3d *Copy_Object_3d(const Object_3d *obj) VQ_NOEXCEPT;

/* Resizes the voxel array to exactly size x 12 bytes unless it already has that capacity (label
   "PACK_OBJECT(Object_3d)"). */
VQ_API void Pack_Object_3d(Object_3d *obj) VQ_NOEXCEPT;

/* Free returns the object with its voxel array to the free list; Kill releases both. Either
   lowers the in-use count by one; both do nothing for null. */
VQ_API void Free_Object_3d(Object_3d *obj) VQ_NOEXCEPT;
VQ_API void Kill_Object_3d(Object_3d *obj) VQ_NOEXCEPT;

/* Number of objects in use (objects on the free list are not counted). */
VQ_API int Object_3d_Usage(void) VQ_NOEXCEPT;

/* size x 12, the bytes of a voxel array of size voxels. */
VQ_API size_t Object_3d_Asize(size_t size) VQ_NOEXCEPT;

/* Adds (x, y, z) to every voxel. A null object warns with EXCEPTION_THROWN and does nothing. */
VQ_API void Object_3d_Translate(Object_3d *obj, int x, int y, int z) VQ_NOEXCEPT;

/* pos[3] = the mean x, y and z of the voxels, summed as doubles. A null object sets pos to 0
   and warns with EXCEPTION_THROWN; an object without voxels gives 0, 0, 0 rather than 0/0. */
VQ_API void Object_3d_Centroid(const Object_3d *obj, double *pos) VQ_NOEXCEPT;

/* Prints "3D Object: %zu voxels with connectivity %d\n", then one "%d, %d, %d\n" line per voxel
   (Print_Object_3d only), to standard output; a null object prints "Null 3D object\n". */
VQ_API void Print_Object_3d(const Object_3d *obj) VQ_NOEXCEPT;
VQ_API void Print_Object_3d_Info(const Object_3d *obj) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
