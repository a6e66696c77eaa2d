/*
 * Reads the first variable of a MATLAB level 5 MAT-file into a Matlab_Array, whose data buffer is
 * allocated here and owned by the record. mr_read loads the header, the tag and the element into
 * memory; read_variable then takes array flags, dimensions, name and real part in that order,
 * since the last needs the class and dimensions found before it. These steps rest on read_element,
 * which checks an element against its Bounded_Reader. Several parse_ functions offer the same
 * steps on raw bytes. Status 0 means success, and numbers are taken in the host's byte order.
 */
#include "vq_matlabio.h"

#include <dirent.h>

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_checked.hpp"

// Pins the record's layout at compile time. The offsets also give the capacities used below: dim
// has 20 bytes, which is five words, and name has 132.
static_assert(sizeof(Matlab_Array) == 168);
static_assert(offsetof(Matlab_Array, type) == 0 && offsetof(Matlab_Array, flag) == 1);
static_assert(offsetof(Matlab_Array, ndim) == 4 && offsetof(Matlab_Array, dim) == 8);
static_assert(offsetof(Matlab_Array, name) == 28 && offsetof(Matlab_Array, array) == 160);

// Leaves dim and name as they are and drops the array pointer without freeing it, so a record that
// owns a buffer must be cleaned first.
extern "C" void Default_Matlab_Array(Matlab_Array *mr) noexcept
{
  mr->type = MX_UINT8_CLASS;
  mr->flag = 0;
  mr->ndim = 0;
  mr->array = nullptr;
}

extern "C" Matlab_Array *New_Matlab_Array(void) noexcept
{
  Matlab_Array *mr = static_cast<Matlab_Array *>(Guarded_Malloc(sizeof(Matlab_Array), "New_Matlab_Array"));
  // Clears dim and name too, which Default_Matlab_Array does not set.
  memset(mr, 0, sizeof *mr);
  Default_Matlab_Array(mr);
  return mr;
}

extern "C" void Clean_Matlab_Array(Matlab_Array *mr) noexcept
{
  free(mr->array);
  // Nulling the pointer makes a second clean harmless. The type and dimensions stay, so they no
  // longer describe any data.
  mr->array = nullptr;
}

extern "C" void Delete_Matlab_Array(Matlab_Array *mr) noexcept { free(mr); }

extern "C" void Kill_Matlab_Array(Matlab_Array *mr) noexcept
{
  if (mr != nullptr) {
    // The buffer goes first, because it is reachable only through the record.
    Clean_Matlab_Array(mr);
    Delete_Matlab_Array(mr);
  }
}

