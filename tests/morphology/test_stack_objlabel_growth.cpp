// Seeded growth, seed graphs, label-field graphs and region borders of the labelling module.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "image_lib.h"
#include "naive_label.hpp"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_graph.h"
#include "vq_imatrix.h"
#include "vq_object_3d.h"
#include "vq_stack_objlabel.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::voxels;

// Fills a GREY stack of the given size where a voxel is 1 with probability `density` and 0
// otherwise, drawing in array order. The generator is built from `seed` on entry, so equal
// arguments give an equal field within one standard library. A density of 1.0 yields a stack of
// ones, which the border and stack-kind tests use as a uniform field.
Stack_Ptr noise(int w, int h, int d, double density, uint32_t seed)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  std::mt19937 rng(seed);
  std::bernoulli_distribution on(density);
  for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
    s->array[i] = on(rng) ? 1 : 0;
  }
  return s;
}

// A GREY16 line of `length` free voxels with seed 0 at the left end and seed 1 at the right.
Stack_Ptr seed_line(int length)
{
  Stack_Ptr s(Make_Stack(GREY16, length, 1, 1));
  uint16_t *v = voxels<uint16_t>(s.get());
  for (int x = 0; x < length; ++x) {
    v[x] = 1;
  }
  // A label is the seed's index plus 2, since 0 is closed and 1 is free. The two writes need
  // different voxels, so callers pass a length of at least 2; with length 1 the second write would
  // replace the first.
  v[0] = 2;
  v[length - 1] = 3;
  return s;
}

// Deleter that lets a `unique_ptr` release graphs through Kill_Graph, also when a failing ASSERT
// returns from the test early. A null graph never reaches it, because `unique_ptr` skips the
// deleter for null.
struct Graph_Killer {
  void operator()(VQGraph *g) const { Kill_Graph(g); }
};
using Graph_Ptr = std::unique_ptr<VQGraph, Graph_Killer>;

class GrowthTest : public vq_test::Pool_Balanced_Test {};

// The grown object is the seed together with every mask voxel whose component of seed-or-mask
// voxels holds a seed voxel.
TEST_F(GrowthTest, SeedObjectGrowsThroughConnectedMaskVoxels)
{
  for (int conn : {4, 8, 6, 18, 26}) {
    for (uint32_t r = 1; r <= 3; ++r) {
      SCOPED_TRACE("conn " + std::to_string(conn) + ", seed " + std::to_string(r));
      // The two generator seeds differ by 400 * r, so mask and seed are drawn from separate
      // sequences. At density 0.02 about 14 of the 715 voxels are seeds.
      Stack_Ptr mask = noise(13, 11, 5, 0.45, 300 * r + conn);
      Stack_Ptr seed = noise(13, 11, 5, 0.02, 700 * r + conn);
      // Growth rewrites both stacks in place, so the expected result has to be worked out from
      // copies taken before the call.
      const Stack_Ptr mask0(Copy_Stack(mask.get())), seed0(Copy_Stack(seed.get()));
      const vq_test::Naive_Volume g{13, 11, 5};
      const std::vector<long> comp = vq_test::naive_components(
          g, conn, [&](long i) { return seed0->array[i] == 1 || mask0->array[i] == 1; });
      // Collects the component numbers that contain at least one seed voxel. Several seeds may
      // share a component; the set keeps its number once.
      std::set<long> grown;
      for (size_t i = 0; i < comp.size(); ++i) {
        if (seed0->array[i] == 1) {
          grown.insert(comp[i]);
        }
      }
      Objlabel_Workspace ow;
      Default_Objlabel_Workspace(&ow);
      ow.conn = conn;
      Stack_Grow_Object_S(seed.get(), mask.get(), &ow);
      EXPECT_EQ(nullptr, ow.chord);
      for (size_t i = 0; i < comp.size(); ++i) {
        // A negative component number marks a voxel that was in neither seed nor mask, so it is
        // ruled out before the lookup.
        const bool in = comp[i] >= 0 && grown.count(comp[i]) > 0;
        ASSERT_EQ(in ? 1 : 0, seed->array[i]) << "voxel " << i;
        // Mask voxels taken into the object are moved, not copied: they read 1 in the seed and 0
        // in the mask. Mask voxels in components without a seed keep their value.
        ASSERT_EQ(in ? 0 : mask0->array[i], mask->array[i]) << "voxel " << i;
      }
    }
  }
  // A mask apart from the seed: the seed stays, the mask is cleared only under it.
  Stack_Ptr seed(Make_Stack(GREY, 8, 1, 1)), mask(Make_Stack(GREY, 8, 1, 1));
  // Index 2 is 0 in both arrays, which splits the line into the seed run 0-1 and the mask run 3-5.
  // Nothing can grow across that gap, so the one mask voxel to be cleared is index 0, which lies
  // under the seed.
  const uint8_t s0[8] = {1, 1, 0, 0, 0, 0, 0, 0}, m0[8] = {1, 0, 0, 1, 1, 1, 0, 0};
  memcpy(seed->array, s0, 8);
  memcpy(mask->array, m0, 8);
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  Stack_Grow_Object_S(seed.get(), mask.get(), &ow);
  EXPECT_EQ(0, memcmp(s0, seed->array, 8));
  const uint8_t m1[8] = {0, 0, 0, 1, 1, 1, 0, 0};
  EXPECT_EQ(0, memcmp(m1, mask->array, 8));
}

