#include "vq_local_neuroseg_label.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "vq_error.h"
#include "vq_geo3d_circle.h"
#include "vq_geo3d_utils.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_math.h"
#include "vq_stack_lib.h"
#include "vq_stack_sampling.h"
#include "vqp_checked.hpp"
#include "vqp_local_neuroseg.hpp"
#include "vqp_locale.hpp"
#include "vqp_voxel_kind.hpp"

namespace {

using vq::Color_Voxel;
using vq::is_color_voxel;

constexpr int64_t voxel_limit = int64_t{1} << 30;

// The voxel box of a segment and the part of it inside the stack, as box indices [lo, hi).
struct Voxel_Box {
  Field_Range range;
  double offpos[3];
  int64_t origin[3];
  int64_t lo[3];
  int64_t hi[3];

  int64_t size(int i) const { return range.size[i]; }
  bool clipped_empty() const { return lo[0] >= hi[0] || lo[1] >= hi[1] || lo[2] >= hi[2]; }
};

// False for a segment without a box, or one that a diverged fit put beyond +-2^30.
bool segment_box(const Neuroseg *seg, const double *pos, double z_scale, const Stack *stack, Voxel_Box *box)
{
  int c[3];
  Local_Neuroseg_Stack_Position(pos, c, box->offpos, z_scale);
  box->range = {{0, 0, 0}, {0, 0, 0}};
  Neuroseg_Field_Range(seg, &box->range, z_scale);
  const int64_t dims[3] = {stack->width, stack->height, stack->depth};
  for (int i = 0; i < 3; ++i) {
    const int64_t size = box->range.size[i];
    if (c[i] == INT_MIN || size <= 0) {
      return false;
    }
    const int64_t origin = static_cast<int64_t>(c[i]) + box->range.first_corner[i];
    if (origin < -voxel_limit || origin + size > voxel_limit) {
      return false;
    }
    box->origin[i] = origin;
    box->lo[i] = origin < 0 ? -origin : 0;
    box->hi[i] = dims[i] - origin < size ? dims[i] - origin : size;
  }
  return true;
}

/* Calls f(voxel, filter index, x, y, z) for every voxel of the box inside the stack, z outer, then
   y, then x; f returns false to stop the walk. */
template <typename T, typename F>
void walk_box(const Stack *stack, const Voxel_Box &box, F &&f)
{
  if (box.clipped_empty()) {
    return;
  }
  T *voxels = reinterpret_cast<T *>(stack->array);
  const int64_t w = stack->width;
  const int64_t h = stack->height;
  for (int64_t bz = box.lo[2]; bz < box.hi[2]; ++bz) {
    const int64_t z = box.origin[2] + bz;
    for (int64_t by = box.lo[1]; by < box.hi[1]; ++by) {
      const int64_t y = box.origin[1] + by;
      T *row = voxels + (z * h + y) * w + box.origin[0];
      const int64_t index = (bz * box.size(1) + by) * box.size(0);
      for (int64_t bx = box.lo[0]; bx < box.hi[0]; ++bx) {
        if (!f(row[bx], static_cast<size_t>(index + bx), box.origin[0] + bx, y, z)) {
          return;
        }
      }
    }
  }
}

template <typename T>
double channel0(const T &v)
{
  if constexpr (is_color_voxel<T>) {
    return v.c[0];
  } else {
    return static_cast<double>(v);
  }
}

// The value as channel 0 stores it: integers truncated and wrapped, reals as they are.
template <typename T>
T stored_as(double value)
{
  if constexpr (is_color_voxel<T>) {
    return Color_Voxel{{static_cast<uint8_t>(static_cast<uint64_t>(vq_truncate_to_int64(value))), 0, 0}};
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(static_cast<uint64_t>(vq_truncate_to_int64(value)));
  } else {
    return static_cast<T>(value);
  }
}

template <typename T>
void store0(T &v, const T &stored)
{
  if constexpr (is_color_voxel<T>) {
    v.c[0] = stored.c[0];
  } else {
    v = stored;
  }
}

// The flag test: a negative flag passes everything, else iround of channel 0 must equal it.
template <typename T>
bool passes_flag(const T &v, int flag)
{
  if (flag < 0) {
    return true;
  }
  if constexpr (is_color_voxel<T>) {
    return v.c[0] == flag;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<int>(v) == flag;
  } else {
    return iround(static_cast<double>(v)) == flag;
  }
}

bool missing(const Local_Neuroseg *seg, const Stack *stack)
{
  const char *what = stack == nullptr ? "Null stack." : seg == nullptr ? "Null local segment." : nullptr;
  if (what == nullptr) {
    return false;
  }
  fprintf(stderr, "%s: %s\n", "Null pointer", what);
  vq_warn(EXCEPTION_THROWN);
  return true;
}

bool has_field(const Neuroseg *seg) { return seg->r1 != 0.0 && seg->scale != 0.0; }

template <typename F>
void with_label_kind(int kind, F &&f)
{
  vq::with_voxel_kind<vq::kind_grey, vq::kind_grey16, vq::kind_color, vq::kind_float32, vq::kind_float64>(
      kind, std::forward<F>(f));
}

// Builds a box's filter and frees it at the end of the scope.
struct Box_Filter {
  double *values = nullptr;
  Box_Filter(const Neuroseg *seg, const Voxel_Box &box, double z_scale, bool distance)
  {
    values = distance ? Neuroseg_Dist_Filter(seg, nullptr, nullptr, &box.range, box.offpos, z_scale)
                      : Neurofilter(seg, nullptr, nullptr, &box.range, box.offpos, z_scale);
  }
  ~Box_Filter() { free(values); }
  Box_Filter(const Box_Filter &) = delete;
  Box_Filter &operator=(const Box_Filter &) = delete;
};

/* A box voxel in the segment's frame, the kernel of Neurofilter (Neurofield7) and the inside test
   of Neuroseg_Dist_Filter (Neuroseg_Dist_Field) at it, written out expression for expression as those
   filters compute them (-ffp-contract=off keeps each rounding), so that the same voxels are chosen
   without a call per voxel or a filter over the whole box. */
class Box_Frame {
 public:
  Box_Frame(const Neuroseg *seg, const Voxel_Box &box, double z_scale)
      : seg_(seg), box_(box), z_scale_(z_scale), rescale_z_(Compare_Float(z_scale, 1.0, 1e-5) != 0),
        ct_(std::cos(seg->theta)), st_(std::sin(seg->theta)), cp_(std::cos(seg->psi)), sp_(std::sin(seg->psi)),
        ca_(std::cos(seg->alpha)), sa_(std::sin(seg->alpha)), z_max_(seg->h - 0.5)
  {
  }

