/*
 * Writes VRML scene text to a stdio stream: the header line, single fields, nodes, and surfaces
 * given as indexed faces. Node writers nest: a begin frame, the contents indented deeper, then an
 * end frame, with a shape calling the appearance and geometry writers in turn. Numbers must be
 * printed in the C locale, so the exported writers hold a C_Locale_Scope or reach one through the
 * functions they call, while the unnamed-namespace helpers that print numbers open none and rely
 * on their caller. The disk, neuroseg and circle functions compute rings of points first and then
 * pass them to the polygon and platform code.
 */
#include "vq_vrml_io.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_error.h"
#include "vq_geo3d_transform.h"
#include "vq_geo3d_utils.h"
#include "vq_guarded.h"
#include "vq_string.h"
#include "vq_xz_orientation.h"
#include "vqp_locale.hpp"

namespace {

// Red, green and blue of a platform drawn without a caller's material.
constexpr double platform_colour[3] = {0.6314, 0.6472, 0.8667};

// A set bit means that the field keeps its VRML default and is left out of the output, hence the
// negated tests at the callers.
bool masked(Bitmask_t mask, int bit) { return Bitmask_Get_Bit(mask, bit) != 0; }

// Opens no locale scope; the caller must hold one, or %g could print a decimal comma.
void point3(FILE *fp, const double *p) { fprintf(fp, "%g %g %g", p[0], p[1], p[2]); }

// n points (r cos a, r sin a, z), a stepping by 2 pi / n from 0.
void ring(double r, double z, int n, double *coord)
{
  // The first point is not repeated at the end, so whoever writes the faces has to close the ring.
  // With n = 20 the step is 18 degrees and point 5 lies on the y axis.
  const double step = 2.0 * M_PI / n;
  double a = 0.0;
  for (int i = 0; i < n; ++i) {
    coord[3 * i] = r * std::cos(a);
    coord[3 * i + 1] = r * std::sin(a);
    coord[3 * i + 2] = z;
    a += step;
  }
}

// Writes one face through all n points in the order given; coord must hold 3n doubles.
void polygon(FILE *fp, const double *coord, int n, int indent)
{
  // Nothing at all is written here, not even the node frame, so an enclosing Shape ends up without
  // geometry.
  if (n < 1) {
    return;
  }
  fprint_space(fp, indent);
  fputs("geometry IndexedFaceSet {\n", fp);
  fprint_space(fp, indent);
  // Turns off back-face culling in the viewer, so the face shows from both sides whatever the
  // order of its points.
  fputs("  solid FALSE\n", fp);
  fprint_space(fp, indent);
  fputs("  coord Coordinate {\n", fp);
  fprint_space(fp, indent);
  fputs("    point [", fp);
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      fputs(", ", fp);
    }
    point3(fp, coord + 3 * i);
  }
  fputs("]\n", fp);
  fprint_space(fp, indent);
  fputs("  }\n", fp);
  fprint_space(fp, indent);
  fputs("  coordIndex [", fp);
  for (int i = 0; i < n; ++i) {
    fprintf(fp, "%d, ", i);
  }
  // The -1 ends the face, and the viewer joins the last point to the first. Four points give "0,
  // 1, 2, 3, -1".
  fputs("-1]\n", fp);
  fprint_space(fp, indent);
  fputs("}\n", fp);
}

// Needs the caller's locale scope: platform calls it inside its own caller's scope, and
// Vrml_Material_Fprint opens one for outside use.
void material(FILE *fp, const Vrml_Material *m, int indent)
{
  Vrml_Node_Begin_Fprint(fp, "material Material", indent);
  const Bitmask_t mask = m->default_mask;
  if (!masked(mask, AMBIENT_INTENSITY)) {
    fprint_space(fp, indent + 2);
    fprintf(fp, "ambientIntensity %g\n", m->ambient_intensity);
  }
  if (!masked(mask, DIFFUSE_COLOR)) {
    fprint_space(fp, indent + 2);
    fprintf(fp, "diffuseColor %g %g %g\n", m->diffuse_color[0], m->diffuse_color[1], m->diffuse_color[2]);
  }
  if (!masked(mask, EMISSIVE_COLOR)) {
    fprint_space(fp, indent + 2);
    fprintf(fp, "emissiveColor %g %g %g\n", m->emissive_color[0], m->emissive_color[1], m->emissive_color[2]);
  }
  if (!masked(mask, SHININESS)) {
    fprint_space(fp, indent + 2);
    fprintf(fp, "shininess %g\n", m->shininess);
  }
  if (!masked(mask, SPECULAR_COLOR)) {
    fprint_space(fp, indent + 2);
    fprintf(fp, "specularColor %g %g %g\n", m->specular_color[0], m->specular_color[1], m->specular_color[2]);
  }
  if (!masked(mask, TRANSPARENCY)) {
    fprint_space(fp, indent + 2);
    fprintf(fp, "transparency %g\n", m->transparency);
  }
  Vrml_Node_End_Fprint(fp, "material Material", indent);
}

