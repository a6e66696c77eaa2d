/*
 * Checks the SWC node functions from single lines up to whole files and arrays, and the text
 * printers of the 3D shapes. Most file tests write a small text into the working directory, read
 * it back through the library and compare values or exact output bytes. Helpers turn a node into
 * its printed line and write fixture files. Nodes and arrays handed out by the library are
 * released by the test that asked for them. The locale tests hold a guard for their whole body,
 * since a decimal comma would otherwise change what printf and scanf do.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "locale_guard.hpp"
#include "reference.hpp"
#include "vq_coordinate_3d.h"
#include "vq_geo3d_ball.h"
#include "vq_geo3d_circle.h"
#include "vq_geo3d_cuboid.h"
#include "vq_geo3d_ellipse.h"
#include "vq_geo3d_point_array.h"
#include "vq_geo3d_vector.h"
#include "vq_swc_node.h"
#include "vq_xz_orientation.h"

namespace {

// Prints into a memory stream, so the result is the exact bytes Swc_Node_Fprint wrote, line end
// included. A null node prints nothing and gives an empty string.
std::string line_of(const Swc_Node *node)
{
  char *buf = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&buf, &size);
  Swc_Node_Fprint(fp, node);
  // The stream sets buf and size only on a flush or close, so they must not be read before this.
  // The buffer then belongs to the caller and is freed below.
  fclose(fp);
  std::string s(buf, size);
  free(buf);
  return s;
}

// The assertion returns only from this helper: a failed write is recorded, but the calling test
// goes on.
void write_text(const char *path, const std::string &text)
{
  ASSERT_TRUE(vq_test::write_file(path, text.data(), text.size()));
}

using vq_test::Locale_Guard;

TEST(SwcNode, DefaultsAndLine)
{
  Swc_Node *node = New_Swc_Node();
  EXPECT_EQ(line_of(node), "0 2 0 0 0 1 -1\n");
  EXPECT_EQ(node->label, 0);
  node->id = 12;
  node->type = 3;
  node->x = 1.5;
  node->y = -0.25;
  // Seven digits are one more than %g keeps, so the line shows 1.23457e+06 while the copy below
  // must still hold 1234567 exactly.
  node->z = 1234567;
  node->d = 1e-5;
  node->parent_id = 11;
  EXPECT_EQ(line_of(node), "12 3 1.5 -0.25 1.23457e+06 1e-05 11\n");
  Swc_Node *copy = Copy_Swc_Node(node);
  EXPECT_EQ(line_of(copy), line_of(node));
  Swc_Node other;
  Swc_Node_Copy(&other, node);
  EXPECT_EQ(other.z, 1234567);

  testing::internal::CaptureStdout();
  Print_Swc_Node(node);
  // The label is printed only when it is not zero, as the two captured lines show.
  node->label = 4;
  Print_Swc_Node(node);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "swc node: 12 3 1.5 -0.25 1.23457e+06 1e-05 11\nswc node (4): 12 3 1.5 -0.25 1.23457e+06 1e-05 11\n");
  EXPECT_EQ(line_of(nullptr), "");
  Kill_Swc_Node(copy);
  Kill_Swc_Node(node);
}

TEST(SwcNode, TextIsCLocaleUnderADecimalCommaLocale)
{
  Locale_Guard locale("de_DE.UTF-8");
  ASSERT_TRUE(locale.ok()) << "de_DE.UTF-8 must be installed (scripts/deps)";
  char probe[16];
  snprintf(probe, sizeof probe, "%g", 1.5);
  // If the locale did not really change the decimal sign, everything below would pass without
  // testing anything.
  ASSERT_STREQ(probe, "1,5") << "the locale must really write a decimal comma";

  Swc_Node node;
  Default_Swc_Node(&node);
  node.x = 1.5;
  node.y = 2.25;
  node.z = -3.125;
  node.d = 0.5;
  EXPECT_EQ(line_of(&node), "0 2 1.5 2.25 -3.125 0.5 -1\n");

  // A locale-aware parse would stop at the point in 1.5 and read 1, so this covers the reading
  // side.
  write_text("a.swc", "1 3 1.5 2 3 0.5 -1\n");
  int n = 0;
  Swc_Node *nodes = Read_Swc_File("a.swc", &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(nodes[0].x, 1.5);
  EXPECT_EQ(nodes[0].d, 0.5);
  free(nodes);

  // The other writers of SWC and coordinate text go through the same C-locale formatting.
  char *buf = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&buf, &size);
  Geo3d_Circle circle;
  Geo3d_Circle_Default(&circle);
  circle.radius = 0.75;
  Geo3d_Circle_Swc_Fprint(fp, &circle, 1, -1);
  const coordinate_3d_t pts[1] = {{0.5, 1.25, 2}};
  // The arguments after the point count are the id 2, the parent 1, the radius 1.5 and the type 3,
  // as the second expected line shows.
  Geo3d_Point_Array_Swc_Fprint(fp, pts, 1, 2, 1, 1.5, 3);
  fclose(fp);
  EXPECT_EQ(std::string(buf, size), "1 2 0 0 0 0.75 -1\n2 3 0.5 1.25 2 1.5 1\n");
  free(buf);
  testing::internal::CaptureStdout();
  Print_Coordinate_3d(pts[0]);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.5, 1.25, 2\n");

  // The largest id of a.swc is 1, so id 1 of b.swc becomes 1 + 1 + 1 = 3 in the joined file.
  write_text("b.swc", "1 3 0.5 0 0 1.5 -1\n");
  Swc_File_Cat("a.swc", "b.swc", "c.swc");
  EXPECT_EQ(vq_test::read_file("c.swc"), "1 3 1.5 2 3 0.5 -1\n3 3 0.5 0 0 1.5 -1\n");
}

// Every %g printer of the shapes writes a decimal point whatever locale the host has set.
TEST(GeometryText, PrintsAreCLocaleUnderADecimalCommaLocale)
{
  Locale_Guard locale("de_DE.UTF-8");
  ASSERT_TRUE(locale.ok()) << "de_DE.UTF-8 must be installed (scripts/deps)";
  char probe[16];
  snprintf(probe, sizeof probe, "%g", 1.5);
  ASSERT_STREQ(probe, "1,5") << "the locale must really write a decimal comma";

  // These are static because the lambdas below must convert to plain function pointers and so
  // cannot capture anything.
  static Geo3d_Vector v = {0.5, -1.25, 2};
  static double ort[2] = {0.25, -0.5};
  static Geo3d_Ellipse e = {1.5, 2, 0.25, {0.5, 1, 1.5}, {0.125, 0.75}};
  static Geo3d_Circle c = {2.5, {0.5, 1, 1.5}, {0.125, 0.75}};
  static Geo3d_Cuboid b = {{0.5, 1, 1.5}, {2.5, 3, 3.5}};
  struct Case {
    void (*print)();
    const char *text;
  } const cases[] = {
    {[] { Print_Geo3d_Vector(&v); }, "(0.5, -1.25, 2)\n"},
    {[] { Print_Xz_Orientation(ort); }, "(0.25, -0.5)"},
    {[] { Print_Geo3d_Ellipse(&e); },
     "Ellipse: rx: 3, ry: 1.5, alpha: 0.25, center: (0.5, 1, 1.5), orientation: (0.125, 0.75)\n"},
    {[] { Print_Geo3d_Circle(&c); }, "3D circle [ radius: 2.5; center: 0.5, 1, 1.5; orientation: 0.125, 0.75 ]\n"},
    {[] { Print_Geo3d_Cuboid(&b); }, "Cuboid: (0.5, 1, 1.5) -> (2.5, 3, 3.5)\n"},
  };
  for (const Case &k : cases) {
    testing::internal::CaptureStdout();
    k.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), k.text);
  }
}

TEST(SwcNode, FscanLines)
{
  // Only a line with all seven fields counts as a node: blanks, tabs, CR LF and trailing extras
  // are accepted, while comments, blank lines, missing fields, words and ids beyond int give 0.
  struct Case {
    const char *line;
    int expected;
  } const cases[] = {
    {"1 3 1.5 2 3 0.5 -1\n", 1},
    {"   1 3 1.5 2 3 0.5 -1   \n", 1},
    {"1\t3\t1.5\t2\t3\t0.5\t-1\r\n", 1},
    {"1 3 1.5 2 3 0.5 -1 extra 9\n", 1},
    {"# 1 3 1.5 2 3 0.5 -1\n", 0},
    {"  # comment\n", 0},
    {"1 3 1.5 2 3 0.5\n", 0},
    {"\n", 0},
    {"1 3 1.5 x 3 0.5 -1\n", 0},
    {"99999999999 3 1 2 3 0.5 -1\n", 0},
  };
  for (const Case &c : cases) {
    write_text("line.swc", c.line);
    FILE *fp = fopen("line.swc", "r");
    ASSERT_NE(fp, nullptr);
    Swc_Node node;
    Default_Swc_Node(&node);
    EXPECT_EQ(Swc_Node_Fscan(fp, &node), c.expected) << c.line;
    if (c.expected == 1) {
      EXPECT_EQ(node.id, 1);
      EXPECT_EQ(node.type, 3);
      EXPECT_EQ(node.x, 1.5);
      EXPECT_EQ(node.y, 2);
      EXPECT_EQ(node.z, 3);
      EXPECT_EQ(node.d, 0.5);
      EXPECT_EQ(node.parent_id, -1);
    }
    // The end-of-file flag is set only by a read that meets the end, so it takes this second call
    // to raise it.
    EXPECT_EQ(Swc_Node_Fscan(fp, &node), 0) << "end of file";
    EXPECT_TRUE(feof(fp));
    fclose(fp);
  }

  // Fields are stored as they are converted, left to right. With three values present, id, type
  // and x change while y keeps its default 0, so a caller must not rely on the node being
  // untouched after a 0.
  write_text("partial.swc", "7 4 2.5\n");
  FILE *fp = fopen("partial.swc", "r");
  Swc_Node node;
  Default_Swc_Node(&node);
  EXPECT_EQ(Swc_Node_Fscan(fp, &node), 0);
  EXPECT_EQ(node.id, 7) << "fields read stay in the node";
  EXPECT_EQ(node.type, 4);
  EXPECT_EQ(node.x, 2.5);
  EXPECT_EQ(node.y, 0);
  fclose(fp);
}

// A loop that counts while Swc_Node_Fscan is true stops at the end of the file, and at a failed
// read, without counting again: 0 there, feof or ferror telling which.
TEST(SwcNode, FscanEndsAndFailuresAreFalse)
{
  // The second text has no final line end, and its last node must still be counted.
  struct Case {
    const char *text;
    int counted;
  } const cases[] = {
    {"1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n3 3 2 0 0 1 2\n", 3},
    {"1 1 0 0 0 1 -1\n2 3 1 0 0 1 1\n3 3 2 0 0 1 2", 3},
    {"1 1 0 0 0 1 -1\n", 1},
    {"", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    write_text("count.swc", c.text);
    FILE *fp = fopen("count.swc", "r");
    ASSERT_NE(fp, nullptr);
    Swc_Node node;
    int n = 0;
    while (Swc_Node_Fscan(fp, &node)) {
      ++n;
      // Keeps a scan that never turns false from hanging the test.
      ASSERT_LE(n, 10);
    }
    EXPECT_EQ(n, c.counted);
    EXPECT_TRUE(feof(fp));
    EXPECT_EQ(Swc_Node_Fscan(fp, &node), 0) << "again at the end";
    fclose(fp);
  }
  // On Linux a directory opens for reading but every read from it fails, which gives a stream with
  // ferror set rather than feof.
  FILE *dir = fopen(".", "r");
  ASSERT_NE(dir, nullptr);
  Swc_Node node;
  EXPECT_EQ(Swc_Node_Fscan(dir, &node), 0);
  EXPECT_TRUE(ferror(dir));
  fclose(dir);
}

TEST(SwcFile, HeadersCrLfTabsAndExtraColumns)
{
  // Three of the seven lines are nodes. The line starting "3 3 12" has only six fields and is
  // dropped, so the ids read are 1, 2 and 17, and the count 3 differs from the largest id.
  write_text("messy.swc",
             "# ORIGINAL_SOURCE someone\r\n"
             "#id type x y z r parent\r\n"
             "\r\n"
             "1\t1\t10.5\t20\t30\t2.5\t-1\t0.9\r\n"
             "  2 3 11 21 31 1.25 1 extra columns here\r\n"
             "3 3 12 22 32 1\r\n"
             "17 3 13 23 33 1 2\r\n");
  EXPECT_EQ(Swc_File_Record_Number("messy.swc"), 3);
  EXPECT_EQ(Swc_File_Max_Id("messy.swc"), 17);
  int n = -1;
  Swc_Node *nodes = Read_Swc_File("messy.swc", &n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(nodes[0].id, 1);
  EXPECT_EQ(nodes[0].x, 10.5);
  EXPECT_EQ(nodes[0].d, 2.5);
  EXPECT_EQ(nodes[1].parent_id, 1);
  EXPECT_EQ(nodes[1].d, 1.25);
  EXPECT_EQ(nodes[2].id, 17);
  EXPECT_EQ(nodes[2].parent_id, 2);
  free(nodes);

  write_text("none.swc", "# nothing\n");
  // Without any node there is no largest id, and -1 stands for that.
  EXPECT_EQ(Swc_File_Max_Id("none.swc"), -1);
  nodes = Read_Swc_File("none.swc", &n);
  EXPECT_EQ(n, 0);
  free(nodes);
}

// CR, LF and CR LF each end one line; a line longer than 64 KiB is malformed and skipped, whatever
// it holds, while the lines around it are read.
TEST(SwcFile, LineEndsAndOverlongLines)
{
  const std::string nodes[] = {"1 1 0 0 0 1 -1", "2 3 1 0 0 1 1", "3 3 2 0 0 1 2"};
  for (const char *end : {"\r", "\n", "\r\n"}) {
    // The text has five lines: node, comment, node, blank, node. If CR LF were taken as two line
    // ends, the scan below would report extra zeros.
    const std::string text = nodes[0] + end + "# note" + end + nodes[1] + end + end + nodes[2] + end;
    write_text("ends.swc", text.c_str());
    int n = -1;
    Swc_Node *read = Read_Swc_File("ends.swc", &n);
    ASSERT_EQ(n, 3) << "line end " << (end[0] == '\r' ? (end[1] ? "CR LF" : "CR") : "LF");
    EXPECT_EQ(read[2].parent_id, 2);
    free(read);
    EXPECT_EQ(Swc_File_Record_Number("ends.swc"), 3);
    EXPECT_EQ(Swc_File_Max_Id("ends.swc"), 3);

    FILE *fp = fopen("ends.swc", "r");
    Swc_Node node;
    std::vector<int> got;
    // A 0 alone may be a comment or a blank line, so the loop ends only when 0 comes together with
    // end of file.
    for (int r = Swc_Node_Fscan(fp, &node); r != 0 || !feof(fp); r = Swc_Node_Fscan(fp, &node)) {
      ASSERT_FALSE(ferror(fp));
      ASSERT_LT(got.size(), 10u) << "no end";
      got.push_back(r);
    }
    fclose(fp);
    EXPECT_EQ(got, (std::vector<int>{1, 0, 1, 0, 1}));
  }

  // A node line padded past 64 KiB with blanks would scan; it is refused for its length.
  const std::string padded = "9 2 0 0 0 1 -1" + std::string(64 * 1024, ' ');
  const std::string text = nodes[0] + "\n" + padded + "\n" + nodes[1] + "\n";
  write_text("long.swc", text.c_str());
  int n = -1;
  Swc_Node *read = Read_Swc_File("long.swc", &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(read[1].id, 2);
  free(read);
  // Here the line is 14 + 65516 = 65530 characters, just under 65536, and must be read.
  const std::string fits = "9 2 0 0 0 1 -1" + std::string(64 * 1024 - 20, ' ');
  write_text("fits.swc", (fits + "\n").c_str());
  EXPECT_EQ(Swc_File_Record_Number("fits.swc"), 1);
}

TEST(SwcFile, CatShiftsTheSecondFile)
{
  // The largest id is 5, so the second file moves up by 6: id 1 becomes 7 and parent 1 becomes 7,
  // while the root's -1 stays. The comment line is not carried over.
  write_text("five.swc", "1 2 0 0 0 1 -1\n2 2 1 0 0 1 1\n3 2 2 0 0 1 2\n# note\n4 2 3 0 0 1 3\n5 2 4 0 0 1 4\n");
  write_text("three.swc", "1 3 0 1 0 2 -1\n2 3 0 2 0 2 1\n3 3 0 3 0 2 2\n");
  Swc_File_Cat("five.swc", "three.swc", "cat.swc");
  EXPECT_EQ(vq_test::read_file("cat.swc"),
            "1 2 0 0 0 1 -1\n2 2 1 0 0 1 1\n3 2 2 0 0 1 2\n4 2 3 0 0 1 3\n5 2 4 0 0 1 4\n"
            "7 3 0 1 0 2 -1\n8 3 0 2 0 2 7\n9 3 0 3 0 2 8\n");

  // The shift builds up from file to file. The first keeps its ids 1 to 3, the second moves by 4
  // to 5 to 7, and the third by 8 to 9 to 13.
  const char *paths[] = {"three.swc", "three.swc", "five.swc"};
  Swc_File_Cat_M(paths, 3, "catm.swc");
  EXPECT_EQ(vq_test::read_file("catm.swc"),
            "1 3 0 1 0 2 -1\n2 3 0 2 0 2 1\n3 3 0 3 0 2 2\n"
            "5 3 0 1 0 2 -1\n6 3 0 2 0 2 5\n7 3 0 3 0 2 6\n"
            "9 2 0 0 0 1 -1\n10 2 1 0 0 1 9\n11 2 2 0 0 1 10\n12 2 3 0 0 1 11\n13 2 4 0 0 1 12\n");

  // A shifted id beyond the int range would be skipped by every reader: nothing is written.
  write_text("big.swc", "2147483647 2 0 0 0 1 -1\n");
  testing::internal::CaptureStderr();
  Swc_File_Cat("big.swc", "three.swc", "bigcat.swc");
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("leaves the int range"));
  EXPECT_FALSE(std::filesystem::exists("bigcat.swc"));
  // With three.swc first the shift is 4, which pushes 2147483647 out of range in the second file.
  // The old content shows that the output is not truncated before the ids are known to fit.
  write_text("catm.swc", "kept\n");
  const char *big_paths[] = {"three.swc", "big.swc"};
  testing::internal::CaptureStderr();
  Swc_File_Cat_M(big_paths, 2, "catm.swc");
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("leaves the int range"));
  EXPECT_EQ(vq_test::read_file("catm.swc"), "kept\n") << "an existing output is left as it was";

  // The largest id that fits is written; a negative id of the second file may still shift.
  write_text("edge1.swc", "2147483645 2 0 0 0 1 -1\n");
  // The shift is 2147483645 + 1 = 2147483646, so id 1 lands exactly on the int maximum and -7
  // becomes 2147483639.
  write_text("edge2.swc", "1 2 0 0 0 1 -1\n-7 2 0 0 0 1 -1\n");
  Swc_File_Cat("edge1.swc", "edge2.swc", "edge.swc");
  EXPECT_EQ(vq_test::read_file("edge.swc"),
            "2147483645 2 0 0 0 1 -1\n2147483647 2 0 0 0 1 -1\n2147483639 2 0 0 0 1 -1\n");
}

TEST(SwcArray, NormalizeAndSort)
{
  Swc_Node nodes[3];
  const int ids[] = {10, 20, 30}, parents[] = {-1, 10, 20};
  for (int i = 0; i < 3; ++i) {
    Default_Swc_Node(nodes + i);
    nodes[i].id = ids[i];
    nodes[i].parent_id = parents[i];
  }
  // Each node gets its position plus one as id, and parents are translated through the old ids:
  // the parent 20 of the third node becomes 2.
  Swc_Normalize(nodes, 3);
  EXPECT_EQ(nodes[0].id, 1);
  EXPECT_EQ(nodes[1].id, 2);
  EXPECT_EQ(nodes[2].id, 3);
  EXPECT_EQ(nodes[0].parent_id, -1);
  EXPECT_EQ(nodes[1].parent_id, 1);
  EXPECT_EQ(nodes[2].parent_id, 2);

  // Negative, huge and sparse ids; a parent that names no node becomes a root with a warning.
  Swc_Node odd[4];
  const int odd_ids[] = {2147483647, -5, 7, 1000000};
  // Old id 2147483647 is now 1 and old id 7 is now 3, so the second node gets parent 1 and the
  // fourth gets 3. The parent 424242 matches nothing and becomes -1.
  const int odd_parents[] = {-1, 2147483647, 424242, 7};
  for (int i = 0; i < 4; ++i) {
    Default_Swc_Node(odd + i);
    odd[i].id = odd_ids[i];
    odd[i].parent_id = odd_parents[i];
  }
  testing::internal::CaptureStderr();
  Swc_Normalize(odd, 4);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Swc_Normalize: parent id 424242 names no node"), std::string::npos) << err;
  const int want_parent[] = {-1, 1, -1, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(odd[i].id, i + 1);
    EXPECT_EQ(odd[i].parent_id, want_parent[i]) << i;
  }

  Swc_Node sorted[5];
  // The smallest int is written as a difference because 2147483648 does not fit an int. With both
  // extremes present, a comparison that subtracts ids would overflow and sort wrongly.
  const int unsorted[] = {5, -2147483647 - 1, 2147483647, 0, -3};
  for (int i = 0; i < 5; ++i) {
    Default_Swc_Node(sorted + i);
    sorted[i].id = unsorted[i];
  }
  Swc_Sort(sorted, 5);
  const int want[] = {-2147483647 - 1, -3, 0, 5, 2147483647};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sorted[i].id, want[i]);
  }
}

TEST(SwcNode, BallKeepsTheRadiusColumn)
{
  Swc_Node node;
  Default_Swc_Node(&node);
  node.d = 4;
  node.x = 1;
  node.y = 2;
  node.z = 3;
  // A null target asks for a new ball, which the caller must release. With a target given, as
  // below, that same pointer comes back and nothing new is to be freed.
  Geo3d_Ball *ball = Swc_Node_To_Geo3d_Ball(&node, nullptr);
  EXPECT_EQ(ball->r, 4) << "the sixth column is a radius, as every writer puts it";
  EXPECT_EQ(ball->center[0], 1);
  EXPECT_EQ(ball->center[2], 3);
  Geo3d_Ball local;
  EXPECT_EQ(Swc_Node_To_Geo3d_Ball(&node, &local), &local);
  EXPECT_EQ(local.center[1], 2);
  Kill_Geo3d_Ball(ball);

  Geo3d_Ball *fresh = New_Geo3d_Ball();
  EXPECT_EQ(fresh->r, 0);
  EXPECT_EQ(fresh->center[0], 0);
  Delete_Geo3d_Ball(fresh);
  // Killing a null ball must be accepted.
  Kill_Geo3d_Ball(nullptr);
}

// Types 0 to 12 each have a name. On either side of that range the result is null, so callers must
// check before using it as a string.
TEST(SwcNode, ColourNames)
{
  const char *names[] = {"white", "black", "red", "blue", "magenta", "cyan", "yellow", "green", "brown",
                         "olivedrab", "indianred", "lightskyblue", "royalblue"};
  Swc_Node node;
  Default_Swc_Node(&node);
  for (int t = 0; t < 13; ++t) {
    node.type = t;
    EXPECT_STREQ(Swc_Node_Color_Code(&node), names[t]);
  }
  node.type = 13;
  EXPECT_EQ(Swc_Node_Color_Code(&node), nullptr);
  node.type = -1;
  EXPECT_EQ(Swc_Node_Color_Code(&node), nullptr);
}

TEST(SwcFileDeath, MissingFileEndsTheProcess)
{
  // The call ends the process, so it runs in a child, and the message is matched against what that
  // child wrote to stderr.
  EXPECT_EXIT(Swc_File_Record_Number("no-such.swc"), testing::ExitedWithCode(1),
              "Error in Swc_File_Record_Number:\n   Cannot open file no-such.swc");
}

}  // namespace
