// Hole filling, boundaries, majority filters, removal of small and isolated objects, the
// volume-to-surface ratio, dilation along z, region expansion and plane interpolation, against
// plain flood fills, neighbour counts and distance searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "image_lib.h"
#include "naive_morph.hpp"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_image_code.h"
#include "vq_imatrix.h"
#include "vq_stack_bwmorph.h"
#include "vq_stack_lib.h"

namespace {

using vq_test::Naive_Element;
using vq_test::Naive_Grid;
using vq_test::Stack_Ptr;

// Adds two guards to the pool check of the base class. The connection setting is shared library
// state, so it is put back to 0/0 on both sides of each test, and the structuring element count
// must end where it began.
class BwmorphFillTest : public vq_test::Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    vq_test::Pool_Balanced_Test::SetUp();
    Set_Connection(0, 0);
    elements_ = Se_Usage();
  }
  void TearDown() override
  {
    // Undoes what a test leaves behind: the filling test, for one, ends with the setting at 1/0,
    // and a failed ASSERT returns from the body early.
    Set_Connection(0, 0);
    // Compared after the test body has returned, when its local stacks are gone. A higher count
    // means a library call kept a structuring element it had made.
    EXPECT_EQ(elements_, Se_Usage());
    vq_test::Pool_Balanced_Test::TearDown();
  }

 private:
  int elements_ = 0;
};

// Random volume that depends only on its arguments, so a failure can be repeated from its seed.
// Any kind other than GREY is written through uint16_t, which limits callers to GREY and GREY16.
Stack_Ptr noise(int w, int h, int d, double density, uint32_t seed, int kind = GREY)
{
  Stack_Ptr s(Make_Stack(kind, w, h, d));
  std::mt19937 rng(seed);
  std::bernoulli_distribution on(density);
  for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
    if (kind == GREY) {
      s->array[i] = on(rng);
    } else {
      // 700 does not fit in a byte (its low byte is 188), so an operation that handled 16-bit
      // voxels as bytes would show up in the comparison.
      vq_test::voxels<uint16_t>(s.get())[i] = on(rng) ? 700 : 0;
    }
  }
  return s;
}

// Takes one byte per voxel, which is the whole content of a GREY stack. For a wider kind it is
// just the first voxel_count bytes of the array.
std::vector<uint8_t> bytes(const Stack *s) { return {s->array, s->array + vq_test::voxel_count(s)}; }

testing::AssertionResult same_voxels(const std::vector<uint8_t> &expected, const Stack *s)
{
  // The comparison below gets a bare pointer with the dimensions of s, so a vector of another
  // length has to be turned away first or it would be read past its end.
  if (expected.size() != vq_test::voxel_count(s)) {
    return testing::AssertionFailure() << "size differs";
  }
  return vq_test::volumes_equal(expected.data(), s->array, s->width, s->height, s->depth);
}

// Zero voxels not reached from the faces through zeros (conn; 4 and 8 plane by plane).
std::vector<bool> naive_holes(const Stack *s, int conn, const std::function<bool(long)> &zero)
{
  const long w = s->width, h = s->height, d = s->depth;
  // With 4 and 8 no step changes z, so each plane is flooded by itself.
  const bool plane = conn == 4 || conn == 8;
  const vq_test::Naive_Volume g{w, h, d};
  std::vector<long> sources;
  for (long z = 0; z < d; ++z) {
    for (long y = 0; y < h; ++y) {
      for (long x = 0; x < w; ++x) {
        // The first and last plane count as faces only for the 3D connectivities. In the
        // plane-wise case every zero pixel of those two planes would otherwise become a source,
        // and no hole could be found there.
        const bool face = x == 0 || y == 0 || x == w - 1 || y == h - 1 || (!plane && (z == 0 || z == d - 1));
        if (face && zero(g.index(x, y, z))) {
          sources.push_back(g.index(x, y, z));
        }
      }
    }
  }
  // Levels start at 1 for the sources and rise by one per step; 0 marks a voxel the flood did not
  // reach.
  const std::vector<long> level = vq_test::naive_levels(g, conn, sources, zero);
  std::vector<bool> hole(static_cast<size_t>(w * h * d));
  for (size_t i = 0; i < hole.size(); ++i) {
    // Level 0 alone is not enough, since nonzero voxels are not entered by the flood and have it
    // too.
    hole[i] = zero(static_cast<long>(i)) && level[i] == 0;
  }
  return hole;
}

TEST_F(BwmorphFillTest, HollowCubeIsFilledOpenOneIsNot)
{
  Stack_Ptr s(Make_Stack(GREY, 7, 7, 7));
  memset(s->array, 0, 343);
  for (int z = 1; z <= 5; ++z) {
    for (int y = 1; y <= 5; ++y) {
      for (int x = 1; x <= 5; ++x) {
        const bool shell = x == 1 || x == 5 || y == 1 || y == 5 || z == 1 || z == 5;
        // The face at x == 1 holds 3 and the rest of the shell 1, so the comparison also shows
        // that filling leaves existing foreground values as they were instead of making the result
        // binary.
        s->array[x + 7 * (y + 7 * z)] = shell ? (x == 1 ? 3 : 1) : 0;
      }
    }
  }
  std::vector<uint8_t> expected = bytes(s.get());
  for (int z = 2; z <= 4; ++z) {
    for (int y = 2; y <= 4; ++y) {
      for (int x = 2; x <= 4; ++x) {
        // The cavity is the 3 x 3 x 3 block inside the shell, 27 voxels, and takes the fill value
        // 9 passed below.
        expected[x + 7 * (y + 7 * z)] = 9;
      }
    }
  }
  Stack_Ptr filled(Stack_Fillhole(s.get(), nullptr, 9));
  EXPECT_TRUE(same_voxels(expected, filled.get()));

  // A cavity opened to a face through a tunnel is not a hole.
  for (int x = 5; x < 7; ++x) {
    // Clears the shell voxel (5, 3, 3); (6, 3, 3) is already zero and lies on the face x == 6. The
    // cavity now joins the outside even through 6-connected steps.
    s->array[x + 7 * (3 + 7 * 3)] = 0;
  }
  Stack_Ptr open(Stack_Fillhole(s.get(), nullptr, 9));
  EXPECT_TRUE(same_voxels(bytes(s.get()), open.get()));
}

