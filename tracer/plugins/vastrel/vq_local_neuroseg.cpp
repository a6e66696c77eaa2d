/*
 * Builds, stores, measures and crops segments, each a shape plus the stack position of its bottom.
 * Points on the axis are found by taking an offset from the shape and adding the bottom; the point
 * tests run the other way, subtracting the bottom and undoing the rotations before looking at the
 * shape's own frame. Cropping splits the bottom into a voxel and a sub-voxel rest, then shifts the
 * shape's field range by that voxel. Array files hold fixed-size records whose layout must match
 * the struct in memory. No state is kept between calls.
 */
#include "vq_local_neuroseg.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vq_error.h"
#include "vq_geo3d_transform.h"
#include "vq_geo3d_utils.h"
#include "vq_guarded.h"
#include "vq_math.h"
#include "vq_stack_lib.h"
#include "vqp_local_neuroseg.hpp"
#include "vqp_locale.hpp"

// Shape 64 bytes, position 3 x 8 = 24, pointers 3 x 8 = 24: 112 in all. The array reader cuts raw
// records with sizeof(Neuroseg), so a changed shape layout would misplace the position; a build
// with 4-byte pointers stops here too.
static_assert(offsetof(Local_Neuroseg, seg) == 0 && offsetof(Local_Neuroseg, pos) == 64 &&
                  offsetof(Local_Neuroseg, pf1) == 88 && sizeof(Local_Neuroseg) == 112,
              "the segment-array file mirrors the record: shape, position, three feature slots");

using vq::neuroseg::effective_c;
using vq::neuroseg::top_radius;

/* Lifecycle */

extern "C" Local_Neuroseg *New_Local_Neuroseg(void) noexcept
{
  auto *locseg = static_cast<Local_Neuroseg *>(Guarded_Malloc(sizeof(Local_Neuroseg), "New_Local_Neuroseg"));
  Default_Local_Neuroseg(locseg);
  return locseg;
}

extern "C" void Delete_Local_Neuroseg(Local_Neuroseg *locseg) noexcept { free(locseg); }

extern "C" void Kill_Local_Neuroseg(Local_Neuroseg *locseg) noexcept { free(locseg); }

extern "C" void Default_Local_Neuroseg(Local_Neuroseg *locseg) noexcept
{
  if (locseg == nullptr) {
    return;
  }
  Reset_Neuroseg(&locseg->seg);
  Reset_Neuropos(locseg->pos);
  locseg->pf1 = nullptr;
  locseg->pf2 = nullptr;
  locseg->pf3 = nullptr;
}

// Leaves the three feature pointers alone, so raw storage must go through Default_Local_Neuroseg
// first.
extern "C" void Set_Local_Neuroseg(Local_Neuroseg *locseg, double r1, double c, double h, double theta, double psi,
                                   double curvature, double alpha, double scale, double x, double y, double z) noexcept
{
  Set_Neuroseg(&locseg->seg, r1, c, h, theta, psi, curvature, alpha, scale);
  Set_Neuropos(locseg->pos, x, y, z);
}

extern "C" void Local_Neuroseg_Copy(Local_Neuroseg *des, const Local_Neuroseg *src) noexcept
{
  Neuroseg_Copy(&des->seg, &src->seg);
  Neuropos_Copy(des->pos, src->pos);
}

extern "C" Local_Neuroseg *Copy_Local_Neuroseg(const Local_Neuroseg *locseg) noexcept
{
  Local_Neuroseg *copy = New_Local_Neuroseg();
  Local_Neuroseg_Copy(copy, locseg);
  return copy;
}

extern "C" void Local_Neuroseg_Import_Xml(const char *, Local_Neuroseg *) noexcept { vq_error(ERROR_NA_FUNC); }

/* Text and records */

extern "C" void Fprint_Local_Neuroseg(FILE *fp, const Local_Neuroseg *locseg) noexcept
{
  if (locseg == nullptr) {
    fprintf(fp, "Null locseg.\n");
    return;
  }
  Fprint_Neuroseg(fp, &locseg->seg);
  fprintf(fp, "Position: ");
  Fprint_Neuropos(fp, locseg->pos);
}

