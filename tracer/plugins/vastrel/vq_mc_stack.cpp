/*
 * Creates, copies, converts and merges multichannel image stacks, whose channels lie one after
 * another in a single array. Records come from mc_stack_pool, while voxel work is mostly handed to
 * single-channel Stack routines through channel_view, which yields a Stack pointing into the
 * record's own array. Operations with an out parameter work out the result's shape first, then let
 * result_record allocate it or check the one passed in. Broken preconditions such as a bad kind or
 * shape go to vq_error, which ends the process, so the code after such a check relies on it having
 * held; the file merge instead reports unusable tiles on stderr and returns null.
 */
#include "vq_mc_stack.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vq_image_array.h"
#include "vq_image_io.h"
#include "vq_int_histogram.h"
#include "vq_stack_attribute.h"
#include "vq_stack_lib.h"
#include "vq_utilities.h"
#include "vqp_mc_stack.hpp"
#include "vqp_voxel_kind.hpp"

using vq::channel_bytes;
using vq::channel_view;
using vq::mc_stack_pool;

namespace vq {

// Kind and sizes are checked before anything is allocated, since the byte count from
// mc_stack_bytes drives both the allocation and the clearing. The voxels start at zero, which
// Mc_Stack_Mip relies on for an empty depth. The buffer then passes to the pool record, so it is
// released with the record and not separately.
Mc_Stack *make_mc_stack(int kind, int width, int height, int depth, int nchannel, const char *label) noexcept
{
  if (!is_voxel_kind(kind)) {
    vq_error(ERROR_DATA_TYPE);
  }
  size_t bytes = 0;
  if (!mc_stack_bytes(kind, width, height, depth, nchannel, &bytes)) {
    vq_error(ERROR_DATA_VALUE);
  }
  void *buffer = Guarded_Malloc(bytes, label);
  memset(buffer, 0, bytes);
  Mc_Stack *mc = mc_stack_pool::adopt(buffer, bytes, label);
  mc->kind = kind;
  mc->width = width;
  mc->height = height;
  mc->depth = depth;
  mc->nchannel = nchannel;
  return mc;
}

}  // namespace vq

