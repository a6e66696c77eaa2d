/*
 * Builds tagged links, each holding a freshly zeroed record whose buffer pointer is borrowed from
 * another container. The type code replaces the static type: with_link_type turns it back into a
 * record type, and creating a link, exchanging its buffer and deleting it all pass through that
 * one switch. A conversion makes a link, gets its record through the typed accessor and fills in
 * sizes and buffer pointer, so no element is copied. Where a source does not fit, image and stack
 * conversions warn, while MAT and matrix conversions end the process.
 */
#include "vq_arraytrans.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_mat_kind.hpp"

namespace {

// Values stored in the type field of a link. Each needs a case in with_link_type, or
// New_Array_Link ends the process when given it.
enum : int {
  link_image = 1,
  link_stack = 2,
  link_dmatrix = 4,
  link_fmatrix = 5,
  link_imatrix = 6,
  link_u8matrix = 7,
  link_mar = 40,
  link_object_3d = 50
};

// Calls f.template operator()<Record>() for the record type of a link code; any other code is
// the fatal ERROR_DATA_TYPE.
template <typename F>
decltype(auto) with_link_type(int type, F &&f) noexcept
{
  // The return type is deduced from all the cases together, so f must return the same type for
  // every record. The default case returns nothing because vq_error ends the process.
  switch (type) {
  case link_image: return f.template operator()<Image>();
  case link_stack: return f.template operator()<Stack>();
  case link_dmatrix: return f.template operator()<DMatrix>();
  case link_fmatrix: return f.template operator()<FMatrix>();
  case link_imatrix: return f.template operator()<IMatrix>();
  case link_u8matrix: return f.template operator()<U8Matrix>();
  case link_mar: return f.template operator()<Matlab_Array>();
  case link_object_3d: return f.template operator()<Object_3d>();
  default: vq_error(ERROR_DATA_TYPE);
  }
}

template <typename R>
void *get_buffer(const R *r) noexcept
{
  // Object_3d names its buffer field voxels. The choice is made at compile time, so the branch
  // naming a field that R lacks is never instantiated.
  if constexpr (std::is_same_v<R, Object_3d>) {
    return r->voxels;
  } else {
    return r->array;
  }
}

template <typename R>
void set_buffer(R *r, void *p) noexcept
{
  if constexpr (std::is_same_v<R, Object_3d>) {
    r->voxels = static_cast<Voxel_t *>(p);
  } else {
    // The member's own declared type supplies the cast, so a new record type with an array field
    // needs no change here.
    r->array = static_cast<decltype(r->array)>(p);
  }
}

void *get_array(const Array_Link *a) noexcept
{
  // data is an untyped pointer, so the cast is right only while type still names the record that
  // new_data allocated for it.
  return with_link_type(a->type, [&]<typename R>() { return get_buffer(static_cast<const R *>(a->data)); });
}

void set_array(Array_Link *a, void *p) noexcept
{
  with_link_type(a->type, [&]<typename R>() { set_buffer(static_cast<R *>(a->data), p); });
}

void *new_data(int type) noexcept
{
  return with_link_type(type, [&]<typename R>() {
    void *r = Guarded_Malloc(sizeof(R), "new_data");
    // Later code relies on these zeros: text and unused sizes are not set by the conversions, and
    // a link that never got a buffer gives back null when deleted.
    memset(r, 0, sizeof(R));
    return r;
  });
}

template <typename R>
R *record_at(Array_Link *a, int type) noexcept
{
  // Without this test the cast below would read one record's fields through the layout of another.
  if (a->type != type) {
    vq_error(ERROR_DATA_TYPE);
  }
  return static_cast<R *>(a->data);
}

// Sets a matrix record's sizes (at most 5) and buffer.
template <typename M>
void set_matrix(M *m, std::initializer_list<int> dims, void *buffer) noexcept
{
  // The number of sizes listed becomes the dimension count: {3, 640, 480} gives ndim 3, and the
  // remaining sizes keep their 0 from new_data.
  m->ndim = static_cast<ndim_type>(dims.size());
  int i = 0;
  for (int d : dims) {
    m->dim[i++] = d;
  }
  set_buffer(m, buffer);
}

Array_Link *image_link(int kind, int width, int height, void *buffer) noexcept
{
  Array_Link *a = New_Array_Link(link_image);
  Image *image = Get_Image_At(a);
  image->kind = kind;
  image->width = width;
  image->height = height;
  image->array = static_cast<vq_uint8 *>(buffer);
  return a;
}

Array_Link *stack_link(int kind, int width, int height, int depth, void *buffer) noexcept
{
  Array_Link *a = New_Array_Link(link_stack);
  Stack *s = Get_Stack_At(a);
  s->kind = kind;
  s->width = width;
  s->height = height;
  s->depth = depth;
  s->array = static_cast<vq_uint8 *>(buffer);
  return a;
}

// A MAT array's size i, 1 where the array has no such dimension.
int mar_size(const Matlab_Array *x, vq_uint32 i) noexcept { return i < x->ndim ? static_cast<int>(x->dim[i]) : 1; }

}  // namespace

