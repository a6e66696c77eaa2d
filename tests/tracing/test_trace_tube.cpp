// End-to-end tracing on synthetic tubes: seeds evaluated, chains of elliptic and circular slices
// traced from them, and the chain written as SWC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "image_lib.h"
#include "stack_support.hpp"
#include "trace_tube.hpp"
#include "vq_geo3d_scalar_field.h"
#include "vq_local_neuroseg.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_local_neuroseg_search.h"
#include "vq_locne_chain.h"
#include "vq_locnp_chain.h"
#include "vq_neuroseg.h"
#include "vq_stack_lib.h"
#include "vq_segment_chain.h"
#include "vq_trace_utils.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::stdout_of;
using vq_test::Trace_Tube;

constexpr double deg = M_PI / 180.0;

// The ends lie half_length to either side of the centre, so dir has to be a unit vector for
// half_length to count in the tube's own units. With centre x 48, dir (cos 10, sin 10, 0) degrees
// and half_length 37, x runs from about 11.56 to 84.44.
Trace_Tube tube_through(const double *centre, const double *dir, double half_length)
{
  double from[3], to[3];
  for (int i = 0; i < 3; ++i) {
    from[i] = centre[i] - half_length * dir[i];
    to[i] = centre[i] + half_length * dir[i];
  }
  return vq_test::trace_tube(from, to);
}

// A tube of length 75 along y = 32, z = 24. The tests' other numbers depend on it: the seed at x =
// 48, the range 20 to 75 and the marked slab from x = 70 lie inside these ends, so a change here
// has to be carried over to them.
Trace_Tube x_axis()
{
  const double from[3] = {10, 32, 24};
  const double to[3] = {85, 32, 24};
  return vq_test::trace_tube(from, to);
}

// The unit normal a slice of orientation (theta, psi) steps along: Rotate_XZ(theta, psi) of z.
void slice_normal(double theta, double psi, double *n)
{
  // The result has length 1 for any angles. theta = psi = pi/2 gives (1, 0, 0), and replacing
  // (theta, psi) by (pi - theta, psi + pi) negates the vector, so two descriptions of one slice
  // plane can step in opposite directions.
  n[0] = std::sin(theta) * std::sin(psi);
  n[1] = -std::sin(theta) * std::cos(psi);
  n[2] = std::cos(theta);
}

// What the tests read of each slice of a traced chain, head to tail.
struct Slice_Info {
  // The position the tracer steps along the normal. The centre below adds the fitted offsets, so
  // it can leave the line of positions and follow the tube.
  double pos[3];
  double centre[3];
  double theta, psi;
  double radius;  // mean radius
  Trace_Record tr;
};

struct Trace_Result {
  std::vector<Slice_Info> slices;
  // Index 0 belongs to the front slice's end of the chain and index 1 to the back slice's end.
  int status[2];
  std::string out;
  std::string swc;
  // Filled, like the SWC text, for elliptic chains; a circular trace leaves it 0 and the text
  // empty.
  int swc_ret = 0;
};

// The tracer under test: elliptic or circular slices, from the central slice of a segment or from
// a given elliptic slice (a circular slice takes its rx as r).
enum class Kind { ellipse, plane };

// The defaults trace without spatial limits: -1 in a range entry leaves that side open, with
// entries 0 to 2 as the lower x, y, z bounds and 3 to 5 as the upper ones. The mask stays the
// caller's, and max_ecc has no effect on circular slices.
struct Trace_Setup {
  Kind kind = Kind::ellipse;
  double z_scale = 1.0;
  double max_r = 10.0;
  double max_ecc = 3.0;
  double min_score = 0.3;
  double range[6] = {-1, -1, -1, -1, -1, -1};
  const Stack *mask = nullptr;
};

