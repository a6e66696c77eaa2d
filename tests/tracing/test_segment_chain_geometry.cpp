#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image_lib.h"
#include "locale_guard.hpp"
#include "vq_geo3d_circle.h"
#include "vq_geo3d_utils.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_local_neuroseg_label.h"
#include "vq_neuron_component.h"
#include "vq_segment_chain.h"
#include "vq_workspace.h"

namespace {

Local_Neuroseg *segment(double r1, double h, double theta, double psi, double x, double y, double z, double c = 0,
                        double scale = 1)
{
  Local_Neuroseg *s = New_Local_Neuroseg();
  Set_Local_Neuroseg(s, r1, c, h, theta, psi, 0, 0, scale, x, y, z);
  return s;
}

// n segments of radius 2 along z: segment k runs from z = 10 k to 10 k + 10.
Locseg_Chain *z_chain(int n)
{
  Locseg_Chain *chain = New_Locseg_Chain();
  for (int k = 0; k < n; ++k) {
    Locseg_Chain_Add(chain, segment(2, 11, 0, 0, 0, 0, 10.0 * k), nullptr, DL_TAIL);
  }
  return chain;
}

double distance(const double *a, const double *b)
{
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance from a point to the surface of a solid cylinder (0 inside), from its end centres and
// radius: a closed form independent of the segment model's frames.
double cylinder_distance(const double *a, const double *b, double r, const double *p)
{
  double axis[3], rel[3];
  double length = 0;
  for (int i = 0; i < 3; ++i) {
    axis[i] = b[i] - a[i];
    length += axis[i] * axis[i];
  }
  length = std::sqrt(length);
  double z = 0;
  for (int i = 0; i < 3; ++i) {
    axis[i] /= length;
    rel[i] = p[i] - a[i];
    z += rel[i] * axis[i];
  }
  double rho2 = 0;
  for (int i = 0; i < 3; ++i) {
    const double q = rel[i] - z * axis[i];
    rho2 += q * q;
  }
  const double rho = std::sqrt(rho2);
  const double dz = z < 0 ? -z : (z > length ? z - length : 0);
  const double dr = rho > r ? rho - r : 0;
  return std::sqrt(dz * dz + dr * dr);
}

TEST(SegmentChainGeometry, PointDistAgainstBruteForce)
{
  // A bent chain of cylinders of different radii.
  const double ends[5][3] = {{10, 10, 10}, {20, 12, 11}, {28, 20, 14}, {30, 32, 16}, {24, 40, 20}};
  const double radii[4] = {2, 3, 1.5, 2.5};
  Locseg_Chain *chain = New_Locseg_Chain();
  for (int k = 0; k < 4; ++k) {
    Local_Neuroseg *s = segment(radii[k], 2, 0, 0, 0, 0, 0);
    Local_Neuroseg_Set_Bottom_Top(s, ends[k], ends[k + 1]);
    Locseg_Chain_Add(chain, s, nullptr, DL_TAIL);
  }
  std::mt19937 rng(27);
  std::uniform_real_distribution<double> u(0, 50);
  int checked = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const double p[3] = {u(rng), u(rng), u(rng) / 2};
    double best = INFINITY;
    int best_k = -1;
    for (int k = 0; k < 4; ++k) {
      const double d = cylinder_distance(ends[k], ends[k + 1], radii[k], p);
      if (d < best) {
        best = d;
        best_k = k;
      }
    }
    if (best < 1) {
      continue;  // near or inside a surface the model's hit test decides; keep to clear cases
    }
    ++checked;
    int index = -7;
    double nearest[3];
    const double d = Locseg_Chain_Point_Dist(chain, p, &index, nearest);
    EXPECT_NEAR(d, best, 1e-6) << trial;
    EXPECT_EQ(index, best_k) << trial;
    // The nearest point is the segment's own (Point_Dist_S; over an end disc its centre) and lies on
    // that segment.
    double own[3];
    Local_Neuroseg_Point_Dist_S(Locseg_Chain_Peek_Seg_At(chain, index), p[0], p[1], p[2], own);
    EXPECT_EQ(memcmp(own, nearest, sizeof own), 0);
    EXPECT_NEAR(cylinder_distance(ends[index], ends[index + 1], radii[index], nearest), 0, 1e-6);
    EXPECT_EQ(Locseg_Chain_Point_Dist(chain, p, nullptr, nullptr), d);
  }
  EXPECT_GT(checked, 200);

  // Ties go to the first: a point on the joint plane of two equal segments of a straight chain.
  Locseg_Chain *straight = z_chain(2);
  const double joint[3] = {5, 0, 10};
  int index;
  EXPECT_NEAR(Locseg_Chain_Point_Dist(straight, joint, &index, nullptr), 3, 1e-9);
  EXPECT_EQ(index, 0);
  Locseg_Chain *empty = New_Locseg_Chain();
  double untouched[3] = {-1, -2, -3};
  EXPECT_EQ(Locseg_Chain_Point_Dist(empty, joint, &index, untouched), INFINITY);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(untouched[2], -3);
  EXPECT_EQ(Locseg_Chain_Point_Dist(nullptr, joint, &index, nullptr), INFINITY);
  Kill_Locseg_Chain(empty);
  Kill_Locseg_Chain(straight);
  Kill_Locseg_Chain(chain);
}

struct Ends {
  double bottom[3];
  double top[3];
};

std::vector<Ends> ends_of(Locseg_Chain *chain)
{
  std::vector<Ends> out;
  Locseg_Chain_Iterator_Start(chain, DL_HEAD);
  for (Local_Neuroseg *s; (s = Locseg_Chain_Next_Seg(chain)) != nullptr;) {
    Ends e;
    Local_Neuroseg_Bottom(s, e.bottom);
    Local_Neuroseg_Top(s, e.top);
    out.push_back(e);
  }
  return out;
}

TEST(SegmentChainGeometry, InterpolatePassesThePoint)
{
  const struct {
    double pt[3];
    int length;  // after
    int index;   // the segment that has pt as an end
    bool at_bottom;
  } cases[] = {
      {{0.5, 1, -5}, 4, 0, true},      // before the head: a new head from pt
      {{-1, 0.5, 36}, 4, 3, false},    // past the tail: a new tail to pt
      {{3, 0, 15}, 4, 1, false},       // beside segment 1: split there
      {{0, 4, 2}, 4, 0, false},        // beside the head, within it
      {{0, -4, 29.5}, 4, 2, false},    // beside the tail, within it
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pt[0] << " " << c.pt[1] << " " << c.pt[2]);
    Locseg_Chain *chain = z_chain(3);
    const double before = Locseg_Chain_Point_Dist(chain, c.pt, nullptr, nullptr);
    int index = -9;
    double dist = -9;
    Locseg_Chain_Interpolate_L(chain, c.pt, &index, &dist);
    EXPECT_EQ(dist, before);
    EXPECT_EQ(index, c.index);
    ASSERT_EQ(Locseg_Chain_Length(chain), c.length);
    const std::vector<Ends> e = ends_of(chain);
    EXPECT_LT(distance(c.at_bottom ? e[index].bottom : e[index].top, c.pt), 1e-9);
    // The chain stays connected: each top is the next bottom.
    for (size_t k = 0; k + 1 < e.size(); ++k) {
      EXPECT_LT(distance(e[k].top, e[k + 1].bottom), 1e-9) << k;
    }
    EXPECT_LT(Locseg_Chain_Point_Dist(chain, c.pt, nullptr, nullptr), 1e-9);
    Kill_Locseg_Chain(chain);
  }

