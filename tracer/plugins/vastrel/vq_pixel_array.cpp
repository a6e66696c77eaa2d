/*
 * Holds runs of voxel values whose element type is known only at run time through kind, and moves
 * them to and from files. Records and buffers come from the object pool, which learns the layout
 * from pixel_array_policy; data_bytes turns kind and size into the byte count used throughout.
 * Reading takes a header first, checks it, and only then trusts it for the amount of data to
 * expect.
 */
#include "vq_pixel_array.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "image_lib.h"
#include "vq_darray.h"
#include "vq_error.h"
#include "vq_farray.h"
#include "vq_guarded.h"
#include "vq_u16array.h"
#include "vq_u8array.h"
#include "vqp_locale.hpp"
#include "vqp_pool.hpp"
#include "vqp_voxel_kind.hpp"

namespace {

bool valid_kind(int kind) { return kind == GREY || kind == GREY16 || kind == COLOR || kind == FLOAT32 || kind == FLOAT64; }

// kind x size in 64 bits; an impossible pair asks the allocator for everything, which ends the
// process through the guarded path instead of handing out a short buffer.
size_t data_bytes(int kind, int size)
{
  if (kind < 0 || size < 0) {
    return SIZE_MAX;
  }
  // Both factors are below 2^31, so the 64-bit product cannot overflow; 1000 GREY16 values give 2
  // x 1000 = 2000 bytes.
  return static_cast<size_t>(kind) * static_cast<size_t>(size);
}

// Tells vq::object_pool how to treat a Pixel_Array: the bytes in use follow from kind and size,
// and the saved head is those two fields. save_head, load_head and head_size have to change
// together.
struct pixel_array_policy {
  using record = Pixel_Array;
  static constexpr const char *new_label = "NEW_OBJECT(Pixel_Array)";
  static constexpr const char *copy_label = "COPY_OBJECT(Pixel_Array)";
  static constexpr const char *pack_label = "PACK_OBJECT(Pixel_Array)";
  static constexpr const char *load_label = "LOAD_OBJECT(Pixel_Array)";
  static constexpr const char *asize_label = "SET_OBJECT_ASIZE(Pixel_Array)";
  static constexpr bool make_from_free_list = true;
  static constexpr size_t head_size = 8;  // kind and size

  static size_t asize(const Pixel_Array *r) { return data_bytes(r->kind, r->size); }
  static void set_default(Pixel_Array *r)
  {
    r->kind = GREY;
    r->size = 0;
  }
  static void *data(const Pixel_Array *r) { return r->array; }
  static void set_data(Pixel_Array *r, void *p) { r->array = p; }
  static void save_head(const Pixel_Array *r, unsigned char *head)
  {
    memcpy(head, &r->kind, 4);
    memcpy(head + 4, &r->size, 4);
  }
  static bool load_head(Pixel_Array *r, const unsigned char *head)
  {
    memcpy(&r->kind, head, 4);
    memcpy(&r->size, head + 4, 4);
    return valid_kind(r->kind) && r->size >= 0;
  }
};

// The file code copies kind and size as 4-byte fields, so the build stops where int has another
// width. The pointer at offset 8 in a 16-byte record also ties the code to 64-bit targets.
static_assert(sizeof(Pixel_Array) == 16 && offsetof(Pixel_Array, size) == 4 && offsetof(Pixel_Array, array) == 8);

using pool = vq::object_pool<pixel_array_policy>;

}  // namespace

extern "C" Pixel_Array *Make_Pixel_Array(int kind, int size) noexcept
{
  Pixel_Array *pa = pool::make(data_bytes(kind, size), "Make_Pixel_Array");
  pa->kind = kind;
  pa->size = size;
  return pa;
}

extern "C" Pixel_Array *New_Pixel_Array(void) noexcept { return pool::fresh(); }
extern "C" void Default_Pixel_Array(Pixel_Array *pa) noexcept { pixel_array_policy::set_default(pa); }
extern "C" Pixel_Array *Copy_Pixel_Array(const Pixel_Array *pa) noexcept { return pool::copy(pa); }
extern "C" void Pack_Pixel_Array(Pixel_Array *pa) noexcept { pool::pack(pa); }
extern "C" void Free_Pixel_Array(Pixel_Array *pa) noexcept { pool::release(pa); }
extern "C" void Kill_Pixel_Array(Pixel_Array *pa) noexcept { pool::kill(pa); }
extern "C" int Pixel_Array_Usage(void) noexcept { return pool::usage(); }
extern "C" void Set_Pixel_Array_Asize(Pixel_Array *pa, size_t new_asize) noexcept { pool::set_asize(pa, new_asize); }
extern "C" int Save_Pixel_Array(const Pixel_Array *pa, const char *file_path) noexcept { return pool::save(pa, file_path); }
extern "C" Pixel_Array *Load_Pixel_Array(const char *file_path) noexcept { return pool::load(file_path); }

extern "C" int Pixel_Array_Fwrite(const Pixel_Array *pa, FILE *stream) noexcept
{
  const size_t bytes = data_bytes(pa->kind, pa->size);
  int count = static_cast<int>(fwrite(&pa->kind, 4, 1, stream));
  count += static_cast<int>(fwrite(&pa->size, 4, 1, stream));
  // fwrite returns 0 for an item of zero bytes, so an empty array is counted as written here to
  // keep 3 as the full result.
  count += bytes == 0 ? 1 : static_cast<int>(fwrite(pa->array, bytes, 1, stream));
  return count;
}