// Two seeds at the ends of a free line: the first half (and an odd line's middle) goes to seed 0,
// they touch, the distance-weighted graph has their distance, and path lengths add up to the
// line's length.
TEST_F(GrowthTest, SeedsOnALineMeetInTheMiddle)
{
  // Length 2 has no free voxel, so the seeds touch from the start; the longer lines cover both an
  // even and an odd number of free voxels.
  for (int length = 2; length <= 9; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    const int seeds[2] = {0, length - 1};
    Stack_Ptr s = seed_line(length);
    uint8_t row0[2] = {0, 0}, row1[2] = {0, 0};
    // The contact matrix is passed as an array of row pointers, one row per seed, zeroed
    // beforehand so that a 1 can come from nothing but a recorded contact.
    uint8_t *connmat[2] = {row0, row1};
    Objlabel_Workspace ow;
    Default_Objlabel_Workspace(&ow);
    Stack_Build_Seed_Graph(s.get(), seeds, 2, connmat, &ow);
    EXPECT_EQ(1, row0[1]);
    // A contact is stored once, in the row of the lower seed index. The entries are unsigned and
    // summed as int, so a zero sum means that the diagonal and the mirrored entry are all zero.
    EXPECT_EQ(0, row0[0] + row1[0] + row1[1]);
    for (int x = 0; x < length; ++x) {
      // For length 5 the limit is 2, so voxels 0 to 2 carry label 2 and voxels 3 and 4 carry label
      // 3. For length 4 it is 1, an even split.
      EXPECT_EQ(x <= (length - 1) / 2 ? 2 : 3, voxels<uint16_t>(s.get())[x]) << "x " << x;
    }

    // The previous call has overwritten the free voxels with labels, so each variant starts from a
    // fresh line.
    Stack_Ptr t = seed_line(length);
    Graph_Ptr g(Stack_Build_Seed_Graph_G(t.get(), seeds, 2, 1, &ow));
    ASSERT_EQ(1, g->nedge);
    // Edges name seeds by their index in `seeds`, not by the label written into the stack.
    EXPECT_EQ(0, g->edges[0][0]);
    EXPECT_EQ(1, g->edges[0][1]);
    EXPECT_DOUBLE_EQ(length - 1.0, g->weights[0]);

    Stack_Ptr u = seed_line(length);
    // This variant takes a workspace made for the stack's dimensions and initialised before the
    // call, in place of the default one used above.
    Objlabel_Workspace *gg = Make_Objlabel_Workspace_Gg(length, 1, 1);
    Init_Objlabel_Workspace_Gg(gg);
    Graph_Ptr h(Stack_Build_Seed_Graph_Gg(u.get(), seeds, 2, 1, gg));
    ASSERT_EQ(1, h->nedge);
    // The path length counts both seed voxels: for length 5 it is 5, where the distance between
    // the seeds is 4.
    EXPECT_DOUBLE_EQ(length, h->weights[0]);
    Kill_Objlabel_Workspace(gg);
  }
}

