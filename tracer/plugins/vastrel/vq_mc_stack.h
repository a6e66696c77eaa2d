/* Multichannel stacks: several channels of one kind and size in one buffer, channel after channel
   (channel c from byte c*kind*width*height*depth on, each channel in Stack voxel order).

   Records come from a process-wide pool: Copy and Load reuse freed records (their buffers kept),
   Make, Frame and New always allocate afresh, Free returns a record with its buffer, Kill
   releases both. The pool is unsynchronised and its free list is never emptied (there is no
   Reset). Channel views (Mc_Stack_Channel, Stack_View_Mc_Stack) share the record's buffer and
   must never reach a Free_, Kill_, Pack_ or text operation. */
#ifndef VQ_MC_STACK_H
#define VQ_MC_STACK_H

#include <stddef.h>

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Mc_Stack {
  int kind; /* voxel kind: the byte size of one value (COLOR 3) */
  int width;
  int height;
  int depth;
  int nchannel;
  vq_uint8 *array; /* kind*width*height*depth*nchannel bytes */
} Mc_Stack;

/* ---- Record and pool ---------------------------------------------------------------------- */

/* A new record (never from the free list) with a zeroed buffer of kind*width*height*depth*nchannel
   bytes (label "Make_Mc_Stack"). A kind other than 1, 2, 3, 4, 8 is the fatal ERROR_DATA_TYPE; a
   negative size or a byte size beyond 64 bits the fatal ERROR_DATA_VALUE. */
VQ_API Mc_Stack *Make_Mc_Stack(int kind, int width, int height, int depth, int nchannel) VQ_NOEXCEPT;

/* The same record without a buffer: array null, capacity recorded as the byte size, so that a
   caller can hand it a malloc buffer of that size. */
VQ_API Mc_Stack *Mc_Stack_Frame(int kind, int width, int height, int depth, int nchannel) VQ_NOEXCEPT;

/* A new record (never from the free list) with capacity 0, a null array and the defaults. */
VQ_API Mc_Stack *New_Mc_Stack(void) VQ_NOEXCEPT;

/* When the array is null: kind 1 and width, height, depth, nchannel 0; otherwise nothing. */
VQ_API void Default_Mc_Stack(Mc_Stack *mc_stack) VQ_NOEXCEPT;

/* When the array is null: a buffer of asize bytes (label "SET_OBJECT_ASIZE(Mc_Stack)") and that
   capacity; otherwise nothing. */
VQ_API void Set_Mc_Stack_Asize(Mc_Stack *mc_stack, size_t asize) VQ_NOEXCEPT;

/* A record from the free list (buffer grown when smaller) or a new one, with the fields and voxel
   bytes of the argument (label "COPY_OBJECT(Mc_Stack)"). */
VQ_API Mc_Stack *Copy_Mc_Stack(const Mc_Stack *mc_stack) VQ_NOEXCEPT;

/* Reallocates the buffer to exactly the byte size when the capacity differs. */
VQ_API void Pack_Mc_Stack(Mc_Stack *mc_stack) VQ_NOEXCEPT;

/* Free pushes the record with its buffer onto the free list, Kill releases both; either lowers
   the in-use count by one; both do nothing for null. */
VQ_API void Free_Mc_Stack(Mc_Stack *mc_stack) VQ_NOEXCEPT;
VQ_API void Kill_Mc_Stack(Mc_Stack *mc_stack) VQ_NOEXCEPT;

/* Records in use (not those on the free list). */
VQ_API int Mc_Stack_Usage(void) VQ_NOEXCEPT;

/* size unchanged: the buffer bytes for a byte size. */
VQ_API size_t Mc_Stack_Asize(size_t size) VQ_NOEXCEPT;

/* width*height*depth (one channel), in 64 bits. */
VQ_API size_t Mc_Stack_Voxel_Number(const Mc_Stack *mc_stack) VQ_NOEXCEPT;

