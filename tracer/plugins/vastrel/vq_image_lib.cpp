/*
 * Converts, rescales, windows and sums the raw pixel buffers of Image records behind a C
 * interface. The buffer is addressed as bytes, and the record's kind decides which element type it
 * is reinterpreted as and how many bytes a pixel takes. Typed work picks its element type from the
 * kind once, outside the pixel loops. copy_values turns pixels into real numbers for the array
 * getters and the block sum, while scale_image goes the other way. Nothing is remembered between
 * calls: results go into a caller's buffer, the image itself or a new allocation.
 */
#include "vq_image_lib.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_darray.h"
#include "vq_dmatrix.h"
#include "vq_farray.h"
#include "vq_guarded.h"
#include "vq_image_array.h"
#include "vq_image_attribute.h"
#include "vq_image_relation.h"
#include "vqp_image_lib.hpp"
#include "vqp_voxel_kind.hpp"

namespace {

using vq::Color_Voxel;
using vq::kind_color;
using vq::kind_float32;
using vq::kind_float64;
using vq::kind_grey;
using vq::kind_grey16;

// A side of zero or less gives 0 instead of wrapping to a huge size_t, so loops and memory calls
// based on the count do nothing. Each side is widened before the product, because 50000 x 50000 =
// 2500000000 does not fit an int.
size_t pixel_count(const Image *image)
{
  if (image->width <= 0 || image->height <= 0) {
    return 0;
  }
  return static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
}

// The numeric value of the kind doubles as the bytes per pixel: with kind 3, 10 x 4 pixels take
// 120 bytes.
size_t byte_count(const Image *image) { return pixel_count(image) * static_cast<size_t>(image->kind); }

// Pixel values as R, three per pixel for COLOR; false for a kind the copy does not know.
template <typename R>
bool copy_values(const Image *image, R *out, bool with_float64)
{
  const size_t n = pixel_count(image);
  // The pointer type passed by each case fixes T, so the cast there selects the conversion. It
  // returns true so that a case can return the call directly.
  const auto copy = [&]<typename T>(const T *in, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      out[i] = static_cast<R>(in[i]);
    }
    return true;
  };
  switch (image->kind) {
  case kind_grey:
    return copy(image->array, n);
  case kind_color:
    return copy(image->array, n * 3);
  case kind_grey16:
    return copy(reinterpret_cast<const uint16_t *>(image->array), n);
  case kind_float32:
    return copy(reinterpret_cast<const float *>(image->array), n);
  case kind_float64:
    // Without the flag this stops before reading a pixel, and FLOAT64 is refused like an unknown
    // kind with out untouched.
    return with_float64 && copy(reinterpret_cast<const double *>(image->array), n);
  default:
    return false;
  }
}

// Sizes the buffer that copy_values fills. The two must agree on three values per COLOR pixel, or
// the copy would run past the end.
size_t channel_values(const Image *image) { return pixel_count(image) * (image->kind == kind_color ? 3 : 1); }

template <typename R>
R *new_values(const Image *image)
{
  if (image == nullptr) {
    return nullptr;
  }
  // At least one element is requested, since malloc(0) may return null and the next test would
  // take that for a failure.
  R *out = static_cast<R *>(malloc(sizeof(R) * (channel_values(image) > 0 ? channel_values(image) : 1)));
  // A failed allocation and a refused kind share this exit, as free accepts null. The false flag
  // makes FLOAT64 a refused kind here, even for the double version.
  if (out == nullptr || !copy_values(image, out, false)) {
    free(out);
    fputs("Get_Double_Array: Unsupported image kind.\n", stderr);
    return nullptr;
  }
  return out;
}

// Truncation toward zero that is defined for every real value (NaN gives 0).
template <typename R>
int64_t truncate_scaled(R v)
{
  return vq_truncate_to_int64(static_cast<double>(v));
}