TEST_F(BwmorphFillTest, FillholeMatchesFloodFillInEverySetting)
{
  struct Case {
    int chkcon, con2d, conn;  // the setting and the connectivity of the background it means
  } cases[] = {{0, 0, 26}, {1, 0, 6}, {1, 1, 4}, {0, 1, 8}};
  for (const Case &c : cases) {
    for (int kind : {GREY, GREY16}) {
      SCOPED_TRACE("setting " + std::to_string(c.chkcon) + "/" + std::to_string(c.con2d) + ", kind " +
                   std::to_string(kind));
      Stack_Ptr in = noise(14, 12, 8, 0.55, 40 + c.conn + kind, kind);
      // Stack_Fillhole has no connectivity argument and takes it from the shared setting, so the
      // setting is changed just around the call.
      Set_Connection(c.chkcon, c.con2d);
      Stack_Ptr out(Stack_Fillhole(in.get(), nullptr, 5));
      Set_Connection(0, 0);
      const auto value = [&](long i) -> long {
        return kind == GREY ? in->array[i] : vq_test::voxels<uint16_t>(in.get())[i];
      };
      const std::vector<bool> hole = naive_holes(in.get(), c.conn, [&](long i) { return value(i) == 0; });
      for (size_t i = 0; i < hole.size(); ++i) {
        const long got = kind == GREY ? out->array[i] : vq_test::voxels<uint16_t>(out.get())[i];
        // Foreground keeps its own value, 700 in the 16-bit case, and holes read 5. A zero voxel
        // joined to the outside stays 0.
        ASSERT_EQ(hole[i] ? 5 : value(static_cast<long>(i)), got) << "voxel " << i;
      }
    }
  }
  // The plane-wise form sets and restores the setting.
  Set_Connection(1, 0);
  Stack_Ptr in = noise(14, 12, 8, 0.55, 77);
  // Called while the setting is 1/0, which by the table above means a 6-connected background. The
  // two checks that follow show that the caller's setting survives the call.
  Stack_Ptr out(Stack_Fill_2dhole(in.get(), nullptr, 1, 0));
  EXPECT_EQ(1, Get_Chkcon());
  EXPECT_EQ(0, Get_Con2d());
  // The background expected here is 8-connected plane by plane, the meaning of 0/1 in the table,
  // so the result must not depend on the 1/0 that was in force.
  const std::vector<bool> hole = naive_holes(in.get(), 8, [&](long i) { return in->array[i] == 0; });
  for (size_t i = 0; i < hole.size(); ++i) {
    ASSERT_EQ(hole[i] ? 1 : in->array[i], out->array[i]) << "voxel " << i;
  }
}

TEST_F(BwmorphFillTest, FillHoleNMatchesFloodFill)
{
  for (int conn : {4, 6, 8, 18, 26}) {
    for (int kind : {GREY, GREY16}) {
      SCOPED_TRACE("conn " + std::to_string(conn) + ", kind " + std::to_string(kind));
      // The seed mixes in connectivity and kind, so each combination runs on a different volume.
      Stack_Ptr in = noise(13, 11, 9, 0.5, 60 + conn + kind, kind);
      const auto nonzero = [&](long i) {
        return kind == GREY ? in->array[i] != 0 : vq_test::voxels<uint16_t>(in.get())[i] != 0;
      };
      const std::vector<bool> hole = naive_holes(in.get(), conn, [&](long i) { return !nonzero(i); });
      Stack_Ptr out(Stack_Fill_Hole_N(in.get(), nullptr, 7, conn, nullptr));
      // Optional work matrix with the dimensions of the stack. The caller owns it and frees it
      // after the call, and the result must be the same as without one.
      IMatrix *chord = Make_3d_IMatrix(13, 11, 9);
      Stack_Ptr given(Make_Stack(kind, 13, 11, 9));
      Copy_Stack_Array(given.get(), in.get());
      // A given output is itself the return value, so no second stack has to be freed.
      EXPECT_EQ(given.get(), Stack_Fill_Hole_N(in.get(), given.get(), 7, conn, chord));
      Kill_IMatrix(chord);
      for (size_t i = 0; i < hole.size(); ++i) {
        // The result is binary, unlike that of Stack_Fillhole: foreground and holes are both
        // expected as 1, even where the input held 700, and the 7 passed in does not appear.
        const long expected = nonzero(static_cast<long>(i)) || hole[i];
        const long got = kind == GREY ? out->array[i] : vq_test::voxels<uint16_t>(out.get())[i];
        const long got2 = kind == GREY ? given->array[i] : vq_test::voxels<uint16_t>(given.get())[i];
        ASSERT_EQ(expected, got) << "voxel " << i;
        ASSERT_EQ(expected, got2) << "voxel " << i << " with a chord";
      }
    }
  }
}

