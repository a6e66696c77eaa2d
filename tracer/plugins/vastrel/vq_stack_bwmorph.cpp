/*
 * Builds structuring elements, lists of voxel offsets each with a wanted value, and applies them
 * and fixed neighbourhoods to mask stacks: erosion, dilation, outlines, hole filling, majority
 * filters, object removal, growth and interpolation between planes. An operation checks its
 * arguments, takes a copy of the input when the output is the same stack, and then scans rows or
 * voxels with 64-bit indices. Several operations are composed of others, so a change to erosion or
 * to the perimeter also reaches boundaries and dilations. The count of live elements is shared
 * state, and the 2D hole filler changes the global connection settings for the length of its call.
 */
#include "vq_stack_bwmorph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <type_traits>
#include <vector>

#include "vq_error.h"
#include "vq_image_code.h"
#include "vq_math.h"
#include "vq_objdetect.h"
#include "vq_stack_bwdist.h"
#include "vq_stack_lib.h"
#include "vq_stack_objlabel.h"
#include "vq_stack_relation.h"
#include "vq_stack_threshold.h"
#include "vqp_stack_neighbor.hpp"
#include "vqp_voxel_kind.hpp"

namespace {

// Number of elements made by New_Se and not yet released by Free_Se, reported by Se_Usage. It is
// an ordinary int without locking, so elements should be made and freed by one thread at a time.
int Se_In_Use = 0;

struct Stack_Release {
  void operator()(Stack *s) const
  {
    if (s != nullptr) {
      Kill_Stack(s);
    }
  }
};
using Owned_Stack = std::unique_ptr<Stack, Stack_Release>;

// Releases through Kill_Struct_Element rather than free, so that both arrays go too and the usage
// count drops.
struct Se_Release {
  void operator()(Struct_Element *se) const { Kill_Struct_Element(se); }
};
using Owned_Se = std::unique_ptr<Struct_Element, Se_Release>;

// The first factor is widened before multiplying: 2000 by 2000 by 1000 voxels are 4000000000, more
// than an int holds.
int64_t voxel_count(const Stack *s)
{
  return static_cast<int64_t>(s->width) * s->height * s->depth;
}

bool same_size(const Stack *a, const Stack *b)
{
  return a->width == b->width && a->height == b->height && a->depth == b->depth;
}

// A null out passes, since the caller then makes its own. kind 0 leaves the kind of out unchecked.
void require_out(const Stack *in, const Stack *out, int kind)
{
  if (out != nullptr && (!same_size(in, out) || (kind != 0 && out->kind != kind))) {
    vq_error(ERROR_DATA_COMPTB);
  }
}

// A null out becomes a copy of in; a given one (of in's kind and size) is filled from it.
Stack *copy_into(const Stack *in, Stack *out)
{
  if (out == nullptr) {
    return Copy_Stack(in);
  }
  require_out(in, out, in->kind);
  if (out != in) {
    Copy_Stack_Array(out, in);
  }
  return out;
}

// The voxels to read from while out is written: in itself, or a copy when out is in.
struct Source {
  // Owns the copy that stack points to, so stack is valid for as long as the Source lives. A
  // Source has to be constructed before the first write to out, or the copy would already hold
  // results.
  Owned_Stack copy;
  const Stack *stack;
  Source(const Stack *in, const Stack *out) : copy(out == in ? Copy_Stack(in) : nullptr)
  {
    stack = copy ? copy.get() : in;
  }
};

// i is not checked: it must lie below the size given to New_Se, which fixed the room in both
// arrays.
void set_element(Struct_Element *se, int i, int dx, int dy, int dz, vq_uint8 mask)
{
  se->offset[i][0] = dx;
  se->offset[i][1] = dy;
  se->offset[i][2] = dz;
  se->mask[i] = mask;
}

// Warns once for each element that asks for background and then lets the caller carry on.
void warn_background_elements(const Struct_Element *se)
{
  for (int i = 0; i < se->size; ++i) {
    if (se->mask[i] == 0) {
      vq_warn(EXCEPTION_THROWN);
    }
  }
}

// Both ends are inclusive, so the extent along an axis is hi - lo + 1.
struct Box {
  int64_t lo[3];
  int64_t hi[3];
};

// Reads element 0 to start the box, so se->size must be at least 1; both callers test that first.
Box bounding_box(const Struct_Element *se)
{
  Box b{{se->offset[0][0], se->offset[0][1], se->offset[0][2]}, {se->offset[0][0], se->offset[0][1], se->offset[0][2]}};
  for (int i = 1; i < se->size; ++i) {
    for (int k = 0; k < 3; ++k) {
      b.lo[k] = std::min<int64_t>(b.lo[k], se->offset[i][k]);
      b.hi[k] = std::max<int64_t>(b.hi[k], se->offset[i][k]);
    }
  }
  return b;
}

struct Element {
  int64_t dx, dy, dz;
  uint8_t mask;
};

// Widens the offsets to 64 bits so that adding them to a coordinate cannot overflow. A sign of -1
// would give the reflected element; the callers here pass 1.
std::vector<Element> elements(const Struct_Element *se, int sign)
{
  std::vector<Element> e;
  for (int i = 0; i < se->size; ++i) {
    e.push_back({sign * static_cast<int64_t>(se->offset[i][0]), sign * static_cast<int64_t>(se->offset[i][1]),
                 sign * static_cast<int64_t>(se->offset[i][2]), se->mask[i]});
  }
  return e;
}

// The x range [x0, x1) of a row whose element voxel x + dx lies inside a row of width w.
inline bool row_span(int64_t dx, int64_t w, int64_t *x0, int64_t *x1)
{
  *x0 = std::max<int64_t>(0, -dx);
  *x1 = std::min<int64_t>(w, w - dx);
  // For w 10, dx 3 gives [0, 7) and dx -2 gives [2, 10). With dx 12 the end is -2, the range is
  // empty and the element misses the whole row.
  return *x0 < *x1;
}

bool any_set(const uint8_t *a, int64_t w)
{
  uint8_t r = 0;
  for (int64_t x = 0; x < w; ++x) {
    r |= a[x];
  }
  return r != 0;
}

/*
  Hit-or-miss a row at a time: acc[x] holds whether every element tested so far matched for
  voxel x of the row. An element whose row lies outside the stack is skipped for the whole row,
  one whose x + dx leaves the row is skipped for those x, which is the per-voxel rule of ignoring
  elements outside the stack. The row is abandoned once no voxel can still match.
*/
int hitmiss_grey(const uint8_t *src, uint8_t *dst, int64_t w, int64_t h, int64_t d, const std::vector<Element> &els,
                 bool ones_only = false)
{
  std::vector<uint8_t> acc(static_cast<size_t>(w));
  uint8_t *a = acc.data();
  int changed = 0;
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t y = 0; y < h; ++y) {
      // Each voxel starts as a match and can only lose it. With an empty element list nothing is
      // tested, and the row comes out all 1.
      std::fill(acc.begin(), acc.end(), uint8_t{1});
      int since_check = 0;
      for (const Element &e : els) {
        const int64_t sy = y + e.dy, sz = z + e.dz;
        int64_t x0, x1;
        if (sy < 0 || sy >= h || sz < 0 || sz >= d || !row_span(e.dx, w, &x0, &x1)) {
          continue;
        }
        const uint8_t *s = src + (sz * h + sy) * w;
        const int64_t dx = e.dx;
        const uint8_t m = e.mask;
        for (int64_t x = x0; x < x1; ++x) {
          // The comparison is for equality with the mask, so a voxel of value 2 matches neither a
          // wanted 1 nor a wanted 0.
          a[x] &= static_cast<uint8_t>(s[x + dx] == m);
        }
        // Looking for survivors after every fourth tested element limits the cost of the check.
        // Leaving early cannot alter the row, because the AND never brings a cleared voxel back.
        if (++since_check == 4) {
          since_check = 0;
          if (!any_set(a, w)) {
            break;
          }
        }
      }
      const int64_t base = (z * h + y) * w;
      const uint8_t *row = src + base;
      uint8_t diff = 0;
      for (int64_t x = 0; x < w; ++x) {
        // The result is compared with the source row, not with dst, so the return value also works
        // when dst is null and nothing is stored.
        diff |= static_cast<uint8_t>(a[x] != row[x]);
      }
      changed |= diff != 0;
      if (dst != nullptr && ones_only) {
        uint8_t *q = dst + base;
        for (int64_t x = 0; x < w; ++x) {
          // With ones_only, voxels of other values than 1 pass through unchanged, which is the
          // rule Stack_Erode_Fast keeps.
          q[x] = row[x] == 1 ? a[x] : row[x];
        }
      } else if (dst != nullptr) {
        memcpy(dst + base, a, static_cast<size_t>(w));
      }
    }
  }
  return changed;
}