// The band between the rings: point 2i is bottom point i, 2i + 1 top point i.
void band(FILE *fp, const double *bottom, const double *top, int nsample, int indent)
{
  Vrml_Node_Begin_Fprint(fp, "geometry IndexedFaceSet", indent + 2);
  fprint_space(fp, indent + 4);
  fputs("solid FALSE\n", fp);
  Vrml_Node_Begin_Fprint(fp, "coord Coordinate", indent + 4);
  fprint_space(fp, indent + 6);
  fputs("point [", fp);
  // Interleaves the rings, so bottom point i and top point i must face each other; rings that
  // start at different angles would give a twisted band.
  for (int i = 0; i < nsample; ++i) {
    if (i > 0) {
      fputs(", ", fp);
    }
    point3(fp, bottom + 3 * i);
    fputs(", ", fp);
    point3(fp, top + 3 * i);
  }
  fputs("]\n", fp);
  Vrml_Node_End_Fprint(fp, "coord Coordinate", indent + 4);
  fprint_space(fp, indent + 4);
  fputs("coordIndex [", fp);
  // Both the number of points and the number of triangles, as each point starts one triangle of
  // the closed strip.
  const int n = 2 * nsample;
  for (int k = 0; k < n; ++k) {
    // Even triangles are listed backwards because the winding of a strip alternates; this way all
    // of them turn the same way. With nsample = 3 the first two are 2, 1, 0 and 1, 2, 3.
    if (k < n - 2) {
      if (k % 2 == 0) {
        fprintf(fp, "%d, %d, %d, -1, ", k + 2, k + 1, k);
      } else {
        fprintf(fp, "%d, %d, %d, -1, ", k, k + 1, k + 2);
      }
    } else if (k == n - 2) {
      fprintf(fp, "%d, %d, %d, -1 ", n - 1, n - 2, 0);
    } else {
      fprintf(fp, "%d, %d, %d, -1", n - 1, 0, 1);
    }
  }
  fputs("]\n", fp);
  Vrml_Node_End_Fprint(fp, "geometry IndexedFaceSet", indent + 2);
}

// The three shapes of a platform; with_material selects the caller's material (may be null) over
// the fixed colour.
void platform(FILE *fp, const double *bottom, const double *top, int nsample, const double *translation,
              bool with_material, const Vrml_Material *m, int indent)
{
  // Shape 0 is the bottom cap, 1 the top cap and 2 the band between them. Each is a complete Shape
  // with its own appearance.
  for (int shape = 0; shape < 3; ++shape) {
    if (translation != nullptr) {
      Vrml_Node_Begin_Fprint(fp, "Transform", indent);
      fprint_space(fp, indent);
      fprintf(fp, "translation %g %g %g\n", translation[0], translation[1], translation[2]);
      fprint_space(fp, indent);
      // No bracket follows, which VRML allows for a single child only; that is why every shape
      // gets a Transform of its own.
      fputs("children\n", fp);
    }
    Vrml_Node_Begin_Fprint(fp, "Shape", indent);
    Vrml_Node_Begin_Fprint(fp, "appearance Appearance", indent + 2);
    // With with_material set and a null material, the Appearance node stays empty and the fixed
    // colour is not used instead.
    if (with_material) {
      // The first shape's material sits two columns shallower than the others', as the format has it.
      if (m != nullptr) {
        material(fp, m, shape == 0 ? indent + 2 : indent + 4);
      }
    } else {
      const double *c = platform_colour;
      Vrml_Node_Begin_Fprint(fp, "material Material", indent + 4);
      fprint_space(fp, indent + 6);
      fprintf(fp, "diffuseColor %g %g %g\n", c[0], c[1], c[2]);
      if (shape == 0) {
        // The lit first shape's emissive line carries no indentation.
        fprintf(fp, "emissiveColor %g %g %g\n", c[0], c[1], c[2]);
      }
      Vrml_Node_End_Fprint(fp, "material Material", indent + 4);
    }
    Vrml_Node_End_Fprint(fp, "appearance Appearance", indent + 2);
    if (shape == 0) {
      polygon(fp, bottom, nsample, indent + 2);
    } else if (shape == 1) {
      polygon(fp, top, nsample, indent + 2);
    } else {
      // Takes the plain indent, unlike polygon above, because band adds the two columns itself.
      band(fp, bottom, top, nsample, indent);
    }
    Vrml_Node_End_Fprint(fp, "Shape", indent);
    if (translation != nullptr) {
      Vrml_Node_End_Fprint(fp, "Transform", indent);
    }
  }
}

