/* Chain nodes of elliptic slices: a Local_Neuroseg_Ellipse and the Trace_Record of its fit, both owned
   by the node. The operations are those of Locseg_Node under the Locne prefix, documented in
   vq_locseg_node.h, with the shape operations of vq_local_neuroseg_ellipse.h in place of the segment's.
   Locne_Node_Fix_Pos always returns 0 and leaves pos untouched. */
#ifndef VQ_LOCNE_NODE_H
#define VQ_LOCNE_NODE_H

#include <stdio.h>

#include "vq_common.h"
#include "vq_local_neuroseg_ellipse.h"
#include "vq_trace_utils.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  Local_Neuroseg_Ellipse *locseg; /* owned; may be null */
  Trace_Record *tr; /* owned; may be null */
} Locne_Node;

VQ_API Locne_Node *New_Locne_Node(void) VQ_NOEXCEPT;
VQ_API Locne_Node *Make_Locne_Node(Local_Neuroseg_Ellipse *locseg, Trace_Record *tr) VQ_NOEXCEPT;
VQ_API void Delete_Locne_Node(Locne_Node *p) VQ_NOEXCEPT;
VQ_API void Clean_Locne_Node(Locne_Node *p) VQ_NOEXCEPT;
VQ_API void Kill_Locne_Node(Locne_Node *p) VQ_NOEXCEPT;
VQ_API Locne_Node *Copy_Locne_Node(const Locne_Node *p) VQ_NOEXCEPT;

VQ_API int Locne_Node_Is_Identical(const Locne_Node *p1, const Locne_Node *p2) VQ_NOEXCEPT;

VQ_API void Print_Locne_Node(const Locne_Node *p) VQ_NOEXCEPT;
VQ_API void Print_Locne_Node_Info(const Locne_Node *p) VQ_NOEXCEPT;

VQ_API void Locne_Node_Fwrite(const Locne_Node *p, FILE *fp) VQ_NOEXCEPT;
VQ_API void Locne_Node_Fwrite_V(const Locne_Node *p, FILE *fp, double version) VQ_NOEXCEPT;
VQ_API Locne_Node *Locne_Node_Fread(Locne_Node *p, FILE *fp) VQ_NOEXCEPT;
VQ_API Locne_Node *Locne_Node_Fread_V(Locne_Node *p, FILE *fp, double version) VQ_NOEXCEPT;

VQ_API void Locne_Node_Copy_Trace_Record(Locne_Node *p, const Trace_Record *tr) VQ_NOEXCEPT;
VQ_API void Locne_Node_Set_Score(Locne_Node *p, const Stack_Fit_Score *fs) VQ_NOEXCEPT;
VQ_API void Locne_Node_Set_Hit_Region(Locne_Node *p, int hit_region) VQ_NOEXCEPT;
VQ_API void Locne_Node_Set_Index(Locne_Node *p, int index) VQ_NOEXCEPT;
VQ_API void Locne_Node_Set_Refit(Locne_Node *p, int is_refit) VQ_NOEXCEPT;
VQ_API void Locne_Node_Set_Direction(Locne_Node *p, Dlist_Direction_e direction) VQ_NOEXCEPT;
VQ_API void Locne_Node_Set_Fit_Height(Locne_Node *p, int index, int value) VQ_NOEXCEPT;
VQ_API void Locne_Node_Set_Fix_Point(Locne_Node *p, double value) VQ_NOEXCEPT;

VQ_API double Locne_Node_Fix_Point(const Locne_Node *p) VQ_NOEXCEPT;
VQ_API int Locne_Node_Fix_Pos(const Locne_Node *p, double *pos) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
