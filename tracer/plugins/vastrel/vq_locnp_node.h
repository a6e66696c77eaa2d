/* Chain nodes of circular slices: a Local_Neuroseg_Plane and the Trace_Record of its fit, both owned
   by the node. The operations are those of Locseg_Node under the Locnp prefix, documented in
   vq_locseg_node.h, with the shape operations of vq_local_neuroseg_plane.h in place of the segment's.
   Locnp_Node_Fix_Pos always returns 0 and leaves pos untouched. */
#ifndef VQ_LOCNP_NODE_H
#define VQ_LOCNP_NODE_H

#include <stdio.h>

#include "vq_common.h"
#include "vq_local_neuroseg_plane.h"
#include "vq_trace_utils.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  Local_Neuroseg_Plane *locseg; /* owned; may be null */
  Trace_Record *tr; /* owned; may be null */
} Locnp_Node;

VQ_API Locnp_Node *New_Locnp_Node(void) VQ_NOEXCEPT;
VQ_API Locnp_Node *Make_Locnp_Node(Local_Neuroseg_Plane *locseg, Trace_Record *tr) VQ_NOEXCEPT;
VQ_API void Delete_Locnp_Node(Locnp_Node *p) VQ_NOEXCEPT;
VQ_API void Clean_Locnp_Node(Locnp_Node *p) VQ_NOEXCEPT;
VQ_API void Kill_Locnp_Node(Locnp_Node *p) VQ_NOEXCEPT;
VQ_API Locnp_Node *Copy_Locnp_Node(const Locnp_Node *p) VQ_NOEXCEPT;

VQ_API int Locnp_Node_Is_Identical(const Locnp_Node *p1, const Locnp_Node *p2) VQ_NOEXCEPT;

VQ_API void Print_Locnp_Node(const Locnp_Node *p) VQ_NOEXCEPT;
VQ_API void Print_Locnp_Node_Info(const Locnp_Node *p) VQ_NOEXCEPT;

VQ_API void Locnp_Node_Fwrite(const Locnp_Node *p, FILE *fp) VQ_NOEXCEPT;
VQ_API void Locnp_Node_Fwrite_V(const Locnp_Node *p, FILE *fp, double version) VQ_NOEXCEPT;
VQ_API Locnp_Node *Locnp_Node_Fread(Locnp_Node *p, FILE *fp) VQ_NOEXCEPT;
VQ_API Locnp_Node *Locnp_Node_Fread_V(Locnp_Node *p, FILE *fp, double version) VQ_NOEXCEPT;

VQ_API void Locnp_Node_Copy_Trace_Record(Locnp_Node *p, const Trace_Record *tr) VQ_NOEXCEPT;
VQ_API void Locnp_Node_Set_Score(Locnp_Node *p, const Stack_Fit_Score *fs) VQ_NOEXCEPT;
VQ_API void Locnp_Node_Set_Hit_Region(Locnp_Node *p, int hit_region) VQ_NOEXCEPT;
VQ_API void Locnp_Node_Set_Index(Locnp_Node *p, int index) VQ_NOEXCEPT;
VQ_API void Locnp_Node_Set_Refit(Locnp_Node *p, int is_refit) VQ_NOEXCEPT;
VQ_API void Locnp_Node_Set_Direction(Locnp_Node *p, Dlist_Direction_e direction) VQ_NOEXCEPT;
VQ_API void Locnp_Node_Set_Fit_Height(Locnp_Node *p, int index, int value) VQ_NOEXCEPT;
VQ_API void Locnp_Node_Set_Fix_Point(Locnp_Node *p, double value) VQ_NOEXCEPT;

VQ_API double Locnp_Node_Fix_Point(const Locnp_Node *p) VQ_NOEXCEPT;
VQ_API int Locnp_Node_Fix_Pos(const Locnp_Node *p, double *pos) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