// The ring of each circle, nsample points from its start on the plane of both normals.
void circle_rings(const Geo3d_Circle *bottom, const Geo3d_Circle *top, int nsample, double *b, double *t)
{
  coordinate_3d_t normal;
  // The length of this cross product tells whether the two orientations differ enough to fix a
  // common direction.
  Xz_Orientation_Cross(bottom->orientation, top->orientation, normal);
  const double len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  xz_orientation_t plane;
  // For nearly parallel circles the normal is too short to normalise, and dividing by a zero
  // length would give NaN. The plane is then the bottom circle's orientation with its first angle
  // turned by a quarter turn.
  if (len < 0.001) {
    plane[0] = bottom->orientation[0] + M_PI / 2.0;
    plane[1] = bottom->orientation[1];
  } else {
    Geo3d_Normal_Orientation(normal[0] / len, normal[1] / len, normal[2] / len, &plane[0], &plane[1]);
  }
  coordinate_3d_t start;
  // Both circles get the same plane and the same third argument, so the two rings start in the
  // same manner and band can pair their points by index.
  Geo3d_Circle_Plane_Point(bottom, plane, 1, start);
  // The flat buffer is viewed as coordinate triples, so b and t must each hold 3 * nsample
  // doubles.
  Geo3d_Circle_Points(bottom, nsample, start, reinterpret_cast<coordinate_3d_t *>(b));
  Geo3d_Circle_Plane_Point(top, plane, 1, start);
  Geo3d_Circle_Points(top, nsample, start, reinterpret_cast<coordinate_3d_t *>(t));
}

}  // namespace

/* Fields */

extern "C" void Vrml_Head_Fprint(FILE *fp, const char *version, const char *charset) noexcept
{
  // VRML requires this as the very first line of the file, so call it before any other writer.
  // "V2.0" and "utf8" give "#VRML V2.0 utf8".
  fprintf(fp, "#VRML %s %s\n", version, charset);
}

extern "C" void Vrml_SFFloat_Fprint(FILE *fp, SFFloat value) noexcept
{
  // VRML treats a comma as white space, so under a locale with a decimal comma 0.5 would be read
  // back as the two numbers 0 and 5.
  const vq::C_Locale_Scope c_locale;
  fprintf(fp, "%g", value);
}

extern "C" void Vrml_SFColor_Fprint(FILE *fp, const SFColor color) noexcept
{
  const vq::C_Locale_Scope c_locale;
  point3(fp, color);
}

extern "C" void Vrml_SFVec3f_Fprint(FILE *fp, const SFVec3f vec) noexcept
{
  const vq::C_Locale_Scope c_locale;
  point3(fp, vec);
}

// Any non-zero value counts as TRUE. No number is printed, so no locale scope is needed.
extern "C" void Vrml_SFBool_Fprint(FILE *fp, SFBool value) noexcept { fputs(value != 0 ? "TRUE" : "FALSE", fp); }

extern "C" void Vrml_SFVec3f_Set(SFVec3f vec, double x, double y, double z) noexcept
{
  vec[0] = x;
  vec[1] = y;
  vec[2] = z;
}

extern "C" void Vrml_SFFloat_Field_Fprint(FILE *fp, const char *field, SFFloat value) noexcept
{
  fprintf(fp, "%s ", field);
  Vrml_SFFloat_Fprint(fp, value);
}

extern "C" void Vrml_SFColor_Field_Fprint(FILE *fp, const char *field, const SFColor value) noexcept
{
  fprintf(fp, "%s ", field);
  Vrml_SFColor_Fprint(fp, value);
}