// Walks the list once and copies what the tests need, so the result outlives the chain. Both chain
// types share the position, angle and record fields; the radius and centre differ by slice type
// and come in as functions. Chain and Cell are named at the call because a lambda's conversion to
// a function pointer takes no part in template deduction.
template <typename Chain, typename Cell>
void collect(const Chain *chain, Trace_Result *r, double (*radius)(const Cell *),
             void (*centre)(const Cell *, double *))
{
  for (const auto *c = chain->list; c != nullptr; c = c->next) {
    Slice_Info s{};
    const auto *slice = c->data->locseg;
    for (int i = 0; i < 3; ++i) {
      s.pos[i] = slice->pos[i];
    }
    centre(c, s.centre);
    s.theta = slice->np.theta;
    s.psi = slice->np.psi;
    s.radius = radius(c);
    // Copied by value through the pointer, so each slice in the chain must carry a record, the
    // seed slice included.
    s.tr = *c->data->tr;
    r->slices.push_back(s);
  }
}

// The stream sets buf and size when it is flushed or closed, so the string is built after fclose.
// The buffer then belongs to this function and is freed once copied.
std::string memfile(const std::function<void(FILE *)> &write)
{
  char *buf = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&buf, &size);
  write(fp);
  fclose(fp);
  std::string s(buf, size);
  free(buf);
  return s;
}

// Builds a workspace for the chosen tracer, traces from a one-slice chain, and copies slices,
// statuses and text into the result before the chain and workspace are released. The signal and
// seed are taken as const, so a test can pass the same ones to several runs.
Trace_Result run_trace(const Stack *signal, const Local_Neuroseg_Ellipse &seed, const Trace_Setup &setup)
{
  Trace_Result r;
  Trace_Workspace *tw = nullptr;
  if (setup.kind == Kind::ellipse) {
    tw = Make_Locne_Trace_Workspace(DL_BOTHDIR, 5000, setup.min_score, setup.max_r, setup.max_ecc);
  } else {
    // The circular tracer gets its limits by hand: its test function is installed, and dyvar[0]
    // carries the largest radius, taken from the same setup value the elliptic workspace receives
    // as an argument.
    tw = New_Trace_Workspace();
    tw->test_func = Locnp_Chain_Trace_Test;
    tw->dyvar[0] = setup.max_r;
    tw->min_score = setup.min_score;
  }
  // Written after the workspace exists, so that the setup's values replace the defaults it was
  // made with.
  for (int i = 0; i < 6; ++i) {
    tw->trace_range[i] = setup.range[i];
  }
  tw->trace_mask = const_cast<Stack *>(setup.mask);
  if (setup.kind == Kind::ellipse) {
    // The chain is given its own copy of the seed slice, which leaves the caller's seed as the
    // reference that later position and angle checks compare against.
    Locne_Chain *chain = Locne_Chain_Trace_Init(signal, setup.z_scale, Copy_Local_Neuroseg_Ellipse(&seed), nullptr);
    r.out = stdout_of([&] { Trace_Locne(signal, setup.z_scale, chain, tw); });
    collect<Locne_Chain, Locne_Node_Dlist>(
        chain, &r, [](const Locne_Node_Dlist *c) { return (c->data->locseg->np.rx + c->data->locseg->np.ry) / 2; },
        [](const Locne_Node_Dlist *c, double *p) { Local_Neuroseg_Ellipse_Center(c->data->locseg, p); });
    // Writes node type 3, ids from 100 and parent -1 for the first node, going from head to tail
    // so that line k matches slices[k]. This has to happen before the chain is killed.
    r.swc = memfile([&](FILE *fp) { r.swc_ret = Locne_Chain_Swc_Fprint(fp, chain, 3, 100, -1, DL_FORWARD); });
    Kill_Locne_Chain(chain);
  } else {
    Local_Neuroseg_Plane *p = New_Local_Neuroseg_Plane();
    Set_Local_Neuroseg_Plane(p, seed.np.rx, seed.np.theta, seed.np.psi, seed.np.offset_x, seed.np.offset_y, seed.pos[0],
                             seed.pos[1], seed.pos[2]);
    Locnp_Chain *chain = Locnp_Chain_Trace_Init(signal, setup.z_scale, p, nullptr);
    r.out = stdout_of([&] { Trace_Locnp(signal, setup.z_scale, chain, tw); });
    collect<Locnp_Chain, Locnp_Node_Dlist>(
        chain, &r, [](const Locnp_Node_Dlist *c) { return c->data->locseg->np.r; },
        [](const Locnp_Node_Dlist *c, double *q) { Local_Neuroseg_Plane_Center(c->data->locseg, q); });
    Kill_Locnp_Chain(chain);
  }
  r.status[0] = tw->trace_status[0];
  r.status[1] = tw->trace_status[1];
  // The workspace releases the mask it holds when it is killed, but this one belongs to the test.
  // Detaching it first prevents a second release and lets the next run use the same mask.
  tw->trace_mask = nullptr;
  Kill_Trace_Workspace(tw);
  return r;
}

