/* The elliptic slice placed in a stack: the shape (vq_neuroseg_ellipse.h) and the position of its
   reference point. The slice's centre is the position plus the offset (offset_x, offset_y, 0)
   turned by (theta, psi). The chain tracer for elliptic slices fits one of these per step
   (Fit_Local_Neuroseg_Ellipse) and moves on along the normal (Next_Neuroseg_Ellipse).

   Optimiser variables: the shape's 0..6, then the position x, y, z as 7..9; the fitter's parameter
   array appends the z scale at index 10. Their finite-difference steps: 0.5 for rx, ry, the
   offsets and the position, 0.015 for theta, psi and alpha. Scaled units are the variables divided
   by their step.

   Records are plain values. Objects returned by New, Copy, Next, Make_..._Array, Array_Points (when
   allocated) and the conversions (when given null) belong to the caller, who frees them with free
   (or Delete). */
#ifndef VQ_LOCAL_NEUROSEG_ELLIPSE_H
#define VQ_LOCAL_NEUROSEG_ELLIPSE_H

#include <stdio.h>

#include "image_lib.h"
#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_coordinate_3d.h"
#include "vq_geo3d_circle.h"
#include "vq_geo3d_ellipse.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_neuroseg_ellipse.h"
#include "vq_workspace.h"

VQ_EXTERN_C_BEGIN

/* 80 bytes: the shape, then the position; also the record's file form. */
typedef struct {
  Neuroseg_Ellipse np;
  coordinate_3d_t pos;
} Local_Neuroseg_Ellipse;

#define LOCAL_NEUROSEG_ELLIPSE_NPARAM 10

/* ---- Lifecycle ---- */

/* A new record at the defaults (label "New_Local_Neuroseg_Ellipse"); Delete frees it. */
VQ_API Local_Neuroseg_Ellipse *New_Local_Neuroseg_Ellipse(void) VQ_NOEXCEPT;
VQ_API void Delete_Local_Neuroseg_Ellipse(Local_Neuroseg_Ellipse *locnp) VQ_NOEXCEPT;
/* Shape defaults (Reset_Neuroseg_Ellipse), position (0, 0, 0). */
VQ_API void Default_Local_Neuroseg_Ellipse(Local_Neuroseg_Ellipse *locnp) VQ_NOEXCEPT;
VQ_API void Set_Local_Neuroseg_Ellipse(Local_Neuroseg_Ellipse *locnp, double rx, double ry, double theta, double psi,
                                       double alpha, double offset_x, double offset_y, double x, double y,
                                       double z) VQ_NOEXCEPT;
/* A new record holding a copy. */
VQ_API Local_Neuroseg_Ellipse *Copy_Local_Neuroseg_Ellipse(const Local_Neuroseg_Ellipse *locnp) VQ_NOEXCEPT;
/* n records at the defaults in one block (label "Make_Geo3d_Circle_Array"), released with free. */
VQ_API Local_Neuroseg_Ellipse *Make_Local_Neuroseg_Ellipse_Array(int n) VQ_NOEXCEPT;

/* ---- Text and records ---- */

/* The line "Local neuroseg plane: " (puts), then "r: (%g, %g), theta: %g, psi: %g, alpha: %g,
   offset: [%g, %g], position(%g, %g, %g)\n", to standard output in the C locale. */
VQ_API void Print_Local_Neuroseg_Ellipse(const Local_Neuroseg_Ellipse *locnp) VQ_NOEXCEPT;
/* The 56-byte shape, then the 24-byte position (80 bytes, host byte order). A null record or
   stream is the fatal ERROR_POINTER_NULL, for both calls. */
VQ_API void Local_Neuroseg_Ellipse_Fwrite(const Local_Neuroseg_Ellipse *locne, FILE *fp) VQ_NOEXCEPT;
/* Null when the stream's end-of-file indicator is set. A null locnp asks for a new record. Reads
   shape then position and returns the record; on a short read returns null, freeing the record if
   it made one. */
VQ_API Local_Neuroseg_Ellipse *Local_Neuroseg_Ellipse_Fread(Local_Neuroseg_Ellipse *locnp, FILE *fp) VQ_NOEXCEPT;

