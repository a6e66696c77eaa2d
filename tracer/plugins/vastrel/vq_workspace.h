/* Workspaces of the segment and receptor models: plain records of settings with New, Default,
   Clean, Delete, Kill and Print operations, and the score-field kernels a score workspace may name.
   A workspace owns what is listed as owned: Clean releases it and leaves the record reusable, Kill
   releases it and the record, Delete frees the record only. Copies are shallow: after a copy only
   one of the two records may be cleaned or killed, the other only deleted. Text is written to
   standard output in the C locale. */
#ifndef VQ_WORKSPACE_H
#define VQ_WORKSPACE_H

#include "image_lib.h"
#include "vq_bitmask.h"
#include "vq_color.h"
#include "vq_common.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_neuroseg.h"

VQ_EXTERN_C_BEGIN

/* Room of the fit workspace's variable arrays. */
#define MAX_FIT_VAR 20

/* ---- Score-field kernels, t = x^2 + y^2 ---- */

/* v = (1 - t) exp(-t); 2v when v < 0, else v. Described as "Neurofield_S1: negative * 2". */
VQ_API double Neurofield_S1(double x, double y) VQ_NOEXCEPT;
/* exp(-t) - exp(-1). Described as "Neurofield_S2: exp(-t) - exp(-1)". */
VQ_API double Neurofield_S2(double x, double y) VQ_NOEXCEPT;
/* -1 when t > 1, else 1. Described as "Neurofield_S3: -1/1". */
VQ_API double Neurofield_S3(double x, double y) VQ_NOEXCEPT;

/* ---- Score workspace ---- */

typedef struct {
  Stack_Fit_Score fs;          /* the statistics to compute and their results */
  Neuroseg_Field_f field_func; /* cross-section kernel; null: the model's default */
  Stack *mask;                 /* voxels that count; owned */
} Receptor_Score_Workspace;

/* A new workspace (Guarded_Malloc, label "New_Locseg_Score_Workspace"), zero-filled and then at the
   defaults: one statistic, STACK_FIT_DOT, the rest of the score record 0. */
