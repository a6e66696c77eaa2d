// Every reader of files and streams of the runtime core against the inputs fuzzing never makes:
// each case runs in a child process with a time limit and a 512 MiB memory bound, and its result
// (with " !" when it warned) must be the documented one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "input_kinds.hpp"
#include "vq_array.h"
#include "vq_darray.h"
#include "vq_farray.h"
#include "vq_i64array.h"
#include "vq_iarray.h"
#include "vq_object_tmpl.h"
#include "vq_string.h"
#include "vq_string_workspace.h"
#include "vq_u16array.h"
#include "vq_u8array.h"
#include "vq_utilities.h"

namespace {

using vq_test::Family_Text;
using vq_test::Input;
using K = vq_test::Input_Kind;

// The same figure serves as the limit given to the child and as the bound its peak heap must stay
// below.
constexpr size_t memory_bound = size_t{512} << 20;

// One row of a reader's table: the kind of input and the exact text the reader must produce for
// it, with " !" appended if a warning is expected.
struct Expected {
  K kind;
  std::string result;
};

// The text is only pointed to, so it must live until check_readers is done; the tables use static
// or namespace-level texts. The read function runs in the child and turns what the reader returned
// or stored into one line of text.
struct Reader {
  std::string name;
  const Family_Text *text;
  std::function<std::string(Input &)> read;
  std::vector<Expected> expected;
};

void check_readers(const std::vector<Reader> &readers)
{
  for (const Reader &r : readers) {
    for (const Expected &e : r.expected) {
      // A new child for each pair of reader and kind keeps a crash, leak or changed global state
      // from reaching the next case. The input is made inside the child as well.
      const vq_test::Isolated_Run run = vq_test::run_isolated(
          [&] {
            Input input(e.kind, *r.text);
            return r.read(input);
          },
          60, memory_bound);
      const std::string where = r.name + " on " + vq_test::kind_name(e.kind);
      // A reader that did not finish ends the whole check, whereas a wrong result below is
      // recorded and the remaining cases still run.
      ASSERT_TRUE(run.finished) << where << ": " << run.how << "\n" << run.diagnostics;
      // Whatever the child wrote as diagnostics counts as a warning. Only its presence is
      // compared; the wording is shown when the check fails.
      EXPECT_EQ(run.output + (run.diagnostics.empty() ? "" : " !"), e.result) << where << "\n" << run.diagnostics;
      EXPECT_LT(run.peak_heap, memory_bound) << where;
    }
  }
}

// Nine digits are enough to tell a float from a double: 99999999999 prints as 1e+11 from a double
// and as 9.9999998e+10 from a float.
template <typename T>
std::string join(const T *d, size_t n)
{
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    char b[40];
    snprintf(b, sizeof b, "%s%.9g", i == 0 ? "" : " ", static_cast<double>(d[i]));
    s += b;
  }
  return s;
}

// The length is given because these texts contain zero bytes, at which a plain C string would end.
std::string bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }

// Binary array files: the count, then 1, 2, 3 of the member's type.
template <typename T>
Family_Text array_file()
{
  // The file starts with a 4-byte count in the machine's own byte order, followed directly by the
  // values: 4 + 3 * 8 = 28 bytes for doubles.
  const int32_t count = 3;
  const T values[3] = {T(1), T(2), T(3)};
  return {bytes(&count, 4) + bytes(values, sizeof values), "", "", "", "", ""};
}

template <typename T>
Reader array_reader(const std::string &name, T *(*read)(const char *, int *), const Family_Text *text)
{
  return {name, text,
          [read](Input &in) {
            // The start value of -7 shows whether the reader stores a length on failure too: the
            // refused kinds must leave 0 there.
            int length = -7;
            T *d = read(in.path(), &length);
            const std::string s = std::to_string(length) + ": " + (d == nullptr ? "null" : join(d, 3));
            // The reader hands over an allocated array that the caller frees; on failure it is
            // null, which free accepts.
            free(d);
            return s;
          },
          {{K::regular, "3: 1 2 3"},
           {K::pipe, "0: null !"},
           {K::fifo, "0: null !"},
           {K::directory, "0: null !"},
           {K::dev_null, "0: null !"},
           {K::long_line, "0: null"}}};
}

