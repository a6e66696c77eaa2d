/*
 * Works on voxel stacks held as one flat array with x running fastest, then y, then z: it crops,
 * masks, resamples, merges, scales, draws into and measures them. The kind of a stack names its
 * element type and is also its size in bytes per voxel, so byte lengths are products with kind. A
 * typical operation checks the record with require_kind, gets its result stack from output_stack,
 * and lets with_voxel_kind turn the run-time kind into a template type before the loop starts. Bad
 * arguments go to vq_error, and the code after such a call relies on it not returning.
 */
#include "vq_stack_lib.h"
#include "vq_image_io.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_checked.hpp"
#include "vqp_image_lib.hpp"
#include "vqp_stack_neighbor.hpp"
#include "vqp_voxel_kind.hpp"

namespace {

// Turns a neighbour count into its table. A count without a table ends in vq_error, so callers use
// the reference without a test of their own.
const vq::Neighbor_Table &table_of(int n_nbr)
{
  const vq::Neighbor_Table *t = vq::neighbor_table(n_nbr);
  if (t == nullptr) {
    vq_error(ERROR_DATA_VALUE);
  }
  return *t;
}

// A record cleared by Empty_Stack has kind 0 and is refused here, so it cannot reach the loops
// that take kind as a byte size.
bool valid_kind(int kind)
{
  return kind == GREY || kind == GREY16 || kind == COLOR || kind == FLOAT32 || kind == FLOAT64;
}

// The null test has to come first because the second test reads the record. The two failures raise
// different errors: a null pointer and a wrong data type.
void require_kind(const Stack *stack)
{
  if (stack == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  if (!valid_kind(stack->kind)) {
    vq_error(ERROR_DATA_TYPE);
  }
}

// The product is formed with an overflow check in 64 bits, since three int sizes can exceed size_t
// or even uint64_t. A bad size is an error here, whereas Get_Stack_Size answers 0 for the same
// record.
size_t voxel_count(const Stack *stack)
{
  uint64_t n = 0;
  if (!vq::checked_product(&n, stack->width, stack->height, stack->depth) || n > SIZE_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  return static_cast<size_t>(n);
}

// Compares sizes only. A caller that also needs equal kinds, such as Copy_Stack_Array, tests them
// itself.
bool same_size(const Stack *a, const Stack *b)
{
  return a->width == b->width && a->height == b->height && a->depth == b->depth;
}

// The output of an operation: a new stack when none is given; a given one must already have the
// kind and size, since filling a smaller buffer would overrun it.
Stack *output_stack(Stack *out, int kind, int width, int height, int depth)
{
  if (out == nullptr) {
    return Make_Stack(kind, width, height, depth);
  }
  if (out->kind != kind || out->width != width || out->height != height || out->depth != depth) {
    vq_error(ERROR_DATA_COMPTB);
  }
  return out;
}

// NaN is the one value that differs from itself. For integer types the answer is fixed at compile
// time, so the tests vanish from their loops.
template <typename T>
bool is_nan(T v)
{
  if constexpr (std::is_floating_point_v<T>) {
    return v != v;
  } else {
    return false;
  }
}

// Integer kinds saturate at their range (NaN gives 0); floating kinds take the value.
template <typename U>
U saturate(double v)
{
  if constexpr (std::is_integral_v<U>) {
    // Written as a negated comparison so that NaN, which fails v > 0, takes this branch together
    // with zero and negative values.
    if (!(v > 0.0)) {
      return 0;
    }
    constexpr double top = static_cast<double>(std::numeric_limits<U>::max());
    // The range is tested before the cast because converting a double beyond the range of U is
    // undefined. For GREY 300 gives 255, and 254.9 is cut to 254.
    return v >= top ? std::numeric_limits<U>::max() : static_cast<U>(v);
  } else {
    return static_cast<U>(v);
  }
}

// A mean of values of an integer kind lies in its range; it is stored by truncation.
template <typename U>
U store_mean(double v)
{
  // For example, the mean 1.5 of the bytes 1 and 2 is stored as 1.
  return static_cast<U>(v);
}

// The element type a kind is computed in: one byte per component for COLOR.
template <typename T>
using component_t = std::conditional_t<vq::is_color_voxel<T>, uint8_t, T>;

// The factor between voxel indices and component indices: a COLOR array seen as bytes has voxel i
// at 3 * i.
template <typename T>
constexpr size_t components()
{
  return vq::is_color_voxel<T> ? 3 : 1;
}

template <typename T>
bool voxel_nonzero(const T &v)
{
  // A colour voxel counts as non-zero as soon as one of its channels is, so pure blue is
  // foreground.
  if constexpr (vq::is_color_voxel<T>) {
    return v.c[0] != 0 || v.c[1] != 0 || v.c[2] != 0;
  } else {
    return v != T{0};
  }
}

}  // namespace

/* ---- Cropping ------------------------------------------------------------------------------ */

extern "C" Stack *Crop_Stack(const Stack *stack, int left, int top, int front, int width, int height, int depth,
                             Stack *out) noexcept
{
  require_kind(stack);
  // Two different records can share one array, so the array pointers are compared as well as the
  // records.
  const bool in_place = out != nullptr && (out == stack || out->array == stack->array);
  if (in_place) {
    // In place the box must lie wholly inside the input: zero padding would be written over voxels
    // that are still to be read. The sums are formed in 64 bits, as left + width can exceed an
    // int.
    const bool inside = left >= 0 && top >= 0 && front >= 0 && width >= 0 && height >= 0 && depth >= 0 &&
                        int64_t{left} + width <= stack->width && int64_t{top} + height <= stack->height &&
                        int64_t{front} + depth <= stack->depth;
    if (!inside) {
      vq_error(ERROR_DATA_VALUE);
    }
    // A second record on the same array must already have the size of the crop. When out is the
    // input record itself, it still has the old size and gets the new one after the copy.
    if (out != stack) {
      output_stack(out, stack->kind, width, height, depth);
    }
  } else {
    out = output_stack(out, stack->kind, width, height, depth);
  }

  // An empty box has nothing to copy, but an in-place crop must still record the new size.
  if (width == 0 || height == 0 || depth == 0) {
    if (out == stack) {
      out->width = width;
      out->height = height;
      out->depth = depth;
    }
    return out;
  }
  const size_t k = static_cast<size_t>(stack->kind);
  const int64_t sw = stack->width, sh = stack->height, sd = stack->depth;
  // Overlap of the box with the input along x, in box coordinates.
  const int64_t x_begin = left < 0 ? -int64_t{left} : 0;
  // One past the last box column that has input. With an input 10 wide, left 8 and width 5,
  // x_begin is 0 and x_end is 2, so box columns 2 to 4 are filled with zeros.
  const int64_t x_end = int64_t{left} + width > sw ? sw - left : width;
  const size_t row_bytes = static_cast<size_t>(width) * k;
  uint8_t *dst = out->array;
  // Rows go forward: in place the box starts at or after the output, so each row moves toward
  // the start of the buffer and never over a row still to be read.
  for (int64_t z = 0; z < depth; ++z) {
    const int64_t iz = z + front;
    for (int64_t y = 0; y < height; ++y, dst += row_bytes) {
      const int64_t iy = y + top;
      // The row lies above, below, before or behind the input, or the box misses it along x.
      // Leaving here keeps negative lengths out of the size_t casts below.
      if (iz < 0 || iz >= sd || iy < 0 || iy >= sh || x_begin >= x_end) {
        memset(dst, 0, row_bytes);
        continue;
      }
      // left + x_begin is the first input column that is used and is not negative: left -2 gives
      // x_begin 2 and so column 0.
      const uint8_t *src = stack->array + static_cast<size_t>(((iz * sh + iy) * sw + left + x_begin)) * k;
      memset(dst, 0, static_cast<size_t>(x_begin) * k);
      // Source and target of one row can overlap when cropping in place, for example with left 1
      // and top and front 0, so memcpy would not do.
      memmove(dst + static_cast<size_t>(x_begin) * k, src, static_cast<size_t>(x_end - x_begin) * k);
      memset(dst + static_cast<size_t>(x_end) * k, 0, static_cast<size_t>(width - x_end) * k);
    }
  }
  // The new size is stored only after the copy, when the old layout of the array is no longer
  // needed.
  if (out == stack) {
    out->width = width;
    out->height = height;
    out->depth = depth;
  }
  return out;
}

extern "C" void Zero_Stack(Stack *stack) noexcept
{
  require_kind(stack);
  const size_t n = voxel_count(stack);
  // With no voxels the array may be null, which memset must not be given even for length 0.
  // Clearing bytes also yields 0.0 for the float kinds.
  if (n > 0) {
    memset(stack->array, 0, n * static_cast<size_t>(stack->kind));
  }
}

// A record with a negative or overflowing size has no voxels that anyone could address.
extern "C" size_t Get_Stack_Size(const Stack *stack) noexcept
{
  uint64_t n = 0;
  if (stack == nullptr || !vq::checked_product(&n, stack->width, stack->height, stack->depth) || n > SIZE_MAX) {
    return 0;
  }
  return static_cast<size_t>(n);
}

// Only forgets the array and does not free it: whoever owns the array must hold the pointer
// elsewhere.
extern "C" void Empty_Stack(Stack *stack) noexcept
{
  if (stack != nullptr) {
    stack->kind = 0;
    stack->width = 0;
    stack->height = 0;
    stack->depth = 0;
    stack->array = nullptr;
  }
}

/* ---- Logic and masks ----------------------------------------------------------------------- */

namespace {

// Voxelwise out[i] = f(in1[i], in2[i], O{}) in out's element type O; a new out has new_kind.
// Each voxel is read before it is written, so out may be either input.
template <typename F>
Stack *voxelwise(const Stack *in1, const Stack *in2, Stack *out, int new_kind, F f)
{
  require_kind(in1);
  require_kind(in2);
  if (!same_size(in1, in2)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  out = out == nullptr ? Make_Stack(new_kind, in1->width, in1->height, in1->depth) : out;
  // Only the size of a given out is checked, not its kind: the values are converted to whatever
  // element type it has.
  if (!same_size(out, in1)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  const size_t n = voxel_count(in1);
  // Three nested dispatches fix the types of both inputs and of the output before the loop, so no
  // kind is tested per voxel. The body is compiled for each of the 64 combinations; COLOR is not
  // among them.
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(in1->kind, [&]<typename A>() {
    vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(in2->kind, [&]<typename B>() {
      vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(out->kind, [&]<typename O>() {
        const A *a = reinterpret_cast<const A *>(in1->array);
        const B *b = reinterpret_cast<const B *>(in2->array);
        O *o = reinterpret_cast<O *>(out->array);
        for (size_t i = 0; i < n; ++i) {
          // The value of O{} is not used: it only tells f which type to return.
          o[i] = f(a[i], b[i], O{});
        }
      });
    });
  });
  return out;
}

// Voxelwise logic: op(in1 != 0, in2 != 0) as 1 or 0 in out's kind (a new stack is GREY).
template <typename Op>
Stack *stack_logic(const Stack *in1, const Stack *in2, Stack *out, Op op)
{
  return voxelwise(in1, in2, out, GREY, [op]<typename A, typename B, typename O>(A a, B b, O) {
    // The comparison is with zero, so a negative value or a NaN counts as true.
    return op(a != A{0}, b != B{0}) ? O{1} : O{0};
  });
}

}  // namespace

extern "C" Stack *Stack_And(const Stack *in1, const Stack *in2, Stack *out) noexcept
{
  return stack_logic(in1, in2, out, [](bool a, bool b) { return a && b; });
}

extern "C" Stack *Stack_Or(const Stack *in1, const Stack *in2, Stack *out) noexcept
{
  return stack_logic(in1, in2, out, [](bool a, bool b) { return a || b; });
}

extern "C" Stack *Stack_Xor(const Stack *in1, const Stack *in2, Stack *out) noexcept
{
  return stack_logic(in1, in2, out, [](bool a, bool b) { return a != b; });
}

extern "C" Stack *Stack_Not(const Stack *in, Stack *out) noexcept
{
  // The input is passed as both operands to reuse the two-input loop, and the operation ignores
  // the second.
  return stack_logic(in, in, out, [](bool a, bool) { return !a; });
}

extern "C" Stack *Stack_Mask(const Stack *stack, const Stack *mask, Stack *out) noexcept
{
  require_kind(stack);
  require_kind(mask);
  if (!same_size(stack, mask)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  // The result has the kind of stack, not of the mask. Passing stack itself as out works, since
  // each voxel is read before it is written at the same index.
  out = output_stack(out, stack->kind, stack->width, stack->height, stack->depth);
  const size_t n = voxel_count(stack);
  // Both kinds are fixed for the whole call: one loop per pair of kinds, no test per voxel.
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(mask->kind, [&]<typename M>() {
      const T *s = reinterpret_cast<const T *>(stack->array);
      const M *m = reinterpret_cast<const M *>(mask->array);
      T *o = reinterpret_cast<T *>(out->array);
      for (size_t i = 0; i < n; ++i) {
        // T{} is zero in every channel of a colour voxel.
        o[i] = m[i] != M{0} ? s[i] : T{};
      }
    });
  });
  return out;
}

extern "C" void Stack_Bound_Box(const Stack *stack, int *box) noexcept
{
  require_kind(stack);
  // The starting bounds lie beyond every index on either side, so the first non-zero voxel
  // replaces both lo and hi without a special case.
  int64_t lo[3] = {stack->width, stack->height, stack->depth};
  int64_t hi[3] = {-1, -1, -1};
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    const T *p = reinterpret_cast<const T *>(stack->array);
    for (int64_t z = 0; z < stack->depth; ++z) {
      for (int64_t y = 0; y < stack->height; ++y) {
        for (int64_t x = 0; x < stack->width; ++x, ++p) {
          if (!voxel_nonzero(*p)) {
            continue;
          }
          const int64_t c[3] = {x, y, z};
          for (int a = 0; a < 3; ++a) {
            if (c[a] < lo[a]) {
              lo[a] = c[a];
            }
            if (c[a] > hi[a]) {
              hi[a] = c[a];
            }
          }
        }
      }
    }
  });
  // hi is still -1 only if no voxel was non-zero. The empty box has its upper corner below its
  // lower one, which is how Stack_Bound_Box_F_M recognises it.
  if (hi[0] < 0) {
    const int empty[6] = {0, 0, 0, -1, -1, -1};
    memcpy(box, empty, sizeof empty);
    return;
  }
  // Both corners are inclusive: box[0..2] is the lower and box[3..5] the upper, so the extent
  // along axis a is box[a + 3] - box[a] + 1.
  for (int a = 0; a < 3; ++a) {
    box[a] = static_cast<int>(lo[a]);
    box[a + 3] = static_cast<int>(hi[a]);
  }
}

/* ---- Local maxima -------------------------------------------------------------------------- */

namespace {

// What the comparisons with the neighbours so far say: failed once the option rules the voxel
// out; any_above once it is above some neighbour.
struct Locmax_State {
  bool any_above = false;
  bool failed = false;
};

template <typename T>
void locmax_compare(T v, T n, int option, Locmax_State &s)
{
  // A NaN neighbour has no say: it neither rules the voxel out nor counts as lower.
  if (is_nan(n)) {
    return;
  }
  // This option demands a value strictly above every neighbour, so any_above is not needed. The
  // other options let an equal neighbour pass.
  if (option == STACK_LOCMAX_SINGLE) {
    if (!(v > n)) {
      s.failed = true;
    }
    return;
  }
  if (v < n) {
    s.failed = true;
  } else if (v > n) {
    s.any_above = true;
  }
}

// One voxel by walking the 3 x 3 x 3 cube with bounds tests; the walk stops at the first neighbour
// that rules the voxel out.
template <typename T>
uint8_t locmax_voxel(const T *p, int64_t w, int64_t h, int64_t d, int64_t x, int64_t y, int64_t z, int option)
{
  const T v = p[(z * h + y) * w + x];
  // Comparisons with NaN are false and would leave failed unset under the options that allow ties,
  // so a NaN voxel is refused up front.
  if (is_nan(v)) {
    return 0;
  }
  Locmax_State s;
  for (int64_t dz = -1; dz <= 1 && !s.failed; ++dz) {
    for (int64_t dy = -1; dy <= 1 && !s.failed; ++dy) {
      for (int64_t dx = -1; dx <= 1 && !s.failed; ++dx) {
        const int64_t nx = x + dx, ny = y + dy, nz = z + dz;
        if (dx == 0 && dy == 0 && dz == 0) {
          continue;
        }
        if (nx < 0 || nx >= w || ny < 0 || ny >= h || nz < 0 || nz >= d) {
          // Only this option treats places outside the stack as zeros; for the others they do not
          // exist. Border voxels below zero therefore fail here.
          if (option == STACK_LOCMAX_ALTER1) {
            locmax_compare(v, T{0}, option, s);
          }
          continue;
        }
        locmax_compare(v, p[(nz * h + ny) * w + nx], option, s);
      }
    }
  }
  // Two options also reject a voxel that merely equals its neighbours. In a stack of one voxel of
  // value 5, STACK_LOCMAX_CENTER gives 1 and STACK_LOCMAX_NONFLAT gives 0, having no neighbour to
  // rise above; STACK_LOCMAX_ALTER1 gives 1, because 5 is above the zeros outside.
  const bool is_max = !s.failed && ((option != STACK_LOCMAX_NONFLAT && option != STACK_LOCMAX_ALTER1) || s.any_above);
  return is_max ? 1 : 0;
}

/*
  The voxels 1 .. w-2 of a row, in branch-free passes over rows of flags: ok stays 1 while no
  neighbour rules the voxel out, above turns 1 once it is above one. A NaN neighbour fails every
  comparison, which is what skipping it means: !(v < n) and !(v <= n) stay true, v > n false.
*/
template <typename T, int Option>
struct Locmax_Row {
  // Known at compile time, so the options that do not need the second row of flags carry no code
  // for it.
  static constexpr bool needs_above = Option == STACK_LOCMAX_NONFLAT || Option == STACK_LOCMAX_ALTER1;

