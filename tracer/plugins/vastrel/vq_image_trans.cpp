/*
 * Converts between Stack, which keeps the three bytes of a COLOR voxel side by side, and Mc_Stack,
 * which keeps one whole plane per channel. The views copy no voxels, and Mc_Stack_Rewrap_Stack
 * moves the buffer across. Stack_To_Mc_Stack splits COLOR into planes, while Mc_Stack_To_Stack
 * checks the request first and then averages, interleaves or equalizes the channels. The helpers
 * do no checking, so kinds and sizes must be settled before they run.
 */
#include "vq_image_trans.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "vq_image_array.h"
#include "vq_int_histogram.h"
#include "vq_stack_attribute.h"
#include "vqp_image_lib.hpp"
#include "vqp_mc_stack.hpp"
#include "vqp_voxel_kind.hpp"

using vq::channel_view;

namespace {

// Kind and channel count are not compared; callers test those themselves.
bool same_size(const Stack *s, const Mc_Stack *mc)
{
  return s->width == mc->width && s->height == mc->height && s->depth == mc->depth;
}

// The mean over the channels of each value into out (the record's kind), clamped and truncated
// for the integer kinds. Blocks of values are summed channel by channel, in channel order as a
// value-by-value sum would, so that every pass reads memory in order.
template <typename T>
void channel_mean(const Mc_Stack *mc, T *out, size_t values)
{
  // Keeps the sums in a fixed 16 KB of stack, whatever the image size.
  constexpr size_t block = 2048;
  double sum[block];
  const int nchannel = mc->nchannel;
  const T *in = reinterpret_cast<const T *>(mc->array);
  for (size_t start = 0; start < values; start += block) {
    // The last block may be short: 5000 values run as 2048, 2048 and 904.
    const size_t n = values - start < block ? values - start : block;
    for (size_t i = 0; i < n; ++i) {
      sum[i] = 0.0;
    }
    for (int c = 0; c < nchannel; ++c) {
      // Planes follow each other without gaps, so channel c starts c * values elements in.
      const T *src = in + static_cast<size_t>(c) * values + start;
      for (size_t i = 0; i < n; ++i) {
        sum[i] += static_cast<double>(src[i]);
      }
    }
    for (size_t i = 0; i < n; ++i) {
      // A record without channels gives zeros instead of a division by zero.
      const double mean = nchannel > 0 ? sum[i] / nchannel : 0.0;
      if constexpr (std::is_integral_v<T>) {
        constexpr double top = std::numeric_limits<T>::max();
        // Truncation, not rounding: GREY values 10, 20 and 25 have the mean 18.33 and store 18.
        out[start + i] = static_cast<T>(mean < 0.0 ? 0.0 : (mean > top ? top : mean));
      } else {
        out[start + i] = static_cast<T>(mean);
      }
    }
  }
}

// The record's channels reduced into out, a stack of the record's kind and size.
void reduce_same_kind(const Mc_Stack *mc, Stack *out)
{
  const size_t voxels = Mc_Stack_Voxel_Number(mc);
  if (mc->nchannel == 1) {
    // With nothing to copy, memcpy is skipped, so the array pointers are not used.
    if (vq::channel_bytes(mc) > 0) {
      memcpy(out->array, mc->array, vq::channel_bytes(mc));
    }
    return;
  }
  // COLOR averages its components one by one, as bytes.
  const int kind = mc->kind == COLOR ? GREY : mc->kind;
  // Ten COLOR voxels are 30 values, which is also the distance between channel planes in
  // channel_mean.
  const size_t values = mc->kind == COLOR ? voxels * 3 : voxels;
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(
      kind, [&]<typename T>() { channel_mean(mc, reinterpret_cast<T *>(out->array), values); });
}

// Component c of each voxel of out from GREY16 channel c, through an equal-information map of
// value-weighted counts.
void grey16_to_color(const Mc_Stack *mc, Stack *out)
{
  const size_t n = Mc_Stack_Voxel_Number(mc);
  if (n == 0) {
    return;
  }
  for (int c = 0; c < 3; ++c) {
    const auto *v = reinterpret_cast<const uint16_t *>(channel_view(mc, c).array);
    int *hist = Image_Array_Hist(v, GREY16, n, nullptr);
    // The histogram starts with a two-int header: hist[0] is the number of bins and hist[1] the
    // value of the first bin. Counts follow from hist[2].
    int *count = hist + 2;
    // Bin 0 keeps its plain count, since a weight of 0 would erase it. Counts 5, 3, 2 become 5, 3,
    // 4.
    for (int64_t j = 1; j < hist[0]; ++j) {
      // The product is formed in 64 bits so that it can be compared with INT_MAX before it is
      // narrowed.
      const int64_t w = count[j] * j;
      count[j] = w > INT_MAX ? INT_MAX : static_cast<int>(w);
    }
    int *map = Int_Histogram_Equal_Info_Map(hist, 256, nullptr);
    if (map == nullptr) {
      vq_error(ERROR_MALLOC);
    }
    const int lo = hist[1];
    uint8_t *dst = out->array + c;
    for (size_t i = 0; i < n; ++i) {
      // The map is indexed by distance from the smallest value: with lo 100, a voxel of 103 reads
      // map[3].
      dst[3 * i] = static_cast<uint8_t>(map[v[i] - lo]);
    }
    free(map);
    free(hist);
  }
}

}  // namespace