// A refused chord is replaced (with the warning): it never leaves the outside unlabelled.
TEST_F(BwmorphFillTest, RefusedChordAndKinds)
{
  Stack_Ptr in = noise(9, 8, 7, 0.5, 3);
  Stack_Ptr expected(Stack_Fill_Hole_N(in.get(), nullptr, 1, 26, nullptr));
  // One plane short of the 7 planes of the stack, which is what gets the chord refused.
  IMatrix *chord = Make_3d_IMatrix(9, 8, 6);
  errno = 0;
  testing::internal::CaptureStderr();
  Stack_Ptr out(Stack_Fill_Hole_N(in.get(), nullptr, 1, 26, chord));
  EXPECT_EQ("Warning: " + std::string(vq_errmsg(EXCEPTION_THROWN)) + "\n", testing::internal::GetCapturedStderr());
  Kill_IMatrix(chord);
  // After the warning the call still has to deliver the same filling as the call without a chord.
  EXPECT_TRUE(same_voxels(bytes(expected.get()), out.get()));

  Stack_Ptr f(Make_Stack(FLOAT32, 4, 4, 4));
  // 64 voxels of 4 bytes each.
  memset(f->array, 0, 256);
  testing::internal::CaptureStderr();
  Stack_Ptr a(Stack_Fillhole(f.get(), nullptr, 1));
  Stack_Ptr b(Stack_Fill_Hole_N(f.get(), nullptr, 1, 6, nullptr));
  const std::string w = "Warning: " + std::string(vq_errmsg(EXCEPTION_THROWN)) + "\n";
  // One capture spans both calls, so their order is part of the expected text: four warning lines,
  // the second of them with the ERROR_CODE_BUG message.
  EXPECT_EQ(w + "Warning: " + vq_errmsg(ERROR_CODE_BUG) + "\n" + w + w, testing::internal::GetCapturedStderr());
  // A kind that cannot be filled yields a stack like the input, not a null pointer; null is kept
  // for a null input, as checked below.
  EXPECT_TRUE(same_voxels(bytes(f.get()), a.get()));
  EXPECT_TRUE(same_voxels(bytes(f.get()), b.get()));
  EXPECT_EQ(nullptr, Stack_Fillhole(nullptr, nullptr, 1));
  EXPECT_EQ(nullptr, Stack_Fill_Hole_N(nullptr, nullptr, 1, 6, nullptr));
}

