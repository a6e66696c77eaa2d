/* The library's two fixed colour tables, (r, g, b) per entry, shared by every user: the 64-entry
   jet ramp and the 68-entry discrete palette. */
#ifndef VQ_COLORMAP_H
#define VQ_COLORMAP_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

#define Jet_Color_Number 64
#define Discrete_Color_Number 68

VQ_API extern const vq_uint8 Jet_Colormap[Jet_Color_Number][3];
VQ_API extern const vq_uint8 Discrete_Colormap[Discrete_Color_Number][3];

VQ_EXTERN_C_END

#endif
