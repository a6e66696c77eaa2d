/* Views and conversions between Stack and Mc_Stack.

   Views are plain records returned by value that share the other object's buffer and own
   nothing: they must never be released, packed or given a text. */
#ifndef VQ_IMAGE_TRANS_H
#define VQ_IMAGE_TRANS_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_mc_stack.h"

VQ_EXTERN_C_BEGIN

/* A Stack view of channel `channel`: kind and size of the record, a null text, the channel's first
   byte as array. The channel is not tested (see Mc_Stack_Channel for the tested form). */
VQ_API Stack Stack_View_Mc_Stack(const Mc_Stack *mc_stack, int channel) VQ_NOEXCEPT;

/* An Mc_Stack view of a stack: its kind, size and array, one channel. */
VQ_API Mc_Stack Mc_Stack_View_Stack(const Stack *stack) VQ_NOEXCEPT;

/* Turns a pooled stack into a one-channel record of its kind and size that takes over its voxel
   buffer; the stack record is killed. Returns the new record (Kill_Mc_Stack). */
VQ_API Mc_Stack *Mc_Stack_Rewrap_Stack(Stack *stack) VQ_NOEXCEPT;

/* A COLOR stack becomes a three-channel GREY record (red, green, blue planes), any other stack a
   one-channel record of its kind. Into mc_stack, which must then have exactly that kind, size and
   channel count (else the fatal ERROR_DATA_COMPTB), or a new record (Make_Mc_Stack) when it is
   null; returns it. A record sharing the stack's buffer (Mc_Stack_View_Stack) is left as it is. */
VQ_API Mc_Stack *Stack_To_Mc_Stack(const Stack *stack, Mc_Stack *mc_stack) VQ_NOEXCEPT;

/* Reduces the channels to one stack of `kind` (-1: the record's kind), into `stack`, which must
   then have that kind and the record's size (else the fatal ERROR_DATA_COMPTB), or a new one
   (Make_Stack) when it is null; returns it.
   - Same kind: each value the mean of the channels' values in double precision, clamped to 0..255
     for GREY and COLOR (per component) and to 0..65535 for GREY16, then truncated; FLOAT32 and
     FLOAT64 unclamped. One channel is copied unchanged.
   - Another kind but COLOR: that mean in the record's kind, converted with Translate_Stack.
   - COLOR from three GREY channels: red, green, blue interleaved. From three GREY16 channels:
     per channel, the histogram's count of each value min + j (j >= 1) weighted by j (saturating at
     2147483647), an equal-information map of 256 levels (Int_Histogram_Equal_Info_Map) of it, and
     each component map[v - min].
   COLOR from any other kind or channel count, and a record kind other than 1, 2, 3, 4, 8, are the
   fatal ERROR_DATA_TYPE. Beyond the plain rule, a one-channel record is copied unchanged only
   into its own kind: into another kind it follows the rules above, where the plain copy would
   read or fill the wrong number of bytes. */
VQ_API Stack *Mc_Stack_To_Stack(const Mc_Stack *mc_stack, int kind, Stack *stack) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