extern "C" Array_Link *New_Array_Link(int type) noexcept
{
  // The record is made first, so an invalid code ends the process before a link is allocated.
  void *data = new_data(type);
  Array_Link *a = static_cast<Array_Link *>(Guarded_Malloc(sizeof(Array_Link), "New_Array_Link"));
  a->data = data;
  a->type = type;
  return a;
}

extern "C" void *Delete_Array_Link(Array_Link *a) noexcept
{
  if (a == nullptr) {
    return nullptr;
  }
  // Fetched before the record is freed, since the pointer is stored inside it. Ownership does not
  // change: the buffer still belongs to whoever owned it before.
  void *buffer = get_array(a);
  free(a->data);
  free(a);
  return buffer;
}

extern "C" void *Attach_Array(Array_Link *a, void *array) noexcept
{
  // The old pointer must be read before it is overwritten. Neither buffer is freed, so the caller
  // has to keep track of both.
  void *old = get_array(a);
  set_array(a, array);
  return old;
}

extern "C" void *Detach_Array(Array_Link *a) noexcept { return Attach_Array(a, nullptr); }

extern "C" Image *Get_Image_At(Array_Link *a) noexcept { return record_at<Image>(a, link_image); }
extern "C" Stack *Get_Stack_At(Array_Link *a) noexcept { return record_at<Stack>(a, link_stack); }
extern "C" DMatrix *Get_DMatrix_At(Array_Link *a) noexcept { return record_at<DMatrix>(a, link_dmatrix); }
extern "C" FMatrix *Get_FMatrix_At(Array_Link *a) noexcept { return record_at<FMatrix>(a, link_fmatrix); }
extern "C" IMatrix *Get_IMatrix_At(Array_Link *a) noexcept { return record_at<IMatrix>(a, link_imatrix); }
extern "C" U8Matrix *Get_U8Matrix_At(Array_Link *a) noexcept { return record_at<U8Matrix>(a, link_u8matrix); }
extern "C" Matlab_Array *Get_Mar_At(Array_Link *a) noexcept { return record_at<Matlab_Array>(a, link_mar); }
extern "C" Object_3d *Get_Object_3d_At(Array_Link *a) noexcept { return record_at<Object_3d>(a, link_object_3d); }

extern "C" Array_Link *Image_To_Stack(Image *x) noexcept
{
  return stack_link(x->kind, x->width, x->height, 1, x->array);
}

namespace {

// The matrix link of a plane of width x height pixels of the kind, with `depth` planes when it is
// above 1; null after the warning for a kind without a matrix type.
Array_Link *matrix_link(int kind, int width, int height, int depth, vq_uint8 *buffer) noexcept
{
  Array_Link *a = nullptr;
  // A one-plane stack gets the same matrix as an image, without a trailing size of 1.
  const bool planes = depth > 1;
  switch (kind) {
  case GREY:
    a = New_Array_Link(link_u8matrix);
    if (planes) {
      set_matrix(Get_U8Matrix_At(a), {width, height, depth}, buffer);
    } else {
      set_matrix(Get_U8Matrix_At(a), {width, height}, buffer);
    }
    break;
  case COLOR:
    a = New_Array_Link(link_u8matrix);
    if (planes) {
      // The three bytes of a pixel are adjacent and the first size varies fastest, so 3 leads: 5
      // colour planes of 640 by 480 become (3, 640, 480, 5).
      set_matrix(Get_U8Matrix_At(a), {3, width, height, depth}, buffer);
    } else {
      set_matrix(Get_U8Matrix_At(a), {3, width, height}, buffer);
    }
    break;
  case FLOAT32:
    a = New_Array_Link(link_fmatrix);
    if (planes) {
      set_matrix(Get_FMatrix_At(a), {width, height, depth}, buffer);
    } else {
      set_matrix(Get_FMatrix_At(a), {width, height}, buffer);
    }
    break;
  default:
    // GREY16 is one kind that ends here. The result stays null, so a caller must test it before
    // using an accessor, which reads the link's type.
    vq_warn(ERROR_DATA_COMPTB);
  }
  return a;
}

}  // namespace

