/*
 * Checks records that carry a type code and one header, such as an Image, Stack, matrix or voxel
 * object, and the conversions that build such a header over the buffer of another object. No
 * pixels are copied: the tests compare buffer addresses, shapes and kinds. Delete_Array_Link drops
 * the record and hands the buffer pointer back instead of freeing it, which is why arrays on the
 * stack can be used throughout. Unsuitable input leads either to a warning with errno set, caught
 * by stderr_of, or to an abort, caught by death tests.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vq_arraytrans.h"
#include "vq_error.h"
#include "vq_matlabio.h"

namespace {

const char *const comptb_warning = "Warning: incompatible data\n";
// The two abort texts serve as EXPECT_DEATH patterns, which need to match just a part of the error
// output; comptb_warning is compared as a whole and so includes its newline.
const char *const comptb_abort = "Program aborted because of an error: incompatible data";
const char *const type_abort = "Program aborted because of an error: data type error";

template <typename F>
std::string stderr_of(F &&call)
{
  // Cleared first, so that a later look at errno sees what the call set and not an older error.
  errno = 0;
  testing::internal::CaptureStderr();
  call();
  return testing::internal::GetCapturedStderr();
}

std::vector<int> dims_of(int ndim, const int *dim) { return std::vector<int>(dim, dim + ndim); }

// Builds a record over a borrowed array. The record has five size slots, so the loop stops there,
// while ndim keeps the full count; sizes that are not given stay 0 from the memset.
Matlab_Array mar(int type, std::vector<vq_uint32> dims, void *array)
{
  Matlab_Array m;
  memset(&m, 0, sizeof m);
  m.type = static_cast<vq_uint8>(type);
  m.ndim = static_cast<vq_uint32>(dims.size());
  for (size_t i = 0; i < dims.size() && i < 5; ++i) {
    m.dim[i] = dims[i];
  }
  m.array = array;
  return m;
}

TEST(ArrayLink, NewRecordsAreZeroedAndBufferFieldsFollowTheType)
{
  int buffer[4];
  for (int type : {1, 2, 4, 5, 6, 7, 40, 50}) {
    SCOPED_TRACE(type);
    Array_Link *a = New_Array_Link(type);
    EXPECT_EQ(type, a->type);
    // A new record is zeroed, so there is no buffer to detach yet.
    EXPECT_EQ(nullptr, Detach_Array(a));
    EXPECT_EQ(nullptr, Attach_Array(a, buffer));
    // Attach_Array returns the buffer it replaces, so the caller can still release it. Two
    // different addresses are used to tell the old one from the new one.
    EXPECT_EQ(static_cast<void *>(buffer), Attach_Array(a, buffer + 1));
    EXPECT_EQ(static_cast<void *>(buffer + 1), Detach_Array(a));
    EXPECT_EQ(nullptr, Detach_Array(a));
    Attach_Array(a, buffer);
    EXPECT_EQ(static_cast<void *>(buffer), Delete_Array_Link(a));
  }
  Array_Link *s = New_Array_Link(2);
  const Stack *stack = Get_Stack_At(s);
  EXPECT_EQ(0, stack->kind);
  EXPECT_EQ(0, stack->width);
  EXPECT_EQ(nullptr, stack->text);
  Delete_Array_Link(s);
  Array_Link *o = New_Array_Link(50);
  // For type 50 the attached buffer becomes the voxels pointer. Attaching does not set the voxel
  // count, so size stays 0.
  Attach_Array(o, buffer);
  EXPECT_EQ(reinterpret_cast<Voxel_t *>(buffer), Get_Object_3d_At(o)->voxels);
  EXPECT_EQ(0, Get_Object_3d_At(o)->conn);
  EXPECT_EQ(0u, Get_Object_3d_At(o)->size);
  Delete_Array_Link(o);
  EXPECT_EQ(nullptr, Delete_Array_Link(nullptr));
}

TEST(ArrayLink, WrongTypeCodesAbort)
{
  EXPECT_DEATH(New_Array_Link(3), type_abort);
  EXPECT_DEATH(New_Array_Link(0), type_abort);
  // Code 7 is valid for New_Array_Link, so the abort has to come from the getter, which asks for
  // an FMatrix in a U8Matrix record.
  EXPECT_DEATH(
      {
        Array_Link *a = New_Array_Link(7);
        Get_FMatrix_At(a);
      },
      type_abort);
  EXPECT_DEATH(
      {
        Array_Link *a = New_Array_Link(1);
        Get_Stack_At(a);
      },
      type_abort);
  // Code 40 is accepted at creation; changing it to 41 afterwards shows that Detach_Array checks
  // the code again to find the buffer field.
  EXPECT_DEATH(
      {
        Array_Link *a = New_Array_Link(40);
        a->type = 41;
        Detach_Array(a);
      },
      type_abort);
}

TEST(ArrayLink, ImageToStackSharesTheBuffer)
{
  // The pixels are never set, since only their address is compared.
  vq_uint8 pixels[12];
  Image image{GREY, 4, 3, nullptr, pixels};
  Array_Link *a = Image_To_Stack(&image);
  EXPECT_EQ(2, a->type);
  const Stack *s = Get_Stack_At(a);
  EXPECT_EQ(GREY, s->kind);
  EXPECT_EQ(4, s->width);
  EXPECT_EQ(3, s->height);
  EXPECT_EQ(1, s->depth);
  EXPECT_EQ(nullptr, s->text);
  EXPECT_EQ(pixels, s->array);
  // Deleting the link returns the shared buffer and leaves the source image as it was.
  EXPECT_EQ(static_cast<void *>(pixels), Delete_Array_Link(a));
  EXPECT_EQ(pixels, image.array);
  EXPECT_EQ(4, image.width);
}

// One conversion with its expected result: code 7 stands for a U8Matrix and 5 for an FMatrix, and
// dims lists the matrix sizes.
struct Matrix_Case {
  int kind, depth;
  int code;  // 0: refused
  std::vector<int> dims;
};

TEST(ArrayLink, ImageAndStackToMatrix)
{
  vq_uint8 buffer[4 * 3 * 2 * 8];
  // Colour data gets a leading dimension of 3 for its channels, so a 4 x 3 image becomes {3, 4,
  // 3}. The depth is added as the last dimension only when it is above 1: {3, 4, 3, 2} for two
  // planes. The kinds in the last row have no matrix form here and are refused.
  const Matrix_Case cases[] = {
    {COLOR, 1, 7, {3, 4, 3}},  {GREY, 1, 7, {4, 3}},     {FLOAT32, 1, 5, {4, 3}},
    {COLOR, 2, 7, {3, 4, 3, 2}}, {GREY, 2, 7, {4, 3, 2}}, {FLOAT32, 2, 5, {4, 3, 2}},
    {GREY16, 1, 0, {}},        {FLOAT64, 2, 0, {}},     {5, 1, 0, {}},
  };
  for (const Matrix_Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " depth " + std::to_string(c.depth));
    Stack stack{c.kind, 4, 3, c.depth, nullptr, buffer};
    Image image{c.kind, 4, 3, nullptr, buffer};
    Array_Link *links[2] = {};
    const std::string err = stderr_of([&] { links[0] = Stack_To_Matrix(&stack); });
    // An image has no depth, so it is converted only in the cases of depth 1. Otherwise the
    // stack's text is taken over, so that the checks below hold for both.
    const std::string image_err = c.depth == 1 ? stderr_of([&] { links[1] = Image_To_Matrix(&image); }) : err;
    if (c.code == 0) {
      EXPECT_EQ(comptb_warning, err);
      EXPECT_EQ(comptb_warning, image_err);
      EXPECT_EQ(ERROR_DATA_COMPTB, errno);
      EXPECT_EQ(nullptr, links[0]);
      EXPECT_EQ(nullptr, links[1]);
      continue;
    }
    EXPECT_EQ("", err);
    for (Array_Link *a : links) {
      // The image link stays null in the cases of depth 2.
      if (a == nullptr) {
        continue;
      }
      ASSERT_EQ(c.code, a->type);
      if (c.code == 7) {
        const U8Matrix *m = Get_U8Matrix_At(a);
        EXPECT_EQ(c.dims, dims_of(m->ndim, m->dim));
        EXPECT_EQ(buffer, m->array);
      } else {
        const FMatrix *m = Get_FMatrix_At(a);
        EXPECT_EQ(c.dims, dims_of(m->ndim, m->dim));
        EXPECT_EQ(static_cast<void *>(buffer), m->array);
      }
      Delete_Array_Link(a);
    }
  }
}

TEST(ArrayLink, StackPlanesAsImages)
{
  vq_uint8 buffer[2 * 2 * 3 * 2];
  Stack grey{GREY, 2, 2, 3, nullptr, buffer};
  // A plane starts at slice * width * height * bytes per pixel: 2 * 2 * 2 * 1 = 8 here, and 1 * 2
  // * 2 * 2 = 8 for the GREY16 stack below.
  Array_Link *a = Stack_Slice_To_Image(&grey, 2);
  EXPECT_EQ(buffer + 8, Get_Image_At(a)->array);
  EXPECT_EQ(GREY, Get_Image_At(a)->kind);
  EXPECT_EQ(2, Get_Image_At(a)->width);
  EXPECT_EQ(2, Get_Image_At(a)->height);
  Delete_Array_Link(a);
  Stack grey16{GREY16, 2, 2, 3, nullptr, buffer};
  a = Stack_Slice_To_Image(&grey16, 1);
  EXPECT_EQ(buffer + 8, Get_Image_At(a)->array);
  Delete_Array_Link(a);

  // The offset of a plane beyond 2^31 bytes is not cut to int.
  Stack big{GREY16, 65536, 32768, 4, nullptr, buffer};
  // One plane takes 65536 * 32768 * 2 = 2^32 bytes, so plane 3 starts at 3 * 2^32. The address
  // lies far outside the small buffer and must not be read.
  a = Stack_Slice_To_Image(&big, 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) + 3 * (uintptr_t{1} << 32),
            reinterpret_cast<uintptr_t>(Get_Image_At(a)->array));
  Delete_Array_Link(a);

  Stack one{COLOR, 2, 2, 1, nullptr, buffer};
  a = Stack_To_Image(&one);
  EXPECT_EQ(buffer, Get_Image_At(a)->array);
  EXPECT_EQ(COLOR, Get_Image_At(a)->kind);
  Delete_Array_Link(a);
  // A stack of three planes is no single image. The call warns but still returns a record of type
  // 1 with a zeroed image, which the caller has to delete as usual.
  EXPECT_EQ(comptb_warning, stderr_of([&] { a = Stack_To_Image(&grey); }));
  EXPECT_EQ(ERROR_DATA_COMPTB, errno);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(1, a->type);
  EXPECT_EQ(nullptr, Get_Image_At(a)->array);
  EXPECT_EQ(0, Get_Image_At(a)->width);
  EXPECT_EQ(nullptr, Delete_Array_Link(a));
}

TEST(ArrayLink, MatArraysAsImagesStacksAndMatrices)
{
  vq_uint8 data[8];
  // Sizes beyond the given dimensions count as 1, so {6} becomes 6 x 1 x 1. Four dimensions, no
  // dimensions, type 12 and a size of 2^31, one more than an int holds, abort in both conversions.
  // Types 6 and 7 make FLOAT64 and FLOAT32 stacks; the two such arrays listed here are refused as
  // images.
  struct Case {
    int type;
    std::vector<vq_uint32> dims;
    int kind, width, height, depth;  // kind 0: Mar_To_Stack aborts
    int image_kind;                  // 0: Mar_To_Image aborts
  } const cases[] = {
    {11, {5, 7}, GREY16, 5, 7, 1, GREY16},  {9, {6}, GREY, 6, 1, 1, GREY},
    {7, {2, 3, 4}, FLOAT32, 2, 3, 4, 0},    {6, {10, 20}, FLOAT64, 10, 20, 1, 0},
    {11, {2, 2, 2, 2}, 0, 0, 0, 0, 0},      {12, {3, 4}, 0, 0, 0, 0, 0},
    {9, {}, 0, 0, 0, 0, 0},                 {11, {0x80000000u, 1}, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " of " + std::to_string(c.dims.size()) + " dimensions");
    Matlab_Array m = mar(c.type, c.dims, data);
    if (c.kind == 0) {
      EXPECT_DEATH(Mar_To_Stack(&m), comptb_abort);
    } else {
      Array_Link *a = Mar_To_Stack(&m);
      const Stack *s = Get_Stack_At(a);
      EXPECT_EQ(c.kind, s->kind);
      EXPECT_EQ(c.width, s->width);
      EXPECT_EQ(c.height, s->height);
      EXPECT_EQ(c.depth, s->depth);
      EXPECT_EQ(data, s->array);
      Delete_Array_Link(a);
    }
    if (c.image_kind == 0) {
      EXPECT_DEATH(Mar_To_Image(&m), comptb_abort);
    } else {
      Array_Link *a = Mar_To_Image(&m);
      const Image *image = Get_Image_At(a);
      EXPECT_EQ(c.image_kind, image->kind);
      EXPECT_EQ(c.width, image->width);
      EXPECT_EQ(c.height, image->height);
      EXPECT_EQ(data, image->array);
      Delete_Array_Link(a);
    }
  }

  // A DMatrix keeps all four sizes, where a stack would have to refuse them. Element type 6 is
  // required, so the type 7 array below aborts, as does a size that does not fit an int.
  Matlab_Array d = mar(6, {2, 3, 1, 4}, data);
  Array_Link *a = Mar_To_DMatrix(&d);
  EXPECT_EQ(4, a->type);
  EXPECT_EQ((std::vector<int>{2, 3, 1, 4}), dims_of(Get_DMatrix_At(a)->ndim, Get_DMatrix_At(a)->dim));
  EXPECT_EQ(static_cast<void *>(data), Get_DMatrix_At(a)->array);
  Delete_Array_Link(a);
  Matlab_Array single = mar(7, {2, 3}, data);
  EXPECT_DEATH(Mar_To_DMatrix(&single), comptb_abort);
  Matlab_Array huge = mar(6, {1, 0x80000000u}, data);
  EXPECT_DEATH(Mar_To_DMatrix(&huge), comptb_abort);
}

TEST(ArrayLink, MatInt32TriplesAsVoxelObject)
{
  // The file holds a 3 x 10 array, one triple of coordinates per voxel, so the object has 10
  // voxels. Voxel 3, for example, is (3, 1, 97).
  Matlab_Array *m = Read_Matlab_Array((std::string(VQ_TEST_DATA_DIR) + "/mat/scipy-int32-3x10-voxels.mat").c_str());
  Array_Link *a = Mar_To_Object_3d(m);
  EXPECT_EQ(50, a->type);
  const Object_3d *obj = Get_Object_3d_At(a);
  ASSERT_EQ(10u, obj->size);
  EXPECT_EQ(0, obj->conn);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(x, obj->voxels[x][0]);
    EXPECT_EQ(2 * x - 5, obj->voxels[x][1]);
    EXPECT_EQ(100 - x, obj->voxels[x][2]);
  }
  // The voxels still belong to m, so the link goes first and m is killed after it.
  EXPECT_EQ(m->array, Delete_Array_Link(a));
  Kill_Matlab_Array(m);

  int triples[6];
  // Each array breaks one condition: a first size other than 3, a third dimension even though its
  // size is 1, and an element type other than 12. The cast is needed because the elements of a
  // braced list are const.
  for (const Matlab_Array &bad : {mar(12, {2, 3}, triples), mar(12, {3, 2, 1}, triples), mar(5, {3, 2}, triples)}) {
    EXPECT_DEATH(Mar_To_Object_3d(const_cast<Matlab_Array *>(&bad)), comptb_abort);
  }
}

TEST(ArrayLink, FloatMatrixAsStack)
{
  float data[24];
  const struct {
    int ndim;
    int dim[5];
    int width, height, depth;
  } cases[] = {{1, {9}, 9, 1, 1}, {2, {5, 7}, 5, 7, 1}, {3, {2, 3, 4}, 2, 3, 4}};
  for (const auto &c : cases) {
    // The 77s fill sizes beyond ndim and must not reach the stack: one dimension of 9 has to give
    // 9 x 1 x 1.
    FMatrix m{static_cast<ndim_type>(c.ndim), {c.dim[0], c.dim[1], c.dim[2], 77, 77}, data};
    if (c.ndim < 3) {
      m.dim[2] = 77;
    }
    Array_Link *a = FMatrix_To_Stack(&m);
    const Stack *s = Get_Stack_At(a);
    EXPECT_EQ(FLOAT32, s->kind);
    EXPECT_EQ(c.width, s->width);
    EXPECT_EQ(c.height, s->height);
    EXPECT_EQ(c.depth, s->depth);
    EXPECT_EQ(reinterpret_cast<vq_uint8 *>(data), s->array);
    Delete_Array_Link(a);
  }
  FMatrix four{4, {1, 2, 3, 4, 0}, data};
  EXPECT_DEATH(FMatrix_To_Stack(&four), comptb_abort);
}

}  // namespace
