/* VRML97 materials: the Material node's fields with a mask of the fields left at their defaults
   (written by Vrml_Material_Fprint in vq_vrml_io.h). */
#ifndef VQ_VRML_MATERIAL_H
#define VQ_VRML_MATERIAL_H

#include "vq_bitmask.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef double SFFloat;
typedef int SFBool;
typedef double SFColor[3];
typedef double SFVec3f[3];

/* Bit numbers of Vrml_Material.default_mask: a set bit leaves the field unwritten. */
enum {
  AMBIENT_INTENSITY = 0,
  DIFFUSE_COLOR = 1,
  EMISSIVE_COLOR = 2,
  SHININESS = 3,
  SPECULAR_COLOR = 4,
  TRANSPARENCY = 5
};

typedef struct {
  Bitmask_t default_mask;
  SFFloat ambient_intensity;
  SFColor diffuse_color;
  SFColor emissive_color;
  SFFloat shininess;
  SFColor specular_color;
  SFFloat transparency;
} Vrml_Material;

/* A new material (Guarded_Malloc, label "New_Vrml_Material") with every mask bit set and the
   VRML97 defaults: ambient intensity 0.2, diffuse colour 0.8 0.8 0.8, emissive colour 0 0 0,
   shininess 0.2, specular colour 0 0 0, transparency 0. Released with Delete_Vrml_Material. */
VQ_API Vrml_Material *New_Vrml_Material(void) VQ_NOEXCEPT;
/* Frees the material; null is ignored. */
VQ_API void Delete_Vrml_Material(Vrml_Material *material) VQ_NOEXCEPT;
/* Standard output: "VRML material: " as a line, then "Ambient intensity: %g", "Diffuse color: %g,
   %g, %g", "Emissive color: %g, %g, %g", "Shininess: %g", "Specular color: %g, %g, %g",
   "Transparency: %g", each on its line, whatever the mask says. */
VQ_API void Print_Vrml_Material(const Vrml_Material *material) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
