/* Shortest-path growing: cheapest paths grown from all source voxels at once over the voxel grid
   (no graph is built) until the first target voxel is settled, with per-voxel codes that add
   sources and targets, bar voxels, or make connected conductor regions free to cross. The
   workspace keeps the distances, predecessors and states of the last run. Voxels are named by
   their linear index x + width * (y + height * z); values are channel 0 of GREY, GREY16, COLOR,
   FLOAT32 and FLOAT64 stacks (any other kind is the fatal ERROR_DATA_TYPE). Refused inputs print
   one line on standard error starting with the routine's name and end the process with exit
   status 1. */
#ifndef VQ_SP_GROW_H
#define VQ_SP_GROW_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_int_arraylist.h"
#include "vq_stack_graph.h"

VQ_EXTERN_C_BEGIN

/* Voxel codes, one byte per voxel in a mask and in the workspace's flag array; 0 is an ordinary
   voxel. */
enum {
  SP_GROW_TARGET = 1,   /* growing stops when such a voxel is settled */
  SP_GROW_SOURCE = 2,   /* a path start, settled at the outset */
  SP_GROW_BARRIER = 3,  /* never entered */
  SP_GROW_CONDUCTOR = 4 /* a connected conductor region is crossed at no cost */
};

/* The growing's settings and the buffers of the last run, owned by the caller.
   size: voxels the buffers were last sized for. dist: distance from the sources. length:
   geometric path length, kept only when lengthBufferEnabled is 1. path: predecessor, -1 for none.
   checked: 0 unreached, 1 settled, >= 2 waiting in the heap (slot + 1), -1 being absorbed into a
   conductor region. flag: voxel codes of the run. mask: optional codes given by the caller, one
   per voxel (borrowed, never freed). conn: 6, 18 or 26 (4 and 8 work in the plane; default 26).
   wf: edge weight, null for the step length (default Stack_Voxel_Weight_R). argv: the record of wf
   (slots 3 and 4 for the sigmoid weights). resolution: voxel size along x, y, z (default 1).
   value: distance of the last path's last voxel. fgratio: not used here. sp_option: 0 additive
   costs, 1 max-min on voxel values. width, height, depth: sizes of the last grown stack. */
typedef struct {
  size_t size;
  double *dist;
  double *length;
  int *path;
  int *checked;
  uint8_t *flag;
  uint8_t *mask;
  int conn;
  Weight_Func_t wf;
  double argv[10];
  double resolution[3];
  double value;
  double fgratio;
  int sp_option;
  int width;
  int height;
  int depth;
  int lengthBufferEnabled;
} Sp_Grow_Workspace;

/* A new workspace with the defaults (Guarded_Malloc, label "New_Sp_Grow_Workspace"); released
   with Kill_Sp_Grow_Workspace. */
VQ_API Sp_Grow_Workspace *New_Sp_Grow_Workspace(void) VQ_NOEXCEPT;

/* The defaults: no buffers, size 0, conn 26, wf Stack_Voxel_Weight_R, resolution 1, value 0,
   fgratio 0, sp_option 0, sizes 0, length buffer off; argv all NaN (so that the sigmoid weights
   read their defaults rather than unset memory). Nothing is released. */
VQ_API void Default_Sp_Grow_Workspace(Sp_Grow_Workspace *sgw) VQ_NOEXCEPT;

/* Frees dist, path, checked, flag and length and nulls them; mask stays (it is the caller's) and
   so does size. Delete frees the record; Kill is Clean then Delete. Null is ignored by all. */
VQ_API void Clean_Sp_Grow_Workspace(Sp_Grow_Workspace *sgw) VQ_NOEXCEPT;
VQ_API void Delete_Sp_Grow_Workspace(Sp_Grow_Workspace *sgw) VQ_NOEXCEPT;
VQ_API void Kill_Sp_Grow_Workspace(Sp_Grow_Workspace *sgw) VQ_NOEXCEPT;

