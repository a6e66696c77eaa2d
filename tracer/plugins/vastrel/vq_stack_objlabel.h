/* Object labelling by seeded flood fill, and seeded growth: relabelling the object at a seed,
   labelling every object of a value, keeping or marking objects by size, the largest object, fills
   under a level, size or distance limit; growing a seed object into a mask, competitive growth of
   several seeds with the graph of their contacts, layer growth of a label field, region borders.

   The chord. Every fill threads the voxels it visits into a chain held in a caller's IMatrix of
   dims (width, height, depth): entry i belongs to voxel i (x + width*(y + height*z)) and holds the
   next voxel of the chain or -1. A fill from seed s leaves s -> first voxel reached -> ... -> -1,
   breadth-first in the neighbour order of the stack services; entries of voxels it did not reach
   keep what they held. One chord filled once with -1 serves a series of fills of disjoint objects.

   Common rules:
   - Voxel values: the plain, consecutive and size-filtered labellings read and write a byte per
     voxel on GREY stacks and an unsigned 16-bit value for every other kind; the level-, distance-,
     seed-marking and largest-object labellings read and write bytes (they serve GREY). Labels are
     truncated to the voxel's width.
   - Chords: a given chord of ndim other than 3 warns EXCEPTION_THROWN, one whose dims differ from
     the stack's warns EXCEPTION_THROWN (again), and the operation goes on with it. A chord with
     fewer entries than the stack has voxels is refused after those warnings: result 0 (null where
     a pointer is returned), nothing written. A null chord (argument or workspace field) makes the
     operation use one of its own, released before it returns; the workspace's chord stays null.
   - A seed whose voxel does not hold the flag: "The seed does not have the right flag.\n" on
     standard error, vq_warn(ERROR_OTHER), result 0, nothing changed. A seed index outside the
     stack: vq_warn(ERROR_DATA_VALUE), result 0, nothing changed.
   - A label equal to the flag at the voxel's width (257 is 1 on a GREY stack) would feed labelled
     voxels back into the chain and never end. The single-object and size-filtered labellings
     refuse it (vq_warn(ERROR_DATA_VALUE), result 0, stack unchanged); the consecutive labellings
     skip such a label and take the next.
   - A stack of more than INT_MAX voxels (chord entries are int) is the fatal ERROR_DATA_VALUE.
   - Allocation failures end the process through the guarded allocator.
   Nothing here is re-entrant on one chord or workspace. */
#ifndef VQ_STACK_OBJLABEL_H
#define VQ_STACK_OBJLABEL_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_graph_defs.h"
#include "vq_imatrix.h"
#include "vq_object_3d.h"

VQ_EXTERN_C_BEGIN

/* Options and buffers of a labelling. */
typedef struct {
  int conn;        /* neighbourhood size: 4 or 8 in a plane, 6, 18 or 26 in space (default 26) */
  int seed;        /* seed of the last labelling, where recovery starts (default -1) */
  int max_label;   /* largest label the size-filtered labelling hands out before it wraps (65535) */
  int init_chord;  /* 1: fill the chord with -1 before labelling (default 1) */
  int recover_chord; /* 1: afterwards reset the chain from seed to -1 (default 0) */
  int inc_label;   /* 1: each kept object takes the next label; 0: all share one (default 1) */
  IMatrix *chord;  /* the chain buffer, owned by the caller; null lets each operation use its own */
  void *u;         /* extra per-voxel buffer owned by the workspace (16-bit path lengths of _Gg) */
} Objlabel_Workspace;

/* A new workspace with the defaults (guarded, label "New_Objlabel_Workspace"). */
VQ_API Objlabel_Workspace *New_Objlabel_Workspace(void) VQ_NOEXCEPT;
/* Sets the defaults above; chord and u become null without being released. */
VQ_API void Default_Objlabel_Workspace(Objlabel_Workspace *ow) VQ_NOEXCEPT;
/* Frees the record only. Null does nothing. */
VQ_API void Delete_Objlabel_Workspace(Objlabel_Workspace *ow) VQ_NOEXCEPT;
/* Releases the chord (Kill_IMatrix) and u (free) when set, then the record. Null does nothing. */
VQ_API void Kill_Objlabel_Workspace(Objlabel_Workspace *ow) VQ_NOEXCEPT;

/* Relabels with `label` the ow->conn-connected object of voxels holding `flag` that contains voxel
   `seed`; returns its voxel count, 0 on a refused seed, label or chord. ow->seed becomes seed. The
   chord is filled with -1 first when init_chord is 1 (always for an own chord, and the workspace's
   init_chord is then set to 1); afterwards the chain from ow->seed is reset when recover_chord is
   1. An ow->conn other than 4, 6, 8, 18, 26 is the fatal ERROR_DATA_VALUE. */
VQ_API int Stack_Label_Object_W(Stack *stack, int seed, int flag, int label, Objlabel_Workspace *ow) VQ_NOEXCEPT;