// Seeds on a random free region: each pair that touches gets one edge whatever the shape of the
// territories, weighted with the seeds' distance; the territories cover every reachable voxel.
TEST_F(GrowthTest, SeedGraphEdgesAreDistinctContactsWithSeedDistances)
{
  const int w = 17, h = 13, d = 7;
  Stack_Ptr s(Make_Stack(GREY16, w, h, d));
  std::mt19937 rng(99);
  std::bernoulli_distribution on(0.7);
  uint16_t *v = voxels<uint16_t>(s.get());
  for (int i = 0; i < w * h * d; ++i) {
    v[i] = on(rng) ? 1 : 0;
  }
  std::vector<int> seeds;
  // Indices run 5, 118, 231 and so on up to 1248, which gives twelve seeds within the 1547 voxels.
  // The label is written whether or not the voxel was free, so a seed can sit on what was a closed
  // voxel.
  for (int i = 5; i < w * h * d && seeds.size() < 12; i += 113) {
    v[i] = static_cast<uint16_t>(seeds.size() + 2);
    seeds.push_back(i);
  }
  // Copied after the seeds are written, so seed voxels count as passable when the reachable
  // components are computed below.
  Stack_Ptr before(Copy_Stack(s.get()));
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  Graph_Ptr g(Stack_Build_Seed_Graph_G(s.get(), seeds.data(), static_cast<int>(seeds.size()), 1, &ow));
  std::set<std::pair<int, int>> pairs;
  for (int e = 0; e < g->nedge; ++e) {
    const int a = g->edges[e][0], b = g->edges[e][1];
    EXPECT_LT(a, b);
    EXPECT_TRUE(pairs.insert({a, b}).second) << "edge " << a << "-" << b << " twice";
    // Recovers coordinates from linear indices: x is i % w, y is i / w % h and z is i / (w * h).
    // Seeds 0 and 1, at indices 5 and 118, lie at (5, 0, 0) and (16, 6, 0), so their edge weighs
    // the square root of 121 + 36.
    const double dx = seeds[a] % w - seeds[b] % w, dy = seeds[a] / w % h - seeds[b] / w % h,
                 dz = seeds[a] / (w * h) - seeds[b] / (w * h);
    EXPECT_DOUBLE_EQ(std::sqrt(dx * dx + dy * dy + dz * dz), g->weights[e]);
  }
  // Every pair of 26-neighbours in different territories is an edge.
  const vq_test::Naive_Volume geo{w, h, d};
  const uint16_t *r = voxels<uint16_t>(s.get());
  std::set<std::pair<int, int>> touching;
  for (long i = 0; i < w * h * d; ++i) {
    for (int dz = -1; dz <= 1; ++dz) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const long x = i % w + dx, y = i / w % h + dy, z = i / (w * h) + dz;
          if (x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= d) {
            continue;
          }
          const long j = geo.index(x, y, z);
          // Requiring the smaller label on the `i` side records each touching pair in one
          // orientation, matching the a < b order checked on the edges. No pair is lost, because
          // the scan visits the full neighbourhood of both voxels. Subtracting 2 turns labels back
          // into seed indices.
          if (r[i] >= 2 && r[j] >= 2 && r[i] < r[j]) {
            touching.insert({r[i] - 2, r[j] - 2});
          }
        }
      }
    }
  }
  // Set equality works both ways: a missing contact fails, and so does an edge between territories
  // that do not touch.
  EXPECT_EQ(touching, pairs);
  // Free voxels left are exactly those no seed reaches.
  const std::vector<long> comp = vq_test::naive_components(geo, 26, [&](long i) { return voxels<uint16_t>(before.get())[i] != 0; });
  std::set<long> seeded;
  for (int sd : seeds) {
    seeded.insert(comp[sd]);
  }
  for (long i = 0; i < w * h * d; ++i) {
    if (comp[i] >= 0) {
      // Within a component that holds a seed, each voxel must have ended up with a label; in the
      // others, none may have. Closed voxels were skipped by the test on `comp`.
      ASSERT_EQ(seeded.count(comp[i]) > 0, r[i] >= 2) << "voxel " << i;
    }
  }
}

