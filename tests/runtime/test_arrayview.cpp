/*
 * Checks functions that return an Image, Stack, Matlab_Array or DMatrix header by value, laid over
 * the buffer of another object. A view shares the data and owns nothing, so the tests release just
 * the source, and only after the last look at the view. Where a view is refused, the call prints a
 * warning, sets errno and returns a header with all fields zero; warning_of collects the first two
 * and expect_empty checks the third. Tables of cases run the same checks over many shapes and
 * kinds.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image_lib.h"
#include "vq_arrayview.h"
#include "vq_dmatrix.h"
#include "vq_error.h"
#include "vq_fmatrix.h"
#include "vq_int_arraylist.h"
#include "vq_stack_lib.h"

namespace {

// The standard-error text and errno of one call.
template <typename F>
std::string warning_of(F &&call, int *code)
{
  // Without this reset, an error left by an earlier call could pass for one of this call.
  errno = 0;
  testing::internal::CaptureStderr();
  call();
  std::string text = testing::internal::GetCapturedStderr();
  *code = errno;
  return text;
}

// A refused view must have no shape and no buffer left in it, so that a caller can recognise it by
// its fields. The overload below does the same for images.
void expect_empty(const Stack &s)
{
  EXPECT_EQ(0, s.kind);
  EXPECT_EQ(0, s.width);
  EXPECT_EQ(0, s.height);
  EXPECT_EQ(0, s.depth);
  EXPECT_EQ(nullptr, s.array);
  EXPECT_EQ(nullptr, s.text);
}

void expect_empty(const Image &image)
{
  EXPECT_EQ(0, image.kind);
  EXPECT_EQ(0, image.width);
  EXPECT_EQ(0, image.height);
  EXPECT_EQ(nullptr, image.array);
  EXPECT_EQ(nullptr, image.text);
}

TEST(ImageView, StackAsOneTallImage)
{
  vq_uint8 buffer[4 * 3 * 2];
  char text[] = "stack text";
  const Stack s{GREY, 4, 3, 2, text, buffer};
  // The planes are laid one below the other, so the height becomes 3 * 2 = 6 rows. The text of the
  // stack is not carried over.
  const Image image = Image_View_Stack(&s);
  EXPECT_EQ(GREY, image.kind);
  EXPECT_EQ(4, image.width);
  EXPECT_EQ(6, image.height);
  EXPECT_EQ(buffer, image.array);
  EXPECT_EQ(nullptr, image.text);

  // 65536 rows of 65536 planes do not fit an int height.
  const Stack tall{GREY, 1, 65536, 65536, nullptr, buffer};
  Image refused;
  int code = -1;
  EXPECT_EQ("Warning: incompatible data\n", warning_of([&] { refused = Image_View_Stack(&tall); }, &code));
  EXPECT_EQ(ERROR_DATA_COMPTB, code);
  expect_empty(refused);
  // A null source gives its own message and code, but the same empty view.
  EXPECT_EQ("Warning: null pointer error\n", warning_of([&] { refused = Image_View_Stack(nullptr); }, &code));
  EXPECT_EQ(ERROR_POINTER_NULL, code);
  expect_empty(refused);
}

TEST(ImageView, StackSlices)
{
  vq_uint8 buffer[4 * 3 * 2 * 8];
  struct Case {
    int kind, slice;
    // The offset is slice * width * height * bytes per voxel, with 12 voxels in a plane: 24 for
    // slice 1 of GREY16, 36 for COLOR and 96 for FLOAT64. Valid slices run from 0 to depth - 1, so
    // with two planes both 2 and -1 are refused.
    long offset;  // bytes into the buffer; -1: refused
  } const cases[] = {
    {GREY16, 1, 24}, {GREY16, 0, 0}, {GREY16, 2, -1}, {GREY16, -1, -1},
    {GREY, 1, 12},   {COLOR, 1, 36}, {FLOAT32, 1, 48}, {FLOAT64, 1, 96},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " slice " + std::to_string(c.slice));
    const Stack s{c.kind, 4, 3, 2, nullptr, buffer};
    Image image;
    int code = -1;
    const std::string text = warning_of([&] { image = Image_View_Stack_Slice(&s, c.slice); }, &code);
    if (c.offset < 0) {
      EXPECT_EQ("Warning: data value error\n", text);
      EXPECT_EQ(ERROR_DATA_VALUE, code);
      expect_empty(image);
    } else {
      EXPECT_EQ("", text);
      EXPECT_EQ(c.kind, image.kind);
      EXPECT_EQ(4, image.width);
      EXPECT_EQ(3, image.height);
      EXPECT_EQ(buffer + c.offset, image.array);
    }
  }
  // A plane offset beyond 2^31 bytes is not cut to int.
  const Stack big{GREY16, 65536, 32768, 3, nullptr, buffer};
  // A plane takes 65536 * 32768 * 2 = 2^32 bytes, so slice 2 starts 2^33 bytes in. Only the
  // address is compared; nothing may be read through this view.
  const Image image = Image_View_Stack_Slice(&big, 2);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) + 2 * (uintptr_t{1} << 32), reinterpret_cast<uintptr_t>(image.array));
  int code = -1;
  Image refused;
  EXPECT_EQ("Warning: null pointer error\n", warning_of([&] { refused = Image_View_Stack_Slice(nullptr, 0); }, &code));
  expect_empty(refused);
}

TEST(ImageView, MatArrays)
{
  vq_uint8 data[16];
  // Types 9, 11 and 7 with one or two dimensions can be seen as images, and a missing second size
  // counts as 1. Types 6 and 12, three dimensions, no dimensions and a size of 2^31, which does
  // not fit an int, are refused.
  struct Case {
    int type, ndim;
    vq_uint32 dim[5];
    int kind, width, height;  // kind 0: refused
  } const cases[] = {
    {11, 2, {10, 20}, GREY16, 10, 20}, {9, 1, {7}, GREY, 7, 1},          {7, 2, {3, 1}, FLOAT32, 3, 1},
    {6, 2, {2, 2}, 0, 0, 0},           {12, 2, {2, 2}, 0, 0, 0},          {9, 3, {2, 2, 2}, 0, 0, 0},
    {9, 0, {5}, 0, 0, 0},              {9, 2, {0x80000000u, 1}, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " of " + std::to_string(c.ndim));
    Matlab_Array m;
    memset(&m, 0, sizeof m);
    m.type = static_cast<vq_uint8>(c.type);
    m.ndim = static_cast<vq_uint32>(c.ndim);
    // All five sizes are copied whatever ndim says, so the case without dimensions still has a 5
    // in dim[0], which must not be used.
    memcpy(m.dim, c.dim, sizeof m.dim);
    m.array = data;
    Image image;
    int code = -1;
    const std::string text = warning_of([&] { image = Image_View_Mar(&m); }, &code);
    if (c.kind == 0) {
      EXPECT_EQ("Warning: incompatible data\n", text);
      EXPECT_EQ(ERROR_DATA_COMPTB, code);
      expect_empty(image);
    } else {
      EXPECT_EQ("", text);
      EXPECT_EQ(c.kind, image.kind);
      EXPECT_EQ(c.width, image.width);
      EXPECT_EQ(c.height, image.height);
      EXPECT_EQ(data, image.array);
      EXPECT_EQ(nullptr, image.text);
    }
  }
  int code = -1;
  Image refused;
  EXPECT_EQ("Warning: null pointer error\n", warning_of([&] { refused = Image_View_Mar(nullptr); }, &code));
  EXPECT_EQ(ERROR_POINTER_NULL, code);
  expect_empty(refused);
}

TEST(ImageView, MatFileReadFromDiskSharesItsData)
{
  Matlab_Array *m = Read_Matlab_Array((std::string(VQ_TEST_DATA_DIR) + "/mat/scipy-uint16-10x20.mat").c_str());
  const Image image = Image_View_Mar(m);
  EXPECT_EQ(GREY16, image.kind);
  EXPECT_EQ(10, image.width);
  EXPECT_EQ(20, image.height);
  // The same address proves that no copy was made, and it has to hold before the pixels are read
  // below.
  ASSERT_EQ(static_cast<vq_uint8 *>(m->array), image.array);
  // Pixel (x, y) is element x + 10 y, which the file holds as (x + 10 y) * 300.
  const vq_uint16 *pixels = reinterpret_cast<const vq_uint16 *>(image.array);
  // Element 3 + 170 = 173 holds 173 * 300 = 51900, which still fits 16 bits.
  EXPECT_EQ(static_cast<vq_uint16>((3 + 10 * 17) * 300), pixels[3 + 10 * 17]);
  Kill_Matlab_Array(m);
}

TEST(EmptyStack, ZeroesShapeAndBufferKeepsTextFreesNothing)
{
  char text[] = "kept";
  vq_uint8 buffer[8];
  Stack s{GREY16, 2, 2, 1, text, buffer};
  // The buffer and the text are local arrays, so freeing either of them would be an error. The
  // text pointer is the one field that survives.
  Empty_Stack(&s);
  EXPECT_EQ(0, s.kind);
  EXPECT_EQ(0, s.width);
  EXPECT_EQ(0, s.height);
  EXPECT_EQ(0, s.depth);
  EXPECT_EQ(nullptr, s.array);
  EXPECT_EQ(text, s.text);
  Empty_Stack(nullptr);
}

// One matrix shape with the stack shape expected from it; code is both the errno value and the
// source of the warning text.
struct Matrix_Case {
  int ndim;
  int dim[5];
  int width, height, depth;  // 0 for the empty view
  int code;                  // the warning, 0 for none
};

// One to three dimensions fit a stack, with 1 for each missing size; none, four or five are
// refused, even when every size is 1.
const Matrix_Case matrix_cases[] = {
  {2, {5, 7}, 5, 7, 1, 0},
  {1, {9}, 9, 1, 1, 0},
  {3, {4, 3, 2}, 4, 3, 2, 0},
  {4, {2, 2, 2, 2}, 0, 0, 0, ERROR_DATA_COMPTB},
  {5, {1, 1, 1, 1, 1}, 0, 0, 0, ERROR_DATA_COMPTB},
  {0, {3}, 0, 0, 0, ERROR_DATA_COMPTB},
};

// Runs the table for one matrix type M with elements of type T, through the view function passed
// in. T appears in no parameter, so callers have to name the template arguments.
template <typename M, typename T>
void check_matrix_views(Stack (*view)(const M *), int kind)
{
  T buffer[64];
  for (const Matrix_Case &c : matrix_cases) {
    M m;
    memset(static_cast<void *>(&m), 0, sizeof m);
    m.ndim = static_cast<ndim_type>(c.ndim);
    memcpy(m.dim, c.dim, sizeof m.dim);
    m.array = buffer;
    Stack s;
    int code = -1;
    const std::string text = warning_of([&] { s = view(&m); }, &code);
    SCOPED_TRACE(c.ndim);
    if (c.code == 0) {
      EXPECT_EQ("", text);
      EXPECT_EQ(kind, s.kind);
      EXPECT_EQ(c.width, s.width);
      EXPECT_EQ(c.height, s.height);
      EXPECT_EQ(c.depth, s.depth);
      EXPECT_EQ(reinterpret_cast<vq_uint8 *>(buffer), s.array);
      EXPECT_EQ(nullptr, s.text);
    } else {
      // The text is built from the code through vq_errmsg, so the table need not hold the message.
      EXPECT_EQ(std::string("Warning: ") + vq_errmsg(c.code) + "\n", text);
      EXPECT_EQ(c.code, code);
      expect_empty(s);
    }
  }
  Stack s;
  int code = -1;
  EXPECT_EQ("Warning: null pointer error\n", warning_of([&] { s = view(nullptr); }, &code));
  EXPECT_EQ(ERROR_POINTER_NULL, code);
  expect_empty(s);
}

TEST(StackViewMatrix, ShapesWarningsAndSharedBuffer)
{
  check_matrix_views<FMatrix, float>(Stack_View_FMatrix, FLOAT32);
  check_matrix_views<DMatrix, double>(Stack_View_DMatrix, FLOAT64);
}

TEST(StackViewMatrix, PooledMatrixVoxelsAreTheElements)
{
  FMatrix *m = Make_3d_FMatrix(3, 2, 2);
  for (int i = 0; i < 12; ++i) {
    // Multiples of one half are exact in a float, so the comparison below can ask for equality.
    m->array[i] = static_cast<float>(i) * 0.5f;
  }
  const Stack s = Stack_View_FMatrix(m);
  // Voxel (x, y, z) of the view is element x + 3 (y + 2 z) of the matrix.
  const float *v = reinterpret_cast<const float *>(s.array);
  // The element is 2 + 3 * (1 + 2 * 1) = 11, the last of the twelve, with the value 5.5.
  EXPECT_EQ(0.5f * (2 + 3 * (1 + 2 * 1)), v[2 + 3 * (1 + 2 * 1)]);
  // The kind doubles as the number of bytes per voxel: 3 * 2 * 2 * 4 = 48 bytes, the size of
  // twelve floats.
  EXPECT_EQ(static_cast<size_t>(12 * sizeof(float)), static_cast<size_t>(s.width * s.height * s.depth * s.kind));
  Kill_FMatrix(m);
}

TEST(StackViewImage, OnePlaneOverTheImage)
{
  vq_uint8 pixels[4 * 3 * 3];
  char text[] = "image text";
  const Image image{COLOR, 4, 3, text, pixels};
  // The image becomes a stack of depth 1. Its text is set here to show that the view does not take
  // it over.
  const Stack s = Stack_View_Image(&image);
  EXPECT_EQ(COLOR, s.kind);
  EXPECT_EQ(4, s.width);
  EXPECT_EQ(3, s.height);
  EXPECT_EQ(1, s.depth);
  EXPECT_EQ(pixels, s.array);
  EXPECT_EQ(nullptr, s.text);
}

TEST(MatlabArrayView, IntArraylistAsInt32Vector)
{
  Int_Arraylist *a = Make_Int_Arraylist(5, 3);
  for (int i = 0; i < 5; ++i) {
    a->array[i] = i * i - 4;
  }
  // The length of the list becomes the only dimension, and the view points at the list's own
  // elements, so it is of no use once the list is killed.
  const Matlab_Array m = Matlab_Array_View_Int_Arraylist(a);
  EXPECT_EQ(12, m.type);
  EXPECT_EQ(0, m.flag);
  EXPECT_EQ(1u, m.ndim);
  EXPECT_EQ(5u, m.dim[0]);
  EXPECT_STREQ("matlab_array_view", m.name);
  EXPECT_EQ(static_cast<void *>(a->array), m.array);
  Kill_Int_Arraylist(a);
}

TEST(MatlabArrayView, DMatrixTakesSizesAndData)
{
  double data[24];
  Matlab_Array m;
  memset(&m, 0, sizeof m);
  m.type = 6;
  m.ndim = 3;
  m.dim[0] = 2;
  m.dim[1] = 3;
  m.dim[2] = 4;
  // This size lies beyond ndim = 3. The view has to show 0 there and not the 99.
  m.dim[3] = 99;
  m.array = data;
  const DMatrix d = DMatrix_View_Matlab_Array(&m);
  EXPECT_EQ(3, d.ndim);
  EXPECT_EQ(2, d.dim[0]);
  EXPECT_EQ(3, d.dim[1]);
  EXPECT_EQ(4, d.dim[2]);
  EXPECT_EQ(0, d.dim[3]);
  EXPECT_EQ(data, d.array);
}

}  // namespace