/* Stack_Label_Object_W with a default workspace, conn n_nbr, the given chord, init_chord 1. */
VQ_API int Stack_Label_Object_N(Stack *stack, IMatrix *chord, int seed, int flag, int label, int n_nbr) VQ_NOEXCEPT;

/* The fill with a limit, on bytes. The chord is always filled with -1 first. With a GREY16 code
   stack of the stack's size, a neighbour is taken only when code[current] + 1 <= max and then gets
   that level; the seed's level is what code holds there. Without one (null), `max` bounds how many
   voxels are taken from the chain: voxels already linked keep their label. Returns the number of
   voxels taken from the chain. A code stack of another kind or size: vq_warn(ERROR_DATA_COMPTB),
   result 0, nothing changed. _Nw takes conn and chord from the workspace (an own chord sets its
   init_chord to 1), sets ow->seed and resets the chain afterwards when recover_chord is 1. */
VQ_API int Stack_Label_Object_Level_N(Stack *stack, IMatrix *chord, int seed, int flag, int label, Stack *code,
                                      int max, int n_nbr) VQ_NOEXCEPT;
VQ_API int Stack_Label_Object_Level_Nw(Stack *stack, int seed, int flag, int label, Stack *code, int max,
                                       Objlabel_Workspace *ow) VQ_NOEXCEPT;

/* The fill limited to voxels whose squared distance from the seed is at most max_dist^2, on bytes;
   returns the voxels labelled. A negative flag takes the seed whatever it holds and every voxel
   whose value differs from the label; the label is compared at the byte width, so that a label
   beyond a byte cannot take its own voxels again. The chord is always filled with -1 first. */
VQ_API int Stack_Label_Object_Dist_N(Stack *stack, IMatrix *chord, int seed, int flag, int label, double max_dist,
                                     int n_nbr) VQ_NOEXCEPT;

/* Labels every n_nbr-connected object of `flag` with consecutive labels from `label`, objects in
   the order of their first voxel in the scan; returns the number of objects. Before the object
   that would take a label above 255, a GREY stack becomes GREY16 in place (Translate_Stack); after
   65535 the labels start again at `label` with vq_warn(ERROR_DATA_VALUE). A label equal to the
   flag at the voxel's width is skipped; when no other label is left (label and flag both 65535)
   the labelling stops there with vq_warn(ERROR_DATA_VALUE) and returns the objects labelled.
   Without a chord the result is computed by a union-find over runs, with the same voxels, kind
   switch, warnings and count as the chained fill. */
VQ_API int Stack_Label_Objects_N(Stack *stack, IMatrix *chord, int flag, int label, int n_nbr) VQ_NOEXCEPT;

/* Labels every object of `flag` with `label` and overwrites its first voxel in the scan with
   `slabel`, on bytes; no kind switch, no wrap. Returns the number of objects; a label equal to the
   flag is refused (0). */
VQ_API int Stack_Label_Objects_Ns(Stack *stack, IMatrix *chord, int flag, int label, int slabel,
                                  int n_nbr) VQ_NOEXCEPT;

/* Objects of at least minsize voxels take labels from label + 1 on (all label + 1 when inc_label
   is 0), smaller ones take `label`; returns the number of kept objects. The labels wrap from
   max_label back to label + 1, and a GREY stack becomes GREY16 as in Stack_Label_Objects_N. The
   chord is filled once when init_chord is 1, which is then left 0 in the workspace; ow->seed ends
   at the first voxel of the last object, whose chain is reset when recover_chord is 1 (and, with
   a chord reset after every object, the relabelling of a small object reaches its first voxel
   only). `label` equal to the flag at the width it is written with is refused (0, unchanged); a
   kept label equal to the flag is skipped, and when no other is left the labelling stops there
   with vq_warn(ERROR_DATA_VALUE). Without a chord the union-find computes the result. */
VQ_API int Stack_Label_Large_Objects_W(Stack *stack, int flag, int label, int minsize,
                                       Objlabel_Workspace *ow) VQ_NOEXCEPT;
/* _W with a default workspace, conn n_nbr, the chord, init_chord 1; _G also max_label 255. */
VQ_API int Stack_Label_Large_Objects_N(Stack *stack, IMatrix *chord, int flag, int label, int minsize,
                                       int n_nbr) VQ_NOEXCEPT;
VQ_API int Stack_Label_Large_Objects_G(Stack *stack, IMatrix *chord, int flag, int label, int minsize,
                                       int n_nbr) VQ_NOEXCEPT;

/* Every object of `flag` becomes `label`, the largest `label` + 1 (of equally large ones the first
   in the scan), on bytes; returns the largest size, 0 when there is none. ow->seed becomes the
   largest object's first voxel (-1 when none). `label` or `label` + 1 equal to the flag is refused
   (0, unchanged). _N uses a default workspace with conn n_nbr and the chord. */