namespace {

// One data element as its tag declares it: data at `data`, `count` bytes; `next` is where the
// following element starts (the data padded to a multiple of 8).
struct Element {
  vq_uint32 type = 0;
  vq_uint32 count = 0;
  // Both positions are offsets from the start of the reader's buffer, not from the element.
  size_t data = 0;
  size_t next = 0;
};

// Reads the element at the reader's position and moves past it (to the end of the buffer when its
// padding is missing). MR_MALFORMED when the tag or the data run past the buffer.
int read_element(vq::Bounded_Reader &r, Element *e) noexcept
{
  const size_t start = r.pos;
  vq_uint32 word = 0;
  // Even the packed form below takes 8 bytes, so fewer cannot hold an element.
  if (!r.has(8) || !r.read(&word)) {
    return MR_MALFORMED;
  }
  // A nonzero upper half marks the packed form: type and count share one word and the data follow
  // in the tag's second word. For example, 0x00040005 is type 5 with 4 bytes of data at start + 4.
  if ((word >> 16) != 0) {
    e->type = word & 0xffffu;
    e->count = word >> 16;
    e->data = start + 4;
    e->next = start + 8;
    if (e->count > 4) {
      return MR_MALFORMED;
    }
  } else {
    e->type = word;
    // The tag's 8 bytes are already read here, so this asks for the data alone and not for their
    // padding.
    if (!r.read(&e->count) || !r.has(e->count)) {
      return MR_MALFORMED;
    }
    e->data = start + 8;
    // With 5 data bytes, 8 + 5 = 13 is rounded up to 16. The count is widened before the addition
    // so that the sum does not wrap in 32 bits.
    e->next = start + norm_size(8 + static_cast<size_t>(e->count));
  }
  r.pos = e->next <= r.size ? e->next : r.size;
  return 0;
}

// Copies the word because its offset need not suit a direct 32-bit load. There is no bounds check
// here: the caller must have had read_element accept those bytes.
vq_uint32 word_at(const vq::Bounded_Reader &r, size_t at) noexcept
{
  vq_uint32 w;
  memcpy(&w, r.ptr + at, sizeof w);
  return w;
}

// Returns 1 for a wrong element type, 2 for a wrong length and 6 for a class of zero. The outputs
// are written only on success.
int read_arrayflags(vq::Bounded_Reader &r, vq_uint8 *flags, vq_uint8 *mclass) noexcept
{
  Element e;
  if (const int status = read_element(r, &e); status != 0) {
    return status;
  }
  if (e.type != MI_UINT32) {
    return 1;
  }
  if (e.count != 8) {
    return 2;
  }
  const vq_uint32 w = word_at(r, e.data);
  // The lowest byte is the class and the next one the flags: 0x0806 gives class 6 and flags 8.
  if ((w & 0xffu) == 0) {
    return 6;
  }
  *flags = static_cast<vq_uint8>((w >> 8) & 0xffu);
  *mclass = static_cast<vq_uint8>(w & 0xffu);
  return 0;
}

int read_dim(vq::Bounded_Reader &r, vq_uint32 *ndim, vq_uint32 *dim) noexcept
{
  Element e;
  if (const int status = read_element(r, &e); status != 0) {
    return status;
  }
  if (e.type != MI_INT32) {
    return 1;
  }
  // 12 bytes give 3 dimensions; the limit of 5 below is what dim can hold. The words are stored
  // unsigned although the element is signed.
  const vq_uint32 n = e.count / 4;
  if (n > 5) {
    return MR_TOO_MANY_DIMS;
  }
  *ndim = n;
  for (vq_uint32 i = 0; i < n; ++i) {
    dim[i] = word_at(r, e.data + 4 * static_cast<size_t>(i));
  }
  return 0;
}

int read_varname(vq::Bounded_Reader &r, char *name) noexcept
{
  Element e;
  if (const int status = read_element(r, &e); status != 0) {
    return status;
  }
  if (e.type != MI_INT8) {
    return 1;
  }
  // 127 characters and the terminating null need 128 bytes, which a buffer passed in through
  // parse_varname must have as well.
  if (e.count > 127) {
    return MR_NAME_TOO_LONG;
  }
  memcpy(name, r.ptr + e.data, e.count);
  name[e.count] = '\0';
  return 0;
}

// Calls f.template operator()<T>() with the element type of a numeric data type; false for the
// other codes.
template <typename F>
bool with_numeric_type(vq_uint32 type, F &&f) noexcept
{
  // Turns a run-time type code into a compile-time type. Nesting two calls, as read_real_part
  // does, yields a separate conversion loop for each pair of target and stored type.
  switch (type) {
  case MI_INT8: f.template operator()<int8_t>(); return true;
  case MI_UINT8: f.template operator()<uint8_t>(); return true;
  case MI_INT16: f.template operator()<int16_t>(); return true;
  case MI_UINT16: f.template operator()<uint16_t>(); return true;
  case MI_INT32: f.template operator()<int32_t>(); return true;
  case MI_UINT32: f.template operator()<uint32_t>(); return true;
  case MI_SINGLE: f.template operator()<float>(); return true;
  case MI_DOUBLE: f.template operator()<double>(); return true;
  case MI_INT64: f.template operator()<int64_t>(); return true;
  case MI_UINT64: f.template operator()<uint64_t>(); return true;
  default: return false;
  }
}

// The data type that holds a numeric class's elements; 0 for the other classes.
vq_uint32 class_data_type(vq_uint8 mclass) noexcept
{
  switch (mclass) {
  case MX_DOUBLE_CLASS: return MI_DOUBLE;
  case MX_SINGLE_CLASS: return MI_SINGLE;
  case MX_INT8_CLASS: return MI_INT8;
  case MX_UINT8_CLASS: return MI_UINT8;
  case MX_INT16_CLASS: return MI_INT16;
  case MX_UINT16_CLASS: return MI_UINT16;
  case MX_INT32_CLASS: return MI_INT32;
  case MX_UINT32_CLASS: return MI_UINT32;
  case MX_INT64_CLASS: return MI_INT64;
  case MX_UINT64_CLASS: return MI_UINT64;
  default: return 0;
  }
}

// v in D: reals to integers truncated toward zero and saturated (NaN to 0), integers to narrower
// integers saturated.
template <typename D, typename S>
D convert_value(S v) noexcept
{
  using L = std::numeric_limits<D>;
  if constexpr (std::is_floating_point_v<D>) {
    return static_cast<D>(v);
  } else if constexpr (std::is_floating_point_v<S>) {
    // NaN must be caught first: it fails both comparisons below and would reach a cast that is
    // undefined for it.
    if (v != v) {
      return 0;
    }
    if (v <= static_cast<S>(L::min())) {
      return L::min();
    }
    // The limit itself may round in S: the int32 maximum becomes 2147483648 as a float. Comparing
    // with >= saturates that value too, which the cast could not represent.
    if (v >= static_cast<S>(L::max())) {
      return L::max();
    }
    return static_cast<D>(v);
  } else {
    // The std::cmp functions compare by value across signedness, so -1 to uint8 gives 0 and 300
    // gives 255. A plain < could first convert -1 to a large unsigned number.
    if (std::cmp_less(v, L::min())) {
      return L::min();
    }
    if (std::cmp_greater(v, L::max())) {
      return L::max();
    }
    return static_cast<D>(v);
  }
}

// The real part's bytes into a new buffer, converted to the class's element type where the class
// is numeric and the data are stored in another numeric type.
int read_real_part(vq::Bounded_Reader &r, Matlab_Array *mr) noexcept
{
  // mr->type, ndim and dim must be set by now. The array pointer is overwritten at the end, so mr
  // must not come in still owning a buffer.
  Element e;
  if (const int status = read_element(r, &e); status != 0) {
    return status;
  }
  const vq_uint32 target = class_data_type(mr->type);
  if (target != 0) {
    const size_t stored = static_cast<size_t>(type_size(e.type));
    // The product starts at 1, so no dimensions mean one element, and 3 by 4 means 12. The checked
    // multiplication keeps huge dimensions from wrapping round to a small matching count.
    uint64_t expected = 1;
    for (vq_uint32 i = 0; i < mr->ndim; ++i) {
      if (!vq::checked_mul<uint64_t>(expected, mr->dim[i], &expected)) {
        return MR_MALFORMED;
      }
    }
    // A zero size is tested first, since it would divide by zero in the later terms. The UTF types
    // have a size but no case in with_numeric_type, so they are refused here.
    if (stored == 0 || e.type >= MI_UTF8 || e.count % stored != 0 || e.count / stored != expected) {
      return MR_MALFORMED;
    }
  }
  // Classes without a numeric type also come this way: their bytes are kept as stored, without the
  // comparison with the dimensions.
  if (target == 0 || target == e.type) {
    void *array = malloc(e.count);
    // malloc(0) may return null, which is a failure only when bytes were wanted.
    if (array == nullptr && e.count > 0) {
      return MR_MALFORMED;
    }
    if (e.count > 0) {
      memcpy(array, r.ptr + e.data, e.count);
    }
    mr->array = array;
    return 0;
  }
  const size_t n = e.count / static_cast<size_t>(type_size(e.type));
  // The extra byte keeps the request above zero for an empty array, so a null result means
  // failure.
  void *array = malloc(n * static_cast<size_t>(type_size(target)) + 1);
  if (array == nullptr) {
    return MR_MALFORMED;
  }
  const unsigned char *source = r.ptr + e.data;
  // The outer call fixes the target type D and the inner one the stored type S. Neither can miss:
  // target comes from class_data_type, and the check above let only numeric stored types through.
  with_numeric_type(target, [&]<typename D>() {
    D *out = static_cast<D *>(array);
    with_numeric_type(e.type, [&]<typename S>() {
      for (size_t i = 0; i < n; ++i) {
        S v;
        // The source may lie at an offset unsuited to S, so each value is copied out before it is
        // converted.
        memcpy(&v, source + i * sizeof(S), sizeof(S));
        out[i] = convert_value<D>(v);
      }
    });
  });
  mr->array = array;
  return 0;
}

// A variable from the reader's position: the miMATRIX tag first when has_tag, then the body.
int read_variable(vq::Bounded_Reader &r, Matlab_Array *mr, bool has_tag) noexcept
{
  // Without a tag the body is whatever remains in r. Because body is a separate reader, r does not
  // move past the variable's elements.
  vq::Bounded_Reader body = r;
  if (has_tag) {
    vq_uint32 type = 0;
    vq_uint32 count = 0;
    if (!r.read(&type) || !r.read(&count)) {
      return MR_MALFORMED;
    }
    if (type != MI_MATRIX) {
      return 1;
    }
    // Elements are padded to 8 bytes, so a body made of them has a length divisible by 8.
    if (count % 8 != 0) {
      return 2;
    }
    if (!r.has(count)) {
      return MR_MALFORMED;
    }
    // Narrows the reader to the length in the tag, so an element cannot run on into bytes behind
    // this variable.
    body = {r.ptr + r.pos, count, 0};
  }
  vq_uint8 flags = 0;
  vq_uint8 mclass = 0;
  if (const int status = read_arrayflags(body, &flags, &mclass); status != 0) {
    return status;
  }
  // Stored at once because read_real_part picks the element type from it. A later failure
  // therefore leaves mr partly filled, but with its array pointer unchanged.
  mr->flag = flags;
  mr->type = mclass;
  if (const int status = read_dim(body, &mr->ndim, mr->dim); status != 0) {
    return status;
  }
  if (const int status = read_varname(body, mr->name); status != 0) {
    return status;
  }
  // Takes a single element; whatever follows it in the body stays unread.
  return read_real_part(body, mr);
}

// The bytes that the element at `stream` declares it takes, padding included.
size_t declared_length(const vq_uint8 *stream) noexcept
{
  vq_uint32 word;
  memcpy(&word, stream, sizeof word);
  if ((word >> 16) != 0) {
    return 8;
  }
  vq_uint32 count;
  memcpy(&count, stream + 4, sizeof count);
  return norm_size(8 + static_cast<size_t>(count));
}

vq::Bounded_Reader element_reader(const vq_uint8 *stream) noexcept
{
  // The bound is the length that the element's own tag declares, so the caller must really have
  // that many bytes at stream.
  return {stream, declared_length(stream), 0};
}

}  // namespace