  // The same rule as locmax_compare for one neighbour, written with & and | in place of branches
  // so that the loops around it can be vectorised. The two must stay in step, because run takes
  // the end columns from locmax_voxel and the rest from here.
  static inline void step(T v, T n, uint8_t &ok, uint8_t &above)
  {
    if constexpr (Option == STACK_LOCMAX_SINGLE) {
      ok &= static_cast<uint8_t>(!(v <= n));
    } else {
      ok &= static_cast<uint8_t>(!(v < n));
      if constexpr (needs_above) {
        above |= static_cast<uint8_t>(v > n);
      }
    }
  }

  // The three neighbours n[x - 1], n[x], n[x + 1] of every voxel v[x], x in 0 .. count-1; the
  // middle one left out when the row is the voxel's own.
  template <bool Own>
  static void triple(const T *__restrict v, const T *__restrict n, uint8_t *__restrict ok, uint8_t *__restrict above,
                     int64_t count)
  {
    // For the voxel's own row v and n are the same pointer. __restrict allows that because neither
    // is written through; ok and above must not overlap them or each other.
    for (int64_t x = 0; x < count; ++x) {
      uint8_t o = ok[x], a = needs_above ? above[x] : 0;
      // n points at column 1 of its row, so n[-1] is column 0 and n[count] is column w - 1. Both
      // exist because count is w - 2.
      step(v[x], n[x - 1], o, a);
      if constexpr (!Own) {
        step(v[x], n[x], o, a);
      }
      step(v[x], n[x + 1], o, a);
      ok[x] = o;
      if constexpr (needs_above) {
        above[x] = a;
      }
    }
  }

