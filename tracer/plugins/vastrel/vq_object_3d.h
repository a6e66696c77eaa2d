/* Voxel objects: a pooled set of voxels with the connectivity it was found or built with.

   Objects come from a process-wide pool: Make, New and Copy take a record, Free returns it with
   its voxel array for reuse (last freed, first reused), Kill releases it. The pool is
   unsynchronised and its free list is never emptied. */
#ifndef VQ_OBJECT_3D_H
#define VQ_OBJECT_3D_H

#include <stddef.h>
#include <stdio.h>

#include "image_lib.h"
#include "vq_common.h"
#include "vq_coordinate_3d.h"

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

/* Prints "3D Object: %zu voxels with connectivity %d\n", then one "%d, %d, %d\n" line per voxel
   (Print_Object_3d only), to standard output; a null object prints "Null 3D object\n". */
VQ_API void Print_Object_3d(const Object_3d *obj) VQ_NOEXCEPT;
VQ_API void Print_Object_3d_Info(const Object_3d *obj) VQ_NOEXCEPT;

/* ---- Files and text ---- */

/* Writes the object file (mode "w+", host byte order): the voxel byte count L = 12 x size as 8
   bytes, size as 8 bytes, conn as 4 bytes, 4 bytes of padding written as 0, then the voxels as
   x, y, z int triples. Returns 0, or 1 when the file cannot be opened or written. */
VQ_API int Save_Object_3d(const Object_3d *obj, const char *file_path) VQ_NOEXCEPT;

/* A pooled object read from an object file (label "LOAD_OBJECT(Object_3d)"); null when the file
   cannot be opened. Also null, with nothing allocated, unless L equals 12 x size and the file is
   exactly 24 + L bytes long (a short, long or inconsistent file would otherwise leave voxels
   unset or ask for an allocation the file does not back). The padding is ignored. */
VQ_API Object_3d *Load_Object_3d(const char *file_path) VQ_NOEXCEPT;

/* One "%d, %d, %d\n" line (x, y, z) per voxel to fp; nothing for a null object. */
VQ_API void Object_3d_Csv_Fprint(const Object_3d *obj, FILE *fp) VQ_NOEXCEPT;

/* Not available in this library: the fatal ERROR_PART_FUNC (vq_error). */
VQ_API Object_3d *Object_3d_Load_Csv(const char *filepath) VQ_NOEXCEPT;

/* ---- Geometry (the object is left unchanged unless said) ---- */

/* Stores voxel index; index < size is the caller's duty. */
VQ_API void Object_3d_Set_Voxel(Object_3d *obj, size_t index, int x, int y, int z) VQ_NOEXCEPT;

/* corners = {xmin, ymin, zmin, xmax, ymax, zmax}; six zeros for a null or empty object. */
VQ_API void Object_3d_Range(const Object_3d *obj, int *corners) VQ_NOEXCEPT;

/* indices[i] = x + width y + width height z of voxel i (in 64 bits), or INVALID_ARRAY_INDEX when
   the voxel lies outside 0..width-1, 0..height-1, 0..depth-1. */
VQ_API void Object_3d_Indices(const Object_3d *obj, int width, int height, int depth, size_t *indices) VQ_NOEXCEPT;

/* Adds (x, y, z) to every voxel. A null object warns EXCEPTION_THROWN. */
VQ_API void Object_3d_Translate(Object_3d *obj, int x, int y, int z) VQ_NOEXCEPT;

/* pos = the mean x, y, z (sums in double). A null object sets pos to 0 and warns
   EXCEPTION_THROWN; an empty object gives NaN. */
VQ_API void Object_3d_Centroid(const Object_3d *obj, double *pos) VQ_NOEXCEPT;

/* cov[9], the row-major sample covariance (n - 1 denominator; 0 below two voxels) of x, y, z.
   _Zscale multiplies z by z_scale first. */
VQ_API void Object_3d_Cov(const Object_3d *obj, double *cov) VQ_NOEXCEPT;
VQ_API void Object_3d_Cov_Zscale(const Object_3d *obj, double *cov, double z_scale) VQ_NOEXCEPT;

typedef enum {
  MAJOR_AXIS = 0,  /* the axis of largest variance */
  PLANE_NORMAL = 1 /* the axis of smallest variance: the normal of the best-fitting plane */
} Object_3d_Orientation_Pointer_e;

