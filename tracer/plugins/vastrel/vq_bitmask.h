/* 32-bit flag sets: bit i of a Bitmask_t stands for member i of some enumeration. Bit numbers
   run from 0 (least significant) to 31; a bit number outside that range is ignored by every
   operation here (setting it changes nothing, reading it gives 0). */
#ifndef VQ_BITMASK_H
#define VQ_BITMASK_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef vq_uint32 Bitmask_t;

/* Sets bit number bit of *mask when value is 1 and clears it for any other value. */
VQ_API void Bitmask_Set_Bit(int bit, int value, Bitmask_t *mask) VQ_NOEXCEPT;

/* 1 when bit number bit of mask is set, else 0. */
VQ_API int Bitmask_Get_Bit(Bitmask_t mask, int bit) VQ_NOEXCEPT;

/* Writes the numbers of the set bits among bits 0 to min(length, 32) - 1 into index, ascending,
   and returns how many were written; index needs room for that many. A length of 0 or less
   writes nothing and returns 0. */
VQ_API int Bitmask_To_Index(Bitmask_t mask, int length, int *index) VQ_NOEXCEPT;

/* The mask with exactly the bits index[0] .. index[length - 1] set (repeats allowed); the empty
   mask for a length of 0 or less. */
VQ_API Bitmask_t Index_To_Bitmask(const int *index, int length) VQ_NOEXCEPT;

/* Prints the 32 bits to standard output as digits 0 and 1, bit 31 first, then a newline. */
VQ_API void Print_Bitmask(Bitmask_t mask) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