// For floating kinds negative values and NaN are background, while an integer voxel counts as soon
// as it is not 0.
template <typename T>
inline bool foreground(T v)
{
  if constexpr (std::is_floating_point_v<T>) {
    return v > 0;
  } else {
    return v != 0;
  }
}

/*
  Perimeter a row at a time: diff[x] gathers, one neighbour offset per pass, whether any neighbour
  differs from voxel x (for floats: unequal or unordered). Rows on the stack's border and the two
  end voxels of every row mark every foreground voxel; rows without foreground are skipped.
*/
template <typename T, int N>
void perimeter_rows(const T *v, uint8_t *o, int64_t w, int64_t h, int64_t d)
{
  constexpr vq::Neighbor_Table table = vq::make_neighbor_table(N);
  // With 4 or 8 neighbours no offset leaves the plane, so the first and last planes need no border
  // treatment; the other neighbourhoods read planes z - 1 and z + 1.
  constexpr bool plane = N == 4 || N == 8;
  int64_t off[N];
  vq::neighbor_offsets(table, w, h, off);
  std::vector<uint8_t> diff_row(static_cast<size_t>(w));
  uint8_t *diff = diff_row.data();
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t y = 0; y < h; ++y) {
      const int64_t base = (z * h + y) * w;
      const T *p = v + base;
      uint8_t *q = o + base;
      uint8_t any = 0;
      for (int64_t x = 0; x < w; ++x) {
        // q starts as the plain foreground flag. Rows skipped below keep that, which marks the
        // foreground of border rows in full, and the other rows are narrowed by the AND with diff.
        q[x] = static_cast<uint8_t>(foreground(p[x]));
        any |= q[x];
      }
      const bool border = y == 0 || y == h - 1 || (!plane && (z == 0 || z == d - 1));
      // With w below 3 both voxels of a row are end voxels, so there is no interior left to
      // compare.
      if (!any || border || w < 3) {
        continue;
      }
      std::fill(diff_row.begin(), diff_row.end(), uint8_t{0});
      for (int j = 0; j < N; ++j) {
        const T *n = p + off[j];
        // Running from 1 to w - 2 keeps the neighbours at x - 1 and x + 1 inside the row. Values
        // are compared, not foreground flags, so touching voxels of 1 and 2 both end up on the
        // perimeter.
        for (int64_t x = 1; x < w - 1; ++x) {
          diff[x] |= static_cast<uint8_t>(!(n[x] == p[x]));
        }
      }
      for (int64_t x = 1; x < w - 1; ++x) {
        q[x] &= diff[x];
      }
    }
  }
}

template <typename T>
void perimeter_kind(const Stack *in, uint8_t *o, int conn)
{
  const T *v = reinterpret_cast<const T *>(in->array);
  const int64_t w = in->width, h = in->height, d = in->depth;
  // Turns the run-time conn into a template argument, which fixes the number of offsets in the row
  // loops. A conn without a case of its own is handled with 26 neighbours.
  switch (conn) {
  case 4:
    perimeter_rows<T, 4>(v, o, w, h, d);
    break;
  case 6:
    perimeter_rows<T, 6>(v, o, w, h, d);
    break;
  case 8:
    perimeter_rows<T, 8>(v, o, w, h, d);
    break;
  case 18:
    perimeter_rows<T, 18>(v, o, w, h, d);
    break;
  default:
    perimeter_rows<T, 26>(v, o, w, h, d);
    break;
  }
}

// Whether the elements, all of mask 1, are every voxel of their box once: then a voxel's count of
// ones in the box reaches the box volume exactly when every element finds a 1.
bool fills_box(const Struct_Element *se, const Box &b, int64_t volume)
{
  // Unequal counts rule out an exact cover at once, and the cap keeps the table of seen positions
  // at 16 MiB or less.
  if (volume != se->size || volume > (int64_t{1} << 24)) {
    return false;
  }
  const int64_t sx = b.hi[0] - b.lo[0] + 1, sy = b.hi[1] - b.lo[1] + 1;
  std::vector<uint8_t> seen(static_cast<size_t>(volume), 0);
  for (int i = 0; i < se->size; ++i) {
    // Position of the element inside its box, x fastest. In a 3 by 3 by 3 box starting at -1, the
    // offset (-1, 0, 1) becomes 2 * 9 + 1 * 3 + 0 = 21. A position met twice means that another
    // one is uncovered, as the counts are equal.
    const int64_t k = (se->offset[i][2] - b.lo[2]) * sx * sy + (se->offset[i][1] - b.lo[1]) * sx + se->offset[i][0] - b.lo[0];
    if (se->mask[i] != 1 || seen[k]) {
      return false;
    }
    seen[k] = 1;
  }
  return true;
}

const vq::Neighbor_Table &neighborhood(int n)
{
  const vq::Neighbor_Table *t = vq::neighbor_table(n);
  if (t == nullptr) {
    vq_error(ERROR_DATA_VALUE);
  }
  return *t;
}