// Index 0 is the tube seed and index 1 the background seed. The segments, scores and labels come
// from the first evaluation; the two "again" fields come from the second one on the same
// workspace.
struct Seed_Result {
  Local_Neuroseg seg[2];
  double score[2];
  int good[2];
  std::string out;
  std::string again;
  double again_score[2];
  int label_at_centre[2];
  std::vector<int> labels_along[2];  // at the axis points t = 0.1, 0.2, .., 0.9
};

// Evaluates the tube seed (48, 32, 24 z_scale) radius 3 and the background seed (20, 10, 10) radius
// 2, then once more.
Seed_Result evaluate_seeds(const Stack *signal, double z_scale)
{
  Seed_Result r{};
  // Seed points are in voxel units, so z carries the factor z_scale. At scale 2 the tube seed has
  // voxel z 48, which is model z 24.
  double points[6] = {48, 32, 24 * z_scale, 20, 10, 10 * z_scale};
  double values[2] = {3, 2};
  // The field borrows the two local arrays, which therefore have to stay alive through both
  // evaluations, and it is not released with a library call.
  Geo3d_Scalar_Field field{2, reinterpret_cast<coordinate_3d_t *>(points), values};
  Trace_Evaluate_Seed_Workspace *ws = New_Trace_Evaluate_Seed_Workspace();
  r.out = stdout_of([&] { Trace_Evaluate_Seed(&field, signal, z_scale, ws); });
  for (int i = 0; i < 2; ++i) {
    // Taken out now because the second evaluation below overwrites the workspace's scores.
    r.seg[i] = ws->locseg[i];
    r.score[i] = ws->score[i];
    r.good[i] = Local_Neuroseg_Good_Score(&r.seg[i], r.score[i], ws->min_score);
    double c[3];
    Local_Neuroseg_Center(&r.seg[i], c);
    // Fitted segments are in model units while the mask is in voxels, so z is scaled back before
    // the lookup. Rounding, not truncation, picks the nearest voxel: y = 31.9 reads row 32, not
    // 31.
    r.label_at_centre[i] = Stack_Pixel(ws->base_mask, static_cast<int>(std::lround(c[0])),
                                       static_cast<int>(std::lround(c[1])),
                                       static_cast<int>(std::lround(c[2] * z_scale)), 0);
    for (int k = 1; k <= 9; ++k) {
      double p[3];
      Local_Neuroseg_Axis_Coord_N(&r.seg[i], k / 10.0, p);
      r.labels_along[i].push_back(static_cast<int>(Stack_Pixel(ws->base_mask, static_cast<int>(std::lround(p[0])),
                                                               static_cast<int>(std::lround(p[1])),
                                                               static_cast<int>(std::lround(p[2] * z_scale)), 0)));
    }
  }
  // The workspace still holds the labels of the first evaluation, so this run shows what happens
  // to seeds whose places are already labelled.
  r.again = stdout_of([&] { Trace_Evaluate_Seed(&field, signal, z_scale, ws); });
  r.again_score[0] = ws->score[0];
  r.again_score[1] = ws->score[1];
  Kill_Trace_Evaluate_Seed_Workspace(ws);
  return r;
}