/* Unit principal axis of the (z-scaled) covariance into vec, from Matrix_Eigen_Value_Cs and
   Matrix_Eigen_Vector_Cs. Where that routine's row rules miss the eigenvector (the zero vector
   for an eigenvalue of 1e-5 or less, such as a flat object's smallest variance; the zero vector
   or a wrong axis for every diagonal covariance, such as an axis-aligned box's), vec is instead
   the unit cross product of the two rows of the covariance minus the eigenvalue that span the
   most: the plane normal of a flat object, the major axis of a box. An eigenvalue repeated to
   within 1e-6 of the largest entry has no single axis: vec is a unit vector of its eigenspace
   when the routine finds one (a round disc's major axis), else the zero vector (a single voxel's
   major axis, a straight object's normal). Another pointer value warns EXCEPTION_THROWN and
   leaves vec unchanged. */
VQ_API void Object_3d_Orientation(const Object_3d *obj, double *vec, int pointer) VQ_NOEXCEPT;
VQ_API void Object_3d_Orientation_Zscale(const Object_3d *obj, double *vec, int pointer,
                                         double z_scale) VQ_NOEXCEPT;

/* 1 when the two objects share a voxel (or are the same object), else 0; 0 when either is null. */
VQ_API int Object_3d_Has_Overlap(const Object_3d *obj1, const Object_3d *obj2) VQ_NOEXCEPT;

struct _Voxel_List;
struct _VQGraph;

/* Central points: the voxels where the squared distance to the background (Stack_Bwdist_L_U16 of
   the object drawn over its range, everything outside the range background) is a local maximum
   by STACK_LOCMAX_ALTER1, in the order of Stack_To_Voxel_List. A new Voxel_List owned by the
   caller (Kill_Voxel_List); null when there are none. */
VQ_API struct _Voxel_List *Object_3d_Central_Points(const Object_3d *obj) VQ_NOEXCEPT;

/* The size x size matrix of Euclidean distances between the voxels (diagonal 0). A null dist
   asks for size rows of size doubles and the row array, each from malloc (the caller frees every
   row, then the array); otherwise the caller's rows are filled. Returns dist. _S doubles entry
   (i, j) when the GREY stack's byte at the midpoint ((xi + xj) / 2, ...), each halved toward
   zero, is 0, or when that midpoint lies outside the stack (a link across background costs
   twice). */
VQ_API double **Object_3d_Distmat(const Object_3d *obj, double **dist) VQ_NOEXCEPT;
VQ_API double **Object_3d_Distmat_S(const Object_3d *obj, double **dist, const Stack *stack) VQ_NOEXCEPT;

/* Minimal spanning tree of the central points: centers receives them (Voxel_List_To_Object_3d:
   vertex i is voxel i of centers); graph is sized by Construct_Graph(graph, n, n - 1, 1) and gets
   the n - 1 edges of Graph_Mst_From_Adjmat over their distance matrix (_S: Object_3d_Distmat_S
   with the stack), each weighted with its matrix entry. Without central points centers gets size
   0 and graph 0 vertices and 0 edges. A centers that already holds a voxel array of another size
   than the number of central points is left untouched and graph gets 0 vertices and 0 edges. */
VQ_API void Object_3d_To_Mst(const Object_3d *obj, struct _VQGraph *graph, Object_3d *centers) VQ_NOEXCEPT;
VQ_API void Object_3d_To_Mst_S(const Object_3d *obj, struct _VQGraph *graph, Object_3d *centers,
                               const Stack *stack) VQ_NOEXCEPT;

/* center = the voxel of least squared distance to the centroid (the first on ties). When that
   squared distance exceeds 5, prints "%g\n" with it and "%d %d %d %g %g %g\n" with the voxel and
   the centroid to standard output. A null or empty object leaves center unchanged. */
VQ_API void Object_3d_Central_Voxel(const Object_3d *obj, int *center) VQ_NOEXCEPT;

/* Box along the principal axes (warns ERROR_UNTESTED_FUNC first): axis_vec[0] the major axis,
   axis_vec[1] the plane normal, axis_vec[2] their cross product (see Object_3d_Orientation for
   the zero vector); min_span[k] and max_span[k] the least and largest axis_vec[k] . (voxel -
   centroid). An empty object leaves the spans at +infinity and -infinity. */
VQ_API void Object_3d_Bounding_Cuboid(const Object_3d *obj, coordinate_3d_t *axis_vec, double *min_span,
                                      double *max_span) VQ_NOEXCEPT;

/* Sorts the voxels in place by z, then y, then x, ascending (warns ERROR_UNTESTED_FUNC first). */
VQ_API void Object_3d_Sort_By_Index(Object_3d *obj) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