extern "C" int type_size(vq_uint32 data_type) noexcept
{
  switch (data_type) {
  case MI_INT8:
  case MI_UINT8:
  case MI_UTF8:
    return 1;
  case MI_INT16:
  case MI_UINT16:
  case MI_UTF16:
    return 2;
  case MI_INT32:
  case MI_UINT32:
  case MI_SINGLE:
  case MI_UTF32:
    return 4;
  case MI_DOUBLE:
  case MI_INT64:
  case MI_UINT64:
    return 8;
  default:
    // 0 stands for a code without an element size; read_real_part relies on it to refuse such
    // types.
    return 0;
  }
}

// Rounds up to a multiple of 8: 13 gives 16, while 16 and 0 stay as they are.
extern "C" size_t norm_size(size_t size) noexcept { return (size + 7) / 8 * 8; }

extern "C" int parse_tag(const vq_uint8 *stream, vq_uint32 *data_type, vq_uint32 *data_size) noexcept
{
  memcpy(data_type, stream, 4);
  // A packed tag is refused as well, since its nonzero upper half makes the word larger than the
  // type codes. data_size is untouched on failure.
  if (*data_type == 0 || *data_type > MI_UTF32) {
    return 1;
  }
  memcpy(data_size, stream + 4, 4);
  return 0;
}