  // The inverse Rotate_XZ (theta, psi), then the inverse Scale_X_Rotate_Z (scale, alpha).
  void point(int64_t bx, int64_t by, int64_t bz, double *q) const
  {
    double px = static_cast<double>(box_.range.first_corner[0]) + static_cast<double>(bx);
    double py = static_cast<double>(box_.range.first_corner[1]) + static_cast<double>(by);
    double pz = static_cast<double>(box_.range.first_corner[2]) + static_cast<double>(bz);
    if (rescale_z_) {
      pz /= z_scale_;
    }
    px -= box_.offpos[0];
    py -= box_.offpos[1];
    pz -= box_.offpos[2];
    const double x1 = px * cp_ + py * sp_;
    const double y1 = py * cp_ - px * sp_;
    const double y2 = y1 * ct_ + pz * st_;
    q[2] = pz * ct_ - y1 * st_;
    // x / 1 is x: the common untouched scale skips the division.
    q[0] = seg_->scale == 1.0 ? x1 * ca_ + y2 * sa_ : (x1 * ca_ + y2 * sa_) / seg_->scale;
    q[1] = y2 * ca_ - x1 * sa_;
  }

  // Within the kernel's height span and s <= 1.01 (NaN included, as Neurofield7 lets it through).
  bool in_cone(int64_t bx, int64_t by, int64_t bz) const
  {
    double q[3];
    point(bx, by, bz, q);
    if (q[2] < -0.5 || q[2] > z_max_) {
      return false;
    }
    return !(above(q, 1.01));
  }

  double cone(int64_t bx, int64_t by, int64_t bz) const
  {
    double q[3];
    point(bx, by, bz, q);
    if (q[2] < -0.5 || q[2] > z_max_) {
      return 0.0;
    }
    const double s = axis_ratio(q);
    if (s > 1.01) {
      return 0.0;
    }
    const double r = seg_->c * q[2] + seg_->r1;
    return (1.0 - s) * std::exp(-s) / (r * r) + 0.1;
  }

