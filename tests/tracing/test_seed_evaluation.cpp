/*
 * Checks how seeds are turned into scored tube segments, how a seed's depth is shifted beforehand,
 * and how the connection test workspace gets its defaults and voxel resolution. The seed tests
 * build a synthetic signal and a field of seeds, run Trace_Evaluate_Seed with its standard output
 * captured, then read the score, locseg and base_mask it leaves in the workspace. One test repeats
 * the evaluation step by step through the lower-level calls and demands identical bytes, so the
 * order of those calls is part of what is tested. The depth tests call stack_adjust_zpos directly
 * on small columns with known profiles. The resolution tests write files, a directory and a FIFO
 * into the current directory, which must therefore be writable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "image_lib.h"
#include "stack_support.hpp"
#include "trace_tube.hpp"
#include "vq_geo3d_scalar_field.h"
#include "vq_local_neuroseg.h"
#include "vq_local_neuroseg_fit.h"
#include "vq_local_neuroseg_label.h"
#include "vq_local_neuroseg_search.h"
#include "vq_trace_utils.h"
#include "vqp_seed_zpos.hpp"

namespace {

using vq_test::Stack_Ptr;
using vq_test::stdout_of;

// Owns one workspace for the length of a scope, so a failed ASSERT that leaves the test early
// still releases it. Hand on ws rather than copying this object, because each copy's destructor
// would kill the same pointer.
struct Seed_Ws {
  Trace_Evaluate_Seed_Workspace *ws = New_Trace_Evaluate_Seed_Workspace();
  ~Seed_Ws() { Kill_Trace_Evaluate_Seed_Workspace(ws); }
};

// Builds a seed field from rows of x, y, z and radius. The field borrows the storage of the two
// vectors, so this object must outlive each call that reads the field, and the vectors must not
// grow after construction. With no rows the size is 0.
struct Seeds {
  std::vector<double> points;  // x, y, z of each seed
  std::vector<double> values;
  Geo3d_Scalar_Field field{};
  Seeds(std::initializer_list<std::vector<double>> seeds)
  {
    for (const auto &s : seeds) {
      points.insert(points.end(), {s[0], s[1], s[2]});
      values.push_back(s[3]);
    }
    field.size = static_cast<int>(values.size());
    // The flat doubles are read as consecutive xyz triples: seed i begins at points[3 * i], and
    // its radius is values[i].
    field.points = reinterpret_cast<coordinate_3d_t *>(points.data());
    field.values = values.data();
  }
};

Stack_Ptr zero_stack(int kind, int w, int h, int d)
{
  Stack_Ptr s(Make_Stack(kind, w, h, d));
  // The kind serves as the number of bytes per voxel, so a GREY stack of 10 x 10 x 10 clears 1000
  // bytes.
  memset(s->array, 0, vq_test::voxel_count(s.get()) * static_cast<size_t>(kind));
  return s;
}

// Gives a signal of 96 x 64 x 48 voxels with a tube along x at y 32, z 24. The tests put their
// seeds at or near (48, 32, 24), on that axis, and size their full masks to match.
Stack_Ptr x_tube()
{
  const double from[3] = {10, 32, 24};
  const double to[3] = {85, 32, 24};
  return vq_test::trace_tube_stack(vq_test::trace_tube(from, to));
}

int count_of(const std::string &text, const std::string &what)
{
  int n = 0;
  // The search resumes one character after the last hit, so overlapping matches count separately:
  // "aa" occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// The replay test further down writes out some of these defaults by hand: the 0.3 threshold, and
// the dot product followed by the correlation coefficient as fit scores. A changed default has to
// be changed there too.
TEST(SeedWorkspace, Defaults)
{
  Seed_Ws w;
  EXPECT_EQ(w.ws->score_option, 1);
  EXPECT_EQ(w.ws->min_score, 0.3);
  EXPECT_EQ(w.ws->nseed, 0);
  EXPECT_EQ(w.ws->fit_option, 0);
  EXPECT_EQ(w.ws->zshift, 0);
  EXPECT_EQ(w.ws->base_mask, nullptr);
  EXPECT_EQ(w.ws->trace_mask, nullptr);
  EXPECT_EQ(w.ws->score, nullptr);
  EXPECT_EQ(w.ws->locseg, nullptr);
  ASSERT_NE(w.ws->fws, nullptr);
  ASSERT_NE(w.ws->fws->sws, nullptr);
  EXPECT_EQ(w.ws->fws->sws->fs.n, 2);
  EXPECT_EQ(w.ws->fws->sws->fs.options[0], STACK_FIT_DOT);
  EXPECT_EQ(w.ws->fws->sws->fs.options[1], STACK_FIT_CORRCOEF);
  EXPECT_EQ(w.ws->fws->pos_adjust, 1);
}

TEST(SeedEvaluation, EmptyFieldMakesOrKeepsTheMaskAndPrintsNothing)
{
  Stack_Ptr signal = x_tube();
  Seeds none({});
  for (bool supplied : {false, true}) {
    Seed_Ws w;
    Stack *mine = nullptr;
    if (supplied) {
      mine = Make_Stack(GREY, 96, 64, 48);
      // The filler 5 differs from the zeros of a newly made mask, so a supplied mask that was
      // cleared or replaced would show up below.
      memset(mine->array, 5, vq_test::voxel_count(mine));
      w.ws->base_mask = mine;
    }
    const std::string out = stdout_of([&] { Trace_Evaluate_Seed(&none.field, signal.get(), 1.0, w.ws); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(w.ws->nseed, 0);
    EXPECT_NE(w.ws->score, nullptr);
    EXPECT_NE(w.ws->locseg, nullptr);
    ASSERT_NE(w.ws->base_mask, nullptr);
    if (supplied) {
      EXPECT_EQ(w.ws->base_mask, mine);
      EXPECT_EQ(w.ws->base_mask->array[100], 5);
    } else {
      EXPECT_EQ(w.ws->base_mask->kind, GREY);
      EXPECT_EQ(w.ws->base_mask->width, 96);
      EXPECT_EQ(w.ws->base_mask->height, 64);
      EXPECT_EQ(w.ws->base_mask->depth, 48);
      for (size_t i = 0; i < vq_test::voxel_count(w.ws->base_mask); ++i) {
        ASSERT_EQ(w.ws->base_mask->array[i], 0) << i;
      }
    }
  }
}

// A labelled seed voxel skips the seed before any fit, so the segment holds its starting shape.
TEST(SeedEvaluation, LabelledSeedsKeepTheirStartingRadius)
{
  Stack_Ptr signal = x_tube();
  struct Case {
    double radius;
    // Radii below 3 grow by 0.5 and others stay as given: 2.9 becomes 3.4, while 3.0 remains 3.0
    // because the comparison is strict.
    double r1;
  } cases[] = {{2.9, 3.4}, {3.0, 3.0}, {0.4, 0.9}, {5.0, 5.0}};
  for (const Case &c : cases) {
    Seeds seeds({{48.7, 32.2, 24.9, c.radius}});
    Seed_Ws w;
    w.ws->base_mask = zero_stack(GREY, 96, 64, 48).release();
    // Coordinates lose their fraction, so the seed (48.7, 32.2, 24.9) belongs to voxel (48, 32,
    // 24). Its index is x + width * (y + height * z) = 48 + 96 * 1568 = 150576.
    w.ws->base_mask->array[48 + 96 * (32 + 64 * 24)] = 1;
    const std::string out = stdout_of([&] { Trace_Evaluate_Seed(&seeds.field, signal.get(), 2.0, w.ws); });
    EXPECT_EQ(out, "-----------------------------> seed: 0 / 1\nlabeled\n") << c.radius;
    EXPECT_EQ(w.ws->score[0], 0.0);
    const Local_Neuroseg &s = w.ws->locseg[0];
    EXPECT_DOUBLE_EQ(s.seg.r1, c.r1) << c.radius;
    EXPECT_EQ(s.seg.h, 11.0);
    EXPECT_EQ(s.seg.scale, 1.0);
    double centre[3];
    Local_Neuroseg_Center(&s, centre);
    EXPECT_NEAR(centre[0], 48.0, 1e-12);
    EXPECT_NEAR(centre[1], 32.0, 1e-12);
    EXPECT_NEAR(centre[2], 12.0, 1e-12);  // voxel z 24 at z scale 2
  }
}

// The number of stars tells which check rejected the seed, and that depends on the z shift as well
// as on the mask: a lone marked seed voxel gives no star without the shift and two with it. A mark
// far from the segment must not reject the seed.
TEST(SeedEvaluation, SkipMessagesOfTheTraceMask)
{
  Stack_Ptr signal = x_tube();
  struct Case {
    const char *name;
    int zshift;
    int fill;  // 0: the whole mask; 1: only the seed voxel; 2: the axis about the centre; 3: a far corner
    const char *message;
  } cases[] = {
      {"whole mask, no z shift", 0, 0, "traced*\n"},
      {"whole mask, z shift", 1, 0, "traced**\n"},
      {"seed voxel only, no z shift", 0, 1, "traced\n"},
      {"seed voxel only, z shift", 1, 1, "traced**\n"},
      {"far corner only", 1, 3, nullptr},
      {"axis about the centre", 0, 2, "traced\n"},
  };
  for (const Case &c : cases) {
    Seeds seeds({{48, 32, 24, 3}});
    Seed_Ws w;
    w.ws->zshift = c.zshift;
    Stack *mask = zero_stack(GREY, 96, 64, 48).release();
    for (int z = 0; z < 48; ++z) {
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x) {
          const double r = std::hypot(y - 32.0, z - 24.0);
          // Fill 2 marks the voxels within 1.5 of the axis for x 45 to 51. Diagonal neighbours at
          // distance 1.41 are included, which makes 9 voxels per x and 63 in total.
          const bool on = c.fill == 0 || (c.fill == 1 && x == 48 && y == 32 && z == 24) ||
                          (c.fill == 2 && r < 1.5 && x >= 45 && x <= 51) || (c.fill == 3 && x < 5 && y < 5);
          mask->array[x + 96 * (y + 64 * z)] = on ? 3 : 0;
        }
      }
    }
    w.ws->trace_mask = mask;
    const std::string out = stdout_of([&] { Trace_Evaluate_Seed(&seeds.field, signal.get(), 1.0, w.ws); });
    const std::string head = "-----------------------------> seed: 0 / 1\n";
    ASSERT_EQ(out.substr(0, head.size()), head) << c.name;
    for (const char *m : {"traced**\n", "traced*\n", "traced\n"}) {
      const bool expected = c.message != nullptr && std::string(m) == c.message;
      // The leading newline and the one ending each message make the match cover a whole line, so
      // "traced" is not found inside "traced*".
      EXPECT_EQ(out.find(std::string("\n") + m) != std::string::npos, expected) << c.name << " " << m << out;
    }
    if (c.message != nullptr) {
      EXPECT_EQ(w.ws->score[0], 0.0) << c.name;
    } else {
      EXPECT_GT(w.ws->score[0], 0.0) << c.name;
    }
  }
}

TEST(SeedEvaluation, SeedOutsideTheSignalIsOutOfBound)
{
  Stack_Ptr signal = x_tube();
  // One seed for each way out: x below 0, y past the height of 64, z equal to the depth of 48 and
  // so one past the last slice, and an x too large for an int, which must be rejected before it is
  // converted.
  Seeds seeds({{-3, 10, 10, 2}, {20, 70, 10, 2}, {20, 10, 48, 2}, {1e30, 0, 0, 2}});
  Seed_Ws w;
  const std::string out = stdout_of([&] { Trace_Evaluate_Seed(&seeds.field, signal.get(), 1.0, w.ws); });
  EXPECT_EQ(count_of(out, "out of bound\n"), 4) << out;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w.ws->score[i], 0.0);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(w.ws->locseg + i);
    // Rejected seeds must leave an all-zero entry, so a reader of locseg sees no leftover memory.
    // The raw bytes are compared to cover each field.
    for (size_t k = 0; k < sizeof(Local_Neuroseg); ++k) {
      ASSERT_EQ(b[k], 0) << i;
    }
  }
  for (size_t i = 0; i < vq_test::voxel_count(w.ws->base_mask); ++i) {
    ASSERT_EQ(w.ws->base_mask->array[i], 0);
  }
}

// Masks of another size than the signal read 0 beyond their extent.
TEST(SeedEvaluation, SmallMasksReadZeroOutside)
{
  Stack_Ptr signal = x_tube();
  Seeds seeds({{48, 32, 24, 3}});
  Seed_Ws w;
  w.ws->base_mask = zero_stack(GREY, 10, 10, 10).release();
  w.ws->trace_mask = zero_stack(GREY, 10, 10, 10).release();
  // Both masks are filled with ones, so clamping or wrapping the seed voxel (48, 32, 24) into the
  // 10-voxel cube would find a mark and skip the seed. A positive score shows that it was
  // evaluated.
  memset(w.ws->trace_mask->array, 1, 1000);
  memset(w.ws->base_mask->array, 1, 1000);
  const std::string out = stdout_of([&] { Trace_Evaluate_Seed(&seeds.field, signal.get(), 1.0, w.ws); });
  EXPECT_EQ(out.find("labeled"), std::string::npos) << out;
  EXPECT_EQ(out.find("traced"), std::string::npos) << out;
  EXPECT_GT(w.ws->score[0], 0.0);
}

// One seed evaluated by hand from the written steps, for each fit option, with and without the z
// shift and at z scales 1 and 2: the segment, its score, the score line and the labels must be
// those of the evaluation.
TEST(SeedEvaluation, IsTheReplayOfItsSteps)
{
  struct Case {
    int fit_option;
    int zshift;
    double z_scale;
    double seed[4];  // x, y, model z, radius estimate
  } cases[] = {
      // Off the axis in depth by two voxels, so that the z shift has work to do.
      {-1, 0, 1.0, {47.6, 31.2, 26.7, 2.5}}, {0, 0, 1.0, {47.6, 31.2, 26.7, 2.5}},
      {1, 0, 1.0, {47.6, 31.2, 26.7, 2.5}},  {2, 0, 1.0, {47.6, 31.2, 26.7, 2.5}},
      {3, 0, 1.0, {47.6, 31.2, 26.7, 2.5}},  {0, 1, 1.0, {47.6, 31.2, 26.7, 2.5}},
      {0, 0, 2.0, {47.6, 31.2, 26.7, 2.5}},  {2, 1, 2.0, {47.6, 31.2, 26.7, 2.5}},
      // In the background, where the statistics of the searches disagree.
      {0, 0, 1.0, {20.3, 10.8, 10.2, 2.0}},  {1, 1, 1.0, {70.9, 50.1, 12.6, 4.0}},
  };
  for (const Case &c : cases) {
    const double from[3] = {10, 32, 24};
    const double to[3] = {85, 32, 24};
    Stack_Ptr signal = vq_test::trace_tube_stack(vq_test::trace_tube(from, to), c.z_scale);
    const std::string name = "fit option " + std::to_string(c.fit_option) + ", z shift " +
                             std::to_string(c.zshift) + ", z scale " + std::to_string(c.z_scale);
    // The table gives z in model units, but the field wants it in voxels. At z scale 2, 26.7
    // becomes 53.4 and is cut to voxel 53, and the centre set below is then 53 / 2 = 26.5.
    Seeds seeds({{c.seed[0], c.seed[1], c.seed[2] * c.z_scale, c.seed[3]}});
    Seed_Ws w;
    w.ws->fit_option = c.fit_option;
    w.ws->zshift = c.zshift;
    const std::string out = stdout_of([&] { Trace_Evaluate_Seed(&seeds.field, signal.get(), c.z_scale, w.ws); });

    const int x = static_cast<int>(c.seed[0]);
    const int y = static_cast<int>(c.seed[1]);
    int z = static_cast<int>(c.seed[2] * c.z_scale);
    if (c.zshift != 0) {
      // The shift works on the voxel depth, so it must come after the cut to int and before the
      // division by the z scale.
      vq::stack_adjust_zpos(signal.get(), x, y, &z);
    }
    Local_Neuroseg seg{};
    Set_Neuroseg(&seg.seg, c.seed[3] < 3 ? c.seed[3] + 0.5 : c.seed[3], 0, 11, 0, 0, 0, 0, 1);
    const double centre[3] = {static_cast<double>(x), static_cast<double>(y), z / c.z_scale};
    Set_Neuroseg_Position(&seg, centre, NEUROSEG_CENTER);
    Local_Neuroseg_Position_Adjust(&seg, signal.get(), c.z_scale);
    Stack_Fit_Score corr{};
    corr.n = 1;
    corr.options[0] = STACK_FIT_CORRCOEF;
    Local_Neuroseg_Orientation_Search_C(&seg, signal.get(), c.z_scale, &corr);
    // Options -1, 0 and 1 adjust the position three more times, and options 1 and 2 search radius
    // and scale. Option 1 therefore does both, in this order, and option 3 does neither.
    if (c.fit_option <= 1) {
      for (int k = 0; k < 3; ++k) {
        Local_Neuroseg_Position_Adjust(&seg, signal.get(), c.z_scale);
      }
    }
    if (c.fit_option == 1 || c.fit_option == 2) {
      Local_Neuroseg_R_Scale_Search(&seg, signal.get(), c.z_scale, 1, 10, 1, 0.5, 5, 0.5, nullptr);
    }
    Receptor_Fit_Workspace *fws = New_Locseg_Fit_Workspace();
    fws->sws->fs.n = 2;
    fws->sws->fs.options[0] = STACK_FIT_DOT;
    fws->sws->fs.options[1] = STACK_FIT_CORRCOEF;
    Fit_Local_Neuroseg_W(&seg, signal.get(), c.z_scale, fws);
    // The score is the one at index 1, matching the correlation coefficient set in options[1]. It
    // is copied out here because the workspace holding it is killed on the next line.
    const double score = fws->sws->fs.scores[1];
    Kill_Receptor_Fit_Workspace(fws);
    Stack_Ptr labels = zero_stack(GREY, signal->width, signal->height, signal->depth);
    // Segments passing the 0.3 threshold are labelled 2 and others 1, so the mask comparison below
    // also checks the good-or-bad verdict.
    Local_Neuroseg_Label_G(&seg, labels.get(), -1, Local_Neuroseg_Good_Score(&seg, score, 0.3) == 1 ? 2 : 1,
                           c.z_scale);

    // Comparing bytes demands bit-identical results, not close ones: an extra, missing or
    // reordered step that changes the last digit of a field fails here.
    EXPECT_EQ(memcmp(&w.ws->locseg[0], &seg, sizeof seg), 0) << name;
    EXPECT_EQ(w.ws->score[0], score) << name;
    char line[64];
    snprintf(line, sizeof line, "%g\n", score);
    EXPECT_EQ(out, std::string("-----------------------------> seed: 0 / 1\n") + line) << name;
    EXPECT_EQ(memcmp(w.ws->base_mask->array, labels->array, vq_test::voxel_count(labels.get())), 0) << name;
  }
}

// A FLOAT32 stack of 5 x 5 columns all holding profile[z].
Stack_Ptr column_stack(const std::vector<double> &profile)
{
  const int d = static_cast<int>(profile.size());
  Stack_Ptr s(Make_Stack(FLOAT32, 5, 5, d));
  float *v = vq_test::voxels<float>(s.get());
  for (int z = 0; z < d; ++z) {
    for (int i = 0; i < 25; ++i) {
      // A slice has 25 voxels, so depth z starts at 25 * z. With equal values across each slice,
      // what is measured depends on depth alone.
      v[25 * z + i] = static_cast<float>(profile[z]);
    }
  }
  return s;
}

// The depth at which the five-sample window neither rises, nor falls, nor has its weighted centre
// elsewhere.
bool settled(const std::vector<double> &v, int z)
{
  const double a = v[z - 2], b = v[z - 1], m = v[z], p = v[z + 1], q = v[z + 2];
  if (m > std::max(a, b) && std::min(p, q) > m) {
    return false;
  }
  if (std::min(a, b) > m && m > std::max(p, q)) {
    return false;
  }
  double w = 0, zw = 0;
  for (int k = -2; k <= 2; ++k) {
    w += v[z + k];
    zw += (z + k) * v[z + k];
  }
  return std::lround(zw / w) == z;
}

// The peak of 100 is at z 30. At 29 the window 91, 94, 97, 100, 97 is not strictly rising, and its
// centre of 29.04 rounds to 29, so a climb may stop one short of the peak. At 28 the window still
// rises.
TEST(SeedZpos, RisingColumnClimbsToItsWeightedCentre)
{
  std::vector<double> v(48);
  for (int z = 0; z < 48; ++z) {
    v[z] = 100.0 - 3.0 * std::abs(z - 30);
  }
  Stack_Ptr s = column_stack(v);
  for (int start : {6, 10, 20, 27, 29, 30, 31, 35, 40}) {
    int z = start;
    vq::stack_adjust_zpos(s.get(), 2, 2, &z);
    EXPECT_GE(z, 28) << start;
    EXPECT_LE(z, 32) << start;
    EXPECT_TRUE(settled(v, z)) << start << " -> " << z;
  }
}

// Under the rule in settled(), these values send the depth back and forth. At 19 the centre is
// 7020 / 360 = 19.5, which rounds to 20; at 20 it is 5750 / 300 = 19.17, which rounds to 19. A
// loop waiting for the depth to stop changing would not end, so either depth is accepted.
TEST(SeedZpos, OscillatingColumnStops)
{
  std::vector<double> v(40, 10.0);
  const double bump[] = {10, 10, 200, -50, 0, 200, -50, -50, 100, 10};  // z 16 .. 25
  for (int k = 0; k < 10; ++k) {
    v[16 + k] = bump[k];
  }
  Stack_Ptr s = column_stack(v);
  for (int start : {19, 20}) {
    int z = start;
    vq::stack_adjust_zpos(s.get(), 2, 2, &z);
    EXPECT_TRUE(z == 19 || z == 20) << start << " -> " << z;
  }
}

TEST(SeedZpos, DarkOrOutsideColumnKeepsItsDepth)
{
  Stack_Ptr dark = column_stack(std::vector<double>(30, 0.0));
  Stack_Ptr ramp = column_stack({1, 2, 3, 4, 5, 6, 7, 8});
  struct Case {
    const Stack *s;
    int x, z, expected;
  } cases[] = {{dark.get(), 2, 15, 15}, {ramp.get(), 0, 4, 4}, {ramp.get(), 2, 100, 100}};
  for (const Case &c : cases) {
    int z = c.z;
    vq::stack_adjust_zpos(c.s, c.x, 2, &z);
    EXPECT_EQ(z, c.expected);
  }
}

// Samples of mixed sign that nearly cancel put the weighted centre far outside any int depth: the
// adjustment ends there (outside the stack) without overflowing, and the seed is out of bound.
TEST(SeedZpos, CentreBeyondTheIntRangeEndsOutside)
{
  std::vector<double> v(20, 0.0);
  // Around z 10 the weights 1, -1 and 1e-20 sum to about 1e-20, while the weighted depths sum to 8
  // - 9 = -1. The centre is thus near -1e20, which no int can hold.
  v[8] = 1.0;
  v[9] = -1.0;
  v[10] = 1e-20;
  Stack_Ptr s = column_stack(v);
  int z = 10;
  vq::stack_adjust_zpos(s.get(), 2, 2, &z);
  EXPECT_LT(z, 0);
  Seeds seeds({{2, 2, 10, 3}});
  Seed_Ws w;
  // Voxel (2, 2, 10) lies inside this 5 x 5 x 20 stack, so the message can come only from the
  // shifted depth. The bounds must be checked after the shift.
  w.ws->zshift = 1;
  const std::string out = stdout_of([&] { Trace_Evaluate_Seed(&seeds.field, s.get(), 1.0, w.ws); });
  EXPECT_EQ(out, "-----------------------------> seed: 0 / 1\nout of bound\n");
  EXPECT_EQ(w.ws->score[0], 0.0);
}

// Releases the workspace at the end of the scope, but not a mask stored in it, as the last test
// shows.
struct Ctw {
  Connection_Test_Workspace *ctw = New_Connection_Test_Workspace();
  ~Ctw() { Kill_Connection_Test_Workspace(ctw); }
};

TEST(ConnectionTestWorkspace, Defaults)
{
  Ctw c;
  const Connection_Test_Workspace &w = *c.ctw;
  EXPECT_EQ(w.hook_spot, -1);
  EXPECT_EQ(w.dist, 110.0);
  EXPECT_EQ(w.cos1, 0.0);
  EXPECT_EQ(w.cos2, 0.0);
  EXPECT_EQ(w.dist_thre, 11.0);
  EXPECT_EQ(w.good_dist, 0);
  EXPECT_EQ(w.resolution[0], 1.0);
  EXPECT_EQ(w.resolution[1], 1.0);
  EXPECT_EQ(w.resolution[2], 1.0);
  EXPECT_EQ(w.unit, 'p');
  EXPECT_EQ(w.mask, nullptr);
  EXPECT_EQ(w.big_euc, 15.0);
  EXPECT_EQ(w.big_planar, 10.0);
  EXPECT_EQ(w.sp_test, 1);
  EXPECT_EQ(w.interpolate, 1);
  EXPECT_EQ(w.crossover_test, 0);
}

// The first three numbers are taken from whatever text surrounds them, and a fourth is ignored.
// With fewer than three, the resolution falls back to 1, 1, 1 and a message is printed. A file
// that cannot be opened changes nothing and prints nothing.
TEST(ConnectionTestWorkspace, ReadResolution)
{
  struct Case {
    const char *text;  // null: no file
    double expected[3];
    bool message;
  } cases[] = {
      {"0.3 0.3 1.5\n", {0.3, 0.3, 1.5}, false},
      {"x=0.25, y=0.5; z=2 and 7\n", {0.25, 0.5, 2}, false},
      {"0.3 0.4\n", {1, 1, 1}, true},
      {"", {1, 1, 1}, true},
      {nullptr, {9, 8, 7}, false},
  };
  for (const Case &c : cases) {
    Ctw w;
    // Starting from 9, 8, 7 instead of the default ones makes a kept resolution distinguishable
    // from a reset one.
    w.ctw->resolution[0] = 9;
    w.ctw->resolution[1] = 8;
    w.ctw->resolution[2] = 7;
    w.ctw->mask = Make_Stack(GREY, 2, 2, 2);
    const std::string path = c.text != nullptr ? "resolution.txt" : "no-such-dir/resolution.txt";
    if (c.text != nullptr) {
      FILE *fp = fopen(path.c_str(), "w");
      fputs(c.text, fp);
      fclose(fp);
    }
    testing::internal::CaptureStderr();
    Connection_Test_Workspace_Read_Resolution(w.ctw, path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.message ? "Faield to load " + path + "\n" : "") << path;
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(w.ctw->resolution[i], c.expected[i]) << (c.text ? c.text : "none");
    }
    // The mask pointer is cleared in each case, even when there is no file to read.
    EXPECT_EQ(w.ctw->mask, nullptr);
    remove("resolution.txt");
  }
}

// A directory opens but reads nothing: fewer than three numbers. A FIFO is read as its writer
// gives the text.
TEST(ConnectionTestWorkspace, ReadResolutionFromOtherStreams)
{
  ASSERT_EQ(system("rm -rf resolution.d && mkdir resolution.d"), 0);
  Ctw dir;
  testing::internal::CaptureStderr();
  Connection_Test_Workspace_Read_Resolution(dir.ctw, "resolution.d");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Faield to load resolution.d\n");
  for (double r : dir.ctw->resolution) {
    EXPECT_EQ(r, 1.0);
  }
  ASSERT_EQ(system("rm -f resolution.fifo && mkfifo resolution.fifo"), 0);
  // Opening a FIFO for writing waits for a reader, so the writer runs in the background; otherwise
  // system() would not return. The text has no final newline, so the last number must be accepted
  // at end of input.
  ASSERT_EQ(system("(printf '0.5 0.25 2' > resolution.fifo &)"), 0);
  Ctw fifo;
  testing::internal::CaptureStderr();
  Connection_Test_Workspace_Read_Resolution(fifo.ctw, "resolution.fifo");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fifo.ctw->resolution[0], 0.5);
  EXPECT_EQ(fifo.ctw->resolution[1], 0.25);
  EXPECT_EQ(fifo.ctw->resolution[2], 2.0);
  remove("resolution.fifo");
  ASSERT_EQ(system("rm -rf resolution.d"), 0);
}

// Kill leaves the mask to its owner: killing it afterwards is the only release.
TEST(ConnectionTestWorkspace, KillLeavesTheMask)
{
  Connection_Test_Workspace *ctw = New_Connection_Test_Workspace();
  Stack *mask = Make_Stack(GREY, 3, 3, 3);
  ctw->mask = mask;
  Kill_Connection_Test_Workspace(ctw);
  // Index 26 is the last of the 27 voxels. Writing there after the kill touches memory that must
  // still belong to the test.
  mask->array[26] = 4;
  EXPECT_EQ(mask->array[26], 4);
  Kill_Stack(mask);
}

}  // namespace