TEST_F(GrowthTest, SeedGraphRefusesBadSeedsAndKinds)
{
  // The line has 5 voxels, so 9 lies past its end and -1 before its start. The other index of each
  // pair is within range, so one bad seed is enough for refusal.
  const int bad[2][2] = {{0, 9}, {-1, 3}};
  for (const auto &seeds : bad) {
    Stack_Ptr s = seed_line(5);
    Stack_Ptr before(Copy_Stack(s.get()));
    Objlabel_Workspace ow;
    Default_Objlabel_Workspace(&ow);
    // Cleared first so that the value checked below must have been set by this call.
    errno = 0;
    EXPECT_EQ(nullptr, Stack_Build_Seed_Graph_G(s.get(), seeds, 2, 1, &ow));
    EXPECT_EQ(ERROR_DATA_VALUE, errno);
    uint8_t row[2] = {0, 0};
    uint8_t *connmat[2] = {row, row};
    Stack_Build_Seed_Graph(s.get(), seeds, 2, connmat, &ow);
    // Ten bytes are the five 16-bit voxels. The comparison comes after both calls, so neither may
    // have written a label before refusing.
    EXPECT_EQ(0, memcmp(before->array, s->array, 10));
  }
  // With labels equal to index plus 2, the last of 65535 seeds would need label 65536, one more
  // than a 16-bit voxel can hold. The entries are all index 0, a valid position, so the positions
  // give no ground for refusal.
  std::vector<int> many(65535, 0);
  Stack_Ptr s = seed_line(5);
  Objlabel_Workspace ow;
  Default_Objlabel_Workspace(&ow);
  EXPECT_EQ(nullptr, Stack_Build_Seed_Graph_G(s.get(), many.data(), 65535, 0, &ow));
  Stack_Ptr grey = noise(5, 1, 1, 1.0, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Stack_Build_Seed_Graph_G(grey.get(), many.data(), 1, 0, &ow));
  EXPECT_EQ("Unsupported stack kind: The stack must be GREY16\n", testing::internal::GetCapturedStderr());
  // A workspace straight from New_Objlabel_Workspace, without the Gg set-up used in the line test,
  // makes the Gg variant return null even though the stack is GREY16.
  Objlabel_Workspace *bare = New_Objlabel_Workspace();
  EXPECT_EQ(nullptr, Stack_Build_Seed_Graph_Gg(s.get(), many.data(), 1, 0, bare));
  Kill_Objlabel_Workspace(bare);
}

// Territories and contacts equal a plain round-robin growth: one FIFO queue per seed, each seed in
// index order taking one voxel from its queue per pass and claiming its free 26-neighbours.
TEST_F(GrowthTest, TerritoriesEqualARoundRobinGrowth)
{
  const int w = 15, h = 11, d = 5;
  const vq_test::Naive_Volume geo{w, h, d};
  for (uint32_t r = 1; r <= 4; ++r) {
    SCOPED_TRACE("mask " + std::to_string(r));
    Stack_Ptr s(Make_Stack(GREY16, w, h, d));
    std::mt19937 rng(700 + r);
    std::bernoulli_distribution on(0.75);
    uint16_t *v = voxels<uint16_t>(s.get());
    for (int i = 0; i < w * h * d; ++i) {
      v[i] = on(rng) ? 1 : 0;
    }
    std::vector<int> seeds;
    while (seeds.size() < 7) {
      const int i = static_cast<int>(rng() % (w * h * d));
      // Accepting free voxels alone gives seven distinct seeds, since a chosen voxel turns into a
      // label and is rejected if drawn again.
      if (v[i] == 1) {
        v[i] = static_cast<uint16_t>(seeds.size() + 2);
        seeds.push_back(i);
      }
    }
    const int n = static_cast<int>(seeds.size());
    // The model grows its own copy, taken with the seed labels in place, so `s` is still ungrown
    // when it is handed to the library.
    std::vector<int> expected(v, v + w * h * d);
    std::vector<std::deque<long>> queue(n);
    std::vector<std::vector<uint8_t>> contact(n, std::vector<uint8_t>(n, 0));
    for (int k = 0; k < n; ++k) {
      queue[k].push_back(seeds[k]);
    }
    // Ends after a pass that finds every queue empty. It must end, because a voxel is queued just
    // when it turns from free to labelled, which happens at most once.
    for (bool any = true; any;) {
      any = false;
      for (int k = 0; k < n; ++k) {
        if (queue[k].empty()) {
          continue;
        }
        any = true;
        const long c = queue[k].front();
        // One voxel per seed and pass, not a whole layer: a seed with a long queue advances no
        // faster than the others, and this decides who gets a disputed voxel.
        queue[k].pop_front();
        const long x = c % w, y = c / w % h, z = c / (w * h);
        for (int dz = -1; dz <= 1; ++dz) {
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const long nx = x + dx, ny = y + dy, nz = z + dz;
              if ((dx == 0 && dy == 0 && dz == 0) || nx < 0 || ny < 0 || nz < 0 || nx >= w || ny >= h || nz >= d) {
                continue;
              }
              const long j = geo.index(nx, ny, nz);
              if (expected[j] == 1) {
                expected[j] = k + 2;
                queue[k].push_back(j);
              } else if (expected[j] >= 2 && expected[j] != k + 2) {
                // The neighbour already belongs to another seed. Ordering the indices by min and
                // max puts the contact in the upper triangle, whichever side notices it first.
                const int o = expected[j] - 2;
                contact[std::min(k, o)][std::max(k, o)] = 1;
              }
            }
          }
        }
      }
    }
    std::vector<std::vector<uint8_t>> rows(n, std::vector<uint8_t>(n, 0));
    std::vector<uint8_t *> connmat(n);
    for (int k = 0; k < n; ++k) {
      connmat[k] = rows[k].data();
    }
    Objlabel_Workspace ow;
    Default_Objlabel_Workspace(&ow);
    Stack_Build_Seed_Graph(s.get(), seeds.data(), n, connmat.data(), &ow);
    for (int i = 0; i < w * h * d; ++i) {
      ASSERT_EQ(expected[i], v[i]) << "voxel " << i;
    }
    // Whole matrices are compared, so zeros on and below the diagonal are checked along with the
    // contacts.
    EXPECT_EQ(contact, rows);
  }
}

