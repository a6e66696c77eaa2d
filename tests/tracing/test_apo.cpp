/*
 * Checks the reading and writing of apo lines, the signed distance from points to tree edges, the
 * voxel labelling that must agree with that distance, and the reading of a box out of a raw image
 * file. Apo records go through the print functions into files in the working directory and come
 * back through Read_Apo_File. The labelling test uses Point_Frustum_Cone_Distance as its
 * reference, so it means little unless the frustum cases hold. The raw tests build most of their
 * input byte by byte, then compare voxels or expect a refusal with a message.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "chain_structure.hpp"
#include "image_lib.h"
#include "locale_guard.hpp"
#include "vq_apo.h"
#include "vq_stack_raw.h"
#include "vq_swc_tree.h"

namespace {

using vq_test::file_text;

// Fields not assigned here stay zero because the whole struct is cleared first. volsize 4.18879 is
// 4/3 pi, the volume of a sphere of radius 1, so it agrees with r = 1.0 and a radius derived from
// the volume comes out as 1 again.
Apo_Node sample_apo()
{
  Apo_Node a;
  memset(&a, 0, sizeof a);
  a.no = 7;
  strcpy(a.name, "soma");
  strcpy(a.comment, "first, no");
  a.z = 3.5;
  a.x = 1.25;
  a.y = 2;
  a.maxintensity = 255;
  a.intensity = 100.5;
  a.sdev = 0.125;
  a.volsize = 4.18879;
  a.mass = 12;
  a.r = 1.0;
  strcpy(a.colorr, "200");
  strcpy(a.colorg, "10");
  strcpy(a.colorb, "5");
  // The comma in the comment is left out of the written record below.
  strcpy(a.comment, "first");
  return a;
}

// Runs one of the print functions on a real file and returns the text it wrote. The file must be
// closed before it is read back, since the output may still sit in the stdio buffer. Each call
// overwrites the same file.
std::string printed(void (*print)(FILE *, const Apo_Node *), const Apo_Node &a)
{
  FILE *fp = fopen("apo_print.txt", "w");
  print(fp, &a);
  fclose(fp);
  return file_text("apo_print.txt");
}

TEST(Apo, LinesByteExactInEveryLocale)
{
  const Apo_Node a = sample_apo();
  // The coordinates stand in the order z, x, y here, but x, y, z in the marker line. Numbers carry
  // three decimals, so volsize 4.18879 appears as 4.189.
  const std::string apo = "7,,soma,first,3.500,1.250,2.000,255.000,100.500,0.125,4.189,12.000,,,,200,10,5\n";
  const std::string marker = "1.250,2.000,3.500,1.000,1,,,255,146,0\n";
  EXPECT_EQ(printed(Apo_Node_Fprint, a), apo);
  EXPECT_EQ(printed(Apo_Marker_Fprint, a), marker);
  vq_test::Locale_Guard de("de_DE.utf8");
  if (!de.ok()) {
    GTEST_SKIP() << "no decimal-comma locale on this host";
  }
  // Proves that printf really writes a decimal comma now. Without this the comparisons below could
  // pass simply because the locale had no effect.
  char probe[16];
  snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5");
  EXPECT_EQ(printed(Apo_Node_Fprint, a), apo);
  EXPECT_EQ(printed(Apo_Marker_Fprint, a), marker);
  FILE *fp = fopen("apo_de.apo", "w");
  fputs(apo.c_str(), fp);
  fclose(fp);
  int n = 0;
  // Reading happens with the comma locale still active, so 1.250 must parse as 1.25 and not stop
  // at the point. Both values checked are exact in binary and in three decimals, which allows
  // EXPECT_EQ.
  Apo_Node *back = Read_Apo_File("apo_de.apo", &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(back[0].x, 1.25);
  EXPECT_EQ(back[0].intensity, 100.5);
  free(back);
}

void write_text(const char *path, const std::string &text)
{
  FILE *fp = fopen(path, "w");
  fputs(text.c_str(), fp);
  fclose(fp);
}

// Writes nine lines of which four count: a, b, and the two that end early but after field 12 or
// field 15. The result must hold them in file order with no gaps for the lines passed over.
TEST(Apo, RoundTripAndLineRules)
{
  Apo_Node a = sample_apo();
  Apo_Node b = a;
  b.no = 12;
  // An empty name leaves two commas side by side, which must read as an empty field and not shift
  // the later ones.
  strcpy(b.name, "");
  b.x = -4.0625;
  b.volsize = 33.510321638;  // radius 2
  strcpy(b.colorb, "0");
  FILE *fp = fopen("apo_round.apo", "w");
  Apo_Node_Fprint(fp, &a);
  // Lines that do not count: too few fields, a colour field without the other two, empty.
  fputs("3,,x,y,1,2,3,4,5,6,7\n", fp);
  fputs("4,,x,y,1,2,3,4,5,6,7,8,,,,1,2\n", fp);
  fputs("5,,x,y,1,2,3,4,5,6,7,8,,,,1\n", fp);
  fputs("\n", fp);
  Apo_Node_Fprint(fp, &b);
  // Ends after field 12: counts, no colours.
  fputs("9,,n9,c9,1.5,2.5,3.5,4,5,6,4.18879,8\n", fp);
  // Ends after field 15, before the colours: counts.
  fputs("6,,n6,c6,1,2,3,4,5,6,7,8,,,\n", fp);
  fclose(fp);
  int n = 0;
  Apo_Node *back = Read_Apo_File("apo_round.apo", &n);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(back[3].no, 6);
  EXPECT_EQ(back[3].mass, 8.0);
  EXPECT_STREQ(back[3].colorb, "");
  // back[0] and back[1] are a and b although three unusable lines and an empty one lie between
  // them in the file.
  const Apo_Node *want[2] = {&a, &b};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const Apo_Node &g = back[k];
    const Apo_Node &w = *want[k];
    EXPECT_EQ(g.no, w.no);
    EXPECT_STREQ(g.name, w.name);
    EXPECT_STREQ(g.comment, w.comment);
    const double got[8] = {g.z, g.x, g.y, g.maxintensity, g.intensity, g.sdev, g.volsize, g.mass};
    const double put[8] = {w.z, w.x, w.y, w.maxintensity, w.intensity, w.sdev, w.volsize, w.mass};
    for (int i = 0; i < 8; ++i) {
      // Three written decimals can move a value by half a thousandth, hence the tolerance.
      EXPECT_NEAR(got[i], put[i], 5e-4) << i;
    }
    EXPECT_STREQ(g.colorr, w.colorr);
    EXPECT_STREQ(g.colorg, w.colorg);
    EXPECT_STREQ(g.colorb, w.colorb);
    // The radius is not a field of the line. It is derived from the volume that was read: r =
    // cbrt(3 v / (4 pi)).
    EXPECT_NEAR(g.r, std::cbrt(3.0 * g.volsize / (4.0 * M_PI)), 1e-12);
  }
  // The rounded volumes still give nearly whole radii: 4.189 leads to about 1.00002 and 33.510 to
  // about 1.99999. The third record has the volume with five decimals, so its tolerance is
  // tighter.
  EXPECT_NEAR(back[0].r, 1.0, 1e-4);
  EXPECT_NEAR(back[1].r, 2.0, 1e-4);
  EXPECT_EQ(back[2].no, 9);
  EXPECT_STREQ(back[2].name, "n9");
  EXPECT_EQ(back[2].z, 1.5);
  EXPECT_EQ(back[2].x, 2.5);
  EXPECT_EQ(back[2].mass, 8.0);
  EXPECT_NEAR(back[2].r, 1.0, 1e-5);
  EXPECT_STREQ(back[2].colorr, "");
  free(back);
}

// A name of 60 characters and a colour of 55 are both cut to 49. The rest of an overlong field
// must be dropped and not spill into the next one, which the checks on comment and colorb show.
TEST(Apo, LongTextsAreCut)
{
  const std::string longname(60, 'n');
  const std::string longcolor(55, '7');
  write_text("apo_long.apo", "1,," + longname + ",c,1,2,3,4,5,6,7,8,,,," + longcolor + ",1,2\n");
  int n = 0;
  Apo_Node *back = Read_Apo_File("apo_long.apo", &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(std::string(back[0].name), longname.substr(0, 49));
  EXPECT_EQ(std::string(back[0].colorr), longcolor.substr(0, 49));
  EXPECT_STREQ(back[0].comment, "c");
  EXPECT_STREQ(back[0].colorb, "2");
  free(back);

  write_text("apo_empty.apo", "");
  // An empty file has to set n to 0, overwriting the 1 left by the read above.
  back = Read_Apo_File("apo_empty.apo", &n);
  EXPECT_EQ(n, 0);
  free(back);
}

// Builds a node whose d serves as a radius in the distances below. The type matters only to the
// punctum rules, which pass over type 1.
Swc_Node swc(double x, double y, double z, double d, int type = 3)
{
  Swc_Node n;
  memset(&n, 0, sizeof n);
  n.x = x;
  n.y = y;
  n.z = z;
  n.d = d;
  n.type = type;
  return n;
}

TEST(Apo, FrustumCases)
{
  struct Case {
    const char *name;
    double p[3];
    Swc_Node a, b;
    double s;
    double want;
  };
  // The distance is measured to the surface and is negative inside. Halfway along, the radii 2 and
  // 4 give 3, so a point on the axis has -3 and one 7 away has 4. Past an end the nearest end node
  // counts: (13, 4, 0) is 5 from (10, 0, 0), less radius 4, giving 1. For coincident nodes the
  // larger radius is used, whichever node has it: 6 - 5 = 1 and 1 - 3 = -2.
  const std::vector<Case> cases = {
      {"on the axis halfway", {5, 0, 0}, swc(0, 0, 0, 2), swc(10, 0, 0, 4), 1, -3},
      {"beside the axis halfway", {5, 7, 0}, swc(0, 0, 0, 2), swc(10, 0, 0, 4), 1, 4},
      {"beyond the parent", {13, 4, 0}, swc(0, 0, 0, 2), swc(10, 0, 0, 4), 1, 1},
      {"before the node", {-3, 0, 4}, swc(0, 0, 0, 2), swc(10, 0, 0, 4), 1, 3},
      {"z scaled", {0, 0, 2}, swc(0, 0, 0, 1), swc(0, 0, 10, 1), 3, -1},
      {"coincident nodes", {0, 6, 0}, swc(0, 0, 0, 2), swc(0, 0, 0, 5), 1, 1},
      {"coincident nodes, inside", {0, 0, 1}, swc(0, 0, 0, 3), swc(0, 0, 0, 1), 1, -2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const double d = Point_Frustum_Cone_Distance(c.p[0], c.p[1], c.p[2], &c.a, &c.b, c.s);
    EXPECT_NEAR(d, c.want, 1e-12);
  }
}

// The labelled voxels are exactly those whose centre tests inside, whatever part of the stack the
// edge lies in and whatever the scale; not-a-number radii label nothing.
TEST(Apo, LabelEqualsEveryVoxelTest)
{
  struct Case {
    const char *name;
    Swc_Node a, b;
    double s;
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {"negative z scale", swc(4, 5, 3, 2), swc(12, 9, 6, 3), -2.0},
      {"zero z scale", swc(4, 5, 30, 2), swc(12, 9, -7, 3), 0.0},
      {"small z scale", swc(2, 3, 1, 2.5), swc(9, 9, 5, 2), 0.25},
      {"past the far corner", swc(14, 12, 8, 3), swc(30, 30, 20, 4), 1.0},
      {"before the origin", swc(-9, -8, -5, 3), swc(1, 1, 0, 2.5), 1.0},
      {"radii not numbers", swc(4, 5, 3, nan), swc(12, 9, 6, nan), 1.0},
      {"position not a number", swc(nan, 5, 3, 2), swc(12, 9, 6, 3), 1.0},
  };
  // The three sizes differ, so swapped axes or a wrong stride would put labels on other voxels.
  const int w = 16, h = 13, d = 9;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stack *st = Make_Stack(GREY16, w, h, d);
    memset(st->array, 0, static_cast<size_t>(w * h * d) * 2);
    // The label 300 does not fit in one byte, so a write of only the low byte would be noticed.
    Label_Swc_Seg_In_Stack(st, &c.a, &c.b, c.s, 300);
    int wrong = 0, inside = 0;
    for (int z = 0; z < d; ++z) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // The comparison is strict: a voxel centre lying exactly on the surface stays
          // unlabelled.
          const bool in = Point_Frustum_Cone_Distance(x, y, z, &c.a, &c.b, c.s) < 0.0;
          uint16_t v;
          // Voxels are two bytes each, stored with x fastest, then y, then z. Voxel (1, 2, 1) has
          // index (1 * 13 + 2) * 16 + 1 = 241 and starts at byte 482.
          memcpy(&v, st->array + 2 * (static_cast<size_t>(z * h + y) * w + x), 2);
          inside += in;
          // Counts a voxel whose label disagrees with the test, and also one holding a value other
          // than 0 or 300.
          wrong += (v == 300) != in || (v != 300 && v != 0);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // Keeps the comparison from passing on an edge that covers no voxel at all. The two cases with
    // not-a-number input are exempt.
    if (!std::isnan(c.a.d) && !std::isnan(c.a.x)) {
      EXPECT_GT(inside, 0);
    }
    Kill_Stack(st);
  }
}

// A virtual root, a root node, and a chain of children below it.
Swc_Tree *path_tree(const std::vector<Swc_Node> &nodes, std::vector<Swc_Tree_Node *> *out)
{
  Swc_Tree *tree = New_Swc_Tree();
  tree->root = Make_Virtual_Swc_Tree_Node();
  Swc_Tree_Node *parent = tree->root;
  for (const Swc_Node &n : nodes) {
    Swc_Tree_Node *tn = New_Swc_Tree_Node();
    tn->node = n;
    Swc_Tree_Node_Add_Child(parent, tn);
    out->push_back(tn);
    parent = tn;
  }
  return tree;
}

TEST(Apo, PointAndPunctaToTree)
{
  std::vector<Swc_Tree_Node *> tn;
  // The only node has the virtual root as parent, so there is no edge to measure. ref starts
  // non-null to show that the call resets it to null.
  Swc_Tree *one = path_tree({swc(0, 0, 0, 3)}, &tn);
  Swc_Tree_Node *ref = tn[0];
  EXPECT_EQ(Point_Tree_Distance(0, 0, 0, one, 1.0, &ref), DBL_MAX);
  EXPECT_EQ(ref, nullptr);
  Kill_Swc_Tree(one);

  tn.clear();
  // Edges: 1-0 along x (radius 1 .. 1), 2-1 up in z (type 1 at node 2), 3-2 along x again.
  Swc_Tree *tree = path_tree({swc(0, 0, 0, 1), swc(10, 0, 0, 1), swc(10, 0, 10, 2, 1), swc(20, 0, 10, 1)}, &tn);
  ref = nullptr;
  // ref receives the child end of the nearest edge. Here the axis is 3 away and the radius is 1.
  EXPECT_NEAR(Point_Tree_Distance(5, 3, 0, tree, 1.0, &ref), 2.0, 1e-12);
  EXPECT_EQ(ref, tn[1]);
  // Halfway up edge 2-1 the radius is 1.5 and the axis is 2 away. The plain distance does use this
  // edge, although its child has type 1.
  EXPECT_NEAR(Point_Tree_Distance(12, 0, 5, tree, 1.0, &ref), 2.0 - 1.5, 1e-12);
  EXPECT_EQ(ref, tn[2]);
  // Punctum rules: z scale from the pixel sizes, type 1 passed over, mask limit.
  // Edge 2-1 is passed over; on edge 3-2 the foot is at t 0.8: 5 from the axis, radius 1.8 there.
  EXPECT_NEAR(Puncta_Tree_Distance(12, 0, 5, 1.0, tree, 1.0, 1.0, 0, 0.0, &ref), 5.0 - 1.8, 1e-12);
  EXPECT_EQ(ref, tn[3]);
  // With z scale 0.5, the point (5, 3, 4) is 3 - 1 = 2 from edge 1-0 in xy and 2 more in z.
  const double d_scaled = Puncta_Tree_Distance(5, 3, 4, 1.0, tree, 1.0, 2.0, 0, 0.0, &ref);
  EXPECT_NEAR(d_scaled, std::sqrt(9.0 + 4.0) - 1.0, 1e-12);
  EXPECT_EQ(ref, tn[1]);
  // With the mask on, d_scaled is about 2.61. It lies above the limit 1 x 1 + 1 = 2 and is
  // refused, but below the limit 3 of the next call.
  EXPECT_EQ(Puncta_Tree_Distance(5, 3, 4, 1.0, tree, 1.0, 2.0, 1, 1.0, &ref), DBL_MAX);
  EXPECT_NEAR(Puncta_Tree_Distance(5, 3, 4, 1.0, tree, 1.0, 2.0, 1, 2.0, &ref), d_scaled, 1e-12);
  // (5, 3, 0) lies 2 from edge 1-0: at the mask limit 1 x 1 + 1 it does not count, just above it does.
  EXPECT_EQ(Puncta_Tree_Distance(5, 3, 0, 1.0, tree, 1.0, 1.0, 1, 1.0, &ref), DBL_MAX);
  EXPECT_EQ(Puncta_Tree_Distance(5, 3, 0, 1.0, tree, 1.0, 1.0, 1, 1.0 + 1e-9, &ref), 2.0);
  // Even with the mask off, a punctum this far from the tree belongs to no edge.
  EXPECT_EQ(Puncta_Tree_Distance(5000, 0, 0, 1.0, tree, 1.0, 1.0, 0, 0.0, &ref), DBL_MAX);
  Kill_Swc_Tree(tree);
}

// A raw file with 2-byte sizes (voxels from byte 35), as older writers made it.
void write_raw16(const char *path, int kind, const int *sizes, const std::vector<unsigned char> &voxels)
{
  FILE *fp = fopen(path, "wb");
  fwrite("raw_image_stack_by_kwarm", 1, 24, fp);
  fputc('L', fp);
  const int16_t k = static_cast<int16_t>(kind);
  fwrite(&k, 2, 1, fp);
  for (int i = 0; i < 4; ++i) {
    const uint16_t s = static_cast<uint16_t>(sizes[i]);
    fwrite(&s, 2, 1, fp);
  }
  fwrite(voxels.data(), 1, voxels.size(), fp);
  fclose(fp);
}

TEST(Apo, PartRawRefusals)
{
  const int sizes[4] = {5, 4, 3, 2};
  std::vector<unsigned char> vox(5 * 4 * 3 * 2);
  for (size_t i = 0; i < vox.size(); ++i) {
    // 7 is odd, so i * 7 modulo 256 differs for all 120 voxels and a shifted read cannot match by
    // chance.
    vox[i] = static_cast<unsigned char>(i * 7);
  }
  write_raw16("part16.raw", 1, sizes, vox);
  struct Case {
    const char *name;
    // Both ends of each range are included: 0 to 4 covers the width of 5, and a right end of 5 is
    // already outside. Channels count from 1.
    int box[6];
    int channel;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"whole channel 2", {0, 4, 0, 3, 0, 2}, 2, true},
      {"channel 0", {0, 4, 0, 3, 0, 2}, 0, false},
      {"channel c + 1", {0, 4, 0, 3, 0, 2}, 3, false},
      {"right past width", {1, 5, 0, 3, 0, 2}, 1, false},
      {"down past height", {0, 1, 2, 4, 0, 0}, 1, false},
      {"zdown past depth", {0, 1, 0, 1, 1, 3}, 1, false},
      {"negative left", {-1, 1, 0, 1, 0, 0}, 1, false},
      {"reversed box", {3, 2, 0, 1, 0, 0}, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    Stack *s = Read_Part_Raw_Stack("part16.raw", c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5], c.channel);
    const std::string out = testing::internal::GetCapturedStdout();
    // The sizes are printed for refused requests too, since the header is read before the box and
    // channel are judged.
    EXPECT_NE(out.find("x:5 y:4 z:3 c:2 sizepixel:1\n"), std::string::npos) << out;
    EXPECT_EQ(s != nullptr, c.ok);
    if (!c.ok) {
      EXPECT_NE(out.find("Read_Part_Raw_Stack: "), std::string::npos) << out;
    } else {
      ASSERT_EQ(s->width * s->height * s->depth, 60);
      // One channel takes 5 * 4 * 3 = 60 bytes, so channel 2 begins at byte 60 of the voxels. The
      // size was asserted first, which keeps memcmp inside the array.
      EXPECT_EQ(memcmp(s->array, vox.data() + 60, 60), 0);
    }
    if (s != nullptr) {
      Kill_Stack(s);
    }
  }
  const std::string dir = VQ_TEST_DATA_DIR;
  for (const char *name : {"raw-magic-wrong.raw", "raw-part-data-cut.raw", "raw-part-header-cut.raw"}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStdout();
    Stack *s = Read_Part_Raw_Stack((dir + "/" + name).c_str(), 0, 0, 0, 0, 0, 0, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s, nullptr);
    EXPECT_NE(out.find("Read_Part_Raw_Stack: "), std::string::npos) << out;
  }
}

// A sparse file of two 70000 x 40000 planes: the voxels read lie past 2 GB and past 4 GB.
TEST(Apo, PartRawOffsetsPastFourGigabytes)
{
  const char *path = "part_sparse.raw";
  FILE *fp = fopen(path, "wb");
  ASSERT_NE(fp, nullptr);
  fwrite("raw_image_stack_by_kwarm", 1, 24, fp);
  fputc('L', fp);
  const int16_t kind = GREY;
  fwrite(&kind, 2, 1, fp);
  // 70000 does not fit in 16 bits, so this file uses 4-byte sizes, and its voxels start at byte 24
  // + 1 + 2 + 16 = 43.
  const int32_t sizes[4] = {70000, 40000, 1, 2};
  fwrite(sizes, 4, 4, fp);
  const uint64_t plane = 70000ull * 40000ull;
  // Index of the last but one voxel of a plane: 2799999998 of 2800000000. In channel 1 it lies
  // past 2^31 bytes, in channel 2 at about 5.6e9, past 2^32.
  const uint64_t corner = 39999ull * 70000ull + 69998ull;
  const unsigned char marks[2][2] = {{0x11, 0x22}, {0x5a, 0x77}};
  for (int c = 0; c < 2; ++c) {
    // Seeking past the end and writing there leaves a hole, so the file has its full length but
    // needs few disk blocks. The two marks end exactly at the end of a plane, which gives the size
    // checked below.
    ASSERT_EQ(fseeko(fp, static_cast<off_t>(43 + c * plane + corner), SEEK_SET), 0);
    fwrite(marks[c], 1, 2, fp);
  }
  fclose(fp);
  struct stat st;
  ASSERT_EQ(stat(path, &st), 0);
  ASSERT_EQ(static_cast<uint64_t>(st.st_size), 43 + 2 * plane);
  // st_blocks counts units of 512 bytes. More than 16 MiB in use means the holes were really
  // allocated, so the file is removed before the skip leaves the test.
  if (static_cast<uint64_t>(st.st_blocks) * 512 > (1u << 24)) {
    remove(path);
    GTEST_SKIP() << "the file system stores no holes";
  }
  struct Case {
    int box[6];
    int channel;
    const unsigned char *want;  // null: refused
  };
  const std::vector<Case> cases = {
      {{69998, 69999, 39999, 39999, 0, 0}, 1, marks[0]},
      {{69998, 69999, 39999, 39999, 0, 0}, 2, marks[1]},
      {{69998, 70000, 39999, 39999, 0, 0}, 2, nullptr},
      {{69998, 69999, 39999, 40000, 0, 0}, 1, nullptr},
      {{69998, 69999, 39999, 39999, 0, 0}, 3, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.channel);
    testing::internal::CaptureStdout();
    Stack *s = Read_Part_Raw_Stack(path, c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5], c.channel);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("x:70000 y:40000 z:1 c:2 sizepixel:1\n"), std::string::npos) << out;
    if (c.want == nullptr) {
      EXPECT_EQ(s, nullptr);
      EXPECT_NE(out.find("Read_Part_Raw_Stack: "), std::string::npos) << out;
      continue;
    }
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->width * s->height * s->depth, 2);
    EXPECT_EQ(s->array[0], c.want[0]);
    EXPECT_EQ(s->array[1], c.want[1]);
    Kill_Stack(s);
  }
  remove(path);
}

}  // namespace
