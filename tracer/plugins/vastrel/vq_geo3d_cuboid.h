/* Axis-aligned boxes: the real-valued Geo3d_Cuboid and the integer voxel box Cuboid_I, whose
   corners cb and ce are both inclusive. A Cuboid_I is valid when ce >= cb on every axis; its
   width is ce[0] - cb[0] + 1, height and depth likewise (0 or negative for an invalid box).
   Records made here come from Guarded_Malloc and are released with their Kill or Delete. */
#ifndef VQ_GEO3D_CUBOID_H
#define VQ_GEO3D_CUBOID_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  double cb[3];
  double ce[3];
} Geo3d_Cuboid;

typedef struct {
  int cb[3];
  int ce[3];
} Cuboid_I;

/* A record with all six values 0 (label "New_Geo3d_Cuboid"). */
VQ_API Geo3d_Cuboid *New_Geo3d_Cuboid(void) VQ_NOEXCEPT;

/* Both set all six values to 0. */
VQ_API void Default_Geo3d_Cuboid(Geo3d_Cuboid *cuboid) VQ_NOEXCEPT;
VQ_API void Clean_Geo3d_Cuboid(Geo3d_Cuboid *cuboid) VQ_NOEXCEPT;

/* Free the record; Kill cleans it first. Both accept null. */
VQ_API void Delete_Geo3d_Cuboid(Geo3d_Cuboid *obj) VQ_NOEXCEPT;
VQ_API void Kill_Geo3d_Cuboid(Geo3d_Cuboid *obj) VQ_NOEXCEPT;

/* "Cuboid: (%g, %g, %g) -> (%g, %g, %g)\n", cb then ce. */
VQ_API void Print_Geo3d_Cuboid(const Geo3d_Cuboid *cuboid) VQ_NOEXCEPT;

/* A record with all six values 0, a box of one voxel (label "New_Cuboid_I"). */
VQ_API Cuboid_I *New_Cuboid_I(void) VQ_NOEXCEPT;

VQ_API void Default_Cuboid_I(Cuboid_I *cuboid) VQ_NOEXCEPT;
VQ_API void Clean_Cuboid_I(Cuboid_I *cuboid) VQ_NOEXCEPT;

/* Free the record; Kill cleans it first. Both accept null. */
VQ_API void Delete_Cuboid_I(Cuboid_I *obj) VQ_NOEXCEPT;
VQ_API void Kill_Cuboid_I(Cuboid_I *obj) VQ_NOEXCEPT;

/* "Cuboid: (%d, %d, %d) -> (%d, %d, %d)\n". */
VQ_API void Print_Cuboid_I(const Cuboid_I *cuboid) VQ_NOEXCEPT;

/* The three extents; each out-pointer may be null. */
VQ_API void Cuboid_I_Size(const Cuboid_I *cuboid, int *width, int *height, int *depth) VQ_NOEXCEPT;
VQ_API int Cuboid_I_Width(const Cuboid_I *cuboid) VQ_NOEXCEPT;
VQ_API int Cuboid_I_Height(const Cuboid_I *cuboid) VQ_NOEXCEPT;
VQ_API int Cuboid_I_Depth(const Cuboid_I *cuboid) VQ_NOEXCEPT;

/* cb = (x, y, z), ce = (x + width - 1, y + height - 1, z + depth - 1). */
VQ_API void Cuboid_I_Set_S(Cuboid_I *cuboid, int x, int y, int z, int width, int height, int depth) VQ_NOEXCEPT;

/* 1 when ce >= cb on all three axes, else 0. */
VQ_API int Cuboid_I_Is_Valid(const Cuboid_I *cuboid) VQ_NOEXCEPT;

/* width x height x depth; for an invalid box a positive product is negated, so the volume is
   positive exactly for valid non-empty boxes. A product beyond the int range gives INT_MAX (or
   INT_MIN when negative). */
VQ_API int Cuboid_I_Volume(const Cuboid_I *cuboid) VQ_NOEXCEPT;

/* c3 = per axis (larger cb, smaller ce), possibly invalid (empty); c3 may be null (a new record,
   label "Cuboid_I_Intersect") or one of the inputs. Returns c3. */
VQ_API Cuboid_I *Cuboid_I_Intersect(const Cuboid_I *c1, const Cuboid_I *c2, Cuboid_I *c3) VQ_NOEXCEPT;

/* c3 = per axis (smaller cb, larger ce), the bounding box of both; as Cuboid_I_Intersect (label
   "Cuboid_I_Union"). */
VQ_API Cuboid_I *Cuboid_I_Union(const Cuboid_I *c1, const Cuboid_I *c2, Cuboid_I *c3) VQ_NOEXCEPT;

/* Cuboid_I_Volume of the intersection: 0 or negative when the boxes do not overlap. */
VQ_API int Cuboid_I_Overlap_Volume(const Cuboid_I *c1, const Cuboid_I *c2) VQ_NOEXCEPT;

/* Grows the box to hold the voxel pt[3]. */
VQ_API void Cuboid_I_Expand_P(Cuboid_I *cuboid, const int *pt) VQ_NOEXCEPT;

/* Moves cb down and ce up by margin on one axis; a negative margin shrinks. */
VQ_API void Cuboid_I_Expand_X(Cuboid_I *cuboid, int margin) VQ_NOEXCEPT;
VQ_API void Cuboid_I_Expand_Y(Cuboid_I *cuboid, int margin) VQ_NOEXCEPT;
VQ_API void Cuboid_I_Expand_Z(Cuboid_I *cuboid, int margin) VQ_NOEXCEPT;

/* Moves both corners by (dx, dy, dz). */
VQ_API void Cuboid_I_Translate(Cuboid_I *cuboid, int dx, int dy, int dz) VQ_NOEXCEPT;

/* 1 when the voxel lies in the box, borders included; _Internal: strictly inside. Else 0. */
VQ_API int Cuboid_I_Hit(const Cuboid_I *cuboid, int x, int y, int z) VQ_NOEXCEPT;
VQ_API int Cuboid_I_Hit_Internal(const Cuboid_I *cuboid, int x, int y, int z) VQ_NOEXCEPT;

/* Sets channel 0 of every voxel of the box that lies in the stack to v (Set_Stack_Pixel), z
   outermost, then y, then x. The parts of the box outside the stack are ignored. */
VQ_API void Cuboid_I_Label_Stack(const Cuboid_I *cuboid, double v, Stack *stack) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