  // Radii follow the split segment's taper: the second piece starts at the radius of its foot.
  Locseg_Chain *cone = New_Locseg_Chain();
  Locseg_Chain_Add(cone, segment(2, 11, 0, 0, 0, 0, 0, 0.1), Copy_Trace_Record(nullptr), DL_TAIL);
  const double side[3] = {4, 0, 4};
  Locseg_Chain_Interpolate_L(cone, side, nullptr, nullptr);
  ASSERT_EQ(Locseg_Chain_Length(cone), 2);
  EXPECT_DOUBLE_EQ(Locseg_Chain_Peek_Seg_At(cone, 0)->seg.r1, 2);
  EXPECT_DOUBLE_EQ(Locseg_Chain_Peek_Seg_At(cone, 1)->seg.r1, 2.4);
  EXPECT_DOUBLE_EQ(Locseg_Chain_Peek_Seg_At(cone, 1)->seg.c, 0.1);
  Kill_Locseg_Chain(cone);

  // Added ends are cylinders of the radius where they join, without record; the second piece of a
  // split carries a copy of the split segment's record.
  const struct {
    double pt[3];
    int index;             // the new segment
    double r1;             // its radius
    double c;              // its taper
    int record;            // its record's index, -1 none
  } tapered[] = {
      {{0, 0, -4}, 0, 3, 0, -1},       // a new head from pt to the head's bottom (radius 3)
      {{0, 0, 25}, 2, 3, 0, -1},       // a new tail from the tail's top (radius 4 - 1) to pt
      {{3, 0, 15}, 2, 3.5, -0.1, 7},   // segment 1 split at z = 15
  };
  for (const auto &c : tapered) {
    SCOPED_TRACE(testing::Message() << c.pt[0] << " " << c.pt[1] << " " << c.pt[2]);
    Locseg_Chain *chain = New_Locseg_Chain();
    Locseg_Chain_Add(chain, segment(3, 11, 0, 0, 0, 0, 0, 0.1), nullptr, DL_TAIL);
    Trace_Record *tr = New_Trace_Record();
    Trace_Record_Set_Index(tr, 7);
    Locseg_Chain_Add(chain, segment(4, 11, 0, 0, 0, 0, 10, -0.1), tr, DL_TAIL);
    Locseg_Chain_Interpolate_L(chain, c.pt, nullptr, nullptr);
    ASSERT_EQ(Locseg_Chain_Length(chain), 3);
    const Locseg_Node_Dlist *cell = chain->list;
    for (int k = 0; k < c.index; ++k) {
      cell = cell->next;
    }
    EXPECT_NEAR(cell->data->locseg->seg.r1, c.r1, 1e-12);
    EXPECT_EQ(cell->data->locseg->seg.c, c.c);
    if (c.record < 0) {
      EXPECT_EQ(cell->data->tr, nullptr);
    } else {
      ASSERT_NE(cell->data->tr, nullptr);
      EXPECT_NE(cell->data->tr, tr);
      EXPECT_EQ(Trace_Record_Index(cell->data->tr), c.record);
    }
    Kill_Locseg_Chain(chain);
  }

