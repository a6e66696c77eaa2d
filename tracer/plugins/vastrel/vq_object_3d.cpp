#include "vq_object_3d.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vq_error.h"
#include "vqp_checked.hpp"
#include "vqp_object_3d.hpp"
#include "vqp_pool.hpp"

namespace {

// A byte count that does not fit asks the allocator for everything, which ends the process
// through the guarded path instead of handing out a short array.
size_t voxel_bytes(size_t size)
{
  size_t bytes = SIZE_MAX;
  return vq::checked_mul(size, sizeof(Voxel_t), &bytes) ? bytes : SIZE_MAX;
}

struct object_3d_policy {
  using record = Object_3d;
  static constexpr const char *new_label = "NEW_OBJECT(Object_3d)";
  static constexpr const char *copy_label = "COPY_OBJECT(Object_3d)";
  static constexpr const char *pack_label = "PACK_OBJECT(Object_3d)";
  static constexpr const char *load_label = "LOAD_OBJECT(Object_3d)";
  static constexpr const char *asize_label = "SET_OBJECT_ASIZE(Object_3d)";
  static constexpr bool make_from_free_list = true;
  // size, conn and 4 bytes of padding: all of the record but its voxel pointer.
  static constexpr size_t head_size = 16;

  static size_t asize(const Object_3d *r) { return voxel_bytes(r->size); }
  static void set_default(Object_3d *r)
  {
    if (r->voxels == nullptr) {
      r->size = 0;
      r->conn = 0;
    }
  }
  static void *data(const Object_3d *r) { return r->voxels; }
  static void set_data(Object_3d *r, void *p) { r->voxels = static_cast<Voxel_t *>(p); }
  static void save_head(const Object_3d *r, unsigned char *head)
  {
    const uint64_t size = r->size;
    memcpy(head, &size, sizeof size);
    memcpy(head + 8, &r->conn, sizeof r->conn);
  }
  static bool load_head(Object_3d *r, const unsigned char *head)
  {
    uint64_t size = 0;
    memcpy(&size, head, sizeof size);
    memcpy(&r->conn, head + 8, sizeof r->conn);
    r->size = size;
    return size <= SIZE_MAX / sizeof(Voxel_t);
  }
};

static_assert(sizeof(Voxel_t) == 12);
static_assert(sizeof(Object_3d) == 24 && offsetof(Object_3d, conn) == 8 && offsetof(Object_3d, voxels) == 16);
static_assert(object_3d_policy::head_size == sizeof(Object_3d) - sizeof(Voxel_t *));

using pool = vq::object_pool<object_3d_policy>;

}  // namespace

extern "C" Object_3d *Make_Object_3d(size_t size, int conn) noexcept
{
  Object_3d *obj = pool::make(voxel_bytes(size), "Make_Object_3d");
  obj->size = size;
  obj->conn = conn;
  return obj;
}

extern "C" Object_3d *New_Object_3d(void) noexcept { return pool::fresh(); }
extern "C" void Default_Object_3d(Object_3d *obj) noexcept { object_3d_policy::set_default(obj); }
extern "C" void Set_Object_3d_Asize(Object_3d *obj, size_t new_asize) noexcept { pool::set_asize(obj, new_asize); }
extern "C" Object_3d *Copy_Object_3d(const Object_3d *obj) noexcept { return pool::copy(obj); }
extern "C" void Pack_Object_3d(Object_3d *obj) noexcept { pool::pack(obj); }
extern "C" void Free_Object_3d(Object_3d *obj) noexcept { pool::release(obj); }
extern "C" void Kill_Object_3d(Object_3d *obj) noexcept { pool::kill(obj); }
extern "C" int Object_3d_Usage(void) noexcept { return pool::usage(); }
extern "C" size_t Object_3d_Asize(size_t size) noexcept { return size * sizeof(Voxel_t); }

extern "C" void Print_Object_3d_Info(const Object_3d *obj) noexcept
{
  if (obj == nullptr) {
    printf("Null 3D object\n");
    return;
  }
  printf("3D Object: %zu voxels with connectivity %d\n", obj->size, obj->conn);
}

extern "C" void Print_Object_3d(const Object_3d *obj) noexcept
{
  Print_Object_3d_Info(obj);
  if (obj == nullptr) {
    return;
  }
  for (size_t i = 0; i < obj->size; ++i) {
    printf("%d, %d, %d\n", obj->voxels[i][0], obj->voxels[i][1], obj->voxels[i][2]);
  }
}

void vq::object_3d_reserve(Object_3d *obj, size_t size) noexcept
{
  const size_t bytes = voxel_bytes(size);
  if (obj->voxels == nullptr) {
    pool::set_asize(obj, bytes);
  } else if (pool::capacity(obj) < bytes) {
    const size_t keep = obj->size;
    obj->size = size;
    pool::pack(obj);
    obj->size = keep;
  }
}

extern "C" void Object_3d_Translate(Object_3d *obj, int x, int y, int z) noexcept
{
  if (obj == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return;
  }
  for (size_t i = 0; i < obj->size; ++i) {
    obj->voxels[i][0] += x;
    obj->voxels[i][1] += y;
    obj->voxels[i][2] += z;
  }
}

extern "C" void Object_3d_Centroid(const Object_3d *obj, double *pos) noexcept
{
  pos[0] = pos[1] = pos[2] = 0.0;
  if (obj == nullptr) {
    vq_warn(EXCEPTION_THROWN);
    return;
  }
  if (obj->size == 0) {
    return;
  }
  for (size_t i = 0; i < obj->size; ++i) {
    pos[0] += obj->voxels[i][0];
    pos[1] += obj->voxels[i][1];
    pos[2] += obj->voxels[i][2];
  }
  const double n = static_cast<double>(obj->size);
  pos[0] /= n;
  pos[1] /= n;
  pos[2] /= n;
}