VQ_API Receptor_Score_Workspace *New_Receptor_Score_Workspace(void) VQ_NOEXCEPT;
/* fs.n 1, fs.options[0] STACK_FIT_DOT, field_func and mask null; the other entries of fs stay. */
VQ_API void Default_Receptor_Score_Workspace(Receptor_Score_Workspace *ws) VQ_NOEXCEPT;
/* Kills the mask (Kill_Stack) and sets it null. */
VQ_API void Clean_Receptor_Score_Workspace(Receptor_Score_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Delete_Receptor_Score_Workspace(Receptor_Score_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Kill_Receptor_Score_Workspace(Receptor_Score_Workspace *ws) VQ_NOEXCEPT;
/* Field by field; the copy shares the mask. */
VQ_API void Receptor_Score_Workspace_Copy(Receptor_Score_Workspace *dst, const Receptor_Score_Workspace *src) VQ_NOEXCEPT;
/* Print_Stack_Fit_Score of fs, then "Field function: " and "NULL", the kernel's description (each
   with a line end), or "Unknown field function." without one for any other kernel. */
VQ_API void Print_Receptor_Score_Workspace(const Receptor_Score_Workspace *ws) VQ_NOEXCEPT;

/* ---- Fit workspace ---- */

typedef struct {
  int var_index[MAX_FIT_VAR];   /* model variables to optimise, ascending */
  int nvar;                     /* entries of var_index in use */
  int *var_link;                /* a pair of linked variables or null; not owned */
  double var_min[MAX_FIT_VAR];  /* bounds by variable index */
  double var_max[MAX_FIT_VAR];
  int pos_adjust;               /* non-zero: adjust the position before fitting */
  Receptor_Score_Workspace *sws; /* how candidates are scored; owned */
} Receptor_Fit_Workspace;

/* A new workspace (label "New_Receptor_Fit_Workspace") at Default_Receptor_Fit_Workspace. */
VQ_API Receptor_Fit_Workspace *New_Receptor_Fit_Workspace(void) VQ_NOEXCEPT;
/* var_index all 0, nvar 0, var_link null, var_min -inf, var_max +inf, pos_adjust 0, sws null (a
   score workspace held before is not released). */
VQ_API void Default_Receptor_Fit_Workspace(Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;
/* A new workspace (label "New_Locseg_Fit_Workspace") at Default_Locseg_Fit_Workspace. */
VQ_API Receptor_Fit_Workspace *New_Locseg_Fit_Workspace(void) VQ_NOEXCEPT;
/* The segment's defaults on an existing record: bounds by variable index r1 [0.5, 50],
   c [-4, 4], theta, psi, alpha, x, y, z [-inf, inf], h [2, 30], curvature [0, pi],
   scale [0.2, 20], z scale (11) [0.5, 6]; the variables r1, theta, psi, scale (segment mask 0x8D);
   var_link null; pos_adjust 1; the score workspace it holds reset to its defaults (its mask
   released with Kill_Stack rather than leaked), or a new one. */
VQ_API void Default_Locseg_Fit_Workspace(Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;
/* Kills the score workspace when there is one and sets sws null. */
VQ_API void Clean_Receptor_Fit_Workspace(Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;
/* Delete frees the record, Kill cleans and frees it; both accept null. */
VQ_API void Delete_Receptor_Fit_Workspace(Receptor_Fit_Workspace *obj) VQ_NOEXCEPT;
VQ_API void Kill_Receptor_Fit_Workspace(Receptor_Fit_Workspace *obj) VQ_NOEXCEPT;
/* Field by field; the copy shares sws and var_link. */
VQ_API void Receptor_Fit_Workspace_Copy(Receptor_Fit_Workspace *dst, const Receptor_Fit_Workspace *src) VQ_NOEXCEPT;
/* var_index and nvar from a segment mask (indices 0-7) and a position mask (indices 8-10). */
VQ_API void Locseg_Fit_Workspace_Set_Var(Receptor_Fit_Workspace *ws, Bitmask_t neuroseg_mask,
                                         Bitmask_t neuropos_mask) VQ_NOEXCEPT;
/* Turn the variable list into a mask, set or clear bit 1 (c) and rebuild the list from the mask as
   a segment mask with an empty position mask: position variables are dropped. */
VQ_API void Locseg_Fit_Workspace_Enable_Cone(Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Locseg_Fit_Workspace_Disable_Cone(Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;
/* "%d %s [%g %g]\n" per variable in use (index, name, bounds) with the names "r1", "cone
   coefficient", "theta", "psi", "height", "curvature", "alpha", "ellipse scale", "x", "y", "z";
   then "Linked variables: %d -- %d" without a line end when var_link is set; then the score
   workspace when there is one. "Null locseg fit workspace.\n" for null. An index outside 0..10 (the
   z scale, or a list set by hand) is named "unknown" and its bounds are read only for indices
   below MAX_FIT_VAR, printed as "[nan nan]" otherwise, instead of reading past the arrays. */
VQ_API void Print_Receptor_Fit_Workspace(const Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;

/* ---- Fit workspace defaults of the variant models ----
   Each works on an existing record: the model's variables from its masks (through the model's own
   mask-to-index operation), the bounds below by variable index (entries beyond the model's
   variables -inf and +inf), var_link null, pos_adjust 1, and the score workspace it holds reset to
   its defaults, or a new one. The mask that score workspace owns is released (Kill_Stack) before
   the reset, rather than dropped and leaked. */

/* Rpi segment: variables 0-5 (mask 0x3F, position mask 0); bounds theta, psi [-inf, inf], the
   four offsets [-10, 10], length [3, 20], x, y, z [-inf, inf]. */
VQ_API void Default_Rpi_Locseg_Fit_Workspace(Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;
/* Elliptic slice: variables of mask 0x73 (rx, ry, offset_x, offset_y, alpha), position mask 0;
   rx and ry [1, 50], the others unbounded. */
VQ_API void Default_Locseg_Ellipse_Fit_Workspace(Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;
/* A new record (label "New_Locseg_Ellipse_Fit_Workspace"), sws null, at
   Default_Locseg_Ellipse_Fit_Workspace. */
VQ_API Receptor_Fit_Workspace *New_Locseg_Ellipse_Fit_Workspace(void) VQ_NOEXCEPT;
/* Rectangular receptor: r and theta (mask 0x3); r [0.5, 10], h [5, 10], the others unbounded. */
VQ_API void Default_R2_Rect_Fit_Workspace(Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;
/* Elliptic receptor: the four offsets and alpha (mask 0x1F), all unbounded. */
VQ_API void Default_R2_Ellipse_Fit_Workspace(Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;

/* ---- Label workspace ---- */

typedef struct {
  Stack *signal;       /* the image labels are checked against; owned */
  int option;          /* labelling method */
  int flag;            /* when >= 0, only voxels whose value rounds to it are labelled */
  Rgb_Color color;     /* colour for COLOR stacks */
  int value;           /* value written into other stacks */
  double sratio;       /* swell ratio, difference and limit (Neuroseg_Swell) */
  double sdiff;
  double slimit;
  Stack *buffer_mask;  /* scratch mask; owned */
  int range[6];        /* box labelled so far: x0, y0, z0, x1, y1, z1; negative: not set */
} Locseg_Label_Workspace;

/* A new workspace (label "New_Locseg_Label_Workspace") at the defaults: signal null, option 1,
   flag -1, colour (255, 0, 0), value 0, swell 1, 0, limit 3, buffer_mask null, range all -1. */
VQ_API Locseg_Label_Workspace *New_Locseg_Label_Workspace(void) VQ_NOEXCEPT;
VQ_API void Default_Locseg_Label_Workspace(Locseg_Label_Workspace *ws) VQ_NOEXCEPT;
/* Kills signal and buffer_mask when present and sets them null. */
VQ_API void Clean_Locseg_Label_Workspace(Locseg_Label_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Delete_Locseg_Label_Workspace(Locseg_Label_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Kill_Locseg_Label_Workspace(Locseg_Label_Workspace *ws) VQ_NOEXCEPT;
/* "Signal stack: " and Print_Stack_Info of signal, "Option: %d\n", "Flag: %d; Color: %u %u %u;
   Value %d\n", "Swell: r * %g + %g (limit: %g)\n", "Range: [%d, %d], [%d, %d], [%d, %d]\n" with
   x0, x1, y0, y1, z0, z1. */
VQ_API void Print_Locseg_Label_Workspace(const Locseg_Label_Workspace *ws) VQ_NOEXCEPT;

/* ---- Chain skeleton workspace ---- */

typedef struct {
  Receptor_Fit_Workspace *fw; /* owned */
  double sr;                  /* radius and scale at the start and at the end of a skeleton */
  double ss;
  double er;
  double es;
} Locseg_Chain_Skel_Workspace;

/* New (label "New_Locseg_Chain_Skel_Workspace") and Default: fw null, the four doubles 0. Clean
   kills fw, then restores the defaults. Delete and Kill accept null. Print writes "start: %g, %g;
   end: %g, %g" (sr, ss, er, es) without a line end. */
VQ_API Locseg_Chain_Skel_Workspace *New_Locseg_Chain_Skel_Workspace(void) VQ_NOEXCEPT;
VQ_API void Default_Locseg_Chain_Skel_Workspace(Locseg_Chain_Skel_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Clean_Locseg_Chain_Skel_Workspace(Locseg_Chain_Skel_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Delete_Locseg_Chain_Skel_Workspace(Locseg_Chain_Skel_Workspace *obj) VQ_NOEXCEPT;
VQ_API void Kill_Locseg_Chain_Skel_Workspace(Locseg_Chain_Skel_Workspace *obj) VQ_NOEXCEPT;
VQ_API void Print_Locseg_Chain_Skel_Workspace(const Locseg_Chain_Skel_Workspace *ws) VQ_NOEXCEPT;

/* ---- SWC-to-SVG drawing workspace ---- */

typedef struct {
  Geo3d_Scalar_Field *puncta; /* owned */
  int *on_root;               /* owned */
  int *puncta_type;           /* owned */
  int shuffling;
  int showing_count;
  int showing_length;
  int color_code;
  int max_vx;
  int max_vy;
  int weight_option;
} Swc_Tree_Svg_Workspace;

/* New (label "New_Swc_Tree_Svg_Workspace") and Default: pointers null, flags 0, max_vx 800, max_vy
   600, weight_option 0. Clean kills puncta and frees on_root and puncta_type when present, then
   restores the defaults. Delete and Kill accept null. Print writes "Workspace for swc->svg\n". */
VQ_API Swc_Tree_Svg_Workspace *New_Swc_Tree_Svg_Workspace(void) VQ_NOEXCEPT;
VQ_API void Default_Swc_Tree_Svg_Workspace(Swc_Tree_Svg_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Clean_Swc_Tree_Svg_Workspace(Swc_Tree_Svg_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Delete_Swc_Tree_Svg_Workspace(Swc_Tree_Svg_Workspace *obj) VQ_NOEXCEPT;
VQ_API void Kill_Swc_Tree_Svg_Workspace(Swc_Tree_Svg_Workspace *obj) VQ_NOEXCEPT;
VQ_API void Print_Swc_Tree_Svg_Workspace(const Swc_Tree_Svg_Workspace *ws) VQ_NOEXCEPT;

/* ---- Drawing workspace ---- */

/* How the segment and ball drawers paint: with color_mode 1 they take the channel from a pure
   colour (red 0, blue 2, any other 1); any other mode draws into channel 1. z_scale is the stack's
   z scale. */
typedef struct {
  Rgb_Color color;
  int color_mode;
  double z_scale;
} Stack_Draw_Workspace;

/* New (Guarded_Malloc, label "New_Stack_Draw_Workspace") and Default: colour (255, 0, 0), mode 0,
   z scale 1. The record owns nothing: Delete and Kill free it and accept null. */
VQ_API Stack_Draw_Workspace *New_Stack_Draw_Workspace(void) VQ_NOEXCEPT;
VQ_API void Default_Stack_Draw_Workspace(Stack_Draw_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Delete_Stack_Draw_Workspace(Stack_Draw_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Kill_Stack_Draw_Workspace(Stack_Draw_Workspace *ws) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