extern "C" int parse_element(const vq_uint8 *stream, vq_uint32 *data_type, vq_uint32 *data_size,
                             size_t *data_start) noexcept
{
  vq_uint32 word;
  memcpy(&word, stream, sizeof word);
  // Only splits the tag, without checking type or size; data_start is relative to stream.
  if ((word >> 16) != 0) {
    *data_type = word & 0xffffu;
    *data_size = word >> 16;
    *data_start = 4;
  } else {
    *data_type = word;
    memcpy(data_size, stream + 4, 4);
    *data_start = 8;
  }
  return 0;
}

extern "C" int parse_arrayflags(const vq_uint8 *stream, vq_uint8 *flags, vq_uint8 *mclass, size_t *offset) noexcept
{
  vq::Bounded_Reader r = element_reader(stream);
  *offset = r.size;
  // offset already holds the padded element length here, even if the read fails. parse_dim and
  // parse_varname do the same.
  return read_arrayflags(r, flags, mclass);
}

extern "C" int parse_dim(const vq_uint8 *stream, vq_uint32 *ndim, vq_uint32 *dim, size_t *offset) noexcept
{
  vq::Bounded_Reader r = element_reader(stream);
  *offset = r.size;
  return read_dim(r, ndim, dim);
}

extern "C" int parse_varname(const vq_uint8 *stream, char *name, size_t *offset) noexcept
{
  vq::Bounded_Reader r = element_reader(stream);
  *offset = r.size;
  return read_varname(r, name);
}

