/*
 * Builds, frees and prints a material record whose mask marks which fields still stand at their
 * defaults.
 */
#include "vq_vrml_material.h"

#include <cstdio>
#include <cstdlib>

#include "vq_guarded.h"
#include "vqp_locale.hpp"

extern "C" Vrml_Material *New_Vrml_Material(void) noexcept
{
  auto *m = static_cast<Vrml_Material *>(Guarded_Malloc(sizeof(Vrml_Material), "New_Vrml_Material"));
  m->default_mask = 0;
  // The enumerators run from 0 to 5 without a gap, so the loop sets six bits and the mask becomes
  // 0x3F.
  for (int bit = AMBIENT_INTENSITY; bit <= TRANSPARENCY; ++bit) {
    Bitmask_Set_Bit(bit, 1, &m->default_mask);
  }
  // Values are filled in although their bits are set. A caller who changes one must also clear its
  // bit, or the scene writer leaves the field out.
  m->ambient_intensity = 0.2;
  for (int i = 0; i < 3; ++i) {
    m->diffuse_color[i] = 0.8;
    m->emissive_color[i] = 0.0;
    m->specular_color[i] = 0.0;
  }
  m->shininess = 0.2;
  m->transparency = 0.0;
  return m;
}

extern "C" void Delete_Vrml_Material(Vrml_Material *material) noexcept { free(material); }

extern "C" void Print_Vrml_Material(const Vrml_Material *material) noexcept
{
  // Keeps the decimal point a dot in the "%g" output below.
  const vq::C_Locale_Scope c_locale;
  puts("VRML material: ");
  printf("Ambient intensity: %g\n", material->ambient_intensity);
  printf("Diffuse color: %g, %g, %g\n", material->diffuse_color[0], material->diffuse_color[1],
         material->diffuse_color[2]);
  printf("Emissive color: %g, %g, %g\n", material->emissive_color[0], material->emissive_color[1],
         material->emissive_color[2]);
  printf("Shininess: %g\n", material->shininess);
  printf("Specular color: %g, %g, %g\n", material->specular_color[0], material->specular_color[1],
         material->specular_color[2]);
  printf("Transparency: %g\n", material->transparency);
}