// A good seed leaves label 2 in the mask and a weak one label 1, with 0.3 as the dividing score.
// The expectations hold for any z_scale, because the fitted segment is compared with the tube in
// model units.
void check_seeds(const Seed_Result &r, const Trace_Tube &tube, const char *name)
{
  EXPECT_GT(r.score[0], 0.3) << name;
  EXPECT_EQ(r.good[0], 1) << name;
  EXPECT_EQ(r.label_at_centre[0], 2) << name;
  for (int label : r.labels_along[0]) {
    EXPECT_EQ(label, 2) << name;
  }
  EXPECT_LT(r.score[1], 0.3) << name;
  EXPECT_EQ(r.label_at_centre[1], 1) << name;
  double axis[3];
  slice_normal(r.seg[0].seg.theta, r.seg[0].seg.psi, axis);
  // The fitted axis may point either way along the tube, hence the absolute value. The limit cos 5
  // degrees is about 0.9962.
  const double c = std::fabs(axis[0] * tube.dir[0] + axis[1] * tube.dir[1] + axis[2] * tube.dir[2]);
  EXPECT_GT(c, std::cos(5 * deg)) << name << ": axis " << axis[0] << " " << axis[1] << " " << axis[2];
  double centre[3];
  Local_Neuroseg_Center(&r.seg[0], centre);
  EXPECT_LT(vq_test::axis_distance(tube, centre), 1.0) << name;
  // The whole text is compared: a labelled seed prints its header and "labeled" and nothing else,
  // and its score comes back as 0.
  EXPECT_EQ(r.again, "-----------------------------> seed: 0 / 2\nlabeled\n-----------------------------> seed: 1 / 2\nlabeled\n")
      << name;
  EXPECT_EQ(r.again_score[0], 0.0);
  EXPECT_EQ(r.again_score[1], 0.0);
}

TEST(TubeSeeds, TubeSeedIsGoodAndBackgroundSeedWeak)
{
  const Trace_Tube tube = x_axis();
  Stack_Ptr signal = vq_test::trace_tube_stack(tube);
  const Seed_Result r = evaluate_seeds(signal.get(), 1.0);
  check_seeds(r, tube, "z scale 1");
  // Position 0 means the output starts with the first header. The second header may come after
  // other lines, so it just has to be present.
  EXPECT_EQ(r.out.find("-----------------------------> seed: 0 / 2\n"), 0u) << r.out;
  EXPECT_NE(r.out.find("-----------------------------> seed: 1 / 2\n"), std::string::npos) << r.out;
}

// The central slice of the tube seed's fitted segment, the start of every chain below.
Local_Neuroseg_Ellipse tube_seed_slice(const Stack *signal, double z_scale, Local_Neuroseg *seg_out = nullptr)
{
  const Seed_Result r = evaluate_seeds(signal, z_scale);
  Local_Neuroseg_Ellipse e;
  // A fatal ASSERT needs a function returning void, so the check here is an EXPECT.
  EXPECT_NE(Local_Neuroseg_Central_Ellipse(&r.seg[0], &e), nullptr);
  if (seg_out != nullptr) {
    *seg_out = r.seg[0];
  }
  return e;
}