/*
  Dilation a row at a time: a perimeter voxel p spreads to p - offset (the reflected element), so
  acc[x] gathers the perimeter voxels at x + offset. Rows of the
  perimeter without any voxel are skipped, so sparse masks cost little whatever the element.
*/
void dilate_grey(const uint8_t *perim, uint8_t *dst, int64_t w, int64_t h, int64_t d, const std::vector<Element> &els)
{
  // One flag for each row of the perimeter, so that the element loop can drop an empty source row
  // without reading it.
  std::vector<uint8_t> row_has(static_cast<size_t>(h * d));
  for (int64_t r = 0; r < h * d; ++r) {
    row_has[r] = any_set(perim + r * w, w);
  }
  std::vector<uint8_t> acc(static_cast<size_t>(w));
  uint8_t *a = acc.data();
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t y = 0; y < h; ++y) {
      bool touched = false;
      for (const Element &e : els) {
        const int64_t sy = y + e.dy, sz = z + e.dz;
        int64_t x0, x1;
        // The range tests on sy and sz must stand before the row_has lookup, whose index they keep
        // inside the table.
        if (sy < 0 || sy >= h || sz < 0 || sz >= d || !row_has[sz * h + sy] || !row_span(e.dx, w, &x0, &x1)) {
          continue;
        }
        if (!touched) {
          // The row is cleared at the first element that contributes. An output row that nothing
          // reaches is therefore neither cleared nor written.
          std::fill(acc.begin(), acc.end(), uint8_t{0});
          touched = true;
        }
        const uint8_t *s = perim + (sz * h + sy) * w;
        const int64_t dx = e.dx;
        for (int64_t x = x0; x < x1; ++x) {
          // An offset of dx 1 lets a perimeter voxel at 5 set a[4]. e.mask is not consulted, so an
          // element of mask 0 spreads like the rest.
          a[x] |= s[x + dx];
        }
      }
      if (touched) {
        uint8_t *q = dst + (z * h + y) * w;
        for (int64_t x = 0; x < w; ++x) {
          // dst already holds a copy of the input, so voxels that are not reached keep their value
          // and reached ones become 1.
          q[x] = a[x] ? uint8_t{1} : q[x];
        }
      }
    }
  }
}

// Spreads the 26-neighbour perimeter instead of the whole foreground; the interior reaches the
// result through the copy of in. With a region mask, just the perimeter voxels whose mask value
// equals region spread, but foreground outside the region is still copied.
Stack *dilate(const Stack *in, Stack *out, const Struct_Element *se, const Stack *region_mask, int region)
{
  if (in == nullptr || se == nullptr) {
    return nullptr;
  }
  if (in->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  if (region_mask != nullptr && (region_mask->kind != GREY || !same_size(in, region_mask))) {
    vq_error(ERROR_DATA_COMPTB);
  }
  warn_background_elements(se);
  require_out(in, out, GREY);
  // The perimeter is taken before out is written, so out may be in.
  Owned_Stack perim(Stack_Perimeter(in, nullptr, 26));
  if (region_mask != nullptr) {
    const int64_t n = voxel_count(in);
    for (int64_t i = 0; i < n; ++i) {
      perim->array[i] = static_cast<uint8_t>(perim->array[i] && region_mask->array[i] == region);
    }
  }
  out = copy_into(in, out);
  // An empty element leaves out as the plain copy of in.
  if (se->size > 0) {
    dilate_grey(perim->array, out->array, in->width, in->height, in->depth, elements(se, 1));
  }
  return out;
}

// A new GREY stack whose voxels are 2 where out is nonzero, else 0: the labelling frame of the
// hole fillers.
Owned_Stack nonzero_frame(const Stack *s)
{
  Owned_Stack t(Make_Stack(GREY, s->width, s->height, s->depth));
  const int64_t n = voxel_count(s);
  vq::with_voxel_kind<vq::kind_grey, vq::kind_grey16>(s->kind, [&]<typename T>() {
    const T *v = reinterpret_cast<const T *>(s->array);
    for (int64_t i = 0; i < n; ++i) {
      // Foreground takes 2 because the labelling that follows writes 1 into the outside
      // background. Afterwards 0, 1 and 2 tell holes, outside and foreground apart.
      t->array[i] = v[i] != 0 ? 2 : 0;
    }
  });
  return t;
}

// The boundary is what erosion takes away: out first receives the eroded stack and is then
// combined by XOR with the untouched source. A solid cube of 5 voxels a side, clear of the faces,
// erodes to 27 voxels with a 3 by 3 by 3 element, leaving 125 - 27 = 98. Reading from src matters
// because out may be in and is overwritten by the erosion.
Stack *boundary(const Stack *in, Stack *out, const Struct_Element *se)
{
  if (in == nullptr) {
    return nullptr;
  }
  Source src(in, out);
  out = Stack_Erode_Fast(src.stack, out, se);
  return Stack_Xor(src.stack, out, out);
}

template <typename T, typename Keep>
void majority_kind(const Stack *in, Stack *out, const vq::Neighbor_Table &t, Keep keep)
{
  const T *v = reinterpret_cast<const T *>(in->array);
  T *o = reinterpret_cast<T *>(out->array);
  const int64_t w = in->width, h = in->height, d = in->depth;
  int64_t off[26];
  vq::neighbor_offsets(t, w, h, off);
  int flags[26];
  int64_t i = 0;
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x, ++i) {
        // Background voxels are passed over, so the filter can clear voxels but never set one.
        if (v[i] == 0) {
          continue;
        }
        int n = 0;
        bool kept;
        // Deep inside the stack the offsets can be used without checks. Near a face the flags say
        // which neighbours exist, and testing flags[j] first prevents a read outside the stack.
        if (vq::neighbors_all_inside(t, w - 1, h - 1, d - 1, x, y, z)) {
          for (int j = 0; j < t.n; ++j) {
            n += v[i + off[j]] != 0;
          }
          kept = keep(n, t.n, true);
        } else {
          const int inside = vq::neighbor_flags(t, w - 1, h - 1, d - 1, x, y, z, flags);
          for (int j = 0; j < t.n; ++j) {
            n += flags[j] && v[i + off[j]] != 0;
          }
          kept = keep(n, inside, false);
        }
        if (!kept) {
          o[i] = 0;
        }
      }
    }
  }
}

// Finds the neighbourhood and checks out before anything is copied. Counting on src keeps a
// voxel's decision independent of voxels already cleared when out is in.
template <typename Keep>
Stack *majority(const Stack *in, Stack *out, int nnbr, Keep keep)
{
  if (in == nullptr) {
    return nullptr;
  }
  const vq::Neighbor_Table &t = neighborhood(nnbr);
  require_out(in, out, in->kind);
  Source src(in, out);
  if (out == nullptr) {
    out = Copy_Stack(in);
  }
  vq::with_voxel_kind<vq::kind_grey, vq::kind_grey16, vq::kind_float32, vq::kind_float64>(
      in->kind, [&]<typename T>() { majority_kind<T>(src.stack, out, t, keep); });
  return out;
}

// Divides the number of non-zero voxels by the number of those with at least one zero among their
// 26 neighbours. Neighbours outside the stack do not count as zero. A solid 3 by 3 by 3 cube clear
// of the faces gives 27 / 26, about 1.04. Without a surface voxel the division yields infinity for
// a completely filled stack and NaN for one of zeros.
template <typename T>
double volume_surface(const Stack *s)
{
  const T *v = reinterpret_cast<const T *>(s->array);
  const vq::Neighbor_Table &t = vq::neighbor_table_26;
  const int64_t w = s->width, h = s->height, d = s->depth;
  int64_t off[26];
  vq::neighbor_offsets(t, w, h, off);
  int flags[26];
  int64_t volume = 0, surface = 0, i = 0;
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x, ++i) {
        if (v[i] == 0) {
          continue;
        }
        ++volume;
        const bool all = vq::neighbors_all_inside(t, w - 1, h - 1, d - 1, x, y, z);
        if (!all) {
          vq::neighbor_flags(t, w - 1, h - 1, d - 1, x, y, z, flags);
        }
        for (int j = 0; j < 26; ++j) {
          if ((all || flags[j]) && v[i + off[j]] == 0) {
            ++surface;
            // Leaves the neighbour loop at the first zero, so a voxel adds 1 to the surface
            // however many zeros touch it.
            break;
          }
        }
      }
    }
  }
  return static_cast<double>(volume) / static_cast<double>(surface);
}

