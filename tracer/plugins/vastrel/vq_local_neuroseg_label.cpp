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
  const Box_Filter filter(&seg->seg, box, z_scale, false);
  label_where(stack, box, flag, value, [&](size_t i, int64_t, int64_t, int64_t) { return filter.values[i] > 0.0; });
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
  const Box_Filter filter(&seg->seg, box, z_scale, false);
  const Color_Voxel paint{{color[0], color[1], color[2]}};
  walk_box<Color_Voxel>(stack, box, [&](Color_Voxel &v, size_t i, int64_t, int64_t, int64_t) {
    if (filter.values[i] > 0.0) {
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
  const Box_Filter model_dist(&model.seg, box, z_scale, true);
  const int flag = ws->flag;
  if (!signal_rule) {
    label_where(stack, box, flag, ws->value, [&](size_t i, int64_t, int64_t, int64_t) {
      return model_dist.values[i] <= 1.0;
    });
    return;
  }
  const Stack *signal = ws->signal;
  const double threshold = Local_Neuroseg_Average_Weak_Signal(seg, signal, z_scale);
  const Box_Filter own_dist(&seg->seg, box, z_scale, true);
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
  label_where(stack, box, flag, ws->value, [&](size_t i, int64_t x, int64_t y, int64_t z) {
    return own_dist.values[i] <= 1.0 || (model_dist.values[i] <= 1.0 && weak(x, y, z));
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
  const Box_Filter filter(&seg->seg, box, z_scale, false);
  int found = 0;
  with_label_kind(stack->kind, [&]<typename T>() {
    walk_box<T>(stack, box, [&](T &v, size_t i, int64_t, int64_t, int64_t) {
      found = filter.values[i] > 0.0 && channel0(v) == value;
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