TEST(ReaderInputs, BinaryArrayFiles)
{
  // The readers below keep the addresses of these texts, so each element type needs its own named
  // object and not a temporary.
  static const Family_Text d = array_file<double>(), f = array_file<float>(), i = array_file<int>(),
                           i64 = array_file<int64_t>(), u16 = array_file<vq_uint16>(), u8 = array_file<vq_uint8>();
  std::vector<Reader> readers = {
    array_reader("darray_read", darray_read, &d),        array_reader("farray_read", farray_read, &f),
    array_reader("iarray_read", iarray_read, &i),        array_reader("i64array_read", i64array_read, &i64),
    array_reader("u16array_read", u16array_read, &u16), array_reader("u8array_read", u8array_read, &u8),
  };
  readers.push_back({"darray_read2", &d,
                     [](Input &in) {
                       // The buffer has one element more than the file. It must keep its -7, which
                       // shows that nothing is written beyond the count, and on a refused input
                       // all four must stay as they are.
                       double buffer[4] = {-7, -7, -7, -7};
                       int length = -7;
                       // The return value tells an empty array from a refused input, since both
                       // store length 0: the long-line case gives 1, the others that store 0 give
                       // 0.
                       const int ok = darray_read2(in.path(), buffer, &length);
                       return std::to_string(ok) + " " + std::to_string(length) + ": " + join(buffer, 4);
                     },
                     {{K::regular, "1 3: 1 2 3 -7"},
                      {K::pipe, "0 0: -7 -7 -7 -7 !"},
                      {K::fifo, "0 0: -7 -7 -7 -7 !"},
                      {K::directory, "0 0: -7 -7 -7 -7 !"},
                      {K::dev_null, "0 0: -7 -7 -7 -7 !"},
                      {K::long_line, "1 0: -7 -7 -7 -7"}}});
  check_readers(readers);
}

TEST(ReaderInputs, CodedArraysAndPoolDumps)
{
  // This file puts a type code before the count, so its head is 8 bytes, followed by two 4-byte
  // values.
  const int32_t typed_head[2] = {INT32_TD, 2};
  const int32_t typed_values[2] = {-1, 5};
  // The count 3 is written out byte by byte with the lowest byte first, so this text fits a
  // little-endian machine.
  static const Family_Text raw = {bytes("\x03\0\0\0abc", 7), "", "", "", "", ""};
  static const Family_Text typed = {bytes(typed_head, 8) + bytes(typed_values, 8), "", "", "", "", ""};
  // The dump starts with the size of the array in bytes, 3 * 4 = 12, in 8 bytes. Then come the
  // element count 3, a zero word and the three elements.
  const uint64_t asize = 12;
  const int32_t head[5] = {3, 0, 7, 8, 9};
  static const Family_Text dump = {bytes(&asize, 8) + bytes(head, sizeof head), "", "", "", "", ""};
  // Both array readers answer these four kinds with the same status and a warning, so the rows are
  // written once and appended to each table below.
  const std::vector<Expected> refused = {
    {K::pipe, "1026 !"}, {K::fifo, "1026 !"}, {K::directory, "1026 !"}, {K::dev_null, "1026 !"}};
  std::vector<Reader> readers = {
    {"array_read", &raw,
     [](Input &in) {
       // Seven dashes and the terminator fill the buffer. After "abc" is read, the dashes behind
       // it show that only three bytes were written, and the text still ends properly for
       // printing.
       char buffer[8] = "-------";
       int length = -7;
       const int status = array_read(buffer, &length, in.path());
       return std::to_string(status) + (status == 0 ? " " + std::to_string(length) + ": " + buffer : "");
     },
     {{K::regular, "0 3: abc----"}, {K::long_line, "0 0: -------"}}},
    {"array_readt", &typed,
     [](Input &in) {
       int buffer[3] = {-7, -7, -7};
       int length = -7;
       // The type starts as another code than the file's, so the 4 in the expected text must come
       // from the file.
       Data_Type_t type = UINT8_TD;
       const int status = array_readt(buffer, &type, &length, in.path());
       return std::to_string(status) +
              (status == 0 ? " " + std::to_string(type) + " " + std::to_string(length) + ": " + join(buffer, 3) : "");
     },
     {{K::regular, "0 4 2: -1 5 -7"}, {K::long_line, "0 0 0: -7 -7 -7"}}},
  };
  for (Reader &r : readers) {
    r.expected.insert(r.expected.end(), refused.begin(), refused.end());
  }
  readers.push_back({"Load_Object_T", &dump,
                     [](Input &in) {
                       Object_T *obj = Load_Object_T(in.path());
                       const std::string s = obj == nullptr ? "null" : join(obj->array, static_cast<size_t>(obj->size));
                       if (obj != nullptr) {
                         Kill_Object_T(obj);
                       }
                       // The count is taken after the object has been given back. A load that
                       // fails midway must also leave it at 0, or an object has leaked.
                       return s + " in use " + std::to_string(Object_T_Usage());
                     },
                     {{K::regular, "7 8 9 in use 0"},
                      {K::pipe, "null in use 0"},
                      {K::fifo, "null in use 0"},
                      {K::directory, "null in use 0"},
                      {K::dev_null, "null in use 0"},
                      {K::long_line, "null in use 0"}}});
  // As in the dump above, the byte size comes first: 8 bytes of text, of which "ab" and its
  // terminator are used. The stored size of 1 is a separate number and is printed as it was read.
  const uint64_t sw_asize = 8;
  const int32_t sw_head[2] = {1, 0};
  static const Family_Text sw_dump = {bytes(&sw_asize, 8) + bytes(sw_head, 8) + bytes("ab\0\0\0\0\0\0", 8), "", "", "", "", ""};
  readers.push_back({"Load_String_Workspace", &sw_dump,
                     [](Input &in) {
                       String_Workspace *sw = Load_String_Workspace(in.path());
                       const std::string s = sw == nullptr ? "null" : std::to_string(sw->size) + " " + sw->array;
                       if (sw != nullptr) {
                         Kill_String_Workspace(sw);
                       }
                       return s + " in use " + std::to_string(String_Workspace_Usage());
                     },
                     {{K::regular, "1 ab in use 0"},
                      {K::pipe, "null in use 0"},
                      {K::fifo, "null in use 0"},
                      {K::directory, "null in use 0"},
                      {K::dev_null, "null in use 0"},
                      {K::long_line, "null in use 0"}}});
  check_readers(readers);
}