extern "C" void Print_Local_Neuroseg(const Local_Neuroseg *locseg) noexcept { Fprint_Local_Neuroseg(stdout, locseg); }

extern "C" void Local_Neuroseg_Fwrite(const Local_Neuroseg *locseg, FILE *fp) noexcept
{
  if (locseg == nullptr) {
    return;
  }
  Neuroseg_Fwrite(&locseg->seg, fp);
  Neuropos_Fwrite(locseg->pos, fp);
}

extern "C" Local_Neuroseg *Local_Neuroseg_Fread(Local_Neuroseg *locseg, FILE *fp) noexcept
{
  // The indicator is set only once a read has run into the end. After the last record a call
  // therefore still gets past this test, and the failed shape read below ends the loop of a
  // caller.
  if (feof(fp)) {
    return nullptr;
  }
  // Remembers who owns the record, because locseg is reassigned below and only a record allocated
  // here may be freed on failure.
  const bool is_new = locseg == nullptr;
  if (is_new) {
    locseg = New_Local_Neuroseg();
  }
  // The position is read only if the shape was. If the second read fails, a caller's own record
  // already holds the new shape with its old position.
  if (Neuroseg_Fread(&locseg->seg, fp) == nullptr || Neuropos_Fread(locseg->pos, fp) == nullptr) {
    if (is_new) {
      Delete_Local_Neuroseg(locseg);
    }
    return nullptr;
  }
  return locseg;
}

namespace {

constexpr size_t array_record_size = 112;

void invalid_array_file() { fprintf(stderr, "Read_Local_Neuroseg_Array: Invalid segment array file\n"); }

}  // namespace

extern "C" void Write_Local_Neuroseg_Array(const char *file_path, const Local_Neuroseg *locseg, int length) noexcept
{
  FILE *fp = fopen(file_path, "wb");
  if (fp == nullptr) {
    // Nothing below tests fp again, so this relies on vq_error not returning.
    vq_error(ERROR_IO_OPEN);
  }
  const int32_t n = length > 0 ? length : 0;
  fwrite(&n, sizeof n, 1, fp);
  // Addresses mean nothing to another process, so zeros fill the slots: 88 bytes from
  // Local_Neuroseg_Fwrite plus these 24 make the 112 the reader expects.
  const uint64_t feature_slots[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; ++i) {
    Local_Neuroseg_Fwrite(locseg + i, fp);
    fwrite(feature_slots, sizeof feature_slots, 1, fp);
  }
  fclose(fp);
}

extern "C" Local_Neuroseg *Read_Local_Neuroseg_Array(const char *file_path, int *length) noexcept
{
  FILE *fp = fopen(file_path, "rb");
  if (fp == nullptr) {
    vq_error(ERROR_IO_OPEN);
  }
  int32_t n = 0;
  // The sign is examined only after a complete read, so a file shorter than four bytes is caught
  // by the first test.
  if (fread(&n, sizeof n, 1, fp) != 1 || n < 0) {
    fclose(fp);
    invalid_array_file();
    if (length != nullptr) {
      *length = 0;
    }
    return nullptr;
  }
  // The block grows with the records really present, never to a count the file merely claims.
  size_t capacity = n < 64 ? static_cast<size_t>(n) : 64;
  auto *locseg = static_cast<Local_Neuroseg *>(
      Guarded_Malloc(capacity * sizeof(Local_Neuroseg), "Read_Local_Neuroseg_Array"));
  int32_t count = 0;
  unsigned char record[array_record_size];
  // The count is tested first, so bytes after the last claimed record are never consumed.
  while (count < n && fread(record, array_record_size, 1, fp) == 1) {
    // For n below 64 the block already fits and this is never reached. With n = 1000 but 130
    // records present, the block grows from 64 to 128 to 256 and count ends at 130.
    if (static_cast<size_t>(count) == capacity) {
      capacity *= 2;
      locseg = static_cast<Local_Neuroseg *>(
          Guarded_Realloc(locseg, capacity * sizeof(Local_Neuroseg), "Read_Local_Neuroseg_Array"));
    }
    Local_Neuroseg *r = locseg + count;
    memcpy(&r->seg, record, sizeof(Neuroseg));
    memcpy(r->pos, record + sizeof(Neuroseg), sizeof(coordinate_3d_t));
    // The slots at bytes 88 to 111 of the record are ignored, so no pointer value is ever taken
    // from a file.
    r->pf1 = nullptr;
    r->pf2 = nullptr;
    r->pf3 = nullptr;
    ++count;
  }
  fclose(fp);
  if (count < n) {
    invalid_array_file();
  }
  if (length != nullptr) {
    *length = count;
  }
  return locseg;
}