  // Neighbours outside the stack, all 0.
  static void zero(const T *__restrict v, uint8_t *__restrict ok, uint8_t *__restrict above, int64_t count)
  {
    for (int64_t x = 0; x < count; ++x) {
      uint8_t o = ok[x], a = needs_above ? above[x] : 0;
      step(v[x], T{0}, o, a);
      ok[x] = o;
      if constexpr (needs_above) {
        above[x] = a;
      }
    }
  }

  static void finish(const T *__restrict v, uint8_t *__restrict ok, const uint8_t *__restrict above, int64_t count)
  {
    // Joins the two rows of flags into the final 0 or 1. The NaN test is needed here because a NaN
    // voxel fails every comparison and would otherwise keep ok at 1.
    for (int64_t x = 0; x < count; ++x) {
      uint8_t m = ok[x];
      if constexpr (needs_above) {
        m &= above[x];
      }
      ok[x] = m & static_cast<uint8_t>(!is_nan(v[x]));
    }
  }

  // Needs w >= 3 and room for w - 2 flags in above, which is reused for each row. With w 5 the
  // passes cover columns 1 to 3, and locmax_voxel fills columns 0 and 4. out must not share memory
  // with p, since rows are written while later ones still read their neighbours.
  static void run(const T *p, uint8_t *out, uint8_t *above, int64_t w, int64_t h, int64_t d)
  {
    const int64_t count = w - 2;
    for (int64_t z = 0; z < d; ++z) {
      for (int64_t y = 0; y < h; ++y) {
        const int64_t row = (z * h + y) * w;
        const T *v = p + row + 1;
        uint8_t *ok = out + row + 1;
        // Each row starts with every voxel allowed and none yet above a neighbour; the passes over
        // up to nine neighbour rows then only clear ok and only set above.
        memset(ok, 1, static_cast<size_t>(count));
        memset(above, 0, static_cast<size_t>(count));
        for (int64_t dz = -1; dz <= 1; ++dz) {
          for (int64_t dy = -1; dy <= 1; ++dy) {
            const int64_t ny = y + dy, nz = z + dz;
            if (ny < 0 || ny >= h || nz < 0 || nz >= d) {
              if constexpr (Option == STACK_LOCMAX_ALTER1) {
                // The three neighbours in a row outside the stack are all 0, so comparing once
                // gives the same flags as comparing three times.
                zero(v, ok, above, count);
              }
              continue;
            }
            const T *n = p + (nz * h + ny) * w + 1;
            if (dy == 0 && dz == 0) {
              triple<true>(v, n, ok, above, count);
            } else {
              triple<false>(v, n, ok, above, count);
            }
          }
        }
        finish(v, ok, above, count);
        // The end columns have neighbours outside the stack along x, which the row passes would
        // read past the row, so they go through the version with bounds tests.
        out[row] = locmax_voxel(p, w, h, d, 0, y, z, Option);
        out[row + w - 1] = locmax_voxel(p, w, h, d, w - 1, y, z, Option);
      }
    }
  }
};

template <typename T>
void local_max(const Stack *stack, uint8_t *out, int option)
{
  const T *p = reinterpret_cast<const T *>(stack->array);
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  // Rows this narrow have no inner columns, and count in run would be zero or negative, so every
  // voxel is tested on its own.
  if (w < 3) {
    for (int64_t z = 0, i = 0; z < d; ++z) {
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x, ++i) {
          out[i] = locmax_voxel(p, w, h, d, x, y, z, option);
        }
      }
    }
    return;
  }
  std::vector<uint8_t> above(static_cast<size_t>(w));
  // The run-time option becomes a template argument here, outside the loops. The default case is
  // STACK_LOCMAX_SINGLE because Stack_Local_Max lets only the four options through.
  switch (option) {
  case STACK_LOCMAX_CENTER:
    Locmax_Row<T, STACK_LOCMAX_CENTER>::run(p, out, above.data(), w, h, d);
    break;
  case STACK_LOCMAX_NONFLAT:
    Locmax_Row<T, STACK_LOCMAX_NONFLAT>::run(p, out, above.data(), w, h, d);
    break;
  case STACK_LOCMAX_ALTER1:
    Locmax_Row<T, STACK_LOCMAX_ALTER1>::run(p, out, above.data(), w, h, d);
    break;
  default:
    Locmax_Row<T, STACK_LOCMAX_SINGLE>::run(p, out, above.data(), w, h, d);
    break;
  }
}

}  // namespace

extern "C" Stack *Stack_Local_Max(const Stack *stack, Stack *out, int option) noexcept
{
  require_kind(stack);
  if (option != STACK_LOCMAX_CENTER && option != STACK_LOCMAX_NONFLAT && option != STACK_LOCMAX_ALTER1 &&
      option != STACK_LOCMAX_SINGLE) {
    vq_error(ERROR_DATA_VALUE);
  }
  out = output_stack(out, GREY, stack->width, stack->height, stack->depth);
  // The mask cannot be written over the values it is computed from (two stacks without voxels
  // share no array, though both may hold null).
  const bool shared = out->array != nullptr && out->array == stack->array;
  // When the arrays are shared, the mask is built in a temporary stack and copied over the input
  // at the end.
  Stack *target = shared ? Make_Stack(GREY, stack->width, stack->height, stack->depth) : out;
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(
      stack->kind, [&]<typename T>() { local_max<T>(stack, target->array, option); });
  if (shared) {
    // The voxel count is also the byte count, because both stacks are GREY.
    memcpy(out->array, target->array, voxel_count(stack));
    Kill_Stack(target);
  }
  return out;
}

/* ---- Resampling ---------------------------------------------------------------------------- */

namespace {

// ceil(size / (interval + 1)): a block cut by the border still gives an output voxel.
int64_t blocks(int64_t size, int64_t interval) { return (size + interval) / (interval + 1); }

template <typename T>
void downsample_mean(const Stack *stack, int64_t bw, int64_t bh, int64_t bd, uint8_t *out_array)
{
  using C = component_t<T>;
  constexpr int64_t nc = components<T>();
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  // blocks takes the interval between kept voxels, which is one less than the block size.
  const int64_t ow = blocks(w, bw - 1), oh = blocks(h, bh - 1), od = blocks(d, bd - 1);
  const C *in = reinterpret_cast<const C *>(stack->array);
  C *out = reinterpret_cast<C *>(out_array);
  // Sums for one output plane, cleared before each. Doubles hold the sums of integer kinds without
  // the overflow that the element type would have.
  std::vector<double> acc(static_cast<size_t>(ow * oh * nc));
  /* Output plane Z is written only after all its input planes are read; the input planes of
     later blocks lie beyond it, so the output may overlay the input from its start. */
  for (int64_t oz = 0; oz < od; ++oz) {
    std::fill(acc.begin(), acc.end(), 0.0);
    const int64_t z_end = (oz + 1) * bd < d ? (oz + 1) * bd : d;
    for (int64_t z = oz * bd; z < z_end; ++z) {
      for (int64_t y = 0; y < h; ++y) {
        double *arow = acc.data() + (y / bh) * ow * nc;
        const C *row = in + ((z * h + y) * w) * nc;
        // ox advances after every bw columns by counting in k, which avoids a division per voxel.
        for (int64_t x = 0, ox = 0, k = 0; x < w; ++x) {
          for (int64_t c = 0; c < nc; ++c) {
            arow[ox * nc + c] += static_cast<double>(row[x * nc + c]);
          }
          if (++k == bw) {
            k = 0;
            ++ox;
          }
        }
      }
    }
    // A block at the border may hold fewer input voxels, so the divisor is counted per block and
    // not taken as bw * bh * bd. With width 10 and bw 4 the third block covers columns 8 and 9,
    // and nx is 2.
    const int64_t nz = z_end - oz * bd;
    for (int64_t oy = 0; oy < oh; ++oy) {
      const int64_t ny = ((oy + 1) * bh < h ? (oy + 1) * bh : h) - oy * bh;
      for (int64_t ox = 0; ox < ow; ++ox) {
        const int64_t nx = ((ox + 1) * bw < w ? (ox + 1) * bw : w) - ox * bw;
        const double count = static_cast<double>(nx * ny * nz);
        for (int64_t c = 0; c < nc; ++c) {
          out[((oz * oh + oy) * ow + ox) * nc + c] = store_mean<C>(acc[(oy * ow + ox) * nc + c] / count);
        }
      }
    }
  }
}

}  // namespace

