// Thinning by directional peeling: its local tests against the Euler characteristic and objects of
// the cube computed from the definitions, and its results on shapes and random volumes, which must
// keep objects, tunnels and cavities and be thin (no voxel left that a sub-pass could remove).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "naive_peel.hpp"
#include "naive_topology.hpp"
#include "stack_support.hpp"
#include "vq_stack_bwthin.h"
#include "vqp_bwthin.hpp"

namespace {

using vq_test::Stack_Ptr;

// Returns at least 54 codes however small n is: 0, kMaxZ3Code, the 26 codes with one bit set and
// the 26 with one bit cleared from kMaxZ3Code. Random codes then fill up to n. The same seed gives
// the same codes, so a code printed by a failing assertion can be reproduced.
std::vector<uint32_t> varied_codes(size_t n, uint32_t seed)
{
  std::vector<uint32_t> codes = {0u, static_cast<uint32_t>(vq::kMaxZ3Code)};
  for (int p = 0; p < 26; ++p) {
    codes.push_back(1u << p);
    codes.push_back(static_cast<uint32_t>(vq::kMaxZ3Code) & ~(1u << p));
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  while (codes.size() < n) {
    // The density is drawn anew for each code. With p near 0.9 about 23 of the 26 bits come out
    // set, with p near 0.1 about 3, so sparse and crowded neighbourhoods both occur; a fixed 0.5
    // would cluster around 13.
    const double p = u(rng);
    uint32_t c = 0;
    for (int k = 0; k < 26; ++k) {
      c |= (u(rng) < p ? 1u : 0u) << k;
    }
    codes.push_back(c);
  }
  return codes;
}

TEST(BwthinLocalTests, EulerSumIsEightTimesTheEulerChange)
{
  for (uint32_t code : varied_codes(100000, 3)) {
    const vq_test::Cube27 c = vq_test::cube_from_code(code);
    std::vector<bool> on(c.v, c.v + 27);
    // This count needs the centre off. Index 13 is 1 + 3 * (1 + 3 * 1), the middle of the 3x3x3
    // cube, and it is switched on only afterwards, so the two counts differ by that one voxel.
    const long without = vq_test::naive_euler_characteristic(on, 3, 3, 3);
    on[13] = true;
    const long with = vq_test::naive_euler_characteristic(on, 3, 3, 3);
    // For code 0 the cube goes from empty to one voxel, the characteristic from 0 to 1, so the sum
    // must be 8.
    ASSERT_EQ(vq::bwthin_euler_sum(code), 8 * (with - without)) << "code " << code;
  }
}

// Connectivity alone is at most one object; with Euler invariance it is exactly a simple point.
TEST(BwthinLocalTests, ConnectivityAndEulerMakeSimplePoints)
{
  for (uint32_t code : varied_codes(100000, 4)) {
    const vq_test::Cube27 c = vq_test::cube_from_code(code);
    const int objects = vq_test::naive_fg26_objects(c);
    // No neighbours at all (objects == 0) also passes this test, so connectivity alone would
    // accept an isolated voxel. The next assertion therefore asks for exactly one object.
    ASSERT_EQ(vq::stack_bwthin_is_simple_connect_point(code), objects <= 1) << "code " << code;
    ASSERT_EQ(vq::stack_bwthin_is_euler_invariant(code) && objects == 1, vq_test::naive_is_simple(c))
        << "code " << code;
  }
  EXPECT_FALSE(vq::stack_bwthin_is_euler_invariant(0)) << "an isolated voxel changes the Euler characteristic";
}

// The flood of the neighbours by octants, each started from the octant of its first position, finds
// the same single object as the connectivity test.
TEST(BwthinLocalTests, OctantFloodAgreesWithConnectivity)
{
  size_t split = 0;
  for (uint32_t code : varied_codes(100000, 5)) {
    bool on[26];
    for (int p = 0; p < 26; ++p) {
      on[p] = (code >> p & 1u) != 0;
    }
    const bool one = vq_test::peel_is_simple_connect(on);
    ASSERT_EQ(vq::stack_bwthin_is_simple_connect_point(code), one) << "code " << code;
    split += one ? 0 : 1;
  }
  // Guards against an agreement that proves little: more than a tenth of the codes must have
  // neighbours that are not one object.
  EXPECT_GT(split, 10000u);
}

// Element i of the set becomes byte i of the array, with x running fastest, then y, then z. The
// set should hold exactly w * h * d elements, since voxels beyond its end are not written here.
Stack_Ptr stack_of(const std::vector<bool> &on, int w, int h, int d, uint8_t value = 1)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  for (size_t i = 0; i < on.size(); ++i) {
    s->array[i] = on[i] ? value : 0;
  }
  return s;
}

// Any nonzero byte counts as on, so the result doesn't depend on the value given to stack_of. It
// reads one byte per voxel and so fits GREY stacks only.
std::vector<bool> on_of(const Stack *s)
{
  const size_t n = vq_test::voxel_count(s);
  std::vector<bool> on(n);
  for (size_t i = 0; i < n; ++i) {
    on[i] = s->array[i] != 0;
  }
  return on;
}

// The neighbourhood of voxel i in the set, the outside off.
vq_test::Cube27 cube_at(const std::vector<bool> &on, int w, int h, int d, long i)
{
  // With w = h = 5, i = 62 gives x = 2, y = 12 % 5 = 2 and z = 62 / 25 = 2, the centre of a 5x5x5
  // stack.
  const long x = i % w, y = i / w % h, z = i / (static_cast<long>(w) * h);
  vq_test::Cube27 c{};
  for (int q = 0; q < 27; ++q) {
    // The digits of q in base 3 are the offsets plus one: q = 4 is (0, 0, -1), q = 14 is (1, 0,
    // 0), and q = 13 is the voxel itself, which stays off.
    const long nx = x + q % 3 - 1, ny = y + q / 3 % 3 - 1, nz = z + q / 9 - 1;
    // The bounds are tested before the lookup and must stay in front of it. Without them nx = -1
    // would read the last voxel of the previous row, or before the start of the set.
    c.v[q] = q != 13 && nx >= 0 && ny >= 0 && nz >= 0 && nx < w && ny < h && nz < d &&
             on[nx + w * (ny + static_cast<long>(h) * nz)];
  }
  return c;
}

// Tunnels from objects - tunnels + cavities = Euler.
long tunnels(const vq_test::Volume_Topology &t) { return t.objects + (t.backgrounds - 1) - t.euler; }

// No voxel with a face neighbour off is removable: under normal thinning a simple voxel with two or
// more neighbours, under arc removal also any voxel with at most one.
void expect_thin(const std::vector<bool> &on, int w, int h, int d, Stack_Bwpeel_Option_t option)
{
  for (long i = 0; i < static_cast<long>(on.size()); ++i) {
    if (!on[i]) {
      continue;
    }
    const vq_test::Cube27 c = cube_at(on, w, h, d, i);
    // These six positions are the face neighbours: 4 and 22 along z, 10 and 16 along y, 12 and 14
    // along x. Positions outside the stack are off, so a voxel on the stack's border is never
    // skipped as interior.
    if (c.v[4] && c.v[10] && c.v[12] && c.v[14] && c.v[16] && c.v[22]) {
      continue;
    }
    int n = 0;
    for (int q = 0; q < 27; ++q) {
      n += c.v[q] ? 1 : 0;
    }
    // Line ends and isolated voxels (n <= 1) are what normal thinning must keep and arc removal
    // must take, so simplicity isn't asked for them.
    const bool removable = n <= 1 ? option == REMOVE_ARC : vq_test::naive_is_simple(c);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next case.
    ASSERT_FALSE(removable) << "voxel " << i << " with " << n << " neighbours could still go";
  }
}

// Under arc removal only closed structures remain: every object left has a tunnel or a cavity.
void expect_only_closed_objects(const std::vector<bool> &on, int w, int h, int d)
{
  long count = 0;
  const std::vector<long> comp =
      vq_test::naive_components(vq_test::Naive_Volume{w, h, d}, 26, [&](long i) { return static_cast<bool>(on[i]); }, &count);
  // Each object is measured alone. Over the whole volume, the tunnel of one ring would hide a
  // leftover blob beside it.
  for (long k = 0; k < count; ++k) {
    std::vector<bool> one(on.size());
    for (size_t i = 0; i < on.size(); ++i) {
      one[i] = comp[i] == k;
    }
    const vq_test::Volume_Topology t = vq_test::naive_volume_topology(one, w, h, d);
    // Tunnels plus cavities. A solid blob has 1 object, 1 background and Euler 1, giving 0 and a
    // failure; a plain ring has Euler 0, giving 1.
    EXPECT_GT(tunnels(t) + t.backgrounds - 1, 0) << "object " << k << " is neither looped nor hollow";
  }
}

struct Random_Case {
  int w, h, d, shapes, rmax;
  uint32_t seed;
};

TEST(StackBwpeel, RandomShapesKeepTopologyAndEndThin)
{
  const Random_Case cases[] = {{24, 20, 16, 14, 5, 1}, {30, 30, 12, 30, 3, 2}, {18, 18, 18, 8, 7, 3},
                               {32, 16, 10, 40, 2, 4}, {20, 20, 20, 25, 4, 5}, {12, 40, 9, 20, 3, 6}};
  long with_tunnel_or_cavity = 0;
  for (const Random_Case &c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    const std::vector<bool> in = vq_test::random_shapes(c.w, c.h, c.d, c.shapes, c.rmax, c.seed);
    const vq_test::Volume_Topology before = vq_test::naive_volume_topology(in, c.w, c.h, c.d);
    with_tunnel_or_cavity += tunnels(before) + before.backgrounds - 1 > 0 ? 1 : 0;
    // The value 9 instead of the default 1 shows whether kept voxels retain their input value or
    // are merely marked.
    Stack_Ptr s = stack_of(in, c.w, c.h, c.d, 9);
    for (Stack_Bwpeel_Option_t option : {NORMAL_THINNING, REMOVE_ARC}) {
      SCOPED_TRACE(option == NORMAL_THINNING ? "normal thinning" : "arc removal");
      Stack_Ptr r(Stack_Bwpeel(s.get(), option, nullptr));
      ASSERT_EQ(r->kind, GREY);
      ASSERT_EQ(r->width, c.w);
      ASSERT_EQ(r->depth, c.d);
      for (size_t i = 0; i < in.size(); ++i) {
        // The result must be a subset of the input: a voxel may be cleared, but none may be added
        // or change value.
        ASSERT_TRUE(r->array[i] == 0 || (in[i] && r->array[i] == 9)) << "voxel " << i;
      }
      const std::vector<bool> out = on_of(r.get());
      const vq_test::Volume_Topology after = vq_test::naive_volume_topology(out, c.w, c.h, c.d);
      if (option == NORMAL_THINNING) {
        EXPECT_EQ(after, before);
      } else {
        EXPECT_EQ(after.backgrounds, before.backgrounds) << "cavities";
        EXPECT_EQ(tunnels(after), tunnels(before));
        // Arc removal peels objects without tunnel or cavity away completely, so the object count
        // may fall. Each such object takes 1 from both objects and Euler, which leaves the tunnel
        // count equal.
        EXPECT_LE(after.objects, before.objects);
        expect_only_closed_objects(out, c.w, c.h, c.d);
      }
      expect_thin(out, c.w, c.h, c.d, option);
    }
  }
  EXPECT_GE(with_tunnel_or_cavity, 3) << "the random shapes must exercise tunnels and cavities";
}

struct Shape {
  const char *what;
  int w, h, d;
  std::vector<int> voxels;  // linear indices; empty: see fill
  bool (*fill)(int x, int y, int z, int w, int h, int d);
  // Besides -1, a value of 0 or more is the exact number of voxels left, and -2 means that the
  // count is open: something must remain, with the same cavities and tunnels. The same codes apply
  // to arc_kept.
  long normal_kept;  // -1: all of the input
  long arc_kept;
};

bool solid(int x, int y, int z, int w, int h, int d) { return x > 0 && y > 0 && z > 0 && x < w - 1 && y < h - 1 && z < d - 1; }
// At 11x11x11 the solid part spans 1 to 9 on each axis and the hole 3 to 7, which leaves a wall
// two voxels thick for the peeling to thin.
bool hollow(int x, int y, int z, int w, int h, int d)
{
  return solid(x, y, z, w, h, d) && !(x > 2 && y > 2 && z > 2 && x < w - 3 && y < h - 3 && z < d - 3);
}
// Lies on an edge of the stack, so most neighbour positions of its voxels fall outside.
bool face_line(int x, int y, int z, int, int, int) { return y == 0 && z == 0 && x >= 0; }
// Successive voxels touch only at a corner, so the line is one object only under 26-connectivity.
bool diagonal(int x, int y, int z, int, int, int) { return x == y && y == z; }
// One voxel wide, yet not final: the two neighbours of a corner voxel touch each other diagonally,
// so the corner is simple and has to go. That is why the table expects -2 for it and not -1.
bool square_ring(int x, int y, int z, int w, int h, int)
{
  return z == 1 && (x == 1 || y == 1 || x == w - 2 || y == h - 2) && x > 0 && y > 0 && x < w - 1 && y < h - 1;
}

TEST(StackBwpeel, Shapes)
{
  const Shape shapes[] = {
      {"single voxel", 5, 5, 5, {62}, nullptr, -1, 0},
      {"straight line", 9, 3, 3, {}, [](int x, int y, int z, int, int, int) { return y == 1 && z == 1 && x > 0 && x < 8; }, -1, 0},
      {"line on the stack's face", 7, 4, 3, {}, face_line, -1, 0},
      {"diagonal line", 6, 6, 6, {}, diagonal, -1, 0},
      {"solid cube", 9, 9, 9, {}, solid, -2, 0},
      {"hollow cube keeps its cavity", 11, 11, 11, {}, hollow, -2, -2},
      {"closed square ring", 8, 7, 3, {}, square_ring, -2, -2},
  };
  for (const Shape &s : shapes) {
    SCOPED_TRACE(s.what);
    std::vector<bool> in(static_cast<size_t>(s.w) * s.h * s.d);
    for (int v : s.voxels) {
      in[v] = true;
    }
    // A shape comes from its index list or from its fill function; a null fill skips these loops
    // and leaves the listed voxels as set.
    for (int z = 0; z < s.d && s.fill != nullptr; ++z)
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
          in[x + s.w * (y + s.h * z)] = s.fill(x, y, z, s.w, s.h, s.d);
    const vq_test::Volume_Topology before = vq_test::naive_volume_topology(in, s.w, s.h, s.d);
    Stack_Ptr st = stack_of(in, s.w, s.h, s.d);
    for (Stack_Bwpeel_Option_t option : {NORMAL_THINNING, REMOVE_ARC}) {
      Stack_Ptr r(Stack_Bwpeel(st.get(), option, nullptr));
      const std::vector<bool> out = on_of(r.get());
      long kept = 0;
      for (bool b : out) {
        kept += b ? 1 : 0;
      }
      const long expect = option == NORMAL_THINNING ? s.normal_kept : s.arc_kept;
      if (expect == -1) {
        EXPECT_EQ(out, in) << "option " << option;
      } else if (expect >= 0) {
        EXPECT_EQ(kept, expect) << "option " << option;
      } else {
        EXPECT_GT(kept, 0) << "option " << option;
        const vq_test::Volume_Topology after = vq_test::naive_volume_topology(out, s.w, s.h, s.d);
        EXPECT_EQ(after.backgrounds, before.backgrounds) << "option " << option;
        EXPECT_EQ(tunnels(after), tunnels(before)) << "option " << option;
        if (option == NORMAL_THINNING) {
          // Equality of the whole topology adds the object count and Euler to the checks above.
          EXPECT_EQ(after, before);
        }
      }
      expect_thin(out, s.w, s.h, s.d, option);
    }
  }
}

TEST(StackBwpeel, GivenWorkStackIsUsedAndReleased)
{
  const std::vector<bool> in = vq_test::random_shapes(10, 9, 8, 6, 3, 17);
  Stack_Ptr s = stack_of(in, 10, 9, 8);
  Stack_Ptr plain(Stack_Bwthin(s.get(), nullptr));
  const int before = Stack_Usage();
  // Two voxels larger than the input on each axis, as 10x9x8 needs. It stays a raw pointer because
  // the call releases it; an owning Stack_Ptr would release it a second time.
  Stack *work = Make_Stack(GREY, 12, 11, 10);
  // A nonzero fill makes any dependence on the old contents of the work stack show up as a
  // difference from the plain result.
  memset(work->array, 0xAB, 12 * 11 * 10);
  Stack_Ptr r(Stack_Bwthin(s.get(), work));
  EXPECT_EQ(Stack_Usage(), before + 1) << "the work stack is released, the result is the one new stack";
  EXPECT_EQ(memcmp(r->array, plain->array, in.size()), 0);
}

TEST(StackBwpeelDeath, RefusedInputs)
{
  Stack_Ptr g16(Make_Stack(GREY16, 3, 3, 3));
  Stack_Ptr g(Make_Stack(GREY, 3, 3, 3));
  memset(g->array, 0, 27);
  EXPECT_DEATH(Stack_Bwpeel(nullptr, NORMAL_THINNING, nullptr), "Program aborted because of an error");
  EXPECT_DEATH(Stack_Bwpeel(g16.get(), NORMAL_THINNING, nullptr), "Program aborted because of an error");
  EXPECT_DEATH(Stack_Bwpeel(g.get(), static_cast<Stack_Bwpeel_Option_t>(2), nullptr),
               "Program aborted because of an error");
  // The work stack has the input's own size, 3x3x3, instead of 5x5x5. The block runs in the death
  // test's child process, so its allocation doesn't reach this one.
  EXPECT_DEATH(
      {
        Stack *wrong = Make_Stack(GREY, 3, 3, 3);
        Stack_Bwpeel(g.get(), NORMAL_THINNING, wrong);
      },
      "Program aborted because of an error");
}

}  // namespace