// The boundary is the input less its erosion (the erosion ignores elements outside the stack).
TEST_F(BwmorphFillTest, BoundaryIsTheInputLessItsErosion)
{
  Stack_Ptr block(Make_Stack(GREY, 7, 7, 7));
  memset(block->array, 0, 343);
  for (int z = 2; z <= 4; ++z) {
    for (int y = 2; y <= 4; ++y) {
      for (int x = 2; x <= 4; ++x) {
        block->array[x + 7 * (y + 7 * z)] = 1;
      }
    }
  }
  std::vector<uint8_t> expected = bytes(block.get());
  // The centre, index 3 + 7 * (3 + 7 * 3) = 171, is the one voxel of the block whose neighbours
  // are all foreground. Erosion keeps it, so the boundary has the other 26 of the 27 voxels.
  expected[3 + 7 * (3 + 7 * 3)] = 0;
  // Stack_Boundary prints to standard output, and the exact text is part of what is tested.
  testing::internal::CaptureStdout();
  Stack_Ptr b(Stack_Boundary(block.get(), nullptr));
  EXPECT_EQ("bound: 27\nthre: 27\n", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(same_voxels(expected, b.get()));

  struct Case {
    int nnbr;
    std::vector<Naive_Element> se;
  } cases[] = {
      {4, {{0, -1, 0, 1}, {-1, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}},
      {6, {{0, 0, -1, 1}, {0, -1, 0, 1}, {-1, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}},
      {8, {}},
      {26, {}},
  };
  for (Case &c : cases) {
    // An empty list stands for the full box: 9 elements in the plane for 8 neighbours, 27 for 26.
    // The origin is included, so a background voxel cannot survive the erosion.
    if (c.se.empty()) {
      for (int dz = (c.nnbr == 8 ? 0 : -1); dz <= (c.nnbr == 8 ? 0 : 1); ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            c.se.push_back({dx, dy, dz, 1});
          }
        }
      }
    }
    SCOPED_TRACE("nnbr " + std::to_string(c.nnbr));
    Stack_Ptr in = noise(12, 10, 7, 0.7, 90 + c.nnbr);
    const Naive_Grid g{12, 10, 7};
    // Every element asks for a 1, which makes the hit-or-miss transform a plain erosion.
    std::vector<uint8_t> want = vq_test::naive_hitmiss(g, bytes(in.get()), c.se);
    for (size_t i = 0; i < want.size(); ++i) {
      // Overwrites the erosion with the boundary. A foreground voxel gives 1 != eroded, so it
      // stays exactly when the erosion removed it; a background voxel gives 0 != 0 and remains 0.
      want[i] = in->array[i] != (in->array[i] == 1 ? want[i] : 0);
    }
    // The printed counts are not compared here; capturing them keeps them out of the test log.
    testing::internal::CaptureStdout();
    Stack_Ptr out(Stack_Boundary_N(in.get(), nullptr, c.nnbr));
    Stack_Ptr inplace(Copy_Stack(in.get()));
    // With input and output the same stack, the result must still come from the original voxels,
    // not from ones already rewritten.
    Stack_Boundary_N(inplace.get(), inplace.get(), c.nnbr);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(same_voxels(want, out.get()));
    EXPECT_TRUE(same_voxels(want, inplace.get())) << "in place";
  }
  Stack_Ptr given(Copy_Stack(block.get()));
  testing::internal::CaptureStderr();
  // 18 is not an accepted neighbourhood: the call returns null with a single warning and leaves
  // the given output as it was.
  EXPECT_EQ(nullptr, Stack_Boundary_N(block.get(), given.get(), 18));
  EXPECT_EQ("Warning: " + std::string(vq_errmsg(EXCEPTION_THROWN)) + "\n", testing::internal::GetCapturedStderr());
  EXPECT_TRUE(same_voxels(bytes(block.get()), given.get()));
}

// Expected majority result: a nonzero voxel is cleared unless keep(n, inside, interior) holds.
template <typename Keep>
std::vector<uint8_t> naive_majority(const Stack *in, int conn, const std::vector<uint8_t> &start, Keep keep)
{
  const Naive_Grid g{in->width, in->height, in->depth};
  const std::vector<uint8_t> v = bytes(in);
  // Starts from the caller's volume, not from the input, because the filter may be handed an
  // output with other contents. Voxels that are zero in the input are skipped and keep whatever
  // start holds.
  std::vector<uint8_t> out = start;
  const int full = conn;
  for (long z = 0; z < g.d; ++z) {
    for (long y = 0; y < g.h; ++y) {
      for (long x = 0; x < g.w; ++x) {
        if (v[g.at(x, y, z)] == 0) {
          continue;
        }
        int n = 0, inside = 0;
        // Yields the number of nonzero neighbours and the number of neighbours inside the grid.
        // The second falls below conn at the border, which is how an interior voxel is told from
        // the rest.
        vq_test::naive_neighbor_count(g, v, conn, x, y, z, &n, &inside);
        if (!keep(n, inside, inside == full)) {
          out[g.at(x, y, z)] = 0;
        }
      }
    }
  }
  return out;
}

TEST_F(BwmorphFillTest, MajorityFiltersMatchNeighbourCounts)
{
  for (int conn : {4, 6, 8, 18, 26}) {
    SCOPED_TRACE("conn " + std::to_string(conn));
    Stack_Ptr in = noise(11, 9, 6, 0.55, 120 + conn);
    // Strict majority with integer halves. For conn 26 an interior voxel needs more than 13
    // foreground neighbours; a corner voxel has 7 neighbours inside, 7 / 2 = 3, and so needs at
    // least 4.
    const std::vector<uint8_t> plain = naive_majority(
        in.get(), conn, bytes(in.get()),
        [conn](int n, int inside, bool interior) { return n > (interior ? conn / 2 : inside / 2); });
    Stack_Ptr out(Stack_Majority_Filter(in.get(), nullptr, conn));
    EXPECT_TRUE(same_voxels(plain, out.get()));
    Stack_Ptr inplace(Copy_Stack(in.get()));
    Stack_Majority_Filter(inplace.get(), inplace.get(), conn);
    EXPECT_TRUE(same_voxels(plain, inplace.get())) << "in place";

    // A given out is not filled from in: only the cleared voxels are written.
    Stack_Ptr given(Make_Stack(GREY, 11, 9, 6));
    memset(given->array, 7, vq_test::voxel_count(given.get()));
    // Same rule applied to a volume of sevens: 0 where a foreground voxel of the input loses its
    // majority, and 7 everywhere else, background included.
    const std::vector<uint8_t> sevens = naive_majority(
        in.get(), conn, bytes(given.get()),
        [conn](int n, int inside, bool interior) { return n > (interior ? conn / 2 : inside / 2); });
    Stack_Majority_Filter(in.get(), given.get(), conn);
    EXPECT_TRUE(same_voxels(sevens, given.get())) << "given out";

    for (int mnbr = 1; mnbr <= conn; mnbr += 3) {
      const std::vector<uint8_t> r = naive_majority(
          in.get(), conn, bytes(in.get()), [conn, mnbr](int n, int inside, bool interior) {
            // At the border the threshold shrinks with the neighbours available, cross-multiplied
            // to stay in integers. With conn 26, mnbr 13 and a corner's 7 neighbours, 4 pass (104
            // >= 91) and 3 do not (78 < 91).
            return interior ? n >= mnbr : n * conn >= mnbr * inside;
          });
      Stack_Ptr rout(Stack_Majority_Filter_R(in.get(), nullptr, conn, mnbr));
      EXPECT_TRUE(same_voxels(r, rout.get())) << "mnbr " << mnbr;
    }
  }
}

TEST_F(BwmorphFillTest, MajorityEdgeCases)
{
  // In the 26-neighbourhood a voxel with 13 foreground neighbours goes, one with 14 stays.
  for (int count : {13, 14}) {
    Stack_Ptr s(Make_Stack(GREY, 3, 3, 3));
    memset(s->array, 0, 27);
    s->array[13] = 1;
    // Sets the first count voxels in index order, skipping the centre at 13, so the centre has
    // exactly count foreground neighbours.
    for (int i = 0, set = 0; i < 27 && set < count; ++i) {
      if (i != 13) {
        s->array[i] = 1;
        ++set;
      }
    }
    Stack_Ptr out(Stack_Majority_Filter(s.get(), nullptr, 26));
    EXPECT_EQ(count == 14 ? 1 : 0, out->array[13]) << count << " neighbours";
  }
  Stack_Ptr in = noise(5, 5, 5, 0.5, 8);
  Stack_Ptr given(Make_Stack(GREY, 5, 5, 5));
  memset(given->array, 9, 125);
  // A minimum of 0 would clear nothing. The call then returns a new copy of the input and ignores
  // the given output, which the next checks confirm by pointer and by its untouched nines.
  Stack_Ptr copy(Stack_Majority_Filter_R(in.get(), given.get(), 26, 0));
  EXPECT_NE(given.get(), copy.get());
  EXPECT_TRUE(same_voxels(bytes(in.get()), copy.get()));
  EXPECT_TRUE(same_voxels(std::vector<uint8_t>(125, 9), given.get()));
  // A minimum above the size of the neighbourhood can't be met, and the answer is null.
  EXPECT_EQ(nullptr, Stack_Majority_Filter_R(in.get(), nullptr, 6, 7));
  // An unknown connectivity ends the process, so the call has to run inside a death test.
  EXPECT_DEATH(Stack_Majority_Filter(in.get(), nullptr, 5), vq_errmsg(ERROR_DATA_VALUE));
}

TEST_F(BwmorphFillTest, SmallObjectsAreRemoved)
{
  for (int conn : {4, 6, 8, 18, 26}) {
    for (int size : {1, 2, 4, 9}) {
      SCOPED_TRACE("conn " + std::to_string(conn) + ", size " + std::to_string(size));
      Stack_Ptr in = noise(15, 13, 6, 0.25, 200 + conn + size);
      const vq_test::Naive_Volume g{15, 13, 6};
      long n = 0;
      // Components are numbered from 0 and background gets a negative label, so labels can index
      // the size table directly once negative ones are skipped.
      const std::vector<long> comp =
          vq_test::naive_components(g, conn, [&](long i) { return in->array[i] == 1; }, &n);
      std::vector<long> sizes(static_cast<size_t>(n), 0);
      for (long c : comp) {
        if (c >= 0) {
          ++sizes[c];
        }
      }
      std::vector<uint8_t> expected(comp.size());
      for (size_t i = 0; i < comp.size(); ++i) {
        // The size is a lower bound that still passes: with size 4 an object of 4 voxels stays and
        // one of 3 goes.
        expected[i] = comp[i] >= 0 && sizes[comp[i]] >= size;
      }
      Stack_Ptr out(Stack_Remove_Small_Object(in.get(), nullptr, size, conn));
      EXPECT_TRUE(same_voxels(expected, out.get()));
      // Every object has at least one voxel, so size 1 must give back the input. This check does
      // not rely on the reference labelling.
      if (size == 1) {
        EXPECT_TRUE(same_voxels(bytes(in.get()), out.get()));
      }
    }
  }
  Stack_Ptr in = noise(5, 5, 5, 0.5, 8);
  // Differs from the input in depth alone, 4 planes instead of 5, which is enough for the output
  // to be refused.
  Stack_Ptr other(Make_Stack(GREY, 5, 5, 4));
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Stack_Remove_Small_Object(in.get(), other.get(), 2, 6));
  EXPECT_EQ("Unmatched stacks: The two stacks must have the same attributes\n",
            testing::internal::GetCapturedStderr());
}

