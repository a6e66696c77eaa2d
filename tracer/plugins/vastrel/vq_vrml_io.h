/* A VRML97 scene writer: typed field printers, node frames with indentation, the simple geometry
   nodes, materials, flat polygons and platforms (the tube between two rings of points, written as
   the two end polygons plus a band of triangles), segments and circle pairs as platforms, and
   point grids as faces. Everything goes to the caller's open stream; every "indent" is a number of
   spaces written before a line. Numbers are written with "%g" in the C locale whatever locale the
   host has set. Write errors are not reported. */
#ifndef VQ_VRML_IO_H
#define VQ_VRML_IO_H

#include <stdio.h>

#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_coordinate_3d.h"
#include "vq_geo3d_circle.h"
#include "vq_local_neuroseg.h"
#include "vq_neuroseg.h"
#include "vq_vrml_material.h"

VQ_EXTERN_C_BEGIN

/* Sphere: bit 0 of default_mask leaves the radius out. */
typedef struct {
  Bitmask_t default_mask;
  SFFloat radius;
} Vrml_Sphere;

/* Cone: bits 0 bottomRadius, 1 height, 2 side, 3 bottom. */
typedef struct {
  Bitmask_t default_mask;
  SFFloat bottom_radius;
  SFFloat height;
  SFBool side;
  SFBool bottom;
} Vrml_Cone;

typedef struct {
  SFVec3f size;
} Vrml_Box;

typedef struct {
  SFBool bottom;
  SFFloat height;
  SFFloat radius;
  SFBool side;
  SFBool top;
} Vrml_Cylinder;

typedef enum {
  VRML_SPHERE = 1,
  VRML_CONE = 2,
  VRML_BOX = 3,
  VRML_CYLINDER = 4,
  VRML_INDEXED_FACESET = 5
} Vrml_Geometry_e;

/* geometry points to the record of the kind id; not owned. */
typedef struct {
  Vrml_Geometry_e id;
  void *geometry;
} Vrml_Geometry;

/* texture and textureTransform are not written. */
typedef struct {
  Vrml_Material material;
  void *texture;
  void *textureTransform;
} Vrml_Appearance;

typedef struct {
  Vrml_Appearance appearance;
  Vrml_Geometry geometry;
} Vrml_Shape;

/* ---- Fields ---- */

/* "#VRML %s %s\n". */
VQ_API void Vrml_Head_Fprint(FILE *fp, const char *version, const char *charset) VQ_NOEXCEPT;
/* "%g"; a colour or vector "%g %g %g"; a bool "TRUE" when non-zero, else "FALSE". */
VQ_API void Vrml_SFFloat_Fprint(FILE *fp, SFFloat value) VQ_NOEXCEPT;
VQ_API void Vrml_SFColor_Fprint(FILE *fp, const SFColor color) VQ_NOEXCEPT;
VQ_API void Vrml_SFVec3f_Fprint(FILE *fp, const SFVec3f vec) VQ_NOEXCEPT;
VQ_API void Vrml_SFBool_Fprint(FILE *fp, SFBool value) VQ_NOEXCEPT;
/* Sets the three values; writes nothing. */
VQ_API void Vrml_SFVec3f_Set(SFVec3f vec, double x, double y, double z) VQ_NOEXCEPT;
/* The field name, one space, the value. */
VQ_API void Vrml_SFFloat_Field_Fprint(FILE *fp, const char *field, SFFloat value) VQ_NOEXCEPT;
VQ_API void Vrml_SFColor_Field_Fprint(FILE *fp, const char *field, const SFColor value) VQ_NOEXCEPT;
VQ_API void Vrml_SFBool_Field_Fprint(FILE *fp, const char *field, SFBool value) VQ_NOEXCEPT;
VQ_API void Vrml_SFVec3f_Field_Fprint(FILE *fp, const char *field, const SFVec3f value) VQ_NOEXCEPT;
/* indent spaces, the field as above, a line end. */
VQ_API void Vrml_SFFloat_Field_Fprintln(FILE *fp, const char *field, SFFloat value, int indent) VQ_NOEXCEPT;
VQ_API void Vrml_SFColor_Field_Fprintln(FILE *fp, const char *field, const SFColor value, int indent) VQ_NOEXCEPT;
VQ_API void Vrml_SFBool_Field_Fprintln(FILE *fp, const char *field, SFBool value, int indent) VQ_NOEXCEPT;
VQ_API void Vrml_SFVec3f_Field_Fprintln(FILE *fp, const char *field, const SFVec3f value, int indent) VQ_NOEXCEPT;

/* ---- Node frames ---- */

/* indent spaces and "%s {\n". */
VQ_API void Vrml_Node_Begin_Fprint(FILE *fp, const char *node_name, int indent) VQ_NOEXCEPT;
/* indent spaces, "}", " # end %s" when node_name is not null, a line end. */
VQ_API void Vrml_Node_End_Fprint(FILE *fp, const char *node_name, int indent) VQ_NOEXCEPT;
/* "children [\n" and "] # end children\n" after indent spaces. */
VQ_API void Vrml_Children_Begin_Fprint(FILE *fp, int indent) VQ_NOEXCEPT;
VQ_API void Vrml_Children_End_Fprint(FILE *fp, int indent) VQ_NOEXCEPT;

/* ---- Nodes ---- */