/* Prints "Multichannel stack: \n", "%d channels, %d bytes/pixel\n" (nchannel, kind) and
   "Plane size: %d x %d x %d\n" (width, height, depth), or "Null stack\n", to standard output. */
VQ_API void Print_Mc_Stack_Info(const Mc_Stack *mc_stack) VQ_NOEXCEPT;

/* Dump file, native byte order: uint64 byte size n, int32 kind, width, height, depth, nchannel,
   4 zero bytes, then the n voxel bytes. Save returns 0, or 1 when the file cannot be opened or
   written (mode "w+"). Load (mode "r") returns a record from the free list or a new one (label
   "LOAD_OBJECT(Mc_Stack)"); null when the file cannot be opened, and, beyond the plain format,
   also when it is not a whole dump: n must equal kind*width*height*depth*nchannel with a kind of
   1, 2, 3, 4 or 8 and no negative size, and the file must be exactly 32 + n bytes long. */
VQ_API int Save_Mc_Stack(const Mc_Stack *mc_stack, const char *path) VQ_NOEXCEPT;
VQ_API Mc_Stack *Load_Mc_Stack(const char *path) VQ_NOEXCEPT;

/* ---- Channels and views ------------------------------------------------------------------- */

/* A Stack view of channel chan: the record's kind and size, a null text and the channel's first
   byte as array (null when chan is not a channel of the record). */
VQ_API Stack Mc_Stack_Channel(const Mc_Stack *mc_stack, int chan) VQ_NOEXCEPT;

/* Copies Stack_Array_Bsize(stack) bytes of the stack into channel chan. A channel that the record
   does not have is the fatal ERROR_DATA_VALUE; a stack of more bytes than a channel holds is the
   fatal ERROR_DATA_COMPTB (the next channel, or the end of the buffer, would be overrun). */
VQ_API void Mc_Stack_Copy_Channel(Mc_Stack *mc_stack, int chan, const Stack *stack) VQ_NOEXCEPT;

/* A new record with a's kind and size and a->nchannel + b->nchannel channels: a's, then b's.
   A b of another kind or size is the fatal ERROR_DATA_COMPTB. */
VQ_API Mc_Stack *Combine_Mc_Stack(const Mc_Stack *a, const Mc_Stack *b) VQ_NOEXCEPT;

/* ---- Whole-record operations, channel by channel ------------------------------------------

   `out` null asks for a new record; a given one must have the kind and size that the result
   needs, else the fatal ERROR_DATA_COMPTB. */

/* Converts a GREY16 record of at most three channels in place to GREY: per channel a map from
   v - min to 8 bits, the results written from the start of the buffer channel after channel (the
   buffer keeps its size). Option 1: linear, map[j] = (j*500/(L - 1) + 1)/2 with L = max - min + 1
   (the maximum goes to 250); option 2: q = Int_Histogram_Quantile(histogram, 0.9999) - min,
   map[j] = (j*500/q + 1)/2 for j <= q and 255 above; option 3: Int_Histogram_Equal_Info_Map with
   256 levels. Another kind, more than three channels or another option is the fatal
   ERROR_DATA_TYPE. Beyond the plain formulas, which divide by zero there: option 1 maps a
   constant channel to 0, option 2 with q = 0 maps the values at most q to 0 and the others to
   255. */
VQ_API void Mc_Stack_Grey16_To_8(Mc_Stack *mc_stack, int option) VQ_NOEXCEPT;

/* Block means over (wintv+1) x (hintv+1) x (dintv+1) voxels through Downsample_Stack_Mean: the
   result has ceil(size/(interval + 1)) voxels per axis. out may be the record itself, whose
   channels then end up packed at the new channel size (the buffer keeps its capacity). */
VQ_API Mc_Stack *Mc_Stack_Downsample_Mean(Mc_Stack *mc_stack, int wintv, int hintv, int dintv,
                                          Mc_Stack *out) VQ_NOEXCEPT;