// Seed voxels left free (1) may be claimed by an earlier seed before their own seed grows, so the
// queues share voxels; growth still ends, stays inside the stack and writes only seed labels.
TEST_F(GrowthTest, SeedsOnFreeVoxelsStayInsideTheStack)
{
  for (uint32_t r = 1; r <= 60; ++r) {
    SCOPED_TRACE("mask " + std::to_string(r));
    const int w = 7, h = 6, d = 3;
    Stack_Ptr s(Make_Stack(GREY16, w, h, d));
    std::mt19937 rng(r);
    std::bernoulli_distribution on(0.8);
    uint16_t *v = voxels<uint16_t>(s.get());
    for (int i = 0; i < w * h * d; ++i) {
      v[i] = on(rng) ? 1 : 0;
    }
    std::vector<int> seeds;
    for (int k = 0; k < 6; ++k) {
      const int i = static_cast<int>(rng() % (w * h * d));
      // The seed's voxel is opened but not labelled, unlike in the tests above. The same index may
      // also be drawn twice, so two seeds can start on one voxel.
      v[i] = 1;
      seeds.push_back(i);
    }
    Objlabel_Workspace ow;
    Default_Objlabel_Workspace(&ow);
    Graph_Ptr g(Stack_Build_Seed_Graph_G(s.get(), seeds.data(), static_cast<int>(seeds.size()), 0, &ow));
    ASSERT_NE(nullptr, g);
    for (int i = 0; i < w * h * d; ++i) {
      // Six seeds use labels 2 to 7, so 7, the seed count plus 1, is the highest value a voxel may
      // hold.
      ASSERT_LE(v[i], seeds.size() + 1) << "voxel " << i;
    }
  }
}