// The range is taken over every value the kind reads (COLOR: all three components), so that no
// scaled value leaves the kind's range; a constant array has no range to map and gives 0.
template <typename R>
Image *scale_image(const R *values, int width, int height, int kind)
{
  Image *image = Make_Image(kind, width, height);
  const size_t n = pixel_count(image) * (kind == kind_color ? 3 : 1);
  R lo = 0;
  R hi = 0;
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    const R v = values[i];
    if (std::isnan(v)) {
      continue;
    }
    // The first number that is not NaN seeds both bounds. Starting from the initial zeros would
    // give the values 5 to 9 a range of 0 to 9.
    if (!any) {
      lo = hi = v;
      any = true;
    } else if (v < lo) {
      lo = v;
    } else if (v > hi) {
      hi = v;
    }
  }
  const R range = hi - lo;
  const auto level = [&](R v, R top) -> R {
    // The negated test also catches a NaN range, which arises when every number is the same
    // infinity, as well as the zero range that would be a divisor below.
    if (!(range > 0) || std::isnan(v)) {
      return 0;
    }
    // With lo 10, hi 20 and top 255, the value 15 gives 5 * 255 / 10 = 127.5, which the integer
    // kinds store as 127, and 20 gives 255.
    return (v - lo) * top / range;
  };
  switch (kind) {
  case kind_grey:
  case kind_color:
    for (size_t i = 0; i < n; ++i) {
      image->array[i] = static_cast<uint8_t>(truncate_scaled(level(values[i], R(255))));
    }
    break;
  case kind_grey16: {
    auto *out = reinterpret_cast<uint16_t *>(image->array);
    for (size_t i = 0; i < n; ++i) {
      out[i] = static_cast<uint16_t>(truncate_scaled(level(values[i], R(65535))));
    }
    break;
  }
  case kind_float32: {
    auto *out = reinterpret_cast<float *>(image->array);
    for (size_t i = 0; i < n; ++i) {
      out[i] = static_cast<float>(level(values[i], R(1)));
    }
    break;
  }
  default:
    fputs("Get_Double_Array: Unsupported image kind.\n", stderr);
  }
  return image;
}

// The nearest source index of each target index, a half going up: (2 (from - 1) i / (to - 1) + 1) / 2
// in integers, computed in 64 bits.
void make_index_map(int from, int to, int *idx)
{
  // A single target has no spacing, and to - 1 would be a zero divisor below.
  if (to == 1) {
    idx[0] = 0;
    return;
  }
  for (int i = 0; i < to; ++i) {
    // From 4 to 3 elements the indices are 0, 2, 3: the middle one is 1.5 and goes up. The last
    // target gives (2 (from - 1) + 1) / 2 = from - 1, so the map ends on the last source element
    // and not beyond it.
    idx[i] = static_cast<int>((static_cast<int64_t>(from - 1) * i * 2 / (to - 1) + 1) / 2);
  }
}

}  // namespace

extern "C" uint8_t *Unpack_Image(Image *image) noexcept
{
  if (image == nullptr) {
    return nullptr;
  }
  // The buffer must leave the record before Kill_Image, because the record may not be used
  // afterwards.
  uint8_t *array = vq::image_release_array(image);
  Kill_Image(image);
  return array;
}

extern "C" size_t Get_Pixel_Number(const Image *image) noexcept { return pixel_count(image); }

extern "C" double *Get_Double_Array(const Image *image) noexcept { return new_values<double>(image); }
extern "C" float *Get_Float_Array(const Image *image) noexcept { return new_values<float>(image); }

// The image must not be null, as its fields are read at once. The result of copy_values is
// dropped, so an unsupported kind goes unreported and leaves the array's contents as they were.
extern "C" double *Image_Double_Array(const Image *image, double *array) noexcept
{
  if (array == nullptr) {
    array = darray_malloc(channel_values(image));
  }
  copy_values(image, array, true);
  return array;
}

extern "C" float *Image_Float_Array(const Image *image, float *array) noexcept
{
  // Tested here because copy_values, called without the FLOAT64 flag, would merely return false
  // and the caller would get an unfilled array.
  if (image->kind == kind_float64) {
    vq_error(ERROR_DATA_TYPE);
  }
  if (array == nullptr) {
    array = farray_malloc(channel_values(image));
  }
  copy_values(image, array, false);
  return array;
}

extern "C" Image *Scale_Float_Image(const float *values, int width, int height, int kind) noexcept
{
  return scale_image(values, width, height, kind);
}
extern "C" Image *Scale_Double_Image(const double *values, int width, int height, int kind) noexcept
{
  return scale_image(values, width, height, kind);
}

extern "C" void Print_Image_Info(const Image *image) noexcept
{
  if (image == nullptr) {
    printf("Null image\n");
    return;
  }
  printf("kind: %d; width: %d, height: %d\n", image->kind, image->width, image->height);
}

