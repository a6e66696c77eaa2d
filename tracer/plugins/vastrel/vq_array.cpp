/*
 * Copies, prints and stores plain arrays in binary files that start with an int32 count, preceded
 * in the typed variant by an int32 type code. The two writers share write_counted and the two
 * readers share read_counted, which checks the count against the bytes left in the file before it
 * fills the caller's buffer. Files from array_write belong to array_read and those from
 * array_writet to array_readt, since nothing in a file tells the two layouts apart. Numbers are
 * stored in the machine's byte order.
 */
#include "vq_array.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vq_error.h"
#include "vqp_checked.hpp"
#include "vqp_error.hpp"
#include "vqp_locale.hpp"

namespace {

constexpr const char *error_banner = "\nError in vq_array:\n";
constexpr const char *warning_banner = "\nWarning in vq_array:\n";

// Also guards the index into gDataSize, so it must run before any lookup there.
bool valid_type(int type) { return type >= 0 && type <= 11; }

// Elements are read through memcpy: the caller's buffer need not be aligned for the code's type.
template <typename T>
T element(const unsigned char *base, int i)
{
  T v;
  memcpy(&v, base + static_cast<size_t>(i) * sizeof(T), sizeof(T));
  return v;
}

// Bytes left in fp behind the current position; false when the stream cannot tell.
bool bytes_left(FILE *fp, uint64_t *left)
{
  // Fails on streams without a position, such as pipes. On success the position is put back,
  // because read_counted goes on reading from it.
  const long here = ftell(fp);
  if (here < 0 || fseek(fp, 0, SEEK_END) != 0) {
    return false;
  }
  const long end = ftell(fp);
  if (end < here || fseek(fp, here, SEEK_SET) != 0) {
    return false;
  }
  *left = static_cast<uint64_t>(end - here);
  return true;
}

// Reads the count and count x element_size bytes into a1, after checking that the file holds them.
int read_counted(FILE *fp, void *a1, int *length, size_t element_size, const char *filename)
{
  // a1 must have room for count elements; its capacity is not known here.
  int32_t count = 0;
  uint64_t bytes = 0;
  uint64_t left = 0;
  // The order matters: the sign is checked before the cast, and the size before a1 is written. A
  // count of 10 with 8-byte elements needs 80 bytes behind it; surplus bytes are accepted, and a
  // count of 0 succeeds.
  if (fread(&count, sizeof count, 1, fp) != 1 || count < 0 ||
      !vq::checked_mul<uint64_t>(static_cast<uint64_t>(count), element_size, &bytes) || !bytes_left(fp, &left) ||
      bytes > left || fread(a1, 1, static_cast<size_t>(bytes), fp) != bytes) {
    array_warning("Invalid array file %s", filename);
    *length = 0;
    return ERROR_IO_READ;
  }
  *length = count;
  return 0;
}

// Writes the optional code, the count and the bytes; closes the file.
int write_counted(FILE *fp, const int32_t *code, int32_t count, const void *a1, size_t bytes)
{
  bool ok = code == nullptr || fwrite(code, sizeof *code, 1, fp) == 1;
  ok = ok && fwrite(&count, sizeof count, 1, fp) == 1;
  ok = ok && (bytes == 0 || fwrite(a1, 1, bytes, fp) == bytes);
  // fclose stands on the left so that it runs even after a failed write. It also flushes the
  // buffer, so a full disk may show up only here.
  ok = (fclose(fp) == 0) && ok;
  return ok ? 0 : ERROR_IO_WRITE;
}

}  // namespace

extern "C" void array_error(const char *msg, const char *arg) noexcept { vq::banner_error(error_banner, msg, arg); }
extern "C" void array_warning(const char *msg, const char *arg) noexcept { vq::banner_warning(warning_banner, msg, arg); }

// offset and length are in bytes: offset 3 copies a2 to a1 + 3, offset -3 copies a2 + 3 to a1.
extern "C" void arraycpy(void *a1, void *a2, int offset, int length, int overlap) noexcept
{
  if (length <= 0) {
    return;
  }
  char *dst = static_cast<char *>(a1);
  const char *src = static_cast<const char *>(a2);
  // A positive offset shifts the destination, a negative one the source.
  if (offset >= 0) {
    dst += offset;
  } else {
    // Subtracting the negative offset moves src forward without negating it, which would overflow
    // for INT_MIN.
    src -= static_cast<long>(offset);
  }
  // overlap must be non-zero when the two ranges share bytes, as memcpy is undefined for them.
  if (overlap) {
    memmove(dst, src, static_cast<size_t>(length));
  } else {
    memcpy(dst, src, static_cast<size_t>(length));
  }
}