// The text matrix of the loaders and the scanner.
const Family_Text matrix_text = {
  "1 2 3\n4 5 6\n",
  "1 2 3 ",
  "\n4 5 6\n",
  std::string("1 2\0 9\n3 4\n", 11),
  "# x y\n1 2 3\n4 5 6\n",
  "1 99999999999 3\n4 5 6\n",
};

// Only the last two rows differ between the loaders, so they are parameters. The first number of
// the size is the columns and the second the rows: "3x2" is two lines of three. In the zero-byte
// case the rest of that line is ignored, which leaves two columns.
template <typename T>
Reader loader(const std::string &name, T *(*load)(const char *, T *, int *, int *), const std::string &words,
              const std::string &int_range)
{
  return {name, &matrix_text,
          [load](Input &in) {
            int m = -7;
            int n = -7;
            // A null target makes the loader allocate the matrix, which is freed after its values
            // are copied into the text.
            T *d = load(in.path(), nullptr, &m, &n);
            const std::string s = std::to_string(m) + "x" + std::to_string(n) + " " +
                                  (d == nullptr ? "null" : join(d, static_cast<size_t>(m) * static_cast<size_t>(n)));
            free(d);
            return s;
          },
          {{K::regular, "3x2 1 2 3 4 5 6"},
           {K::pipe, "3x2 1 2 3 4 5 6"},
           {K::fifo, "3x2 1 2 3 4 5 6"},
           {K::directory, "0x0 null !"},
           {K::dev_null, "0x0 null !"},
           {K::long_line, "0x0 null !"},
           {K::cr, "3x2 1 2 3 4 5 6"},
           {K::crlf, "3x2 1 2 3 4 5 6"},
           {K::nul, "2x2 1 2 3 4"},
           {K::words, words},
           {K::int_range, int_range}}};
}

TEST(ReaderInputs, TextLoaders)
{
  // The heading "# x y" counts as a row for the matrix loaders, so their values move up and the
  // third row is filled with zeros; the CSV loaders leave it out. A number too large for int is
  // dropped by iarray_load_matrix, which shifts the later ones and ends with a 0, while
  // iarray_load_csv puts the 0 in its place. Both warn.
  check_readers({
    loader<double>("darray_load_matrix", darray_load_matrix, "3x3 1 2 3 4 5 6 0 0 0", "3x2 1 1e+11 3 4 5 6"),
    loader<float>("farray_load_matrix", farray_load_matrix, "3x3 1 2 3 4 5 6 0 0 0", "3x2 1 9.9999998e+10 3 4 5 6"),
    loader<int>("iarray_load_matrix", iarray_load_matrix, "3x3 1 2 3 4 5 6 0 0 0", "3x2 1 3 4 5 6 0 !"),
    loader<double>("darray_load_csv", darray_load_csv, "3x2 1 2 3 4 5 6", "3x2 1 1e+11 3 4 5 6"),
    loader<float>("farray_load_csv", farray_load_csv, "3x2 1 2 3 4 5 6", "3x2 1 9.9999998e+10 3 4 5 6"),
    loader<int>("iarray_load_csv", iarray_load_csv, "3x2 1 2 3 4 5 6", "3x2 1 0 3 4 5 6 !"),
  });
}