extern "C" void Zero_Image(Image *image) noexcept
{
  switch (image->kind) {
  case kind_grey:
  case kind_grey16:
  case kind_color:
  case kind_float32:
  case kind_float64:
    // An image without pixels may have a null array, which memset must not be given even for a
    // length of 0.
    if (byte_count(image) > 0) {
      memset(image->array, 0, byte_count(image));
    }
    break;
  default:
    fprintf(stderr, "Unrecognized image kind: %s", "Zeor_Image");
  }
}

extern "C" void Copy_Image_Array(Image *destination, const Image *source) noexcept
{
  // Equal kind and size mean that the byte count of the source also fits the destination.
  if (Image_Same_Attribute(destination, source) != 1) {
    vq_error(ERROR_DATA_TYPE);
  }
  if (byte_count(source) > 0) {
    memcpy(destination->array, source->array, byte_count(source));
  }
}

extern "C" Image *Crop_Image(const Image *image, int left, int top, int width, int height, Image *destination) noexcept
{
  if (image == nullptr) {
    return nullptr;
  }
  // A window equal to the whole image needs neither clearing nor clipping, so it becomes one plain
  // copy.
  if (left == 0 && top == 0 && width == image->width && height == image->height) {
    if (destination == nullptr) {
      return Copy_Image(image);
    }
    Copy_Image_Array(destination, image);
    return destination;
  }
  if (destination == nullptr) {
    destination = Make_Image(image->kind, width, height);
  } else if (destination->kind != image->kind || destination->width != width || destination->height != height) {
    vq_error(ERROR_DATA_TYPE);
  }
  // Only the overlap is written further down, so the part of the window outside the image has to
  // be zeroed first.
  if (byte_count(destination) > 0) {
    memset(destination->array, 0, byte_count(destination));
  }
  // The overlap in 64 bits: a window far outside the image copies nothing.
  const int64_t sx = left > 0 ? left : 0;
  const int64_t sy = top > 0 ? top : 0;
  // s is the start in the image and d the start in the window; at most one of them is non-zero per
  // axis. For left = -2, width 10 and an image 5 wide, sx = 0, dx = 2 and row = min(5, 8) = 5, so
  // columns 0 to 4 land in 2 to 6. Widening before the negation lets even INT_MIN be negated.
  const int64_t dx = left < 0 ? -static_cast<int64_t>(left) : 0;
  const int64_t dy = top < 0 ? -static_cast<int64_t>(top) : 0;
  const int64_t row = std::min<int64_t>(image->width - sx, width - dx);
  const int64_t rows = std::min<int64_t>(image->height - sy, height - dy);
  // A window beside the image makes one of these zero or negative. Leaving here keeps a negative
  // row from becoming a huge size_t in memcpy.
  if (row <= 0 || rows <= 0) {
    return destination;
  }
  const size_t kind = static_cast<size_t>(image->kind);
  for (int64_t y = 0; y < rows; ++y) {
    // Offsets are counted in pixels and turned into bytes by kind. The two sides have different
    // strides: width for the window, image->width for the source.
    memcpy(destination->array + ((dy + y) * width + dx) * kind, image->array + ((sy + y) * image->width + sx) * kind,
           static_cast<size_t>(row) * kind);
  }
  return destination;
}

extern "C" double *Cumsum_Image(const Image *image) noexcept
{
  if (image == nullptr) {
    return nullptr;
  }
  const size_t w = image->width > 0 ? static_cast<size_t>(image->width) : 0;
  const size_t h = image->height > 0 ? static_cast<size_t>(image->height) : 0;
  // The zeros from calloc are already the result for an unsupported kind. The minimum of one
  // element keeps an empty image from looking like a failed allocation.
  double *out = static_cast<double *>(calloc(w * h > 0 ? w * h : 1, sizeof(double)));
  if (out == nullptr) {
    return nullptr;
  }
  vq::with_voxel_kind<kind_grey, kind_grey16, kind_float32>(
      image->kind,
      [&]<typename T>() {
        const T *in = reinterpret_cast<const T *>(image->array);
        // Each row's running sum added to the element above: the order of numpy's cumsum along x,
        // then along y.
        for (size_t y = 0; y < h; ++y) {
          double run = 0.0;
          double *row = out + y * w;
          // The first row has nothing above it, and row - w would point before the array.
          const double *above = y > 0 ? row - w : nullptr;
          for (size_t x = 0; x < w; ++x) {
            run += static_cast<double>(in[y * w + x]);
            // For the rows 1 2 and 3 4, the first becomes 1 3; in the second the running sums 3
            // and 7 are added to it, giving 4 10.
            row[x] = above != nullptr ? above[x] + run : run;
          }
        }
      },
      [] { fputs("Unsupported image kind in Cumsum_Image()\n", stderr); });
  return out;
}

