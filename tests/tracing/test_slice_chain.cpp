/*
 * These GoogleTest cases check two tracers that grow a chain of slices, elliptical or circular,
 * from a seed through an image stack, along with the callbacks that stop them and the chain
 * utilities for cutting, measuring, printing and hit testing. Small helpers build slices and
 * chains, holder structs release them at scope end, and the code under test runs inside stdout_of,
 * so its printed text is checked beside statuses and chain contents. The trace tests seed one
 * slice on a synthetic tube, trace, then inspect both ends. The one state shared between runs is
 * the list filled by accept_and_note, which must be cleared before each trace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "image_lib.h"
#include "stack_support.hpp"
#include "trace_tube.hpp"
#include "vq_locne_chain.h"
#include "vq_locnp_chain.h"
#include "vq_segment_chain.h"
#include "vq_trace_utils.h"

namespace {

using vq_test::Stack_Ptr;
using vq_test::stdout_of;

// Kills the workspace when the scope ends, also when a failed ASSERT returns early. Give each
// workspace a single holder: a copied Tw would kill the same pointer a second time.
struct Tw {
  Trace_Workspace *tw;
  explicit Tw(Trace_Workspace *w) : tw(w) {}
  ~Tw() { Kill_Trace_Workspace(tw); }
};

// Scope holder for a chain of elliptical slices. Slices that went into a chain are left to it and
// are not deleted by the tests, while slices passed straight to a callback are deleted by hand.
struct Ne_Chain {
  Locne_Chain *c;
  explicit Ne_Chain(Locne_Chain *chain) : c(chain) {}
  ~Ne_Chain() { Kill_Locne_Chain(c); }
};

// The same holder for chains of circular slices, with the same rule of one holder per chain.
struct Np_Chain {
  Locnp_Chain *c;
  explicit Np_Chain(Locnp_Chain *chain) : c(chain) {}
  ~Np_Chain() { Kill_Locnp_Chain(c); }
};

// Builds a slice on the heap; the caller deletes it or hands it to a chain. With both angles at
// their default of pi/2 the normal (sin t sin p, -sin t cos p, cos t) is (1, 0, 0) up to rounding,
// so a slice faces along x. The setter wants the angles before the offsets, unlike this helper.
Local_Neuroseg_Ellipse *ellipse(double rx, double ry, double ox, double oy, double x, double y, double z,
                                double theta = M_PI / 2, double psi = M_PI / 2)
{
  Local_Neuroseg_Ellipse *e = New_Local_Neuroseg_Ellipse();
  Set_Local_Neuroseg_Ellipse(e, rx, ry, theta, psi, 0.0, ox, oy, x, y, z);
  return e;
}

// Circular counterpart of ellipse(), with both angles fixed at pi/2. Tests that need another
// orientation call the setter themselves.
Local_Neuroseg_Plane *plane(double r, double ox, double oy, double x, double y, double z)
{
  Local_Neuroseg_Plane *p = New_Local_Neuroseg_Plane();
  Set_Local_Neuroseg_Plane(p, r, M_PI / 2, M_PI / 2, ox, oy, x, y, z);
  return p;
}

// A chain of the given slices, head first; each node with a new reset record.
Locne_Chain *ne_chain(const std::vector<Local_Neuroseg_Ellipse *> &slices)
{
  // Adding at DL_TAIL keeps the order of the vector, so slices[0] becomes the head. The tests rely
  // on this when they speak of head, tail or a slice index.
  Locne_Chain *c = New_Locne_Chain();
  for (Local_Neuroseg_Ellipse *s : slices) {
    Locne_Chain_Add_Node(c, Make_Locne_Node(s, New_Trace_Record()), DL_TAIL);
  }
  return c;
}

// Same construction as ne_chain, again with the first slice as the head and a separate record for
// each node.
Locnp_Chain *np_chain(const std::vector<Local_Neuroseg_Plane *> &slices)
{
  Locnp_Chain *c = New_Locnp_Chain();
  for (Local_Neuroseg_Plane *s : slices) {
    Locnp_Chain_Add_Node(c, Make_Locnp_Node(s, New_Trace_Record()), DL_TAIL);
  }
  return c;
}

// Lets one table or loop drive both tracers. Their slice and chain types are unrelated C structs,
// so each use branches to its own set of calls.
enum class Kind_Of_Tracer { ellipse, plane };

// The axis of the tube runs parallel to x from 10 to 85 at y 32 and z 24. Seeds at (48, 32, 24)
// therefore lie on it, with 38 units left toward the low end and 37 toward the high end.
Stack_Ptr x_tube()
{
  const double from[3] = {10, 32, 24};
  const double to[3] = {85, 32, 24};
  return vq_test::trace_tube_stack(vq_test::trace_tube(from, to));
}

// Entry 0 of trace_status stands for the head and entry 1 for the tail. A status of 0 leaves an
// end open to growth and TRACE_NOT_ASSIGNED closes it, so DL_FORWARD means growth at the head.
TEST(LocneTraceWorkspace, Directions)
{
  struct Case {
    Dlist_Direction_e direction;
    int status[2];
  } cases[] = {{DL_BOTHDIR, {0, 0}},
               {DL_FORWARD, {0, TRACE_NOT_ASSIGNED}},
               {DL_BACKWARD, {TRACE_NOT_ASSIGNED, 0}}};
  for (const Case &c : cases) {
    Tw w(Make_Locne_Trace_Workspace(c.direction, 77, 0.45, 6.5, 2.5));
    EXPECT_EQ(w.tw->trace_status[0], c.status[0]) << c.direction;
    EXPECT_EQ(w.tw->trace_status[1], c.status[1]) << c.direction;
    EXPECT_EQ(w.tw->length, 77);
    EXPECT_EQ(w.tw->min_score, 0.45);
    EXPECT_EQ(w.tw->dyvar[0], 6.5);
    EXPECT_EQ(w.tw->dyvar[1], 2.5);
    EXPECT_EQ(w.tw->test_func, &Locne_Chain_Trace_Test);
    EXPECT_EQ(w.tw->tscore_option, 1);  // the other fields keep the workspace defaults
    // The requested direction is carried by the two statuses alone; this field stays DL_BOTHDIR
    // even for the one-way cases.
    EXPECT_EQ(w.tw->trace_direction, DL_BOTHDIR);
    EXPECT_EQ(w.tw->fit_first, 0);
  }
}

// EXPECT_DEATH runs the call in a child process and passes if that process dies with matching text
// on stderr. The test program itself carries on to the next value.
TEST(LocneTraceWorkspaceDeathTest, UnknownDirection)
{
  EXPECT_DEATH(Make_Locne_Trace_Workspace(DL_UNKNOWN, 10, 0.3, 5, 2), "data value error");
  for (int direction : {2, -7, 15}) {
    Dlist_Direction_e d;
    memcpy(&d, &direction, sizeof d);  // as a C caller may pass it
    EXPECT_DEATH(Make_Locne_Trace_Workspace(d, 10, 0.3, 5, 2), "data value error") << direction;
  }
}

// What the test callback sees: argv of the slice, the chain, the workspace, the record and z scale.
struct Test_Call {
  // Owned by this struct and killed in its destructor, so a Test_Call must not be copied.
  Trace_Workspace *tw = New_Trace_Workspace();
  Trace_Record tr;
  double z_scale = 1.0;
  Test_Call()
  {
    Reset_Trace_Record(&tr);
    // Slot 1 is the score the callbacks compare with min_score, as the low score cases show by
    // changing it alone. The request of a trace fills that slot with the score chosen by
    // tscore_option.
    tr.fs.n = 2;
    tr.fs.scores[1] = 0.8;
    tw->min_score = 0.3;
    // dyvar[0] is the upper limit for the radius and dyvar[1] the one for the ratio of the two
    // radii, which only the elliptical test applies.
    tw->dyvar[0] = 10.0;
    tw->dyvar[1] = 2.5;
  }
  ~Test_Call() { Kill_Trace_Workspace(tw); }
  // Calls the callback once with the argument array a tracer would pass and returns its status,
  // with the printed text in *out. The array points into this object, so changes a test makes to
  // the record, workspace or z_scale before run() are seen by the callback.
  int run(int (*test)(void **), void *slice, void *chain, std::string *out)
  {
    void *argv[6] = {slice, chain, tw, &tr, &z_scale, &tw->dyvar[0]};
    int status = -1;
    *out = stdout_of([&] { status = test(argv); });
    return status;
  }
};

// The table walks through the checks in the order they decide: score, size, shift and shape,
// bounds, then the mask. The bound before hit case sits on the marked voxel but has a lower x
// bound of 11, so the bound wins.
TEST(LocneTraceTest, FirstFailingTestDecides)
{
  Stack_Ptr mask(Make_Stack(GREY, 20, 20, 20));
  memset(mask->array, 0, 8000);
  // Marks the single voxel (10, 10, 10), at index 10 + 20 * 210 = 4210 of 8000. Its value 7 is
  // what a hit must return as hit_region. The position (10.4, 9.6, 10.49) rounds to this voxel
  // while x = 10.5 rounds to 11 and misses; at z scale 2, z = 5.1 becomes 10.2 and hits.
  mask->array[10 + 20 * (10 + 20 * 10)] = 7;
  struct Case {
    const char *name;
    double score;
    double rx, ry, ox, oy;
    double pos[3];
    double range_min_x;
    bool with_mask;
    double z_scale;
    int status;
    const char *out;
  } cases[] = {
      {"low score", 0.2, 2, 2, 0, 0, {5, 5, 5}, -1, false, 1, TRACE_LOW_SCORE, "low score\n"},
      {"score equal to the threshold", 0.3, 2, 2, 0, 0, {5, 5, 5}, -1, false, 1, TRACE_NORMAL, ""},
      {"too large before shape", 0.8, 12, 30, 0, 0, {5, 5, 5}, -1, false, 1, TRACE_TOO_LARGE, "too large\n"},
      {"shift beyond 2 r + 2", 0.8, 2, 2, 6.1, 0, {5, 5, 5}, -1, false, 1, TRACE_INVALID_SHAPE, "too much shift\n"},
      {"shift within 2 r + 2", 0.8, 2, 2, 4, 4.2, {5, 5, 5}, -1, false, 1, TRACE_NORMAL, ""},
      {"shape 3", 0.8, 2, 6, 0, 0, {5, 5, 5}, -1, false, 1, TRACE_INVALID_SHAPE, "invalid shape: 3\n"},
      {"shape 3 inverted", 0.8, 6, 2, 0, 0, {5, 5, 5}, -1, false, 1, TRACE_INVALID_SHAPE, "invalid shape: 3\n"},
      {"below the range", 0.8, 2, 2, 0, 0, {5, 5, 5}, 6, false, 1, TRACE_OUT_OF_BOUND, "out of bound\n"},
      {"bound before hit", 0.8, 2, 2, 0, 0, {10, 10, 10}, 11, true, 1, TRACE_OUT_OF_BOUND, "out of bound\n"},
      {"hit", 0.8, 2, 2, 0, 0, {10.4, 9.6, 10.49}, -1, true, 1, TRACE_HIT_MARK, "hit marked region\n"},
      {"hit at z scale 2", 0.8, 2, 2, 0, 0, {10, 10, 5.1}, -1, true, 2, TRACE_HIT_MARK, "hit marked region\n"},
      {"miss by rounding", 0.8, 2, 2, 0, 0, {10.5, 10, 10}, -1, true, 1, TRACE_NORMAL, ""},
      {"outside the mask", 0.8, 2, 2, 0, 0, {30, -4, 10}, -1, true, 1, TRACE_NORMAL, ""},
  };
  for (const Case &c : cases) {
    Test_Call call;
    call.tr.fs.scores[1] = c.score;
    call.tw->trace_range[0] = c.range_min_x;
    call.tw->trace_mask = c.with_mask ? mask.get() : nullptr;
    call.z_scale = c.z_scale;
    // theta 0: the slice's plane is z = const, so the offsets move the centre in x and y.
    Ne_Chain chain(ne_chain({ellipse(2, 2, 0, 0, 0, 0, 0, 0, 0)}));
    // The chain's only slice has zero offsets, so the shift is the length of (ox, oy). With r = 2
    // the limit is 2 * 2 + 2 = 6: an offset of 6.1 fails, and (4, 4.2) with a length of 5.8
    // passes.
    Local_Neuroseg_Ellipse *s = ellipse(c.rx, c.ry, c.ox, c.oy, c.pos[0], c.pos[1], c.pos[2], 0, 0);
    std::string out;
    const int status = call.run(Locne_Chain_Trace_Test, s, chain.c, &out);
    // The mask belongs to the Stack_Ptr and serves the following cases too, so the workspace lets
    // go of it before ~Test_Call kills the workspace.
    call.tw->trace_mask = nullptr;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    // A hit stores the voxel's value in the record and leaves the record's mask at 0. In all other
    // outcomes hit_region is -1.
    if (c.status == TRACE_HIT_MARK) {
      EXPECT_EQ(call.tr.hit_region, 7) << c.name;
      EXPECT_EQ(call.tr.mask, 0u) << c.name;
    } else {
      EXPECT_EQ(call.tr.hit_region, -1) << c.name;
    }
    Delete_Local_Neuroseg_Ellipse(s);
  }
}

// The circular test prints the score with its message and has no ratio to check. A limit of -1
// selects the built-in radius limit, which a radius of 2 already exceeds.
TEST(LocnpTraceTest, FirstFailingTestDecides)
{
  struct Case {
    const char *name;
    double score;
    double max_r;
    double r, ox, oy;
    int status;
    const char *out;
  } cases[] = {
      {"low score prints it", 0.25, 10, 2, 0, 0, TRACE_LOW_SCORE, "low score: 0.25\n"},
      {"score equal to the threshold", 0.3, 10, 2, 0, 0, TRACE_NORMAL, ""},
      {"default radius limit", 0.8, -1, 2, 0, 0, TRACE_TOO_LARGE, "too large\n"},
      {"radius itself is compared", 0.8, 2.5, 2.6, 0, 0, TRACE_TOO_LARGE, "too large\n"},
      {"no eccentricity test", 0.8, 10, 2, 0, 0, TRACE_NORMAL, ""},
      {"shift", 0.8, 10, 2, 0, 6.01, TRACE_INVALID_SHAPE, "too much shift\n"},
  };
  for (const Case &c : cases) {
    Test_Call call;
    call.tr.fs.scores[1] = c.score;
    call.tw->dyvar[0] = c.max_r;
    Np_Chain chain(np_chain({plane(2, 0, 0, 0, 0, 0)}));
    Local_Neuroseg_Plane *s = plane(c.r, c.ox, c.oy, 5, 5, 5);
    std::string out;
    const int status = call.run(Locnp_Chain_Trace_Test, s, chain.c, &out);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    std::string out2;
    // The second callback must give the same status and text for the same input. Both runs share
    // one record and chain, so the comparison also needs the first run to leave unchanged what the
    // second one reads.
    EXPECT_EQ(call.run(Locnp_Chain_Trace_Test2, s, chain.c, &out2), c.status) << c.name;
    EXPECT_EQ(out2, out) << c.name;
    Delete_Local_Neuroseg_Plane(s);
  }
}

// Every threshold of both tests is strict: a value exactly at it passes.
TEST(SliceTraceTests, ValuesAtTheThresholdsPass)
{
  // Pairs of cases sit on and just past a limit. The mean of 10 and 10.02 is 10.01, over 10; 5 / 2
  // is the ratio limit 2.5 and 5.01 / 2 = 2.505 is over it; the shift (3.6, 4.81) is about 6.008
  // long, over 6. The circular slice sees just rx, so the size and ratio cases pass there.
  struct Case {
    const char *name;
    double rx, ry, ox, oy;
    double pos[3];
    double range[6];
    int ellipse_status;
    int plane_status;  // the circular slice takes rx as r
  } cases[] = {
      {"mean radius at the limit", 10, 10, 0, 0, {5, 5, 5}, {-1, -1, -1, -1, -1, -1}, TRACE_NORMAL, TRACE_NORMAL},
      {"just above the limit", 10, 10.02, 0, 0, {5, 5, 5}, {-1, -1, -1, -1, -1, -1}, TRACE_TOO_LARGE, TRACE_NORMAL},
      {"eccentricity at the limit", 2, 5, 0, 0, {5, 5, 5}, {-1, -1, -1, -1, -1, -1}, TRACE_NORMAL, TRACE_NORMAL},
      {"eccentricity above", 2, 5.01, 0, 0, {5, 5, 5}, {-1, -1, -1, -1, -1, -1}, TRACE_INVALID_SHAPE, TRACE_NORMAL},
      {"shift of exactly 2 r + 2", 2, 2, 6, 0, {5, 5, 5}, {-1, -1, -1, -1, -1, -1}, TRACE_NORMAL, TRACE_NORMAL},
      {"shift just beyond", 2, 2, 3.6, 4.81, {5, 5, 5}, {-1, -1, -1, -1, -1, -1}, TRACE_INVALID_SHAPE,
       TRACE_INVALID_SHAPE},
      {"centre on every bound", 2, 2, 0, 0, {5, 6, 7}, {5, 6, 7, 5, 6, 7}, TRACE_NORMAL, TRACE_NORMAL},
      {"centre past the y maximum", 2, 2, 0, 0, {5, 6.01, 7}, {5, 6, 7, 5, 6, 7}, TRACE_OUT_OF_BOUND,
       TRACE_OUT_OF_BOUND},
      {"centre below the z minimum", 2, 2, 0, 0, {5, 6, 6.99}, {-1, -1, 7, -1, -1, -1}, TRACE_OUT_OF_BOUND,
       TRACE_OUT_OF_BOUND},
  };
  for (const Case &c : cases) {
    for (Kind_Of_Tracer kind : {Kind_Of_Tracer::ellipse, Kind_Of_Tracer::plane}) {
      Test_Call call;
      call.tw->dyvar[0] = 10.0;
      call.tw->dyvar[1] = 2.5;
      for (int i = 0; i < 6; ++i) {
        // The first three entries are the minima in x, y, z and the next three the maxima. A
        // maximum of -1 leaves that side open, or the centre (5, 5, 5) would fail.
        call.tw->trace_range[i] = c.range[i];
      }
      std::string out;
      int status;
      // theta 0: the slice's plane is z = const, so the offsets move the centre in x and y.
      if (kind == Kind_Of_Tracer::ellipse) {
        Ne_Chain chain(ne_chain({ellipse(2, 2, 0, 0, 0, 0, 0, 0, 0)}));
        // The offsets are subtracted from the position so that the centre lands on c.pos whatever
        // the shift. With an offset of 6 and a wanted x of 5 the slice is placed at -1, and the
        // bound check still sees 5.
        Local_Neuroseg_Ellipse *e = ellipse(c.rx, c.ry, c.ox, c.oy, c.pos[0] - c.ox, c.pos[1] - c.oy, c.pos[2], 0, 0);
        status = call.run(Locne_Chain_Trace_Test, e, chain.c, &out);
        Delete_Local_Neuroseg_Ellipse(e);
        EXPECT_EQ(status, c.ellipse_status) << c.name << " (ellipse) " << out;
      } else {
        Np_Chain chain(np_chain({plane(2, 0, 0, 0, 0, 0)}));
        Local_Neuroseg_Plane *p = New_Local_Neuroseg_Plane();
        // Set directly because plane() fixes the angles at pi/2, while this case needs both at 0.
        Set_Local_Neuroseg_Plane(p, c.rx, 0, 0, c.ox, c.oy, c.pos[0] - c.ox, c.pos[1] - c.oy, c.pos[2]);
        status = call.run(Locnp_Chain_Trace_Test, p, chain.c, &out);
        Delete_Local_Neuroseg_Plane(p);
        EXPECT_EQ(status, c.plane_status) << c.name << " (plane) " << out;
      }
    }
  }
}

// The shift is judged against the tail slice even when the head end grows: a new head slice
// matching the head but far from the tail fails, one matching the tail passes.
TEST(LocnpTraceTest, HeadShiftIsJudgedAgainstTheTail)
{
  Test_Call call;
  // Head offset 0, tail offset 10, and a limit of 2 * 2 + 2 = 6. like_head is 10 away from the
  // tail and fails; like_tail is 0 away and passes although it is 10 away from the head it would
  // join.
  Np_Chain chain(np_chain({plane(2, 0, 0, 0, 0, 0), plane(2, 10, 0, 1, 0, 0)}));
  Local_Neuroseg_Plane *like_head = plane(2, 0, 0, -1, 0, 0);
  Local_Neuroseg_Plane *like_tail = plane(2, 10, 0, -1, 0, 0);
  std::string out;
  EXPECT_EQ(call.run(Locnp_Chain_Trace_Test, like_head, chain.c, &out), TRACE_INVALID_SHAPE);
  EXPECT_EQ(out, "too much shift\n");
  EXPECT_EQ(call.run(Locnp_Chain_Trace_Test, like_tail, chain.c, &out), TRACE_NORMAL);
  Delete_Local_Neuroseg_Plane(like_head);
  Delete_Local_Neuroseg_Plane(like_tail);
}

// Makes a one-slice chain whose seed has been fitted to the signal in place. The position is not
// among the fitted variables, so the seed stays at the given x.
Locne_Chain *seed_chain(const Stack *signal, double x = 48)
{
  return Locne_Chain_Trace_Init(signal, 1.0, ellipse(2, 2, 0, 0, x, 32, 24), nullptr);
}

// The seed alone already meets a length of 1, so no pass runs and no "segment" line appears. The
// refit asked for by fit_first is separate from the passes and still happens, on the tail when
// that end is open.
TEST(TraceLocne, LengthOneRunsNoStep)
{
  Stack_Ptr signal = x_tube();
  for (int fit_first : {0, 1}) {
    Ne_Chain chain(seed_chain(signal.get()));
    Tw w(Make_Locne_Trace_Workspace(DL_BOTHDIR, 1, 0.3, 10, 3));
    w.tw->fit_first = fit_first;
    w.tw->min_score = fit_first == 1 ? 2.0 : 0.3;  // the refit's test fails on the score
    const std::string out = stdout_of([&] { Trace_Locne(signal.get(), 1.0, chain.c, w.tw); });
    EXPECT_EQ(Locne_Chain_Length(chain.c), 1);
    EXPECT_EQ(out.find("segment"), std::string::npos);
    EXPECT_EQ(out, fit_first == 1 ? "low score\n" : "");
    EXPECT_EQ(w.tw->trace_status[0], 0);
    EXPECT_EQ(w.tw->trace_status[1], fit_first == 1 ? TRACE_LOW_SCORE : 0);
  }
}

// With the tail closed, fit_first refits and tests the head instead.
TEST(TraceLocne, FitFirstTakesTheHeadWhenTheTailIsClosed)
{
  Stack_Ptr signal = x_tube();
  Ne_Chain chain(seed_chain(signal.get()));
  // DL_FORWARD closes the tail, which sends the refit to the head, and the threshold of 2.0 makes
  // its test fail. The failure must show in entry 0 while entry 1 keeps its closed mark.
  Tw w(Make_Locne_Trace_Workspace(DL_FORWARD, 1, 2.0, 10, 3));
  w.tw->fit_first = 1;
  EXPECT_EQ(stdout_of([&] { Trace_Locne(signal.get(), 1.0, chain.c, w.tw); }), "low score\n");
  EXPECT_EQ(w.tw->trace_status[0], TRACE_LOW_SCORE);
  EXPECT_EQ(w.tw->trace_status[1], TRACE_NOT_ASSIGNED);
}

// The count starts at 1 for the seed and is tested once per pass, so both ends may add their slice
// in the last pass: with no test callback every slice is accepted and a length of 4 ends with 5
// slices, 2 at the head and 2 at the tail.
TEST(TraceLocne, CountStartsAtTheSeedAndIsTestedPerPass)
{
  Stack_Ptr signal = x_tube();
  for (Kind_Of_Tracer kind : {Kind_Of_Tracer::ellipse, Kind_Of_Tracer::plane}) {
    // Taken straight from New_Trace_Workspace so that both ends are open and no callback is set.
    Tw w(New_Trace_Workspace());
    w.tw->length = 4;
    std::string out;
    int length = 0;
    double head_x = 0, tail_x = 0;
    if (kind == Kind_Of_Tracer::ellipse) {
      Ne_Chain chain(seed_chain(signal.get()));
      out = stdout_of([&] { Trace_Locne(signal.get(), 1.0, chain.c, w.tw); });
      length = Locne_Chain_Length(chain.c);
      head_x = Locne_Chain_Head_Seg(chain.c)->pos[0];
      tail_x = Locne_Chain_Tail_Seg(chain.c)->pos[0];
    } else {
      Np_Chain chain(Locnp_Chain_Trace_Init(signal.get(), 1.0, plane(2, 0, 0, 48, 32, 24), nullptr));
      out = stdout_of([&] { Trace_Locnp(signal.get(), 1.0, chain.c, w.tw); });
      length = Locnp_Chain_Length(chain.c);
      head_x = Locnp_Chain_Head(chain.c)->locseg->pos[0];
      tail_x = Locnp_Chain_Tail_Seg(chain.c)->pos[0];
    }
    // The count is printed at the start of each pass: 1 is below 4, so two slices are added; 3 is
    // below 4, so two more are added; 5 ends the loop.
    EXPECT_EQ(out, "segment 1\nsegment 3\n");
    EXPECT_EQ(length, 5);
    // Two steps of 1.0 from x = 48 give 46 and 50. Fitting leaves position and angles alone, so
    // the tolerance only has to cover rounding in the steps.
    EXPECT_NEAR(head_x, 46.0, 1e-12);
    EXPECT_NEAR(tail_x, 50.0, 1e-12);
    EXPECT_EQ(w.tw->trace_status[0], 0);
    EXPECT_EQ(w.tw->trace_status[1], 0);
  }
}

// The options of the working record the test callback sees, call by call.
std::vector<std::vector<int>> seen_options;

// Stands in for a stopping test: it accepts each slice and copies the options from the record in
// argv[3]. A callback is a plain function pointer and cannot capture, which is why the list it
// fills is a global.
int accept_and_note(void **argv)
{
  const auto *tr = static_cast<const Trace_Record *>(argv[3]);
  seen_options.push_back(std::vector<int>(tr->fs.options, tr->fs.options + tr->fs.n));
  return TRACE_NORMAL;
}

// One pass of each tracer replayed by hand from the written steps: the seed slice fitted on its
// shape variables (rx, ry, offset_x, offset_y, alpha, or r, offset_x, offset_y), then one slice
// 1.0 against the normal at the head and one 1.0 along it at the tail, each fitted the same way
// under the request {STACK_FIT_DOT, tscore_option}. Slices and records must be those of the replay.
TEST(TraceLocne, OnePassIsTheReplayOfItsFits)
{
  Stack_Ptr signal = x_tube();
  struct Ort {
    double theta, psi;
  } orts[] = {{M_PI / 2, M_PI / 2}, {1.2, 0.4}, {0.3, 2.0}};
  // Indices into the variable order named at the right. The gaps, 2 and 3 here and 1 and 2 for the
  // circular slice, are theta and psi, so a fit never turns a slice.
  const int ellipse_vars[] = {0, 1, 4, 5, 6};  // rx, ry, theta, psi, offset_x, offset_y, alpha
  const int plane_vars[] = {0, 3, 4};          // r, theta, psi, offset_x, offset_y
  for (const Ort &o : orts) {
    for (int tscore : {STACK_FIT_CORRCOEF, STACK_FIT_MEAN_SIGNAL, STACK_FIT_DOT}) {
      for (Kind_Of_Tracer kind : {Kind_Of_Tracer::ellipse, Kind_Of_Tracer::plane}) {
        const std::string name = std::to_string(o.theta) + " " + std::to_string(tscore) +
                                 (kind == Kind_Of_Tracer::ellipse ? " ellipse" : " plane");
        Tw w(New_Trace_Workspace());
        // The seed counts as 1, so a length of 2 allows exactly one pass, which adds a slice at
        // each end and gives 3 in total.
        w.tw->length = 2;
        w.tw->tscore_option = tscore;
        w.tw->test_func = accept_and_note;
        // The list outlives an iteration; without this the count of 2 checked below would include
        // calls from earlier combinations.
        seen_options.clear();
        Stack_Fit_Score request{};
        request.n = 2;
        request.options[0] = STACK_FIT_DOT;
        request.options[1] = tscore;
        // One copy of the request per end, since each fit writes its scores into the struct it is
        // given.
        Stack_Fit_Score replay_fs[2] = {request, request};
        if (kind == Kind_Of_Tracer::ellipse) {
          Local_Neuroseg_Ellipse *seed = ellipse(2, 2, 0.3, -0.2, 48, 32, 24, o.theta, o.psi);
          // Copied before Locne_Chain_Trace_Init, which fits the seed in place. A later copy would
          // start the replay from a slice that is already fitted.
          Local_Neuroseg_Ellipse replay_seed = *seed;
          Fit_Local_Neuroseg_Ellipse(&replay_seed, signal.get(), ellipse_vars, 5, 1.0, nullptr);
          Ne_Chain chain(Locne_Chain_Trace_Init(signal.get(), 1.0, seed, nullptr));
          // The chain keeps this very slice, so the seed pointer shows the fitted result.
          // Comparing bytes allows no tolerance: the replay must make the same calls with the same
          // arguments. ASSERT stops here because the later comparisons build on an equal seed.
          ASSERT_EQ(memcmp(seed, &replay_seed, sizeof replay_seed), 0) << name;
          stdout_of([&] { Trace_Locne(signal.get(), 1.0, chain.c, w.tw); });
          ASSERT_EQ(Locne_Chain_Length(chain.c), 3) << name;
          // Both neighbours come from the fitted seed, not the initial one: entry 0 steps against
          // the normal for the head, entry 1 along it for the tail.
          Local_Neuroseg_Ellipse *replay[2] = {Next_Neuroseg_Ellipse(&replay_seed, -1.0),
                                               Next_Neuroseg_Ellipse(&replay_seed, 1.0)};
          // Cell 0 is the new head, cell 1 the seed and cell 2 the new tail, so 2 * end picks the
          // grown slice of each end. Following two next pointers is valid because the length was
          // asserted to be 3.
          const Locne_Node_Dlist *cells[3] = {chain.c->list, chain.c->list->next, chain.c->list->next->next};
          for (int end = 0; end < 2; ++end) {
            Fit_Local_Neuroseg_Ellipse(replay[end], signal.get(), ellipse_vars, 5, 1.0, &replay_fs[end]);
            EXPECT_EQ(memcmp(cells[2 * end]->data->locseg, replay[end], sizeof *replay[end]), 0) << name << " " << end;
            Delete_Local_Neuroseg_Ellipse(replay[end]);
            const Stack_Fit_Score &fs = cells[2 * end]->data->tr->fs;
            EXPECT_EQ(fs.n, 2) << name;
            for (int k = 0; k < 2; ++k) {
              EXPECT_EQ(fs.options[k], replay_fs[end].options[k]) << name;
              EXPECT_EQ(fs.scores[k], replay_fs[end].scores[k]) << name << " " << end << " " << k;
            }
            EXPECT_EQ(cells[2 * end]->data->tr->mask, 0u) << name;
          }
        } else {
          // Built by hand since plane() offers no choice of angles. From here on the steps mirror
          // the elliptical branch, with three fitted variables in place of five.
          Local_Neuroseg_Plane *seed = New_Local_Neuroseg_Plane();
          Set_Local_Neuroseg_Plane(seed, 2, o.theta, o.psi, 0.3, -0.2, 48, 32, 24);
          Local_Neuroseg_Plane replay_seed = *seed;
          Fit_Local_Neuroseg_Plane(&replay_seed, signal.get(), plane_vars, 3, 1.0, nullptr);
          Np_Chain chain(Locnp_Chain_Trace_Init(signal.get(), 1.0, seed, nullptr));
          ASSERT_EQ(memcmp(seed, &replay_seed, sizeof replay_seed), 0) << name;
          stdout_of([&] { Trace_Locnp(signal.get(), 1.0, chain.c, w.tw); });
          ASSERT_EQ(Locnp_Chain_Length(chain.c), 3) << name;
          Local_Neuroseg_Plane *replay[2] = {Next_Neuroseg_Plane(&replay_seed, -1.0),
                                             Next_Neuroseg_Plane(&replay_seed, 1.0)};
          const Locnp_Node_Dlist *cells[3] = {chain.c->list, chain.c->list->next, chain.c->list->next->next};
          for (int end = 0; end < 2; ++end) {
            Fit_Local_Neuroseg_Plane(replay[end], signal.get(), plane_vars, 3, 1.0, &replay_fs[end]);
            EXPECT_EQ(memcmp(cells[2 * end]->data->locseg, replay[end], sizeof *replay[end]), 0) << name << " " << end;
            Delete_Local_Neuroseg_Plane(replay[end]);
            const Stack_Fit_Score &fs = cells[2 * end]->data->tr->fs;
            EXPECT_EQ(fs.n, 2) << name;
            for (int k = 0; k < 2; ++k) {
              EXPECT_EQ(fs.options[k], replay_fs[end].options[k]) << name;
              EXPECT_EQ(fs.scores[k], replay_fs[end].scores[k]) << name << " " << end << " " << k;
            }
            EXPECT_EQ(cells[2 * end]->data->tr->mask, 0u) << name;
          }
        }
        // The callback runs once for each new slice. The seed is not tested here because fit_first
        // keeps its default of 0.
        ASSERT_EQ(seen_options.size(), 2u) << name;
        for (const std::vector<int> &opts : seen_options) {
          EXPECT_EQ(opts, (std::vector<int>{STACK_FIT_DOT, tscore})) << name;
        }
      }
    }
  }
}

// An empty chain, a null signal and a null chain each make the tracer return without printing or
// adding a slice. The second call uses a valid seed chain, so the null signal is the only reason
// for it to do nothing.
TEST(TraceLocne, NothingForNullOrEmpty)
{
  Stack_Ptr signal = x_tube();
  Tw w(Make_Locne_Trace_Workspace(DL_BOTHDIR, 100, 0.3, 10, 3));
  Ne_Chain empty(New_Locne_Chain());
  Ne_Chain one(seed_chain(signal.get()));
  EXPECT_EQ(stdout_of([&] {
              Trace_Locne(signal.get(), 1.0, empty.c, w.tw);
              Trace_Locne(nullptr, 1.0, one.c, w.tw);
              Trace_Locne(signal.get(), 1.0, nullptr, w.tw);
            }),
            "");
  EXPECT_EQ(Locne_Chain_Length(empty.c), 0);
  EXPECT_EQ(Locne_Chain_Length(one.c), 1);
}

// Forward grows the head only, stepping against the normal (toward smaller x here).
TEST(TraceLocne, ForwardGrowsTheHeadOnly)
{
  Stack_Ptr signal = x_tube();
  Ne_Chain chain(seed_chain(signal.get()));
  // Read before the trace, as the head changes with each step while the tail must stay on this
  // seed.
  const double seed_x = Locne_Chain_Head_Seg(chain.c)->pos[0];
  Tw w(Make_Locne_Trace_Workspace(DL_FORWARD, 500, 0.3, 10, 3));
  stdout_of([&] { Trace_Locne(signal.get(), 1.0, chain.c, w.tw); });
  EXPECT_EQ(w.tw->trace_status[1], TRACE_NOT_ASSIGNED);
  // The trace ends because the score falls below 0.3, not because of the length limit of 500.
  // Steps of 1.0 from x = 48 take 34 slices to get below 15, close to where the tube starts at 10.
  EXPECT_EQ(w.tw->trace_status[0], TRACE_LOW_SCORE);
  EXPECT_EQ(Locne_Chain_Tail_Seg(chain.c)->pos[0], seed_x);
  EXPECT_GT(Locne_Chain_Length(chain.c), 20);
  EXPECT_LT(Locne_Chain_Head_Seg(chain.c)->pos[0], 15.0);
}

TEST(TraceLocnp, DefaultRadiusLimitStopsBothEnds)
{
  Stack_Ptr signal = x_tube();
  Np_Chain chain(Locnp_Chain_Trace_Init(signal.get(), 1.0, plane(2, 0, 0, 48, 32, 24), nullptr));
  // dyvar[0] is left at the workspace default, so the callback falls back to its built-in radius
  // limit and rejects the first slice at each end. A rejected slice is not added, and with both
  // ends closed the trace stops after one pass.
  Tw w(New_Trace_Workspace());
  w.tw->test_func = Locnp_Chain_Trace_Test;
  const std::string out = stdout_of([&] { Trace_Locnp(signal.get(), 1.0, chain.c, w.tw); });
  EXPECT_EQ(out, "segment 1\ntoo large\ntoo large\n");
  EXPECT_EQ(w.tw->trace_status[0], TRACE_TOO_LARGE);
  EXPECT_EQ(w.tw->trace_status[1], TRACE_TOO_LARGE);
  EXPECT_EQ(Locnp_Chain_Length(chain.c), 1);
}

// Both indices are inclusive. A negative start counts as 0 and an end past the last slice is cut
// to it, so (4, 10) keeps 4 and 5. A start after the end, a start past the last slice or a wholly
// negative range empties the chain.
TEST(LocneChain, SubchainKeepsTheMiddle)
{
  struct Case {
    int start, end;
    std::vector<double> kept;  // the rx of each slice left, rx being the former index
  } cases[] = {{1, 3, {1, 2, 3}}, {0, 5, {0, 1, 2, 3, 4, 5}}, {4, 10, {4, 5}}, {2, 1, {}}, {7, 9, {}}, {0, 0, {0}},
               {-2, 3, {0, 1, 2, 3}}, {-1, -1, {}}};
  for (const Case &c : cases) {
    std::vector<Local_Neuroseg_Ellipse *> slices;
    for (int i = 0; i < 6; ++i) {
      // With ry = 1 the area rx * ry equals the former index, so the area array below tells which
      // slices were kept.
      slices.push_back(ellipse(i, 1, 0, 0, i, 0, 0));
    }
    Ne_Chain chain(ne_chain(slices));
    const std::string out = stdout_of([&] { Locne_Chain_Subchain(chain.c, c.start, c.end); });
    // The indices are printed as they were passed, before any limiting, as in "-2, 3".
    EXPECT_EQ(out, std::to_string(c.start) + ", " + std::to_string(c.end) + "\n");
    int n = 0;
    // Given a null array the function allocates the result, and the caller frees it.
    double *area = Locne_Chain_Area_Array(chain.c, nullptr, &n);
    ASSERT_EQ(n, static_cast<int>(c.kept.size())) << c.start << " " << c.end;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(area[i], c.kept[i]);
    }
    free(area);
  }
}

// The area is the plain product of the radii without pi, as in 2 * 3 = 6. A caller's array is
// filled and returned. The span is the straight line from the first to the last centre: (1, 2, 3)
// to (4, 6, 7) gives sqrt(41), about 6.4, where the path through the middle slice would be 7.
TEST(LocneChain, AreaAndSpan)
{
  Ne_Chain chain(ne_chain({ellipse(2, 3, 0, 0, 1, 2, 3), ellipse(1.5, 4, 0, 0, 2, 2, 3), ellipse(1, 1, 0, 0, 4, 6, 7)}));
  double a[3];
  int n = 0;
  EXPECT_EQ(Locne_Chain_Area_Array(chain.c, a, &n), a);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(a[0], 6.0);
  EXPECT_EQ(a[1], 6.0);
  EXPECT_EQ(a[2], 1.0);
  EXPECT_DOUBLE_EQ(Locne_Chain_Span(chain.c), std::sqrt(9.0 + 16.0 + 16.0));
  EXPECT_EQ(Locne_Chain_Span(nullptr), 0.0);
}

// Prints the chain into memory and returns the text, with the function's own result in *ret. The
// fixed 2 is the type column of the SWC lines.
std::string swc_text(const Locne_Chain *chain, int start_id, int parent_id, Dlist_Direction_e direction, int *ret)
{
  char *buf = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&buf, &size);
  *ret = Locne_Chain_Swc_Fprint(fp, chain, 2, start_id, parent_id, direction);
  // The stream must be closed before buf and size are read, since open_memstream updates them on a
  // flush or close. The buffer is then the caller's to free.
  fclose(fp);
  std::string s(buf, size);
  free(buf);
  return s;
}

// Lines run from head to tail in both directions; only the ids differ. Forward counts up from 10
// and returns 13, the next id. Backward gives the start id to the tail, so the head gets 10 + 3 -
// 1 = 12 and the result is 9. The first line takes parent_id and the others the id printed before
// them. The radius is sqrt(rx * ry), so 9 and 1 give 3.
TEST(LocneChain, SwcBothDirections)
{
  Ne_Chain chain(ne_chain({ellipse(1, 4, 0, 0, 1, 2, 3), ellipse(2, 2, 0, 0, 4, 5, 6), ellipse(9, 1, 0, 0, 7, 8, 9)}));
  vq_test::Comma_Locale comma;
  int ret = 0;
  EXPECT_EQ(swc_text(chain.c, 10, -1, DL_FORWARD, &ret), "10 2 1 2 3 2 -1\n11 2 4 5 6 2 10\n12 2 7 8 9 3 11\n");
  EXPECT_EQ(ret, 13);
  EXPECT_EQ(swc_text(chain.c, 10, -1, DL_BACKWARD, &ret), "12 2 1 2 3 2 -1\n11 2 4 5 6 2 12\n10 2 7 8 9 3 11\n");
  EXPECT_EQ(ret, 9);
  EXPECT_EQ(swc_text(chain.c, 10, 4, DL_BOTHDIR, &ret), "12 2 1 2 3 2 4\n11 2 4 5 6 2 12\n10 2 7 8 9 3 11\n");
  EXPECT_EQ(ret, 9);
}

// A straight chain of equal circles along a direction is a cylinder: compared point by point with
// the plain distance to the axis.
TEST(LocneChain, HittestOfAStraightChainIsACylinder)
{
  struct Ort {
    double theta, psi;
  } orts[] = {{M_PI / 2, M_PI / 2}, {0.4, 1.0}, {2.6, 0.3}};
  // A fixed seed repeats the same points on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-6.0, 12.0);
  for (const Ort &o : orts) {
    // The true normal, (sin t sin p, -sin t cos p, cos t).
    const double n[3] = {std::sin(o.theta) * std::sin(o.psi), -std::sin(o.theta) * std::cos(o.psi), std::cos(o.theta)};
    std::vector<Local_Neuroseg_Ellipse *> slices;
    for (int i = 0; i < 6; ++i) {
      // Six slices spaced 1 apart along the normal, starting at (1, 2, 3), give an axis of length
      // 5.
      slices.push_back(ellipse(2.5, 2.5, 0, 0, 1 + i * n[0], 2 + i * n[1], 3 + i * n[2], o.theta, o.psi));
    }
    Ne_Chain chain(ne_chain(slices));
    int agree = 0;
    for (int k = 0; k < 2000; ++k) {
      const double p[3] = {1 + u(rng), 2 + u(rng) * 0.5, 3 + u(rng) * 0.5};
      const double d[3] = {p[0] - 1, p[1] - 2, p[2] - 3};
      // s is the distance along the axis and r2 the squared distance from it, by Pythagoras. A
      // point is inside for s from 0 to 5 and a radius up to 2.5.
      const double s = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
      const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - s * s;
      const bool inside = s >= 0 && s <= 5 && r2 <= 2.5 * 2.5;
      // Points within 1e-9 of the surface or an end face are skipped, since rounding could decide
      // them either way. The max keeps sqrt from seeing a slightly negative r2 near the axis.
      if (std::fabs(std::sqrt(std::max(r2, 0.0)) - 2.5) < 1e-9 || std::fabs(s) < 1e-9 || std::fabs(s - 5) < 1e-9) {
        continue;
      }
      EXPECT_EQ(Locne_Chain_Hittest(chain.c, p), inside ? 1 : 0) << o.theta << " " << p[0] << " " << p[1] << " " << p[2];
      agree += inside;
    }
    EXPECT_GT(agree, 50) << o.theta;  // the sample reaches inside
  }
}

// Slices of changing radii and offsets along x (theta pi/2, psi pi/2: the slice's x axis is the
// stack's y, its y axis the stack's z): between slices i and i + 1 the tube is the ellipse of the
// radii and offsets taken linearly, compared point by point with that interpolation done here.
TEST(LocneChain, HittestInterpolatesBetweenSlices)
{
  const double rx[] = {1.0, 3.0, 2.0, 2.0, 0.5};
  const double ry[] = {2.0, 1.0, 2.5, 1.5, 1.0};
  const double ox[] = {0.0, 1.0, -1.0, 0.0, 0.5};
  const double oy[] = {0.5, 0.0, 0.0, -1.0, 0.0};
  const int n = 5;
  std::vector<Local_Neuroseg_Ellipse *> slices;
  for (int i = 0; i < n; ++i) {
    // Slices stand at x = 20 to 24 around y = 4, z = -3. At these angles ox shifts the centre in y
    // and oy shifts it in z.
    slices.push_back(ellipse(rx[i], ry[i], ox[i], oy[i], 20 + i, 4, -3));
  }
  Ne_Chain chain(ne_chain(slices));
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> along(19.0, 25.0);
  std::uniform_real_distribution<double> across(-4.5, 4.5);
  int inside_count = 0;
  for (int k = 0; k < 4000; ++k) {
    const double p[3] = {along(rng), 4 + across(rng), -3 + across(rng)};
    const double s = p[0] - 20;
    bool inside = false;
    // Points before the first or after the last slice keep this margin, so the skip below does not
    // drop them and they are checked as misses.
    double margin = 1.0;
    if (s >= 0 && s <= n - 1) {
      // Picks the segment holding s. At s = 4 the plain index would be 4 and i + 1 would read past
      // the arrays, so the last segment is used with t = 1. For s = 1.25, i = 1 and t = 0.25,
      // giving a = 3 - 0.25 = 2.75 and b = 1 + 0.375 = 1.375.
      const int i = s >= n - 1 ? n - 2 : static_cast<int>(s);
      const double t = s - i;
      const double a = rx[i] + (rx[i + 1] - rx[i]) * t;
      const double b = ry[i] + (ry[i + 1] - ry[i]) * t;
      const double u = (p[1] - 4 - (ox[i] + (ox[i + 1] - ox[i]) * t)) / a;
      const double v = (p[2] + 3 - (oy[i] + (oy[i + 1] - oy[i]) * t)) / b;
      inside = u * u + v * v <= 1.0;
      margin = std::fabs(u * u + v * v - 1.0);
    }
    if (margin < 1e-9 || std::fabs(s) < 1e-9 || std::fabs(s - (n - 1)) < 1e-9) {
      continue;
    }
    EXPECT_EQ(Locne_Chain_Hittest(chain.c, p), inside ? 1 : 0) << p[0] << " " << p[1] << " " << p[2];
    inside_count += inside;
  }
  // Guards against a sample that misses the tube, in which case the comparisons would hardly test
  // hits.
  EXPECT_GT(inside_count, 300);
}

TEST(LocneChain, HittestEdgeCases)
{
  Ne_Chain chain(ne_chain({ellipse(2, 2, 0, 0, 10, 0, 0), ellipse(2, 2, 0, 0, 11, 0, 0), ellipse(2, 2, 0, 0, 12, 0, 0)}));
  // A single slice has no thickness, so only points in its plane can hit. Its centre is at y = 0.5
  // with radii 2 and 1: y = 1.4, z = 0.3 gives 0.45² + 0.3² = 0.29, inside, while y = -1.6 gives
  // 1.05² = 1.10, outside.
  Ne_Chain one(ne_chain({ellipse(2, 1, 0.5, 0, 10, 0, 0)}));
  Ne_Chain empty(New_Locne_Chain());
  struct Case {
    const Locne_Chain *chain;
    double p[3];
    int hit;
  } cases[] = {
      {chain.c, {9.9, 0, 0}, 0},     // behind the head: negative projection
      {chain.c, {10.0, 0, 0}, 1},
      {chain.c, {11.5, 0.5, 1.5}, 1},
      {chain.c, {11.5, 0, 2.1}, 0},
      {chain.c, {12.1, 0, 0}, 0},    // beyond the tail
      {one.c, {10, 0, 0}, 1},        // one slice, the point in its plane
      {one.c, {10, 1.4, 0.3}, 1},    // theta pi/2, psi pi/2: the slice's x axis is the stack's y
      {one.c, {10, -1.6, 0}, 0},
      {one.c, {10.2, 0, 0}, 0},
      {empty.c, {0, 0, 0}, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Locne_Chain_Hittest(c.chain, c.p), c.hit) << c.p[0] << " " << c.p[1] << " " << c.p[2];
  }
}

}  // namespace