template <typename T>
Reader scanner(const std::string &name, size_t (*scan)(FILE *, T *, size_t), const std::string &int_range)
{
  return {name, &matrix_text,
          [scan](Input &in) {
            // Eight places for at most six numbers: those behind the returned count must still
            // hold -7.
            T d[8] = {T(-7), T(-7), T(-7), T(-7), T(-7), T(-7), T(-7), T(-7)};
            FILE *fp = in.stream();
            // Unlike the loaders, the scanners take no notice of lines. They read through the long
            // line, and past the zero byte they go on to the 9, so that case yields five numbers.
            const size_t k = scan(fp, d, 8);
            return std::to_string(k) + ": " + join(d, 8);
          },
          {{K::regular, "6: 1 2 3 4 5 6 -7 -7"},
           {K::pipe, "6: 1 2 3 4 5 6 -7 -7"},
           {K::fifo, "6: 1 2 3 4 5 6 -7 -7"},
           {K::directory, "0: -7 -7 -7 -7 -7 -7 -7 -7"},
           {K::dev_null, "0: -7 -7 -7 -7 -7 -7 -7 -7"},
           {K::long_line, "6: 1 2 3 4 5 6 -7 -7"},
           {K::cr, "6: 1 2 3 4 5 6 -7 -7"},
           {K::crlf, "6: 1 2 3 4 5 6 -7 -7"},
           {K::nul, "5: 1 2 9 3 4 -7 -7 -7"},
           {K::words, "6: 1 2 3 4 5 6 -7 -7"},
           {K::int_range, int_range}}};
}

TEST(ReaderInputs, NumberScanners)
{
  // The integer scanner drops the number that is out of range and warns, so it stores five values
  // without a gap. The floating-point scanners keep all six.
  check_readers({
    scanner<double>("darray_fscanf", darray_fscanf, "6: 1 1e+11 3 4 5 6 -7 -7"),
    scanner<float>("farray_fscanf", farray_fscanf, "6: 1 9.9999998e+10 3 4 5 6 -7 -7"),
    scanner<int>("iarray_fscanf", iarray_fscanf, "5: 1 3 4 5 6 -7 -7 -7 !"),
  });
}

// The fourth text needs its length, 7, because a string made from the literal alone would end at
// the zero byte. The same holds for the 18 in the next one.
const Family_Text line_text = {"ab c\nd\n", "ab", "\nd\n", std::string("ab\0c\nd\n", 7), "", ""};
// The wanted parameter is on the second line, so Read_Param has to get past the first one,
// whatever has been done to it.
const Family_Text param_text = {"a = 1\nb = 2\n", "x = 1", "\nb = 2\n", std::string("a = 1\0 junk\nb = 2\n", 18), "", ""};