// The slice the chain started from: the one at the seed's position (fits never move positions).
int seed_slice_index(const Trace_Result &r, const Local_Neuroseg_Ellipse &seed)
{
  // Exact comparison works because the seed's position is carried through unchanged, while
  // neighbouring slices lie a unit step away. The result is -1 when no slice matches, so callers
  // assert on it before using it as an index.
  for (size_t i = 0; i < r.slices.size(); ++i) {
    if (r.slices[i].pos[0] == seed.pos[0] && r.slices[i].pos[1] == seed.pos[1] && r.slices[i].pos[2] == seed.pos[2]) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The checks every full trace of the x tube passes.
void check_full_trace(const Trace_Result &r, const Local_Neuroseg_Ellipse &seed, const Trace_Tube &tube,
                      double seed_radius, const char *name)
{
  // Also protects the front() and back() calls below, since the ASSERT leaves this function when
  // the chain is too short.
  ASSERT_GT(r.slices.size(), 10u) << name;
  EXPECT_EQ(r.status[0], TRACE_LOW_SCORE) << name;
  EXPECT_EQ(r.status[1], TRACE_LOW_SCORE) << name;
  const Slice_Info &head = r.slices.front();
  const Slice_Info &tail = r.slices.back();
  double t_head = 0, t_tail = 0;
  vq_test::axis_distance(tube, head.centre, &t_head);
  vq_test::axis_distance(tube, tail.centre, &t_tail);
  // Whether head or tail lies at the tube's start depends on the sign of the seed's normal, so the
  // two axis positions are sorted before they are compared with 0 and the tube length.
  const double lo = std::min(t_head, t_tail);
  const double hi = std::max(t_head, t_tail);
  EXPECT_NEAR(lo, 0.0, 3.0) << name;
  EXPECT_NEAR(hi, tube.length, 3.0) << name;
  double n[3];
  slice_normal(seed.np.theta, seed.np.psi, n);
  double radius_sum = 0;
  for (size_t i = 0; i < r.slices.size(); ++i) {
    const Slice_Info &s = r.slices[i];
    EXPECT_NEAR(s.theta, seed.np.theta, 1e-9) << name << " " << i;
    EXPECT_NEAR(s.psi, seed.np.psi, 1e-9) << name << " " << i;
    // Consecutive positions differ by exactly one unit normal, and the angles above stay those of
    // the seed. Following the tube is therefore left to the offsets, which show up in the centre.
    if (i > 0) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(s.pos[k] - r.slices[i - 1].pos[k], n[k], 1e-9) << name << " " << i;
      }
    }
    double t = 0;
    const double dist = vq_test::axis_distance(tube, s.centre, &t);
    // Slices beyond the drawn ends (the ends themselves are checked above) have no axis to follow.
    if (t >= 0.0 && t <= tube.length) {
      EXPECT_LT(dist, 1.0) << name << " slice " << i << " of " << r.slices.size() << " at " << t;
    }
    radius_sum += s.radius;
    // The seed slice was in the chain before tracing began, so it is exempt from the check on the
    // two scores that traced slices carry.
    if (static_cast<int>(i) != seed_slice_index(r, seed)) {
      EXPECT_EQ(s.tr.fs.n, 2) << name;
      EXPECT_EQ(s.tr.fs.options[0], STACK_FIT_DOT) << name;
      EXPECT_EQ(s.tr.fs.options[1], 1) << name;
    }
  }
  EXPECT_NEAR(radius_sum / r.slices.size(), seed_radius, 0.15 * seed_radius) << name;
  // One "segment %d" line per pass, numbered by the slices held so far (from 1, the seed): each
  // pass tries one slice at each open end, so there are as many passes as the longer side plus its
  // failing try.
  std::istringstream lines(r.out);
  std::string line;
  int passes = 0;
  int prev = 0;
  while (std::getline(lines, line)) {
    int k = 0;
    if (sscanf(line.c_str(), "segment %d", &k) == 1) {
      // The first line passes here and is checked to be 1 just below; each later number must be
      // greater than the one before, since a pass that added no slice would have been the last.
      EXPECT_EQ(passes == 0 ? 1 : k > prev, true) << name << ": " << line;
      if (passes == 0) {
        EXPECT_EQ(k, 1) << name;
      }
      prev = k;
      ++passes;
    }
  }
  const int seed_index = seed_slice_index(r, seed);
  // With 75 slices and the seed at index 36, the sides hold 36 and 38 slices, so 38 + 1 = 39
  // passes are expected.
  const int sides = std::max(seed_index, static_cast<int>(r.slices.size()) - 1 - seed_index);
  EXPECT_EQ(passes, sides + 1) << name;
}

TEST(TubeTrace, BothTracersFollowTheTubeToItsEnds)
{
  const Trace_Tube tube = x_axis();
  Stack_Ptr signal = vq_test::trace_tube_stack(tube);
  const Local_Neuroseg_Ellipse seed = tube_seed_slice(signal.get(), 1.0);
  for (Kind kind : {Kind::ellipse, Kind::plane}) {
    Trace_Setup setup;
    setup.kind = kind;
    const Trace_Result r = run_trace(signal.get(), seed, setup);
    const char *name = kind == Kind::ellipse ? "ellipse" : "plane";
    // The seed slice after its own fit, found by its position, which no fit moves.
    const int at = seed_slice_index(r, seed);
    ASSERT_GE(at, 0) << name;
    // The reference radius is that of the seed slice after tracing, not of the seed passed in, so
    // the 15 percent tolerance compares fitted radii with a fitted radius.
    check_full_trace(r, seed, tube, r.slices[at].radius, name);
    EXPECT_NEAR(r.slices[at].radius, 1.5 * std::sqrt(2.0), 1.0) << name;
  }
}