  // Beyond the bottom of an inner segment: that segment is split (its first piece runs back to pt),
  // no new head is made.
  {
    const double corners[4][3] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 20}};
    Locseg_Chain *bent = New_Locseg_Chain();
    for (int k = 0; k < 3; ++k) {
      Local_Neuroseg *s = segment(2, 2, 0, 0, 0, 0, 0);
      Local_Neuroseg_Set_Bottom_Top(s, corners[k], corners[k + 1]);
      Locseg_Chain_Add(bent, s, nullptr, DL_TAIL);
    }
    const double behind[3] = {-2, 0, 14};
    int nearest = -1;
    Locseg_Chain_Point_Dist(bent, behind, &nearest, nullptr);
    ASSERT_EQ(nearest, 1);
    int index = -9;
    Locseg_Chain_Interpolate_L(bent, behind, &index, nullptr);
    EXPECT_EQ(index, 1);
    const std::vector<Ends> e = ends_of(bent);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_LT(distance(e[0].bottom, corners[0]), 1e-9);
    EXPECT_LT(distance(e[1].top, behind), 1e-9);
    for (size_t k = 0; k + 1 < e.size(); ++k) {
      EXPECT_LT(distance(e[k].top, e[k + 1].bottom), 1e-9) << k;
    }
    Kill_Locseg_Chain(bent);
  }

  // An empty chain: nothing, index -1, distance +inf.
  Locseg_Chain *empty = New_Locseg_Chain();
  int index = 5;
  double dist = 0;
  Locseg_Chain_Interpolate_L(empty, side, &index, &dist);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(dist, INFINITY);
  EXPECT_EQ(Locseg_Chain_Length(empty), 0);
  Kill_Locseg_Chain(empty);
}