// Ends are read from the input mask, so a column extended at one end in this call is not extended
// again from its new end.
template <typename S>
void z_dilate_kind(const uint8_t *m, const S *sig, uint8_t *o, int64_t area, int64_t depth, int64_t size)
{
  // The upper limit keeps p + size inside the stack: with depth 20 and size 2, p runs from 3 to 17
  // and the last plane written is 19. The lower limit leaves planes p - 1 and p - 2 readable for
  // the mean.
  for (int64_t p = 3; p <= depth - size - 1; ++p) {
    for (int64_t i = p * area; i < (p + 1) * area; ++i) {
      if (m[i] != 1 || m[i + area] != 0) {
        continue;
      }
      // The reference is the mean signal of the end voxel and the two before it in the column.
      // Signals of 30, 20 and 10 give 20, so a following voxel of 18 joins and one of 25 does not.
      // Each of the size voxels is judged alone, so one that fails does not stop those after it.
      const double mean = (static_cast<double>(sig[i]) + static_cast<double>(sig[i - area]) +
                           static_cast<double>(sig[i - 2 * area])) / 3.0;
      for (int64_t j = 1; j <= size; ++j) {
        if (static_cast<double>(sig[i + j * area]) <= mean) {
          o[i + j * area] = 1;
        }
      }
    }
  }
  // The same for ends facing lower planes: starting at size keeps p - size at 0 or above, and
  // stopping at depth - 4 leaves planes p + 1 and p + 2 for the mean.
  for (int64_t p = size; p <= depth - 4; ++p) {
    for (int64_t i = p * area; i < (p + 1) * area; ++i) {
      if (m[i] != 1 || m[i - area] != 0) {
        continue;
      }
      const double mean = (static_cast<double>(sig[i]) + static_cast<double>(sig[i + area]) +
                           static_cast<double>(sig[i + 2 * area])) / 3.0;
      for (int64_t j = 1; j <= size; ++j) {
        if (static_cast<double>(sig[i - j * area]) <= mean) {
          o[i - j * area] = 1;
        }
      }
    }
  }
}

/*
  Region expansion: each ring is a LIFO list of the voxels labelled in the ring before; the first
  ring starts from every labelled voxel of the input in index order.
*/
template <typename T>
void region_expand_kind(const Stack *stack, Stack *out, const vq::Neighbor_Table &t, int r, const Stack *mask)
{
  const T *v = reinterpret_cast<const T *>(stack->array);
  T *o = reinterpret_cast<T *>(out->array);
  const uint8_t *mk = mask != nullptr ? mask->array : nullptr;
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  int64_t off[26];
  vq::neighbor_offsets(t, w, h, off);
  int flags[26];
  std::vector<int64_t> current, next;
  // Gives label to the neighbours of voxel i that are still 0 and that the mask, if there is one,
  // allows. Each voxel it labels is appended to into, so it spreads in the next ring.
  auto spread = [&](int64_t i, T label, std::vector<int64_t> &into) {
    // Recovers the coordinates from the index: with w 10 and h 5, i = 67 gives x 7, y 6 % 5 = 1
    // and z 1.
    const int64_t x = i % w, y = i / w % h, z = i / (w * h);
    const bool all = vq::neighbors_all_inside(t, w - 1, h - 1, d - 1, x, y, z);
    if (!all) {
      vq::neighbor_flags(t, w - 1, h - 1, d - 1, x, y, z, flags);
    }
    for (int j = 0; j < t.n; ++j) {
      if (!all && !flags[j]) {
        continue;
      }
      const int64_t k = i + off[j];
      // A voxel is taken by the first label to reach it and not relabelled afterwards. The order
      // in which voxels spread therefore decides where two regions meet.
      if (o[k] == 0 && (mk == nullptr || mk[k] != 0)) {
        o[k] = label;
        into.push_back(k);
      }
    }
  };
  // The first ring reads its labels from the input: a voxel labelled in this ring waits for the
  // next one to spread.
  const int64_t n = voxel_count(stack);
  for (int64_t i = 0; i < n; ++i) {
    if (v[i] > 0) {
      spread(i, v[i], current);
    }
  }
  // The scan above was the first ring, so r = 3 adds two more here. An empty list means that
  // nothing is left to grow.
  for (int ring = 1; ring < r && !current.empty(); ++ring) {
    next.clear();
    // Walking the list backwards lets the voxel labelled last spread first; a forward walk could
    // give contested voxels to another label.
    for (auto it = current.rbegin(); it != current.rend(); ++it) {
      spread(*it, o[*it], next);
    }
    current.swap(next);
  }
}

// Checks kinds, sizes and conn before writing. src has to be set up ahead of copy_into, and out
// must hold the input's labels before growth starts, since a 0 in out is what marks a voxel as
// free.
Stack *region_expand(const Stack *stack, int conn, int r, Stack *out, const Stack *mask)
{
  if (stack == nullptr) {
    return nullptr;
  }
  if (stack->kind != GREY && stack->kind != GREY16) {
    vq_error(ERROR_DATA_TYPE);
  }
  if (mask != nullptr && (mask->kind != GREY || !same_size(stack, mask))) {
    vq_error(ERROR_DATA_COMPTB);
  }
  const vq::Neighbor_Table &t = neighborhood(conn);
  Source src(stack, out);
  out = copy_into(stack, out);
  if (stack->kind == GREY) {
    region_expand_kind<uint8_t>(src.stack, out, t, r, mask);
  } else {
    region_expand_kind<uint16_t>(src.stack, out, t, r, mask);
  }
  return out;
}

}  // namespace

// Returns an element whose offsets and masks are not initialised; the caller fills them and later
// releases it with Free_Se. A size of 0 or less leaves both arrays null, and the size is stored as
// given.
extern "C" Struct_Element *New_Se(int size) noexcept
{
  auto *se = static_cast<Struct_Element *>(malloc(sizeof(Struct_Element)));
  if (se == nullptr) {
    vq_error(ERROR_MALLOC);
  }
  se->size = size;
  se->offset = nullptr;
  se->mask = nullptr;
  if (size > 0) {
    se->offset = static_cast<Coordinate *>(malloc(sizeof(Coordinate) * static_cast<size_t>(size)));
    se->mask = static_cast<vq_uint8 *>(malloc(static_cast<size_t>(size)));
    if (se->offset == nullptr || se->mask == nullptr) {
      vq_error(ERROR_MALLOC);
    }
  }
  // Counted after the allocations, so the total covers complete elements.
  ++Se_In_Use;
  return se;
}

// A null element returns before the count is lowered, which keeps Se_Usage balanced with New_Se.
extern "C" void Free_Se(Struct_Element *se) noexcept
{
  if (se == nullptr) {
    return;
  }
  free(se->offset);
  free(se->mask);
  free(se);
  --Se_In_Use;
}

extern "C" void Kill_Struct_Element(Struct_Element *se) noexcept { Free_Se(se); }

extern "C" int Se_Usage(void) noexcept { return Se_In_Use; }