extern "C" Stack *Downsample_Stack_Mean(const Stack *stack, int wintv, int hintv, int dintv, Stack *out) noexcept
{
  require_kind(stack);
  if (wintv < 0 || hintv < 0 || dintv < 0) {
    vq_error(ERROR_DATA_VALUE);
  }
  // The input may end inside a block: width 10 with wintv 3 gives (10 + 3) / 4 = 3 output columns.
  const int ow = static_cast<int>(blocks(stack->width, wintv));
  const int oh = static_cast<int>(blocks(stack->height, hintv));
  const int od = static_cast<int>(blocks(stack->depth, dintv));
  // In place the record still has the input size, which output_stack would refuse.
  if (out != stack) {
    out = output_stack(out, stack->kind, ow, oh, od);
  }
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    downsample_mean<T>(stack, int64_t{wintv} + 1, int64_t{hintv} + 1, int64_t{dintv} + 1, out->array);
  });
  // Set last, because downsample_mean reads the input size from this same record.
  if (out == stack) {
    out->width = ow;
    out->height = oh;
    out->depth = od;
  }
  return out;
}

extern "C" Stack *Upsample_Stack(const Stack *stack, int wintv, int hintv, int dintv, Stack *out) noexcept
{
  require_kind(stack);
  if (wintv < 0 || hintv < 0 || dintv < 0) {
    vq_error(ERROR_DATA_VALUE);
  }
  uint64_t ow = 0, oh = 0, od = 0;
  // The adding of 1 is done in 64 bits since an interval may be INT_MAX, and every resulting size
  // must fit the int fields of a stack.
  if (!vq::checked_product(&ow, stack->width, int64_t{wintv} + 1) ||
      !vq::checked_product(&oh, stack->height, int64_t{hintv} + 1) ||
      !vq::checked_product(&od, stack->depth, int64_t{dintv} + 1) || ow > INT32_MAX || oh > INT32_MAX ||
      od > INT32_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  // In place is refused: the output grows past the input and would overwrite voxels before they
  // are read.
  if (out != nullptr && (out == stack || out->array == stack->array)) {
    vq_error(ERROR_DATA_VALUE);
  }
  out = output_stack(out, stack->kind, static_cast<int>(ow), static_cast<int>(oh), static_cast<int>(od));
  const size_t k = static_cast<size_t>(stack->kind);
  const size_t in_row = static_cast<size_t>(stack->width) * k;
  const size_t out_row = static_cast<size_t>(ow) * k;
  const size_t out_plane = out_row * static_cast<size_t>(oh);
  const size_t rw = static_cast<size_t>(wintv) + 1;
  // Each input row is widened once; its copies, and the copies of a whole output plane, are
  // plain memcpy of what was just written.
  uint8_t *dst = out->array;
  for (int z = 0; z < stack->depth; ++z) {
    uint8_t *plane = dst;
    for (int y = 0; y < stack->height; ++y) {
      const uint8_t *src = stack->array + (static_cast<size_t>(z) * stack->height + y) * in_row;
      uint8_t *row = dst;
      for (int x = 0; x < stack->width; ++x, src += k) {
        // With wintv 2 a row a b becomes a a a b b b. That row is then written hintv more times,
        // and the finished plane dintv more times.
        for (size_t r = 0; r < rw; ++r, dst += k) {
          memcpy(dst, src, k);
        }
      }
      for (int r = 0; r < hintv; ++r, dst += out_row) {
        memcpy(dst, row, out_row);
      }
    }
    for (int r = 0; r < dintv; ++r, dst += out_plane) {
      memcpy(dst, plane, out_plane);
    }
  }
  return out;
}

extern "C" Stack *Flip_Stack_Y(const Stack *in, Stack *out) noexcept
{
  require_kind(in);
  if (out != in) {
    out = output_stack(out, in->kind, in->width, in->height, in->depth);
  }
  const size_t row = static_cast<size_t>(in->width) * static_cast<size_t>(in->kind);
  const size_t plane = row * static_cast<size_t>(in->height);
  const int h = in->height;
  // Tested after output_stack, because a different record may share the array of the input. Rows
  // are then swapped pairwise, and the middle row of an odd height stays where it is.
  if (out->array == in->array) {
    for (int z = 0; z < in->depth; ++z) {
      uint8_t *p = out->array + static_cast<size_t>(z) * plane;
      for (int y = 0; y < h / 2; ++y) {
        std::swap_ranges(p + static_cast<size_t>(y) * row, p + static_cast<size_t>(y + 1) * row,
                         p + static_cast<size_t>(h - 1 - y) * row);
      }
    }
    return out;
  }
  for (int z = 0; z < in->depth; ++z) {
    const uint8_t *src = in->array + static_cast<size_t>(z) * plane;
    uint8_t *dst = out->array + static_cast<size_t>(z) * plane;
    for (int y = 0; y < h; ++y) {
      memcpy(dst + static_cast<size_t>(y) * row, src + static_cast<size_t>(h - 1 - y) * row, row);
    }
  }
  return out;
}

/* ---- Merging ------------------------------------------------------------------------------- */

extern "C" Stack *Stack_Merge_M(Stack **stacks, int n, int **offsets, int option, Stack *out) noexcept
{
  // With no tiles there is no kind or size for a result, so null is returned and a given out is
  // left alone.
  if (n < 1) {
    return nullptr;
  }
  if (option != STACK_MERGE_OVERWRITE && option != STACK_MERGE_MAX && option != STACK_MERGE_MEAN) {
    vq_error(ERROR_DATA_VALUE);
  }
  // The first tile sets the kind for all. A null first tile only gets a placeholder here;
  // require_kind reports it in the loop.
  const int kind = stacks[0] ? stacks[0]->kind : 0;
  int64_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i) {
    require_kind(stacks[i]);
    if (stacks[i]->kind != kind) {
      vq_error(ERROR_DATA_TYPE);
    }
    const int64_t size[3] = {stacks[i]->width, stacks[i]->height, stacks[i]->depth};
    for (int a = 0; a < 3; ++a) {
      const int64_t o = offsets[i][a];
      // The first tile sets both bounds, because the initial zeros are not part of any tile. lo is
      // inclusive and hi exclusive.
      if (i == 0 || o < lo[a]) {
        lo[a] = o;
      }
      if (i == 0 || o + size[a] > hi[a]) {
        hi[a] = o + size[a];
      }
    }
  }
  for (int a = 0; a < 3; ++a) {
    if (hi[a] - lo[a] > INT32_MAX) {
      vq_error(ERROR_DATA_VALUE);
    }
  }
  // Offsets may be negative, as only differences from lo matter. Tiles 10 wide at x offsets -3 and
  // 5 give lo -3, hi 15 and width 18, and the second tile starts at output column 8.
  const int64_t w = hi[0] - lo[0], h = hi[1] - lo[1], d = hi[2] - lo[2];
  // A given out must not share its array with a tile: it is cleared before any tile is read.
  out = output_stack(out, kind, static_cast<int>(w), static_cast<int>(h), static_cast<int>(d));
  // Voxels that no tile covers stay 0.
  Zero_Stack(out);
  const size_t total = voxel_count(out);
  // Options 1 and 2 need to know which tiles covered a voxel; option 2 also sums in double.
  std::vector<uint32_t> covered(option == STACK_MERGE_OVERWRITE ? 0 : total);
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(kind, [&]<typename T>() {
    using C = component_t<T>;
    constexpr int64_t nc = components<T>();
    C *o = reinterpret_cast<C *>(out->array);
    // Allocated only for the mean, as it takes 8 bytes per component of the whole output.
    std::vector<double> sum(option == STACK_MERGE_MEAN ? total * nc : 0);
    for (int i = 0; i < n; ++i) {
      const Stack *s = stacks[i];
      const C *p = reinterpret_cast<const C *>(s->array);
      const int64_t x0 = offsets[i][0] - lo[0], y0 = offsets[i][1] - lo[1], z0 = offsets[i][2] - lo[2];
      for (int64_t z = 0; z < s->depth; ++z) {
        for (int64_t y = 0; y < s->height; ++y) {
          const size_t base = static_cast<size_t>(((z + z0) * h + (y + y0)) * w + x0);
          for (int64_t x = 0; x < s->width; ++x, p += nc) {
            const size_t v = base + static_cast<size_t>(x);
            C *dst = o + v * nc;
            if (option == STACK_MERGE_OVERWRITE) {
              // Tiles are written in list order, so where they overlap the last one wins.
              std::copy(p, p + nc, dst);
            } else if (option == STACK_MERGE_MAX) {
              for (int64_t c = 0; c < nc; ++c) {
                // The first tile to reach a voxel sets it whatever its value. Comparing with the
                // cleared 0 instead would lose negative values of float kinds. covered rises only
                // after the channel loop, so all channels see the same answer.
                if (covered[v] == 0 || p[c] > dst[c]) {
                  dst[c] = p[c];
                }
              }
              covered[v]++;
            } else {
              for (int64_t c = 0; c < nc; ++c) {
                sum[v * nc + c] += static_cast<double>(p[c]);
              }
              covered[v]++;
            }
          }
        }
      }
    }
    if (option == STACK_MERGE_MEAN) {
      for (size_t v = 0; v < total; ++v) {
        // Uncovered voxels keep their 0, and the division by a zero count is avoided.
        if (covered[v] != 0) {
          for (int64_t c = 0; c < nc; ++c) {
            o[v * nc + c] = store_mean<C>(sum[v * nc + c] / covered[v]);
          }
        }
      }
    }
  });
  return out;
}