TEST(SegmentChainGeometry, ConnFixMovesTheNearerEnd)
{
  const struct {
    double pos[3];
    bool head;
  } cases[] = {{{1, 0, -3}, true},  {{0, 2, 33}, false}, {{0, 0, 10}, true},
               {{5, 5, 20}, false}, {{0, 0, 15}, true}};  // the last as far from both ends
  for (const auto &c : cases) {
    Locseg_Chain *hooked = z_chain(1);
    Locseg_Chain *hook = z_chain(3);
    const std::vector<Ends> before = ends_of(hook);
    Neurocomp_Conn conn = {};
    memcpy(conn.pos, c.pos, sizeof c.pos);
    Locseg_Chain_Conn_Fix(hooked, hook, &conn);
    const std::vector<Ends> after = ends_of(hook);
    ASSERT_EQ(after.size(), 3u);
    if (c.head) {
      EXPECT_LT(distance(after[0].bottom, c.pos), 1e-9);
      EXPECT_LT(distance(after[0].top, before[0].top), 1e-9);
      EXPECT_LT(distance(after[2].top, before[2].top), 1e-9);
    } else {
      EXPECT_LT(distance(after[2].top, c.pos), 1e-9);
      EXPECT_LT(distance(after[2].bottom, before[2].bottom), 1e-9);
      EXPECT_LT(distance(after[0].bottom, before[0].bottom), 1e-9);
    }
    Kill_Locseg_Chain(hooked);
    Kill_Locseg_Chain(hook);
  }
}

// The circles a chain stands for: bottom of the head, the centre of every segment, top of the
// tail, with the segment's xy radius there.
std::vector<Geo3d_Circle> expected_circles(Locseg_Chain *chain, double xy = 1, double z = 1)
{
  std::vector<Geo3d_Circle> out;
  const int n = Locseg_Chain_Length(chain);
  for (int c = 0; c < n + 2; ++c) {
    Local_Neuroseg s = *Locseg_Chain_Peek_Seg_At(chain, c == 0 ? 0 : (c == n + 1 ? n - 1 : c - 1));
    Local_Neuroseg_Scale(&s, xy, z);
    const double t = c == 0 ? 0 : (c == n + 1 ? 1 : 0.5);
    Geo3d_Circle circle;
    Local_Neuroseg_Axis_Coord_N(&s, t, circle.center);
    circle.radius = Neuroseg_Rc_Z(&s.seg, t * (s.seg.h - 1), NEUROSEG_CIRCLE_RXY);
    out.push_back(circle);
  }
  return out;
}

Locseg_Chain *tapered_chain()
{
  Locseg_Chain *chain = New_Locseg_Chain();
  Locseg_Chain_Add(chain, segment(2, 11, 0.3, 0.2, 5, 6, 7, 0.05, 1.5), nullptr, DL_TAIL);
  Locseg_Chain_Add(chain, segment(3, 6, 0.4, 0.1, 9, 8, 16, -0.1), nullptr, DL_TAIL);
  Locseg_Chain_Add(chain, segment(1, 9, 1.0, 2.0, 1, 2, 3), nullptr, DL_TAIL);
  return chain;
}

TEST(SegmentChainGeometry, CirclesAsComponents)
{
  Locseg_Chain *chain = tapered_chain();
  for (bool scaled : {false, true}) {
    SCOPED_TRACE(scaled);
    const double xy = scaled ? 0.5 : 1, z = scaled ? 2 : 1;
    const std::vector<Geo3d_Circle> expected = expected_circles(chain, xy, z);
    int n = -1;
    Neuron_Component *comps = scaled ? Locseg_Chain_To_Neuron_Component_S(chain, NEUROCOMP_TYPE_GEO3D_CIRCLE,
                                                                          nullptr, &n, xy, z)
                                     : Locseg_Chain_To_Neuron_Component(chain, NEUROCOMP_TYPE_GEO3D_CIRCLE, nullptr, &n);
    ASSERT_EQ(n, 5);
    for (int c = 0; c < n; ++c) {
      EXPECT_EQ(comps[c].type, NEUROCOMP_TYPE_GEO3D_CIRCLE);
      const auto *circle = static_cast<const Geo3d_Circle *>(comps[c].data);
      EXPECT_NEAR(circle->radius, expected[c].radius, 1e-12) << c;
      EXPECT_LT(distance(circle->center, expected[c].center), 1e-9) << c;
      Clean_Neuron_Component(&comps[c]);
    }
    free(comps);
  }
  // Into the caller's array; the chain is unchanged by the scaled form.
  const Local_Neuroseg first = *Locseg_Chain_Head_Seg(chain);
  Neuron_Component given[5];
  int n = 0;
  EXPECT_EQ(Locseg_Chain_To_Neuron_Component_S(chain, NEUROCOMP_TYPE_GEO3D_CIRCLE, given, &n, 3, 4), given);
  EXPECT_EQ(memcmp(&first, Locseg_Chain_Head_Seg(chain), sizeof first), 0);
  for (auto &c : given) {
    Clean_Neuron_Component(&c);
  }
  Locseg_Chain *empty = New_Locseg_Chain();
  EXPECT_EQ(Locseg_Chain_To_Neuron_Component(empty, NEUROCOMP_TYPE_GEO3D_CIRCLE, given, &n), given);
  EXPECT_EQ(n, 0);
  EXPECT_DEATH(Locseg_Chain_To_Neuron_Component(chain, NEUROCOMP_TYPE_GEO3D_BALL, given, &n), "data type error");
  Kill_Locseg_Chain(empty);
  Kill_Locseg_Chain(chain);
}

