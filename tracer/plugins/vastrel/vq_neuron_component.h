/* Neuron components: a tagged pointer to one geometric shape of a reconstructed neuron (a segment
   chain, a segment, a ball or a circle). The component owns its shape: Clean and Kill release it
   by its type. Code that wants a given shape takes data only when type names that shape. */
#ifndef VQ_NEURON_COMPONENT_H
#define VQ_NEURON_COMPONENT_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_workspace.h"

VQ_EXTERN_C_BEGIN

enum {
  NEUROCOMP_TYPE_UNIDENTIFIED = 0, /* data is null */
  NEUROCOMP_TYPE_LOCSEG_CHAIN,     /* a Locseg_Chain */
  NEUROCOMP_TYPE_LOCAL_NEUROSEG,   /* a Local_Neuroseg */
  NEUROCOMP_TYPE_GEO3D_BALL,       /* a Geo3d_Ball */
  NEUROCOMP_TYPE_GEO3D_CIRCLE,     /* a Geo3d_Circle */
  NEUROCOMP_TYPE_GEO3D_ELLIPSE     /* declared; no operation handles it */
};

typedef struct Neuron_Component {
  int type;
  void *data;
} Neuron_Component;

/* A new reset component (Guarded_Malloc, label "New_Neuron_Component"); released with
   Kill_Neuron_Component, or Delete_Neuron_Component when it holds no shape. */
VQ_API Neuron_Component *New_Neuron_Component(void) VQ_NOEXCEPT;

/* Frees the record only; the shape stays the caller's. */
VQ_API void Delete_Neuron_Component(Neuron_Component *nc) VQ_NOEXCEPT;

/* Type 0, data null; the shape is not released. */
VQ_API void Reset_Neuron_Component(Neuron_Component *nc) VQ_NOEXCEPT;

/* Stores type and data; the component takes the shape over without copying it. */
VQ_API void Set_Neuron_Component(Neuron_Component *nc, int type, void *data) VQ_NOEXCEPT;

/* Releases the shape by type, then resets the component: a chain with Kill_Locseg_Chain (cleaned
   and its record freed), a segment, ball or circle record with free. Another type with non-null
   data ends the process with ERROR_DATA_TYPE (vq_error); with null data it is only reset.
   A ball is released too, so that a structure read from an SWC file can be released. */
VQ_API void Clean_Neuron_Component(Neuron_Component *nc) VQ_NOEXCEPT;

/* Releases the shape and frees the record: a segment with Delete_Local_Neuroseg, a chain with
   Kill_Locseg_Chain, a ball with Kill_Geo3d_Ball and a circle with Kill_Geo3d_Circle. A circle
   is released as Clean releases it, where it used to be left behind, and a ball is released too.
   Another type ends the process with ERROR_DATA_TYPE, unless its data is null: a component that
   holds no shape (a freshly made one) is simply freed. Null is ignored. */
VQ_API void Kill_Neuron_Component(Neuron_Component *nc) VQ_NOEXCEPT;

/* Standard output: a header line (puts), then the shape's own printout: "Local neuroseg:" and
   Print_Local_Neuroseg, "3D circle:" and Print_Geo3d_Circle, "Locseg chain:" and
   Print_Locseg_Chain, and, for a ball, "3D ball:" and Print_Geo3d_Ball. Another type ends the
   process with ERROR_DATA_TYPE. */
VQ_API void Print_Neuron_Component(const Neuron_Component *nc) VQ_NOEXCEPT;

/* Draws the shape into the stack: a segment with Local_Neuroseg_Draw_Stack, a ball with
   Geo3d_Ball_Draw_Stack, a chain with Locseg_Chain_Draw_Stack. Another type (a circle among them)
   ends the process with ERROR_DATA_TYPE. */
VQ_API void Neuron_Component_Draw_Stack(const Neuron_Component *nc, Stack *stack,
                                        const Stack_Draw_Workspace *ws) VQ_NOEXCEPT;

/* A new array of n reset components (Guarded_Malloc, label "New_Neuron_Component"); the caller
   cleans the components (Clean_Neuron_Component_Array) and frees the array with free. n <= 0
   gives a block that holds no component. */
VQ_API Neuron_Component *Make_Neuron_Component_Array(int n) VQ_NOEXCEPT;

/* Clean_Neuron_Component on nc[0] .. nc[n-1], in order. */
VQ_API void Clean_Neuron_Component_Array(Neuron_Component *nc, int n) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