/* ---- Scaling ------------------------------------------------------------------------------- */

namespace {

template <typename S>
Stack *scale_real_stack(const S *array, int width, int height, int depth, int kind)
{
  if (kind != GREY && kind != GREY16 && kind != FLOAT32 && kind != FLOAT64) {
    vq_error(ERROR_DATA_TYPE);
  }
  Stack *stack = Make_Stack(kind, width, height, depth);
  const size_t n = voxel_count(stack);
  // NaN stands for no value found yet, and lo != lo tests for that. If the array holds nothing but
  // NaN, both bounds stay NaN.
  double lo = NaN, hi = NaN;
  for (size_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(array[i]);
    if (v != v) {
      continue;
    }
    if (lo != lo || v < lo) {
      lo = v;
    }
    if (hi != hi || v > hi) {
      hi = v;
    }
  }
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(kind, [&]<typename T>() {
    T *o = reinterpret_cast<T *>(stack->array);
    // Float kinds take the values as they are: only the integer kinds are stretched to their
    // range.
    if constexpr (std::is_floating_point_v<T>) {
      for (size_t i = 0; i < n; ++i) {
        o[i] = static_cast<T>(array[i]);
      }
    } else {
      constexpr double top = static_cast<double>(std::numeric_limits<T>::max());
      // Maps lo to 0 and hi to the top of the kind. For GREY with values from 10 to 20 the factor
      // is 25.5, and 15 becomes 5 * 25.5 = 127.5, rounded to 128. A constant array has no range,
      // so factor 0 makes every voxel 0.
      const double factor = hi > lo ? top / (hi - lo) : 0.0;
      for (size_t i = 0; i < n; ++i) {
        const double v = static_cast<double>(array[i]);
        // floor(t + 0.5) of a t in [0, top], guarded against NaN and rounding above top.
        const double t = v == v ? floor((v - lo) * factor + 0.5) : 0.0;
        o[i] = t >= top ? static_cast<T>(top) : (t > 0.0 ? static_cast<T>(t) : T{0});
      }
    }
  });
  return stack;
}

}  // namespace

extern "C" Stack *Scale_Double_Stack(const double *array, int width, int height, int depth, int kind) noexcept
{
  return scale_real_stack(array, width, height, depth, kind);
}

extern "C" Stack *Scale_Float_Stack(const float *array, int width, int height, int depth, int kind) noexcept
{
  return scale_real_stack(array, width, height, depth, kind);
}

extern "C" Stack *Stack_Mul(const Stack *in1, const Stack *in2, Stack *out) noexcept
{
  // The kind argument is evaluated before voxelwise can test in1, hence the null test here;
  // voxelwise then reports the null pointer. The product is formed in double and cut to the output
  // range, so 20 * 20 in GREY gives 255.
  return voxelwise(in1, in2, out, in1 == nullptr ? GREY : in1->kind, []<typename O>(auto a, auto b, O) {
    return saturate<O>(static_cast<double>(a) * static_cast<double>(b));
  });
}

extern "C" Stack *Reflect_Stack(Stack *stack, int in_place) noexcept
{
  require_kind(stack);
  // In place the caller gets its own stack back; otherwise the input stays unchanged and the
  // result is a copy.
  Stack *out = in_place ? stack : Copy_Stack(stack);
  const size_t n = voxel_count(out);
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(out->kind, [&]<typename T>() {
    T *p = reinterpret_cast<T *>(out->array);
    // Reversing the flat array mirrors all three axes at once: the voxel at (x, y, z) goes to (w -
    // 1 - x, h - 1 - y, d - 1 - z). Whole voxels are moved, so the channels of a colour keep their
    // order.
    std::reverse(p, p + n);
  });
  return out;
}

/* ---- Single voxels ------------------------------------------------------------------------- */

namespace {

// Rounds half away from zero, as iround does, but in double: a NaN or huge coordinate is simply
// not an index, instead of an undefined conversion. False when the result is not below `size`.
bool nearest_index(double c, int size, int64_t *index)
{
  // 2.5 gives 3. -0.4 gives a negative zero, which passes as index 0, while -0.5 gives -1 and is
  // refused.
  const double r = c > 0.0 ? floor(c + 0.5) : ceil(c - 0.5);
  // The negated form makes NaN fail as well, and the cast below then sees only values inside the
  // range.
  if (!(r >= 0.0 && r < static_cast<double>(size))) {
    return false;
  }
  *index = static_cast<int64_t>(r);
  return true;
}

}  // namespace

extern "C" void Stack_Draw_Point(Stack *stack, int mode, double x, double y, double z, double value) noexcept
{
  require_kind(stack);
  if (mode != 0 && mode != 1) {
    vq_error(ERROR_DATA_VALUE);
  }
  int64_t ix = 0, iy = 0, iz = 0;
  // A point outside the stack draws nothing and is not an error.
  if (!nearest_index(x, stack->width, &ix) || !nearest_index(y, stack->height, &iy) ||
      !nearest_index(z, stack->depth, &iz)) {
    return;
  }
  const size_t i = static_cast<size_t>((iz * stack->height + iy) * stack->width + ix);
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    using C = component_t<T>;
    C *p = reinterpret_cast<C *>(stack->array) + i * components<T>();
    for (size_t c = 0; c < components<T>(); ++c) {
      // Mode 0 sets the value and mode 1 adds it to the old one, in every channel of a colour
      // voxel. The sum is saturated: 250 plus 10 in GREY gives 255.
      p[c] = saturate<C>(mode == 0 ? value : static_cast<double>(p[c]) + value);
    }
  });
}

namespace {

// Calls f(index) for each voxel of the object inside a stack of w x h x d voxels.
template <typename F>
void for_object_voxels_inside(const Object_3d *obj, int64_t w, int64_t h, int64_t d, F &&f)
{
  for (size_t k = 0; k < obj->size; ++k) {
    const int64_t x = obj->voxels[k][0], y = obj->voxels[k][1], z = obj->voxels[k][2];
    // Object voxels outside the stack are skipped silently, so an object may stick out over the
    // border.
    if (x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < d) {
      f(static_cast<size_t>((z * h + y) * w + x));
    }
  }
}

}  // namespace

extern "C" void Stack_Draw_Object_Bw(Stack *stack, const Object_3d *obj, int value) noexcept
{
  require_kind(stack);
  if (obj == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    T *p = reinterpret_cast<T *>(stack->array);
    // Converted once for the whole object: a value beyond the range of the kind is drawn as its
    // limit.
    const T v = saturate<T>(value);
    for_object_voxels_inside(obj, stack->width, stack->height, stack->depth, [&](size_t i) { p[i] = v; });
  });
}

extern "C" Stack *Object_To_Stack_Bwm(const Object_3d *obj, int value, const int *margin, int *offset) noexcept
{
  int range[6];
  Object_3d_Range(obj, range);
  int64_t size[3];
  for (int k = 0; k < 3; ++k) {
    const int64_t m = margin == nullptr ? 0 : margin[k];
    const int64_t lo = range[k] - m;
    // The extent of the object with the margin on both sides. For a range of 3 to 7 and margin 2
    // this is 5 + 4 = 9 with offset 1, and the object voxel at 3 lands at 2.
    size[k] = int64_t{range[k + 3]} - range[k] + 1 + 2 * m;
    if (m < 0 || size[k] > INT_MAX || lo < INT_MIN) {
      vq_error(ERROR_DATA_VALUE);
    }
    // The offset is the position of stack voxel 0 in object coordinates: adding it to a stack
    // index gives the object coordinate back.
    offset[k] = static_cast<int>(lo);
  }
  Stack *stack = Make_Stack(GREY, static_cast<int>(size[0]), static_cast<int>(size[1]), static_cast<int>(size[2]));
  Zero_Stack(stack);
  if (obj != nullptr) {
    // Only the low 8 bits are kept, without the saturation of Stack_Draw_Object_Bw: 300 becomes
    // 44.
    const uint8_t v = static_cast<uint8_t>(value);
    for (size_t k = 0; k < obj->size; ++k) {
      const int64_t x = int64_t{obj->voxels[k][0]} - offset[0];
      const int64_t y = int64_t{obj->voxels[k][1]} - offset[1];
      const int64_t z = int64_t{obj->voxels[k][2]} - offset[2];
      // No bounds test is needed, since the stack was sized from the range of this same object.
      stack->array[(z * size[1] + y) * size[0] + x] = v;
    }
  }
  return stack;
}