struct Swc_Line {
  int id, type;
  double x, y, z, d;
  int parent;
};

std::vector<Swc_Line> swc_lines(Locseg_Chain *chain, int type, int start, int parent, int direction)
{
  char *buf = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&buf, &size);
  Locseg_Chain_Swc_Fprint(fp, chain, type, start, parent, direction);
  fclose(fp);
  std::istringstream in(std::string(buf, size));
  free(buf);
  std::vector<Swc_Line> out;
  Swc_Line l;
  while (in >> l.id >> l.type >> l.x >> l.y >> l.z >> l.d >> l.parent) {
    out.push_back(l);
  }
  return out;
}

TEST(SegmentChainGeometry, SwcBothWays)
{
  Locseg_Chain *chain = tapered_chain();
  const std::vector<Geo3d_Circle> circles = expected_circles(chain);
  const std::vector<Swc_Line> forward = swc_lines(chain, 3, 10, -1, 1);
  const std::vector<Swc_Line> backward = swc_lines(chain, 4, 10, 7, -1);
  ASSERT_EQ(forward.size(), 5u);
  ASSERT_EQ(backward.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(forward[k].id, 10 + k);
    EXPECT_EQ(forward[k].parent, k == 0 ? -1 : 10 + k - 1);
    EXPECT_EQ(forward[k].type, 3);
    EXPECT_EQ(backward[k].id, 14 - k);
    EXPECT_EQ(backward[k].parent, k == 0 ? 7 : 14 - k + 1);
    EXPECT_EQ(backward[k].type, 4);
    // Both ways write the same point and radius under the same id (%g: six digits).
    const Geo3d_Circle &c = circles[k];
    const Swc_Line &b = backward[4 - k];
    for (const Swc_Line *l : {&forward[k], &b}) {
      EXPECT_NEAR(l->x, c.center[0], 1e-4 * (1 + std::fabs(c.center[0])));
      EXPECT_NEAR(l->y, c.center[1], 1e-4 * (1 + std::fabs(c.center[1])));
      EXPECT_NEAR(l->z, c.center[2], 1e-4 * (1 + std::fabs(c.center[2])));
      EXPECT_NEAR(l->d, c.radius, 1e-4 * c.radius);
    }
  }
  EXPECT_TRUE(swc_lines(nullptr, 3, 1, -1, 1).empty());

  // The same text under a decimal-comma locale.
  vq_test::Locale_Guard german("de_DE.UTF-8");
  ASSERT_TRUE(german.ok());
  const std::vector<Swc_Line> again = swc_lines(chain, 3, 10, -1, 1);
  ASSERT_EQ(again.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(again[k].x, forward[k].x);
    EXPECT_EQ(again[k].d, forward[k].d);
    EXPECT_EQ(again[k].parent, forward[k].parent);
  }
  Kill_Locseg_Chain(chain);
}

TEST(SegmentChainGeometry, DrawGoesSegmentBySegment)
{
  Locseg_Chain *chain = tapered_chain();
  Stack *a = Make_Stack(COLOR, 24, 24, 30);
  Stack *b = Make_Stack(COLOR, 24, 24, 30);
  memset(a->array, 0, 24 * 24 * 30 * 3);
  memset(b->array, 0, 24 * 24 * 30 * 3);
  Stack_Draw_Workspace *ws = New_Stack_Draw_Workspace();
  Locseg_Chain_Draw_Stack(chain, a, ws);
  for (int k = 0; k < 3; ++k) {
    Local_Neuroseg_Draw_Stack(Locseg_Chain_Peek_Seg_At(chain, k), b, ws);
  }
  EXPECT_EQ(memcmp(a->array, b->array, 24 * 24 * 30 * 3), 0);
  size_t drawn = 0;  // the default workspace paints the green channel
  for (size_t i = 1; i < 24 * 24 * 30 * 3; i += 3) {
    drawn += a->array[i] != 0;
  }
  EXPECT_GT(drawn, 0u);
  Kill_Stack_Draw_Workspace(ws);
  Kill_Stack(a);
  Kill_Stack(b);
  Kill_Locseg_Chain(chain);
}

