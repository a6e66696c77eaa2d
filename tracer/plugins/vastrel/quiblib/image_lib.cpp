#include "image_lib.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>
#include <type_traits>

#include "vq_guarded.h"
#include "vqp_checked.hpp"
#include "vqp_error.hpp"
#include "vqp_hugepages.hpp"
#include "vqp_image_lib.hpp"
#include "vqp_image_pool.hpp"
#include "vqp_voxel_kind.hpp"

namespace vq {

void image_lib_error(const char *fmt, ...) noexcept
{
  va_list ap;
  va_start(ap, fmt);
  fputs("\nError in image library:\n   ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
  exit(1);
}

// Sizes come from callers and from file headers: a product that does not fit must stop here,
// never wrap into a small buffer that later writes would overrun.
size_t stack_bytes(int kind, int width, int height, int depth, const char *label) noexcept
{
  uint64_t n = 0;
  if (!checked_product(&n, kind, width, height, depth) || n > SIZE_MAX) {
    image_lib_error("%s: the voxel buffer size is negative or too large", label);
  }
  return static_cast<size_t>(n);
}

}  // namespace vq

namespace {

struct Stack_Pool_Policy {
  using record = Stack;
  static constexpr auto buffers = std::tuple{&Stack::array, &Stack::text};
  [[noreturn]] static void misuse(const char *routine)
  {
    vq::image_lib_error("%s was given a record that is not a pooled one in use", routine);
  }
  // Scattered reads (trilinear sampling of a whole stack) otherwise spend much of their time in
  // page walks.
  static void grown(size_t slot, void *p, size_t bytes)
  {
    if (slot == 0) {
      vq::advise_huge_pages(p, bytes);
    }
  }
};

struct Image_Pool_Policy {
  using record = Image;
  static constexpr auto buffers = std::tuple{&Image::array, &Image::text};
  [[noreturn]] static void misuse(const char *routine) { Stack_Pool_Policy::misuse(routine); }
  static void grown(size_t slot, void *p, size_t bytes) { Stack_Pool_Policy::grown(slot, p, bytes); }
};

using Stack_Pool = vq::image_pool<Stack_Pool_Policy>;
using Image_Pool = vq::image_pool<Image_Pool_Policy>;

// Buffer slots of both records.
constexpr size_t voxel_slot = 0;
constexpr size_t text_slot = 1;

// Pack is the only operation that shrinks a buffer; the text always needs at least its NUL.
template <typename Pool>
void pool_pack(typename Pool::record *record, size_t vneed, const char *routine)
{
  Pool::check(record, routine);
  Pool::pack(record, {vneed, strlen(record->text) + 1}, routine);
}

// std::less gives a total order even for pointers into different objects.
bool inside_buffer(const char *p, const char *buffer, size_t size)
{
  const std::less<const char *> before;
  return !before(p, buffer) && before(p, buffer + size);
}

// The text may be the record's own text or a part of it: its bytes are moved within the buffer
// before the buffer is resized.
template <typename Pool>
void pool_set_text(typename Pool::record *record, const char *text, const char *routine)
{
  Pool::check(record, routine);
  const size_t tsize = Pool::capacity(record, text_slot);
  const size_t len = strlen(text);
  if (tsize != 0 && inside_buffer(text, record->text, tsize)) {
    memmove(record->text, text, len + 1);
    Pool::resize(record, text_slot, len + 1, routine);
  } else {
    Pool::resize(record, text_slot, len + 1, routine);
    memcpy(record->text, text, len + 1);
  }
}

template <typename Pool>
void pool_append_text(typename Pool::record *record, const char *text, const char *routine)
{
  Pool::check(record, routine);
  const size_t tsize = Pool::capacity(record, text_slot);
  const size_t old_len = strlen(record->text);
  const size_t len = strlen(text);
  size_t total = 0;
  if (!vq::checked_add(old_len, len + 1, &total)) {
    vq::image_lib_error("%s: the text is too long", routine);
  }
  const bool own = tsize != 0 && inside_buffer(text, record->text, tsize);
  const size_t own_offset = own ? static_cast<size_t>(text - record->text) : 0;
  Pool::resize(record, text_slot, total, routine);
  memmove(record->text + old_len, own ? record->text + own_offset : text, len);
  record->text[old_len + len] = '\0';
}

size_t image_bytes(int kind, int width, int height, const char *label)
{
  return vq::stack_bytes(kind, width, height, 1, label);
}

}  // namespace

namespace vq {

Stack *new_stack(int kind, int width, int height, int depth, const char *label) noexcept
{
  Stack *stack = Stack_Pool::take({stack_bytes(kind, width, height, depth, label), 1}, label);
  stack->kind = kind;
  stack->width = width;
  stack->height = height;
  stack->depth = depth;
  stack->text[0] = '\0';
  return stack;
}

void grow_stack_planes(Stack *stack, int planes, const char *label) noexcept
{
  Stack_Pool::grow(stack, voxel_slot, stack_bytes(stack->kind, stack->width, stack->height, planes, label), label);
}

Stack *try_new_stack(int kind, int width, int height, int depth, const char *label) noexcept
{
  uint64_t n = 0;
  if (!checked_product(&n, kind, width, height, depth) || n > SIZE_MAX) {
    return nullptr;
  }
  Stack *stack = Stack_Pool::try_take({static_cast<size_t>(n), 1}, label);
  if (stack == nullptr) {
    return nullptr;
  }
  stack->kind = kind;
  stack->width = width;
  stack->height = height;
  stack->depth = depth;
  stack->text[0] = '\0';
  return stack;
}

Image *new_image(int kind, int width, int height, const char *label) noexcept
{
  Image *image = Image_Pool::take({image_bytes(kind, width, height, label), 1}, label);
  image->kind = kind;
  image->width = width;
  image->height = height;
  image->text[0] = '\0';
  return image;
}

uint8_t *stack_release_array(Stack *stack) noexcept
{
  return static_cast<uint8_t *>(Stack_Pool::release(stack, voxel_slot, "stack_release_array"));
}

uint8_t *image_release_array(Image *image) noexcept
{
  return static_cast<uint8_t *>(Image_Pool::release(image, voxel_slot, "image_release_array"));
}

bool is_pooled_stack(const Stack *stack) noexcept { return Stack_Pool::live(stack); }

bool is_pooled_image(const Image *image) noexcept { return Image_Pool::live(image); }

}  // namespace vq

extern "C" Stack *Make_Stack(int kind, int width, int height, int depth) noexcept
{
  return vq::new_stack(kind, width, height, depth, "Make_Stack");
}

extern "C" Image *Make_Image(int kind, int width, int height) noexcept
{
  return vq::new_image(kind, width, height, "Make_Image");
}

extern "C" Stack *Copy_Stack(const Stack *stack) noexcept
{
  const size_t vbytes = vq::stack_bytes(stack->kind, stack->width, stack->height, stack->depth, "Copy_Stack");
  // The channel views of multichannel stacks carry no text; their copy gets an empty one.
  const char *text = stack->text ? stack->text : "";
  const size_t tbytes = strlen(text) + 1;
  Stack *copy = Stack_Pool::take({vbytes, tbytes}, "Copy_Stack");
  copy->kind = stack->kind;
  copy->width = stack->width;
  copy->height = stack->height;
  copy->depth = stack->depth;
  if (vbytes > 0) {
    memcpy(copy->array, stack->array, vbytes);
  }
  memcpy(copy->text, text, tbytes);
  return copy;
}

extern "C" Image *Copy_Image(const Image *image) noexcept
{
  const size_t vbytes = image_bytes(image->kind, image->width, image->height, "Copy_Image");
  // The channel views of multichannel stacks carry no text; their copy gets an empty one.
  const char *text = image->text ? image->text : "";
  const size_t tbytes = strlen(text) + 1;
  Image *copy = Image_Pool::take({vbytes, tbytes}, "Copy_Image");
  copy->kind = image->kind;
  copy->width = image->width;
  copy->height = image->height;
  if (vbytes > 0) {
    memcpy(copy->array, image->array, vbytes);
  }
  memcpy(copy->text, text, tbytes);
  return copy;
}

extern "C" void Pack_Stack(Stack *stack) noexcept
{
  pool_pack<Stack_Pool>(stack, vq::stack_bytes(stack->kind, stack->width, stack->height, stack->depth, "Pack_Stack"),
            "Pack_Stack");
}

extern "C" void Pack_Image(Image *image) noexcept
{
  pool_pack<Image_Pool>(image, image_bytes(image->kind, image->width, image->height, "Pack_Image"), "Pack_Image");
}

extern "C" void Free_Stack(Stack *stack) noexcept { Stack_Pool::free(stack, "Free_Stack"); }
extern "C" void Free_Image(Image *image) noexcept { Image_Pool::free(image, "Free_Image"); }
extern "C" void Kill_Stack(Stack *stack) noexcept { Stack_Pool::kill(stack, "Kill_Stack"); }
extern "C" void Kill_Image(Image *image) noexcept { Image_Pool::kill(image, "Kill_Image"); }
extern "C" void Reset_Stack(void) noexcept { Stack_Pool::reset(); }
extern "C" void Reset_Image(void) noexcept { Image_Pool::reset(); }
extern "C" int Stack_Usage(void) noexcept { return Stack_Pool::usage(); }
extern "C" int Image_Usage(void) noexcept { return Image_Pool::usage(); }

extern "C" void Set_Stack_Text(Stack *stack, const char *text) noexcept
{
  pool_set_text<Stack_Pool>(stack, text, "Set_Stack_Text");
}

extern "C" void Set_Image_Text(Image *image, const char *text) noexcept
{
  pool_set_text<Image_Pool>(image, text, "Set_Image_Text");
}

extern "C" void Append_To_Stack_Text(Stack *stack, const char *text) noexcept
{
  pool_append_text<Stack_Pool>(stack, text, "Append_To_Stack_Text");
}

extern "C" void Append_To_Image_Text(Image *image, const char *text) noexcept
{
  pool_append_text<Image_Pool>(image, text, "Append_To_Image_Text");
}

namespace {

// The one plane view: callers copy what they need before the next Select_Plane.
char plane_text[1] = "";
Stack_Plane plane_view;

}  // namespace

extern "C" Stack_Plane *Select_Plane(const Stack *stack, int plane) noexcept
{
  if (plane < 0 || plane >= stack->depth) {
    return nullptr;
  }
  const size_t plane_bytes = vq::stack_bytes(stack->kind, stack->width, stack->height, 1, "Select_Plane");
  plane_view.kind = stack->kind;
  plane_view.width = stack->width;
  plane_view.height = stack->height;
  plane_view.text = plane_text;
  plane_view.array = stack->array + static_cast<size_t>(plane) * plane_bytes;
  return &plane_view;
}

extern "C" int Set_Stack_Plane(Stack *stack, int plane, const Image *image) noexcept
{
  if (plane < 0 || plane >= stack->depth || image->width != stack->width || image->height != stack->height ||
      image->kind != stack->kind) {
    return 1;
  }
  const size_t plane_bytes = vq::stack_bytes(stack->kind, stack->width, stack->height, 1, "Set_Stack_Plane");
  // The image may be a plane view of this very stack.
  if (plane_bytes > 0) {
    memmove(stack->array + static_cast<size_t>(plane) * plane_bytes, image->array, plane_bytes);
  }
  return 0;
}

/* ---- Value operations ---------------------------------------------------------------------- */

namespace {

// A container's voxels as the value operations see them.
struct Voxels {
  int kind;
  size_t count;
  uint8_t *array;
};

Voxels voxels_of(const Stack *s, const char *routine)
{
  uint64_t n = 0;
  if (!vq::checked_product(&n, s->width, s->height, s->depth)) {
    vq::image_lib_error("%s: the stack has a negative or too large size", routine);
  }
  return {s->kind, static_cast<size_t>(n), s->array};
}

Voxels voxels_of(const Image *s, const char *routine)
{
  uint64_t n = 0;
  if (!vq::checked_product(&n, s->width, s->height)) {
    vq::image_lib_error("%s: the image has a negative or too large size", routine);
  }
  return {s->kind, static_cast<size_t>(n), s->array};
}

// Integer kinds keep the low bits of the value truncated toward zero: scaling wraps, it does not
// clip. NaN and values beyond 64 bits go through the guarded truncation of the header instead of
// an undefined conversion.
template <typename U>
U store_as(double v)
{
  if constexpr (std::is_integral_v<U>) {
    return static_cast<U>(static_cast<uint64_t>(vq_truncate_to_int64(v)));
  } else {
    return static_cast<U>(v);
  }
}

template <typename U>
constexpr double full_value()
{
  if constexpr (std::is_integral_v<U>) {
    return static_cast<double>(std::numeric_limits<U>::max());
  } else {
    return 1.0;
  }
}

// Calls f(values, count, stride) with the values that the channel rule selects: one component
// (every third byte) or every byte of a COLOR container, every value of the other kinds.
template <typename F>
void with_channel_values(const Voxels &v, int channel, F &&f)
{
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(v.kind, [&]<typename T>() {
    if constexpr (vq::is_color_voxel<T>) {
      if (channel >= 0 && channel < 3) {
        f(v.array + channel, v.count, size_t{3});
      } else {
        f(v.array, v.count * 3, size_t{1});
      }
    } else {
      f(reinterpret_cast<T *>(v.array), v.count, size_t{1});
    }
  });
}

// One pass; a value below the minimum is not also tested against the maximum, so a NaN first
// value leaves both ends NaN, as the scan order defines.
void range_of(const Voxels &v, int channel, Pixel_Range *range)
{
  range->minval = 0.0;
  range->maxval = 0.0;
  with_channel_values(v, channel, [&](auto *p, size_t n, size_t stride) {
    if (n == 0) {
      return;
    }
    double lo = static_cast<double>(p[0]);
    double hi = lo;
    for (size_t i = 1; i < n; ++i) {
      const double x = static_cast<double>(p[i * stride]);
      if (x < lo) {
        lo = x;
      } else if (x > hi) {
        hi = x;
      }
    }
    range->minval = lo;
    range->maxval = hi;
  });
}

void scale_values(const Voxels &v, int channel, double factor, double offset, double add)
{
  with_channel_values(v, channel, [&](auto *p, size_t n, size_t stride) {
    using U = std::remove_pointer_t<decltype(p)>;
    for (size_t i = 0; i < n; ++i) {
      U &x = p[i * stride];
      double y = (static_cast<double>(x) + offset) * factor;
      if (add != 0.0) {
        y += add;
      }
      x = store_as<U>(y);
    }
  });
}

// min is added after scaling, so that minval lands on min and maxval on max; with min 0 this is
// (v - minval)*factor exactly.
void scale_to_range(const Voxels &v, int channel, double min, double max, const char *warning)
{
  Pixel_Range r;
  range_of(v, channel, &r);
  if (r.minval == r.maxval) {
    fputs(warning, stderr);
    return;
  }
  scale_values(v, channel, (max - min) / (r.maxval - r.minval), -r.minval, min);
}

void floor_values(const Voxels &v, int channel, double floor)
{
  with_channel_values(v, channel, [&](auto *p, size_t n, size_t stride) {
    using U = std::remove_pointer_t<decltype(p)>;
    const U f = store_as<U>(floor);
    for (size_t i = 0; i < n; ++i) {
      U &x = p[i * stride];
      if (floor > static_cast<double>(x)) {
        x = f;
      }
    }
  });
}

void ceiling_values(const Voxels &v, int channel, double ceiling)
{
  with_channel_values(v, channel, [&](auto *p, size_t n, size_t stride) {
    using U = std::remove_pointer_t<decltype(p)>;
    const U c = store_as<U>(ceiling);
    for (size_t i = 0; i < n; ++i) {
      U &x = p[i * stride];
      if (ceiling < static_cast<double>(x)) {
        x = c;
      }
    }
  });
}

// A value equal to the cutoff is switched on; a NaN is not below any cutoff and is switched on too.
void threshold_values(const Voxels &v, int channel, double cutoff)
{
  with_channel_values(v, channel, [&](auto *p, size_t n, size_t stride) {
    using U = std::remove_pointer_t<decltype(p)>;
    const U on = static_cast<U>(full_value<U>());
    for (size_t i = 0; i < n; ++i) {
      U &x = p[i * stride];
      x = cutoff > static_cast<double>(x) ? U{0} : on;
    }
  });
}

/* ---- Kind translation ---------------------------------------------------------------------- */

template <typename S>
double source_value(const S &s)
{
  if constexpr (vq::is_color_voxel<S>) {
    return (0.3 * s.c[0] + 0.59 * s.c[1]) + 0.11 * s.c[2];
  } else {
    return static_cast<double>(s);
  }
}

// Integer targets of a GREY16 or floating source take v*a; every other pair converts the value
// (the grey value of a colour) directly.
template <typename S, typename D>
D convert_voxel(const S &s, double a)
{
  constexpr bool reduced = std::is_same_v<S, uint16_t> || std::is_floating_point_v<S>;
  const double v = source_value(s);
  if constexpr (vq::is_color_voxel<D>) {
    const uint8_t g = store_as<uint8_t>(reduced ? v * a : v);
    return D{{g, g, g}};
  } else if constexpr (std::is_integral_v<D>) {
    return store_as<D>(reduced ? v * a : v);
  } else {
    return static_cast<D>(v);
  }
}

// Converts n voxels; src and dst are one buffer or two apart. A larger target in the same buffer
// runs from the last voxel to the first, so that no voxel is overwritten before it is read.
template <typename S, typename D>
void convert_voxels(const uint8_t *src, uint8_t *dst, size_t n, double a)
{
  auto one = [&](size_t i) {
    S s;
    memcpy(&s, src + i * sizeof(S), sizeof(S));
    const D d = convert_voxel<S, D>(s, a);
    memcpy(dst + i * sizeof(D), &d, sizeof(D));
  };
  if (sizeof(D) > sizeof(S) && src == dst) {
    for (size_t i = n; i-- > 0;) {
      one(i);
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      one(i);
    }
  }
}

// Wide sources are scaled into an integer target's range by their maximum; GREY and COLOR
// sources always fit and are copied as they are.
double reduction_factor(const Voxels &v, int target)
{
  if (v.kind != GREY16 && v.kind != FLOAT32 && v.kind != FLOAT64) {
    return 1.0;
  }
  Pixel_Range r;
  range_of(v, 0, &r);
  const double m = r.maxval;
  if (target == GREY16 && m > 65535.0) {
    return 65535.0 / m;
  }
  if ((target == GREY || target == COLOR) && m > 255.0) {
    return 255.0 / m;
  }
  return 1.0;
}

void translate_voxels(const Voxels &v, const uint8_t *src, uint8_t *dst, int target)
{
  const double a = reduction_factor(v, target);
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(v.kind, [&]<typename S>() {
    vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(target, [&]<typename D>() {
      convert_voxels<S, D>(src, dst, v.count, a);
    });
  });
}

bool valid_kind(int kind)
{
  return kind == GREY || kind == GREY16 || kind == COLOR || kind == FLOAT32 || kind == FLOAT64;
}

// The one body of Translate_Image and Translate_Stack.
template <typename Pool, typename R, typename Make, typename Copy>
R *translate(R *c, int kind, int in_place, const char *routine, Make make, Copy copy)
{
  if (!valid_kind(kind) || !valid_kind(c->kind)) {
    vq_error(ERROR_DATA_TYPE);
  }
  const Voxels v = voxels_of(c, routine);
  if (!in_place) {
    if (kind == c->kind) {
      return copy(c);
    }
    R *out = make(kind);
    translate_voxels(v, c->array, out->array, kind);
    return out;
  }
  if (kind == c->kind) {
    return c;
  }
  // A buffer too small for the wider kind is not grown and widened in place: realloc would copy
  // it into fresh pages first (where the block cannot be remapped), so the voxels are converted
  // straight from the old buffer into a fresh one, advised for huge pages before it is written.
  const bool fresh = kind > c->kind && Pool::regrow(
      c, voxel_slot, v.count * static_cast<size_t>(kind),
      [&](const void *old, void *p) {
        translate_voxels(v, static_cast<const uint8_t *>(old), static_cast<uint8_t *>(p), kind);
      },
      routine);
  if (!fresh) {
    translate_voxels(Voxels{v.kind, v.count, c->array}, c->array, c->array, kind);
  }
  c->kind = kind;
  return c;
}

}  // namespace

extern "C" Pixel_Range *Image_Range(const Image *image, int channel) noexcept
{
  static Pixel_Range range;
  range_of(voxels_of(image, "Image_Range"), channel, &range);
  return &range;
}

extern "C" Pixel_Range *Stack_Range(const Stack *stack, int channel) noexcept
{
  static Pixel_Range range;
  range_of(voxels_of(stack, "Stack_Range"), channel, &range);
  return &range;
}

extern "C" void Scale_Image(Image *image, int channel, double factor, double offset) noexcept
{
  scale_values(voxels_of(image, "Scale_Image"), channel, factor, offset, 0.0);
}

extern "C" void Scale_Stack(Stack *stack, int channel, double factor, double offset) noexcept
{
  scale_values(voxels_of(stack, "Scale_Stack"), channel, factor, offset, 0.0);
}

extern "C" void Scale_Image_To_Range(Image *image, int channel, double min, double max) noexcept
{
  scale_to_range(voxels_of(image, "Scale_Image_To_Range"), channel, min, max,
                 "Warning: image is monotone and so cannot be scaled!\n");
}

extern "C" void Scale_Stack_To_Range(Stack *stack, int channel, double min, double max) noexcept
{
  scale_to_range(voxels_of(stack, "Scale_Stack_To_Range"), channel, min, max,
                 "Warning: stack is monotone and so cannot be scaled!\n");
}

extern "C" Image *Translate_Image(Image *image, int kind, int in_place) noexcept
{
  return translate<Image_Pool>(
      image, kind, in_place, "Translate_Image",
      [&](int k) { return vq::new_image(k, image->width, image->height, "Translate_Image"); },
      [](const Image *i) { return Copy_Image(i); });
}

extern "C" Stack *Translate_Stack(Stack *stack, int kind, int in_place) noexcept
{
  return translate<Stack_Pool>(
      stack, kind, in_place, "Translate_Stack",
      [&](int k) { return vq::new_stack(k, stack->width, stack->height, stack->depth, "Translate_Stack"); },
      [](const Stack *s) { return Copy_Stack(s); });
}

extern "C" void Floor_Image(Image *image, int channel, double floor) noexcept
{
  floor_values(voxels_of(image, "Floor_Image"), channel, floor);
}

extern "C" void Floor_Stack(Stack *stack, int channel, double floor) noexcept
{
  floor_values(voxels_of(stack, "Floor_Stack"), channel, floor);
}

extern "C" void Ceiling_Image(Image *image, int channel, double ceiling) noexcept
{
  ceiling_values(voxels_of(image, "Ceiling_Image"), channel, ceiling);
}

extern "C" void Ceiling_Stack(Stack *stack, int channel, double ceiling) noexcept
{
  ceiling_values(voxels_of(stack, "Ceiling_Stack"), channel, ceiling);
}

extern "C" void Threshold_Image(Image *image, int channel, double cutoff) noexcept
{
  threshold_values(voxels_of(image, "Threshold_Image"), channel, cutoff);
}

extern "C" void Threshold_Stack(Stack *stack, int channel, double cutoff) noexcept
{
  threshold_values(voxels_of(stack, "Threshold_Stack"), channel, cutoff);
}

/* ---- Colour split and merge ---------------------------------------------------------------- */

namespace {

void split_components(const uint8_t *color, size_t n, uint8_t *r, uint8_t *g, uint8_t *b)
{
  for (size_t i = 0; i < n; ++i) {
    r[i] = color[3 * i];
    g[i] = color[3 * i + 1];
    b[i] = color[3 * i + 2];
  }
}

void merge_components(uint8_t *color, size_t n, const uint8_t *r, const uint8_t *g, const uint8_t *b)
{
  for (size_t i = 0; i < n; ++i) {
    color[3 * i] = r ? r[i] : 0;
    color[3 * i + 1] = g ? g[i] : 0;
    color[3 * i + 2] = b ? b[i] : 0;
  }
}

}  // namespace

extern "C" void Split_Color_Image(const Image *image, Image **red, Image **green, Image **blue) noexcept
{
  if (image->kind != COLOR) {
    vq::image_lib_error("Split_Color_Image requires a color stack as input");
  }
  const size_t n = voxels_of(image, "Split_Color_Image").count;
  *red = Make_Image(GREY, image->width, image->height);
  *green = Make_Image(GREY, image->width, image->height);
  *blue = Make_Image(GREY, image->width, image->height);
  split_components(image->array, n, (*red)->array, (*green)->array, (*blue)->array);
}

extern "C" void Split_Color_Stack(const Stack *stack, Stack **red, Stack **green, Stack **blue) noexcept
{
  if (stack->kind != COLOR) {
    vq::image_lib_error("Split_Color_Stack requires a color stack as input");
  }
  const size_t n = voxels_of(stack, "Split_Color_Stack").count;
  *red = Make_Stack(GREY, stack->width, stack->height, stack->depth);
  *green = Make_Stack(GREY, stack->width, stack->height, stack->depth);
  *blue = Make_Stack(GREY, stack->width, stack->height, stack->depth);
  split_components(stack->array, n, (*red)->array, (*green)->array, (*blue)->array);
}

extern "C" Image *Make_Color_Image(const Image *red, const Image *green, const Image *blue) noexcept
{
  const Image *ref = red ? red : green ? green : blue;
  if (ref == nullptr) {
    vq::image_lib_error("At least one of 3 images to Make_Color_Image must be non-NULL");
  }
  if (red && red->kind != GREY) {
    vq::image_lib_error("Red image is not GREY");
  }
  if (green && green->kind != GREY) {
    vq::image_lib_error("Green image is not GREY");
  }
  if (green && (green->width != ref->width || green->height != ref->height)) {
    vq::image_lib_error("Dimensions of green image does not match that of others");
  }
  if (blue && blue->kind != GREY) {
    vq::image_lib_error("Blue image is not GREY");
  }
  if (blue && (blue->width != ref->width || blue->height != ref->height)) {
    vq::image_lib_error("Dimensions of blue image does not match that of others");
  }
  Image *out = Make_Image(COLOR, ref->width, ref->height);
  merge_components(out->array, voxels_of(out, "Make_Color_Image").count, red ? red->array : nullptr,
                   green ? green->array : nullptr, blue ? blue->array : nullptr);
  return out;
}

extern "C" Stack *Make_Color_Stack(const Stack *red, const Stack *green, const Stack *blue) noexcept
{
  const Stack *ref = red ? red : green ? green : blue;
  if (ref == nullptr) {
    vq::image_lib_error("At least one of 3 stacks to Make_Color_Stack must be non-NULL");
  }
  auto same_size = [ref](const Stack *s) {
    return s->width == ref->width && s->height == ref->height && s->depth == ref->depth;
  };
  if (red && red->kind != GREY) {
    vq::image_lib_error("Red stack is not GREY");
  }
  if (green && green->kind != GREY) {
    vq::image_lib_error("Green stack is not GREY");
  }
  if (green && !same_size(green)) {
    vq::image_lib_error("Dimensions of green stack does not match that of others");
  }
  if (blue && blue->kind != GREY) {
    vq::image_lib_error("Blue stack is not GREY");
  }
  if (blue && !same_size(blue)) {
    vq::image_lib_error("Dimensions of blue stack does not match that of others");
  }
  Stack *out = Make_Stack(COLOR, ref->width, ref->height, ref->depth);
  merge_components(out->array, voxels_of(out, "Make_Color_Stack").count, red ? red->array : nullptr,
                   green ? green->array : nullptr, blue ? blue->array : nullptr);
  return out;
}