/* ---- Variables ---- */

/* var[0..9] receive the addresses of the ten variables; returns 10. */
VQ_API int Local_Neuroseg_Ellipse_Var(Local_Neuroseg_Ellipse *locnp, double *var[]) VQ_NOEXCEPT;
/* Sets variable var_index (0..9) to value; _S to value times its step (scaled units). Another
   index changes nothing. */
VQ_API void Local_Neuroseg_Ellipse_Set_Var(Local_Neuroseg_Ellipse *locnp, int var_index, double value) VQ_NOEXCEPT;
VQ_API void Local_Neuroseg_Ellipse_Set_Var_S(Local_Neuroseg_Ellipse *locnp, int var_index, double value) VQ_NOEXCEPT;
/* The shape's indices from plane_mask (7 bits), then the position's from neuropos_mask (3 bits)
   plus 7; returns the total. */
VQ_API int Local_Neuroseg_Ellipse_Var_Mask_To_Index(Bitmask_t plane_mask, Bitmask_t neuropos_mask,
                                                    int *index) VQ_NOEXCEPT;
/* param[0..9] the variables, param[10] z_scale; returns 11. _S divides each variable by its step;
   z_scale stays unscaled. */
VQ_API int Local_Neuroseg_Ellipse_Param_Array(const Local_Neuroseg_Ellipse *locnp, double z_scale,
                                              double *param) VQ_NOEXCEPT;
VQ_API int Local_Neuroseg_Ellipse_Param_Array_S(const Local_Neuroseg_Ellipse *locnp, double z_scale,
                                                double *param) VQ_NOEXCEPT;
/* Clamps var[0..9] into [var_min[i], var_max[i]] (darray_threshold); var[10] and param are not
   used. */
VQ_API void Local_Neuroseg_Ellipse_Validate(double *var, const double *var_min, const double *var_max,
                                            const void *param) VQ_NOEXCEPT;

/* ---- Field and scores ---- */