// Labels 1 and 2 at the ends of a line with a gap of g free voxels meet after g layers between
// them: the edge weighs g; with threshold 0 there is none.
// Random label fields grown layer by layer equal a plain growth with one frontier list per label:
// the grown field, and one edge per meeting pair weighted 2r (+1 from the higher label).
TEST_F(GrowthTest, FieldGraphEqualsAPlainLayerGrowth)
{
  const int w = 13, h = 10, d = 6;
  const vq_test::Naive_Volume geo{w, h, d};
  for (int conn : {6, 18, 26}) {
    for (uint32_t r = 1; r <= 3; ++r) {
      SCOPED_TRACE("conn " + std::to_string(conn) + ", field " + std::to_string(r));
      Stack_Ptr s(Make_Stack(GREY16, w, h, d));
      uint16_t *v = voxels<uint16_t>(s.get());
      std::mt19937 rng(300 * r + conn);
      for (int i = 0; i < w * h * d; ++i) {
        // About one voxel in 25 gets a label from 1 to 6; the rest are 0, which in a label field
        // means free, whereas in the seed stacks 1 did.
        v[i] = rng() % 25 == 0 ? static_cast<uint16_t>(1 + rng() % 6) : 0;
      }
      std::vector<long> f(v, v + w * h * d);
      const long top = *std::max_element(f.begin(), f.end());
      const auto each_neighbour = [&](long i, auto fn) {
        const long x = i % w, y = i / w % h, z = i / (w * h);
        for (int dz = -1; dz <= 1; ++dz) {
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const long nx = x + dx, ny = y + dy, nz = z + dz;
              if (vq_test::naive_is_neighbor(conn, dx, dy, dz) && nx >= 0 && ny >= 0 && nz >= 0 && nx < w &&
                  ny < h && nz < d) {
                fn(geo.index(nx, ny, nz));
              }
            }
          }
        }
      };
      std::vector<std::vector<long>> front(static_cast<size_t>(top + 1));
      for (long i = 0; i < w * h * d; ++i) {
        bool border = false;
        // The first frontier holds labelled voxels with at least one neighbour of a different
        // value, background included. A voxel surrounded by its own label could neither claim a
        // voxel nor meet another label.
        each_neighbour(i, [&](long j) { border = border || f[j] != f[i]; });
        if (f[i] != 0 && border) {
          front[f[i]].push_back(i);
        }
      }
      const int threshold = 3;
      std::map<std::pair<long, long>, double> expected;
      for (int pass = 0; pass < threshold; ++pass) {
        // Labels take turns in ascending order and see each other's claims at once, so the lower
        // label gets a voxel that both could reach in the same pass.
        for (long l = 1; l <= top; ++l) {
          std::vector<long> grown;
          for (long c : front[l]) {
            each_neighbour(c, [&](long j) {
              if (f[j] == 0) {
                f[j] = l;
                grown.push_back(j);
              } else if (f[j] != l && !expected.count({std::min(l, f[j]), std::max(l, f[j])})) {
                // The first meeting fixes the weight. With one free voxel between labels 1 and 2,
                // label 1 claims it in pass 0 and label 2 then runs into it, giving 0 + 1 = 1.
                // With two, each claims one in pass 0 and label 1 meets label 2 in pass 1, giving
                // 2.
                expected[{std::min(l, f[j]), std::max(l, f[j])}] = 2.0 * pass + (f[j] < l ? 1 : 0);
              }
            });
          }
          // Replaced once the old frontier has been scanned, so voxels claimed in this pass start
          // growing in the next one.
          front[l] = grown;
        }
      }
      Objlabel_Workspace ow;
      Default_Objlabel_Workspace(&ow);
      ow.conn = conn;
      Graph_Ptr g(Stack_Label_Field_Neighbor_Graph(s.get(), threshold, &ow));
      // Vertices are numbered by label value, with vertex 0 for the background, so edges need no
      // offset here.
      EXPECT_EQ(top + 1, g->nvertex);
      std::map<std::pair<long, long>, double> got;
      for (int e = 0; e < g->nedge; ++e) {
        const long a = g->edges[e][0], b = g->edges[e][1];
        // Ordering the ends makes the key independent of edge direction, and a failed insert
        // exposes a pair listed twice.
        EXPECT_TRUE(got.insert({{std::min(a, b), std::max(a, b)}, g->weights[e]}).second) << a << "-" << b;
      }
      EXPECT_EQ(expected, got);
      for (int i = 0; i < w * h * d; ++i) {
        ASSERT_EQ(f[i], v[i]) << "voxel " << i;
      }
    }
  }
}