VQ_API int Stack_Label_Largest_Object_W(Stack *stack, int flag, int label, Objlabel_Workspace *ow) VQ_NOEXCEPT;
VQ_API int Stack_Label_Largest_Object_N(Stack *stack, IMatrix *chord, int flag, int label, int n_nbr) VQ_NOEXCEPT;

/* ---- Seeded growth, seed graphs and region borders ---- */

/* Grows the object of value 1 in the GREY stack `seed` into the voxels of value 1 in `mask`, in
   ow->conn, in place: seed becomes 1 on every mask voxel connected to the object through mask
   voxels, and mask 0 on every voxel now in the object. The chord comes from the workspace (own
   when null; filled when init_chord is 1; the chain from ow->seed reset afterwards when asked).
   Stacks that are not both GREY of one size: vq_warn(ERROR_DATA_COMPTB), nothing changed. */
VQ_API void Stack_Grow_Object_S(Stack *seed, Stack *mask, Objlabel_Workspace *ow) VQ_NOEXCEPT;

/* Competitive growth of nseed seeds (linear indices) over a GREY16 label stack, 26-connected:
   0 is background, 1 free foreground, k + 2 the territory of seed k (seed k's voxel holds k + 2 at
   the start). Seeds advance one voxel each per pass in index order; a free voxel goes to the seed
   that reaches it first, ties to the lower index. Where territories a < b touch,
   Stack_Build_Seed_Graph sets connmat[a][b] = 1 (nseed rows of nseed bytes, cleared by the
   caller); _G returns a new graph of those contacts (nseed vertices, one edge per pair, weighted
   with the distance between the two seed voxels when weighted is 1), released with Kill_Graph;
   _Gg weights with the path length seed -> h -> nb -> seed through the workspace's u, after
   Make_Objlabel_Workspace_Gg and Init_Objlabel_Workspace_Gg, and leaves the workspace to the
   caller. A voxel of any other value (no seed's label) is neither entered nor a contact. A seed
   voxel that does not hold k + 2 may be claimed by another seed, so that queues share voxels; a
   seed whose queue then ends early stops there instead of reading outside the chord.
   A stack that is not GREY16: "Unsupported stack kind: The stack must be GREY16" on standard
   error, nothing changed, null. Seed indices outside the stack or more than 65534 seeds (labels
   k + 2 must fit in 16 bits): vq_warn(ERROR_DATA_VALUE), nothing changed, null. _Gg without a
   chord or u in the workspace: vq_warn(ERROR_POINTER_NULL) and null. */
VQ_API void Stack_Build_Seed_Graph(Stack *stack, const int *seed, int nseed, vq_uint8 **connmat,
                                   Objlabel_Workspace *ow) VQ_NOEXCEPT;
VQ_API VQGraph *Stack_Build_Seed_Graph_G(Stack *stack, const int *seed, int nseed, int weighted,
                                         Objlabel_Workspace *ow) VQ_NOEXCEPT;
VQ_API VQGraph *Stack_Build_Seed_Graph_Gg(Stack *stack, const int *seed, int nseed, int weighted,
                                          Objlabel_Workspace *ow) VQ_NOEXCEPT;

/* A workspace for _Gg: the defaults, a chord of the dims and u, width*height*depth 16-bit path
   lengths (guarded, label "Make_Objlabel_Workspace_Gg"); released with Kill_Objlabel_Workspace. */
VQ_API Objlabel_Workspace *Make_Objlabel_Workspace_Gg(int width, int height, int depth) VQ_NOEXCEPT;
/* Every chord entry -1 and every path length 1, over the chord's element count. */
VQ_API void Init_Objlabel_Workspace_Gg(Objlabel_Workspace *ow) VQ_NOEXCEPT;

/* Grows every label 1..L of a GREY16 label field (0 free space, L below 65535) by threshold
   layers in ow->conn, labels in increasing order within a layer, and returns a new weighted graph
   with a vertex per value up to the largest (vertex i is label i): labels l and w get one edge,
   weighted 2r (+1 when w < l) after the pass r in which l's front first reached w. The field is
   grown in place. A stack that is not GREY16: "Unsupported stack kind: The stack must be GREY16"
   on standard error and null. */
VQ_API VQGraph *Stack_Label_Field_Neighbor_Graph(Stack *stack, int threshold, Objlabel_Workspace *ow) VQ_NOEXCEPT;

/* The border voxels of the regions of a GREY stack (nnbr-neighbourhood, neighbours inside the
   stack): a non-zero voxel with a neighbour below its value (ignoring_bg 0, background counts) or
   above it (ignoring_bg non-zero). A new object of them in scan order, conn 0; null when none.
   Another kind is the fatal ERROR_DATA_TYPE. */
VQ_API Object_3d *Stack_Region_Border(const Stack *stack, int nnbr, int ignoring_bg) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
