/*
 * Gives String_Workspace its C interface by describing the record to the shared object pool
 * template through a policy struct. The policy tells the pool how large the buffer is, where its
 * pointer lives, and how the head of a dump is written and read. Buffer size is always derived
 * from the size field, so a change of size has to go with a matching allocation. Construct,
 * Realloc and Grow handle the buffer directly, while copying, saving, loading and releasing are
 * forwarded to the pool.
 */
#include "vq_string_workspace.h"

#include <climits>
#include <cstring>

#include "vqp_error.hpp"
#include "vqp_pool.hpp"

namespace {

// Four bytes per character and the terminator, as the pooled type has always sized it; negative
// sizes give no buffer.
size_t buffer_bytes(int size) { return size >= -1 ? 4 * (static_cast<size_t>(size) + 1) : 0; }

struct string_workspace_policy {
  using record = String_Workspace;
  static constexpr const char *new_label = "NEW_OBJECT(String_Workspace)";
  static constexpr const char *copy_label = "COPY_OBJECT(String_Workspace)";
  static constexpr const char *pack_label = "PACK_OBJECT(String_Workspace)";
  static constexpr const char *load_label = "LOAD_OBJECT(String_Workspace)";
  static constexpr const char *asize_label = "SET_OBJECT_ASIZE(String_Workspace)";
  static constexpr bool make_from_free_list = false;
  // The buffer pointer comes first here, so the dump's head is the size and 4 zero bytes.
  static constexpr size_t head_size = 8;

  static size_t asize(const String_Workspace *r) { return buffer_bytes(r->size); }
  static void set_default(String_Workspace *r)
  {
    // The array pointer is left alone, so a record that holds a buffer still owns it; Grow relies
    // on this.
    r->iterator = nullptr;
    r->size = 0;
  }
  static void *data(const String_Workspace *r) { return r->array; }
  static void set_data(String_Workspace *r, void *p) { r->array = static_cast<char *>(p); }
  // Fills only the first four of the head_size bytes; the other four are left as the caller set
  // them.
  static void save_head(const String_Workspace *r, unsigned char *head) { memcpy(head, &r->size, sizeof r->size); }
  static bool load_head(String_Workspace *r, const unsigned char *head)
  {
    memcpy(&r->size, head, sizeof r->size);
    r->iterator = nullptr;
    // A negative size in a dump is refused, since it cannot describe a buffer with room for a
    // terminator.
    return r->size >= 0;
  }
  static void after_copy(String_Workspace *dst, const String_Workspace *src)
  {
    // Needs dst->array to be set already. An iterator 5 bytes into the source buffer becomes
    // dst->array + 5.
    dst->iterator = (src->iterator != nullptr && src->array != nullptr)
                        ? dst->array + (src->iterator - src->array)
                        : nullptr;
  }
};

// Two 8-byte pointers, a 4-byte int and 4 bytes of padding, so this builds only where pointers
// take 8 bytes.
static_assert(sizeof(String_Workspace) == 24 && offsetof(String_Workspace, size) == 16);

using pool = vq::object_pool<string_workspace_policy>;

}  // namespace

extern "C" String_Workspace *New_String_Workspace(void) noexcept { return pool::fresh(); }

extern "C" void Default_String_Workspace(String_Workspace *sw) noexcept { string_workspace_policy::set_default(sw); }

extern "C" void Construct_String_Workspace(String_Workspace *sw, int size) noexcept
{
  sw->size = size;
  sw->array = static_cast<char *>(Guarded_Malloc(buffer_bytes(size), "Construct_String_Workspace"));
  sw->iterator = sw->array;
}

extern "C" String_Workspace *Make_String_Workspace(int size) noexcept
{
  String_Workspace *sw = pool::make(0, "Make_String_Workspace");
  Construct_String_Workspace(sw, size);
  return sw;
}

extern "C" void Clean_String_Workspace(String_Workspace *sw) noexcept
{
  free(sw->array);
  sw->array = nullptr;
  sw->iterator = nullptr;
  sw->size = 0;
}

extern "C" void String_Workspace_Realloc(String_Workspace *sw, int size) noexcept
{
  sw->size = size;
  // The buffer may move and iterator is not adjusted here, so a caller that uses iterator must set
  // it again.
  sw->array = static_cast<char *>(Guarded_Realloc(sw->array, buffer_bytes(size), "String_Workspace_Realloc"));
}

extern "C" void String_Workspace_Grow(String_Workspace *sw) noexcept
{
  if (sw->size <= 0 && sw->array != nullptr) {
    // A defaulted workspace still owns its buffer: resize it rather than drop it.
    String_Workspace_Realloc(sw, 2);
    sw->iterator = sw->array;
  } else if (sw->size <= 0) {
    // Repeated growth from empty gives sizes 2, 4, 8, that is 12, 20 and 36 bytes.
    Construct_String_Workspace(sw, 2);
  } else if (sw->size > INT_MAX / 2) {
    // Checked before doubling, because signed overflow is undefined; 1073741823 is the largest
    // size that still doubles.
    vq::module_exit("String_Workspace_Grow", "Out of memory");
  } else {
    String_Workspace_Realloc(sw, sw->size * 2);
  }
}

extern "C" String_Workspace *Copy_String_Workspace(const String_Workspace *sw) noexcept { return pool::copy(sw); }
extern "C" void Pack_String_Workspace(String_Workspace *sw) noexcept { pool::pack(sw); }
extern "C" void Free_String_Workspace(String_Workspace *sw) noexcept { pool::release(sw); }
extern "C" void Kill_String_Workspace(String_Workspace *sw) noexcept { pool::kill(sw); }
extern "C" int String_Workspace_Usage(void) noexcept { return pool::usage(); }
extern "C" int Save_String_Workspace(String_Workspace *sw, const char *file_path) noexcept { return pool::save(sw, file_path); }
extern "C" String_Workspace *Load_String_Workspace(const char *file_path) noexcept { return pool::load(file_path); }
extern "C" void Set_String_Workspace_Asize(String_Workspace *sw, size_t new_asize) noexcept { pool::set_asize(sw, new_asize); }