TEST(SegmentChainGeometry, SliceChainsToSegmentChains)
{
  // n slices 1.0 apart along a tilted normal, radii growing by 0.25 a slice.
  const double theta = 0.7, psi = -0.4;
  double normal[3];
  Geo3d_Orientation_Normal(theta, psi, normal, normal + 1, normal + 2);
  for (int n : {1, 2, 5}) {
    SCOPED_TRACE(n);
    Locne_Chain *ne = New_Locne_Chain();
    Locnp_Chain *np = New_Locnp_Chain();
    std::vector<double> centres, radii;
    for (int k = 0; k < n; ++k) {
      const double x = 10 + k * normal[0], y = 20 + k * normal[1], z = 30 + k * normal[2];
      const double r = 2 + 0.25 * k;
      Local_Neuroseg_Ellipse *e = New_Local_Neuroseg_Ellipse();
      Set_Local_Neuroseg_Ellipse(e, r * 2, r / 2, theta, psi, 0.3, 0, 0, x, y, z);
      Trace_Record *tr = New_Trace_Record();
      Trace_Record_Set_Index(tr, k);
      Locne_Chain_Add_Node(ne, Make_Locne_Node(e, tr), DL_TAIL);
      Local_Neuroseg_Plane *p = New_Local_Neuroseg_Plane();
      Set_Local_Neuroseg_Plane(p, r, theta, psi, 0, 0, x, y, z);
      Locnp_Chain_Add_Node(np, Make_Locnp_Node(p, nullptr), DL_TAIL);
      centres.insert(centres.end(), {x, y, z});
      radii.push_back(r);
    }
    for (int family = 0; family < 2; ++family) {
      Locseg_Chain *chain = family == 0 ? Locne_Chain_To_Locseg_Chain(ne) : Locnp_Chain_To_Locseg_Chain(np);
      const int segs = n == 1 ? 1 : n - 1;
      ASSERT_EQ(Locseg_Chain_Length(chain), segs);
      for (int k = 0; k < segs; ++k) {
        const Local_Neuroseg *s = Locseg_Chain_Peek_Seg_At(chain, k);
        double bottom[3], top[3];
        Local_Neuroseg_Bottom(s, bottom);
        Local_Neuroseg_Top(s, top);
        EXPECT_LT(distance(bottom, &centres[3 * k]), 1e-9);
        EXPECT_NEAR(s->seg.r1, radii[k], 1e-12);
        EXPECT_EQ(s->seg.scale, 1);
        if (n == 1) {
          EXPECT_EQ(s->seg.h, 1);
          EXPECT_EQ(s->seg.c, 0);
        } else {
          EXPECT_LT(distance(top, &centres[3 * (k + 1)]), 1e-9);
          EXPECT_NEAR(s->seg.h, 2, 1e-12);
          EXPECT_NEAR(s->seg.c, 0.25, 1e-12);
          double axis[3];
          Local_Neuroseg_Normal(s, axis);
          EXPECT_NEAR(std::fabs(axis[0] * normal[0] + axis[1] * normal[1] + axis[2] * normal[2]), 1, 1e-12);
        }
      }
      // Records are copies of the first slice of each pair.
      int k = 0;
      for (const Locseg_Node_Dlist *p = chain->list; p != nullptr; p = p->next, ++k) {
        if (family == 0) {
          ASSERT_NE(p->data->tr, nullptr);
          EXPECT_EQ(Trace_Record_Index(p->data->tr), k);
        } else {
          EXPECT_EQ(p->data->tr, nullptr);
        }
      }
      Kill_Locseg_Chain(chain);
    }
    EXPECT_EQ(Locne_Chain_Length(ne), n);  // the source is untouched
    Kill_Locne_Chain(ne);
    Kill_Locnp_Chain(np);
  }
  Locseg_Chain *none = Locne_Chain_To_Locseg_Chain(nullptr);
  EXPECT_EQ(Locseg_Chain_Length(none), 0);
  Kill_Locseg_Chain(none);
  none = Locnp_Chain_To_Locseg_Chain(nullptr);
  EXPECT_EQ(Locseg_Chain_Length(none), 0);
  Kill_Locseg_Chain(none);
}