/* Points along the axis */

extern "C" void Local_Neuroseg_Bottom(const Local_Neuroseg *locseg, double *pos) noexcept
{
  Neuropos_Copy(pos, locseg->pos);
}

extern "C" void Get_Neuroseg_Position(const Local_Neuroseg *locseg, double *pos) noexcept
{
  Neuropos_Copy(pos, locseg->pos);
}

extern "C" void Local_Neuroseg_Axis_Position(const Local_Neuroseg *locseg, double *apos, double axis_offset) noexcept
{
  // The offset is written to apos before the bottom is added in place, so apos must not be
  // locseg->pos itself.
  Neuroseg_Axis_Offset(&locseg->seg, axis_offset, apos);
  Neuropos_Absolute_Coordinate(locseg->pos, apos, apos + 1, apos + 2);
}

extern "C" void Local_Neuroseg_Axis_Coord_N(const Local_Neuroseg *locseg, double t, double *coord) noexcept
{
  // The axis runs from 0 to h - 1, not h: with h = 11, t = 0.5 gives offset 5 and t = 1 gives 10.
  Local_Neuroseg_Axis_Position(locseg, coord, (locseg->seg.h - 1.0) * t);
}

extern "C" void Local_Neuroseg_Center(const Local_Neuroseg *locseg, double *pos) noexcept
{
  Local_Neuroseg_Axis_Position(locseg, pos, (locseg->seg.h - 1.0) / 2.0);
}

extern "C" void Local_Neuroseg_Top(const Local_Neuroseg *locseg, double *pos) noexcept
{
  Local_Neuroseg_Axis_Position(locseg, pos, locseg->seg.h - 1.0);
}

extern "C" void Set_Neuroseg_Position(Local_Neuroseg *locseg, const double *pos, Neuropos_Reference_e ref) noexcept
{
  double offset[3] = {0.0, 0.0, 0.0};
  // A negative axis offset is the step from the named point back to the bottom. With h = 11 it is
  // -10 from the top and -5 from the centre. It depends on h, theta and psi, so set the shape
  // before the position.
  if (ref == NEUROSEG_TOP) {
    Neuroseg_Axis_Offset(&locseg->seg, 1.0 - locseg->seg.h, offset);
  } else if (ref == NEUROSEG_CENTER) {
    Neuroseg_Axis_Offset(&locseg->seg, -(locseg->seg.h - 1.0) / 2.0, offset);
  }
  Set_Neuropos(locseg->pos, pos[0] + offset[0], pos[1] + offset[1], pos[2] + offset[2]);
}

extern "C" void Local_Neuroseg_Normal(const Local_Neuroseg *locseg, double *ort) noexcept
{
  Geo3d_Orientation_Normal(locseg->seg.theta, locseg->seg.psi, ort, ort + 1, ort + 2);
}

/* Hit tests */

extern "C" int Local_Neuroseg_Hit_Test(const Local_Neuroseg *locseg, double x, double y, double z) noexcept
{
  // The order mirrors placement in reverse: shift, then tilt, then the turn by alpha. Swapping
  // steps would test a different point.
  double p[3] = {x - locseg->pos[0], y - locseg->pos[1], z - locseg->pos[2]};
  Rotate_XZ(p, p, 1, locseg->seg.theta, locseg->seg.psi, 1);
  Rotate_Z(p, p, 1, locseg->seg.alpha, 1);
  return Neuroseg_Hit_Test(&locseg->seg, p[0], p[1], p[2]);
}