extern "C" void Vrml_SFBool_Field_Fprint(FILE *fp, const char *field, SFBool value) noexcept
{
  fprintf(fp, "%s ", field);
  Vrml_SFBool_Fprint(fp, value);
}

extern "C" void Vrml_SFVec3f_Field_Fprint(FILE *fp, const char *field, const SFVec3f value) noexcept
{
  fprintf(fp, "%s ", field);
  Vrml_SFVec3f_Fprint(fp, value);
}

extern "C" void Vrml_SFFloat_Field_Fprintln(FILE *fp, const char *field, SFFloat value, int indent) noexcept
{
  fprint_space(fp, indent);
  Vrml_SFFloat_Field_Fprint(fp, field, value);
  fputc('\n', fp);
}

extern "C" void Vrml_SFColor_Field_Fprintln(FILE *fp, const char *field, const SFColor value, int indent) noexcept
{
  fprint_space(fp, indent);
  Vrml_SFColor_Field_Fprint(fp, field, value);
  fputc('\n', fp);
}

extern "C" void Vrml_SFBool_Field_Fprintln(FILE *fp, const char *field, SFBool value, int indent) noexcept
{
  fprint_space(fp, indent);
  Vrml_SFBool_Field_Fprint(fp, field, value);
  fputc('\n', fp);
}

extern "C" void Vrml_SFVec3f_Field_Fprintln(FILE *fp, const char *field, const SFVec3f value, int indent) noexcept
{
  fprint_space(fp, indent);
  Vrml_SFVec3f_Field_Fprint(fp, field, value);
  fputc('\n', fp);
}

/* Node frames */

extern "C" void Vrml_Node_Begin_Fprint(FILE *fp, const char *node_name, int indent) noexcept
{
  // The name may include the parent's field, as in "material Material", which makes the node that
  // field's value.
  fprint_space(fp, indent);
  fprintf(fp, "%s {\n", node_name);
}

extern "C" void Vrml_Node_End_Fprint(FILE *fp, const char *node_name, int indent) noexcept
{
  fprint_space(fp, indent);
  fputc('}', fp);
  // In VRML a # comment runs to the end of the line, so the newline below must follow it or the
  // next output would be swallowed. A null name gives a bare brace.
  if (node_name != nullptr) {
    fprintf(fp, " # end %s", node_name);
  }
  fputc('\n', fp);
}

extern "C" void Vrml_Children_Begin_Fprint(FILE *fp, int indent) noexcept
{
  // The bracket stays open until Vrml_Children_End_Fprint, so the two calls must be paired with
  // the child nodes between them.
  fprint_space(fp, indent);
  fputs("children [\n", fp);
}

extern "C" void Vrml_Children_End_Fprint(FILE *fp, int indent) noexcept
{
  fprint_space(fp, indent);
  fputs("] # end children\n", fp);
}

/* Nodes */

extern "C" void Vrml_Sphere_Fprint(FILE *fp, const Vrml_Sphere *sphere, int indent) noexcept
{
  Vrml_Node_Begin_Fprint(fp, "Sphere", indent);
  // Bit 0 set leaves the radius to the viewer's default, giving an empty Sphere node.
  if (!masked(sphere->default_mask, 0)) {
    Vrml_SFFloat_Field_Fprintln(fp, "radius", sphere->radius, indent + 2);
  }
  Vrml_Node_End_Fprint(fp, "Sphere", indent);
}

extern "C" void Vrml_Cone_Fprint(FILE *fp, const Vrml_Cone *cone, int indent) noexcept
{
  Vrml_Node_Begin_Fprint(fp, "Cone", indent);
  // Mask bits follow the order of printing: bottomRadius, height, side, bottom. With bits 0 and 2
  // set, just height and bottom are written.
  if (!masked(cone->default_mask, 0)) {
    Vrml_SFFloat_Field_Fprintln(fp, "bottomRadius", cone->bottom_radius, indent + 2);
  }
  if (!masked(cone->default_mask, 1)) {
    Vrml_SFFloat_Field_Fprintln(fp, "height", cone->height, indent + 2);
  }
  if (!masked(cone->default_mask, 2)) {
    Vrml_SFBool_Field_Fprintln(fp, "side", cone->side, indent + 2);
  }
  if (!masked(cone->default_mask, 3)) {
    Vrml_SFBool_Field_Fprintln(fp, "bottom", cone->bottom, indent + 2);
  }
  Vrml_Node_End_Fprint(fp, "Cone", indent);
}