extern "C" void Print_Se(const Struct_Element *se) noexcept
{
  if (se == nullptr) {
    return;
  }
  printf("size: %d\n", se->size);
  for (int i = 0; i < se->size; ++i) {
    printf("[%d, %d, %d]: %u\n", se->offset[i][0], se->offset[i][1], se->offset[i][2],
           static_cast<unsigned>(se->mask[i]));
  }
}

extern "C" Struct_Element *Make_Corner_Se_2D(int orient) noexcept
{
  // Each triple is dx, dy and the wanted value. Orientation 1 asks for 1 at the centre, at dy -1
  // and at dx 1, and for 0 at dx -1, at dy 1 and at (-1, 1). The zeros need a hit-or-miss test,
  // and the erosions and dilations warn about them.
  static const int table[4][6][3] = {
      {{0, -1, 1}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {-1, 1, 0}, {0, 1, 0}},
      {{0, -1, 1}, {-1, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
      {{0, -1, 0}, {1, -1, 0}, {-1, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 1}},
      {{-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
  };
  if (orient < 1 || orient > 4) {
    vq_warn(ERROR_DATA_VALUE);
    return nullptr;
  }
  Struct_Element *se = New_Se(6);
  for (int i = 0; i < 6; ++i) {
    const int *c = table[orient - 1][i];
    set_element(se, i, c[0], c[1], 0, static_cast<vq_uint8>(c[2]));
  }
  return se;
}

// Keeps the offsets of the cube whose squared length is at most r * r. For r 1 that is 7 of 27,
// the centre and its six face neighbours; for r 0 it is the centre alone.
extern "C" Struct_Element *Make_Ball_Se(int r) noexcept
{
  if (r < 0) {
    return New_Se(0);
  }
  const int64_t side = 2 * static_cast<int64_t>(r) + 1;
  // The cube has to fit the int size of an element: r 644 has 1289 voxels a side and passes, r 645
  // has 1291 and does not.
  if (side * side * side > INT32_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  // Room for the whole cube; size becomes the number of elements written.
  Struct_Element *se = New_Se(static_cast<int>(side * side * side));
  const int64_t r2 = static_cast<int64_t>(r) * r;
  int n = 0;
  for (int dz = -r; dz <= r; ++dz) {
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        if (static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy + static_cast<int64_t>(dz) * dz <= r2) {
          set_element(se, n++, dx, dy, dz, 1);
        }
      }
    }
  }
  se->size = n;
  return se;
}

namespace {

// Shared by disc and ring. Both limits are inclusive and compared as squares: inner radius 1 and
// outer radius 2 keep squared lengths 1, 2 and 4, which makes 12 offsets without the centre. An
// inner radius larger than the outer one gives an element of size 0.
Struct_Element *plane_ring(int ri2_root, int ro, bool ring)
{
  if (ro < 0) {
    return New_Se(0);
  }
  const int64_t side = 2 * static_cast<int64_t>(ro) + 1;
  if (side * side > INT32_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  Struct_Element *se = New_Se(static_cast<int>(side * side));
  const int64_t lo = ring ? static_cast<int64_t>(ri2_root) * ri2_root : 0;
  const int64_t hi = static_cast<int64_t>(ro) * ro;
  int n = 0;
  for (int dy = -ro; dy <= ro; ++dy) {
    for (int dx = -ro; dx <= ro; ++dx) {
      const int64_t q = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
      if (q >= lo && q <= hi) {
        set_element(se, n++, dx, dy, 0, 1);
      }
    }
  }
  se->size = n;
  return se;
}

}  // namespace

extern "C" Struct_Element *Make_Disc_Se(int r) noexcept { return plane_ring(0, r, false); }

extern "C" Struct_Element *Make_Ring_Se(int ri, int ro) noexcept { return plane_ring(ri, ro, true); }

extern "C" Struct_Element *Make_Cuboid_Se(int width, int height, int depth) noexcept
{
  if (width < 1 || height < 1 || depth < 1) {
    return New_Se(0);
  }
  const int64_t total = static_cast<int64_t>(width) * height * depth;
  if (total > INT32_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  Struct_Element *se = New_Se(static_cast<int>(total));
  int n = 0;
  for (int k = 0; k < depth; ++k) {
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) {
        // Integer division decides the centring: width 3 spans -1 to 1, and width 4 spans -2 to 1,
        // so an even size has its extra voxel on the negative side.
        set_element(se, n++, -width / 2 + i, -height / 2 + j, -depth / 2 + k, 1);
      }
    }
  }
  return se;
}

extern "C" Struct_Element *Make_Rect_Se(int width, int height) noexcept { return Make_Cuboid_Se(width, height, 1); }

extern "C" Struct_Element *Make_Cross_Se(int is_2d) noexcept
{
  Struct_Element *se = New_Se(is_2d ? 5 : 7);
  set_element(se, 0, 0, 0, 0, 1);
  set_element(se, 1, -1, 0, 0, 1);
  set_element(se, 2, 1, 0, 0, 1);
  set_element(se, 3, 0, -1, 0, 1);
  set_element(se, 4, 0, 1, 0, 1);
  if (!is_2d) {
    set_element(se, 5, 0, 0, -1, 1);
    set_element(se, 6, 0, 0, 1, 1);
  }
  return se;
}

extern "C" Struct_Element *Make_Zline_Se(int length) noexcept
{
  if (length < 1) {
    return New_Se(0);
  }
  Struct_Element *se = New_Se(length);
  for (int i = 0; i < length; ++i) {
    // Length 5 covers dz -2 to 2, and length 4 covers -2 to 1.
    set_element(se, i, 0, 0, i - length / 2, 1);
  }
  return se;
}

// Draws the element into the smallest stack that holds it, shifted so that the box's low corner
// lies at 0. The position of the origin is not stored in the stack; passing the negated low corner
// as center to Stack_To_Se restores the offsets.
extern "C" Stack *Se_To_Stack(const Struct_Element *se) noexcept
{
  if (se == nullptr || se->size <= 0) {
    vq_warn(ERROR_DATA_VALUE);
    return nullptr;
  }
  const Box b = bounding_box(se);
  int64_t size[3];
  for (int k = 0; k < 3; ++k) {
    size[k] = b.hi[k] - b.lo[k] + 1;
    if (size[k] > INT32_MAX) {
      vq_error(ERROR_DATA_VALUE);
    }
  }
  Stack *s = Make_Stack(GREY, static_cast<int>(size[0]), static_cast<int>(size[1]), static_cast<int>(size[2]));
  // 2 marks places without an element, because 0 and 1 are both mask values. Stack_To_Se passes
  // over values above 1 for the same reason.
  memset(s->array, 2, static_cast<size_t>(size[0] * size[1] * size[2]));
  for (int i = 0; i < se->size; ++i) {
    const int64_t x = se->offset[i][0] - b.lo[0], y = se->offset[i][1] - b.lo[1], z = se->offset[i][2] - b.lo[2];
    s->array[(z * size[1] + y) * size[0] + x] = se->mask[i];
  }
  return s;
}

// Turns voxels back into offsets relative to center, with a null center meaning (0, 0, 0). A stack
// without a 0 or 1 gives a warning and null, while set 1 on a stack that has zeros but no ones
// gives an element of size 0.
extern "C" Struct_Element *Stack_To_Se(const Stack *stack, const int *center, int set) noexcept
{
  if (stack == nullptr) {
    vq_warn(ERROR_POINTER_NULL);
    return nullptr;
  }
  if (stack->kind != GREY) {
    vq_warn(ERROR_DATA_COMPTB);
    return nullptr;
  }
  const int64_t n = voxel_count(stack);
  int64_t count = 0, ones = 0;
  for (int64_t i = 0; i < n; ++i) {
    count += stack->array[i] <= 1;
    ones += stack->array[i] == 1;
  }
  if (count == 0) {
    vq_warn(ERROR_DATA_VALUE);
    return nullptr;
  }
  if (set != 0 && set != 1) {
    vq_warn(EXCEPTION_THROWN);
    return nullptr;
  }
  // Counted first: set 0 takes every voxel of 0 or 1, set 1 the voxels of 1 only.
  const int64_t taken = set == 0 ? count : ones;
  if (taken > INT32_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  const int cx = center != nullptr ? center[0] : 0, cy = center != nullptr ? center[1] : 0,
            cz = center != nullptr ? center[2] : 0;
  Struct_Element *se = New_Se(static_cast<int>(taken));
  int k = 0;
  int64_t i = 0;
  for (int z = 0; z < stack->depth; ++z) {
    for (int y = 0; y < stack->height; ++y) {
      for (int x = 0; x < stack->width; ++x, ++i) {
        const uint8_t v = stack->array[i];
        // This condition must pick the same voxels as the counts above, because New_Se reserved
        // room for exactly that many.
        if (v == 1 || (set == 0 && v == 0)) {
          set_element(se, k++, x - cx, y - cy, z - cz, v);
        }
      }
    }
  }
  return se;
}

// With a null out nothing is stored and the call just reports whether the result would differ from
// in. Null arguments report 0.
extern "C" int Stack_Hitmiss(const Stack *in, Stack *out, const Struct_Element *se) noexcept
{
  if (in == nullptr || se == nullptr) {
    return 0;
  }
  if (in->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  require_out(in, out, GREY);
  // Written into in itself, finished rows would feed the tests of the rows after them.
  Source src(in, out);
  return hitmiss_grey(src.stack->array, out != nullptr ? out->array : nullptr, in->width, in->height, in->depth,
                      elements(se, 1));
}

extern "C" Stack *Stack_Erode(const Stack *in, Stack *out, const Struct_Element *se) noexcept
{
  if (in == nullptr || se == nullptr) {
    return nullptr;
  }
  if (in->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  warn_background_elements(se);
  require_out(in, out, GREY);
  if (out == nullptr) {
    // A result stack is needed before the call, as Stack_Hitmiss does not make one for a null out.
    out = Make_Stack(GREY, in->width, in->height, in->depth);
  }
  Stack_Hitmiss(in, out, se);
  return out;
}

// Clears voxels of value 1 whose element does not fit and leaves other values as they are, whereas
// Stack_Erode writes 0 or 1 for each voxel. It first counts the ones in the element's bounding
// box, which settles many voxels at once, and tests single elements just where the count leaves
// the answer open.
extern "C" Stack *Stack_Erode_Fast(const Stack *in, Stack *out, const Struct_Element *se) noexcept
{
  if (in == nullptr || se == nullptr) {
    return nullptr;
  }
  if (in->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  require_out(in, out, GREY);
  Source src(in, out);
  out = copy_into(in, out);
  warn_background_elements(se);
  if (se->size <= 0) {
    return out;
  }
  const Box b = bounding_box(se);
  // A low corner above 0, or a high corner below 0 in the next test, means that the box does not
  // contain the origin. That earns a warning and the erosion goes on.
  if (b.lo[0] > 0 || b.lo[1] > 0 || b.lo[2] > 0) {
    vq_warn(EXCEPTION_THROWN);
  }
  if (b.hi[0] < 0 || b.hi[1] < 0 || b.hi[2] < 0) {
    vq_warn(EXCEPTION_THROWN);
  }
  dim_type bdim[3];
  int crop_offset[3];
  int64_t volume = 1;
  for (int k = 0; k < 3; ++k) {
    const int64_t size = b.hi[k] - b.lo[k] + 1;
    if (size > INT32_MAX) {
      vq_error(ERROR_DATA_VALUE);
    }
    bdim[k] = static_cast<dim_type>(size);
    // Block sum entry j covers inputs j - size + 1 .. j, so the box lo .. hi of voxel p is entry p + hi.
    crop_offset[k] = static_cast<int>(b.hi[k]);
    volume *= size;
  }
  const int64_t total = se->size;
  printf("bound: %d\n", static_cast<int>(volume));
  printf("thre: %d\n", static_cast<int>(total));

  const Stack *s = src.stack;
  if (fills_box(se, b, volume)) {
    // The count alone decides every voxel of value 1 here, exactly as the element test would.
    hitmiss_grey(s->array, out->array, s->width, s->height, s->depth, elements(se, 1), true);
    return out;
  }
  // Ones are counted rather than values summed: a voxel of 2 would otherwise stand in for a 0.
  IMatrix *values = Make_3d_IMatrix(s->width, s->height, s->depth);
  const int64_t n = voxel_count(s);
  for (int64_t k = 0; k < n; ++k) {
    // Turns the source into 0 and 1, so that a block sum is a number of matching voxels.
    values->array[k] = s->array[k] == 1;
  }
  IMatrix *sums = IMatrix_Blocksum(values, bdim, nullptr);
  Kill_IMatrix(values);
  const dim_type dims[3] = {s->width, s->height, s->depth};
  // With a box from -1 to 1 the offset is 1: entry p + 1 sums inputs p - 1 to p + 1, so after
  // cropping, count has the stack's sizes and entry p describes the box around p.
  IMatrix *count = Crop_IMatrix(sums, crop_offset, dims, nullptr);
  Kill_IMatrix(sums);

  const std::vector<Element> els = elements(se, 1);
  const int64_t w = s->width, h = s->height, d = s->depth;
  const uint8_t *v = s->array;
  uint8_t *o = out->array;
  int64_t i = 0;
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x, ++i) {
        // A full box leaves no element unmatched when the elements want 1. For a ball of radius 1
        // (7 elements in a box of 27), a count of 27 keeps the voxel, 5 clears it because fewer
        // ones than elements exist, and 15 sends it to the element test.
        if (v[i] != 1 || count->array[i] >= volume) {
          continue;
        }
        const bool reaches_out = x + b.lo[0] < 0 || x + b.hi[0] >= w || y + b.lo[1] < 0 || y + b.hi[1] >= h ||
                                 z + b.lo[2] < 0 || z + b.hi[2] >= d;
        // Outside voxels count 0, so near the faces only the element test decides.
        if (reaches_out) {
          for (const Element &e : els) {
            const int64_t ex = x + e.dx, ey = y + e.dy, ez = z + e.dz;
            // Elements outside the stack are ignored, as in hitmiss_grey, so a voxel at a face is
            // not cleared for lack of neighbours.
            if (ex < 0 || ex >= w || ey < 0 || ey >= h || ez < 0 || ez >= d) {
              continue;
            }
            if (v[(ez * h + ey) * w + ex] != e.mask) {
              o[i] = 0;
              break;
            }
          }
        } else if (count->array[i] < total) {
          o[i] = 0;
        } else {
          printf("pixel off\n");
          for (const Element &e : els) {
            // No range test is needed here, because reaches_out is false and the whole box lies
            // inside the stack.
            if (v[i + (e.dz * h + e.dy) * w + e.dx] != 1) {
              o[i] = 0;
              break;
            }
          }
        }
      }
    }
  }
  Kill_IMatrix(count);
  return out;
}

extern "C" Stack *Stack_Dilate(const Stack *in, Stack *out, const Struct_Element *se) noexcept
{
  return dilate(in, out, se, nullptr, 0);
}

extern "C" Stack *Stack_Dilate_Rm(const Stack *in, Stack *out, const Struct_Element *se, const Stack *region_mask,
                                  int region) noexcept
{
  return dilate(in, out, se, region_mask, region);
}

// Dilates by eroding the complement and complementing the result in place. A voxel joins as soon
// as one of its offsets meets foreground, which is the case where the eroded complement loses it.
// Unlike Stack_Dilate, this does not go through the perimeter.
extern "C" Stack *Stack_Dilate_Fast(const Stack *in, Stack *out, const Struct_Element *se) noexcept
{
  if (in == nullptr || se == nullptr) {
    return nullptr;
  }
  require_out(in, out, GREY);
  // Not mirrored: eroding the complement looks at voxel + offset, as the dilation gathers.
  Owned_Stack complement(Stack_Not(in, nullptr));
  Stack *r = Stack_Erode_Fast(complement.get(), out, se);
  return Stack_Not(r, r);
}

extern "C" Stack *Stack_Perimeter(const Stack *in, Stack *out, int conn) noexcept
{
  if (in == nullptr) {
    return nullptr;
  }
  if (out != nullptr && out->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  // Called for its check alone: an unknown conn ends here, before a result stack is made.
  neighborhood(conn);
  require_out(in, out, GREY);
  Source src(in, out);
  // Holds a newly made result until it is handed to the caller by release; it stays null when out
  // was given.
  Owned_Stack made(out == nullptr ? Make_Stack(GREY, in->width, in->height, in->depth) : nullptr);
  uint8_t *o = out != nullptr ? out->array : made->array;
  vq::with_voxel_kind<vq::kind_grey, vq::kind_grey16, vq::kind_float32, vq::kind_float64>(
      in->kind, [&]<typename T>() { perimeter_kind<T>(src.stack, o, conn); });
  return out != nullptr ? out : made.release();
}

extern "C" Stack *Stack_Fillhole(Stack *in, Stack *out, int value) noexcept
{
  if (in == nullptr) {
    return nullptr;
  }
  require_out(in, out, in->kind);
  if (out == nullptr) {
    out = Copy_Stack(in);
  }
  if (in->kind != GREY && in->kind != GREY16) {
    vq_warn(EXCEPTION_THROWN);
    vq_warn(ERROR_CODE_BUG);
    vq_warn(EXCEPTION_THROWN);
    return out;
  }
  // Labelling a byte frame of out lets GREY16 fill as GREY does and leaves out untouched until
  // the holes are known, so out may be in.
  Owned_Stack frame = nonzero_frame(out);
  // Background connected to the outside becomes 1, so the voxels still 0 in the frame are the
  // enclosed ones.
  Stack_Label_Background(frame.get(), 1);
  const int64_t n = voxel_count(in);
  vq::with_voxel_kind<vq::kind_grey, vq::kind_grey16>(in->kind, [&]<typename T>() {
    const T *v = reinterpret_cast<const T *>(in->array);
    T *o = reinterpret_cast<T *>(out->array);
    for (int64_t i = 0; i < n; ++i) {
      // value is narrowed to the voxel type, so 300 written into a GREY stack is stored as 44.
      o[i] = frame->array[i] == 0 ? static_cast<T>(value) : v[i];
    }
  });
  return out;
}

// The labelling takes its connectivity from global settings. They are saved first and put back
// after the fill, so later calls see what was set before; the restoring call must stay behind
// Stack_Fillhole.
extern "C" Stack *Stack_Fill_2dhole(Stack *in, Stack *out, int value, int iscon1) noexcept
{
  const int chkcon = Get_Chkcon();
  const int con2d = Get_Con2d();
  Set_Connection(iscon1, 1);
  Stack *r = Stack_Fillhole(in, out, value);
  Set_Connection(chkcon, con2d);
  return r;
}

// Unlike Stack_Fillhole, this writes a binary result: 1 for foreground and for holes, 0 for the
// outside, whatever values the input had. The connectivity is passed as conn instead of being
// taken from the global settings.
extern "C" Stack *Stack_Fill_Hole_N(Stack *in, Stack *out, int value, int conn, IMatrix *chord) noexcept
{
  (void)value;
  if (in == nullptr) {
    return nullptr;
  }
  require_out(in, out, in->kind);
  if (out == nullptr) {
    out = Copy_Stack(in);
  }
  if (in->kind != GREY && in->kind != GREY16) {
    vq_warn(EXCEPTION_THROWN);
    return out;
  }
  // A refused chord would leave the outside unlabelled and fill it whole: use an own one instead.
  if (chord != nullptr && (chord->ndim != 3 || chord->dim[0] != in->width || chord->dim[1] != in->height ||
                           chord->dim[2] != in->depth)) {
    vq_warn(EXCEPTION_THROWN);
    chord = nullptr;
  }
  // The outside background takes 1; what stays 0 in the frame is a hole.
  Owned_Stack frame = nonzero_frame(out);
  Stack_Label_Background_N(frame.get(), 1, conn, chord);
  const int64_t n = voxel_count(in);
  vq::with_voxel_kind<vq::kind_grey, vq::kind_grey16>(in->kind, [&]<typename T>() {
    const T *v = reinterpret_cast<const T *>(in->array);
    T *o = reinterpret_cast<T *>(out->array);
    for (int64_t i = 0; i < n; ++i) {
      o[i] = static_cast<T>(v[i] != 0 || frame->array[i] == 0);
    }
  });
  return out;
}

extern "C" Stack *Stack_Boundary(const Stack *in, Stack *out) noexcept
{
  Owned_Se se(Make_Cuboid_Se(3, 3, 3));
  return boundary(in, out, se.get());
}

extern "C" Stack *Stack_Boundary_N(const Stack *in, Stack *out, int nnbr) noexcept
{
  Owned_Se se;
  // Each element is the voxel itself plus the nnbr neighbours: the disc has 5 offsets, the ball 7,
  // the rectangle 9 and the cuboid 27. Erosion then removes exactly the voxels that have a
  // neighbour inside the stack which is not 1.
  switch (nnbr) {
  case 4:
    se.reset(Make_Disc_Se(1));
    break;
  case 6:
    se.reset(Make_Ball_Se(1));
    break;
  case 8:
    se.reset(Make_Rect_Se(3, 3));
    break;
  case 26:
    se.reset(Make_Cuboid_Se(3, 3, 3));
    break;
  default:
    vq_warn(EXCEPTION_THROWN);
    return nullptr;
  }
  return boundary(in, out, se.get());
}

extern "C" Stack *Stack_Majority_Filter(const Stack *in, Stack *out, int nnbr) noexcept
{
  // Demands a strict majority of the neighbours that exist: with 26 neighbours an interior voxel
  // needs 14, and a corner voxel with 7 neighbours inside needs 4.
  return majority(in, out, nnbr,
                  [nnbr](int n, int inside, bool interior) { return n > (interior ? nnbr / 2 : inside / 2); });
}

extern "C" Stack *Stack_Majority_Filter_R(const Stack *in, Stack *out, int conn, int mnbr) noexcept
{
  if (mnbr < 1) {
    return in != nullptr ? Copy_Stack(in) : nullptr;
  }
  if (conn < mnbr) {
    return nullptr;
  }
  return majority(in, out, conn, [conn, mnbr](int n, int inside, bool interior) {
    // Near a face the threshold shrinks with the number of neighbours inside. For conn 26, mnbr 13
    // and 17 inside, n * 26 must reach 221, so 9 neighbours are enough. Multiplying across avoids
    // the rounding of a division.
    return interior ? n >= mnbr : static_cast<int64_t>(n) * conn >= static_cast<int64_t>(mnbr) * inside;
  });
}

// The labelling writes its marks into the stack it is given, so the voxels are copied to out
// first; passing in as out edits the input itself. Stacks that do not match are reported on
// standard error and answered with null.
extern "C" Stack *Stack_Remove_Small_Object(Stack *in, Stack *out, int size, int conn) noexcept
{
  if (in == nullptr) {
    return nullptr;
  }
  if (out == nullptr) {
    out = Copy_Stack(in);
  } else if (out != in) {
    if (!Stack_Same_Attribute(in, out)) {
      fprintf(stderr, "%s: %s\n", "Unmatched stacks", "The two stacks must have the same attributes");
      return nullptr;
    }
    Copy_Stack_Array(out, in);
  }
  // Small objects take 2, kept ones 3 and up (wrapping within 3..255): above 2 is kept.
  Stack_Label_Large_Objects_G(out, nullptr, 1, 2, size, conn);
  Stack_Threshold_Binarize(out, 2);
  return out;
}

extern "C" Stack *Stack_Remove_Isolated_Object(const Stack *stack, Stack *out, int r, int dr) noexcept
{
  if (stack == nullptr) {
    return nullptr;
  }
  // The original is needed twice, for the dilation and for the final AND, so it has to survive
  // when out is the input.
  Source src(stack, out);
  Owned_Se se(Make_Disc_Se(dr));
  // Dilation joins objects that lie close together, so a small object near others counts as part
  // of a larger one and stays, while a lone one falls below the size limit. The final AND cuts the
  // survivors back to their original voxels.
  out = Stack_Dilate(src.stack, out, se.get());
  // The area of a disc of radius r + dr, the least dilated object that survives.
  const double reach = static_cast<double>(r) + static_cast<double>(dr);
  // For r 3 and dr 2 the limit is pi * 25, about 78.5 pixels before rounding.
  Stack_Remove_Small_Object(out, out, iround(std::numbers::pi * (reach * reach)), 8);
  return Stack_And(out, src.stack, out);
}

// A positive fill_hole is at once the switch and the connectivity for filling; the ratio is then
// taken on a filled copy and the input stays as it was. A null stack gives NaN.
extern "C" double Stack_Volume_Surface_Ratio(Stack *stack, int fill_hole) noexcept
{
  if (stack == nullptr) {
    return NaN;
  }
  Owned_Stack filled(fill_hole > 0 ? Stack_Fill_Hole_N(stack, nullptr, 1, fill_hole, nullptr) : nullptr);
  const Stack *m = filled ? filled.get() : stack;
  return vq::with_voxel_kind<vq::kind_grey, vq::kind_grey16, vq::kind_float32, vq::kind_float64>(
      m->kind, [&]<typename T>() { return volume_surface<T>(m); });
}

// Lengthens mask columns along z by up to size voxels where the signal is no brighter than at the
// column's end. The signal may be of another kind than the mask but must have the same sizes.
extern "C" Stack *Stack_Z_Dilate(const Stack *stack, int size, const Stack *signal, Stack *out) noexcept
{
  if (stack == nullptr || signal == nullptr) {
    return nullptr;
  }
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  if (!same_size(stack, signal)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  require_out(stack, out, GREY);
  Source src(stack, out);
  if (out == nullptr) {
    out = Copy_Stack(stack);
  }
  // Below 1 the end scans would read the plane past the last one.
  if (size < 1) {
    return out;
  }
  const int64_t area = static_cast<int64_t>(stack->width) * stack->height;
  vq::with_voxel_kind<vq::kind_grey, vq::kind_grey16, vq::kind_float32, vq::kind_float64>(
      signal->kind, [&]<typename T>() {
        z_dilate_kind<T>(src.stack->array, reinterpret_cast<const T *>(signal->array), out->array, area, stack->depth,
                         size);
      });
  return out;
}

extern "C" Stack *Stack_Region_Expand(const Stack *stack, int conn, int r, Stack *out) noexcept
{
  return region_expand(stack, conn, r, out, nullptr);
}

extern "C" Stack *Stack_Region_Expand_M(const Stack *stack, int conn, int r, Stack *out, const Stack *mask) noexcept
{
  return region_expand(stack, conn, r, out, mask);
}

// Fills gaps between planes k - 1 and k + 1 by comparing how far a pixel lies from the outline in
// each. The first and last planes have one neighbour plane and stay as they were.
extern "C" Stack *Stack_Bwinterp(const Stack *stack, Stack *out) noexcept
{
  if (stack == nullptr) {
    return nullptr;
  }
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  Owned_Stack outline(Stack_Perimeter(stack, nullptr, 4));
  // The transform measures the distance to zero voxels, so the outline has to become 0 and the
  // rest non-zero.
  Stack_Not(outline.get(), outline.get());
  // Each plane is transformed on its own. For the stack forms pad 0 means padding on, so a plane
  // without an outline still gets finite distances, measured to the outside.
  Owned_Stack dist(Stack_Bwdist_L_U16P(outline.get(), nullptr, 0));
  outline.reset();
  Source src(stack, out);
  out = copy_into(stack, out);
  const int64_t area = static_cast<int64_t>(stack->width) * stack->height;
  const uint8_t *v = src.stack->array;
  const uint16_t *dv = reinterpret_cast<const uint16_t *>(dist->array);
  for (int64_t k = 1; k + 1 < stack->depth; ++k) {
    uint8_t *o = out->array + k * area;
    // The neighbour planes are read from src, so a pixel set in plane k does not influence plane k
    // + 1 when out is the input.
    const uint8_t *a = v + (k - 1) * area, *b = v + (k + 1) * area;
    const uint16_t *da = dv + (k - 1) * area, *db = dv + (k + 1) * area;
    // With a = 1, b = 0 the pixel joins when it lies deeper inside plane k-1's outline than
    // plane k+1's; with a = 0, b = 1 when it lies at least as deep inside plane k+1's.
    for (int64_t i = 0; i < area; ++i) {
      if (a[i] == 0 && b[i] == 0) {
        continue;
      }
      // Squared distances order like plain ones, so no root is needed. With a 1 and b 0 the left
      // comparison is false, so da 9 and db 4 set the pixel, while da 4 and db 9 do not. With a 0
      // and b 1 it is true, and the pixel is set when da is not above db.
      if ((a[i] == 1 && b[i] == 1) || ((a[i] <= b[i]) != (da[i] > db[i]))) {
        // Pixels are set but never cleared here, so what plane k held before remains.
        o[i] = 1;
      }
    }
  }
  return out;
}