TEST_F(BwmorphFillTest, IsolatedObjectsAreRemoved)
{
  for (const auto &[r, dr] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 0}, std::pair{1, 2}}) {
    SCOPED_TRACE("r " + std::to_string(r) + ", dr " + std::to_string(dr));
    // At a density of 4 percent many pixels stand far enough apart to stay separate after
    // dilation, so there are objects to remove.
    Stack_Ptr in = noise(30, 24, 2, 0.04, 300 + r * 10 + dr);
    const Naive_Grid g{30, 24, 2};
    std::vector<Naive_Element> disc;
    for (int dy = -dr; dy <= dr; ++dy) {
      for (int dx = -dr; dx <= dr; ++dx) {
        // Digital disc in the plane: 1 pixel for dr 0, 5 for dr 1 and 13 for dr 2.
        if (dx * dx + dy * dy <= dr * dr) {
          disc.push_back({dx, dy, 0, 1});
        }
      }
    }
    const std::vector<uint8_t> dilated = vq_test::naive_dilate(g, bytes(in.get()), disc, [](long) { return true; });
    long n = 0;
    // Objects are formed and measured on the dilated image, 8-connected within each plane, so
    // nearby pixels that merge under dilation count as one object.
    const std::vector<long> comp =
        vq_test::naive_components({30, 24, 2}, 8, [&](long i) { return dilated[i] == 1; }, &n);
    std::vector<long> sizes(static_cast<size_t>(n), 0);
    for (long c : comp) {
      if (c >= 0) {
        ++sizes[c];
      }
    }
    const long least = std::lround(std::numbers::pi * (r + dr) * (r + dr));
    std::vector<uint8_t> expected(comp.size());
    for (size_t i = 0; i < comp.size(); ++i) {
      // Dilation decides which objects survive but does not enter the result: a pixel must have
      // been set in the input as well.
      expected[i] = in->array[i] != 0 && comp[i] >= 0 && sizes[comp[i]] >= least;
    }
    Stack_Ptr out(Stack_Remove_Isolated_Object(in.get(), nullptr, r, dr));
    EXPECT_TRUE(same_voxels(expected, out.get()));
    // Overwrites the input, so it has to follow the separate-output call and the computation of
    // the expected volume.
    Stack_Remove_Isolated_Object(in.get(), in.get(), r, dr);
    EXPECT_TRUE(same_voxels(expected, in.get())) << "in place";
  }
}

// The least surviving area is pi (r + dr)^2 rounded to the nearest integer: 13 for a reach of 2
// (12.57), 28 for 3 (28.27), 3 for 1 (3.14). Without dilation (dr 0) an object of exactly that many
// pixels stays and one pixel fewer goes.
TEST_F(BwmorphFillTest, IsolatedObjectThresholdIsTheRoundedDiscArea)
{
  struct Case {
    int r, dr, least;
  } cases[] = {{2, 0, 13}, {3, 0, 28}, {1, 0, 3}};
  for (const Case &c : cases) {
    for (int area : {c.least - 1, c.least}) {
      SCOPED_TRACE("r " + std::to_string(c.r) + ", area " + std::to_string(area));
      // A single 8-connected snake of `area` pixels in a 12 x 12 plane, filled row by row from
      // the top and kept one pixel from the edges.
      Stack_Ptr s(Make_Stack(GREY, 12, 12, 1));
      memset(s->array, 0, 144);
      for (int k = 0; k < area; ++k) {
        // Odd rows run backwards so that the snake stays connected at each turn: pixel 9 lands in
        // column 10 of the first row and pixel 10 directly below it.
        const int row = k / 10, col = k % 10;
        s->array[(1 + row) * 12 + 1 + (row % 2 == 0 ? col : 9 - col)] = 1;
      }
      Stack_Ptr out(Stack_Remove_Isolated_Object(s.get(), nullptr, c.r, c.dr));
      EXPECT_TRUE(same_voxels(area >= c.least ? bytes(s.get()) : std::vector<uint8_t>(144, 0), out.get()));
    }
  }
}