  // Neuroseg_Dist_Field <= 1, that is sqrt(ratio) <= 1. A correctly rounded square root is at most
  // 1 exactly for ratios up to the next double above 1 (its root lies below the midpoint between 1
  // and the next double), so the ratio is compared with that instead (NaN fails both).
  bool inside(int64_t bx, int64_t by, int64_t bz) const
  {
    double q[3];
    point(bx, by, bz, q);
    if (q[2] < -0.5 || q[2] > z_max_) {
      return false;
    }
    return !above(q, 0x1.0000000000001p0);
  }

 private:
  double axis_ratio(const double *q) const
  {
    const double r = seg_->c * q[2] + seg_->r1;
    return (q[0] * q[0] + q[1] * q[1]) / (r * r);
  }

  /* axis_ratio(q) > bound, with the rounded quotient's answer. Where d^2 lies more than 1e-12
     (relative) away from bound r^2 the quotient, within an ulp of the true ratio, falls on the same
     side of bound, and the division is skipped; near the boundary, and for r^2 that is not a normal
     number or NaN, the quotient is formed as axis_ratio forms it. */
  bool above(const double *q, double bound) const
  {
    const double r = seg_->c * q[2] + seg_->r1;
    const double r2 = r * r;
    const double d2 = q[0] * q[0] + q[1] * q[1];
    if (r2 >= 0x1p-1000 && r2 <= 0x1p1000) {
      const double t = bound * r2;
      if (d2 > t * (1.0 + 1e-12)) {
        return true;
      }
      if (d2 < t * (1.0 - 1e-12)) {
        return false;
      }
    }
    return d2 / r2 > bound;
  }

  const Neuroseg *seg_;
  const Voxel_Box &box_;
  double z_scale_;
  bool rescale_z_;
  double ct_, st_, cp_, sp_, ca_, sa_;
  double z_max_;
};

/* The Neurofilter support: where the filter, divided by the sum of its absolute values over the
   whole box, is above 0. Where the cone's radius r = c z + r1 keeps one sign and |r| >= 0.3 over
   the kernel's height span, every kernel value with s <= 1.01 is at least 0.1 - 0.0037 / r^2 > 0.05
   and at most 1 / r^2 + 0.1, so the sum is finite and no such value divides down to 0: the support
   is exactly the voxels with s <= 1.01, tested voxel by voxel where the stack is. Otherwise (a cone
   through or near radius 0, where values may be NaN, infinite or tiny) the kernel is evaluated over
   the whole box and divided as Neurofilter divides it. */
class Cone_Support {
 public:
  Cone_Support(const Neuroseg *seg, const Voxel_Box &box, double z_scale) : box_(box), frame_(seg, box, z_scale)
  {
    const double r_low = seg->c * -0.5 + seg->r1;
    const double r_high = seg->c * (seg->h - 0.5) + seg->r1;
    if ((r_low >= 0.3 && r_high >= 0.3) || (r_low <= -0.3 && r_high <= -0.3)) {
      return;
    }
    uint64_t n = 0;
    if (!vq::checked_product(&n, static_cast<uint64_t>(box.size(0)), static_cast<uint64_t>(box.size(1)),
                             static_cast<uint64_t>(box.size(2))) ||
        n > SIZE_MAX / sizeof(double) || (raw_ = static_cast<double *>(malloc(n * sizeof(double)))) == nullptr) {
      vq_error(ERROR_MALLOC);
    }
    double *v = raw_;
    for (int64_t bz = 0; bz < box.size(2); ++bz) {
      for (int64_t by = 0; by < box.size(1); ++by) {
        for (int64_t bx = 0; bx < box.size(0); ++bx) {
          *v = frame_.cone(bx, by, bz);
          sum_ += std::fabs(*v++);
        }
      }
    }
  }
  ~Cone_Support() { free(raw_); }
  Cone_Support(const Cone_Support &) = delete;
  Cone_Support &operator=(const Cone_Support &) = delete;

  // Box voxel i at stack voxel (x, y, z).
  bool contains(size_t i, int64_t x, int64_t y, int64_t z) const
  {
    if (raw_ == nullptr) {
      return frame_.in_cone(x - box_.origin[0], y - box_.origin[1], z - box_.origin[2]);
    }
    return (sum_ != 0.0 ? raw_[i] / sum_ : raw_[i]) > 0.0;
  }

