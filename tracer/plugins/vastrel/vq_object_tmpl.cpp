/*
 * Binds the shared pool template to one record type. A policy struct tells the pool how to
 * measure, reset, save and load a record, and the extern "C" functions forward to the pool built
 * from it. The element width of 4 bytes appears both in the policy's asize and in Make_Object_T,
 * so the two must change together.
 */
#include "vq_object_tmpl.h"

#include <cstring>

#include "vqp_pool.hpp"

namespace {

struct object_t_policy {
  using record = Object_T;
  static constexpr const char *new_label = "NEW_OBJECT(Object_T)";
  static constexpr const char *copy_label = "COPY_OBJECT(Object_T)";
  static constexpr const char *pack_label = "PACK_OBJECT(Object_T)";
  static constexpr const char *load_label = "LOAD_OBJECT(Object_T)";
  static constexpr const char *asize_label = "SET_OBJECT_ASIZE(Object_T)";
  static constexpr bool make_from_free_list = true;
  // All of the record but its final data pointer: the int size and 4 bytes of padding.
  static constexpr size_t head_size = sizeof(Object_T) - sizeof(int *);

  // The cast comes before the product: a size of 1073741824 gives 4294967296 bytes, where int
  // arithmetic would overflow.
  static size_t asize(const Object_T *r) { return r->size > 0 ? static_cast<size_t>(r->size) * 4 : 0; }
  static void set_default(Object_T *r)
  {
    r->size = 0;
    r->array = nullptr;
  }
  static void *data(const Object_T *r) { return r->array; }
  static void set_data(Object_T *r, void *p) { r->array = static_cast<int *>(p); }
  // Writes the 4 size bytes only; the other 4 bytes of head keep what the caller put there.
  static void save_head(const Object_T *r, unsigned char *head) { memcpy(head, &r->size, sizeof r->size); }
  static bool load_head(Object_T *r, const unsigned char *head)
  {
    memcpy(&r->size, head, sizeof r->size);
    // A negative size is refused here because asize would report it as 0 bytes.
    return r->size >= 0;
  }
};

// The head is 4 bytes of int and 4 of padding before an 8-byte pointer; a build with another
// layout stops here.
static_assert(sizeof(Object_T) == 16 && offsetof(Object_T, array) == 8);
static_assert(object_t_policy::head_size == 8);

using pool = vq::object_pool<object_t_policy>;

}  // namespace

extern "C" Object_T *New_Object_T(void) noexcept { return pool::fresh(); }
extern "C" void Default_Object_T(Object_T *obj) noexcept { object_t_policy::set_default(obj); }

// A negative size would make a huge asize; it is taken as an empty record instead.
extern "C" Object_T *Make_Object_T(int size) noexcept
{
  Object_T *obj = pool::make(size > 0 ? static_cast<size_t>(size) * 4 : 0, "Make_Object_T");
  obj->size = size > 0 ? size : 0;
  return obj;
}

extern "C" Object_T *Copy_Object_T(const Object_T *obj) noexcept { return pool::copy(obj); }
extern "C" void Pack_Object_T(Object_T *obj) noexcept { pool::pack(obj); }
extern "C" void Free_Object_T(Object_T *obj) noexcept { pool::release(obj); }
extern "C" void Kill_Object_T(Object_T *obj) noexcept { pool::kill(obj); }
extern "C" int Object_T_Usage(void) noexcept { return pool::usage(); }
extern "C" int Save_Object_T(Object_T *obj, const char *file_path) noexcept { return pool::save(obj, file_path); }
extern "C" Object_T *Load_Object_T(const char *file_path) noexcept { return pool::load(file_path); }
extern "C" void Set_Object_T_Asize(Object_T *obj, size_t new_asize) noexcept { pool::set_asize(obj, new_asize); }
