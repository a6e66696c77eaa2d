/* Topology of the 26-neighbourhood: two flag tables over every configuration of a voxel's 26
   neighbours, and topology-preserving shrinking of binary GREY stacks (foreground exactly 1).

   A configuration is a 26-bit code: bit p is the neighbour at position p of the 3 x 3 x 3 cube
   listed x fastest, then y, then z, with the centre left out (cube position q = (dx+1) + 3(dy+1)
   + 9(dz+1); p = q below 13, q - 1 above). A flag of 1 marks the centre voxel as critical.

   The tables are built on first use, live for the rest of the process (never released, never to
   be freed by the caller) and are cached in the working directory as "conn26_cut_id.bn" and
   "conn26_dig_id.bn" (native int32 records: the listed codes in increasing order, then -1).
   A cache file is trusted only when it is exactly what this library writes: whole records in
   the layout of its kind, with the expected record count and checksum. A short, truncated,
   corrupt or stale file, or a path that is no regular file (a FIFO or device is not waited on or
   read), is never read into a table: the table is built in memory instead and the file replaced
   (a directory in its place is left alone). A file that cannot be created or written leaves the built table in use and no
   file. Files are written under a temporary name and renamed into place, so that a process
   stopped while writing never leaves a partial cache behind.

   Errors: a null stack is the fatal ERROR_POINTER_NULL, a kind other than GREY the fatal
   ERROR_DATA_TYPE, an out stack that is not GREY of the input's size the fatal ERROR_DATA_COMPTB
   (vq_error). Allocation failures end the process (guarded allocation). */
#ifndef VQ_STACK_TOPOLOGY_H
#define VQ_STACK_TOPOLOGY_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* 2^26 - 1: the code of all 26 neighbours set. */
#define Max_Z3_Code 67108863

/* The cut table: Max_Z3_Code + 2 bytes indexed by code, 1 where the neighbours of the code form
   more than one 26-connected object, and for code 0 (no neighbour). Owned by the module. */
VQ_API uint8_t *Get_Conn26_Topology_Cut_Flag(void) VQ_NOEXCEPT;

/* The full table: the cut table's flags, plus every code whose 3 x 3 x 3 configuration
   (centre 0) Stack_Has_Hole_Z3 finds holed, plus Max_Z3_Code. Owned by the module. */
VQ_API uint8_t *Get_Conn26_Topology_Flag(void) VQ_NOEXCEPT;

/* Shrinks every object of a GREY stack (foreground: value 1) to a topologically equivalent core
   with the full table, in rounds: each round sweeps breadth first the object that holds the first
   removable voxel in index order, removing each voxel that is not critical when it is reached.
   Prints "%d removed.\n" with the first voxel removed in a round and "%d: %d voxels removed\n"
   with the round and its count on standard output; a round removing nothing ends the call, and
   at most 10000 rounds run. The result is out (a new stack when null, which the caller kills)
   holding the marks: 0 background, 255 kept, 3 removed, 1 foreground not settled when the
   rounds ran out; other input values are copied unchanged. out may be the stack itself (its
   values are read from a copy then). A stack of more than INT_MAX voxels is the fatal
   ERROR_DATA_VALUE. */
VQ_API Stack *Stack_Bwshrink(const Stack *stack, Stack *out) VQ_NOEXCEPT;

/* The same for one 3 x 3 x 3 GREY stack with the cut table: passes over the voxels of value 1
   not yet removed, corners first, then edge midpoints, face centres and the centre, until a pass
   removes nothing or fewer than two remain. Marks as Stack_Bwshrink (out, which may be the
   stack, or a new stack).
   A stack of another size is the fatal ERROR_DATA_COMPTB. */
VQ_API Stack *Stack_Bwshrink_Z3(const Stack *stack, Stack *out) VQ_NOEXCEPT;

/* 1 when the 3 x 3 x 3 GREY configuration encloses a hole around its centre, else 0: its
   Stack_Bwshrink_Z3 core keeps at least two voxels and is not the four face centres around one
   axis with a face neighbour on that axis set. A given out (3 x 3 x 3 GREY) receives the core,
   1 kept and 0 elsewhere; a work stack made here is released whatever the answer. */
VQ_API int Stack_Has_Hole_Z3(const Stack *stack, Stack *out) VQ_NOEXCEPT;

/* The number of voxels with a non-zero byte (any kind); 0 for a null stack. */
VQ_API size_t Stack_Foreground_Size(const Stack *stack) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