extern "C" int Pixel_Array_Fread(Pixel_Array *pa, FILE *stream) noexcept
{
  int32_t kind = 0, size = -1;
  int count = static_cast<int>(fread(&kind, 4, 1, stream));
  count += static_cast<int>(fread(&size, 4, 1, stream));
  // The header is read into locals, so pa still has its old kind and size when this test fails. A
  // complete but invalid header returns 2.
  if (count < 2 || !valid_kind(kind) || size < 0) {
    return count;
  }
  // The buffer grows with the data that really arrives, so a header announcing gigabytes over a
  // short stream costs no more than the stream holds.
  const size_t bytes = data_bytes(kind, size);
  size_t have = 0;
  while (have < bytes) {
    // A step is 1 MiB or as much as has already arrived, whichever is larger, cut to what is left:
    // 5 MiB of data is read in steps of 1, 1, 2 and 1 MiB.
    const size_t chunk = have > (size_t{1} << 20) ? have : (size_t{1} << 20);
    const size_t step = bytes - have < chunk ? bytes - have : chunk;
    pool::reserve(pa, have + step, "Pixel_Array_Fread");
    // pa->array is fetched anew after each reserve, because growing a buffer may move it.
    const size_t got = fread(static_cast<char *>(pa->array) + have, 1, step, stream);
    have += got;
    if (got < step) {
      return count;
    }
  }
  // Taken over only once all the data is in, so that a stream ending early cannot leave pa
  // announcing values that never arrived.
  pa->kind = kind;
  pa->size = size;
  return count + 1;
}

extern "C" int Pixel_Array_Write(const char *file_path, const Pixel_Array *pa) noexcept
{
  FILE *fp = Guarded_Fopen(file_path, "wb", "Pixel_Array_Write");
  const int count = Pixel_Array_Fwrite(pa, fp);
  fclose(fp);
  return count;
}

extern "C" Pixel_Array *Pixel_Array_Read(const char *file_path) noexcept
{
  FILE *fp = Guarded_Fopen(file_path, "rb", "Pixel_Array_Read");
  int32_t head[2] = {0, -1};
  Pixel_Array *pa = nullptr;
  long length = -1;
  if (fseek(fp, 0, SEEK_END) == 0) {
    length = ftell(fp);
  }
  // The order of the tests matters: length >= 8 rejects a failed ftell and keeps the unsigned
  // subtraction from wrapping, and kind and size are checked before data_bytes uses them. Ten
  // GREY16 values need a file of 8 + 20 = 28 bytes.
  if (length >= 8 && fseek(fp, 0, SEEK_SET) == 0 && fread(head, 4, 2, fp) == 2 && valid_kind(head[0]) &&
      head[1] >= 0 && static_cast<uint64_t>(length) - 8 == data_bytes(head[0], head[1])) {
    pa = Make_Pixel_Array(head[0], head[1]);
    const size_t bytes = data_bytes(head[0], head[1]);
    if (bytes > 0 && fread(pa->array, bytes, 1, fp) != 1) {
      Kill_Pixel_Array(pa);
      pa = nullptr;
    }
  }
  fclose(fp);
  return pa;
}

extern "C" double Pixel_Array_Value(const Pixel_Array *pa, size_t index) noexcept
{
  // COLOR is absent from the list, as its three components have no single value to return.
  return vq::with_voxel_kind<GREY, GREY16, FLOAT32, FLOAT64>(pa->kind, [&]<typename T>() {
    return static_cast<double>(static_cast<const T *>(pa->array)[index]);
  });
}

extern "C" void Print_Pixel_Array(const Pixel_Array *pa) noexcept
{
  const vq::C_Locale_Scope c_locale;
  printf("Pixel array: kind - %d, size - %d\n", pa->kind, pa->size);
  // With a negative size only the heading is printed; converted directly, it would become a huge
  // unsigned count.
  const size_t n = pa->size < 0 ? 0 : static_cast<size_t>(pa->size);
  const bool known = vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(
      pa->kind,
      [&]<typename T>() {
        const T *v = static_cast<const T *>(pa->array);
        for (size_t i = 0; i < n; ++i) {
          if constexpr (vq::is_color_voxel<T>) {
            printf("%u, %u, %u\n", v[i].c[0], v[i].c[1], v[i].c[2]);
          } else if constexpr (std::is_floating_point_v<T>) {
            printf("%g\n", static_cast<double>(v[i]));
          } else {
            printf("%u\n", static_cast<unsigned>(v[i]));
          }
        }
        return true;
      },
      [] { return false; });
  if (!known) {
    vq_warn(EXCEPTION_THROWN);
  }
}

extern "C" int Pixel_Array_Export(const char *file_path, const Pixel_Array *pa) noexcept
{
  // The kind decides the element type the buffer is read as. COLOR ends in the default branch,
  // since none of the four writers takes triples.
  switch (pa->kind) {
    case GREY:
      return u8array_write(file_path, static_cast<const vq_uint8 *>(pa->array), pa->size);
    case GREY16:
      return u16array_write(file_path, static_cast<const vq_uint16 *>(pa->array), pa->size);
    case FLOAT32:
      return farray_write(file_path, static_cast<const float *>(pa->array), pa->size);
    case FLOAT64:
      return darray_write(file_path, static_cast<const double *>(pa->array), pa->size);
    default:
      vq_error(ERROR_DATA_TYPE);
  }
}