extern "C" int parse_data(const vq_uint8 *stream, Matlab_Array *mr, int has_tag) noexcept
{
  size_t length = 0;
  if (has_tag) {
    vq_uint32 count;
    memcpy(&count, stream + 4, sizeof count);
    length = 8 + static_cast<size_t>(count);
  } else {
    // Without an outer tag the length is the sum of the four elements that read_variable takes:
    // flags, dimensions, name and real part. Each declared length leads to the next tag.
    for (int i = 0; i < 4; ++i) {
      length += declared_length(stream + length);
    }
  }
  vq::Bounded_Reader r{stream, length, 0};
  return read_variable(r, mr, has_tag != 0);
}

extern "C" int parse_header(const vq_uint8 *stream, char *description, vq_uint64 *subsys_offset, vq_uint16 *version,
                            char *endian) noexcept
{
  // The 128 bytes are 116 of text, 8 of offset, 2 of version and 2 of byte order mark. With the
  // added nulls, description needs 117 bytes and endian 3.
  memcpy(description, stream, 116);
  description[116] = '\0';
  memcpy(subsys_offset, stream + 116, 8);
  memcpy(version, stream + 124, 2);
  endian[0] = static_cast<char>(stream[126]);
  endian[1] = static_cast<char>(stream[127]);
  endian[2] = '\0';
  vq_uint16 indicator;
  memcpy(&indicator, stream + 126, sizeof indicator);
  // The mark is compared as a number in host order: 0 means the file matches the host, 4 that its
  // bytes are swapped, 3 that the mark is neither. A little-endian host gets 0 for the bytes "IM".
  if (indicator == (('M' << 8) | 'I')) {
    return 0;
  }
  return indicator == (('I' << 8) | 'M') ? 4 : 3;
}

