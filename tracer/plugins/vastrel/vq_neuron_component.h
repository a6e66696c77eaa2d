/* Neuron components: a tagged pointer to one geometric shape of a reconstructed neuron. The
   component owns its shape. Only the shapes this build handles are released and printed here:
   segment and circle records on release, circles on printing. */
#ifndef VQ_NEURON_COMPONENT_H
#define VQ_NEURON_COMPONENT_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

enum {
  NEUROCOMP_TYPE_UNIDENTIFIED = 0, /* data is null */
  NEUROCOMP_TYPE_LOCSEG_CHAIN,     /* a segment chain */
  NEUROCOMP_TYPE_LOCAL_NEUROSEG,   /* a segment record */
  NEUROCOMP_TYPE_GEO3D_BALL,       /* a Geo3d_Ball */
  NEUROCOMP_TYPE_GEO3D_CIRCLE,     /* a Geo3d_Circle */
  NEUROCOMP_TYPE_GEO3D_ELLIPSE     /* declared; no operation handles it */
};

typedef struct Neuron_Component {
  int type;
  void *data;
} Neuron_Component;

/* Type 0, data null. */
VQ_API void Reset_Neuron_Component(Neuron_Component *nc) VQ_NOEXCEPT;

/* Frees a segment or circle record with free, then resets the component. Any other type with
   non-null data ends the process with ERROR_DATA_TYPE (vq_error); with null data it is reset. */
VQ_API void Clean_Neuron_Component(Neuron_Component *nc) VQ_NOEXCEPT;

/* Standard output: for a circle, "3D circle:" and a newline (puts), then Print_Geo3d_Circle of the
   shape. Any other type ends the process with ERROR_DATA_TYPE (vq_error). */
VQ_API void Print_Neuron_Component(const Neuron_Component *nc) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