extern "C" Image *Reflect_Image(Image *image, int in_place) noexcept
{
  // In place, target is the image itself, so src and dst below are the same buffer and the pixels
  // have to be swapped rather than copied.
  Image *target = in_place ? image : Make_Image(image->kind, image->width, image->height);
  const size_t n = pixel_count(image);
  vq::with_voxel_kind<kind_grey, kind_grey16, kind_float32>(
      image->kind,
      [&]<typename T>() {
        T *src = reinterpret_cast<T *>(image->array);
        T *dst = reinterpret_cast<T *>(target->array);
        if (in_place) {
          // Each swap settles two pixels, so going past the half would undo the work. With n = 5,
          // 0 swaps with 4 and 1 with 3, and the middle pixel stays. Reversing the row-by-row
          // order mirrors both axes at once.
          for (size_t i = 0; i < n / 2; ++i) {
            const T t = src[i];
            src[i] = src[n - 1 - i];
            src[n - 1 - i] = t;
          }
        } else {
          for (size_t i = 0; i < n; ++i) {
            dst[n - 1 - i] = src[i];
          }
        }
      },
      [&] {
        fputs("Unsupported image kind in Reflect_Image()\n", stderr);
        // Only a new image is cleared; in place, target is the caller's image and its pixels must
        // survive.
        if (!in_place && byte_count(target) > 0) {
          memset(target->array, 0, byte_count(target));
        }
      });
  return target;
}

extern "C" void Print_Image_Value(const Image *image) noexcept
{
  const size_t w = image->width > 0 ? static_cast<size_t>(image->width) : 0;
  const size_t h = image->height > 0 ? static_cast<size_t>(image->height) : 0;
  const auto print_int = [&]<typename T>(const T *a) {
    for (size_t y = 0; y < h; ++y) {
      for (size_t x = 0; x < w; ++x) {
        // The cast to int makes both element types match %d.
        printf("%d ", static_cast<int>(a[y * w + x]));
      }
      printf("\n");
    }
    printf("\n");
  };
  switch (image->kind) {
  case kind_grey:
    print_int(image->array);
    break;
  case kind_grey16:
    print_int(reinterpret_cast<const uint16_t *>(image->array));
    break;
  case kind_float32:
    farray_print2(reinterpret_cast<const float *>(image->array), image->width, image->height);
    break;
  case kind_float64:
    darray_print2(reinterpret_cast<const double *>(image->array), image->width, image->height);
    break;
  default:
    fputs("Unsupported image kind in Print_Image_Value()\n", stderr);
  }
}

extern "C" Image *Resize_Image(const Image *image, int width, int height) noexcept
{
  Image *out = Make_Image(image->kind, width, height);
  // Both sides are taken from the pixel count, so one non-positive side sets both to 0 and the
  // empty image is returned before any map is built.
  const size_t w = pixel_count(out) > 0 ? static_cast<size_t>(width) : 0;
  const size_t h = pixel_count(out) > 0 ? static_cast<size_t>(height) : 0;
  if (w == 0 || h == 0) {
    return out;
  }
  vq::with_voxel_kind<kind_grey, kind_grey16>(
      image->kind,
      [&]<typename T>() {
        // One block holds both maps, the w column indices first and the h row indices after them,
        // so freeing xmap releases ymap too.
        int *xmap = static_cast<int *>(Guarded_Malloc(sizeof(int) * (w + h), "Resize_Image"));
        int *ymap = xmap + w;
        make_index_map(image->width, width, xmap);
        make_index_map(image->height, height, ymap);
        const T *in = reinterpret_cast<const T *>(image->array);
        T *dst = reinterpret_cast<T *>(out->array);
        for (size_t y = 0; y < h; ++y) {
          const T *row = in + static_cast<size_t>(ymap[y]) * static_cast<size_t>(image->width);
          for (size_t x = 0; x < w; ++x) {
            // Every target pixel is a copy of one source pixel, so no blended values appear.
            dst[y * w + x] = row[xmap[x]];
          }
        }
        free(xmap);
      },
      [&] {
        fputs("Resize_Image: Unsupported image kind.\n", stderr);
        memset(out->array, 0, byte_count(out));
      });
  return out;
}