TEST(TubeTrace, ChainSwcFollowsTheChain)
{
  const Trace_Tube tube = x_axis();
  Stack_Ptr signal = vq_test::trace_tube_stack(tube);
  const Local_Neuroseg_Ellipse seed = tube_seed_slice(signal.get(), 1.0);
  const Trace_Result r = run_trace(signal.get(), seed, Trace_Setup{});
  const int n = static_cast<int>(r.slices.size());
  // The return value is the next free id: n nodes numbered from 100 end at 99 + n.
  EXPECT_EQ(r.swc_ret, 100 + n);
  std::istringstream lines(r.swc);
  std::string line;
  int k = 0;
  double prev_x = 0;
  int sign = 0;
  while (std::getline(lines, line)) {
    int id, type, parent;
    double x, y, z, d;
    ASSERT_EQ(sscanf(line.c_str(), "%d %d %lf %lf %lf %lf %d", &id, &type, &x, &y, &z, &d, &parent), 7) << line;
    EXPECT_EQ(id, 100 + k);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(parent, k == 0 ? -1 : id - 1);
    // The seed's axis is within 5 degrees of x, so the positions stay within 37 tan 5 + 1 of it.
    EXPECT_NEAR(y, 32, 4.3);
    EXPECT_NEAR(z, 24, 4.3);
    // A relative tolerance, because the numbers have been through decimal text: at x = 48 it
    // allows 0.0048.
    EXPECT_NEAR(x, r.slices[k].pos[0], 1e-4 * std::fabs(x));
    EXPECT_NEAR(y, r.slices[k].pos[1], 1e-4 * std::fabs(y));
    EXPECT_NEAR(z, r.slices[k].pos[2], 1e-4 * std::fabs(z));
    EXPECT_NEAR(d, r.slices[k].radius, 0.2 * r.slices[k].radius);
    if (k > 0) {
      // The first step fixes the direction and the later ones must agree, so the test accepts a
      // chain that runs either way along x.
      const int s = x > prev_x ? 1 : -1;
      if (sign == 0) {
        sign = s;
      }
      EXPECT_EQ(s, sign) << "monotone x at " << k;
    }
    prev_x = x;
    ++k;
  }
  EXPECT_EQ(k, n);
}

TEST(TubeTrace, RangeInsideTheTubeStopsBothEndsOutOfBound)
{
  const Trace_Tube tube = x_axis();
  Stack_Ptr signal = vq_test::trace_tube_stack(tube);
  const Local_Neuroseg_Ellipse seed = tube_seed_slice(signal.get(), 1.0);
  for (Kind kind : {Kind::ellipse, Kind::plane}) {
    Trace_Setup setup;
    setup.kind = kind;
    // Bounds x alone, from 20 to 75; the y and z entries stay at -1 and so remain open.
    setup.range[0] = 20;
    setup.range[3] = 75;
    const Trace_Result r = run_trace(signal.get(), seed, setup);
    EXPECT_EQ(r.status[0], TRACE_OUT_OF_BOUND);
    EXPECT_EQ(r.status[1], TRACE_OUT_OF_BOUND);
    ASSERT_GT(r.slices.size(), 2u);
    double xs[2] = {r.slices.front().centre[0], r.slices.back().centre[0]};
    if (xs[0] > xs[1]) {
      std::swap(xs[0], xs[1]);
    }
    // The failing slices stay: each end lies just beyond its bound, the rest inside.
    EXPECT_LT(xs[0], 20.0);
    // Slices advance about one unit in x, so the first centre past a bound overshoots by about one
    // at most; 1.5 leaves room for the fit's offsets.
    EXPECT_GT(xs[0], 18.5);
    EXPECT_GT(xs[1], 75.0);
    EXPECT_LT(xs[1], 76.5);
    for (size_t i = 1; i + 1 < r.slices.size(); ++i) {
      EXPECT_GE(r.slices[i].centre[0], 20.0);
      EXPECT_LE(r.slices[i].centre[0], 75.0);
    }
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n') >= 2, true);
  }
}