extern "C" Stack *Object_To_Stack_Bw(const Object_3d *obj, int value, int *offset) noexcept
{
  return Object_To_Stack_Bwm(obj, value, nullptr, offset);
}

extern "C" void Stack_Draw_Object_C(Stack *stack, const Object_3d *obj, uint8_t r, uint8_t g, uint8_t b) noexcept
{
  if (stack == nullptr || obj == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  if (stack->kind != COLOR) {
    vq_error(ERROR_DATA_TYPE);
  }
  for_object_voxels_inside(obj, stack->width, stack->height, stack->depth, [&](size_t i) {
    uint8_t *p = stack->array + 3 * i;
    p[0] = r;
    p[1] = g;
    p[2] = b;
  });
}

extern "C" double Stack_Pixel(const Stack *stack, int x, int y, int z, int channel) noexcept
{
  require_kind(stack);
  // A position or channel outside the stack reads as 0.0 and is not an error. Kinds other than
  // COLOR have channel 0 only.
  if (x < 0 || y < 0 || z < 0 || x >= stack->width || y >= stack->height || z >= stack->depth || channel < 0 ||
      channel >= (stack->kind == COLOR ? 3 : 1)) {
    return 0.0;
  }
  const size_t i = (static_cast<size_t>(z) * stack->height + y) * stack->width + x;
  return vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    using C = component_t<T>;
    return static_cast<double>(reinterpret_cast<const C *>(stack->array)[i * components<T>() + channel]);
  });
}

namespace {

// Calls f(value) for channel 0 of each neighbour inside the stack, z outermost, then y, then x.
template <typename F>
void for_neighbors(const Stack *stack, int n_nbr, int x, int y, int z, F &&f)
{
  require_kind(stack);
  const vq::Neighbor_Table &t = table_of(n_nbr);
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    using C = component_t<T>;
    const C *p = reinterpret_cast<const C *>(stack->array);
    for (int j = 0; j < t.n; ++j) {
      // Added in 64 bits, so a coordinate near the limit of int does not overflow. The centre
      // itself may lie outside the stack: only its neighbours are tested.
      const int64_t nx = int64_t{x} + t.dx[j], ny = int64_t{y} + t.dy[j], nz = int64_t{z} + t.dz[j];
      if (nx < 0 || ny < 0 || nz < 0 || nx >= stack->width || ny >= stack->height || nz >= stack->depth) {
        continue;
      }
      f(static_cast<double>(p[static_cast<size_t>((nz * stack->height + ny) * stack->width + nx) * components<T>()]));
    }
  });
}

}  // namespace

extern "C" double Stack_Neighbor_Mean(const Stack *stack, int n_nbr, int x, int y, int z) noexcept
{
  double sum = 0.0;
  int count = 0;
  for_neighbors(stack, n_nbr, x, y, z, [&](double v) {
    sum += v;
    ++count;
  });
  // NaN reports that no neighbour lies inside the stack. A neighbour that is NaN makes the mean
  // NaN too, while Stack_Neighbor_Min passes over it.
  return count > 0 ? sum / count : NaN;
}

extern "C" double Stack_Neighbor_Min(const Stack *stack, int n_nbr, int x, int y, int z) noexcept
{
  double m = NaN;
  for_neighbors(stack, n_nbr, x, y, z, [&](double v) {
    // m != m holds until the first value is taken, so NaN remains the answer when there is none.
    if (v == v && (m != m || v < m)) {
      m = v;
    }
  });
  return m;
}

extern "C" Tiff_Image *Stack_Tiff_Image(const Stack *stack, int plane, Tiff_Image *image) noexcept
{
  if (plane < 0 || plane >= stack->depth) {
    vq_error(ERROR_DATA_VALUE);
  }
  // The size for depth 1 is that of a single plane, which makes it the stride to the plane asked
  // for as well.
  const size_t bytes = vq::stack_bytes(stack->kind, stack->width, stack->height, 1, "Stack_Tiff_Image");
  return vq::pixels_to_tiff_image(stack->array + static_cast<size_t>(plane) * bytes, stack->kind, stack->width,
                                  stack->height, image);
}

// neighbor needs room for one entry per neighbour in the table. The offsets are computed in 64
// bits and then narrowed to int, which is why the plane area is limited first.
extern "C" void Stack_Neighbor_Offset(int n_nbr, int width, int height, int *neighbor) noexcept
{
  const vq::Neighbor_Table &t = table_of(n_nbr);
  const int64_t area = int64_t{width} * height;
  if (width < 0 || height < 0 || area > INT_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  int64_t offsets[26];
  vq::neighbor_offsets(t, width, height, offsets);
  for (int j = 0; j < t.n; ++j) {
    neighbor[j] = static_cast<int>(offsets[j]);
  }
}

// The c sizes are the last valid indices, that is width - 1 and so on, as
// Stack_Neighbor_Bound_Test_I passes them. When every neighbour is inside, the full count is
// returned and is_in_bound is not written, so the caller must look at the result before reading
// the flags.
extern "C" int Stack_Neighbor_Bound_Test(int n_nbr, int cwidth, int cheight, int cdepth, int x, int y, int z,
                                         int *is_in_bound) noexcept
{
  const vq::Neighbor_Table &t = table_of(n_nbr);
  if (vq::neighbors_all_inside(t, cwidth, cheight, cdepth, x, y, z)) {
    return t.n;
  }
  return vq::neighbor_flags(t, cwidth, cheight, cdepth, x, y, z, is_in_bound);
}

// Skips the shortcut of Stack_Neighbor_Bound_Test and goes through neighbor_flags for inner voxels
// too, for callers that read the flags without testing the count.
extern "C" int Stack_Neighbor_Bound_Test_S(int n_nbr, int cwidth, int cheight, int cdepth, int x, int y, int z,
                                           int *is_in_bound) noexcept
{
  return vq::neighbor_flags(table_of(n_nbr), cwidth, cheight, cdepth, x, y, z, is_in_bound);
}

extern "C" int Stack_Neighbor_Bound_Test_I(int n_nbr, int width, int height, int depth, size_t index,
                                           int *is_in_bound) noexcept
{
  const vq::Neighbor_Table &t = table_of(n_nbr);
  // A zero width or height would make the divisions below divide by zero.
  if (width <= 0 || height <= 0) {
    vq_error(ERROR_DATA_VALUE);
  }
  // Undoes index = (z * height + y) * width + x. With width 10 and height 5, index 123 gives z 2
  // and rest 23, hence y 2 and x 3.
  const uint64_t area = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
  const int64_t z = static_cast<int64_t>(index / area);
  const uint64_t rest = index % area;
  const int64_t y = static_cast<int64_t>(rest / static_cast<uint32_t>(width));
  const int64_t x = static_cast<int64_t>(rest % static_cast<uint32_t>(width));
  const int64_t cw = width - 1, ch = height - 1, cd = int64_t{depth} - 1;
  if (vq::neighbors_all_inside(t, cw, ch, cd, x, y, z)) {
    return t.n;
  }
  return vq::neighbor_flags(t, cw, ch, cd, x, y, z, is_in_bound);
}

// The pointer leads into the table itself, so the caller must not free it. The X, Y and Z offset
// arrays run in parallel: entry j of each describes the same neighbour.
extern "C" const double *Stack_Neighbor_Dist(int n_nbr) noexcept { return table_of(n_nbr).dist.data(); }
extern "C" const int *Stack_Neighbor_X_Offset(int n_nbr) noexcept { return table_of(n_nbr).dx.data(); }
extern "C" const int *Stack_Neighbor_Y_Offset(int n_nbr) noexcept { return table_of(n_nbr).dy.data(); }
extern "C" const int *Stack_Neighbor_Z_Offset(int n_nbr) noexcept { return table_of(n_nbr).dz.data(); }

// res holds the voxel size along x, y and z. With res 1, 1, 2 the neighbour at offset (0, 1, 1) is
// sqrt(1 + 4), about 2.24, away.
extern "C" void Stack_Neighbor_Dist_R(int n_nbr, const double *res, double *dist) noexcept
{
  const vq::Neighbor_Table &t = table_of(n_nbr);
  for (int j = 0; j < t.n; ++j) {
    const double sx = t.dx[j] * res[0], sy = t.dy[j] * res[1], sz = t.dz[j] * res[2];
    dist[j] = sqrt(sx * sx + sy * sy + sz * sz);
  }
}

extern "C" void One_Stack(Stack *stack) noexcept
{
  require_kind(stack);
  const size_t n = voxel_count(stack);
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    using C = component_t<T>;
    C *p = reinterpret_cast<C *>(stack->array);
    // Filled by component and not with memset, because the value 1 is not a row of equal bytes in
    // the wider kinds. In COLOR each channel becomes 1.
    std::fill(p, p + n * components<T>(), C{1});
  });
}

