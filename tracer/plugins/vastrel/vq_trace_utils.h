/* The state of a chain trace and the record each chain node keeps of its fit.

   Trace_Workspace holds the parameters of one trace (length, score threshold, bounds, masks, the
   per-end status and the test callback that judges each new shape). Trace_Record is the small
   history of one fit, with a bit mask of the fields that are set; chain files store it after each
   shape record in one of four binary versions. Text goes to standard output (or the given stream)
   in the C locale whatever locale the host has set. */
#ifndef VQ_TRACE_UTILS_H
#define VQ_TRACE_UTILS_H

#include <stdio.h>

#include "image_lib.h"
#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_fmatrix.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_int_dlist.h"
#include "vq_local_neuroseg.h"
#include "vq_workspace.h"

VQ_EXTERN_C_BEGIN

/* Trace status: what a test callback returns and what each end of a trace holds (0 = still
   tracing). */
enum {
  TRACE_NORMAL = 0,
  TRACE_HIT_MARK,
  TRACE_LOW_SCORE,
  TRACE_TOO_LARGE,
  TRACE_TOO_SMALL,
  TRACE_INVALID_SHAPE,
  TRACE_LOOP_FORMED,
  TRACE_OUT_OF_BOUND,
  TRACE_REPEATED,
  TRACE_OVER_REFIT,
  TRACE_SEED_OUT_OF_BOUND,
  TRACE_SIZE_CHANGE,
  TRACE_SIGNAL_CHANGE,
  TRACE_OVERLAP,
  TRACE_REFIT,
  TRACE_NOT_ASSIGNED /* an end that is not to be traced */
};

/* A test callback: argv[0] the new shape, [1] the chain, [2] the Trace_Workspace, [3] the shape's
   Trace_Record, [4] a pointer to the double z scale, further entries per callback. Returns a
   trace status. */
typedef int (*Trace_Test_f)(void **argv);

typedef struct {
  int length;                 /* largest number of shapes a tracer holds in the chain */
  int fit_first;              /* 1: refit the end shape before extending */
  int refit;
  int break_refit;
  int tune_end;
  int tscore_option;          /* the fit statistic used as the trace score */
  double min_score;           /* score threshold of the test callbacks */
  double min_chain_length;
  double trace_step;
  double seg_length;
  int chain_id;
  Dlist_Direction_e trace_direction;
  int trace_status[2];        /* [0] the head end ("forward"), [1] the tail end ("backward") */
  int stop_reason[2];
  double trace_range[6];      /* minima x, y, z then maxima; a negative entry disables its bound */
  Stack *sup_stack;           /* owned */
  Stack *trace_mask;          /* voxels > 0 are traced regions, the value their label; owned */
  int trace_mask_updating;
  Stack *swc_mask;            /* owned */
  int canvas_updating;
  Stack *canvas;              /* owned */
  double dyvar[5];            /* free parameters of the test callbacks */
  Trace_Test_f test_func;
  double resolution[3];       /* voxel size in micrometres; -1 unknown */
  char save_path[256];
  char save_prefix[256];
  Receptor_Fit_Workspace *fit_workspace; /* not owned */
  int add_hit;
  FMatrix *Ixx;               /* Hessian components of the experimental tracing; not owned */
  FMatrix *Iyy;
  FMatrix *Izz;
  FMatrix *Ixy;
  FMatrix *Iyz;
  FMatrix *Ixz;
} Trace_Workspace;

/* A new workspace (Guarded_Malloc, label "New_Trace_Workspace") at the defaults, its six Hessian
   fields null. Release with Kill_Trace_Workspace. */
VQ_API Trace_Workspace *New_Trace_Workspace(void) VQ_NOEXCEPT;
/* length 5000, fit_first 0, refit 1, break_refit 0, tune_end 0, tscore_option 1, min_score 0.3,
   min_chain_length 27.5, trace_step 0.5, seg_length 11, chain_id 0, DL_BOTHDIR, statuses and stop
   reasons 0, range, dyvar and resolution all -1, the four stacks and test_func null,
   trace_mask_updating 1, canvas_updating 0, save_path "", save_prefix "chain", fit_workspace null,
   add_hit 1. The six Hessian fields are left as they are. */