TEST(ReaderInputs, LinesWordsAndParameters)
{
  const std::vector<Reader> readers = {
    {"Read_Line", &line_text,
     [](Input &in) {
       String_Workspace *sw = New_String_Workspace();
       std::string s = "lines:";
       FILE *fp = in.stream();
       // The limit of 8 is above the four lines any case expects and ends the loop if a reader
       // never reports the end.
       for (int i = 0; i < 8; ++i) {
         const char *line = Read_Line(fp, sw);
         if (line == nullptr) {
           break;
         }
         // The line is copied before the next call gets the same workspace. A carriage return and
         // a line feed each end a line, so the CRLF input gives an empty line after each real one,
         // and File_Line_Number counts 4 for it instead of 2.
         s += std::string(" [") + line + "]";
       }
       Kill_String_Workspace(sw);
       return s;
     },
     {{K::regular, "lines: [ab c] [d]"},
      {K::pipe, "lines: [ab c] [d]"},
      {K::fifo, "lines: [ab c] [d]"},
      {K::directory, "lines: !"},
      {K::dev_null, "lines:"},
      {K::long_line, "lines: !"},
      {K::cr, "lines: [ab c] [d]"},
      {K::crlf, "lines: [ab c] [] [d] []"},
      {K::nul, "lines: [ab] [d]"}}},
    {"Read_Word", &line_text,
     [](Input &in) {
       std::string s = "words:";
       char word[100];
       FILE *fp = in.stream();
       // A result of 0 or less means that there are no more words. On the long-line input the
       // words on either side, "ab" and "d", must still come out, where Read_Line gives up with a
       // warning.
       for (int i = 0; i < 8 && Read_Word(fp, word, 0) > 0; ++i) {
         s += std::string(" ") + word;
       }
       return s;
     },
     {{K::regular, "words: ab c d"},
      {K::pipe, "words: ab c d"},
      {K::fifo, "words: ab c d"},
      {K::directory, "words:"},
      {K::dev_null, "words:"},
      {K::long_line, "words: ab d"},
      {K::cr, "words: ab c d"},
      {K::crlf, "words: ab c d"},
      {K::nul, "words: ab c d"}}},
    {"File_Line_Number", &line_text,
     [](Input &in) { return std::to_string(File_Line_Number(in.path(), 1)); },
     {{K::regular, "2"},
      {K::pipe, "2"},
      {K::fifo, "2"},
      {K::directory, "-1 !"},
      {K::dev_null, "0"},
      {K::long_line, "-1 !"},
      {K::cr, "2"},
      {K::crlf, "4"},
      {K::nul, "2"}}},
    {"Read_Param", &param_text,
     [](Input &in) {
       String_Workspace *sw = New_String_Workspace();
       const char *value = Read_Param(in.stream(), "b", sw);
       // The value is copied into the text before the workspace is released, since it may point
       // into it. A missing parameter and an unreadable input both give null; only the warning
       // tells them apart.
       const std::string s = std::string("b = ") + (value == nullptr ? "null" : value);
       Kill_String_Workspace(sw);
       return s;
     },
     {{K::regular, "b = 2"},
      {K::pipe, "b = 2"},
      {K::fifo, "b = 2"},
      {K::directory, "b = null !"},
      {K::dev_null, "b = null"},
      {K::long_line, "b = null !"},
      {K::cr, "b = 2"},
      {K::crlf, "b = 2"},
      {K::nul, "b = 2"}}},
    {"fsize", &line_text,
     [](Input &in) { return std::to_string(static_cast<long long>(fsize(in.path()))); },
     {{K::regular, "7"},
      {K::pipe, "-1"},
      {K::fifo, "-1"},
      {K::directory, "-1"},
      {K::dev_null, "-1"},
      {K::long_line, std::to_string(vq_test::long_line_bytes + 3)}}},
  };
  // In the last table fsize gives -1, without a warning, for whatever is not a regular file. The 3
  // added for the long line is the length of the "\nd\n" behind it.
  check_readers(readers);
}

}  // namespace

namespace {

// The harness itself: a reader that hangs, ends the process or takes too much memory is seen.
TEST(ReaderInputs, HarnessSeesHangsExitsAndMemory)
{
  const vq_test::Isolated_Run hang = vq_test::run_isolated(
      [] {
        // pause returns after a handled signal, so the loop is needed to keep the child waiting
        // until the limit of one second ends it.
        for (;;) {
          pause();
        }
        // Never reached; it gives the lambda the string return type that a reader must have.
        return std::string();
      },
      1, memory_bound);
  EXPECT_FALSE(hang.finished);
  EXPECT_EQ(hang.how, "timed out");

  // A reader that calls exit has not returned a result, so the run must count as unfinished even
  // though the process ended in an orderly way. Its message must still arrive in the diagnostics.
  const vq_test::Isolated_Run ended = vq_test::run_isolated(
      [] {
        fprintf(stderr, "Out of memory\n");
        exit(1);
        return std::string();
      },
      10, memory_bound);
  EXPECT_FALSE(ended.finished);
  EXPECT_EQ(ended.how, "exit status 1");
  EXPECT_EQ(ended.diagnostics, "Out of memory\n");

  const vq_test::Isolated_Run greedy = vq_test::run_isolated(
      [] {
        // 64 MiB above the bound, 576 MiB in all, so the request cannot fit under it.
        const size_t n = memory_bound + (size_t{64} << 20);
        char *p = static_cast<char *>(malloc(n));
        if (p == nullptr) {
          return std::string("refused");
        }
        // Writing to the block makes the system provide the memory for it; an allocation that is
        // never touched may cost almost nothing.
        memset(p, 1, n);
        asm volatile("" : : "r"(p) : "memory");  // the block is used: no compiler may leave it out
        free(p);
        return std::string("allocated");
      },
      30, memory_bound);
  // Both outcomes return normally from the child. A refused allocation is a result and not a
  // crash, so the run must count as finished.
  ASSERT_TRUE(greedy.finished) << greedy.how;
  // Under an address-space limit the allocation fails; with the sanitizer's hooks it is measured.
  EXPECT_TRUE(greedy.output == "refused" || greedy.peak_heap >= memory_bound) << greedy.output;
}

}  // namespace
