// Frustum distances, SWC edge masks and partial raw reads against numpy (tracing/ref_apo.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "reference.hpp"
#include "vq_apo.h"
#include "vq_stack_raw.h"

namespace {

// Starts from a zeroed node, so the fields that are not arguments read as zero.
Swc_Node swc(double x, double y, double z, double d)
{
  Swc_Node n;
  memset(&n, 0, sizeof n);
  n.x = x;
  n.y = y;
  n.z = z;
  n.d = d;
  return n;
}

// Each case adds twelve doubles to one batch and its library result to mine, so a single Python
// run answers all 400. The seed is fixed, and the results are matched by position only.
TEST(ApoReference, FrustumDistanceMatchesNumpy)
{
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> pos(-10, 10), rad(0.1, 5), sc(0.3, 3);
  std::vector<double> rec;
  std::vector<double> mine, tol;
  for (int i = 0; i < 400; ++i) {
    const double p[3] = {pos(rng), pos(rng), pos(rng)};
    Swc_Node a = swc(pos(rng), pos(rng), pos(rng), rad(rng));
    // Every 25th case puts both centres at one point with separate radii, so the axis has length
    // zero. These indices end in 0 or 5 and so never meet the i % 10 == 1 branch below.
    Swc_Node b = i % 25 == 0 ? swc(a.x, a.y, a.z, rad(rng)) : swc(pos(rng), pos(rng), pos(rng), rad(rng));
    if (i % 10 == 1) {
      // On the axis between the two centres.
      const double t = (i % 7) / 6.0;
      // The second centre is the first plus (4, -2, 1), and the point lies at fraction t of that
      // step. Both ends occur: i = 21 gives t = 0, the first centre, and i = 41 gives t = 1, the
      // second.
      b = swc(a.x + 4, a.y - 2, a.z + 1, rad(rng));
      const double q[3] = {a.x + 4 * t, a.y - 2 * t, a.z + t};
      memcpy(const_cast<double *>(p), q, sizeof q);
    }
    const double s = i % 3 == 0 ? 1.0 : sc(rng);
    // Record layout: the point, then x, y, z, d of each node, then the scale. The script reads by
    // position, so a change of order must be made there too.
    const double r[12] = {p[0], p[1], p[2], a.x, a.y, a.z, a.d, b.x, b.y, b.z, b.d, s};
    rec.insert(rec.end(), r, r + 12);
    mine.push_back(Point_Frustum_Cone_Distance(p[0], p[1], p[2], &a, &b, s));
    // On the axis the distance to it is the root of a difference that cancels to rounding: about
    // sqrt(eps) of the distance to the node.
    tol.push_back(i % 10 == 1 ? 1e-6 : 1e-9);
  }
  ASSERT_TRUE(vq_test::write_file("frustum_in.bin", rec.data(), rec.size() * sizeof(double)));
  ASSERT_EQ(vq_test::run_python("tracing/ref_apo.py", {"frustum", "frustum_in.bin", "frustum_out.bin"}), 0);
  const std::string out = vq_test::read_file("frustum_out.bin");
  // One double per case is expected; this must hold before the loop copies from out by offset.
  ASSERT_EQ(out.size(), mine.size() * sizeof(double));
  for (size_t i = 0; i < mine.size(); ++i) {
    double want;
    memcpy(&want, out.data() + i * sizeof(double), sizeof want);
    // The bound is absolute near zero and relative for large distances: with tol 1e-9 a distance
    // of 9 may differ by 1e-8.
    EXPECT_NEAR(mine[i], want, tol[i] * (1 + std::fabs(want))) << i;
  }
}

// Labels one segment in an empty stack and compares every voxel with the mask numpy computes for
// the same two nodes and scale.
TEST(ApoReference, LabelMatchesNumpyMask)
{
  struct Case {
    Swc_Node a, b;
    double s;
  };
  // The third case has coinciding centres with different d; the fourth has centres outside the
  // stack, at x = -5 and at y = 30 with a height of 22, so the labelling has to be cut at the
  // borders.
  const std::vector<Case> cases = {
      {swc(3, 4, 2, 2), swc(20, 12, 8, 4.5), 1.0},
      {swc(25, 2, 9, 1.5), swc(4, 18, 1, 3), 2.0},
      {swc(12, 10, 5, 6), swc(12, 10, 5, 3), 0.5},
      {swc(-5, 3, 3, 4), swc(10, 30, 4, 2), 1.0},
  };
  const int w = 28, h = 22, d = 11;
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    const Case &c = cases[k];
    Stack *s = Make_Stack(GREY, w, h, d);
    // Voxels outside the segment must hold something other than the label 9, or they would count
    // as labelled below.
    memset(s->array, 0, static_cast<size_t>(w * h * d));
    Label_Swc_Seg_In_Stack(s, &c.a, &c.b, c.s, 9);
    const double rec[12] = {double(w), double(h), double(d), c.a.x, c.a.y, c.a.z, c.a.d,
                            c.b.x, c.b.y, c.b.z, c.b.d, c.s};
    ASSERT_TRUE(vq_test::write_file("label_in.bin", rec, sizeof rec));
    // The file names are the same for each case, so a failed run has to stop here, before the
    // previous case's mask is read.
    ASSERT_EQ(vq_test::run_python("tracing/ref_apo.py", {"label", "label_in.bin", "label_out.bin"}), 0);
    const std::string mask = vq_test::read_file("label_out.bin");
    ASSERT_EQ(mask.size(), static_cast<size_t>(w * h * d));
    // wrong counts disagreement both ways, missed voxels and extra ones. inside must be positive
    // because an empty mask would agree with a stack left unlabelled.
    int inside = 0, wrong = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
      inside += mask[i] != 0;
      wrong += (s->array[i] == 9) != (mask[i] != 0);
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(wrong, 0);
    Kill_Stack(s);
  }
}