VQ_API void Default_Trace_Workspace(Trace_Workspace *tw) VQ_NOEXCEPT;
/* Kills sup_stack, trace_mask, canvas and swc_mask where set (Kill_Stack) and nulls them. */
VQ_API void Clean_Trace_Workspace(Trace_Workspace *tw) VQ_NOEXCEPT;
/* Clean, then free the record; null is ignored. */
VQ_API void Kill_Trace_Workspace(Trace_Workspace *tw) VQ_NOEXCEPT;
/* The settings, stacks (Print_Stack_Info), dynamic variables, resolution and saving path. */
VQ_API void Print_Trace_Workspace(const Trace_Workspace *tw) VQ_NOEXCEPT;

VQ_API void Trace_Workspace_Set_Trace_Status(Trace_Workspace *tw, int forward_status, int backward_status) VQ_NOEXCEPT;

/* The trace mask's voxel at (iround(x), iround(y), iround(z)) truncated to int; 0 without a mask
   or for pos[0] < 0. A point whose voxel lies outside the mask, or with a NaN coordinate, gives 0
   instead of reading beyond the mask; so does a float voxel that no int holds (NaN, beyond the
   int range) instead of an undefined conversion. */
VQ_API int Trace_Workspace_Mask_Value(const Trace_Workspace *tw, const double *pos) VQ_NOEXCEPT;
/* 1 when any coordinate is negative (a negative x marks an absent point); else 0 when a coordinate
   lies below an enabled minimum or above an enabled maximum of trace_range; else 1. */
VQ_API int Trace_Workspace_Point_In_Bound(const Trace_Workspace *tw, const double *pos) VQ_NOEXCEPT;
/* The plain tests at (x, y, z z_scale). The caller's array is not changed (the scaling is done on
   a copy, not left in pos). */
VQ_API int Trace_Workspace_Mask_Value_Z(const Trace_Workspace *tw, const double *pos, double z_scale) VQ_NOEXCEPT;
VQ_API int Trace_Workspace_Point_In_Bound_Z(const Trace_Workspace *tw, const double *pos, double z_scale) VQ_NOEXCEPT;

/* Stores mask as fit_workspace->sws->mask when both exist (the score workspace then owns it; a
   former mask there is not released). */
VQ_API void Trace_Workspace_Set_Fit_Mask(Trace_Workspace *tw, Stack *mask) VQ_NOEXCEPT;
/* 1 when the fit workspace's score workspace has a mask, else 0. */
VQ_API int Trace_Workspace_Is_Masked(const Trace_Workspace *tw) VQ_NOEXCEPT;

/* The status's text and a newline ("Trace going on normally.", ..., "Trace not assigned.");
   "Unknown tracing status." for TRACE_REFIT and any code outside 0..15. */
VQ_API void Print_Trace_Status(int status) VQ_NOEXCEPT;

/* Bit numbers of Trace_Record.mask (bit k has the value 2^k; bit 0 is never used). */
enum {
  TRACE_RECORD_FIT_SCORE_MASK = 1,
  TRACE_RECORD_HIT_REGION_MASK,
  TRACE_RECORD_INDEX_MASK,
  TRACE_RECORD_REFIT_MASK,
  TRACE_RECORD_FIT_HEIGHT_MASK,
  TRACE_RECORD_DIRECTION_MASK,
  TRACE_RECORD_FIX_POINT_MASK
};

typedef struct {
  Bitmask_t mask; /* which of the fields below are set */
  Stack_Fit_Score fs;
  int hit_region;
  int index;
  int refit;
  int fit_height[2];
  int direction;    /* a Dlist_Direction_e, held as int: a stored file may hold any value */
  double fix_point; /* fraction of the shape's axis, 0 bottom, 1 top */
} Trace_Record;

/* A new reset record (Guarded_Malloc, label "New_Trace_Record"), released with
   Delete_Trace_Record. */
