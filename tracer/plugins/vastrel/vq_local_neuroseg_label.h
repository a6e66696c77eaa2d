/* Marking a positioned segment (vq_local_neuroseg.h) into stacks, and writing it as text.

   The voxel box of a segment: its bottom split into a voxel and a sub-voxel offset
   (Local_Neuroseg_Stack_Position with z_scale) plus Neuroseg_Field_Range(seg, z_scale). The box's
   filter is Neurofilter (the support: values above 0) or Neuroseg_Dist_Filter (inside the model: at
   most 1) over that box with the offset (vq_neuroseg.h). Only voxels of the box inside the stack are
   read or written, z outer, then y, then x. A segment whose bottom voxel or box is not finite or lies
   beyond +-2^30 (a diverged fit) marks and tests nothing.

   Writing a value into channel 0 stores it as Set_Stack_Pixel does: truncated toward zero and cut
   to the low 8 or 16 bits for GREY, COLOR and GREY16, as it is for FLOAT32 and FLOAT64.

   A missing stack or segment prints "Null pointer: Null stack." or "Null pointer: Null local
   segment." to standard error, warns with EXCEPTION_THROWN (vq_warn) and returns without effect
   (0 for the test). */
#ifndef VQ_LOCAL_NEUROSEG_LABEL_H
#define VQ_LOCAL_NEUROSEG_LABEL_H

#include <stdio.h>

#include "image_lib.h"
#include "vq_common.h"
#include "vq_local_neuroseg.h"
#include "vq_workspace.h"

VQ_EXTERN_C_BEGIN

/* Clears the Neurofilter support: channel 0 set to 0, on a COLOR stack all three channels, and
   then, when color is 0, 1 or 2, that channel gets the filter value rescaled from the box's
   min..max onto 0..255 (Scale_Double_Stack). A color >= 0 on a stack that is not COLOR warns with
   EXCEPTION_THROWN and the support is still cleared. A segment with r1 or scale 0 marks nothing.
   A color above 2 names no channel and paints none (the support is cleared), instead of writing
   into the next voxel's bytes. */
VQ_API void Local_Neuroseg_Label(const Local_Neuroseg *seg, Stack *stack, int color, double z_scale) VQ_NOEXCEPT;
/* Local_Neuroseg_Label with the workspace's z scale and a channel: 1, unless color_mode is 1, when
   pure red (255, 0, 0) gives 0, pure blue (0, 0, 255) 2 and any other colour 1. */
VQ_API void Local_Neuroseg_Draw_Stack(const Local_Neuroseg *seg, Stack *stack, const Stack_Draw_Workspace *ws) VQ_NOEXCEPT;
/* Writes value into channel 0 of the Neurofilter support; with flag >= 0 only where iround of the
   voxel's channel-0 value equals flag. A COLOR stack warns with EXCEPTION_THROWN and is labelled
   in its red channel. A segment with r1 or scale 0 marks nothing. */
VQ_API void Local_Neuroseg_Label_G(const Local_Neuroseg *seg, Stack *stack, int flag, int value,
                                   double z_scale) VQ_NOEXCEPT;
/* Writes color[0] into channel 0 of the Neurofilter support, and on a COLOR stack color[1] and
   color[2] into channels 1 and 2. */
VQ_API void Local_Neuroseg_Label_C(const Local_Neuroseg *seg, Stack *stack, double z_scale,
                                   const vq_uint8 *color) VQ_NOEXCEPT;
/* Labels by the workspace's rule, writing ws->value into channel 0 of the voxels it selects (those
   that pass the flag test as in Label_G):
     option 1, 10   inside the label model (its Neuroseg_Dist_Filter at most 1);
     option 2       inside the segment itself, or inside the model where the signal voxel is below
                    T = Local_Neuroseg_Average_Weak_Signal(seg, ws->signal, z_scale);
     option 3, 4    as 2 with the mean, or the minimum, of the signal voxel's 18 neighbours
                    (Stack_Neighbor_Mean, Stack_Neighbor_Min);
     others         nothing.
   The label model is the segment swollen by Neuroseg_Swell(sratio, sdiff, slimit), or for option 10
   a thin tube (r1 0.75, scale 1, c 0); its box is the voxel box. ws->range first grows to hold the
   box (a negative entry counts as unset), then negative entries become 0 and the x, y, z entries
   are limited to the stack's width, height and depth. For options 2-4 without ws->signal the null
   stack message is printed, EXCEPTION_THROWN warned and nothing labelled (range unchanged). A voxel
   outside the signal stack never passes the signal rule (no voxel is read outside the signal). */
VQ_API void Local_Neuroseg_Label_W(const Local_Neuroseg *seg, Stack *stack, double z_scale,
                                   Locseg_Label_Workspace *ws) VQ_NOEXCEPT;
/* 1 when some voxel of the Neurofilter support holds exactly value in channel 0, else 0. A COLOR
   stack warns with EXCEPTION_THROWN and its red channel is tested. A segment with r1 or scale 0
   gives 0. */
VQ_API int Local_Neuroseg_Has_Stack_Value(const Local_Neuroseg *seg, const Stack *stack, double z_scale,
                                          double value) VQ_NOEXCEPT;

/* The straightened image of the segment, a new stack of the source's kind (Kill_Stack): with R the
   top radius when c > 0 and r1 otherwise, a = iround(2 R scale), b = iround(2 R), it is
   (2a + 1) x (2b + 1) x iround(h); voxel (i, j, k) holds Stack_Point_Sampling of the source at the
   point (i - width / 2, j - height / 2, k) (integer halves) turned by Geo3d_Rotate_Coordinate
   (theta, psi) and moved by the position. NaN is stored as 0, GREY clamped to 0..255 and GREY16 to
   0..65535 before truncation. A COLOR source or another kind is the fatal ERROR_DATA_TYPE. */
VQ_API Stack *Local_Neuroseg_Stack(const Local_Neuroseg *locseg, const Stack *stack) VQ_NOEXCEPT;

/* The VRML97 text of the segment as a red cylinder: an empty line, then "Transform {",
   "translation %.4f %.4f %.4f" (the centre), "rotation 0 0 1 %.4f" (psi), "children [",
   "Transform {", "rotation 1 0 0 %.4f" (theta + pi / 2), "children [", "Shape {",
   "appearance Appearance {", "material Material {", "diffuseColor 1.0000 0.0000 0.0000", "}", "}",
   "geometry Cylinder {", "radius %.4f" (r1 + c' (h - 1) / 2), "height %.4f" (h), and "}", "}", "]",
   "}", "]", "}", each on its own line, in the C locale. A null segment or stream is the fatal
   ERROR_POINTER_NULL. */
VQ_API void Local_Neuroseg_Fprint_Vrml(const Local_Neuroseg *locseg, FILE *stream) VQ_NOEXCEPT;
/* Two SWC lines (Geo3d_Circle_Swc_Fprint_T, z scale 1): the bottom circle (Local_Neuroseg_To_Circle,
   option 0: the x radius) as node start_id with parent parent_id, then the top circle as node
   start_id + 1 with parent start_id, both of the given type; without _T the type is 2. */
VQ_API void Local_Neuroseg_Swc_Fprint_T(FILE *fp, const Local_Neuroseg *locseg, int start_id, int parent_id,
                                        int type) VQ_NOEXCEPT;
VQ_API void Local_Neuroseg_Swc_Fprint(FILE *fp, const Local_Neuroseg *locseg, int start_id, int parent_id) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