// Slices whose centres are off their positions: the segments run between the centres. The
// offset d of a slice centre from its position, taken from a slice at the origin, must lie in the
// slice plane with the offset's length.
TEST(SegmentChainGeometry, SliceConvertersJoinTheCentres)
{
  const double theta = 1.1, psi = 0.6;
  double normal[3];
  Geo3d_Orientation_Normal(theta, psi, normal, normal + 1, normal + 2);
  Local_Neuroseg_Ellipse probe_e;
  Set_Local_Neuroseg_Ellipse(&probe_e, 3, 2, theta, psi, 0.4, 1.5, -2, 0, 0, 0);
  Local_Neuroseg_Plane probe_p;
  Set_Local_Neuroseg_Plane(&probe_p, 2, theta, psi, 1.5, -2, 0, 0, 0);
  double de[3], dp[3];
  Local_Neuroseg_Ellipse_Center(&probe_e, de);
  Local_Neuroseg_Plane_Center(&probe_p, dp);
  for (const double *d : {de, dp}) {
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.5 * 1.5 + 2 * 2, 1e-12);
    EXPECT_NEAR(d[0] * normal[0] + d[1] * normal[1] + d[2] * normal[2], 0, 1e-12);
  }

  // Centres 3 apart along the normal, then a slice on the same centre as the one before it.
  const double centres[4][3] = {{5, 6, 7},
                                {5 + 3 * normal[0], 6 + 3 * normal[1], 7 + 3 * normal[2]},
                                {5 + 6 * normal[0], 6 + 6 * normal[1], 7 + 6 * normal[2]},
                                {5 + 6 * normal[0], 6 + 6 * normal[1], 7 + 6 * normal[2]}};
  const double radii[4] = {2, 2.6, 1.4, 3};
  Locne_Chain *ne = New_Locne_Chain();
  Locnp_Chain *np = New_Locnp_Chain();
  for (int k = 0; k < 4; ++k) {
    const double *c = centres[k];
    Local_Neuroseg_Ellipse *e = New_Local_Neuroseg_Ellipse();
    Set_Local_Neuroseg_Ellipse(e, radii[k] * 4, radii[k] / 4, theta, psi, 0.4, 1.5, -2, c[0] - de[0], c[1] - de[1],
                               c[2] - de[2]);
    Locne_Chain_Add_Node(ne, Make_Locne_Node(e, nullptr), DL_TAIL);
    Local_Neuroseg_Plane *p = New_Local_Neuroseg_Plane();
    Set_Local_Neuroseg_Plane(p, radii[k], theta, psi, 1.5, -2, c[0] - dp[0], c[1] - dp[1], c[2] - dp[2]);
    Locnp_Chain_Add_Node(np, Make_Locnp_Node(p, nullptr), DL_TAIL);
  }
  for (int family = 0; family < 2; ++family) {
    SCOPED_TRACE(family);
    Locseg_Chain *chain = family == 0 ? Locne_Chain_To_Locseg_Chain(ne) : Locnp_Chain_To_Locseg_Chain(np);
    ASSERT_EQ(Locseg_Chain_Length(chain), 3);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      const Local_Neuroseg *s = Locseg_Chain_Peek_Seg_At(chain, k);
      double bottom[3], top[3];
      Local_Neuroseg_Bottom(s, bottom);
      Local_Neuroseg_Top(s, top);
      EXPECT_LT(distance(bottom, centres[k]), 1e-9);
      EXPECT_LT(distance(top, centres[k + 1]), 1e-9);
      EXPECT_NEAR(s->seg.r1, radii[k], 1e-12);
      if (k < 2) {
        EXPECT_NEAR(s->seg.h, 4, 1e-12);
        EXPECT_NEAR(s->seg.c, (radii[k + 1] - radii[k]) / 3, 1e-12);
      } else {
        EXPECT_EQ(s->seg.h, 1);  // no length between equal centres: no taper
        EXPECT_EQ(s->seg.c, 0);
      }
    }
    Kill_Locseg_Chain(chain);
  }
  Kill_Locne_Chain(ne);
  Kill_Locnp_Chain(np);
}

}  // namespace
