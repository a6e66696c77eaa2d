/* Chain nodes of rectangles: a Local_R2_Rect and the Trace_Record of its fit, both owned
   by the node. The operations are those of Locseg_Node under the Locrect prefix, documented in
   vq_locseg_node.h, with the shape operations of vq_r2_rect.h in place of the segment's.
   Locrect_Node_Fix_Pos always returns 0 and leaves pos untouched. The rectangle has no record file:
   Fwrite, Fwrite_V, Fread and Fread_V end the process with ERROR_PART_FUNC (the rectangle's own
   reader and writer do). */
#ifndef VQ_LOCRECT_NODE_H
#define VQ_LOCRECT_NODE_H

#include <stdio.h>

#include "vq_common.h"
#include "vq_r2_rect.h"
#include "vq_trace_utils.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  Local_R2_Rect *locseg; /* owned; may be null */
  Trace_Record *tr; /* owned; may be null */
} Locrect_Node;

VQ_API Locrect_Node *New_Locrect_Node(void) VQ_NOEXCEPT;
VQ_API Locrect_Node *Make_Locrect_Node(Local_R2_Rect *locseg, Trace_Record *tr) VQ_NOEXCEPT;
VQ_API void Delete_Locrect_Node(Locrect_Node *p) VQ_NOEXCEPT;
VQ_API void Clean_Locrect_Node(Locrect_Node *p) VQ_NOEXCEPT;
VQ_API void Kill_Locrect_Node(Locrect_Node *p) VQ_NOEXCEPT;
VQ_API Locrect_Node *Copy_Locrect_Node(const Locrect_Node *p) VQ_NOEXCEPT;

VQ_API int Locrect_Node_Is_Identical(const Locrect_Node *p1, const Locrect_Node *p2) VQ_NOEXCEPT;

VQ_API void Print_Locrect_Node(const Locrect_Node *p) VQ_NOEXCEPT;
VQ_API void Print_Locrect_Node_Info(const Locrect_Node *p) VQ_NOEXCEPT;

VQ_API void Locrect_Node_Fwrite(const Locrect_Node *p, FILE *fp) VQ_NOEXCEPT;
VQ_API void Locrect_Node_Fwrite_V(const Locrect_Node *p, FILE *fp, double version) VQ_NOEXCEPT;
VQ_API Locrect_Node *Locrect_Node_Fread(Locrect_Node *p, FILE *fp) VQ_NOEXCEPT;
VQ_API Locrect_Node *Locrect_Node_Fread_V(Locrect_Node *p, FILE *fp, double version) VQ_NOEXCEPT;

VQ_API void Locrect_Node_Copy_Trace_Record(Locrect_Node *p, const Trace_Record *tr) VQ_NOEXCEPT;
VQ_API void Locrect_Node_Set_Score(Locrect_Node *p, const Stack_Fit_Score *fs) VQ_NOEXCEPT;
VQ_API void Locrect_Node_Set_Hit_Region(Locrect_Node *p, int hit_region) VQ_NOEXCEPT;
VQ_API void Locrect_Node_Set_Index(Locrect_Node *p, int index) VQ_NOEXCEPT;
VQ_API void Locrect_Node_Set_Refit(Locrect_Node *p, int is_refit) VQ_NOEXCEPT;
VQ_API void Locrect_Node_Set_Direction(Locrect_Node *p, Dlist_Direction_e direction) VQ_NOEXCEPT;
VQ_API void Locrect_Node_Set_Fit_Height(Locrect_Node *p, int index, int value) VQ_NOEXCEPT;
VQ_API void Locrect_Node_Set_Fix_Point(Locrect_Node *p, double value) VQ_NOEXCEPT;

VQ_API double Locrect_Node_Fix_Point(const Locrect_Node *p) VQ_NOEXCEPT;
VQ_API int Locrect_Node_Fix_Pos(const Locrect_Node *p, double *pos) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