 private:
  const Voxel_Box &box_;
  Box_Frame frame_;
  double *raw_ = nullptr;
  double sum_ = 0.0;
};

// Writes value into channel 0 of the box's voxels that pass the flag and are chosen by
// chosen(filter index, x, y, z).
template <typename Chosen>
void label_where(Stack *stack, const Voxel_Box &box, int flag, double value, Chosen &&chosen)
{
  with_label_kind(stack->kind, [&]<typename T>() {
    const T stored = stored_as<T>(value);
    walk_box<T>(stack, box, [&](T &v, size_t i, int64_t x, int64_t y, int64_t z) {
      if (passes_flag(v, flag) && chosen(i, x, y, z)) {
        store0(v, stored);
      }
      return true;
    });
  });
}

// Writes value into channel 0 of the Neurofilter support that passes the flag.
void label_support(const Local_Neuroseg *seg, Stack *stack, int flag, double value, double z_scale)
{
  Voxel_Box box;
  if (!segment_box(&seg->seg, seg->pos, z_scale, stack, &box) || box.clipped_empty()) {
    return;
  }
  const Cone_Support support(&seg->seg, box, z_scale);
  label_where(stack, box, flag, value,
              [&](size_t i, int64_t x, int64_t y, int64_t z) { return support.contains(i, x, y, z); });
}

}  // namespace

extern "C" void Local_Neuroseg_Label(const Local_Neuroseg *seg, Stack *stack, int color, double z_scale) noexcept
{
  if (missing(seg, stack)) {
    return;
  }
  if (stack->kind != COLOR && color >= 0) {
    vq_warn(EXCEPTION_THROWN);
  }
  Voxel_Box box;
  if (!has_field(&seg->seg) || !segment_box(&seg->seg, seg->pos, z_scale, stack, &box) || box.clipped_empty()) {
    return;
  }
  const Box_Filter filter(&seg->seg, box, z_scale, false);
  if (stack->kind != COLOR) {
    with_label_kind(stack->kind, [&]<typename T>() {
      walk_box<T>(stack, box, [&](T &v, size_t i, int64_t, int64_t, int64_t) {
        if (filter.values[i] > 0.0) {
          v = T{};
        }
        return true;
      });
    });
    return;
  }
  const bool paint = color >= 0 && color <= 2;
  Stack *shade = paint ? Scale_Double_Stack(filter.values, box.range.size[0], box.range.size[1], box.range.size[2], GREY)
                       : nullptr;
  walk_box<Color_Voxel>(stack, box, [&](Color_Voxel &v, size_t i, int64_t, int64_t, int64_t) {
    if (filter.values[i] > 0.0) {
      v = Color_Voxel{{0, 0, 0}};
      if (paint) {
        v.c[color] = shade->array[i];
      }
    }
    return true;
  });
  if (shade != nullptr) {
    Kill_Stack(shade);
  }
}

extern "C" void Local_Neuroseg_Draw_Stack(const Local_Neuroseg *seg, Stack *stack, const Stack_Draw_Workspace *ws) noexcept
{
  int channel = 1;
  if (ws->color_mode == 1) {
    const Rgb_Color &c = ws->color;
    if (c.r == 255 && c.g == 0 && c.b == 0) {
      channel = 0;
    } else if (c.r == 0 && c.g == 0 && c.b == 255) {
      channel = 2;
    }
  }
  Local_Neuroseg_Label(seg, stack, channel, ws->z_scale);
}

extern "C" void Local_Neuroseg_Label_G(const Local_Neuroseg *seg, Stack *stack, int flag, int value,
                                       double z_scale) noexcept
{
  if (missing(seg, stack)) {
    return;
  }
  if (stack->kind == COLOR) {
    vq_warn(EXCEPTION_THROWN);
  }
  if (!has_field(&seg->seg)) {
    return;
  }
  label_support(seg, stack, flag, value, z_scale);
}

extern "C" void Local_Neuroseg_Label_C(const Local_Neuroseg *seg, Stack *stack, double z_scale,
                                       const vq_uint8 *color) noexcept
{
  if (missing(seg, stack)) {
    return;
  }
  if (stack->kind != COLOR) {
    label_support(seg, stack, -1, color[0], z_scale);
    return;
  }
  Voxel_Box box;
  if (!segment_box(&seg->seg, seg->pos, z_scale, stack, &box) || box.clipped_empty()) {
    return;
  }
  const Cone_Support support(&seg->seg, box, z_scale);
  const Color_Voxel paint{{color[0], color[1], color[2]}};
  walk_box<Color_Voxel>(stack, box, [&](Color_Voxel &v, size_t i, int64_t x, int64_t y, int64_t z) {
    if (support.contains(i, x, y, z)) {
      v = paint;
    }
    return true;
  });
}