namespace {

double bound_radius(const Neuroseg *seg) { return dmax3(seg->h / 2.0, seg->r1, top_radius(seg)); }

}  // namespace

extern "C" int Local_Neuroseg_Hit_Test2(const Local_Neuroseg *target, const Local_Neuroseg *locseg) noexcept
{
  double c1[3], c2[3];
  Local_Neuroseg_Center(target, c1);
  Local_Neuroseg_Center(locseg, c2);
  const double reach = bound_radius(&target->seg) + bound_radius(&locseg->seg);
  // Cheap rejection before the axis walk; comparing squares avoids a root.
  if (Geo3d_Dist_Sqr(c1[0], c1[1], c1[2], c2[0], c2[1], c2[2]) > reach * reach) {
    return 0;
  }
  // Samples one unit apart, so h = 11 tests z = 0 to 10. Only the axis of locseg is walked, hence
  // swapping the two arguments can change the answer.
  for (double z = 0.0; z < locseg->seg.h; z += 1.0) {
    double p[3];
    Local_Neuroseg_Axis_Position(locseg, p, z);
    if (Local_Neuroseg_Hit_Test(target, p[0], p[1], p[2])) {
      return 1;
    }
  }
  return 0;
}

extern "C" int Local_Neuroseg_Axis_Test(const Local_Neuroseg *locseg, double x, double y, double z, double *t) noexcept
{
  double p[3] = {x - locseg->pos[0], y - locseg->pos[1], z - locseg->pos[2]};
  Rotate_XZ(p, p, 1, locseg->seg.theta, locseg->seg.psi, 1);
  Scale_X_Rotate_Z(p, p, 1, locseg->seg.scale, locseg->seg.alpha, 1);
  if (t != nullptr) {
    *t = p[2];
  }
  // In this frame the axis is the z axis, so x and y alone give the distance. A NaN distance fails
  // the comparison and yields 0.
  return std::sqrt(p[0] * p[0] + p[1] * p[1]) <= Min_Axis_Dist ? 1 : 0;
}

extern "C" int Local_Neuroseg_Contain_Axis(const Local_Neuroseg *container, const Local_Neuroseg *locseg) noexcept
{
  double bottom[3], top[3];
  Local_Neuroseg_Bottom(locseg, bottom);
  Local_Neuroseg_Top(locseg, top);
  return Local_Neuroseg_Hit_Test(container, bottom[0], bottom[1], bottom[2]) &&
                 Local_Neuroseg_Hit_Test(container, top[0], top[1], top[2])
             ? 1
             : 0;
}

/* Voxel position and cropping */

namespace {

// Well inside the range of int, so the rounded value always converts.
constexpr double voxel_limit = 1073741824.0;  // 2^30

bool test_zscale(double z_scale) { return Compare_Float(z_scale, 1.0, 1e-5) != 0; }

// Halves go to even (the rounding mode of the process, round-to-nearest).
void split_coordinate(double v, int *c, double *off)
{
  // Written as a negated range test because comparisons with NaN are false, which sends NaN down
  // this branch as well.
  if (!(v >= -voxel_limit && v <= voxel_limit)) {
    *c = INT_MIN;
    *off = NaN;
    return;
  }
  // The offset stays within -0.5 to 0.5: 2.5 gives voxel 2 and offset 0.5, while 3.5 gives 4 and
  // -0.5.
  const double r = std::nearbyint(v);
  *c = static_cast<int>(r);
  *off = v - r;
}

void local_neuroseg_stack_position(const double *position, int *c, double *offpos, double z_scale)
{
  split_coordinate(position[0], c, offpos);
  split_coordinate(position[1], c + 1, offpos + 1);
  // The z offset is in stack planes, not model units: z = 10 with scale 0.25 becomes 2.5, so plane
  // 2 and offset 0.5.
  split_coordinate(test_zscale(z_scale) ? position[2] * z_scale : position[2], c + 2, offpos + 2);
}

}  // namespace