TEST_F(BwmorphFillTest, VolumeSurfaceRatio)
{
  // 0 means no filling; 6 and 26 are the background connectivity used to fill holes before
  // anything is counted.
  for (int fill : {0, 6, 26}) {
    SCOPED_TRACE("fill " + std::to_string(fill));
    Stack_Ptr in = noise(12, 11, 8, 0.6, 400 + fill);
    std::vector<uint8_t> m = bytes(in.get());
    if (fill > 0) {
      const std::vector<bool> hole = naive_holes(in.get(), fill, [&](long i) { return in->array[i] == 0; });
      for (size_t i = 0; i < m.size(); ++i) {
        m[i] = m[i] != 0 || hole[i];
      }
    }
    const Naive_Grid g{12, 11, 8};
    long volume = 0, surface = 0;
    for (long z = 0; z < g.d; ++z) {
      for (long y = 0; y < g.h; ++y) {
        for (long x = 0; x < g.w; ++x) {
          if (m[g.at(x, y, z)] == 0) {
            continue;
          }
          ++volume;
          int nonzero = 0, inside = 0;
          vq_test::naive_neighbor_count(g, m, 26, x, y, z, &nonzero, &inside);
          // A surface voxel has at least one zero among its neighbours inside the stack. Lying on
          // the edge of the stack does not make a voxel surface by itself.
          surface += nonzero < inside;
        }
      }
    }
    const std::vector<uint8_t> before = bytes(in.get());
    EXPECT_EQ(static_cast<double>(volume) / static_cast<double>(surface), Stack_Volume_Surface_Ratio(in.get(), fill));
    // Hole filling is internal to the measurement and must not alter the caller's stack.
    EXPECT_EQ(before, bytes(in.get()));
  }
  Stack_Ptr empty(Make_Stack(GREY16, 4, 4, 4));
  memset(empty->array, 0, 128);
  // No foreground means 0 / 0, which is expected to come out as NaN and not as an error.
  EXPECT_TRUE(std::isnan(Stack_Volume_Surface_Ratio(empty.get(), 0)));
  Stack_Ptr full(Make_Stack(FLOAT32, 3, 3, 3));
  for (int i = 0; i < 27; ++i) {
    // 0.5 would become zero if cut to an integer. The volume would then be 0 and the ratio NaN, so
    // the infinity below also shows that fractional voxels count as foreground.
    vq_test::voxels<float>(full.get())[i] = 0.5f;
  }
  // With all 27 voxels set, none has a zero neighbour, so the surface is 0 and the ratio 27 / 0.
  EXPECT_EQ(std::numeric_limits<double>::infinity(), Stack_Volume_Surface_Ratio(full.get(), 0));
}

// Stack_Z_Dilate written out from its definition, for a signal read as doubles.
std::vector<uint8_t> naive_z_dilate(const Stack *m, const std::vector<double> &sig, int size,
                                    std::vector<uint8_t> out)
{
  const long area = static_cast<long>(m->width) * m->height, depth = m->depth;
  auto at = [&](long p, long i) { return p * area + i; };
  for (long i = 0; i < area; ++i) {
    // The upper bound keeps p + size inside the stack, so an end too close to the last plane is
    // not extended at all, not even partly.
    for (long p = 3; p <= depth - size - 1; ++p) {
      // Ends are looked up in the mask, not in out, so planes added by one extension do not start
      // another. Foreground means exactly 1 here.
      if (m->array[at(p, i)] == 1 && m->array[at(p + 1, i)] == 0) {
        // Mean of the signal on the end plane and the two planes behind it, whether or not the
        // mask is set on those two.
        const double mean = (sig[at(p, i)] + sig[at(p - 1, i)] + sig[at(p - 2, i)]) / 3.0;
        for (long j = 1; j <= size; ++j) {
          // Each plane is judged by itself. A bright plane is skipped but does not stop the
          // extension, so p + 2 can be set while p + 1 stays empty.
          if (sig[at(p + j, i)] <= mean) {
            out[at(p + j, i)] = 1;
          }
        }
      }
    }
    // Mirror image for lower ends: p starts at size so that p - size is still a valid plane, and
    // the mean looks upward from p.
    for (long p = size; p <= depth - 4; ++p) {
      if (m->array[at(p, i)] == 1 && m->array[at(p - 1, i)] == 0) {
        const double mean = (sig[at(p, i)] + sig[at(p + 1, i)] + sig[at(p + 2, i)]) / 3.0;
        for (long j = 1; j <= size; ++j) {
          if (sig[at(p - j, i)] <= mean) {
            out[at(p - j, i)] = 1;
          }
        }
      }
    }
  }
  return out;
}