/* Every channel enlarged with Upsample_Stack into width*(wintv + 1) x height*(hintv + 1) x
   depth*(dintv + 1). out must not be the record itself (fatal ERROR_DATA_COMPTB). */
VQ_API Mc_Stack *Mc_Stack_Upsample(const Mc_Stack *mc_stack, int wintv, int hintv, int dintv,
                                   Mc_Stack *out) VQ_NOEXCEPT;

/* A new record of depth 1 holding per channel the largest value over z of each voxel (COLOR per
   component; a value replaces the current one only when larger, so a NaN in plane 0 stays).
   Kinds 1, 2, 3, 4, 8; any other is the fatal ERROR_DATA_TYPE. */
VQ_API Mc_Stack *Mc_Stack_Mip(const Mc_Stack *mc_stack) VQ_NOEXCEPT;

/* Each value becomes 1 when low <= v <= high, else 0 (NaN gives 0). GREY, GREY16, FLOAT32,
   FLOAT64; any other kind writes "Unsuppoted stack kind: GREY, GREY16, FLOAT32, FLOAT64 only\n"
   to standard error and changes nothing. */
VQ_API void Mc_Stack_Binarize(Mc_Stack *mc_stack, double low, double high) VQ_NOEXCEPT;

/* Each channel mirrored along y (Flip_Stack_Y); out may be the record itself. */
VQ_API Mc_Stack *Mc_Stack_Flip_Y(const Mc_Stack *mc_stack, Mc_Stack *out) VQ_NOEXCEPT;

/* Each channel masked by the one stack mask (Stack_Mask); out may be the record itself. */
VQ_API Mc_Stack *Mc_Stack_Mask(const Mc_Stack *mc_stack, const Stack *mask, Mc_Stack *out) VQ_NOEXCEPT;

/* Every channel zeroed. */
VQ_API void Mc_Stack_Set_Zero(Mc_Stack *mc_stack) VQ_NOEXCEPT;

/* Merges n records placed at integer offsets (offsets[i] = {x, y, z}): channel j of the result is
   Stack_Merge_M of the channel-j views of all records with the option (STACK_MERGE_OVERWRITE,
   _MAX, _MEAN), for the first record's channels. A new record; null for n < 1 or a first record
   without channels. A record with fewer channels than the first is the fatal ERROR_DATA_COMPTB
   (its channel would not exist); records of different kinds the fatal ERROR_DATA_TYPE. */
VQ_API Mc_Stack *Mc_Stack_Merge(Mc_Stack **stacks, int n, int **offsets, int option) VQ_NOEXCEPT;

/* Assembles one record from n stack files, tiles of a larger volume: file i (read through the
   format dispatch, Read_Mc_Stack) is placed at offsets[i] = {x, y, z} relative to the per-axis
   minimum offset, channel by channel with Stack_Merge_M and the option. ds, when not NULL, holds
   downsampling factors per axis: each tile is reduced to ceil(size/ds) voxels by block means
   (Mc_Stack_Downsample_Mean) before it is placed, offsets staying as given. The result's size per
   axis is the largest (offset - minimum offset) + size, voxels no tile covers are 0, and its kind
   and channel count are the first file's. A new record (Kill_Mc_Stack); NULL for n < 1.
   Beyond the plain rules: a ds entry below 1, a file that does not exist or does not read, a tile
   whose kind differs from the first file's or whose voxels differ in size from what Stack_Size_F
   answered for it give NULL after "%s: %s\n" with "Mc_Stack_Merge_F" and the reason on standard
   error, with nothing leaked (a size query or a reader that ends the process still does); a
   result wider than an int on some axis is the fatal ERROR_DATA_VALUE. */
VQ_API Mc_Stack *Mc_Stack_Merge_F(const char *const *paths, int n, int **offsets, int option,
                                  const int *ds) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