namespace {

// Whole results against the step-by-step peeling of naive_peel.hpp: the same voxels removed, in
// the same sub-pass and direction order, so that the skeleton is equal voxel for voxel.
struct Peel_Case {
  const char *what;
  int w, h, d, shapes, rmax;
  uint32_t seed;
};

TEST(StackBwpeel, EqualsStepByStepPeelingVoxelForVoxel)
{
  const Peel_Case cases[] = {
      {"blobs", 12, 10, 9, 8, 3, 31},        {"tubes and balls", 14, 12, 8, 14, 2, 32},
      {"thick", 10, 10, 10, 5, 4, 33},       {"sparse", 16, 9, 7, 25, 1, 34},
      {"flat", 15, 13, 4, 12, 3, 35},        {"tall", 6, 7, 18, 10, 2, 36},
      {"carved", 11, 11, 11, 20, 3, 37},     {"dense small", 7, 6, 5, 9, 2, 38},
  };
  long differs_by_option = 0;
  for (const Peel_Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<bool> on = vq_test::random_shapes(c.w, c.h, c.d, c.shapes, c.rmax, c.seed, 0.3);
    std::vector<uint8_t> in(on.size());
    Stack_Ptr s(Make_Stack(GREY, c.w, c.h, c.d));
    for (size_t i = 0; i < on.size(); ++i) {
      in[i] = on[i] ? 1 : 0;
      // Values run from 1 to 200 and repeat, so foreground is never 0 and a voxel copied from a
      // neighbouring place is noticed.
      s->array[i] = on[i] ? static_cast<uint8_t>(1 + i % 200) : 0;
    }
    std::vector<uint8_t> results[2];
    for (Stack_Bwpeel_Option_t option : {NORMAL_THINNING, REMOVE_ARC}) {
      const std::vector<uint8_t> expect = vq_test::naive_peel(in, c.w, c.h, c.d, option == REMOVE_ARC);
      Stack_Ptr r(Stack_Bwpeel(s.get(), option, nullptr));
      std::vector<uint8_t> got(on.size());
      for (size_t i = 0; i < on.size(); ++i) {
        ASSERT_TRUE(r->array[i] == 0 || r->array[i] == s->array[i]) << "voxel " << i << " changed value";
        got[i] = r->array[i] != 0 ? 1 : 0;
      }
      for (size_t i = 0; i < on.size(); ++i) {
        ASSERT_EQ(got[i], expect[i]) << "option " << option << ", voxel " << i;
      }
      // The option serves as the index, which relies on the two enumerators having the values 0
      // and 1.
      results[option] = got;
    }
    differs_by_option += results[0] != results[1] ? 1 : 0;
  }
  EXPECT_GE(differs_by_option, 4) << "the shapes must hold arcs that only arc removal peels";
}

}  // namespace