TEST(TubeTrace, MarkedRegionClosesItsEnd)
{
  const Trace_Tube tube = x_axis();
  Stack_Ptr signal = vq_test::trace_tube_stack(tube);
  Stack_Ptr mask(Make_Stack(GREY, 96, 64, 48));
  memset(mask->array, 0, vq_test::voxel_count(mask.get()));
  for (int z = 0; z < 48; ++z) {
    for (int y = 0; y < 64; ++y) {
      // A slab six voxels thick across the whole y-z section, so a chain along the tube cannot
      // pass around it. Its value 7 is what the record must report.
      for (int x = 70; x <= 75; ++x) {
        mask->array[x + 96 * (y + 64 * z)] = 7;
      }
    }
  }
  const Local_Neuroseg_Ellipse seed = tube_seed_slice(signal.get(), 1.0);
  for (Kind kind : {Kind::ellipse, Kind::plane}) {
    Trace_Setup setup;
    setup.kind = kind;
    setup.mask = mask.get();
    const Trace_Result r = run_trace(signal.get(), seed, setup);
    const bool tail_up = r.slices.back().centre[0] > r.slices.front().centre[0];
    // The slab lies on the high-x side, so the end that reaches it is the tail when x grows along
    // the chain and the head otherwise. The other end has to run off the tube and stop on a low
    // score.
    const int end = tail_up ? 1 : 0;
    const Slice_Info &last = tail_up ? r.slices.back() : r.slices.front();
    EXPECT_EQ(r.status[end], TRACE_HIT_MARK);
    EXPECT_EQ(r.status[1 - end], TRACE_LOW_SCORE);
    // Mask lookups round to the nearest voxel, so the first hit can come from x = 69.5 on. With
    // steps of about one unit, the last centre falls within about half a voxel of 70.
    EXPECT_NEAR(last.centre[0], 70.0, 0.6);
    EXPECT_EQ(last.tr.hit_region, 7);
    // The region is stored in the field while its mask bit stays clear, so the value has to be
    // read from the field itself.
    EXPECT_EQ(Bitmask_Get_Bit(last.tr.mask, TRACE_RECORD_HIT_REGION_MASK), 0);
    EXPECT_NE(r.out.find("hit marked region\n"), std::string::npos);
  }
}

// A tube turned 10 degrees in x-y, the seed slice forced to face x: each end's slices drift off
// their position by tan 10 per step, in opposite directions, so the head, judged against the tail,
// stops on the shift after about (2 r + 2) / (2 tan 10) steps while the tail goes on.
TEST(TubeTrace, TurnedTubeStopsTheHeadOnTheShift)
{
  const double centre[3] = {48, 32, 24};
  const double dir[3] = {std::cos(10 * deg), std::sin(10 * deg), 0};
  const Trace_Tube tube = tube_through(centre, dir, 37);
  Stack_Ptr signal = vq_test::trace_tube_stack(tube);
  Local_Neuroseg_Ellipse seed;
  // theta = psi = pi/2 makes the normal (1, 0, 0), 10 degrees off the tube. The slice is built by
  // hand because a fitted seed would turn towards the tube's axis.
  Set_Local_Neuroseg_Ellipse(&seed, 2, 2, M_PI / 2, M_PI / 2, 0, 0, 0, 48, 32, 24);
  const Trace_Result r = run_trace(signal.get(), seed, Trace_Setup{});
  EXPECT_EQ(r.status[0], TRACE_INVALID_SHAPE);
  EXPECT_NE(r.out.find("too much shift\n"), std::string::npos);
  EXPECT_NE(r.status[1], TRACE_INVALID_SHAPE);
  const int seed_index = seed_slice_index(r, seed);
  ASSERT_GE(seed_index, 0);
  const double head_steps = static_cast<double>(seed_index);
  const double tail_steps = static_cast<double>(r.slices.size() - 1 - seed_index);
  const double radius = r.slices[seed_index].radius;
  // For radius 2 this is 6 / (2 x 0.1763), about 17 steps, and the 35 percent tolerance accepts
  // roughly 11 to 23.
  const double expected = (2 * radius + 2) / (2 * std::tan(10 * deg));
  EXPECT_NEAR(head_steps, expected, 0.35 * expected) << "radius " << radius;
  EXPECT_GT(tail_steps, head_steps + 5);
}