extern "C" vq_uint8 *uncompress_data(const vq_uint8 *, size_t, size_t *) noexcept { vq_error(ERROR_NA_FUNC); }

extern "C" int mr_read(const char *filename, Matlab_Array *mr) noexcept
{
  vq::Bounded_File file;
  if (!file.open(filename, "rb")) {
    vq_warn(ERROR_IO_OPEN);
    Default_Matlab_Array(mr);
    return ERROR_IO_OPEN;
  }
  // Covers the 128-byte header and the 8-byte tag of the first element.
  vq_uint8 head[136];
  vq_uint32 type = 0;
  vq_uint32 count = 0;
  int status = 0;
  if (!file.read_bytes(head, sizeof head)) {
    status = MR_MALFORMED;
  } else if (parse_tag(head + 128, &type, &count) != 0) {
    // This path returns directly, so it gives no warning, unlike the other failures.
    file.close();
    // The tag's count is compared with the file's remaining bytes before memory of that size is
    // requested.
    return 1;
  } else if (!file.has(count)) {
    status = MR_MALFORMED;
  }
  vq_uint8 *buffer = nullptr;
  if (status == 0) {
    buffer = static_cast<vq_uint8 *>(malloc(count > 0 ? count : 1));
    if (buffer == nullptr || !file.read_bytes(buffer, count)) {
      status = MR_MALFORMED;
    }
  }
  file.close();
  if (status == 0) {
    // The has_tag argument differs because a plain element's tag was already consumed from head,
    // which leaves buffer at the body.
    if (type == MI_COMPRESSED) {
      size_t length = 0;
      vq_uint8 *inflated = uncompress_data(buffer, count, &length);
      vq::Bounded_Reader r{inflated, length, 0};
      status = read_variable(r, mr, true);
      free(inflated);
    } else {
      vq::Bounded_Reader r{buffer, count, 0};
      status = read_variable(r, mr, false);
    }
  }
  // The array data were copied out, so the buffer can go on success and failure alike.
  free(buffer);
  if (status != 0) {
    vq_warn(ERROR_UNKNOWN);
  }
  return status;
}

extern "C" Matlab_Array *Read_Matlab_Array(const char *filepath) noexcept
{
  Matlab_Array *mr = New_Matlab_Array();
  // The status is dropped. After a failed read the array is still null, though type, flag,
  // dimensions and name may already be filled in.
  mr_read(filepath, mr);
  return mr;
}

extern "C" void Find_Matlab_Binpath(char *path) noexcept
{
  // An empty string reports that nothing was found. Otherwise path needs room for the entry's name
  // and 26 more characters, the null included.
  path[0] = '\0';
  DIR *dir = opendir("/Applications");
  if (dir == nullptr) {
    return;
  }
  for (struct dirent *entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
    // The first match wins, and readdir gives no sorted order, so with several installations the
    // choice is not determined by their names.
    if (strlen(entry->d_name) > 5 && strncmp(entry->d_name, "MATLAB", 6) == 0) {
      sprintf(path, "/Applications/%s/bin/matlab", entry->d_name);
      break;
    }
  }
  closedir(dir);
}

extern "C" void print_mrinfo(const Matlab_Array *mr) noexcept
{
  printf("Data type: %u; Flag: %u\n", static_cast<unsigned>(mr->type), static_cast<unsigned>(mr->flag));
  printf("Data size: ");
  // The bound of 5 keeps the loop inside dim even when ndim is larger.
  for (vq_uint32 i = 0; i < mr->ndim && i < 5; ++i) {
    printf("%u ", static_cast<unsigned>(mr->dim[i]));
  }
  printf("\n");
  printf("Variable name: %s\n", mr->name);
  printf("Data address: %p\n", mr->array);
}