namespace {

// The same on noise of several densities, in stacks whose rows straddle 64-voxel words and whose
// first and last voxels are foreground, so that every neighbourhood read near the work stack's
// ends and every sub-pass order matter; each through a given work stack as well.
TEST(StackBwpeel, NoiseEqualsStepByStepPeelingVoxelForVoxel)
{
  struct Noise_Case {
    int w, h, d;
    double density;
    uint32_t seed;
  };
  // A work row is two voxels wider than the input row: width 62 gives exactly 64, width 64 gives
  // 66, and 130 spans more than two words. Density 1.0 is a full block, and width 1 leaves no x
  // neighbours.
  const Noise_Case cases[] = {
      {70, 6, 5, 0.35, 41}, {70, 6, 5, 0.6, 42}, {62, 5, 4, 0.85, 43}, {130, 4, 4, 0.6, 44},
      {5, 4, 3, 1.0, 45},   {9, 9, 9, 0.75, 46}, {1, 7, 6, 0.7, 47},   {64, 3, 3, 0.95, 48},
  };
  for (const Noise_Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.d) + " density " +
                 std::to_string(c.density));
    std::mt19937 rng(c.seed);
    std::bernoulli_distribution on(c.density);
    const size_t n = static_cast<size_t>(c.w) * c.h * c.d;
    std::vector<uint8_t> in(n);
    Stack_Ptr s(Make_Stack(GREY, c.w, c.h, c.d));
    for (size_t i = 0; i < n; ++i) {
      // The random draw comes first in the condition, so each voxel consumes one, including the
      // two ends that are forced on.
      in[i] = on(rng) || i == 0 || i == n - 1 ? 1 : 0;
      s->array[i] = in[i] != 0 ? static_cast<uint8_t>(1 + i % 250) : 0;
    }
    for (Stack_Bwpeel_Option_t option : {NORMAL_THINNING, REMOVE_ARC}) {
      const std::vector<uint8_t> expect = vq_test::naive_peel(in, c.w, c.h, c.d, option == REMOVE_ARC);
      for (bool given : {false, true}) {
        // Made anew for each call, since the call takes it over and nothing here frees it.
        Stack *work = given ? Make_Stack(GREY, c.w + 2, c.h + 2, c.d + 2) : nullptr;
        Stack_Ptr r(Stack_Bwpeel(s.get(), option, work));
        for (size_t i = 0; i < n; ++i) {
          // One comparison covers both demands: a voxel the reference keeps must have its input
          // value, and one it removes must be 0.
          ASSERT_EQ(expect[i] != 0 ? s->array[i] : 0, r->array[i])
              << "option " << option << (given ? ", given work stack" : "") << ", voxel " << i;
        }
      }
    }
  }
}

}  // namespace