extern "C" void Vrml_Box_Fprint(FILE *fp, const Vrml_Box *box, int indent) noexcept
{
  Vrml_Node_Begin_Fprint(fp, "Box", indent);
  // No mask is consulted for a box, so the size must be filled in.
  Vrml_SFVec3f_Field_Fprintln(fp, "size", box->size, indent + 2);
  Vrml_Node_End_Fprint(fp, "Box", indent);
}

extern "C" void Vrml_Cylinder_Fprint(FILE *fp, const Vrml_Cylinder *cylinder, int indent) noexcept
{
  Vrml_Node_Begin_Fprint(fp, "Cylinder", indent);
  // All five fields are written without a mask, so the caller has to set every one.
  Vrml_SFBool_Field_Fprintln(fp, "bottom", cylinder->bottom, indent + 2);
  Vrml_SFFloat_Field_Fprintln(fp, "height", cylinder->height, indent + 2);
  Vrml_SFFloat_Field_Fprintln(fp, "radius", cylinder->radius, indent + 2);
  Vrml_SFBool_Field_Fprintln(fp, "side", cylinder->side, indent + 2);
  Vrml_SFBool_Field_Fprintln(fp, "top", cylinder->top, indent + 2);
  Vrml_Node_End_Fprint(fp, "Cylinder", indent);
}

extern "C" void Vrml_Geometry_Fprint(FILE *fp, const Vrml_Geometry *geom, int indent) noexcept
{
  // Read as the int a C caller stored: a value outside the enumeration is no valid enum load.
  int id;
  memcpy(&id, &geom->id, sizeof id);
  // Checked ahead of the first output, so a bad id is reported before any part of the geometry
  // field is written.
  switch (id) {
    case VRML_SPHERE:
    case VRML_CONE:
    case VRML_BOX:
    case VRML_CYLINDER:
      break;
    default:
      vq_error(ERROR_DATA_VALUE);
  }
  fprint_space(fp, indent);
  // The field name stands alone on its line and the node printed next is its value; VRML doesn't
  // mind the line break.
  fputs("geometry\n", fp);
  switch (id) {
    case VRML_SPHERE:
      // The pointer carries no type of its own: id alone decides the cast, so it must match the
      // struct behind geometry.
      Vrml_Sphere_Fprint(fp, static_cast<const Vrml_Sphere *>(geom->geometry), indent);
      break;
    case VRML_CONE:
      Vrml_Cone_Fprint(fp, static_cast<const Vrml_Cone *>(geom->geometry), indent);
      break;
    case VRML_BOX:
      Vrml_Box_Fprint(fp, static_cast<const Vrml_Box *>(geom->geometry), indent);
      break;
    // Stands for VRML_CYLINDER, the one id accepted above that has no case here.
    default:
      Vrml_Cylinder_Fprint(fp, static_cast<const Vrml_Cylinder *>(geom->geometry), indent);
      break;
  }
}

extern "C" void Vrml_Material_Fprint(FILE *fp, const Vrml_Material *m, int indent) noexcept
{
  const vq::C_Locale_Scope c_locale;
  material(fp, m, indent);
}

extern "C" void Vrml_Appearance_Fprint(FILE *fp, const Vrml_Appearance *app, int indent) noexcept
{
  Vrml_Node_Begin_Fprint(fp, "appearance Appearance", indent);
  Vrml_Material_Fprint(fp, &app->material, indent + 2);
  Vrml_Node_End_Fprint(fp, "appearance Appearance", indent);
}

extern "C" void Vrml_Shape_Fprint(FILE *fp, const Vrml_Shape *shape, int indent) noexcept
{
  Vrml_Node_Begin_Fprint(fp, "Shape", indent);
  Vrml_Appearance_Fprint(fp, &shape->appearance, indent + 2);
  Vrml_Geometry_Fprint(fp, &shape->geometry, indent + 2);
  Vrml_Node_End_Fprint(fp, "Shape", indent);
}

/* Polygons and platforms */

extern "C" void Vrml_Polygon_Fprint(FILE *fp, const double *coord, int n, int indent) noexcept
{
  const vq::C_Locale_Scope c_locale;
  polygon(fp, coord, n, indent);
}