TEST_F(BwmorphFillTest, ZDilationFollowsTheSignal)
{
  // One column: mask on planes 4..6 of 12; the upper end (6) extends into planes 7, 8 where the
  // signal is at most the mean of planes 4..6 (20), the lower end (4) into plane 3 but not into
  // the brighter plane 2.
  Stack_Ptr m(Make_Stack(GREY, 1, 1, 12));
  Stack_Ptr sig(Make_Stack(GREY, 1, 1, 12));
  const uint8_t mask[12] = {0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0};
  // Both ends have the mean (10 + 20 + 30) / 3 = 20. Planes 3 and 7 hold exactly 20, which pins
  // the comparison to "at most", and plane 2 with 21 just fails.
  const uint8_t signal[12] = {5, 5, 21, 20, 10, 20, 30, 20, 19, 5, 5, 5};
  memcpy(m->array, mask, 12);
  memcpy(sig->array, signal, 12);
  Stack_Ptr out(Stack_Z_Dilate(m.get(), 2, sig.get(), nullptr));
  EXPECT_TRUE(same_voxels({0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0}, out.get()));

  for (int kind : {GREY, GREY16, FLOAT32, FLOAT64}) {
    for (int size : {1, 2, 4}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", size " + std::to_string(size));
      Stack_Ptr in = noise(6, 5, 14, 0.5, 500 + size + kind);
      Stack_Ptr s(Make_Stack(kind, 6, 5, 14));
      std::mt19937 rng(kind * 7 + size);
      std::vector<double> v(420);
      for (size_t i = 0; i < v.size(); ++i) {
        const int r = static_cast<int>(rng() % 40);
        switch (kind) {
        case GREY:
          v[i] = r;
          s->array[i] = static_cast<uint8_t>(r);
          break;
        case GREY16:
          v[i] = r * 1000;
          vq_test::voxels<uint16_t>(s.get())[i] = static_cast<uint16_t>(r * 1000);
          break;
        case FLOAT32:
          // Rounded to float before it is widened, so the reference compares the value the stack
          // really stores. The unrounded double could tip a comparison with the mean.
          v[i] = static_cast<float>(r * 0.37);
          vq_test::voxels<float>(s.get())[i] = static_cast<float>(r * 0.37);
          break;
        default:
          v[i] = r * 0.37;
          vq_test::voxels<double>(s.get())[i] = r * 0.37;
        }
      }
      Stack_Ptr given(Make_Stack(GREY, 6, 5, 14));
      memset(given->array, 0, 420);
      EXPECT_EQ(given.get(), Stack_Z_Dilate(in.get(), size, s.get(), given.get()));
      // Into a given stack just the extension is written, so zeros stay where the mask itself is
      // set. Without one, as below, the result starts as a copy of the mask.
      EXPECT_TRUE(same_voxels(naive_z_dilate(in.get(), v, size, std::vector<uint8_t>(420, 0)), given.get()));
      Stack_Ptr made(Stack_Z_Dilate(in.get(), size, s.get(), nullptr));
      EXPECT_TRUE(same_voxels(naive_z_dilate(in.get(), v, size, bytes(in.get())), made.get()));
      Stack_Ptr inplace(Copy_Stack(in.get()));
      Stack_Z_Dilate(inplace.get(), size, s.get(), inplace.get());
      EXPECT_TRUE(same_voxels(naive_z_dilate(in.get(), v, size, bytes(in.get())), inplace.get())) << "in place";
    }
  }
  // A size below 1 extends nothing.
  Stack_Ptr same(Stack_Z_Dilate(m.get(), 0, sig.get(), nullptr));
  EXPECT_TRUE(same_voxels(bytes(m.get()), same.get()));
  // One plane fewer than the mask: mismatched sizes end the process, as does the unsupported
  // signal kind that follows.
  Stack_Ptr shorter(Make_Stack(GREY, 1, 1, 11));
  EXPECT_DEATH(Stack_Z_Dilate(m.get(), 2, shorter.get(), nullptr), vq_errmsg(ERROR_DATA_COMPTB));
  Stack_Ptr color(Make_Stack(COLOR, 1, 1, 12));
  EXPECT_DEATH(Stack_Z_Dilate(m.get(), 2, color.get(), nullptr), vq_errmsg(ERROR_DATA_TYPE));
}

TEST_F(BwmorphFillTest, RegionExpansionRingByRing)
{
  // Separate regions: every zero voxel within r steps of exactly one region takes its label.
  for (int conn : {4, 6, 8, 18, 26}) {
    for (int r : {0, 1, 2, 3}) {
      SCOPED_TRACE("conn " + std::to_string(conn) + ", r " + std::to_string(r));
      Stack_Ptr s(Make_Stack(GREY, 24, 20, 9));
      memset(s->array, 0, 24 * 20 * 9);
      const vq_test::Naive_Volume g{24, 20, 9};
      // Each region is two voxels long in x and far enough from the others that three rings of
      // growth cannot make them touch.
      const long seeds[3] = {g.index(3, 3, 4), g.index(18, 5, 2), g.index(10, 15, 6)};
      for (int k = 0; k < 3; ++k) {
        s->array[seeds[k]] = static_cast<uint8_t>(k + 1);
        s->array[seeds[k] + 1] = static_cast<uint8_t>(k + 1);
      }
      // The expansion does at least one ring, so r 0 is expected to give the same result as r 1.
      const int rings = std::max(r, 1);
      std::vector<uint8_t> expected(vq_test::voxel_count(s.get()), 0);
      for (int k = 0; k < 3; ++k) {
        const std::vector<long> level =
            vq_test::naive_levels(g, conn, {seeds[k], seeds[k] + 1}, [](long) { return true; });
        for (size_t i = 0; i < level.size(); ++i) {
          // Level 1 is the region itself, so rings + 1 is the last level reached after that many
          // steps.
          if (level[i] >= 1 && level[i] <= rings + 1) {
            // Checks the setup, not the library: if two regions claimed one voxel, the outcome
            // would depend on the tie rules covered by the next test.
            ASSERT_EQ(0, expected[i]) << "regions must not meet";
            expected[i] = static_cast<uint8_t>(k + 1);
          }
        }
      }
      Stack_Ptr out(Stack_Region_Expand(s.get(), conn, r, nullptr));
      EXPECT_TRUE(same_voxels(expected, out.get()));
      Stack_Ptr inplace(Copy_Stack(s.get()));
      Stack_Region_Expand(inplace.get(), conn, r, inplace.get());
      EXPECT_TRUE(same_voxels(expected, inplace.get())) << "in place";

      // With a mask the growth only passes through its nonzero voxels.
      Stack_Ptr mask = noise(24, 20, 9, 0.7, 600 + conn + r);
      std::vector<uint8_t> mexpected(expected.size(), 0);
      for (int k = 0; k < 3; ++k) {
        const std::vector<long> level = vq_test::naive_levels(
            g, conn, {seeds[k], seeds[k] + 1},
            [&](long i) { return i == seeds[k] || i == seeds[k] + 1 || mask->array[i] != 0; });
        for (size_t i = 0; i < level.size(); ++i) {
          if (level[i] >= 1 && level[i] <= rings + 1) {
            mexpected[i] = static_cast<uint8_t>(k + 1);
          }
        }
      }
      Stack_Ptr mout(Stack_Region_Expand_M(s.get(), conn, r, nullptr, mask.get()));
      EXPECT_TRUE(same_voxels(mexpected, mout.get())) << "masked";
    }
  }
}