extern "C" void array_print(void *a1, int length, Data_Type_t type) noexcept
{
  if (!valid_type(type)) {
    array_error("Invalid type in %s", "array_print");
  }
  // Keeps the decimal point of %g independent of the host's locale.
  vq::C_Locale_Scope c_locale;
  const unsigned char *base = static_cast<const unsigned char *>(a1);
  for (int i = 0; i < length; ++i) {
    switch (type) {
      case FLOAT64_TD: printf("%g ", element<double>(base, i)); break;
      case FLOAT32_TD: printf("%g ", static_cast<double>(element<float>(base, i))); break;
      case INT64_TD: printf("%lld ", static_cast<long long>(element<int64_t>(base, i))); break;
      case UINT64_TD: printf("%llu ", static_cast<unsigned long long>(element<uint64_t>(base, i))); break;
      case INT32_TD:
      case INT_TD: printf("%d ", element<int32_t>(base, i)); break;
      case INT16_TD: printf("%d ", static_cast<int>(element<int16_t>(base, i))); break;
      case INT8_TD: printf("%d ", static_cast<int>(element<int8_t>(base, i))); break;
      case UINT32_TD:
      case UINT_TD: printf("%u ", element<uint32_t>(base, i)); break;
      case UINT16_TD: printf("%u ", static_cast<unsigned>(element<uint16_t>(base, i))); break;
      case UINT8_TD: printf("%u ", static_cast<unsigned>(element<uint8_t>(base, i))); break;
    }
  }
  printf("\n");
}

extern "C" int array_write(const void *a1, int length, const char *filename) noexcept
{
  // Checked before fopen, because "w+" empties an existing file.
  if (length < 0) {
    return ERROR_DATA_VALUE;
  }
  FILE *fp = fopen(filename, "w+");
  if (fp == nullptr) {
    return ERROR_IO_OPEN;
  }
  return write_counted(fp, nullptr, length, a1, static_cast<size_t>(length));
}

// If the file cannot be opened, *length is left as it was; a bad count or short data sets it to 0.
extern "C" int array_read(void *a1, int *length, const char *filename) noexcept
{
  FILE *fp = fopen(filename, "r");
  if (fp == nullptr) {
    return ERROR_IO_OPEN;
  }
  const int status = read_counted(fp, a1, length, 1, filename);
  fclose(fp);
  return status;
}

extern "C" int array_writet(const void *a1, Data_Type_t type, int length, const char *filename) noexcept
{
  if (!valid_type(type)) {
    return ERROR_DATA_TYPE;
  }
  if (length < 0) {
    return ERROR_DATA_VALUE;
  }
  FILE *fp = fopen(filename, "w+");
  if (fp == nullptr) {
    return ERROR_IO_OPEN;
  }
  // Stored as int32_t so that the code takes 4 bytes whatever the size of the enum; three 8-byte
  // elements make a file of 4 + 4 + 24 = 32 bytes.
  const int32_t code = type;
  return write_counted(fp, &code, length, a1, static_cast<size_t>(length) * gDataSize[type]);
}

// On an invalid code *type and *length stay untouched; when the count or data behind a valid code
// is bad, *type is already set and *length is 0.
extern "C" int array_readt(void *a1, Data_Type_t *type, int *length, const char *filename) noexcept
{
  FILE *fp = fopen(filename, "r");
  if (fp == nullptr) {
    return ERROR_IO_OPEN;
  }
  int32_t code = 0;
  int status;
  if (fread(&code, sizeof code, 1, fp) != 1) {
    array_warning("Invalid array file %s", filename);
    *length = 0;
    status = ERROR_IO_READ;
  } else if (!valid_type(code)) {
    // Without a valid code the element size is unknown, so nothing more is read.
    status = ERROR_IO_FORMAT;
  } else {
    *type = static_cast<Data_Type_t>(code);
    status = read_counted(fp, a1, length, gDataSize[code], filename);
  }
  // read_counted leaves the file open, unlike write_counted, so each path ends here.
  fclose(fp);
  return status;
}