extern "C" Stack Stack_View_Mc_Stack(const Mc_Stack *mc_stack, int channel) noexcept
{
  return channel_view(mc_stack, channel);
}

extern "C" Mc_Stack Mc_Stack_View_Stack(const Stack *stack) noexcept
{
  // The values are matched to the fields of Mc_Stack by position, so reordering that record means
  // reordering this line.
  return Mc_Stack{stack->kind, stack->width, stack->height, stack->depth, 1, stack->array};
}

extern "C" Mc_Stack *Mc_Stack_Rewrap_Stack(Stack *stack) noexcept
{
  // The size is taken while the stack still holds its buffer, before stack_release_array takes it
  // out.
  const size_t bytes = Stack_Array_Bsize(stack);
  Mc_Stack *mc = vq::mc_stack_pool::adopt(vq::stack_release_array(stack), bytes, "Mc_Stack_Rewrap_Stack");
  mc->kind = stack->kind;
  mc->width = stack->width;
  mc->height = stack->height;
  mc->depth = stack->depth;
  mc->nchannel = 1;
  // Must come last, because the fields above are read from the stack; the voxel buffer already
  // belongs to mc.
  Kill_Stack(stack);
  return mc;
}

extern "C" Mc_Stack *Stack_To_Mc_Stack(const Stack *stack, Mc_Stack *mc_stack) noexcept
{
  const bool color = stack->kind == COLOR;
  const int kind = color ? GREY : stack->kind;
  const int nchannel = color ? 3 : 1;
  if (mc_stack == nullptr) {
    mc_stack = vq::make_mc_stack(kind, stack->width, stack->height, stack->depth, nchannel, "Stack_To_Mc_Stack");
  } else if (mc_stack->kind != kind || mc_stack->nchannel != nchannel || !same_size(stack, mc_stack)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  // Nothing has to move when both share one buffer, and memcpy on overlapping memory is undefined.
  if (mc_stack->array == stack->array) {
    return mc_stack;
  }
  const size_t n = Mc_Stack_Voxel_Number(mc_stack);
  if (color) {
    for (int c = 0; c < 3; ++c) {
      uint8_t *dst = channel_view(mc_stack, c).array;
      const uint8_t *src = stack->array + c;
      for (size_t i = 0; i < n; ++i) {
        // Every third byte goes to one plane: R0 G0 B0 R1 G1 B1 becomes R0 R1, G0 G1 and B0 B1.
        dst[i] = src[3 * i];
      }
    }
  } else if (n > 0) {
    // The bytes of one channel are the whole record here, since nchannel is 1.
    memcpy(mc_stack->array, stack->array, vq::channel_bytes(mc_stack));
  }
  return mc_stack;
}

extern "C" Stack *Mc_Stack_To_Stack(const Mc_Stack *mc_stack, int kind, Stack *stack) noexcept
{
  if (!vq::is_voxel_kind(mc_stack->kind)) {
    vq_error(ERROR_DATA_TYPE);
  }
  // Resolved first, so that the checks below compare against a real kind.
  if (kind == -1) {
    kind = mc_stack->kind;
  }
  if (kind == COLOR && mc_stack->kind != COLOR &&
      (mc_stack->nchannel != 3 || (mc_stack->kind != GREY && mc_stack->kind != GREY16))) {
    vq_error(ERROR_DATA_TYPE);
  }
  if (stack != nullptr && (stack->kind != kind || !same_size(stack, mc_stack))) {
    vq_error(ERROR_DATA_COMPTB);
  }
  const int w = mc_stack->width;
  const int h = mc_stack->height;
  const int d = mc_stack->depth;
  // Also takes COLOR to COLOR, so the COLOR branch further down sees only GREY or GREY16 records.
  if (kind == mc_stack->kind) {
    if (stack == nullptr) {
      stack = Make_Stack(kind, w, h, d);
    }
    reduce_same_kind(mc_stack, stack);
    return stack;
  }
  if (kind == COLOR) {
    if (stack == nullptr) {
      stack = Make_Stack(COLOR, w, h, d);
    }
    if (mc_stack->kind == GREY) {
      const size_t n = Mc_Stack_Voxel_Number(mc_stack);
      for (int c = 0; c < 3; ++c) {
        const uint8_t *src = channel_view(mc_stack, c).array;
        for (size_t i = 0; i < n; ++i) {
          stack->array[3 * i + static_cast<size_t>(c)] = src[i];
        }
      }
    } else {
      grey16_to_color(mc_stack, stack);
    }
    return stack;
  }
  // Averaging happens in the record's own kind and the conversion follows on the temporary, which
  // is either returned itself or copied into the caller's stack and killed.
  Stack *mean = Make_Stack(mc_stack->kind, w, h, d);
  reduce_same_kind(mc_stack, mean);
  Translate_Stack(mean, kind, 1);
  if (stack == nullptr) {
    return mean;
  }
  memcpy(stack->array, mean->array, Stack_Array_Bsize(stack));
  Kill_Stack(mean);
  return stack;
}