extern "C" Array_Link *Image_To_Matrix(Image *x) noexcept
{
  return matrix_link(x->kind, x->width, x->height, 1, x->array);
}

extern "C" Array_Link *Stack_To_Matrix(Stack *x) noexcept
{
  return matrix_link(x->kind, x->width, x->height, x->depth, x->array);
}

extern "C" Array_Link *Stack_To_Image(Stack *x) noexcept
{
  if (x->depth != 1) {
    vq_warn(ERROR_DATA_COMPTB);
    // Unlike the matrix conversions, this failure gives a real link that must still be deleted; a
    // null test on the link does not reveal it.
    return New_Array_Link(link_image);
  }
  return image_link(x->kind, x->width, x->height, x->array);
}

extern "C" Array_Link *Stack_Slice_To_Image(Stack *x, int slice) noexcept
{
  // The first factor is widened, so the whole product is formed in 64 bits. With width and height
  // 4096, kind 4 and slice 40 the offset is 2684354560 bytes, more than an int holds. Here kind
  // serves as the bytes per voxel.
  const int64_t offset = int64_t{x->width} * x->height * x->kind * slice;
  return image_link(x->kind, x->width, x->height, x->array + offset);
}

extern "C" Array_Link *Mar_To_Image(Matlab_Array *x) noexcept
{
  const int kind = vq::mat_class_kind(x->type);
  // The size test guards the narrowing to int in mar_size. FLOAT64 is refused here although
  // Mar_To_Stack accepts it.
  if (kind == 0 || kind == FLOAT64 || x->ndim < 1 || x->ndim > 2 || !vq::mat_dims_fit_int(x)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  return image_link(kind, mar_size(x, 0), mar_size(x, 1), x->array);
}

extern "C" Array_Link *Mar_To_Stack(Matlab_Array *x) noexcept
{
  const int kind = vq::mat_class_kind(x->type);
  if (kind == 0 || x->ndim < 1 || x->ndim > 3 || !vq::mat_dims_fit_int(x)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  // Sizes (100, 50) become a stack of 100 by 50 by 1, because mar_size supplies 1 for the absent
  // third size.
  return stack_link(kind, mar_size(x, 0), mar_size(x, 1), mar_size(x, 2), x->array);
}

extern "C" Array_Link *Mar_To_DMatrix(Matlab_Array *x) noexcept
{
  if (x->type != MX_DOUBLE_CLASS || x->ndim < 1 || x->ndim > 5 || !vq::mat_dims_fit_int(x)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  Array_Link *a = New_Array_Link(link_dmatrix);
  DMatrix *m = Get_DMatrix_At(a);
  m->ndim = static_cast<ndim_type>(x->ndim);
  // The check above limits ndim to 5, the number of sizes a matrix record holds.
  for (vq_uint32 i = 0; i < x->ndim; ++i) {
    m->dim[i] = static_cast<dim_type>(x->dim[i]);
  }
  m->array = static_cast<double *>(x->array);
  return a;
}

extern "C" Array_Link *Mar_To_Object_3d(Matlab_Array *x) noexcept
{
  // A first size of 3 with int32 elements makes each column one voxel, which lets the buffer be
  // seen as Voxel_t without copying: sizes (3, 200) give 200 voxels.
  if (x->type != MX_INT32_CLASS || x->ndim != 2 || x->dim[0] != 3) {
    vq_error(ERROR_DATA_COMPTB);
  }
  Array_Link *a = New_Array_Link(link_object_3d);
  Object_3d *obj = Get_Object_3d_At(a);
  obj->size = x->dim[1];
  obj->voxels = static_cast<Voxel_t *>(x->array);
  return a;
}

extern "C" Array_Link *FMatrix_To_Stack(FMatrix *x) noexcept
{
  if (x->ndim < 1 || x->ndim > 3) {
    vq_error(ERROR_DATA_COMPTB);
  }
  // Each later size is read only once ndim shows that it exists: a (64, 32) matrix becomes 64 by
  // 32 by 1.
  return stack_link(FLOAT32, x->dim[0], x->ndim >= 2 ? x->dim[1] : 1, x->ndim >= 3 ? x->dim[2] : 1, x->array);
}