// Writes a 35-byte header, 24 bytes of magic without a terminator, the letter L, a 2-byte kind and
// four 2-byte sizes, then the voxels as given. Numbers go out in the host's byte order.
void write_raw16(const char *path, int kind, const int *sizes, const std::vector<unsigned char> &voxels)
{
  FILE *fp = fopen(path, "wb");
  fwrite("raw_image_stack_by_kwarm", 1, 24, fp);
  fputc('L', fp);
  const int16_t k = static_cast<int16_t>(kind);
  fwrite(&k, 2, 1, fp);
  for (int i = 0; i < 4; ++i) {
    const uint16_t v = static_cast<uint16_t>(sizes[i]);
    fwrite(&v, 2, 1, fp);
  }
  fwrite(voxels.data(), 1, voxels.size(), fp);
  fclose(fp);
}

TEST(ApoReference, PartRawBoxesMatchNumpySlices)
{
  std::mt19937 rng(8);
  // Files of the raw writer (int32 sizes, one channel) in every kind, and 2-byte-size files with
  // several channels.
  const int kinds[4] = {GREY, GREY16, FLOAT32, FLOAT64};
  std::vector<std::pair<std::string, int>> files;  // path, channels
  for (int kind : kinds) {
    Stack *s = Make_Stack(kind, 9, 7, 5);
    // kind also serves as the number of bytes per voxel, so 315 voxels of FLOAT64 fill 2520 bytes.
    for (size_t i = 0; i < static_cast<size_t>(9 * 7 * 5 * kind); ++i) {
      s->array[i] = static_cast<vq_uint8>(rng());
    }
    if (kind >= FLOAT32) {
      // Keep floats finite so that the comparison is of plain bytes only.
      for (size_t i = 0; i < static_cast<size_t>(9 * 7 * 5); ++i) {
        // Multiples of 1/8 below 125 are exact in float as well as in double.
        const double v = static_cast<double>(rng() % 1000) / 8.0;
        if (kind == FLOAT32) {
          const float f = static_cast<float>(v);
          memcpy(s->array + i * 4, &f, 4);
        } else {
          memcpy(s->array + i * 8, &v, 8);
        }
      }
    }
    const std::string path = "written" + std::to_string(kind) + ".raw";
    Write_Raw_Stack(path.c_str(), s);
    Kill_Stack(s);
    files.emplace_back(path, 1);
  }
  const int sizes[4] = {8, 6, 4, 3};
  std::vector<unsigned char> vox(8 * 6 * 4 * 3 * 2);
  for (auto &v : vox) {
    v = static_cast<unsigned char>(rng());
  }
  write_raw16("short16.raw", GREY16, sizes, vox);
  files.emplace_back("short16.raw", 3);

  for (const auto &f : files) {
    const int dims[3] = {f.first == "short16.raw" ? 8 : 9, f.first == "short16.raw" ? 6 : 7,
                         f.first == "short16.raw" ? 4 : 5};
    for (int round = 0; round < 3; ++round) {
      int lo[3], hi[3];
      for (int a = 0; a < 3; ++a) {
        // Bounds are inclusive at both ends, so equal draws give a box one voxel thick along that
        // axis.
        std::uniform_int_distribution<int> u(0, dims[a] - 1);
        lo[a] = u(rng);
        hi[a] = u(rng);
        if (lo[a] > hi[a]) std::swap(lo[a], hi[a]);
        // The first round reads the whole image; its draws are made all the same and then
        // replaced.
        if (round == 0) {
          lo[a] = 0;
          hi[a] = dims[a] - 1;
        }
      }
      // Channels count from 1. The three-channel file gets 1, 2 and 3 over the rounds, the others
      // get 1 each time.
      const int channel = 1 + round % f.second;
      SCOPED_TRACE(f.first + " round " + std::to_string(round));
      // The reader reports its box on stdout, and that text is checked too, so the capture must
      // enclose just this call.
      testing::internal::CaptureStdout();
      Stack *s = Read_Part_Raw_Stack(f.first.c_str(), lo[0], hi[0], lo[1], hi[1], lo[2], hi[2], channel);
      const std::string printed = testing::internal::GetCapturedStdout();
      char box[128];
      snprintf(box, sizeof box, "%d %d %d %d %d %d\n", lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
      EXPECT_NE(printed.find(box), std::string::npos) << printed;
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->width, hi[0] - lo[0] + 1);
      EXPECT_EQ(s->height, hi[1] - lo[1] + 1);
      EXPECT_EQ(s->depth, hi[2] - lo[2] + 1);
      std::vector<std::string> args = {"box", f.first, "box.bin"};
      // The script takes low and high bound per axis in x, y, z order, then the channel.
      for (int a = 0; a < 3; ++a) {
        args.push_back(std::to_string(lo[a]));
        args.push_back(std::to_string(hi[a]));
      }
      args.push_back(std::to_string(channel));
      ASSERT_EQ(vq_test::run_python("tracing/ref_apo.py", args), 0);
      const std::string want = vq_test::read_file("box.bin");
      const size_t bytes = static_cast<size_t>(s->width) * s->height * s->depth * s->kind;
      ASSERT_EQ(want.size(), bytes);
      EXPECT_EQ(memcmp(s->array, want.data(), bytes), 0);
      Kill_Stack(s);
    }
  }
}

}  // namespace
