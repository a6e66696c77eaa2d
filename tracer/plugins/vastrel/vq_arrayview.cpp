#include "vq_arrayview.h"

#include <cstring>

#include "vq_error.h"
#include "vq_stack_lib.h"

namespace {

Stack empty_stack_view() noexcept
{
  Stack s;
  Empty_Stack(&s);
  s.text = nullptr;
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
  Stack s;
  s.kind = kind;
  s.width = x->dim[0];
  s.height = x->ndim >= 2 ? x->dim[1] : 1;
  s.depth = x->ndim == 3 ? x->dim[2] : 1;
  s.text = nullptr;
  s.array = reinterpret_cast<vq_uint8 *>(x->array);
  return s;
}

}  // namespace

extern "C" Stack Stack_View_DMatrix(const DMatrix *x) noexcept { return stack_view_matrix(x, FLOAT64); }
extern "C" Stack Stack_View_FMatrix(const FMatrix *x) noexcept { return stack_view_matrix(x, FLOAT32); }

extern "C" Stack Stack_View_Image(const Image *image) noexcept
{
  Stack s;
  s.kind = image->kind;
  s.width = image->width;
  s.height = image->height;
  s.depth = 1;
  s.text = nullptr;
  s.array = image->array;
  return s;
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