/* "Sphere", "Cone", "Box" and "Cylinder" frames with their fields at indent + 2: a sphere's
   "radius" and a cone's "bottomRadius", "height", "side", "bottom" unless masked; a box's "size"
   and a cylinder's "bottom", "height", "radius", "side", "top" always. */
VQ_API void Vrml_Sphere_Fprint(FILE *fp, const Vrml_Sphere *sphere, int indent) VQ_NOEXCEPT;
VQ_API void Vrml_Cone_Fprint(FILE *fp, const Vrml_Cone *cone, int indent) VQ_NOEXCEPT;
VQ_API void Vrml_Box_Fprint(FILE *fp, const Vrml_Box *box, int indent) VQ_NOEXCEPT;
VQ_API void Vrml_Cylinder_Fprint(FILE *fp, const Vrml_Cylinder *cylinder, int indent) VQ_NOEXCEPT;
/* indent spaces and "geometry\n", then the node of the geometry's kind at the same indent. Any
   other kind, VRML_INDEXED_FACESET and any int outside the enumeration included, ends the process
   with ERROR_DATA_VALUE before anything is written. */
VQ_API void Vrml_Geometry_Fprint(FILE *fp, const Vrml_Geometry *geom, int indent) VQ_NOEXCEPT;
/* The "material Material" frame with, at indent + 2 and in bit order, "ambientIntensity",
   "diffuseColor", "emissiveColor", "shininess", "specularColor", "transparency" for each field
   whose mask bit is clear. */
VQ_API void Vrml_Material_Fprint(FILE *fp, const Vrml_Material *material, int indent) VQ_NOEXCEPT;
/* The "appearance Appearance" frame holding the material at indent + 2. */
VQ_API void Vrml_Appearance_Fprint(FILE *fp, const Vrml_Appearance *app, int indent) VQ_NOEXCEPT;
/* The "Shape" frame holding the appearance and the geometry at indent + 2. */
VQ_API void Vrml_Shape_Fprint(FILE *fp, const Vrml_Shape *shape, int indent) VQ_NOEXCEPT;

/* ---- Polygons and platforms ---- */

/* An IndexedFaceSet of one face through the n points of coord (3n doubles); nothing for n < 1. */
VQ_API void Vrml_Polygon_Fprint(FILE *fp, const double *coord, int n, int indent) VQ_NOEXCEPT;
/* A polygon of 20 points on the circle of that radius about the origin in z = 0. */
VQ_API void Vrml_Disk_Fprint(FILE *fp, double radius, int indent) VQ_NOEXCEPT;
/* Three shapes, the bottom ring and the top ring (nsample points each, 3 nsample doubles) as
   polygons and the band of triangles between them, each in the fixed colour 0.6314 0.6472 0.8667
   and, when translation (three doubles) is given, inside a Transform with that translation. */
VQ_API void Vrml_Platform_Fprint(FILE *fp, const double *bottom_coord, const double *top_coord, int nsample,
                                 const double *translation, int indent) VQ_NOEXCEPT;
/* The same shapes with the caller's material (none when null) in place of the fixed colour. */
VQ_API void Vrml_Platform_Fprint_M(FILE *fp, const double *bottom_coord, const double *top_coord, int nsample,
                                   const double *translation, const Vrml_Material *material,
                                   int indent) VQ_NOEXCEPT;
/* The segment as a platform of 20-point rings, radius r1 at z = 0 and r1 + b (h - 1) at z = h
   (b = c when h is 1, else the larger of c and (0.5 - r1) / (h - 1), so that the top radius is at
   least 0.5), turned by theta and psi, translated by translation (may be null). The local form
   translates by the segment's bottom. */
VQ_API void Vrml_Neuroseg_Fprint(FILE *fp, const Neuroseg *seg, const double *translation, int indent) VQ_NOEXCEPT;
VQ_API void Vrml_Local_Neuroseg_Fprint(FILE *fp, const Local_Neuroseg *locseg, int indent) VQ_NOEXCEPT;
/* The tube between two circles as a platform of 20-point rings started on the line where each
   circle meets the plane of both normals (for parallel circles, the plane of orientation
   (bottom theta + pi/2, bottom psi)). The _M form takes 30 points, 30 (r / 3) when the larger
   radius r is below 3 and 6 when that is 5 or less, and writes with the material. Mend: a radius
   so negative that 30 (r / 3) fits no int also gives 6. */
VQ_API void Vrml_Circle_Platform_Fprint(FILE *fp, const Geo3d_Circle *bottom, const Geo3d_Circle *top,
                                        int indent) VQ_NOEXCEPT;
VQ_API void Vrml_Circle_Platform_Fprint_M(FILE *fp, const Geo3d_Circle *bottom, const Geo3d_Circle *top,
                                          const Vrml_Material *material, int indent) VQ_NOEXCEPT;
/* A grid of height rows of width points (pts, row after row), closed around in the width
   direction, as an IndexedFaceSet of triangles, or of quadrilaterals with the first and the last
   row as end faces. */
VQ_API void Vrml_Pm_Triangle_Fprint(FILE *fp, const coordinate_3d_t *pts, int width, int height, int indent) VQ_NOEXCEPT;
VQ_API void Vrml_Pm_Rectangle_Fprint(FILE *fp, const coordinate_3d_t *pts, int width, int height, int indent) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