// A tube descending 30 degrees, traced from a slice on its axis with cos theta > 0 and from its twin
// with cos theta < 0 (the same ellipse): both chains follow the axis and are equally long.
TEST(TubeTrace, DescendingTubeFromBothTwins)
{
  const double centre[3] = {48, 32, 24};
  const double dir[3] = {std::cos(30 * deg), 0, -std::sin(30 * deg)};
  const Trace_Tube tube = tube_through(centre, dir, 36);
  Stack_Ptr signal = vq_test::trace_tube_stack(tube);
  Local_Neuroseg_Ellipse up, twin;
  const double theta = M_PI / 3, psi = -M_PI / 2, alpha = 0.3;
  Set_Local_Neuroseg_Ellipse(&up, 2, 1.8, theta, psi, alpha, 0.2, 0, 48, 32, 24);
  // Mirroring theta, turning psi by pi, and changing alpha and the x offset to match describes the
  // same outline seen from behind. The normal of "up" is (-0.866, 0, 0.5), that of the twin its
  // negative, so the two chains run in opposite directions.
  Set_Local_Neuroseg_Ellipse(&twin, 2, 1.8, M_PI - theta, psi + M_PI, M_PI - alpha, -0.2, 0, 48, 32, 24);
  {
    // The twins are one ellipse: the same centre and the same outline.
    coordinate_3d_t c1, c2;
    Local_Neuroseg_Ellipse_Center(&up, c1);
    Local_Neuroseg_Ellipse_Center(&twin, c2);
    for (int k = 0; k < 3; ++k) {
      ASSERT_NEAR(c1[k], c2[k], 1e-9);
    }
  }
  for (Kind kind : {Kind::ellipse, Kind::plane}) {
    Trace_Setup setup;
    setup.kind = kind;
    const Trace_Result a = run_trace(signal.get(), up, setup);
    const Trace_Result b = run_trace(signal.get(), twin, setup);
    const char *name = kind == Kind::ellipse ? "ellipse" : "plane";
    for (const Trace_Result *r : {&a, &b}) {
      ASSERT_GT(r->slices.size(), 40u) << name;
      double n[3];
      slice_normal(r->slices[0].theta, r->slices[0].psi, n);
      for (size_t i = 0; i < r->slices.size(); ++i) {
        EXPECT_LT(vq_test::axis_distance(tube, r->slices[i].centre), 1.0) << name << " slice " << i;
        // The i > 0 in the loop condition skips the first slice, which has no predecessor to step
        // from.
        for (int k = 0; i > 0 && k < 3; ++k) {
          EXPECT_NEAR(r->slices[i].pos[k] - r->slices[i - 1].pos[k], n[k], 1e-9) << name << " slice " << i;
        }
      }
    }
    EXPECT_NEAR(static_cast<double>(a.slices.size()), static_cast<double>(b.slices.size()), 1.0) << name;
  }
}

// z scale 2: voxel z is model z times 2, so the stack is twice as deep and the same tube traced in
// model units.
TEST(TubeTrace, ZScaleTwoKeepsTheModelGeometry)
{
  const Trace_Tube tube = x_axis();
  Stack_Ptr signal = vq_test::trace_tube_stack(tube, 2.0);
  // The default depth of 48 doubles; seeds are placed at voxel z 48 while fits and traces keep
  // reporting model z near 24.
  ASSERT_EQ(signal->depth, 96);
  const Seed_Result seeds = evaluate_seeds(signal.get(), 2.0);
  check_seeds(seeds, tube, "z scale 2");
  Local_Neuroseg_Ellipse seed;
  ASSERT_NE(Local_Neuroseg_Central_Ellipse(&seeds.seg[0], &seed), nullptr);
  for (Kind kind : {Kind::ellipse, Kind::plane}) {
    Trace_Setup setup;
    setup.kind = kind;
    setup.z_scale = 2.0;
    const Trace_Result r = run_trace(signal.get(), seed, setup);
    const int at = seed_slice_index(r, seed);
    ASSERT_GE(at, 0);
    check_full_trace(r, seed, tube, r.slices[at].radius,
                     kind == Kind::ellipse ? "ellipse, z scale 2" : "plane, z scale 2");
  }
}

}  // namespace