namespace {

void grow_range(int *range, const Voxel_Box &box, const Stack *stack)
{
  for (int i = 0; i < 3; ++i) {
    const int first = static_cast<int>(box.origin[i]);
    const int last = static_cast<int>(box.origin[i] + box.size(i) - 1);
    if (range[i] < 0 || range[i] > first) {
      range[i] = first;
    }
    if (range[i + 3] < 0 || range[i + 3] < last) {
      range[i + 3] = last;
    }
  }
  const int limit[3] = {stack->width, stack->height, stack->depth};
  for (int i = 0; i < 6; ++i) {
    if (range[i] < 0) {
      range[i] = 0;
    }
    if (range[i] > limit[i % 3]) {
      range[i] = limit[i % 3];
    }
  }
}

}  // namespace

extern "C" void Local_Neuroseg_Label_W(const Local_Neuroseg *seg, Stack *stack, double z_scale,
                                       Locseg_Label_Workspace *ws) noexcept
{
  if (missing(seg, stack)) {
    return;
  }
  const int option = ws->option;
  const bool signal_rule = option >= 2 && option <= 4;
  if (signal_rule && missing(seg, ws->signal)) {
    return;
  }
  Local_Neuroseg model = *seg;
  if (option == 10) {
    model.seg.r1 = 0.75;
    model.seg.scale = 1.0;
    model.seg.c = 0.0;
  } else {
    Neuroseg_Swell(&model.seg, ws->sratio, ws->sdiff, ws->slimit);
  }
  Voxel_Box box;
  if (!segment_box(&model.seg, model.pos, z_scale, stack, &box)) {
    return;
  }
  grow_range(ws->range, box, stack);
  if (!(option == 1 || option == 10 || signal_rule) || box.clipped_empty()) {
    return;
  }
  // Only the voxels inside the stack are measured: the distance filter is not normalised.
  const Box_Frame model_frame(&model.seg, box, z_scale);
  const auto in_model = [&](int64_t x, int64_t y, int64_t z) {
    return model_frame.inside(x - box.origin[0], y - box.origin[1], z - box.origin[2]);
  };
  const int flag = ws->flag;
  if (!signal_rule) {
    label_where(stack, box, flag, ws->value,
                [&](size_t, int64_t x, int64_t y, int64_t z) { return in_model(x, y, z); });
    return;
  }
  const Stack *signal = ws->signal;
  const double threshold = Local_Neuroseg_Average_Weak_Signal(seg, signal, z_scale);
  const Box_Frame own_frame(&seg->seg, box, z_scale);
  // The signal at a voxel by the option's rule; only voxels inside the signal stack are read.
  const auto weak = [&](int64_t x, int64_t y, int64_t z) {
    if (x >= signal->width || y >= signal->height || z >= signal->depth) {
      return false;
    }
    const int xi = static_cast<int>(x), yi = static_cast<int>(y), zi = static_cast<int>(z);
    const double v = option == 2   ? Get_Stack_Pixel(signal, xi, yi, zi, 0)
                     : option == 3 ? Stack_Neighbor_Mean(signal, 18, xi, yi, zi)
                                   : Stack_Neighbor_Min(signal, 18, xi, yi, zi);
    return v < threshold;
  };
  label_where(stack, box, flag, ws->value, [&](size_t, int64_t x, int64_t y, int64_t z) {
    return own_frame.inside(x - box.origin[0], y - box.origin[1], z - box.origin[2]) ||
           (in_model(x, y, z) && weak(x, y, z));
  });
}

extern "C" int Local_Neuroseg_Has_Stack_Value(const Local_Neuroseg *seg, const Stack *stack, double z_scale,
                                              double value) noexcept
{
  if (missing(seg, stack)) {
    return 0;
  }
  if (stack->kind == COLOR) {
    vq_warn(EXCEPTION_THROWN);
  }
  Voxel_Box box;
  if (!has_field(&seg->seg) || !segment_box(&seg->seg, seg->pos, z_scale, stack, &box) || box.clipped_empty()) {
    return 0;
  }
  const Cone_Support support(&seg->seg, box, z_scale);
  int found = 0;
  with_label_kind(stack->kind, [&]<typename T>() {
    walk_box<T>(stack, box, [&](T &v, size_t i, int64_t x, int64_t y, int64_t z) {
      found = support.contains(i, x, y, z) && channel0(v) == value;
      return found == 0;
    });
  });
  return found;
}

