/*
 * Tests the MAT-file reader at two levels: whole files through mr_read, and single elements
 * through the parse functions. The files are stored samples, malformed samples with a fixed status
 * each, and files built here byte by byte. A read fills a Matlab_Array with class, flag,
 * dimensions, name and data; status 0 means success, and failures are also checked through
 * standard error and errno. Records from New_Matlab_Array or Read_Matlab_Array are released with
 * Kill_Matlab_Array, even after a failed read.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "input_kinds.hpp"
#include "reference.hpp"
#include "vq_error.h"
#include "vq_matlabio.h"

namespace {

std::string mat_path(const std::string &name) { return std::string(VQ_TEST_DATA_DIR) + "/mat/" + name; }

template <typename T>
std::string bytes_of(const std::vector<T> &values)
{
  return std::string(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(T));
}

// Appends in the machine's own byte order. The files carry the mark "IM" for little-endian data,
// so the built bytes match them only on a little-endian machine.
void put32(std::string *s, uint32_t v) { s->append(reinterpret_cast<const char *>(&v), 4); }

// Reads a file with mr_read into a fresh record, returning the status and the standard error.
int read_mat(const std::string &name, Matlab_Array *mr, std::string *err)
{
  // GoogleTest allows one capture of standard error at a time, so it is closed here before any
  // assertion of the caller can leave the test.
  testing::internal::CaptureStderr();
  const int status = mr_read(mat_path(name).c_str(), mr);
  *err = testing::internal::GetCapturedStderr();
  return status;
}

TEST(MatFile, DoubleMatrixAByteForByte)
{
  const std::string file = vq_test::read_file(mat_path("scipy-double-2x3-A.mat"));
  // 128 header bytes, an 8-byte tag and 96 bytes of content: 16 for the flags, 16 for the
  // dimensions, 8 for the name, and 8 + 48 for the data.
  ASSERT_EQ(232u, file.size());
  const std::vector<double> values = {1.5, 4, -2, 5e300, 3, -6.25};  // column by column
  std::string body;
  // Pairs of type and byte count, each followed by its payload: the matrix tag (14, 96), the flags
  // (6, 8) with class 6, and the dimensions (5, 8) with 2 and 3. The last word is a packed tag,
  // with type 1 in its low half and a byte count of 1 in its high half; the name follows in the
  // next four bytes.
  for (uint32_t w : {14u, 96u, 6u, 8u, 6u, 0u, 5u, 8u, 2u, 3u, 1u | (1u << 16)}) {
    put32(&body, w);
  }
  body += std::string("A\0\0\0", 4);
  put32(&body, 9);
  put32(&body, 48);
  body += bytes_of(values);
  EXPECT_EQ(body, file.substr(128));

  Matlab_Array *mr = Read_Matlab_Array(mat_path("scipy-double-2x3-A.mat").c_str());
  EXPECT_EQ(6, mr->type);
  EXPECT_EQ(0, mr->flag);
  ASSERT_EQ(2u, mr->ndim);
  EXPECT_EQ(2u, mr->dim[0]);
  EXPECT_EQ(3u, mr->dim[1]);
  EXPECT_STREQ("A", mr->name);
  ASSERT_NE(nullptr, mr->array);
  EXPECT_EQ(bytes_of(values), std::string(static_cast<const char *>(mr->array), 48));
  Kill_Matlab_Array(mr);
}

struct Valid_Case {
  const char *file;
  int type, flag;
  std::vector<uint32_t> dim;
  const char *name;
  std::string data;  // the array's bytes after reading
};

std::vector<Valid_Case> valid_cases()
{
  // Data runs column by column, so each step of x adds one whole column of the 3x10 array: x = 0
  // gives 0, -5, 100.
  std::vector<int32_t> voxels;
  for (int x = 0; x < 10; ++x) {
    voxels.insert(voxels.end(), {x, 2 * x - 5, 100 - x});
  }
  std::vector<uint16_t> image(200);
  for (int i = 0; i < 200; ++i) {
    // The largest value, 199 * 300 = 59700, still fits in 16 bits but is above the signed limit
    // 32767, so reading the data as signed would show.
    image[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 300);
  }
  // The bytes are those of the class, not of the type stored in the file: uint8 values stored for
  // a double class come back as eight bytes each. The flag is 2 for the logical array and 8 for
  // the complex one. From the file with two variables, only the first is expected.
  return {
    {"scipy-single-3x2.mat", 7, 0, {3, 2}, "sv", bytes_of(std::vector<float>{1, 3, 5, 2, 4, 6.5})},
    {"scipy-uint8-1x3-small-data.mat", 9, 0, {1, 3}, "u8", bytes_of(std::vector<uint8_t>{7, 0, 255})},
    {"scipy-uint16-2x1-small-data.mat", 11, 0, {2, 1}, "u16", bytes_of(std::vector<uint16_t>{1000, 65535})},
    {"scipy-int32-3x10-voxels.mat", 12, 0, {3, 10}, "obj", bytes_of(voxels)},
    {"scipy-uint16-10x20.mat", 11, 0, {10, 20}, "img", bytes_of(image)},
    {"scipy-name-4.mat", 6, 0, {1, 1}, "abcd", bytes_of(std::vector<double>{1})},
    {"scipy-name-5.mat", 6, 0, {1, 1}, "abcde", bytes_of(std::vector<double>{2})},
    {"scipy-name-31.mat", 6, 0, {1, 1}, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", bytes_of(std::vector<double>{3})},
    {"octave-double-2x3-v6.mat", 6, 0, {2, 3}, "M", bytes_of(std::vector<double>{1, 4, 2, 5, 3, 6.5})},
    {"octave-uint16-2x2-v6.mat", 11, 0, {2, 2}, "W", bytes_of(std::vector<uint16_t>{1, 3, 2, 40000})},
    {"double-stored-as-uint8.mat", 6, 0, {2, 3}, "d", bytes_of(std::vector<double>{0, 1, 2, 3, 254, 255})},
    {"double-stored-as-int16.mat", 6, 0, {1, 4}, "neg", bytes_of(std::vector<double>{-32768, -1, 0, 32767})},
    {"uint16-stored-as-uint8.mat", 11, 0, {3, 1}, "w", bytes_of(std::vector<uint16_t>{9, 8, 250})},
    {"int32-stored-as-int16.mat", 12, 0, {3, 2}, "v", bytes_of(std::vector<int32_t>{1, -2, 3, -4, 5, -32768})},
    {"char-keeps-its-bytes.mat", 4, 0, {1, 3}, "s", "abc"},
    {"logical-uint8-2x2.mat", 9, 2, {2, 2}, "mask", bytes_of(std::vector<uint8_t>{1, 0, 0, 1})},
    {"complex-double-1x2.mat", 6, 8, {1, 2}, "c", bytes_of(std::vector<double>{1, 2})},
    {"two-variables.mat", 6, 0, {1, 1}, "one", bytes_of(std::vector<double>{1})},
    {"scipy-double-0x0-empty.mat", 6, 0, {0, 0}, "e", ""},
  };
}

TEST(MatFile, FirstVariableOfEachValidFile)
{
  for (const Valid_Case &c : valid_cases()) {
    SCOPED_TRACE(c.file);
    Matlab_Array *mr = New_Matlab_Array();
    std::string err;
    ASSERT_EQ(0, read_mat(c.file, mr, &err));
    EXPECT_EQ("", err);
    EXPECT_EQ(c.type, mr->type);
    EXPECT_EQ(c.flag, mr->flag);
    EXPECT_EQ(c.dim, std::vector<uint32_t>(mr->dim, mr->dim + mr->ndim));
    EXPECT_STREQ(c.name, mr->name);
    // The 0x0 array has no bytes to compare, and nothing is required of its pointer.
    if (!c.data.empty()) {
      ASSERT_NE(nullptr, mr->array);
      EXPECT_EQ(c.data, std::string(static_cast<const char *>(mr->array), c.data.size()));
    }
    Kill_Matlab_Array(mr);
  }
}

// One malformed file with the status it must give. The field warned tells whether a warning on
// standard error and ERROR_UNKNOWN in errno go with it; the two rows with a bad type in the first
// tag have neither.
struct Malformed_Case {
  const char *file;
  int status;
  bool warned;
};

// Status 1 occurs in rows for the first tag, the flags, the dimensions and the name, so the number
// alone does not tell which element was refused.
const Malformed_Case malformed_cases[] = {
  {"empty-file.mat", MR_MALFORMED, true},
  {"header-truncated.mat", MR_MALFORMED, true},
  {"first-tag-missing.mat", MR_MALFORMED, true},
  {"first-tag-type-zero.mat", 1, false},
  {"first-tag-type-19.mat", 1, false},
  {"first-tag-count-past-eof.mat", MR_MALFORMED, true},
  {"first-tag-count-one-past-eof.mat", MR_MALFORMED, true},
  {"arrayflags-not-uint32.mat", 1, true},
  {"arrayflags-twelve-bytes.mat", 2, true},
  {"arrayflags-zero-class.mat", 6, true},
  {"arrayflags-past-variable.mat", MR_MALFORMED, true},
  {"dims-not-int32.mat", 1, true},
  {"dims-six.mat", MR_TOO_MANY_DIMS, true},
  {"dims-count-past-variable.mat", MR_MALFORMED, true},
  {"name-not-int8.mat", 1, true},
  {"name-128-characters.mat", MR_NAME_TOO_LONG, true},
  {"name-small-count-5.mat", MR_MALFORMED, true},
  {"data-element-missing.mat", MR_MALFORMED, true},
  {"data-count-past-variable.mat", MR_MALFORMED, true},
  {"data-count-not-dims-product.mat", MR_MALFORMED, true},
  {"data-count-not-element-multiple.mat", MR_MALFORMED, true},
  {"data-dims-product-overflows.mat", MR_MALFORMED, true},
  {"data-numeric-as-utf8.mat", MR_MALFORMED, true},
};

TEST(MatFile, MalformedFilesGiveTheirStatusAndNoData)
{
  for (const Malformed_Case &c : malformed_cases) {
    SCOPED_TRACE(c.file);
    Matlab_Array *mr = New_Matlab_Array();
    std::string err;
    // Cleared for each file, since a value left by the previous one would satisfy the errno check
    // below.
    errno = 0;
    EXPECT_EQ(c.status, read_mat(c.file, mr, &err));
    EXPECT_EQ(c.warned ? "Warning: unknown error\n" : "", err);
    if (c.warned) {
      EXPECT_EQ(ERROR_UNKNOWN, errno);
    }
    // What holds after every failure in the table: no data, a dimension count within the five
    // slots of dim, and a terminated name. The limit in strnlen keeps the check itself inside the
    // name's 128 bytes.
    EXPECT_EQ(nullptr, mr->array);
    EXPECT_LE(mr->ndim, 5u);
    EXPECT_LT(strnlen(mr->name, 128), 128u);
    Kill_Matlab_Array(mr);
  }
}

TEST(MatFile, FieldsReadBeforeAFailureStay)
{
  Matlab_Array *mr = New_Matlab_Array();
  std::string err;
  ASSERT_EQ(1, read_mat("name-not-int8.mat", mr, &err));
  EXPECT_EQ(6, mr->type);
  EXPECT_EQ(2u, mr->ndim);
  EXPECT_EQ(2u, mr->dim[0]);
  EXPECT_STREQ("", mr->name);
  // The same record is read into again. The refused dimension count is not stored, so ndim stays
  // at 2 and never exceeds the size of dim.
  ASSERT_EQ(MR_TOO_MANY_DIMS, read_mat("dims-six.mat", mr, &err));
  EXPECT_EQ(2u, mr->ndim);
  Kill_Matlab_Array(mr);
}

TEST(MatFile, UnopenableFileWarnsAndDefaultsTheRecord)
{
  Matlab_Array mr;
  // A recognisable fill separates the fields that mr_read sets from those it leaves alone, here
  // dim and name. It also makes mr.array an invalid pointer, so this path must overwrite it
  // without freeing it; a caller who reuses a record has to release its data first.
  memset(&mr, 0x5a, sizeof mr);
  const Matlab_Array before = mr;
  errno = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERROR_IO_OPEN, mr_read("no-such-file.mat", &mr));
  EXPECT_EQ("Warning: file open error\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(ERROR_IO_OPEN, errno);
  EXPECT_EQ(9, mr.type);
  EXPECT_EQ(0, mr.flag);
  EXPECT_EQ(0u, mr.ndim);
  EXPECT_EQ(nullptr, mr.array);
  EXPECT_EQ(0, memcmp(before.dim, mr.dim, sizeof mr.dim));
  EXPECT_EQ(0, memcmp(before.name, mr.name, sizeof mr.name));

  testing::internal::CaptureStderr();
  // Read_Matlab_Array returns a record even when the file cannot be opened. The caller recognises
  // the failure by the null array and ndim 0, not by a null result.
  Matlab_Array *fresh = Read_Matlab_Array("no-such-file.mat");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(9, fresh->type);
  EXPECT_EQ(0, fresh->flag);
  EXPECT_EQ(0u, fresh->ndim);
  EXPECT_EQ(nullptr, fresh->array);
  Kill_Matlab_Array(fresh);
}

TEST(MatFile, CompressedVariablesAreUnavailable)
{
  for (const char *file : {"scipy-compressed.mat", "octave-double-2x3-v7.mat"}) {
    // The abort happens in a child process, so the test itself goes on. The text is matched
    // against the child's standard error and must follow the library's spelling letter for letter.
    EXPECT_DEATH(
        {
          Matlab_Array *mr = New_Matlab_Array();
          mr_read(mat_path(file).c_str(), mr);
        },
        "Program aborted because of an error: unavaible function")
        << file;
  }
  const vq_uint8 none[8] = {};
  size_t length = 0;
  EXPECT_DEATH(uncompress_data(none, 8, &length), "unavaible function");
}

TEST(MatFile, ElementParsersOnTheirOwn)
{
  const std::string file = vq_test::read_file(mat_path("scipy-name-5.mat"));
  const vq_uint8 *p = reinterpret_cast<const vq_uint8 *>(file.data());
  // Room for the 116 bytes of text and a terminator; endian likewise holds two characters and a
  // terminator.
  char description[117];
  vq_uint64 subsys = 1;
  vq_uint16 version = 0;
  char endian[3];
  EXPECT_EQ(0, parse_header(p, description, &subsys, &version, endian));
  EXPECT_EQ(0, strncmp(description, "MATLAB 5.0 MAT-file", 19));
  EXPECT_EQ(0, memcmp(description, file.data(), 116));
  EXPECT_EQ(0, subsys);
  EXPECT_EQ(0x0100, version);
  EXPECT_STREQ("IM", endian);
  std::string swapped = file.substr(0, 128);
  // Exchanging the two mark bytes turns "IM" into "MI", the mark of the other byte order, which
  // has its own status 4. The 'X' written afterwards makes "XI", which is no mark at all and gives
  // 3.
  std::swap(swapped[126], swapped[127]);
  EXPECT_EQ(4, parse_header(reinterpret_cast<const vq_uint8 *>(swapped.data()), description, &subsys, &version, endian));
  swapped[126] = 'X';
  EXPECT_EQ(3, parse_header(reinterpret_cast<const vq_uint8 *>(swapped.data()), description, &subsys, &version, endian));

  vq_uint32 type = 0, size = 0;
  ASSERT_EQ(0, parse_tag(p + 128, &type, &size));
  EXPECT_EQ(14u, type);
  EXPECT_EQ(file.size() - 136, size);
  // The content starts after the 128-byte header and the 8-byte tag. Each parser takes a pointer
  // to its own element and reports in offset the bytes it used, so the next one starts at the
  // running sum: 16, then 32, then 48.
  const vq_uint8 *body = p + 136;
  // The flags start at 1 so that the 0 expected below must have been written by the parser.
  vq_uint8 flags = 1, mclass = 0;
  size_t offset = 0;
  EXPECT_EQ(0, parse_arrayflags(body, &flags, &mclass, &offset));
  EXPECT_EQ(6, mclass);
  EXPECT_EQ(0, flags);
  EXPECT_EQ(16u, offset);
  vq_uint32 ndim = 0, dim[5] = {};
  EXPECT_EQ(0, parse_dim(body + 16, &ndim, dim, &offset));
  EXPECT_EQ(2u, ndim);
  EXPECT_EQ(16u, offset);
  char name[128];
  EXPECT_EQ(0, parse_varname(body + 32, name, &offset));
  EXPECT_STREQ("abcde", name);
  EXPECT_EQ(16u, offset);  // a full element of 5 bytes padded to 8
  size_t start = 0;
  EXPECT_EQ(0, parse_element(body + 48, &type, &size, &start));
  EXPECT_EQ(9u, type);
  EXPECT_EQ(8u, size);
  EXPECT_EQ(8u, start);

  const std::string four = vq_test::read_file(mat_path("scipy-name-4.mat"));
  // A name of up to four characters is packed with its tag into 8 bytes, so its data starts at
  // byte 4 instead of byte 8 and the whole element takes 8 bytes instead of 16.
  const vq_uint8 *small = reinterpret_cast<const vq_uint8 *>(four.data()) + 136 + 32;
  EXPECT_EQ(0, parse_element(small, &type, &size, &start));
  EXPECT_EQ(1u, type);
  EXPECT_EQ(4u, size);
  EXPECT_EQ(4u, start);
  EXPECT_EQ(0, parse_varname(small, name, &offset));
  EXPECT_STREQ("abcd", name);
  EXPECT_EQ(8u, offset);

  Matlab_Array *mr = New_Matlab_Array();
  // The last argument tells where the pointer stands: 0 on the content after the matrix tag, 1 on
  // the tag itself, as in the call below.
  EXPECT_EQ(0, parse_data(body, mr, 0));
  EXPECT_STREQ("abcde", mr->name);
  EXPECT_EQ(2.0, *static_cast<double *>(mr->array));
  // Clears the record between two reads while keeping it usable; only Kill_Matlab_Array ends its
  // life.
  Clean_Matlab_Array(mr);
  EXPECT_EQ(0, parse_data(p + 128, mr, 1));
  EXPECT_STREQ("abcde", mr->name);
  Clean_Matlab_Array(mr);
  std::string retagged = file.substr(128);
  retagged[0] = 13;
  EXPECT_EQ(1, parse_data(reinterpret_cast<const vq_uint8 *>(retagged.data()), mr, 1));
  retagged[0] = 14;
  // Lowers the declared size from 64 to 63, so it no longer agrees with the elements inside and
  // the status is 2. The type is put back to 14 first, because a wrong type is refused earlier
  // with 1.
  retagged[4] = static_cast<char>(retagged[4] - 1);
  EXPECT_EQ(2, parse_data(reinterpret_cast<const vq_uint8 *>(retagged.data()), mr, 1));
  Kill_Matlab_Array(mr);

  const vq_uint8 bad_tag[8] = {19, 0, 0, 0, 8, 0, 0, 0};
  EXPECT_EQ(1, parse_tag(bad_tag, &type, &size));
}

TEST(MatFile, TypeSizesAndRounding)
{
  // Indexed by type code. A size of 0 marks a code without a fixed element size, including the
  // matrix type 14 and codes past the table, so a caller must rule out 0 before dividing by it.
  const int sizes[] = {0, 1, 1, 2, 2, 4, 4, 4, 0, 8, 0, 0, 8, 8, 0, 0, 1, 2, 4, 0, 0};
  for (vq_uint32 t = 0; t < sizeof sizes / sizeof sizes[0]; ++t) {
    EXPECT_EQ(sizes[t], type_size(t)) << t;
  }
  EXPECT_EQ(0, type_size(0xffffffffu));
  // Sizes go up to the next multiple of 8. The last pair, 4294967303 to 4294967304, needs more
  // than 32 bits and would fail if the sum were formed in 32.
  const size_t rounded[][2] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {4294967295u + size_t{8}, 4294967304u}};
  for (const auto &r : rounded) {
    EXPECT_EQ(r[1], norm_size(r[0])) << r[0];
  }
}

TEST(MatFile, PrintInfoAndBinpath)
{
  Matlab_Array *mr = Read_Matlab_Array(mat_path("scipy-int32-3x10-voxels.mat").c_str());
  testing::internal::CaptureStdout();
  print_mrinfo(mr);
  char address[64];
  // The expected address must be formatted while the record is alive, and with the same %p as the
  // platform's printf, since its form differs between systems.
  snprintf(address, sizeof address, "%p", mr->array);
  EXPECT_EQ(std::string("Data type: 12; Flag: 0\nData size: 3 10 \nVariable name: obj\nData address: ") + address + "\n",
            testing::internal::GetCapturedStdout());
  Kill_Matlab_Array(mr);
  Kill_Matlab_Array(nullptr);

  char path[300] = "unchanged";
  Find_Matlab_Binpath(path);
  EXPECT_STREQ("", path);
}

// A file holding one column variable "x" of the class, its data element of the stored type with
// the given bytes.
std::string one_variable_file(uint8_t mclass, uint32_t stored_type, uint32_t n, const std::string &data)
{
  // The content is built first because the matrix tag in front of it needs its size. The array is
  // n by 1, so data must hold exactly n values of the stored type or the reader refuses the file.
  std::string body;
  put32(&body, MI_UINT32);
  put32(&body, 8);
  put32(&body, mclass);
  put32(&body, 0);
  put32(&body, MI_INT32);
  put32(&body, 8);
  put32(&body, n);
  put32(&body, 1);
  put32(&body, MI_INT8 | (1u << 16));
  body += std::string("x\0\0\0", 4);
  put32(&body, stored_type);
  put32(&body, static_cast<uint32_t>(data.size()));
  body += data;
  // Pads to a multiple of 8: 3 bytes get 5 more and 16 get none, thanks to the outer remainder.
  // The element's own count, written above, leaves the padding out, while the matrix size below
  // includes it.
  body.append((8 - data.size() % 8) % 8, '\0');
  // The header: 116 bytes of text, 8 zero bytes, then the version and the byte order mark, 128 in
  // all.
  std::string file(116, ' ');
  file.append(8, '\0');
  file += std::string("\0\1IM", 4);
  put32(&file, MI_MATRIX);
  put32(&file, static_cast<uint32_t>(body.size()));
  return file + body;
}

struct Conversion_Case {
  const char *what;
  uint8_t mclass;
  uint32_t stored_type;
  uint32_t n;
  std::string stored, expected;
};

// Values of a wider or other-signed type than the class's go in truncated toward zero and
// saturated at the class's range, NaN as 0; each expected element follows that rule by hand.
TEST(MatFile, ConversionsTruncateAndSaturate)
{
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The edges matter most. 32767.5 is truncated into range, while 1e6 is held at 32767. -0.5f
  // becomes 0 by truncation, but -5 becomes 0 by saturation. 65535.9f lies below 65536 even after
  // rounding to float, so it gives 65535 without saturating. 1e19 exceeds 2^63, about 9.22e18, and
  // is held at INT64_MAX.
  const Conversion_Case cases[] = {
    {"doubles into int16", MX_INT16_CLASS, MI_DOUBLE, 8,
     bytes_of(std::vector<double>{-3.7, 2.9, 1e6, -1e6, nan, 32767.5, -32768.9, -0.0}),
     bytes_of(std::vector<int16_t>{-3, 2, 32767, -32768, 0, 32767, -32768, 0})},
    {"int16 into uint8", MX_UINT8_CLASS, MI_INT16, 5, bytes_of(std::vector<int16_t>{-5, 300, 255, 0, 256}),
     bytes_of(std::vector<uint8_t>{0, 255, 255, 0, 255})},
    {"uint32 into int32", MX_INT32_CLASS, MI_UINT32, 3, bytes_of(std::vector<uint32_t>{4294967295u, 5, 2147483648u}),
     bytes_of(std::vector<int32_t>{2147483647, 5, 2147483647})},
    {"singles into uint16", MX_UINT16_CLASS, MI_SINGLE, 5,
     bytes_of(std::vector<float>{-0.5f, 65535.9f, 70000.0f, static_cast<float>(inf), -static_cast<float>(inf)}),
     bytes_of(std::vector<uint16_t>{0, 65535, 65535, 65535, 0})},
    {"doubles into int64", MX_INT64_CLASS, MI_DOUBLE, 4, bytes_of(std::vector<double>{1e19, -1e19, -7.99, nan}),
     bytes_of(std::vector<int64_t>{INT64_MAX, INT64_MIN, -7, 0})},
    {"uint64 into int64", MX_INT64_CLASS, MI_UINT64, 2, bytes_of(std::vector<uint64_t>{UINT64_MAX, 12}),
     bytes_of(std::vector<int64_t>{INT64_MAX, 12})},
    {"int8 into uint64", MX_UINT64_CLASS, MI_INT8, 3, bytes_of(std::vector<int8_t>{-1, 127, -128}),
     bytes_of(std::vector<uint64_t>{0, 127, 0})},
    {"int8 into double", MX_DOUBLE_CLASS, MI_INT8, 2, bytes_of(std::vector<int8_t>{-128, 127}),
     bytes_of(std::vector<double>{-128, 127})},
    {"uint8 into int8", MX_INT8_CLASS, MI_UINT8, 3, bytes_of(std::vector<uint8_t>{127, 128, 255}),
     bytes_of(std::vector<int8_t>{127, 127, 127})},
  };
  // One path serves all the cases, so each file must be written and read before the next replaces
  // it.
  const std::string path = testing::TempDir() + "conversion.mat";
  for (const Conversion_Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = one_variable_file(c.mclass, c.stored_type, c.n, c.stored);
    ASSERT_TRUE(vq_test::write_file(path, file.data(), file.size()));
    Matlab_Array *mr = New_Matlab_Array();
    ASSERT_EQ(0, mr_read(path.c_str(), mr));
    EXPECT_EQ(c.mclass, mr->type);
    EXPECT_STREQ("x", mr->name);
    ASSERT_NE(nullptr, mr->array);
    EXPECT_EQ(c.expected, std::string(static_cast<const char *>(mr->array), c.expected.size()));
    Kill_Matlab_Array(mr);
  }
}

// Pipes, FIFOs, devices and directories hold no regular file size: they read as empty and are
// refused without blocking. A sparse 32 MiB file whose first tag declares 2 GiB is refused before
// anything of that size is allocated.
TEST(MatFile, StreamKindsFuzzingNeverMakes)
{
  const std::string valid = vq_test::read_file(mat_path("scipy-double-2x3-A.mat"));
  // A valid header followed by a matrix tag that declares 2^31 - 1 bytes, far more than the file
  // holds.
  std::string prefix = valid.substr(0, 128);
  put32(&prefix, 14);
  put32(&prefix, 0x7fffffffu);
  const vq_test::Family_Text text{valid, prefix, "", "", "", ""};
  using K = vq_test::Input_Kind;
  // The expected text is the status, followed by " !" when errno was set to ERROR_UNKNOWN. Only
  // the regular file is read successfully.
  const std::pair<K, std::string> cases[] = {
    {K::regular, "0"}, {K::pipe, "7 !"},      {K::fifo, "7 !"},
    {K::directory, "7 !"}, {K::dev_null, "7 !"}, {K::long_line, "7 !"},
  };
  for (const auto &c : cases) {
    const K kind = c.first;
    const std::string &expected = c.second;
    const vq_test::Isolated_Run run = vq_test::run_isolated(
        [&] {
          vq_test::Input input(kind, text);
          Matlab_Array *mr = New_Matlab_Array();
          errno = 0;
          const int status = mr_read(input.path(), mr);
          const bool warned = errno == ERROR_UNKNOWN;
          Kill_Matlab_Array(mr);
          // The result travels as text because the body runs in isolation; the checks below see
          // only run.output.
          return std::to_string(status) + (warned ? " !" : "");
        },
        60, size_t{512} << 20);
    SCOPED_TRACE(vq_test::kind_name(kind));
    ASSERT_TRUE(run.finished) << run.how << "\n" << run.diagnostics;
    EXPECT_EQ(expected, run.output);
    // The declared size is about 2000 times this limit of 1 MiB, so an allocation made from the
    // tag before it is checked against the file would show here.
    EXPECT_LT(run.peak_heap, size_t{1} << 20);
  }
}

}  // namespace
