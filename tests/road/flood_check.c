/* The threshold stage of vastrel-trace over a lit field whose foreground is one piece as large as
   the stack (a threshold given far under the background), run with single allocations capped
   well under 8 bytes a voxel (the test's ASAN_OPTIONS): the search for specks keeps the front of
   its flood, not every voxel of the piece. The mask is then the whole stack. Exits 1 when a case
   differs. */
#include <stdio.h>
#include <stdlib.h>

#include "trace.h"

#define W 96
#define H 96
#define D 64

int main(void)
{
  int failures = 0;
  const int kinds[] = {GREY, GREY16};
  for (int k = 0; k < 2; ++k) {
    Stack *signal = Make_Stack(kinds[k], W, H, D);
    unsigned long state = 12345;
    for (size_t i = 0; i < (size_t)W * H * D; ++i) {
      state = state * 6364136223846793005UL + 1442695040888963407UL;
      const int v = 10 + (int)(state >> 60) % 11;
      if (kinds[k] == GREY) {
        signal->array[i] = (vq_uint8)v;
      } else {
        ((vq_uint16 *)signal->array)[i] = (vq_uint16)(100 + v);
      }
    }
    int used = -1;
    Stack *mask = foreground_mask_levelled(signal, 0, &used);
    size_t lit = 0;
    for (size_t i = 0; i < (size_t)W * H * D; ++i) {
      lit += mask->array[i] != 0;
    }
    if (used != 0 || lit != (size_t)W * H * D) {
      printf("kind %d: threshold %d, %zu of %d voxels in the mask  <-- FAILED\n", kinds[k], used, lit, W * H * D);
      ++failures;
    }
    Kill_Stack(mask);
    Kill_Stack(signal);
  }
  return failures > 0;
}