extern "C" int *Image_Hist_M(const Image *image, const Image *mask) noexcept
{
  if (mask != nullptr) {
    if (mask->kind != kind_grey) {
      fputs("Invalid kind of mask.", stderr);
      vq_error(ERROR_DATA_TYPE);
    }
    if (mask->width != image->width || mask->height != image->height) {
      fputs("image and mask have different sizes.", stderr);
      vq_error(ERROR_DATA_VALUE);
    }
  }
  if (image->kind != kind_grey && image->kind != kind_grey16) {
    fputs("Image_Hist: Unsupported image kind.\n", stderr);
    vq_error(ERROR_DATA_VALUE);
  }
  // The bins span the whole image's range even where a mask counts fewer pixels.
  const Pixel_Range *range = Image_Range(image, 0);
  const int lo = static_cast<int>(range->minval);
  // Both ends are counted: values from 10 to 14 give 14 - 10 + 1 = 5 bins.
  const int nbin = static_cast<int>(range->maxval) - lo + 1;
  int *hist = static_cast<int *>(Guarded_Malloc(sizeof(int) * (static_cast<size_t>(nbin) + 2), "Image_Hist_M"));
  // The block starts with the number of bins and the value of the first bin, and the counts
  // follow. For values 10 to 14 that is 5, 10 and then five counts, the one for 12 at hist[4].
  hist[0] = nbin;
  hist[1] = lo;
  int *count = hist + 2;
  memset(count, 0, sizeof(int) * static_cast<size_t>(nbin));
  const size_t n = pixel_count(image);
  const uint8_t *m = mask != nullptr ? mask->array : nullptr;
  vq::with_voxel_kind<kind_grey, kind_grey16>(image->kind, [&]<typename T>() {
    const T *a = reinterpret_cast<const T *>(image->array);
    for (size_t i = 0; i < n; ++i) {
      // Only a mask value of exactly 1 counts; a mask that marks pixels with 255 would select
      // nothing.
      if (m == nullptr || m[i] == 1) {
        int &c = count[a[i] - lo];
        // The comparison adds 1 below INT_MAX and 0 at it, so a full bin stays put instead of
        // overflowing.
        c += c < INT_MAX;
      }
    }
  });
  return hist;
}

extern "C" int *Image_Hist(const Image *image) noexcept { return Image_Hist_M(image, nullptr); }

// The buffer's address is lost here, so a caller who still has to release it must keep a copy of
// the pointer first.
extern "C" void Empty_Image(Image *image) noexcept
{
  if (image != nullptr) {
    image->kind = 0;
    image->width = 0;
    image->height = 0;
    image->array = nullptr;
  }
}

extern "C" int Is_Image_Empty(const Image *image) noexcept
{
  // A null image counts as not empty, so a result of 0 does not show that the pointer can be used.
  if (image == nullptr) {
    return 0;
  }
  return image->array == nullptr || image->kind == 0 || image->width == 0 || image->height == 0;
}

extern "C" Image *Image_Block_Sum(const Image *image, int w, int h) noexcept
{
  // COLOR must be stopped before the copy: copy_values would write three doubles per pixel into a
  // buffer that holds one.
  if (image->kind == kind_color) {
    vq_error(ERROR_DATA_TYPE);
  }
  Image *out = Make_Image(kind_float64, image->width, image->height);
  double *values = reinterpret_cast<double *>(out->array);
  if (!copy_values(image, values, true)) {
    vq_error(ERROR_DATA_TYPE);
  }
  // The full-frame sums are cropped back into the image's own buffer through a matrix view of it.
  DMatrix plane = {2, {image->width, image->height, 1, 1, 1}, values};
  const dim_type block[2] = {w, h};
  // With no destination given, the sums come in a separate matrix, which is killed below once the
  // crop has read it.
  DMatrix *sums = DMatrix_Blocksum(&plane, block, nullptr);
  // For a 3 x 3 block the offset is 1, 1, so pixel (0, 0) takes the sum of the box ending at (1,
  // 1). For a width of 4 the offset is 2 and the box covers x - 1 to x + 2.
  const int offset[2] = {w / 2, h / 2};
  // The copy shares its values pointer with plane, so the crop overwrites the input pixels in
  // out's buffer. Neither view is killed, because the buffer belongs to out.
  DMatrix result = plane;
  Crop_DMatrix(sums, offset, plane.dim, &result);
  Kill_DMatrix(sums);
  return out;
}