extern "C" void Stack_Binarize(Stack *stack) noexcept
{
  require_kind(stack);
  const size_t n = voxel_count(stack);
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    T *p = reinterpret_cast<T *>(stack->array);
    for (size_t i = 0; i < n; ++i) {
      // A NaN is not equal to 0 and so becomes 1.
      p[i] = p[i] != T{0} ? T{1} : T{0};
    }
  });
}

extern "C" void Copy_Stack_Array(Stack *dst, const Stack *src) noexcept
{
  require_kind(dst);
  require_kind(src);
  if (dst->kind != src->kind || !same_size(dst, src)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  const size_t n = voxel_count(src) * static_cast<size_t>(src->kind);
  // Nothing is done when there are no bytes or both records share the array. memmove also copes
  // with arrays that overlap in part.
  if (n > 0 && dst->array != src->array) {
    memmove(dst->array, src->array, n);
  }
}

// index counts voxels, not bytes, and must be below the voxel count, as it is not checked. For
// COLOR the first channel is returned.
extern "C" double Stack_Array_Value(const Stack *stack, size_t index) noexcept
{
  require_kind(stack);
  return vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    return static_cast<double>(reinterpret_cast<const component_t<T> *>(stack->array)[index * components<T>()]);
  });
}

namespace {

// Integer kinds count straight into a table over their whole range. Bytes count into four tables
// in turn, summed at the end, so that a run of equal voxels does not wait on one counter.
template <typename T, typename Select>
int *hist_integer(const T *p, size_t n, Select select)
{
  // One counter for each possible value, 256 for GREY and 65536 for GREY16, so no range pass is
  // needed.
  std::vector<uint64_t> counts(size_t{std::numeric_limits<T>::max()} + 1, 0);
  size_t i = 0;
  if constexpr (sizeof(T) == 1) {
    std::vector<uint64_t> lanes(3 * counts.size(), 0);
    uint64_t *c0 = counts.data(), *c1 = lanes.data(), *c2 = c1 + counts.size(), *c3 = c2 + counts.size();
    // Four neighbouring bytes go to four different tables. In a run of equal voxels each counter
    // is then touched once per round and not four times in a row.
    for (; i + 4 <= n; i += 4) {
      c0[p[i]] += select(i) ? 1 : 0;
      c1[p[i + 1]] += select(i + 1) ? 1 : 0;
      c2[p[i + 2]] += select(i + 2) ? 1 : 0;
      c3[p[i + 3]] += select(i + 3) ? 1 : 0;
    }
    for (size_t v = 0; v < counts.size(); ++v) {
      counts[v] += c1[v] + c2[v] + c3[v];
    }
  }
  // Handles the up to three bytes left over, and all voxels of GREY16, for which i is still 0.
  for (; i < n; ++i) {
    if (select(i)) {
      ++counts[p[i]];
    }
  }
  size_t lo = 0;
  while (lo < counts.size() && counts[lo] == 0) {
    ++lo;
  }
  // No voxel was selected, so there is no range to describe and the result is null.
  if (lo == counts.size()) {
    return nullptr;
  }
  size_t hi = counts.size() - 1;
  while (counts[hi] == 0) {
    --hi;
  }
  const size_t bins = hi - lo + 1;
  int *hist = static_cast<int *>(Guarded_Malloc((bins + 2) * sizeof(int), "Stack_Hist"));
  // The result starts with the number of bins and the lowest value, followed by one count per
  // value up to the highest. The values 3, 3, 5 give 3, 3, 2, 0, 1. The caller owns the array.
  hist[0] = static_cast<int>(bins);
  hist[1] = static_cast<int>(lo);
  for (size_t b = 0; b < bins; ++b) {
    // Counting is done in 64 bits, so a count too large for the int result is detected and not
    // wrapped. The array is freed before the error is raised.
    if (counts[lo + b] > INT_MAX) {
      free(hist);
      vq_error(ERROR_DATA_VALUE);
    }
    hist[2 + b] = static_cast<int>(counts[lo + b]);
  }
  return hist;
}

// Float kinds: values truncated toward zero, NaN skipped; a first pass finds the range.
template <typename T, typename Select>
int *hist_float(const T *p, size_t n, Select select)
{
  bool any = false;
  T lo = 0, hi = 0;
  for (size_t i = 0; i < n; ++i) {
    const T v = p[i];
    if (v == v && select(i)) {
      if (!any || v < lo) {
        lo = v;
      }
      if (!any || v > hi) {
        hi = v;
      }
      any = true;
    }
  }
  if (!any) {
    return nullptr;
  }
  // Truncation puts -0.5 and 0.7 both into bin 0, which is therefore twice as wide as the others.
  const double tlo = std::trunc(static_cast<double>(lo)), thi = std::trunc(static_cast<double>(hi));
  // The negated tests also catch infinite values. The last one keeps the bins and the two leading
  // entries together within the range of int.
  if (!(tlo >= INT_MIN) || !(thi <= INT_MAX) || thi - tlo + 1.0 > static_cast<double>(INT_MAX - 2)) {
    vq_error(ERROR_DATA_VALUE);
  }
  const int64_t first = static_cast<int64_t>(tlo);
  const size_t bins = static_cast<size_t>(static_cast<int64_t>(thi) - first + 1);
  std::vector<uint64_t> counts(bins, 0);
  for (size_t i = 0; i < n; ++i) {
    const T v = p[i];
    if (v == v && select(i)) {
      // The cast cuts toward zero just as trunc did for the bounds, so the bin index stays between
      // 0 and bins - 1.
      ++counts[static_cast<size_t>(static_cast<int64_t>(v) - first)];
    }
  }
  int *hist = static_cast<int *>(Guarded_Malloc((bins + 2) * sizeof(int), "Stack_Hist"));
  hist[0] = static_cast<int>(bins);
  hist[1] = static_cast<int>(first);
  for (size_t b = 0; b < bins; ++b) {
    if (counts[b] > INT_MAX) {
      free(hist);
      vq_error(ERROR_DATA_VALUE);
    }
    hist[2 + b] = static_cast<int>(counts[b]);
  }
  return hist;
}

// select is asked by voxel index, not by value, which lets Stack_Hist_M look up its mask at the
// same position.
template <typename Select>
int *stack_hist(const Stack *stack, Select select)
{
  const size_t n = voxel_count(stack);
  return vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() -> int * {
    const T *p = reinterpret_cast<const T *>(stack->array);
    if constexpr (std::is_integral_v<T>) {
      return hist_integer(p, n, select);
    } else {
      return hist_float(p, n, select);
    }
  });
}

}  // namespace

extern "C" int *Stack_Hist(const Stack *stack) noexcept
{
  require_kind(stack);
  return stack_hist(stack, [](size_t) { return true; });
}