// Two labels of two voxels each face each other across `gap` free voxels, so the meeting weight
// and the dividing point can be worked out by hand.
TEST_F(GrowthTest, FieldGraphWeightsTellWhenLabelsMeet)
{
  for (int gap = 0; gap <= 6; ++gap) {
    for (int threshold : {0, 10}) {
      SCOPED_TRACE("gap " + std::to_string(gap) + ", threshold " + std::to_string(threshold));
      Stack_Ptr s(Make_Stack(GREY16, gap + 4, 1, 1));
      uint16_t *v = voxels<uint16_t>(s.get());
      for (int x = 0; x < gap + 4; ++x) {
        v[x] = x < 2 ? 1 : x >= gap + 2 ? 2 : 0;
      }
      Objlabel_Workspace ow;
      Default_Objlabel_Workspace(&ow);
      ow.conn = 4;
      Graph_Ptr g(Stack_Label_Field_Neighbor_Graph(s.get(), threshold, &ow));
      EXPECT_EQ(3, g->nvertex);
      // The threshold is the number of growth passes. With none, even labels that already touch at
      // gap 0 get no edge, yet the three vertices for values 0, 1 and 2 remain.
      if (threshold == 0) {
        EXPECT_EQ(0, g->nedge);
        continue;
      }
      ASSERT_EQ(1, g->nedge);
      EXPECT_DOUBLE_EQ(gap, g->weights[0]);
      for (int x = 0; x < gap + 4; ++x) {
        // Label 1 moves first and takes the odd middle voxel. For gap 3, pass 0 claims x = 2 and x
        // = 4, then in pass 1 label 1 claims x = 3 and label 2 meets it: the weight is 2 * 1 + 1 =
        // 3 and label 1 ends at x = 3.
        EXPECT_EQ(x < 2 + (gap + 1) / 2 ? 1 : 2, v[x]) << "x " << x;
      }
    }
  }
}

// Border voxels: a voxel with an in-stack neighbour below it (or above it, ignoring the
// background), in scan order.
TEST_F(GrowthTest, RegionBorderVoxels)
{
  Stack_Ptr s(Make_Stack(GREY, 9, 8, 5));
  std::mt19937 rng(12);
  for (int i = 0; i < 9 * 8 * 5; ++i) {
    s->array[i] = static_cast<uint8_t>(rng() % 4);
  }
  for (int nnbr : {6, 26}) {
    for (int ignoring : {0, 1}) {
      std::vector<std::array<int, 3>> expected;
      for (int z = 0; z < 5; ++z) {
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 9; ++x) {
            const int c = s->array[x + 9 * (y + 8 * z)];
            bool border = false;
            for (int dz = -1; dz <= 1; ++dz) {
              for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                  const int nx = x + dx, ny = y + dy, nz = z + dz;
                  // Positions outside the stack are skipped, so lying on a face of the stack does
                  // not by itself make a voxel a border voxel.
                  if (!vq_test::naive_is_neighbor(nnbr, dx, dy, dz) || nx < 0 || ny < 0 || nz < 0 || nx >= 9 ||
                      ny >= 8 || nz >= 5) {
                    continue;
                  }
                  const int o = s->array[nx + 9 * (ny + 8 * nz)];
                  // The mode decides which side of a step is the border. Where 2 meets 1, the 2
                  // counts in the plain mode and the 1 when ignoring the background; a 1 next to 0
                  // counts in the plain mode alone.
                  border = border || (ignoring ? o > c : o < c);
                }
              }
            }
            // Background voxels are left out in both modes, though with `ignoring` set they do
            // have higher neighbours.
            if (c != 0 && border) {
              expected.push_back({x, y, z});
            }
          }
        }
      }
      Object_3d *obj = Stack_Region_Border(s.get(), nnbr, ignoring);
      ASSERT_NE(nullptr, obj);
      ASSERT_EQ(expected.size(), obj->size);
      EXPECT_EQ(0, obj->conn);
      // Compared position by position, so the voxels must come in scan order, x fastest and z
      // slowest, and not merely form the same set.
      for (size_t k = 0; k < obj->size; ++k) {
        EXPECT_EQ(expected[k][0], obj->voxels[k][0]);
        EXPECT_EQ(expected[k][1], obj->voxels[k][1]);
        EXPECT_EQ(expected[k][2], obj->voxels[k][2]);
      }
      Kill_Object_3d(obj);
    }
  }
  Stack_Ptr flat = noise(6, 5, 4, 1.0, 1);
  // A uniform stack has no step in value, and the result is then null, not an object of size 0.
  EXPECT_EQ(nullptr, Stack_Region_Border(flat.get(), 26, 1));
  EXPECT_EQ(nullptr, Stack_Region_Border(flat.get(), 26, 0));
  // Clears voxel (2, 2, 2) of the 6 x 5 x 4 stack. It touches no face of the stack, so all six of
  // its face neighbours exist, and each now has a lower neighbour.
  flat->array[2 + 6 * (2 + 5 * 2)] = 0;
  Object_3d *near_bg = Stack_Region_Border(flat.get(), 6, 0);
  ASSERT_NE(nullptr, near_bg);
  EXPECT_EQ(6u, near_bg->size);
  Kill_Object_3d(near_bg);
}

}  // namespace