/* Neuroseg_Ellipse_Field moved by pos. */
VQ_API Geo3d_Scalar_Field *Local_Neuroseg_Ellipse_Field(const Local_Neuroseg_Ellipse *locnp, double step,
                                                        Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* Geo3d_Scalar_Field_Stack_Score of the local field against the stack (fs may be null). The field
   lives on the call's frame (the scorer reuses its own sample buffer). A null slice or stack prints
   "Null pointer: Null local segment." or "Null pointer: Null stack." to standard error, warns
   EXCEPTION_THROWN and returns 0. */
VQ_API double Local_Neuroseg_Ellipse_Score(const Local_Neuroseg_Ellipse *locnp, const Stack *stack, double z_scale,
                                           Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* As Score with the workspace: through Geo3d_Scalar_Field_Stack_Score_M with ws->mask when that
   is set, else with ws->fs. A null ws scores without a record. */
VQ_API double Local_Neuroseg_Ellipse_Score_W(const Local_Neuroseg_Ellipse *locseg, const Stack *stack,
                                             double z_scale, Receptor_Score_Workspace *ws) VQ_NOEXCEPT;
/* Objectives of the gradient fitter: a default slice whose variables 0..9 are var[0..9]
   (unscaled), scored with z scale var[10] and no score record. _G takes the stack as its second
   argument, _Gv takes param as the stack, _S reads the stack from the first slot of the
   parameter record Fit_Perceptor hands its objective ({stack, arg}). */
VQ_API double Local_Neuroseg_Ellipse_Score_G(const double *var, const Stack *stack) VQ_NOEXCEPT;
VQ_API double Local_Neuroseg_Ellipse_Score_Gv(const double *var, const void *param) VQ_NOEXCEPT;
VQ_API double Local_Neuroseg_Ellipse_Score_S(const double *var, const void *param) VQ_NOEXCEPT;

/* ---- Fits ---- */

/* Fits the variables var_index[0..nvar-1] in scaled units: Param_Array_S, rx and ry bounded to
   [2, 100] (that is [1, 50] voxels), the others unbounded, the objective setting each variable
   times its step, the steps as finite differences, no weights, minimum gradient 1e-5. Every
   variable is written back with Set_Var_S; angles are not wrapped. Returns
   Local_Neuroseg_Ellipse_Score(locnp, stack, z_scale, fs). A null slice or stack: the message of
   Score, EXCEPTION_THROWN and 0, nothing fitted. */
VQ_API double Fit_Local_Neuroseg_Ellipse(Local_Neuroseg_Ellipse *locnp, const Stack *stack, const int *var_index,
                                         int nvar, double z_scale, Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* The workspace fit in unscaled units: the workspace's variables, link and bounds, weights the
   steps of the active variables divided by their Euclidean norm, objective _Score_S with arg
   ws->sws, minimum gradient 0.001. All variables written back; theta, psi and alpha wrapped into
   [0, 2 pi). Returns Score_W with ws->sws. A null slice or stack warns EXCEPTION_THROWN and
   returns 0. */
VQ_API double Fit_Local_Neuroseg_Ellipse_W(Local_Neuroseg_Ellipse *locne, const Stack *stack, double z_scale,
                                           Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;
/* Fit_W; then 20 times the centre is reset to the slice's stack centroid (with the score
   workspace's mask); then Fit_W again, whose score is returned. A centroid over samples that sum
   to 0 is (0, 0, 0), and the slice moves there. */
VQ_API double Local_Neuroseg_Ellipse_Optimize_W(Local_Neuroseg_Ellipse *locne, const Stack *stack, double z_scale,
                                                Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;

/* ---- Centre ---- */

/* The sample-weighted mean of the local field's points (step 1): points where a given mask samples
   non-zero or NaN, and points whose stack sample is NaN, are skipped (Stack_Point_Sampling, no z
   scale); (0, 0, 0) when the samples sum to 0. */
VQ_API void Local_Neuroseg_Ellipse_Stack_Centroid(const Local_Neuroseg_Ellipse *locne, const Stack *stack,
                                                  const Stack *mask, coordinate_3d_t centroid) VQ_NOEXCEPT;
/* Offsets 0, position center. */
VQ_API void Local_Neuroseg_Ellipse_Reset_Center(Local_Neuroseg_Ellipse *locne, const coordinate_3d_t center) VQ_NOEXCEPT;
/* pos plus (offset_x, offset_y, 0) turned by Rotate_XZ(theta, psi). */
VQ_API void Local_Neuroseg_Ellipse_Center(const Local_Neuroseg_Ellipse *locnp, coordinate_3d_t center) VQ_NOEXCEPT;
/* A new record (Copy) moved by step along Geo3d_Orientation_Normal(theta, psi), whose z is never
   negative: for cos theta < 0 this is the z-mirror of Neuroseg_Ellipse_Normvec. */
VQ_API Local_Neuroseg_Ellipse *Next_Neuroseg_Ellipse(const Local_Neuroseg_Ellipse *locnp, double step) VQ_NOEXCEPT;

/* ---- Points ---- */

/* Neuroseg_Ellipse_Points moved by pos. */
VQ_API void Local_Neuroseg_Ellipse_Points(const Local_Neuroseg_Ellipse *locne, int npt, double start,
                                         coordinate_3d_t *coord) VQ_NOEXCEPT;
/* Neuroseg_Ellipse_Vector_Angle of coord minus the slice's centre. */
VQ_API double Local_Neuroseg_Ellipse_Point_Angle(const Local_Neuroseg_Ellipse *locne,
                                                 const coordinate_3d_t coord) VQ_NOEXCEPT;
/* nsample outline points of each of the nobj slices of the array locne, slice after slice, started
   so that sample j of consecutive slices keeps its angle to the plane of their normals: for a pair
   the unit cross product of their orientations (the unit normal of (bottom theta + pi/2, bottom
   psi) when it is shorter than 0.001); slices 0 and 1 start at their Vector_Angle of the first
   pair's plane normal; slice i + 1 starts at the previous start minus slice i's angle plus slice
   i + 1's angle of the pair's normal. pts may be null (label "Local_Neuroseg_Ellipse_Array_Points").
   Returns pts. With nobj 1 the slice is sampled from angle 0; with nobj or nsample below 1 nothing
   is written or allocated and pts is returned. */
VQ_API coordinate_3d_t *Local_Neuroseg_Ellipse_Array_Points(const Local_Neuroseg_Ellipse *locne, int nobj,
                                                            int nsample, coordinate_3d_t *pts) VQ_NOEXCEPT;

/* ---- Conversions ---- */

/* Radius sqrt(rx ry), centre pos (offsets not applied), orientation (theta, psi). circle may be
   null (a new one). */
VQ_API Geo3d_Circle *Local_Neuroseg_Ellipse_To_Geo3d_Circle(const Local_Neuroseg_Ellipse *locne,
                                                            Geo3d_Circle *circle) VQ_NOEXCEPT;
/* Radius ry, scale rx / ry, alpha, orientation (theta, psi), centre Local_Neuroseg_Ellipse_Center.
   ellipse may be null (a new one). */
VQ_API Geo3d_Ellipse *Local_Neuroseg_Ellipse_To_Geo3d_Ellipse(const Local_Neuroseg_Ellipse *locne,
                                                              Geo3d_Ellipse *ellipse) VQ_NOEXCEPT;
/* One SWC line of the circle conversion (Geo3d_Circle_Swc_Fprint_T, z scale 1): the radius
   sqrt(rx ry) in column 6. */
VQ_API void Local_Neuroseg_Ellipse_Swc_Fprint_T(FILE *fp, const Local_Neuroseg_Ellipse *locne, int start_id,
                                                int parent_id, int type) VQ_NOEXCEPT;
/* When either offset is not 0: pos becomes the centre and both offsets 0; otherwise nothing
   changes. */
VQ_API void Local_Neuroseg_Ellipse_Normalize_Position(Local_Neuroseg_Ellipse *locne) VQ_NOEXCEPT;
/* Normalize_Position; pos z divided by z_scale; ry multiplied by sqrt(cos^2 theta +
   (sin theta / z_scale)^2); the orientation's normal with z divided by z_scale, made unit, gives
   the new (theta, psi) (Geo3d_Normal_Orientation). rx is unchanged. */
VQ_API void Local_Neuroseg_Ellipse_Scale_Z(Local_Neuroseg_Ellipse *locne, double z_scale) VQ_NOEXCEPT;

/* ---- Labelling ---- */

/* Paints the slice's outline into a COLOR stack with (r, g, b): 20 outline points from angle 0
   (Local_Neuroseg_Ellipse_Points), each rounded with iround, joined point i to point i + 1 and
   the last back to the first by 26-connected lines (Line_To_Object_3d); voxels outside the stack
   are skipped. An outline point that is not finite or lies beyond +-2^30 draws nothing at all.
   A null slice or stack: the message of Score, EXCEPTION_THROWN, nothing drawn. Another kind than
   COLOR is the fatal ERROR_DATA_TYPE, also when the outline would draw nothing. */
VQ_API void Local_Neuroseg_Ellipse_Draw_Stack(const Local_Neuroseg_Ellipse *locne, Stack *stack, uint8_t r,
                                              uint8_t g, uint8_t b) VQ_NOEXCEPT;

/* Sets to value the voxels of a GREY stack that lie on the slice: in the box of the turned corners
   (+-X +-Y, X and Y the radii along the in-plane axes) about the centre, from floor of the first
   corner to iround of the last, a voxel p (offset from the centre) is set when p.n < 0.01 (n the
   unit normal of (theta, psi)), u = p.X' <= rx, w = p.Y' <= ry and u^2/rx^2 + w^2/ry^2 <= 1 (X', Y'
   unit), and flag is -1 or the voxel's value equals flag. The voxel at offset 0 is never set.
   z_scale has no effect. Voxels of the box outside the stack are skipped; a box corner that is not
   finite or lies beyond +-2^30 labels nothing; a stack of another kind warns EXCEPTION_THROWN and
   labels nothing. A null slice or stack: the message of Score, EXCEPTION_THROWN, nothing labelled. */
VQ_API void Local_Neuroseg_Ellipse_Label(const Local_Neuroseg_Ellipse *locne, Stack *stack, double z_scale,
                                         int flag, int value) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