VQ_API Trace_Record *New_Trace_Record(void) VQ_NOEXCEPT;
/* mask 0, fs.n 0, hit_region -1, index 0, refit 0, fit_height 0 0, direction DL_UNKNOWN,
   fix_point -1. */
VQ_API void Reset_Trace_Record(Trace_Record *tr) VQ_NOEXCEPT;
/* Frees the record; null is ignored. */
VQ_API void Delete_Trace_Record(Trace_Record *tr) VQ_NOEXCEPT;
/* The whole record of src into des. */
VQ_API void Trace_Record_Copy(Trace_Record *des, const Trace_Record *src) VQ_NOEXCEPT;
/* A new copy, null for null. */
VQ_API Trace_Record *Copy_Trace_Record(const Trace_Record *tr) VQ_NOEXCEPT;

/* Setters: nothing on a null record; otherwise the field and its mask bit. Set_Score copies the
   whole score record; Set_Fit_Height sets fit_height[index], index 0 or 1 (another index is
   ignored). Disable_Fix_Point clears the fix-point bit only. */
VQ_API void Trace_Record_Set_Score(Trace_Record *tr, const Stack_Fit_Score *fs) VQ_NOEXCEPT;
VQ_API void Trace_Record_Set_Hit_Region(Trace_Record *tr, int hit_region) VQ_NOEXCEPT;
VQ_API void Trace_Record_Set_Index(Trace_Record *tr, int index) VQ_NOEXCEPT;
VQ_API void Trace_Record_Set_Refit(Trace_Record *tr, int refit) VQ_NOEXCEPT;
VQ_API void Trace_Record_Set_Fit_Height(Trace_Record *tr, int index, int value) VQ_NOEXCEPT;
VQ_API void Trace_Record_Set_Direction(Trace_Record *tr, Dlist_Direction_e direction) VQ_NOEXCEPT;
VQ_API void Trace_Record_Set_Fix_Point(Trace_Record *tr, double value) VQ_NOEXCEPT;
VQ_API void Trace_Record_Disable_Fix_Point(Trace_Record *tr) VQ_NOEXCEPT;

/* Getters. Index: the index when its bit is set, else -1 (also for null). Refit: -1 for null, the
   refit when its bit is set, else 0. Fit_Height: -1 for null, fit_height[index] when its bit is set
   (an index other than 0 or 1 gives 0), else 0. Direction: the direction when its bit is set, else
   DL_UNKNOWN (also for null). Fix_Point: the fix point when its bit is set, else -1 (also for
   null). Has_Fix_Point: 1 for a record with its fix-point bit set. */
VQ_API int Trace_Record_Index(const Trace_Record *tr) VQ_NOEXCEPT;
VQ_API int Trace_Record_Refit(const Trace_Record *tr) VQ_NOEXCEPT;
VQ_API int Trace_Record_Fit_Height(const Trace_Record *tr, int index) VQ_NOEXCEPT;
VQ_API int Trace_Record_Direction(const Trace_Record *tr) VQ_NOEXCEPT;
VQ_API double Trace_Record_Fix_Point(const Trace_Record *tr) VQ_NOEXCEPT;
VQ_API int Trace_Record_Has_Fix_Point(const Trace_Record *tr) VQ_NOEXCEPT;

/* "Null tracing history\n" for null; "Tracing history: no information recorded.\n" for a zero
   mask; otherwise "Tracing history:\n" and, per set bit: the score line ("  " and
   Fprint_Stack_Fit_Score), "  Hit region: %d\n", "  Chain index: %d\n", "  refit: %d\n",
   "  height adjusted: backward\n" (fit_height[0] is 1) and "  height adjusted: forward\n"
   (fit_height[1] is 1), "  Tracing direction: " and "FORWARD", "BACKWARD", "BOTH DIRECTION" or
   "UNKNOWN DIRECTION" with a newline. The fix point is not printed. */
VQ_API void Fprint_Trace_Record(FILE *fp, const Trace_Record *tr) VQ_NOEXCEPT;
VQ_API void Print_Trace_Record(const Trace_Record *tr) VQ_NOEXCEPT;