extern "C" int *Stack_Hist_M(const Stack *stack, const Stack *mask) noexcept
{
  require_kind(stack);
  require_kind(mask);
  if (!same_size(stack, mask)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  // The mask kind is dispatched first and the stack kind inside stack_hist, so the two may differ.
  return vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(mask->kind, [&]<typename M>() {
    const M *m = reinterpret_cast<const M *>(mask->array);
    return stack_hist(stack, [m](size_t i) { return m[i] != M{0}; });
  });
}

extern "C" int Stack_Overlap(const int *size2, const int *size1, const int *offset, int *start1, int *end1,
                             int *start2, int *end2) noexcept
{
  int overlap = 1;
  for (int a = 0; a < 3; ++a) {
    // Voxel p of box 1 lies on voxel p + offset of box 2. With size1 5, size2 4 and offset 2, box
    // 1 overlaps in 0 to 1 and box 2 in 2 to 3, both ends inclusive.
    const int64_t s1 = std::max<int64_t>(0, -int64_t{offset[a]});
    const int64_t e1 = std::min<int64_t>(int64_t{size1[a]} - 1, int64_t{size2[a]} - 1 - offset[a]);
    start1[a] = static_cast<int>(s1);
    end1[a] = static_cast<int>(e1);
    start2[a] = static_cast<int>(s1 + offset[a]);
    end2[a] = static_cast<int>(e1 + offset[a]);
    // The loop goes on after an axis without overlap, so all ranges are filled in; on such an axis
    // the end is below the start.
    if (e1 < s1) {
      overlap = 0;
    }
  }
  return overlap;
}

namespace {

// The value at position floor(q * count) of the sorted values, clamped to the last.
size_t quantile_rank(double q, size_t count)
{
  // count must be at least 1, since count - 1 would wrap at 0. With 5 values, q 0.5 gives position
  // 2, and q 1 is clamped to position 4.
  const double r = q * static_cast<double>(count);
  // Also sends a NaN q to the lowest value.
  if (!(r > 0.0)) {
    return 0;
  }
  return r >= static_cast<double>(count - 1) ? count - 1 : static_cast<size_t>(r);
}

template <typename T>
void stretch_values(T *p, size_t n, double q)
{
  T lo, top;
  if constexpr (std::is_integral_v<T>) {
    std::vector<size_t> counts(size_t{std::numeric_limits<T>::max()} + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      ++counts[p[i]];
    }
    size_t v = 0;
    // Stops because n is at least 1, so some counter is not 0.
    while (counts[v] == 0) {
      ++v;
    }
    lo = static_cast<T>(v);
    const size_t rank = quantile_rank(q, n);
    size_t seen = 0;
    // Finds the value at the given position of the sorted order from the counts alone. For 1, 1,
    // 4, 9 and q 0.5 the rank is 2: the two ones cover ranks 0 and 1, so top is 4. The loop ends
    // because rank is below n.
    for (v = 0; seen + counts[v] <= rank; ++v) {
      seen += counts[v];
    }
    top = static_cast<T>(v);
  } else {
    std::vector<T> values;
    values.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      // NaN has no place in an ordering and would spoil both min_element and nth_element.
      if (p[i] == p[i]) {
        values.push_back(p[i]);
      }
    }
    if (values.empty()) {
      return;
    }
    lo = *std::min_element(values.begin(), values.end());
    auto at = values.begin() + static_cast<std::ptrdiff_t>(quantile_rank(q, values.size()));
    // Puts the value that full sorting would place at this position there, at less cost than
    // sorting.
    std::nth_element(values.begin(), at, values.end());
    top = *at;
  }
  // Without a range the division below would be by zero, so the values are left as they are.
  if (lo == top) {
    return;
  }
  const double range = static_cast<double>(top) - static_cast<double>(lo);
  if constexpr (std::is_integral_v<T>) {
    constexpr double full = static_cast<double>(std::numeric_limits<T>::max());
    for (size_t i = 0; i < n; ++i) {
      const double s = (static_cast<double>(p[i]) - static_cast<double>(lo)) * full / range;
      // Adding 0.5 rounds to nearest, which is enough because no value lies below lo. With lo 1
      // and top 4 in GREY, 2 becomes 85, and both 4 and 9 become 255.
      p[i] = s >= full ? std::numeric_limits<T>::max() : static_cast<T>(s + 0.5);
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      const double s = (static_cast<double>(p[i]) - static_cast<double>(lo)) / range;
      // Float kinds are mapped to 0 through 1, with values above top cut to 1. NaN fails the
      // comparison and stays NaN.
      p[i] = s > 1.0 ? T{1} : static_cast<T>(s);
    }
  }
}

}  // namespace

extern "C" void Stretch_Stack_Value_Q(Stack *stack, double q) noexcept
{
  require_kind(stack);
  const size_t n = voxel_count(stack);
  // stretch_values needs at least one voxel: its search for the lowest value would not end
  // otherwise.
  if (n == 0) {
    return;
  }
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    stretch_values(reinterpret_cast<T *>(stack->array), n, q);
  });
}

namespace {

// Non-zero voxels as bytes 0 and 1.
std::vector<uint8_t> foreground(const Stack *stack)
{
  require_kind(stack);
  const size_t n = voxel_count(stack);
  std::vector<uint8_t> m(n);
  vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    const T *p = reinterpret_cast<const T *>(stack->array);
    for (size_t i = 0; i < n; ++i) {
      m[i] = p[i] != T{0} ? 1 : 0;
    }
  });
  return m;
}

// Counts op(a, b) over the pairs of every position of the correlation grid, row by row of the
// overlap box.
template <typename Op>
IMatrix *fore_count(const Stack *b1, const Stack *b2, Op op)
{
  // Both inputs are reduced to bytes 0 and 1 first, so op can work with plain bit operations and
  // its results can be summed.
  const std::vector<uint8_t> m1 = foreground(b1), m2 = foreground(b2);
  const int size1[3] = {b1->width, b1->height, b1->depth}, size2[3] = {b2->width, b2->height, b2->depth};
  int64_t grid[3];
  for (int a = 0; a < 3; ++a) {
    // The number of shifts at which two boxes share at least one voxel along an axis: sizes 5 and
    // 4 give 8, for offsets -4 to 3.
    grid[a] = int64_t{size1[a]} + size2[a] - 1;
  }
  // A count cannot exceed the voxels of either stack, so these limits keep the counts, the grid
  // sizes and the grid indices within int.
  if (m1.size() >= INT_MAX || m2.size() >= INT_MAX || grid[0] * grid[1] * grid[2] >= INT_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  IMatrix *out = Make_3d_IMatrix(static_cast<int>(grid[0]), static_cast<int>(grid[1]), static_cast<int>(grid[2]));
  int *c = out->array;
  for (int64_t z = 0; z < grid[2]; ++z) {
    for (int64_t y = 0; y < grid[1]; ++y) {
      for (int64_t x = 0; x < grid[0]; ++x) {
        // Grid position 0 puts the last voxel of box 1 on the first voxel of box 2, and position
        // size1 - 1 is the unshifted one.
        const int offset[3] = {static_cast<int>(x - (size1[0] - 1)), static_cast<int>(y - (size1[1] - 1)),
                               static_cast<int>(z - (size1[2] - 1))};
        int s1[3], e1[3], s2[3], e2[3];
        Stack_Overlap(size2, size1, offset, s1, e1, s2, e2);
        int count = 0;
        const int64_t len = e1[0] - s1[0] + 1;
        for (int64_t k = s1[2]; k <= e1[2]; ++k) {
          for (int64_t j = s1[1]; j <= e1[1]; ++j) {
            // r1 and r2 point at the same place in space, the start of one overlap row in each
            // mask, so a single index serves both.
            const uint8_t *r1 = m1.data() + (k * size1[1] + j) * size1[0] + s1[0];
            const uint8_t *r2 = m2.data() + ((k + offset[2]) * size2[1] + j + offset[1]) * size2[0] + s2[0];
            for (int64_t i = 0; i < len; ++i) {
              count += op(r1[i], r2[i]);
            }
          }
        }
        *c++ = count;
      }
    }
  }
  return out;
}

}  // namespace

extern "C" IMatrix *Stack_Foreoverlap(const Stack *b1, const Stack *b2) noexcept
{
  return fore_count(b1, b2, [](uint8_t a, uint8_t b) { return a & b; });
}

// The union is counted inside the overlap box only: foreground of either stack beyond it does not
// add to the count.
extern "C" IMatrix *Stack_Foreunion(const Stack *b1, const Stack *b2) noexcept
{
  return fore_count(b1, b2, [](uint8_t a, uint8_t b) { return a | b; });
}

extern "C" IMatrix *Stack_Foreunion_cthr(const Stack *b1, const Stack *b2, int t) noexcept
{
  IMatrix *m = Stack_Foreunion(b1, b2);
  const size_t n = static_cast<size_t>(m->dim[0]) * m->dim[1] * m->dim[2];
  for (size_t i = 0; i < n; ++i) {
    // Counts below t are set to 0, and a count equal to t is kept.
    m->array[i] = m->array[i] < t ? 0 : m->array[i];
  }
  return m;
}

extern "C" void Stack_Bound_Box_F_M(const File_List *file_list, int *box) noexcept
{
  // The result is the empty box until some file shows a non-zero voxel. It also stays so for a
  // null or empty list.
  const int empty[6] = {0, 0, 0, -1, -1, -1};
  memcpy(box, empty, sizeof empty);
  bool found = false;
  for (int i = 0; file_list != nullptr && i < file_list->file_number; ++i) {
    // One byte longer than a path entry and cleared, so the path is terminated even when the entry
    // fills its whole length.
    char path[sizeof(File_Path_String_t) + 1] = {};
    memcpy(path, file_list->file_path[i], sizeof(File_Path_String_t));
    Stack *stack = Read_Stack_U(path);
    // A file that cannot be read ends the scan, and box keeps what the files before it gave.
    if (stack == nullptr) {
      return;
    }
    // A copy of the record only, sharing the voxels, so that the box is taken over the first plane
    // alone. It must not be used after Kill_Stack releases the array.
    Stack plane = *stack;
    plane.depth = stack->depth > 0 ? 1 : 0;
    int b[6];
    Stack_Bound_Box(&plane, b);
    Kill_Stack(stack);
    // A file without non-zero voxels does not widen the box, but it still uses up its index along
    // z.
    if (b[3] < b[0]) {
      continue;
    }
    if (!found) {
      box[0] = b[0];
      box[1] = b[1];
      box[3] = b[3];
      box[4] = b[4];
      // The z range counts files, not planes within a file: box[2] is the index of the first file
      // with foreground and box[5] that of the latest one so far.
      box[2] = i;
      found = true;
    }
    box[0] = b[0] < box[0] ? b[0] : box[0];
    box[1] = b[1] < box[1] ? b[1] : box[1];
    box[3] = b[3] > box[3] ? b[3] : box[3];
    box[4] = b[4] > box[4] ? b[4] : box[4];
    box[5] = i;
  }
}
