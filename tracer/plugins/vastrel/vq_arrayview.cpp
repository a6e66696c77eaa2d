/*
 * Returns records by value whose array points into another container's buffer, so a view allocates
 * nothing and has nothing to release. The guarded functions check the source first and answer a
 * bad one with a warning and an empty view; the others fill the record straight from the source.
 * Small local builders assemble the image and stack results, writing the fields one by one because
 * the records start as uninitialised locals.
 */
#include "vq_arrayview.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "vq_error.h"
#include "vq_image_lib.h"
#include "vq_stack_attribute.h"
#include "vq_stack_lib.h"
#include "vqp_mat_kind.hpp"

namespace {

Stack empty_stack_view() noexcept
{
  Stack s;
  Empty_Stack(&s);
  // Set explicitly, so that the promised null text does not depend on what Empty_Stack writes.
  s.text = nullptr;
  return s;
}

Image empty_image_view() noexcept
{
  Image image;
  Empty_Image(&image);
  image.text = nullptr;
  return image;
}

Image image_view(int kind, int width, int height, vq_uint8 *array) noexcept
{
  Image image;
  image.kind = kind;
  image.width = width;
  image.height = height;
  image.text = nullptr;
  image.array = array;
  return image;
}

Stack stack_view(int kind, int width, int height, int depth, vq_uint8 *array) noexcept
{
  Stack s;
  s.kind = kind;
  s.width = width;
  s.height = height;
  s.depth = depth;
  s.text = nullptr;
  s.array = array;
  return s;
}

template <typename M>
Stack stack_view_matrix(const M *x, int kind) noexcept
{
  if (x == nullptr) {
    vq_warn(ERROR_POINTER_NULL);
    return empty_stack_view();
  }
  if (x->ndim < 1 || x->ndim > 3) {
    vq_warn(ERROR_DATA_COMPTB);
    return empty_stack_view();
  }
  // The cast drops the element type, so kind must match M. Const covers only the source record:
  // elements can still be written through the view.
  return stack_view(kind, x->dim[0], x->ndim >= 2 ? x->dim[1] : 1, x->ndim == 3 ? x->dim[2] : 1,
                    reinterpret_cast<vq_uint8 *>(x->array));
}

}  // namespace

extern "C" Stack Stack_View_DMatrix(const DMatrix *x) noexcept { return stack_view_matrix(x, FLOAT64); }
extern "C" Stack Stack_View_FMatrix(const FMatrix *x) noexcept { return stack_view_matrix(x, FLOAT32); }

extern "C" Stack Stack_View_Image(const Image *image) noexcept
{
  return stack_view(image->kind, image->width, image->height, 1, image->array);
}

extern "C" Matlab_Array Matlab_Array_View_Int_Arraylist(const Int_Arraylist *a) noexcept
{
  Matlab_Array m;
  memset(&m, 0, sizeof m);
  m.type = MX_INT32_CLASS;
  m.ndim = 1;
  m.dim[0] = static_cast<vq_uint32>(a->length);
  strcpy(m.name, "matlab_array_view");
  m.array = a->array;
  return m;
}

extern "C" DMatrix DMatrix_View_Matlab_Array(const Matlab_Array *ma) noexcept
{
  DMatrix d;
  memset(static_cast<void *>(&d), 0, sizeof d);
  d.ndim = static_cast<ndim_type>(ma->ndim);
  for (vq_uint32 i = 0; i < ma->ndim && i < 5; ++i) {
    d.dim[i] = static_cast<dim_type>(ma->dim[i]);
  }
  d.array = static_cast<double *>(ma->array);
  return d;
}


extern "C" Image Image_View_Stack(const Stack *x) noexcept
{
  if (x == nullptr) {
    vq_warn(ERROR_POINTER_NULL);
    return empty_image_view();
  }
  // Planes follow one another in the buffer, so only the height changes: 10 planes of 480 rows
  // make 4800. The 64-bit product lets the test below see the true value before it is narrowed.
  const int64_t height = int64_t{x->height} * x->depth;
  if (height > INT_MAX) {
    vq_warn(ERROR_DATA_COMPTB);
    return empty_image_view();
  }
  return image_view(x->kind, x->width, static_cast<int>(height), x->array);
}

extern "C" Image Image_View_Stack_Slice(const Stack *x, int slice) noexcept
{
  if (x == nullptr) {
    vq_warn(ERROR_POINTER_NULL);
    return empty_image_view();
  }
  // Must precede the offset, where a negative slice would turn into a huge unsigned number.
  if (slice < 0 || slice >= x->depth) {
    vq_warn(ERROR_DATA_VALUE);
    return empty_image_view();
  }
  // With 100 by 50 voxels of 2 bytes each, slice 3 starts at byte 30000.
  const uint64_t offset = uint64_t(x->width) * uint64_t(x->height) * uint64_t(slice) * Stack_Voxel_Bsize(x);
  return image_view(x->kind, x->width, x->height, x->array + offset);
}

extern "C" Image Image_View_Mar(const Matlab_Array *x) noexcept
{
  if (x == nullptr) {
    vq_warn(ERROR_POINTER_NULL);
    return empty_image_view();
  }
  const int kind = vq::mat_class_kind(x->type);
  // Accepts the same arrays as Mar_To_Image, but a refusal leaves the process running.
  if (kind == 0 || kind == FLOAT64 || x->ndim < 1 || x->ndim > 2 || !vq::mat_dims_fit_int(x)) {
    vq_warn(ERROR_DATA_COMPTB);
    return empty_image_view();
  }
  // The second size is read only when ndim is 2; a one-dimensional array of 300 elements is 300
  // wide and 1 high.
  return image_view(kind, static_cast<int>(x->dim[0]), x->ndim == 1 ? 1 : static_cast<int>(x->dim[1]),
                    static_cast<vq_uint8 *>(x->array));
}