namespace {

template <typename T>
T straightened_value(double v)
{
  if (std::isnan(v)) {
    return T{};
  }
  if constexpr (std::is_integral_v<T>) {
    constexpr double top = static_cast<double>(std::numeric_limits<T>::max());
    return static_cast<T>(v < 0.0 ? 0.0 : v > top ? top : v);
  } else {
    return static_cast<T>(v);
  }
}

}  // namespace

extern "C" Stack *Local_Neuroseg_Stack(const Local_Neuroseg *locseg, const Stack *stack) noexcept
{
  const Neuroseg *seg = &locseg->seg;
  const double radius = seg->c > 0.0 ? vq::neuroseg::top_radius(seg) : seg->r1;
  const int a = iround(2.0 * radius * seg->scale);
  const int b = iround(2.0 * radius);
  const int width = 2 * a + 1;
  const int height = 2 * b + 1;
  const int depth = iround(seg->h);
  return vq::with_voxel_kind<vq::kind_grey, vq::kind_grey16, vq::kind_float32, vq::kind_float64>(
      stack->kind, [&]<typename T>() {
        Stack *out = Make_Stack(stack->kind, width, height, depth);
        T *v = reinterpret_cast<T *>(out->array);
        for (int k = 0; k < depth; ++k) {
          for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
              double x = i - width / 2;
              double y = j - height / 2;
              double z = k;
              Geo3d_Rotate_Coordinate(&x, &y, &z, seg->theta, seg->psi, 0);
              *v++ = straightened_value<T>(
                  Stack_Point_Sampling(stack, x + locseg->pos[0], y + locseg->pos[1], z + locseg->pos[2]));
            }
          }
        }
        return out;
      });
}

extern "C" void Local_Neuroseg_Fprint_Vrml(const Local_Neuroseg *locseg, FILE *stream) noexcept
{
  if (locseg == nullptr || stream == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  const Neuroseg *seg = &locseg->seg;
  double center[3];
  Local_Neuroseg_Center(locseg, center);
  const double radius = seg->r1 + vq::neuroseg::effective_c(seg) * (seg->h - 1.0) / 2.0;
  const vq::C_Locale_Scope c_locale;
  fprintf(stream,
          "\nTransform {\n"
          "translation %.4f %.4f %.4f\n"
          "rotation 0 0 1 %.4f\n"
          "children [\n"
          "Transform {\n"
          "rotation 1 0 0 %.4f\n"
          "children [\n"
          "Shape {\n"
          "appearance Appearance {\n"
          "material Material {\n"
          "diffuseColor %.4f %.4f %.4f\n"
          "}\n}\n"
          "geometry Cylinder {\n"
          "radius %.4f\n"
          "height %.4f\n"
          "}\n}\n]\n}\n]\n}\n",
          center[0], center[1], center[2], seg->psi, seg->theta + 3.14159265358979323846 / 2.0, 1.0, 0.0, 0.0,
          radius, seg->h);
}

extern "C" void Local_Neuroseg_Swc_Fprint_T(FILE *fp, const Local_Neuroseg *locseg, int start_id, int parent_id,
                                            int type) noexcept
{
  Geo3d_Circle circle;
  Local_Neuroseg_To_Circle(locseg, NEUROSEG_BOTTOM, NEUROSEG_CIRCLE_RX, &circle);
  Geo3d_Circle_Swc_Fprint_T(fp, &circle, start_id, parent_id, type, 1.0);
  Local_Neuroseg_To_Circle(locseg, NEUROSEG_TOP, NEUROSEG_CIRCLE_RX, &circle);
  Geo3d_Circle_Swc_Fprint_T(fp, &circle, start_id + 1, start_id, type, 1.0);
}

extern "C" void Local_Neuroseg_Swc_Fprint(FILE *fp, const Local_Neuroseg *locseg, int start_id, int parent_id) noexcept
{
  Local_Neuroseg_Swc_Fprint_T(fp, locseg, start_id, parent_id, 2);
}
