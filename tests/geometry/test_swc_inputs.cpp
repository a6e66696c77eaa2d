// Every SWC reader against the inputs fuzzing never makes: each case runs in a child process with
// a time limit and a 512 MiB memory bound, and its result (with " !" when it warned) must be the
// documented one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "input_kinds.hpp"
#include "reference.hpp"
#include "vq_swc_node.h"

namespace {

using vq_test::Input;
using K = vq_test::Input_Kind;

// The same bound is handed to run_isolated and compared with the reported peak heap, so both
// checks move together when it changes. Starting from size_t{512} makes the shift happen in
// size_t.
constexpr size_t memory_bound = size_t{512} << 20;

// The fourth text holds a null byte, so it is built with its explicit length: 15 bytes through the
// null, 6 for the rest of that line and 14 for the second node make 35. Without the length the
// string would end at the null, and the second node would be lost.
const vq_test::Family_Text swc_text = {
  "1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n",
  "1 1 0 0 0 1 -1\n",
  "\n2 3 1 0 0 1 1\n",
  std::string("1 1 0 0 0 1 -1\0 junk\n2 3 1 0 0 1 1\n", 35),
  "# id type x y z r parent\nid type x\n1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n",
  "99999999999 1 0 0 0 1 -1\n1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n",
};

struct Reader {
  std::string name;
  // Runs in the child and turns everything the reader gave back into one string, which is all the
  // parent compares.
  std::function<std::string(Input &)> read;
  // Results for: regular, pipe, FIFO, directory, /dev/null, long line, CR, CR LF, null byte,
  // words, out-of-range id.
  std::vector<std::string> expected;
};

// The order here is the column order of each expected list below. A new kind needs a new result at
// the same position in every reader.
constexpr K kinds[] = {K::regular, K::pipe, K::fifo,  K::directory, K::dev_null, K::long_line,
                       K::cr,      K::crlf, K::nul,   K::words,     K::int_range};

// The first open tells a file that was never written from one that is empty. Line ends become '|'
// so that a result stays on one line.
std::string output_or_none(const char *path)
{
  FILE *fp = fopen(path, "r");
  if (fp == nullptr) {
    return "no output";
  }
  fclose(fp);
  std::string s = vq_test::read_file(path);
  for (char &c : s) {
    c = c == '\n' ? '|' : c;
  }
  return s;
}

TEST(SwcInputs, EveryReaderOnEveryKind)
{
  const std::string two = "2: 1/-1 2/1";
  // The single id 1 of one.swc is shifted by the largest id before it plus one: 1 + 2 + 1 = 4. Its
  // parent -1 marks a root and is not shifted.
  const std::string cat = "1 1 0 0 0 1 -1|2 3 1 0 0 1 1|4 2 0 0 0 1 -1|";
  const std::vector<Reader> readers = {
    {"Read_Swc_File",
     [](Input &in) {
       // No expected result holds -7, so a reader that leaves the count unset shows up.
       int n = -7;
       Swc_Node *nodes = Read_Swc_File(in.path(), &n);
       // Null is spelled out because a directory must give null with 0, while /dev/null must give
       // an array that is not null, also with 0.
       std::string s = std::to_string(n) + ":" + (nodes == nullptr ? " null" : "");
       for (int i = 0; nodes != nullptr && i < n; ++i) {
         s += " " + std::to_string(nodes[i].id) + "/" + std::to_string(nodes[i].parent_id);
       }
       free(nodes);
       return s;
     },
     {two, two, two, "0: null !", "0:", two, two, two, two, two, two}},
    {"Swc_File_Record_Number", [](Input &in) { return std::to_string(Swc_File_Record_Number(in.path())); },
     {"2", "2", "2", "-1 !", "0", "2", "2", "2", "2", "2", "2"}},
    {"Swc_File_Max_Id", [](Input &in) { return std::to_string(Swc_File_Max_Id(in.path())); },
     {"2", "2", "2", "-1 !", "-1", "2", "2", "2", "2", "2", "2"}},
    {"Swc_Fp_Max_Id", [](Input &in) { return std::to_string(Swc_Fp_Max_Id(in.stream())); },
     {"2", "2", "2", "-1 !", "-1", "2", "2", "2", "2", "2", "2"}},
    {"Swc_Node_Fscan",
     [](Input &in) {
       FILE *fp = in.stream();
       Swc_Node node;
       std::string s;
       // Every text ends with a line end: a 0 with the stream at its end or failed is no line.
       for (int i = 0; i < 10; ++i) {
         const int r = Swc_Node_Fscan(fp, &node);
         if (r == 0 && (ferror(fp) || feof(fp))) {
           s += ferror(fp) ? "failed" : "end";
           break;
         }
         s += std::to_string(r) + " ";
       }
       return s;
     },
     {"1 1 end", "1 1 end", "1 1 end", "failed", "end", "1 0 1 end", "1 1 end", "1 1 end", "1 1 end", "0 0 1 1 end",
      "0 1 1 end"}},
    {"Swc_File_Cat",
     [](Input &in) {
       vq_test::write_file("one.swc", "1 2 0 0 0 1 -1\n", 15);
       // A cat.swc left from before would pass for the output of a call that wrote nothing.
       remove("cat.swc");
       Swc_File_Cat(in.path(), "one.swc", "cat.swc");
       return output_or_none("cat.swc");
     },
     {cat, cat, cat, "no output !", "1 2 0 0 0 1 -1|", cat, cat, cat, cat, cat, cat}},
    {"Swc_File_Cat_M",
     [](Input &in) {
       vq_test::write_file("one.swc", "1 2 0 0 0 1 -1\n", 15);
       remove("cat.swc");
       const char *paths[] = {in.path(), "one.swc"};
       Swc_File_Cat_M(paths, 2, "cat.swc");
       return output_or_none("cat.swc");
     },
     {cat, cat, cat, "no output !", "1 2 0 0 0 1 -1|", cat, cat, cat, cat, cat, cat}},
  };
  for (const Reader &r : readers) {
    // The loop below indexes expected by kind, so a short list has to stop the test first.
    ASSERT_EQ(r.expected.size(), std::size(kinds)) << r.name;
    for (size_t k = 0; k < std::size(kinds); ++k) {
      const vq_test::Isolated_Run run = vq_test::run_isolated(
          [&] {
            Input input(kinds[k], swc_text);
            return r.read(input);
          },
          60, memory_bound);
      const std::string where = r.name + " on " + vq_test::kind_name(kinds[k]);
      // A child that was stopped has no result worth comparing, so the whole test ends here.
      ASSERT_TRUE(run.finished) << where << ": " << run.how << "\n" << run.diagnostics;
      EXPECT_EQ(run.output + (run.diagnostics.empty() ? "" : " !"), r.expected[k]) << where << "\n"
                                                                                   << run.diagnostics;
      EXPECT_LT(run.peak_heap, memory_bound) << where;
    }
  }
}

}  // namespace