// Where regions meet, the first ring goes to the earlier voxel in the scan and later rings are
// taken from the list last pushed first.
TEST_F(BwmorphFillTest, RegionExpansionTies)
{
  // In the first case ring one sets index 1 to 1 and indices 3 and 5 to 2. Ring two takes 5 first,
  // then 3, which claims index 2 before index 1 gets its turn. In the last case r 9 exceeds the
  // room available, and growth ends when no zero voxel is left.
  struct Case {
    std::vector<uint8_t> row;
    int r;
    std::vector<uint8_t> expected;
  } cases[] = {
      {{1, 0, 0, 0, 2, 0, 0}, 2, {1, 1, 2, 2, 2, 2, 2}},
      {{1, 0, 2, 0, 0, 0, 0}, 3, {1, 1, 2, 2, 2, 2, 0}},
      {{0, 0, 3, 0, 0, 0, 5}, 1, {0, 3, 3, 3, 0, 5, 5}},
      {{0, 0, 3, 0, 0, 0, 5}, 9, {3, 3, 3, 3, 5, 5, 5}},
  };
  for (const Case &c : cases) {
    Stack_Ptr s(Make_Stack(GREY, 7, 1, 1));
    memcpy(s->array, c.row.data(), 7);
    Stack_Ptr out(Stack_Region_Expand(s.get(), 4, c.r, nullptr));
    EXPECT_TRUE(same_voxels(c.expected, out.get())) << "r " << c.r;
  }
}

// Squared distance in the plane to the nearest 4-connected outline pixel or to the outside.
std::vector<long> naive_outline_distance(const Stack *s)
{
  const long w = s->width, h = s->height, d = s->depth;
  const Naive_Grid g{w, h, d};
  const std::vector<uint8_t> outline = vq_test::naive_perimeter(g, bytes(s), 4, [](uint8_t a) { return a != 0; });
  std::vector<long> dist(outline.size());
  for (long z = 0; z < d; ++z) {
    for (long y = 0; y < h; ++y) {
      for (long x = 0; x < w; ++x) {
        // The outside counts as outline just beyond each edge, at -1 and at w or h, so a pixel in
        // column 0 has a squared distance of at most 1.
        long best = std::min({(x + 1) * (x + 1), (w - x) * (w - x), (y + 1) * (y + 1), (h - y) * (h - y)});
        for (long v = 0; v < h; ++v) {
          for (long u = 0; u < w; ++u) {
            if (outline[g.at(u, v, z)]) {
              best = std::min(best, (u - x) * (u - x) + (v - y) * (v - y));
            }
          }
        }
        // The cap has no effect at the sizes used here: in planes 15 high the edge term alone
        // keeps the value at 64 or less.
        dist[g.at(x, y, z)] = std::min(best, 65534L);
      }
    }
  }
  return dist;
}

TEST_F(BwmorphFillTest, PlaneInterpolation)
{
  for (uint32_t seed : {1u, 2u, 3u}) {
    Stack_Ptr s(Make_Stack(GREY, 17, 15, 5));
    memset(s->array, 0, vq_test::voxel_count(s.get()));
    std::mt19937 rng(seed);
    // Discs go into planes 0, 2 and 4, leaving planes 1 and 3 empty for the interpolation to fill.
    // A disc may be cut off by the edge, since r reaches 5 while the centre can be 4 from it.
    for (int z = 0; z < 5; z += 2) {
      const int cx = 4 + static_cast<int>(rng() % 9), cy = 4 + static_cast<int>(rng() % 7),
                r = 2 + static_cast<int>(rng() % 4);
      for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 17; ++x) {
          s->array[x + 17 * (y + 15 * z)] = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
        }
      }
    }
    const std::vector<long> dist = naive_outline_distance(s.get());
    std::vector<uint8_t> expected = bytes(s.get());
    const long area = 17 * 15;
    // All inner planes are visited, plane 2 included. Its neighbours are read from the input,
    // where planes 1 and 3 are empty, so it gains nothing; reading freshly filled planes would
    // change it.
    for (long k = 1; k + 1 < 5; ++k) {
      for (long i = 0; i < area; ++i) {
        const int a = s->array[(k - 1) * area + i], b = s->array[(k + 1) * area + i];
        const long da = dist[(k - 1) * area + i], db = dist[(k + 1) * area + i];
        // Where just one neighbour is set, its distance to the outline is weighed against that of
        // the unset one. With equal distances the pixel follows plane k + 1: set if b is 1, left
        // alone if a is.
        if ((a == 1 && b == 1) || (a == 1 && b == 0 && da > db) || (a == 0 && b == 1 && da <= db)) {
          expected[k * area + i] = 1;
        }
      }
    }
    Stack_Ptr out(Stack_Bwinterp(s.get(), nullptr));
    EXPECT_TRUE(same_voxels(expected, out.get())) << "seed " << seed;
    Stack_Ptr inplace(Copy_Stack(s.get()));
    // In place, the planes already interpolated must not feed into the later ones, or the result
    // would differ from the separate output.
    Stack_Bwinterp(inplace.get(), inplace.get());
    EXPECT_TRUE(same_voxels(expected, inplace.get())) << "in place, seed " << seed;
  }
  // Two planes have no plane between neighbours, so the result is a plain copy.
  Stack_Ptr two = noise(6, 5, 2, 0.5, 4);
  Stack_Ptr out(Stack_Bwinterp(two.get(), nullptr));
  EXPECT_TRUE(same_voxels(bytes(two.get()), out.get()));
}

}  // namespace