extern "C" void Local_Neuroseg_Stack_Position(const double *position, int *c, double *offpos, double z_scale) noexcept
{
  local_neuroseg_stack_position(position, c, offpos, z_scale);
}

extern "C" Stack *Local_Neuroseg_Substack(const Local_Neuroseg *seg, const Stack *stack, Field_Range *range,
                                          double *offpos, double z_scale) noexcept
{
  if (seg == nullptr || stack == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return nullptr;
  }
  int c[3];
  double own_offpos[3];
  // Filled before the range is checked, so offpos is written even when the result is null for an
  // empty range.
  local_neuroseg_stack_position(seg->pos, c, offpos != nullptr ? offpos : own_offpos, z_scale);
  *range = {{0, 0, 0}, {0, 0, 0}};
  // range must not be null. It was zeroed just before, so if this call leaves it alone the sizes
  // stay 0 and the empty case below catches it.
  Neuroseg_Field_Range(&seg->seg, range, z_scale);
  int64_t corner[3];
  bool empty = false;
  for (int i = 0; i < 3; ++i) {
    // Summed in 64 bits since two ints may overflow. The INT_MIN marker needs its own test:
    // INT_MIN plus a corner of 5 would pass as an ordinary int.
    corner[i] = static_cast<int64_t>(range->first_corner[i]) + c[i];
    empty = empty || range->size[i] <= 0 || c[i] == INT_MIN || corner[i] < INT_MIN || corner[i] > INT_MAX;
  }
  if (empty) {
    printf("Empty range\n");
    vq_warn(ERROR_DATA_VALUE);
    return nullptr;
  }
  return Crop_Stack(stack, static_cast<int>(corner[0]), static_cast<int>(corner[1]), static_cast<int>(corner[2]),
                    range->size[0], range->size[1], range->size[2], nullptr);
}

/* Shape changes */

extern "C" void Local_Neuroseg_Change_Height(Local_Neuroseg *locseg, double new_height) noexcept
{
  locseg->seg.h = new_height;
}

extern "C" void Flip_Local_Neuroseg(Local_Neuroseg *locseg) noexcept
{
  double top[3];
  // The top must be taken while theta and h still describe the old direction.
  Local_Neuroseg_Top(locseg, top);
  Neuropos_Copy(locseg->pos, top);
  // Must precede the sign change of c. With r1 = 2, h = 11 and an effective c of 0.1, r1 becomes
  // 3.
  locseg->seg.r1 = locseg->seg.r1 + effective_c(&locseg->seg) * (locseg->seg.h - 1.0);
  locseg->seg.c = -locseg->seg.c;
  // Not wrapped, so two flips leave theta larger by 2 pi.
  locseg->seg.theta += 3.14159265358979323846;
}

/* Variable lists */

extern "C" int Local_Neuroseg_Var_Mask_To_Index(Bitmask_t neuroseg_mask, Bitmask_t neuropos_mask, int *index) noexcept
{
  const int n = Neuroseg_Var_Mask_To_Index(neuroseg_mask, index);
  const int m = Neuropos_Var_Mask_To_Index(neuropos_mask, index + n);
  // Shape indices 0 and 2 with position index 1 give 0, 2, 9 and a return of 3. The array needs
  // room for up to 11 entries.
  for (int i = n; i < n + m; ++i) {
    index[i] += NEUROSEG_NPARAM;
  }
  return n + m;
}

extern "C" int Local_Neuroseg_Var_Mask_To_Index_R(Bitmask_t neuroseg_mask, Bitmask_t neuropos_mask, int *index) noexcept
{
  // Setting a bit that is already set changes nothing, so r1 is never listed twice among the shape
  // indices.
  const int n = Neuroseg_Var_Mask_To_Index(neuroseg_mask | 1u, index);
  return n + Neuropos_Var_Mask_To_Index(neuropos_mask, index + n);
}