/* The binary record, host byte order, in version 0, 1, 2 or 3 (the version is compared exactly):
   - 1: int32 mask (0 for a null record); when it is not 0, the score block of
     Stack_Fit_Score_Fwrite, then int32 hit_region, index, refit, fit_height[0], fit_height[1],
     direction, whatever the mask says.
   - 3: version 1, then float64 fix_point when the mask is not 0.
   - 2: the same bytes as version 3 (the fix point is a float64 on both sides).
   - 0: a zero mask as its int32 alone; otherwise the 160-byte image of the record (mask at 0, n at
     8, scores at 16, options at 96, then the six int32 fields from 136), its padding written as
     zeros; no fix point.
   Trace_Record_Fwrite writes version 1. Any other version ends the process with ERROR_IO_FORMAT
   before anything is written. */
VQ_API void Trace_Record_Fwrite(const Trace_Record *tr, FILE *fp) VQ_NOEXCEPT;
VQ_API void Trace_Record_Fwrite_V(const Trace_Record *tr, FILE *fp, double version) VQ_NOEXCEPT;
/* Reads one record of the version into tr, or into a new record (New_Trace_Record) when tr is
   null, and returns it. Null without reading when the end-of-file indicator is set. A zero mask
   returns null when tr is null (4 bytes consumed, nothing allocated), else tr with mask 0 and its
   other fields untouched. A version-1 read leaves the fix point as it was. Every read is checked: a
   short read, or a score count outside 0..10 (also in a version-0 image), returns null, frees a
   record made here and leaves a supplied record unchanged. Trace_Record_Fread reads version 1. Any
   other version ends the process with ERROR_IO_FORMAT before anything is read. */
VQ_API Trace_Record *Trace_Record_Fread(Trace_Record *tr, FILE *fp) VQ_NOEXCEPT;
VQ_API Trace_Record *Trace_Record_Fread_V(Trace_Record *tr, FILE *fp, double version) VQ_NOEXCEPT;

/* ---- Seed evaluation ---- */

/* Parameters and results of Trace_Evaluate_Seed. */
typedef struct {
  int score_option;             /* kept for the host; the evaluation does not read it */
  double min_score;             /* threshold handed to Local_Neuroseg_Good_Score */
  int nseed;                    /* number of seeds of the last evaluation */
  int fit_option;               /* <= 0: three extra position adjustments, no radius/scale search;
                                   1: both; 2: radius/scale search only; >= 3: neither */
  int zshift;                   /* non-zero: move each seed in depth onto the local intensity centre */
  Stack *base_mask;             /* GREY labels: 2 good segment, 1 weak segment, 0 free; owned */
  Stack *trace_mask;            /* voxels > 0 belong to chains already traced; owned */
  Receptor_Fit_Workspace *fws;  /* the segment fit workspace; owned */
  double *score;                /* one score per seed; owned */
  Local_Neuroseg *locseg;       /* one segment per seed; owned */
} Trace_Evaluate_Seed_Workspace;

/* A new workspace (Guarded_Malloc, label "New_Trace_Evaluate_Seed_Workspace") at the defaults;
   released with Kill_Trace_Evaluate_Seed_Workspace. */
VQ_API Trace_Evaluate_Seed_Workspace *New_Trace_Evaluate_Seed_Workspace(void) VQ_NOEXCEPT;
/* score_option 1, min_score 0.3, nseed 0, fit_option 0, zshift 0, masks, score and locseg null, and
   always a new fws (New_Locseg_Fit_Workspace) whose score record asks for two statistics,
   STACK_FIT_DOT then STACK_FIT_CORRCOEF. What the record held before is not released. */
VQ_API void Default_Trace_Evaluate_Seed_Workspace(Trace_Evaluate_Seed_Workspace *ws) VQ_NOEXCEPT;
/* Kills base_mask and trace_mask, frees score and locseg, kills fws (Kill_Receptor_Fit_Workspace)
   and nulls each. */
VQ_API void Clean_Trace_Evaluate_Seed_Workspace(Trace_Evaluate_Seed_Workspace *ws) VQ_NOEXCEPT;
/* Clean, then free the record; null is ignored. */
VQ_API void Kill_Trace_Evaluate_Seed_Workspace(Trace_Evaluate_Seed_Workspace *ws) VQ_NOEXCEPT;