/* Prints "Workspace for shortest path growing workspace: " and a line break, then "Size: %lld"
   with size, without a line break, on standard output. */
VQ_API void Print_Sp_Grow_Workspace(const Sp_Grow_Workspace *sgw) VQ_NOEXCEPT;

/* Stores the caller's code array (not copied, not freed; one code per voxel of every stack grown
   with it). */
VQ_API void Sp_Grow_Workspace_Set_Mask(Sp_Grow_Workspace *sgw, uint8_t *mask) VQ_NOEXCEPT;

/* Enable sets lengthBufferEnabled to 1; Disable sets it to 0 and frees length. */
VQ_API void Sp_Grow_Workspace_Enable_Eucdist_Buffer(Sp_Grow_Workspace *sgw) VQ_NOEXCEPT;
VQ_API void Sp_Grow_Workspace_Disable_Eucdist_Buffer(Sp_Grow_Workspace *sgw) VQ_NOEXCEPT;

/* Grows from the nseed seeds and the mask's code-2 voxels until a target (one of the ntarget
   targets or a code-1 voxel of the mask) is settled, or nothing is left to settle. Returns a new
   list (the caller kills it) of the path from a source to the voxel where growing stopped, source
   first, and sets value to that voxel's distance; an empty list, value unchanged, when nothing
   could be reached. A target that is also a source gives the list of that one voxel and value 0.
   With sp_option 1 a voxel's distance is the largest of the truncated minus values of the voxels
   before it on its path (a source starts at minus its own value), and of equal candidates the one
   through the brighter predecessor wins. Voxels of a connected conductor region all take the
   distance of the region's first settled voxel and point straight back to it; with the length
   buffer they also take its length (they used to restart at 0, making every length beyond the
   region short by the path before it), and a max-min tie-break that changes a predecessor
   changes the length with it. Buffers grown for a larger stack while lengths are off release the
   length buffer, so that turning lengthBufferEnabled back on never reuses one too small. A seed or target outside the stack, or a stack of more
   than INT_MAX - 1 voxels, is refused. */
VQ_API Int_Arraylist *Stack_Sp_Grow(const Stack *stack, const size_t *seeds, size_t nseed, const size_t *targets,
                                    size_t ntarget, Sp_Grow_Workspace *sgw) VQ_NOEXCEPT;

/* Paints the last run into a COLOR canvas of the grown stack's size: with a workspace, settled
   voxels get red 128 and green 0, code-2 voxels red 0 and green 128, code-1 voxels red 0 and blue
   128 (in that order, the later overwriting); then each voxel of path (may be null) is painted
   (255, 255, 0) unless the workspace gives it code 1 or 2. Without a workspace only the path is
   painted. A canvas that is not COLOR or, with a workspace, not of the last run's sizes is
   refused; path entries outside the canvas are skipped. */
VQ_API void Stack_Sp_Grow_Draw_Result(Stack *canvas, const Int_Arraylist *path,
                                      const Sp_Grow_Workspace *sgw) VQ_NOEXCEPT;

/* When wf is Stack_Voxel_Weight_S: from the stack's histogram over its least to largest value,
   Hist_Rcthre_R gives a threshold and two class centres c1, c2; argv[3] becomes the threshold and
   argv[4] max(c2 - c1, 1) / 9.2. Otherwise, or when the stack has no value (all NaN), nothing
   changes. */
VQ_API void Stack_Sp_Grow_Infer_Parameter(Sp_Grow_Workspace *sgw, const Stack *stack) VQ_NOEXCEPT;

/* The voxel of the last run whose predecessor chain back to a voxel of mask code 2 is longest,
   counting the voxels from it up to and including that one (0 when the chain ends first), with
   that count in *max_count; the lowest index among equals; -1 and 0 when every count is 0,
   without a mask or without buffers. A chain that loops counts 0 rather than running forever. */
VQ_API int Stack_Sp_Grow_Furthest_Point(const Sp_Grow_Workspace *sgw, int *max_count) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