extern "C" void Vrml_Disk_Fprint(FILE *fp, double radius, int indent) noexcept
{
  const vq::C_Locale_Scope c_locale;
  // 60 doubles are 20 points of three coordinates; a change to the point count has to be made here
  // and in both calls below.
  auto *coord = static_cast<double *>(Guarded_Malloc(sizeof(double) * 60, "Vrml_Disk_Fprint"));
  ring(radius, 0.0, 20, coord);
  polygon(fp, coord, 20, indent);
  free(coord);
}

extern "C" void Vrml_Platform_Fprint(FILE *fp, const double *bottom_coord, const double *top_coord, int nsample,
                                     const double *translation, int indent) noexcept
{
  const vq::C_Locale_Scope c_locale;
  // The false selects the fixed colour, so the null material is never looked at.
  platform(fp, bottom_coord, top_coord, nsample, translation, false, nullptr, indent);
}

extern "C" void Vrml_Platform_Fprint_M(FILE *fp, const double *bottom_coord, const double *top_coord, int nsample,
                                       const double *translation, const Vrml_Material *material,
                                       int indent) noexcept
{
  const vq::C_Locale_Scope c_locale;
  platform(fp, bottom_coord, top_coord, nsample, translation, true, material, indent);
}

extern "C" void Vrml_Neuroseg_Fprint(FILE *fp, const Neuroseg *seg, const double *translation, int indent) noexcept
{
  constexpr int n = 20;
  auto *bottom = static_cast<double *>(Guarded_Malloc(sizeof(double) * 3 * n, "Vrml_Neuroseg_Fprint"));
  auto *top = static_cast<double *>(Guarded_Malloc(sizeof(double) * 3 * n, "Vrml_Neuroseg_Fprint"));
  double b = seg->c;
  // The top radius is r1 + b * (h - 1), and for h above 1 least is the slope at which it equals
  // 0.5. With r1 = 2, h = 11 and c = -0.3 it would be -1; least = -0.15 replaces c and gives 0.5.
  // At h = 1 the slope has no effect and the division would be by zero.
  if (seg->h != 1.0) {
    const double least = (0.5 - seg->r1) / (seg->h - 1.0);
    b = seg->c > least ? seg->c : least;
  }
  // Both rings are built round the z axis from angle 0, so points of equal index lie in the same
  // direction, as band needs.
  ring(seg->r1, 0.0, n, bottom);
  ring(seg->r1 + b * (seg->h - 1.0), seg->h, n, top);
  // Both rings are rotated in place by the same angles, which keeps their points paired.
  Rotate_XZ(bottom, bottom, n, seg->theta, seg->psi, 0);
  Rotate_XZ(top, top, n, seg->theta, seg->psi, 0);
  Vrml_Platform_Fprint(fp, bottom, top, n, translation, indent);
  free(bottom);
  free(top);
}

extern "C" void Vrml_Local_Neuroseg_Fprint(FILE *fp, const Local_Neuroseg *locseg, int indent) noexcept
{
  double bottom[3];
  // Becomes the translation, because the neuroseg is built with its bottom ring centred on the
  // origin.
  Local_Neuroseg_Bottom(locseg, bottom);
  Vrml_Neuroseg_Fprint(fp, &locseg->seg, bottom, indent);
}

extern "C" void Vrml_Circle_Platform_Fprint(FILE *fp, const Geo3d_Circle *bottom, const Geo3d_Circle *top,
                                            int indent) noexcept
{
  constexpr int n = 20;
  double b[3 * n];
  double t[3 * n];
  circle_rings(bottom, top, n, b, t);
  // A null translation writes the points just as circle_rings computed them, with no Transform
  // around the shapes.
  Vrml_Platform_Fprint(fp, b, t, n, nullptr, indent);
}

extern "C" void Vrml_Circle_Platform_Fprint_M(FILE *fp, const Geo3d_Circle *bottom, const Geo3d_Circle *top,
                                              const Vrml_Material *material, int indent) noexcept
{
  int n = 30;
  const double r = bottom->radius > top->radius ? bottom->radius : top->radius;
  // Below radius 3 the point count shrinks in proportion, but not under 6: the larger radius 1.5
  // gives 15 points, while 0.3 would give 3 and gets 6.
  if (r < 3.0) {
    // Compared before the conversion: a very negative radius would not fit an int.
    const double scaled = 30.0 * (r / 3.0);
    n = scaled >= 6.0 ? static_cast<int>(scaled) : 6;
  }
  // Sized for the largest n, 30; a higher point count above needs larger buffers here.
  double b[3 * 30];
  double t[3 * 30];
  circle_rings(bottom, top, n, b, t);
  Vrml_Platform_Fprint_M(fp, b, t, n, nullptr, material, indent);
}

