/* 8-bit RGB colours, conversions to and from a six-sector HSV, the hue distance, and the two
   fixed colour tables (vq_colormap.h). Hue h runs from 0 to 6, one unit per sector (1 yellow,
   2 green, 3 cyan, 4 blue, 5 magenta, 6 red); saturation and value from 0 to 1. */
#ifndef VQ_COLOR_H
#define VQ_COLOR_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  vq_uint8 r;
  vq_uint8 g;
  vq_uint8 b;
} Rgb_Color;

/* A colour map as TIFF stores it; the record's operations never free array. */
typedef struct {
  int length;
  vq_uint16 *array;
} Tiff_Colormap;

/* An uninitialised colour (Guarded_Malloc, label "New_Rgb_Color"), released with
   Delete_Rgb_Color; Make_Rgb_Color also sets it. */
VQ_API Rgb_Color *New_Rgb_Color(void) VQ_NOEXCEPT;
VQ_API void Delete_Rgb_Color(Rgb_Color *color) VQ_NOEXCEPT;
VQ_API Rgb_Color *Make_Rgb_Color(vq_uint8 r, vq_uint8 g, vq_uint8 b) VQ_NOEXCEPT;

VQ_API void Set_Color(Rgb_Color *color, vq_uint8 r, vq_uint8 g, vq_uint8 b) VQ_NOEXCEPT;

/* r = bits 0-7 of c, g = bits 8-15, b = bits 16-23. */
VQ_API void Set_Color_From_Int(Rgb_Color *color, int c) VQ_NOEXCEPT;

/* The colour of (h, s, v), each first limited to its range (NaN counts as 0). */
VQ_API void Set_Color_Hsv(Rgb_Color *color, double h, double s, double v) VQ_NOEXCEPT;

/* Hue, saturation and value of the colour; grey has hue 0 and saturation 0, pure red hue 6. */
VQ_API void Rgb_Color_To_Hsv(const Rgb_Color *color, double *h, double *s, double *v) VQ_NOEXCEPT;

/* The hue alone. */
VQ_API double Rgb_Color_Hsv(const Rgb_Color *color) VQ_NOEXCEPT;

/* Distance of the two hues along the circle of circumference 6, in [0, 3]. */
VQ_API double Rgb_Color_Hue_Diff(const Rgb_Color *color1, const Rgb_Color *color2) VQ_NOEXCEPT;

/* Entry index modulo 64 of Jet_Colormap, entry index modulo 68 of Discrete_Colormap. A negative
   index counts from the end of the table (-1 is the last entry). */
VQ_API void Set_Color_Jet(Rgb_Color *color, int index) VQ_NOEXCEPT;
VQ_API void Set_Color_Discrete(Rgb_Color *color, int index) VQ_NOEXCEPT;

/* "R: %u, G: %u, B: %u\n" on standard output. */
VQ_API void Print_Rgb_Color(const Rgb_Color *color) VQ_NOEXCEPT;

/* A record with length 0 and no array (label "New_Tiff_Colormap"); Delete frees the record only. */
VQ_API Tiff_Colormap *New_Tiff_Colormap(void) VQ_NOEXCEPT;
VQ_API void Delete_Tiff_Colormap(Tiff_Colormap *cmap) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