/* Evaluates each seed of the field (points: voxel positions, truncated toward zero; values: radius
   estimates, widened by 0.5 below 3) against signal: a segment of height 11 centred on the seed at
   (x, y, z / z_scale) in model units is position-adjusted, its orientation searched, optionally
   its radius and scale searched (fit_option), fitted with Fit_Local_Neuroseg_W under fws, scored
   (score[i] = fws->sws->fs.scores[1]) and labelled into base_mask (2 when
   Local_Neuroseg_Good_Score passes min_score, else 1; base_mask is made zeroed at the signal's size
   when null). Seeds on a labelled base_mask voxel ("labeled"), or on traced regions of trace_mask
   ("traced**" after a z shift, "traced*" when its bottom, centre and top voxels at (x, y, z z_scale)
   are traced, "traced" when the fitted segment hits it) are skipped with score 0. Per seed the
   lines go to standard output: "-----------------------------> seed: %d / %d", the skip reason or
   the score ("%g"). score and locseg are replaced (plain allocation, freed by the Clean; an empty
   field gets one zeroed element each, so neither is null after a call); nseed is the seed count.
   With zshift the seed's depth first moves onto the intensity centre of its column: one voxel up
   (down) while the samples at z-2 .. z+2 rise (fall) through z, else to their rounded weighted
   centre, until it stays. A fitted seed segment becomes a chain's first slice through
   Local_Neuroseg_Central_Ellipse or Local_Neuroseg_To_Plane at (h - 1) / 2.
   Mends: a seed whose voxel (after the z shift) lies outside the signal prints "out of bound" and
   scores 0; locseg is zero-filled, so skipped seeds hold a zero segment. A mask voxel outside that
   mask's extent reads 0 (not labelled, not traced). The depth adjustment stops after as many
   passes as the signal has planes, or when a depth already reached comes back (an oscillation),
   keeping the last depth; a weighted centre beyond the int range leaves the seed out of bound. */
VQ_API void Trace_Evaluate_Seed(const Geo3d_Scalar_Field *seed, const Stack *signal, double z_scale,
                                Trace_Evaluate_Seed_Workspace *ws) VQ_NOEXCEPT;

/* ---- Connection-test settings ---- */

typedef struct {
  int hook_spot;
  double dist;
  double cos1;
  double cos2;
  double dist_thre;
  int good_dist;
  double resolution[3];
  char unit;
  Stack *mask;                  /* not released by Delete or Kill */
  double big_euc;
  double big_planar;
  int sp_test;
  int interpolate;
  int crossover_test;
} Connection_Test_Workspace;

/* A new record (Guarded_Malloc, label "New_Connection_Test_Workspace") at the defaults. */
VQ_API Connection_Test_Workspace *New_Connection_Test_Workspace(void) VQ_NOEXCEPT;
/* hook_spot -1, dist 110, cos1 0, cos2 0, dist_thre 11, good_dist 0, resolution 1 1 1, unit 'p',
   mask null, big_euc 15, big_planar 10, sp_test 1, interpolate 1, crossover_test 0. */
VQ_API void Default_Connection_Test_Workspace(Connection_Test_Workspace *ctw) VQ_NOEXCEPT;
/* Both free the record only: a mask it holds is not released (null is ignored). */
VQ_API void Delete_Connection_Test_Workspace(Connection_Test_Workspace *ctw) VQ_NOEXCEPT;
VQ_API void Kill_Connection_Test_Workspace(Connection_Test_Workspace *ctw) VQ_NOEXCEPT;
/* Reads up to three numbers (darray_fscanf) of the text file into resolution; fewer than three
   print "Faield to load %s\n" (the path) to standard error and set the resolution to 1 1 1. A file
   that does not open leaves the resolution unchanged and prints nothing. In every case a mask the
   record holds is then killed and nulled. */
VQ_API void Connection_Test_Workspace_Read_Resolution(Connection_Test_Workspace *ctw, const char *filepath) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