namespace {

// Kind, three sizes and channel count together fix the layout of the array, so two records that
// agree here have channel views that match voxel for voxel.
bool same_shape(const Mc_Stack *a, const Mc_Stack *b)
{
  return a->kind == b->kind && a->width == b->width && a->height == b->height && a->depth == b->depth &&
         a->nchannel == b->nchannel;
}

// out as the result of the shape of `like` with its sizes replaced: a new record when null,
// otherwise it must have that shape.
Mc_Stack *result_record(Mc_Stack *out, const Mc_Stack &like, const char *label)
{
  if (out == nullptr) {
    return vq::make_mc_stack(like.kind, like.width, like.height, like.depth, like.nchannel, label);
  }
  // A record supplied by the caller is never resized or reallocated; a mismatch in a single field
  // ends the process before a voxel is written.
  if (!same_shape(out, &like)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  return out;
}

// Applies op(input view, output view) to each channel.
template <typename Op>
void per_channel(const Mc_Stack *in, Mc_Stack *out, Op op)
{
  // The views are locals that borrow the records' arrays, so op's writes through dst land in out.
  // The count comes from in, hence out must have at least as many channels, which result_record
  // ensures for its callers here.
  for (int c = 0; c < in->nchannel; ++c) {
    Stack src = channel_view(in, c);
    Stack dst = channel_view(out, c);
    op(&src, &dst);
  }
}

// New length of one axis for a given number of skipped voxels. Going down rounds up, so a partial
// last block still gives a voxel: size 10 with interval 2 has step 3 and yields (10 + 2) / 3 = 4.
// Going up yields 10 * 3 = 30.
int resized(int size, int interval, bool down)
{
  // An interval of -1 would make the step 0 and the division below fail.
  if (interval < 0) {
    vq_error(ERROR_DATA_VALUE);
  }
  // 64-bit arithmetic keeps interval + 1 and size * step from overflowing before the comparison
  // with INT_MAX.
  const int64_t step = static_cast<int64_t>(interval) + 1;
  const int64_t n = down ? (size + step - 1) / step : size * step;
  if (n > INT_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  return static_cast<int>(n);
}

// The 8-bit map of one GREY16 channel, *entries levels indexed by v - *lo; null for an empty
// channel.
int *grey16_map(const uint16_t *values, size_t n, int option, int *lo, size_t *entries)
{
  if (n == 0) {
    return nullptr;
  }
  // Option 1 stretches the channel's minimum to maximum, option 2 stretches up to the 0.9999
  // quantile and saturates the rest, and option 3 uses the histogram's equalising map. The caller
  // frees the returned map.
  if (option == 1) {
    // The values of the first minimum and maximum (Image_Array_Minmax_Index), in a pass that
    // vectorises.
    uint16_t least = values[0], most = values[0];
    for (size_t i = 1; i < n; ++i) {
      least = values[i] < least ? values[i] : least;
      most = values[i] > most ? values[i] : most;
    }
    *lo = least;
    const int64_t span = static_cast<int64_t>(most) - *lo;
    *entries = static_cast<size_t>(span) + 1;
    int *map = static_cast<int *>(Guarded_Malloc(sizeof(int) * static_cast<size_t>(span + 1), "Mc_Stack_Grey16_To_8"));
    for (int64_t j = 0; j <= span; ++j) {
      // Computes j * 250 / span rounded to nearest in integers, so the maximum becomes 250, not
      // 255. With span 1000, j = 500 gives (250 + 1) / 2 = 125. A constant channel has span 0 and
      // maps to 0 instead of dividing by it.
      map[j] = span == 0 ? 0 : static_cast<int>((j * 500 / span + 1) / 2);
    }
    return map;
  }
  // As used here, hist[0] is the number of levels and hist[1] the lowest value, so level j stands
  // for the value hist[1] + j.
  int *hist = Image_Array_Hist(values, GREY16, n, nullptr);
  *lo = hist[1];
  *entries = static_cast<size_t>(hist[0]);
  int *map = nullptr;
  if (option == 2) {
    const int64_t q = static_cast<int64_t>(Int_Histogram_Quantile(hist, 0.9999)) - *lo;
    map = static_cast<int *>(Guarded_Malloc(sizeof(int) * static_cast<size_t>(hist[0]), "Mc_Stack_Grey16_To_8"));
    for (int64_t j = 0; j < hist[0]; ++j) {
      // Levels up to the quantile spread over 0 to 250 and those above it jump to 255, so a few
      // very bright voxels do not compress the rest. When the quantile equals the lowest value, q
      // is 0: level 0 gives 0 and the others 255.
      map[j] = j > q ? 255 : (q == 0 ? 0 : static_cast<int>((j * 500 / q + 1) / 2));
    }
  } else {
    map = Int_Histogram_Equal_Info_Map(hist, 256, nullptr);
  }
  free(hist);
  return map;
}

}  // namespace

extern "C" Mc_Stack *Make_Mc_Stack(int kind, int width, int height, int depth, int nchannel) noexcept
{
  return vq::make_mc_stack(kind, width, height, depth, nchannel, "Make_Mc_Stack");
}

// Applies the same checks as make_mc_stack but adopts a null buffer, giving a record with a shape
// and no voxels. An array has to be attached before anything reads or writes through its channel
// views.
extern "C" Mc_Stack *Mc_Stack_Frame(int kind, int width, int height, int depth, int nchannel) noexcept
{
  if (!vq::is_voxel_kind(kind)) {
    vq_error(ERROR_DATA_TYPE);
  }
  size_t bytes = 0;
  if (!vq::mc_stack_bytes(kind, width, height, depth, nchannel, &bytes)) {
    vq_error(ERROR_DATA_VALUE);
  }
  Mc_Stack *mc = mc_stack_pool::adopt(nullptr, bytes, vq::mc_stack_pool_policy::new_label);
  mc->kind = kind;
  mc->width = width;
  mc->height = height;
  mc->depth = depth;
  mc->nchannel = nchannel;
  return mc;
}

extern "C" Mc_Stack *New_Mc_Stack(void) noexcept { return mc_stack_pool::fresh(); }

// A record that still holds an array is left untouched, so the defaults cannot overwrite the
// pointer and lose the buffer.
extern "C" void Default_Mc_Stack(Mc_Stack *mc_stack) noexcept
{
  if (mc_stack->array == nullptr) {
    vq::mc_stack_pool_policy::set_default(mc_stack);
  }
}

extern "C" void Set_Mc_Stack_Asize(Mc_Stack *mc_stack, size_t asize) noexcept { mc_stack_pool::set_asize(mc_stack, asize); }
extern "C" Mc_Stack *Copy_Mc_Stack(const Mc_Stack *mc_stack) noexcept { return mc_stack_pool::copy(mc_stack); }
extern "C" void Pack_Mc_Stack(Mc_Stack *mc_stack) noexcept { mc_stack_pool::pack(mc_stack); }
extern "C" void Free_Mc_Stack(Mc_Stack *mc_stack) noexcept { mc_stack_pool::release(mc_stack); }
extern "C" void Kill_Mc_Stack(Mc_Stack *mc_stack) noexcept { mc_stack_pool::kill(mc_stack); }
extern "C" int Mc_Stack_Usage(void) noexcept { return mc_stack_pool::usage(); }
extern "C" size_t Mc_Stack_Asize(size_t size) noexcept { return size; }

extern "C" size_t Mc_Stack_Voxel_Number(const Mc_Stack *mc_stack) noexcept
{
  // Each size is widened before multiplying, so the product is not formed in int, where large
  // stacks would overflow.
  return static_cast<size_t>(mc_stack->width) * static_cast<size_t>(mc_stack->height) *
         static_cast<size_t>(mc_stack->depth);
}

extern "C" void Print_Mc_Stack_Info(const Mc_Stack *mc_stack) noexcept
{
  if (mc_stack == nullptr) {
    printf("Null stack\n");
    return;
  }
  printf("Multichannel stack: \n");
  printf("%d channels, %d bytes/pixel\n", mc_stack->nchannel, mc_stack->kind);
  printf("Plane size: %d x %d x %d\n", mc_stack->width, mc_stack->height, mc_stack->depth);
}

extern "C" int Save_Mc_Stack(const Mc_Stack *mc_stack, const char *path) noexcept
{
  return mc_stack_pool::save(mc_stack, path);
}
extern "C" Mc_Stack *Load_Mc_Stack(const char *path) noexcept { return mc_stack_pool::load(path); }

// The result borrows mc_stack's array and must not be freed or outlive it. For a channel out of
// range it keeps the kind and sizes but has a null array, which is what callers have to test.
extern "C" Stack Mc_Stack_Channel(const Mc_Stack *mc_stack, int chan) noexcept
{
  Stack view = channel_view(mc_stack, 0);
  if (chan < 0 || chan >= mc_stack->nchannel) {
    view.array = nullptr;
  } else {
    view = channel_view(mc_stack, chan);
  }
  return view;
}

extern "C" void Mc_Stack_Copy_Channel(Mc_Stack *mc_stack, int chan, const Stack *stack) noexcept
{
  if (chan < 0 || chan >= mc_stack->nchannel) {
    vq_error(ERROR_DATA_VALUE);
  }
  const size_t bytes = Stack_Array_Bsize(stack);
  // Only the byte count is compared, not kind or sizes. A smaller stack overwrites the front of
  // the channel and leaves the remainder as it was.
  if (bytes > channel_bytes(mc_stack)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  if (bytes > 0) {
    memcpy(channel_view(mc_stack, chan).array, stack->array, bytes);
  }
}

extern "C" Mc_Stack *Combine_Mc_Stack(const Mc_Stack *a, const Mc_Stack *b) noexcept
{
  if (a->kind != b->kind || a->width != b->width || a->height != b->height || a->depth != b->depth) {
    vq_error(ERROR_DATA_COMPTB);
  }
  Mc_Stack *mc = vq::make_mc_stack(a->kind, a->width, a->height, a->depth, a->nchannel + b->nchannel,
                                   "Combine_Mc_Stack");
  // Channels are contiguous, so two block copies suffice: a's channels keep their indices and b's
  // follow. With two channels in a, b's channel 0 becomes channel 2.
  const size_t abytes = channel_bytes(a) * static_cast<size_t>(a->nchannel);
  const size_t bbytes = channel_bytes(b) * static_cast<size_t>(b->nchannel);
  if (abytes > 0) {
    memcpy(mc->array, a->array, abytes);
  }
  if (bbytes > 0) {
    memcpy(mc->array + abytes, b->array, bbytes);
  }
  return mc;
}

// Converts within the existing buffer, which is not shrunk. Each channel gets its own map, so the
// same 16-bit value may end up at different levels in different channels.
extern "C" void Mc_Stack_Grey16_To_8(Mc_Stack *mc_stack, int option) noexcept
{
  if (mc_stack->kind != GREY16 || mc_stack->nchannel > 3 || option < 1 || option > 3) {
    vq_error(ERROR_DATA_TYPE);
  }
  const size_t n = Mc_Stack_Voxel_Number(mc_stack);
  const auto *in = reinterpret_cast<const uint16_t *>(mc_stack->array);
  uint8_t *out = mc_stack->array;
  for (int c = 0; c < mc_stack->nchannel; ++c) {
    // The input offset counts 16-bit values and the output offset bytes. With n = 100, channel 1
    // is read from byte 200 but written from byte 100, so earlier output has not touched the input
    // this channel's map is built from.
    const uint16_t *src = in + static_cast<size_t>(c) * n;
    int lo = 0;
    size_t entries = 0;
    int *map = grey16_map(src, n, option, &lo, &entries);
    if (map == nullptr) {
      continue;
    }
    // Levels are 0..255: a byte table stays in cache where the int map might not.
    uint8_t *level = static_cast<uint8_t *>(Guarded_Malloc(entries, "Mc_Stack_Grey16_To_8"));
    for (size_t j = 0; j < entries; ++j) {
      level[j] = static_cast<uint8_t>(map[j]);
    }
    free(map);
    // Output byte c*n + i lies at or before the input value c*n + i it replaces, which has been
    // read by then: the conversion runs forward in place.
    uint8_t *dst = out + static_cast<size_t>(c) * n;
    for (size_t i = 0; i < n; ++i) {
      dst[i] = level[src[i] - lo];
    }
    free(level);
  }
  // Changed only after the loop; from here on the channel views are laid out with one byte per
  // voxel.
  mc_stack->kind = GREY;
}

extern "C" Mc_Stack *Mc_Stack_Downsample_Mean(Mc_Stack *mc_stack, int wintv, int hintv, int dintv,
                                              Mc_Stack *out) noexcept
{
  // The copy shares the array pointer, so in the in-place case views taken from shape address the
  // packed output positions inside the original buffer.
  Mc_Stack shape = *mc_stack;
  shape.width = resized(mc_stack->width, wintv, true);
  shape.height = resized(mc_stack->height, hintv, true);
  shape.depth = resized(mc_stack->depth, dintv, true);
  if (out == mc_stack) {
    // The channels are packed from the first on: output channel c starts at or before input
    // channel c, as Downsample_Stack_Mean allows.
    for (int c = 0; c < mc_stack->nchannel; ++c) {
      Stack src = channel_view(mc_stack, c);
      Stack dst = channel_view(&shape, c);
      Downsample_Stack_Mean(&src, wintv, hintv, dintv, &dst);
    }
    // The old sizes must stay until the loop ends, because channel_view finds each input channel's
    // start from them.
    mc_stack->width = shape.width;
    mc_stack->height = shape.height;
    mc_stack->depth = shape.depth;
    return mc_stack;
  }
  out = result_record(out, shape, "Mc_Stack_Downsample_Mean");
  per_channel(mc_stack, out,
              [&](Stack *src, Stack *dst) { Downsample_Stack_Mean(src, wintv, hintv, dintv, dst); });
  return out;
}

extern "C" Mc_Stack *Mc_Stack_Upsample(const Mc_Stack *mc_stack, int wintv, int hintv, int dintv,
                                       Mc_Stack *out) noexcept
{
  // Enlarged output would overrun the source buffer and overwrite voxels not yet read, so in-place
  // use is refused.
  if (out == mc_stack) {
    vq_error(ERROR_DATA_COMPTB);
  }
  Mc_Stack shape = *mc_stack;
  shape.width = resized(mc_stack->width, wintv, false);
  shape.height = resized(mc_stack->height, hintv, false);
  shape.depth = resized(mc_stack->depth, dintv, false);
  out = result_record(out, shape, "Mc_Stack_Upsample");
  per_channel(mc_stack, out, [&](Stack *src, Stack *dst) { Upsample_Stack(src, wintv, hintv, dintv, dst); });
  return out;
}

extern "C" Mc_Stack *Mc_Stack_Mip(const Mc_Stack *mc_stack) noexcept
{
  if (!vq::is_voxel_kind(mc_stack->kind)) {
    vq_error(ERROR_DATA_TYPE);
  }
  Mc_Stack *out = vq::make_mc_stack(mc_stack->kind, mc_stack->width, mc_stack->height, 1, mc_stack->nchannel,
                                    "Mc_Stack_Mip");
  // Without a first plane the copy below would read beyond the array; the result stays all zero.
  if (mc_stack->depth <= 0) {
    return out;
  }
  const size_t plane = static_cast<size_t>(mc_stack->width) * static_cast<size_t>(mc_stack->height);
  const size_t depth = static_cast<size_t>(mc_stack->depth);
  // COLOR compares its components one by one, as bytes.
  const int kind = mc_stack->kind == COLOR ? GREY : mc_stack->kind;
  const size_t values = mc_stack->kind == COLOR ? plane * 3 : plane;
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(kind, [&]<typename T>() {
    for (int c = 0; c < mc_stack->nchannel; ++c) {
      const T *src = reinterpret_cast<const T *>(channel_view(mc_stack, c).array);
      T *dst = reinterpret_cast<T *>(channel_view(out, c).array);
      // Starting from plane 0 rather than from the zeroed output keeps maxima right for negative
      // float values. A NaN in a later plane is never taken, while one in the first plane stays,
      // as comparisons with NaN are false.
      memcpy(dst, src, values * sizeof(T));
      for (size_t z = 1; z < depth; ++z) {
        const T *p = src + z * values;
        for (size_t i = 0; i < values; ++i) {
          if (p[i] > dst[i]) {
            dst[i] = p[i];
          }
        }
      }
    }
  });
  return out;
}

// Both bounds are inclusive, and the results are 1 and 0 in the stack's own kind. NaN gives 0, as
// does every voxel when low exceeds high. Other kinds print a message and leave the stack
// unchanged.
extern "C" void Mc_Stack_Binarize(Mc_Stack *mc_stack, double low, double high) noexcept
{
  const size_t n = Mc_Stack_Voxel_Number(mc_stack) * static_cast<size_t>(mc_stack->nchannel > 0 ? mc_stack->nchannel : 0);
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(
      mc_stack->kind,
      [&]<typename T>() {
        T *a = reinterpret_cast<T *>(mc_stack->array);
        for (size_t i = 0; i < n; ++i) {
          const double v = static_cast<double>(a[i]);
          a[i] = (low <= v && v <= high) ? T(1) : T(0);
        }
      },
      [] { fprintf(stderr, "%s: %s\n", "Unsuppoted stack kind", "GREY, GREY16, FLOAT32, FLOAT64 only"); });
}

extern "C" Mc_Stack *Mc_Stack_Flip_Y(const Mc_Stack *mc_stack, Mc_Stack *out) noexcept
{
  out = result_record(out, *mc_stack, "Mc_Stack_Flip_Y");
  per_channel(mc_stack, out, [](Stack *src, Stack *dst) { Flip_Stack_Y(src, dst); });
  return out;
}

extern "C" Mc_Stack *Mc_Stack_Mask(const Mc_Stack *mc_stack, const Stack *mask, Mc_Stack *out) noexcept
{
  out = result_record(out, *mc_stack, "Mc_Stack_Mask");
  per_channel(mc_stack, out, [&](Stack *src, Stack *dst) { Stack_Mask(src, mask, dst); });
  return out;
}

extern "C" void Mc_Stack_Set_Zero(Mc_Stack *mc_stack) noexcept
{
  for (int c = 0; c < mc_stack->nchannel; ++c) {
    Stack view = channel_view(mc_stack, c);
    Zero_Stack(&view);
  }
}

// Merges channel by channel through borrowed views, without copying the inputs. The first stack
// sets the channel count; extra channels in later stacks are ignored, and fewer end the process.
extern "C" Mc_Stack *Mc_Stack_Merge(Mc_Stack **stacks, int n, int **offsets, int option) noexcept
{
  if (n < 1) {
    return nullptr;
  }
  const int nchannel = stacks[0]->nchannel;
  for (int i = 1; i < n; ++i) {
    if (stacks[i]->nchannel < nchannel) {
      vq_error(ERROR_DATA_COMPTB);
    }
  }
  Stack *views = static_cast<Stack *>(Guarded_Malloc(sizeof(Stack) * static_cast<size_t>(n), "Mc_Stack_Merge"));
  Stack **list = static_cast<Stack **>(Guarded_Malloc(sizeof(Stack *) * static_cast<size_t>(n), "Mc_Stack_Merge"));
  Mc_Stack *out = nullptr;
  for (int j = 0; j < nchannel; ++j) {
    for (int i = 0; i < n; ++i) {
      views[i] = channel_view(stacks[i], j);
      list[i] = &views[i];
    }
    Stack *merged = Stack_Merge_M(list, n, offsets, option, nullptr);
    // The merged size is known only once Stack_Merge_M has produced the first channel, so the
    // output is allocated here. Later channels are copied into that same shape.
    if (out == nullptr) {
      out = vq::make_mc_stack(merged->kind, merged->width, merged->height, merged->depth, nchannel, "Mc_Stack_Merge");
    }
    Mc_Stack_Copy_Channel(out, j, merged);
    Kill_Stack(merged);
  }
  free(list);
  free(views);
  return out;
}

namespace {

Mc_Stack *merge_refused(const char *reason)
{
  fprintf(stderr, "%s: %s\n", "Mc_Stack_Merge_F", reason);
  return nullptr;
}

// Kills the records of one channel's tiles and forgets them.
void kill_tiles(std::vector<Mc_Stack *> &tiles)
{
  // Iterating by reference lets the pointers be reset. After a failure partway through a later
  // channel, tiles not yet reloaded are therefore null and are not killed twice.
  for (Mc_Stack *&t : tiles) {
    if (t != nullptr) {
      Kill_Mc_Stack(t);
      t = nullptr;
    }
  }
}

}  // namespace

// Merges tile files while holding one channel per tile at a time besides the output. Offsets are
// applied to the reduced sizes, so with ds they count voxels after downsampling.
extern "C" Mc_Stack *Mc_Stack_Merge_F(const char *const *paths, int n, int **offsets, int option, const int *ds) noexcept
{
  if (n < 1) {
    return nullptr;
  }
  if (ds != nullptr && (ds[0] < 1 || ds[1] < 1 || ds[2] < 1)) {
    return merge_refused("downsampling factor below 1");
  }
  for (int i = 0; i < n; ++i) {
    if (fexist(paths[i]) == 0) {
      return merge_refused("tile file not found");
    }
  }
  const size_t count = static_cast<size_t>(n);
  // The smallest offset on each axis becomes the origin of the result, so negative offsets work.
  // Being 64-bit, lo also makes the subtraction below 64-bit.
  int64_t lo[3] = {offsets[0][0], offsets[0][1], offsets[0][2]};
  for (size_t i = 1; i < count; ++i) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = offsets[i][a] < lo[a] ? offsets[i][a] : lo[a];
    }
  }
  // Tile sizes as the size queries answer them, reduced by ds; the result box from the shifted ends.
  std::vector<int> sizes(3 * count, 0);
  int64_t extent[3] = {0, 0, 0};
  for (size_t i = 0; i < count; ++i) {
    int *size = &sizes[3 * i];
    Stack_Size_F(paths[i], size);
    for (int a = 0; a < 3; ++a) {
      if (ds != nullptr) {
        // Rounds up exactly as resized does for interval ds - 1, which the later size check
        // depends on: 101 voxels with factor 2 give 51 both ways.
        size[a] = static_cast<int>((static_cast<int64_t>(size[a]) + ds[a] - 1) / ds[a]);
      }
      // End is the last voxel covered on this axis. Two tiles 100 wide at offsets -20 and 60 shift
      // to 0 and 80, end at 99 and 179, and give an extent of 180.
      const int64_t end = offsets[i][a] - lo[a] + size[a] - 1;
      extent[a] = end + 1 > extent[a] ? end + 1 : extent[a];
    }
  }
  if (extent[0] > INT_MAX || extent[1] > INT_MAX || extent[2] > INT_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }

  // Read just for its kind and channel count, and killed before the output is allocated so the two
  // are not in memory together.
  Mc_Stack *first = Read_Mc_Stack(paths[0], -1);
  if (first == nullptr) {
    return merge_refused("tile file cannot be read");
  }
  const int kind = first->kind;
  const int nchannel = first->nchannel;
  Kill_Mc_Stack(first);
  Mc_Stack *out = Make_Mc_Stack(kind, static_cast<int>(extent[0]), static_cast<int>(extent[1]),
                                static_cast<int>(extent[2]), nchannel);

  std::vector<Mc_Stack *> tiles(count, nullptr);
  std::vector<Stack> views(count);
  std::vector<Stack *> list(count);
  for (int c = 0; c < nchannel; ++c) {
    for (size_t i = 0; i < count; ++i) {
      tiles[i] = Read_Mc_Stack(paths[i], c);
      const char *reason = nullptr;
      if (tiles[i] == nullptr || tiles[i]->nchannel < 1) {
        reason = "tile file cannot be read";
      } else {
        if (ds != nullptr) {
          // A factor of ds keeps one voxel per ds, hence an interval of ds - 1. Passing the tile
          // as its own output reduces it in place, so tiles[i] remains the record to kill.
          Mc_Stack_Downsample_Mean(tiles[i], ds[0] - 1, ds[1] - 1, ds[2] - 1, tiles[i]);
        }
        views[i] = Mc_Stack_Channel(tiles[i], 0);
        list[i] = &views[i];
        if (views[i].kind != kind) {
          // The output box was computed from the queried sizes, so a tile that loads with other
          // dimensions might not fit it.
          reason = "tile differs in kind";
        } else if (views[i].width != sizes[3 * i] || views[i].height != sizes[3 * i + 1] ||
                   views[i].depth != sizes[3 * i + 2]) {
          reason = "tile differs from its size";
        }
      }
      if (reason != nullptr) {
        kill_tiles(tiles);
        Kill_Mc_Stack(out);
        return merge_refused(reason);
      }
    }
    Stack target = Mc_Stack_Channel(out, c);
    // The target view makes the merge write straight into out's channel. The tiles can be killed
    // only afterwards, since list points to views that borrow their arrays.
    Stack_Merge_M(list.data(), n, offsets, option, &target);
    kill_tiles(tiles);
  }
  return out;
}