namespace {

// Leaves the node and its coordIndex bracket open: the caller adds the faces, then the closing
// bracket and the end frame.
void grid_points(FILE *fp, const coordinate_3d_t *pts, int count, int indent)
{
  Vrml_Node_Begin_Fprint(fp, "geometry IndexedFaceSet", indent);
  fprint_space(fp, indent + 2);
  fputs("solid FALSE\n", fp);
  Vrml_Node_Begin_Fprint(fp, "coord Coordinate", indent + 2);
  fprint_space(fp, indent + 4);
  fputs("point [", fp);
  for (int i = 0; i < count; ++i) {
    fprintf(fp, "%g %g %g,", pts[i][0], pts[i][1], pts[i][2]);
  }
  fputs("]\n", fp);
  Vrml_Node_End_Fprint(fp, "coord Coordinate", indent + 2);
  fprint_space(fp, indent + 4);
  fputs("coordIndex [", fp);
}

}  // namespace

extern "C" void Vrml_Pm_Triangle_Fprint(FILE *fp, const coordinate_3d_t *pts, int width, int height,
                                        int indent) noexcept
{
  const vq::C_Locale_Scope c_locale;
  const int w = width;
  // The points form height rows of width points, row j starting at index j * width. The product is
  // taken in int and must fit one.
  grid_points(fp, pts, width * height, indent);
  // Stops one row early, since each pass joins row j to row j + 1.
  for (int j = 0; j < height - 1; ++j) {
    for (int k = 0; k < w; ++k) {
      const int p = j * w + k;
      // Splits a cell into two triangles along the diagonal from p + w to p + 1. With width 4, p =
      // 0 gives 0,4,1 and 4,1,5.
      if (k < w - 1) {
        fprintf(fp, "%d,%d,%d,-1,", p, p + w, p + 1);
        fprintf(fp, "%d,%d,%d,-1,", p + w, p + 1, p + w + 1);
      } else {
        // The last column joins back to the first, closing the grid into a tube: p - w + 1 is the
        // start of this row and p + 1 that of the next. With width 4, p = 3 gives 3,7,0 and 7,0,4.
        fprintf(fp, "%d,%d,%d,-1,", p, p + w, p - w + 1);
        fprintf(fp, "%d,%d,%d,-1,", p + w, p - w + 1, p + 1);
      }
    }
  }
  fputs("]\n", fp);
  Vrml_Node_End_Fprint(fp, "geometry IndexedFaceSet", indent);
}

extern "C" void Vrml_Pm_Rectangle_Fprint(FILE *fp, const coordinate_3d_t *pts, int width, int height,
                                         int indent) noexcept
{
  const vq::C_Locale_Scope c_locale;
  const int w = width;
  grid_points(fp, pts, width * height, indent);
  // The first row becomes one polygon that covers the open end of the tube; width 4 gives
  // "0,1,2,3,0,-1,".
  for (int k = 0; k < w; ++k) {
    fprintf(fp, "%d,", k);
  }
  fputs("0,-1,", fp);
  for (int j = 0; j < height - 1; ++j) {
    for (int k = 0; k < w; ++k) {
      const int p = j * w + k;
      // One quadrilateral per cell, walked round its edge; the last column wraps to the first as
      // in the triangle version. With width 4, p = 0 gives 0,4,5,1 and p = 3 gives 3,7,4,0.
      if (k < w - 1) {
        fprintf(fp, "%d,%d,%d,%d,-1,", p, p + w, p + w + 1, p + 1);
      } else {
        fprintf(fp, "%d,%d,%d,%d,-1,", p, p + w, p + 1, p - w + 1);
      }
    }
  }
  // The last row covers the other end and is listed backwards, so it winds opposite to the first
  // row's polygon. Width 4 and height 2 give 7,6,5,4,7,-1.
  const int last = w * height - 1;
  for (int p = last; p > last - w; --p) {
    fprintf(fp, "%d,", p);
  }
  fprintf(fp, "%d,-1", last);
  // Closes the coordIndex bracket that grid_points opened; the end frame then closes its
  // IndexedFaceSet.
  fputs("]\n", fp);
  Vrml_Node_End_Fprint(fp, "geometry IndexedFaceSet", indent);
}
