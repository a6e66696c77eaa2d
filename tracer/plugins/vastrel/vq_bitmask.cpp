/*
 * Reads and writes single flags in a 32-bit mask and converts between masks and lists of bit
 * numbers. The single-bit functions check the range, and the list builder and the printer go
 * through them.
 */
#include "vq_bitmask.h"

#include <cstdio>

namespace {

constexpr int mask_bits = 32;

// Keeps the shifts defined: shifting a 32-bit value by 32 or more, or by a negative count, is
// undefined.
bool valid_bit(int bit) { return bit >= 0 && bit < mask_bits; }

}  // namespace

extern "C" void Bitmask_Set_Bit(int bit, int value, Bitmask_t *mask) noexcept
{
  if (!valid_bit(bit)) {
    return;
  }
  const Bitmask_t flag = Bitmask_t{1} << bit;
  if (value == 1) {
    *mask |= flag;
  } else {
    *mask &= ~flag;
  }
}

extern "C" int Bitmask_Get_Bit(Bitmask_t mask, int bit) noexcept
{
  if (!valid_bit(bit)) {
    return 0;
  }
  return (mask >> bit) & 1u;
}

extern "C" int Bitmask_To_Index(Bitmask_t mask, int length, int *index) noexcept
{
  const int nbit = length < mask_bits ? length : mask_bits;
  int count = 0;
  // For mask binary 1011 and length 3 this writes 0 and 1 and returns 2; bit 3 is not reached.
  for (int i = 0; i < nbit; ++i) {
    if (mask & 1u) {
      index[count++] = i;
    }
    mask >>= 1;
  }
  return count;
}

extern "C" Bitmask_t Index_To_Bitmask(const int *index, int length) noexcept
{
  Bitmask_t mask = 0;
  for (int i = 0; i < length; ++i) {
    Bitmask_Set_Bit(index[i], 1, &mask);
  }
  return mask;
}

extern "C" void Print_Bitmask(Bitmask_t mask) noexcept
{
  for (int bit = mask_bits - 1; bit >= 0; --bit) {
    printf("%d", Bitmask_Get_Bit(mask, bit));
  }
  printf("\n");
}
