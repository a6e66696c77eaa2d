/*
 * Gives three kinds of segment chain a C interface over one shared template, vq::chain, with a
 * traits struct to tie each kind to its types. The short functions only forward to the template;
 * the longer ones, mostly for Locseg_Chain, search, join, cut, extend, export and draw chains.
 * Read-only walks go through find_segment, and the circle exports go through for_each_circle_seg.
 * Functions that relink cells here clear the chain's iterator first, so a walk begun earlier has
 * to be started again. The other two kinds can be converted to a Locseg_Chain by
 * slices_to_segments.
 */
#include "vq_segment_chain.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vq_error.h"
#include "vq_geo3d_circle.h"
#include "vq_guarded.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_local_neuroseg_label.h"
#include "vqp_chain.hpp"

namespace {

// Binds the shared template to the plain segment chain: its list, cell and node types, the shape a
// node carries, two label strings and the function that frees a node. The two structs below do the
// same for the other kinds, so a change in what the template expects must be made in all three.
struct locseg_chain_traits {
  using chain = Locseg_Chain;
  using cell = Locseg_Node_Dlist;
  using node = Locseg_Node;
  using shape = Local_Neuroseg;
  static constexpr const char *new_label = "New_Locseg_Chain";
  static constexpr const char *cell_label = "Locseg_Node_Dlist_New";
  static void kill_node(node *p) { Kill_Locseg_Node(p); }
};

struct locne_chain_traits {
  using chain = Locne_Chain;
  using cell = Locne_Node_Dlist;
  using node = Locne_Node;
  using shape = Local_Neuroseg_Ellipse;
  static constexpr const char *new_label = "New_Locne_Chain";
  static constexpr const char *cell_label = "Locne_Node_Dlist_New";
  static void kill_node(node *p) { Kill_Locne_Node(p); }
};

struct locnp_chain_traits {
  using chain = Locnp_Chain;
  using cell = Locnp_Node_Dlist;
  using node = Locnp_Node;
  using shape = Local_Neuroseg_Plane;
  static constexpr const char *new_label = "New_Locnp_Chain";
  static constexpr const char *cell_label = "Locnp_Node_Dlist_New";
  static void kill_node(node *p) { Kill_Locnp_Node(p); }
};

using locseg_chain = vq::chain<locseg_chain_traits>;
using locne_chain = vq::chain<locne_chain_traits>;
using locnp_chain = vq::chain<locnp_chain_traits>;

// Calls f(index, segment) head to tail until f returns true; returns that index or -1.
template <typename F>
int find_segment(const Locseg_Chain *chain, F f)
{
  // A null chain counts as empty here, so the walks built on this function do not test for it
  // themselves.
  if (chain == nullptr) {
    return -1;
  }
  int k = 0;
  for (const Locseg_Node_Dlist *p = chain->list; p != nullptr; p = p->next, ++k) {
    if (f(k, p->data->locseg)) {
      return k;
    }
  }
  return -1;
}

}  // namespace

extern "C" Locseg_Chain *New_Locseg_Chain(void) noexcept { return locseg_chain::make_empty(); }
extern "C" Locne_Chain *New_Locne_Chain(void) noexcept { return locne_chain::make_empty(); }
extern "C" Locnp_Chain *New_Locnp_Chain(void) noexcept { return locnp_chain::make_empty(); }
extern "C" Locseg_Chain *Make_Locseg_Chain(Locseg_Node *p) noexcept { return locseg_chain::make(p); }
extern "C" Locne_Chain *Make_Locne_Chain(Locne_Node *p) noexcept { return locne_chain::make(p); }
extern "C" Locnp_Chain *Make_Locnp_Chain(Locnp_Node *p) noexcept { return locnp_chain::make(p); }
extern "C" void Clean_Locseg_Chain(Locseg_Chain *chain) noexcept { locseg_chain::clean(chain); }
extern "C" void Clean_Locne_Chain(Locne_Chain *chain) noexcept { locne_chain::clean(chain); }
extern "C" void Clean_Locnp_Chain(Locnp_Chain *chain) noexcept { locnp_chain::clean(chain); }
extern "C" void Kill_Locseg_Chain(Locseg_Chain *chain) noexcept { locseg_chain::kill(chain); }
extern "C" void Kill_Locne_Chain(Locne_Chain *chain) noexcept { locne_chain::kill(chain); }
extern "C" void Kill_Locnp_Chain(Locnp_Chain *chain) noexcept { locnp_chain::kill(chain); }
extern "C" int Locseg_Chain_Length(const Locseg_Chain *chain) noexcept { return locseg_chain::length(chain); }
extern "C" int Locne_Chain_Length(const Locne_Chain *chain) noexcept { return locne_chain::length(chain); }
extern "C" int Locnp_Chain_Length(const Locnp_Chain *chain) noexcept { return locnp_chain::length(chain); }
extern "C" int Locseg_Chain_Is_Empty(const Locseg_Chain *chain) noexcept { return locseg_chain::is_empty(chain); }

extern "C" void Locne_Chain_Add_Node(Locne_Chain *chain, Locne_Node *p, Dlist_End_e end) noexcept { locne_chain::add_node(chain, p, end); }
extern "C" void Locnp_Chain_Add_Node(Locnp_Chain *chain, Locnp_Node *p, Dlist_End_e end) noexcept { locnp_chain::add_node(chain, p, end); }

// Takes over tr in both cases: it goes into the new node, or is deleted when there is no segment
// to hold it. The end is checked first, so a bad value is caught even when seg is null.
extern "C" void Locseg_Chain_Add(Locseg_Chain *chain, Local_Neuroseg *seg, Trace_Record *tr, Dlist_End_e end) noexcept
{
  locseg_chain::check_end(end);
  if (seg == nullptr) {
    Delete_Trace_Record(tr);
    return;
  }
  locseg_chain::add_node(chain, Make_Locseg_Node(seg, tr), end);
}

extern "C" void Locne_Chain_Remove_End(Locne_Chain *chain, Dlist_End_e end) noexcept { locne_chain::remove_end(chain, end); }

extern "C" Locne_Node *Locne_Chain_Head(const Locne_Chain *chain) noexcept { return locne_chain::head(chain); }
extern "C" Locne_Node *Locne_Chain_Tail(const Locne_Chain *chain) noexcept { return locne_chain::tail(chain); }
extern "C" Locnp_Node *Locnp_Chain_Head(const Locnp_Chain *chain) noexcept { return locnp_chain::head(chain); }
extern "C" Locnp_Node *Locnp_Chain_Tail(const Locnp_Chain *chain) noexcept { return locnp_chain::tail(chain); }
extern "C" Local_Neuroseg *Locseg_Chain_Head_Seg(const Locseg_Chain *chain) noexcept { return locseg_chain::seg(locseg_chain::head(chain)); }
extern "C" Local_Neuroseg *Locseg_Chain_Tail_Seg(const Locseg_Chain *chain) noexcept { return locseg_chain::seg(locseg_chain::tail(chain)); }
extern "C" Local_Neuroseg_Ellipse *Locne_Chain_Head_Seg(const Locne_Chain *chain) noexcept { return locne_chain::seg(locne_chain::head(chain)); }
extern "C" Local_Neuroseg_Ellipse *Locne_Chain_Tail_Seg(const Locne_Chain *chain) noexcept { return locne_chain::seg(locne_chain::tail(chain)); }
extern "C" Local_Neuroseg_Plane *Locnp_Chain_Tail_Seg(const Locnp_Chain *chain) noexcept { return locnp_chain::seg(locnp_chain::tail(chain)); }

// The position of a walk is kept in the chain itself, not in a separate object, so a chain
// supports one walk at a time. Call this before the first Next_Seg.
extern "C" void Locseg_Chain_Iterator_Start(Locseg_Chain *chain, Dlist_End_e end) noexcept { locseg_chain::iterator_start(chain, end); }
extern "C" void Locne_Chain_Iterator_Start(Locne_Chain *chain, Dlist_End_e end) noexcept { locne_chain::iterator_start(chain, end); }
extern "C" Local_Neuroseg *Locseg_Chain_Next_Seg(Locseg_Chain *chain) noexcept { return locseg_chain::seg(locseg_chain::next_node(chain)); }
extern "C" Local_Neuroseg_Ellipse *Locne_Chain_Next_Seg(Locne_Chain *chain) noexcept { return locne_chain::seg(locne_chain::next_node(chain)); }

extern "C" Local_Neuroseg *Locseg_Chain_Peek_Seg_At(const Locseg_Chain *chain, int index) noexcept
{
  const Locseg_Node_Dlist *p = locseg_chain::cell_at(chain, index);
  // The result is the chain's own segment, not a copy, so changes made through it change the
  // chain.
  return p == nullptr ? nullptr : p->data->locseg;
}

extern "C" void Print_Locseg_Chain(const Locseg_Chain *chain) noexcept
{
  find_segment(chain, [](int, const Local_Neuroseg *seg) {
    Print_Local_Neuroseg(seg);
    // Returning false keeps find_segment going to the tail; its result is not needed.
    return false;
  });
}

extern "C" int Locseg_Chain_Hit_Test(const Locseg_Chain *chain, int skip, double x, double y, double z) noexcept
{
  // Adding 1 turns the index into a count from 1, so that 0 can mean no hit: a hit on index 2
  // returns 3. A negative skip leaves no segment out, since k starts at 0.
  return 1 + find_segment(chain, [&](int k, const Local_Neuroseg *seg) {
           return k != skip && Local_Neuroseg_Hit_Test(seg, x, y, z) != 0;
         });
}

extern "C" int Locseg_Chain_Form_Loop(const Locseg_Chain *chain, const Local_Neuroseg *seg, Dlist_Direction_e direction) noexcept
{
  if (direction != DL_FORWARD && direction != DL_BACKWARD) {
    return 0;
  }
  const int n = locseg_chain::length(chain);
  // The growing end and its neighbour may touch the new segment without closing a loop.
  const int first = direction == DL_BACKWARD ? 2 : 0;
  // Growing forward leaves out the last two segments, growing backward the first two. With n = 5
  // that means testing 0 to 2 forward and 2 to 4 backward. A chain of one or two segments has
  // nothing left to test, so the answer is 0.
  const int last = direction == DL_FORWARD ? n - 3 : n - 1;
  return find_segment(chain, [&](int k, const Local_Neuroseg *target) {
           return k >= first && k <= last && Local_Neuroseg_Hit_Test2(target, seg) != 0;
         }) >= 0;
}

extern "C" Locseg_Chain *Locseg_Chain_Break_Between(Locseg_Chain *chain, int i, int j) noexcept
{
  const int n = locseg_chain::length(chain);
  if (n == 0) {
    return locseg_chain::make_empty();
  }
  // Indices outside the chain move to its nearest end, which keeps the midpoint a valid index.
  const auto clamp = [n](int k) { return k < 0 ? 0 : (k >= n ? n - 1 : k); };
  // The cut falls after the middle segment, rounded down: for n = 6, i = 1 and j = 4 give m = 2,
  // and the split is made at index 3.
  const int m = (clamp(i) + clamp(j)) / 2;
  return locseg_chain::split_off(chain, m + 1);
}

// Moves the cells of chain into master without copying them; chain is left empty but is not freed.
// End 0 is the head and 1 the tail, and the two named ends become neighbours.
extern "C" void Locseg_Chain_Merge(Locseg_Chain *master, Locseg_Chain *chain, int master_end, int chain_end) noexcept
{
  if ((master_end != 0 && master_end != 1) || (chain_end != 0 && chain_end != 1)) {
    vq_error(ERROR_DATA_VALUE);
  }
  // Joining a chain to itself would link its list into a ring, so that case returns unchanged.
  if (master == chain || locseg_chain::is_empty(chain)) {
    return;
  }
  // Both lists are about to be relinked, so a position saved in either would no longer be
  // meaningful.
  master->iterator = nullptr;
  chain->iterator = nullptr;
  if (!locseg_chain::is_empty(master)) {
    // At the tail the chain must start with its head, at the head end with its tail.
    if (master_end == chain_end) {
      // Example: master_end 1 and chain_end 1 join tail to tail, so the chain is reversed to bring
      // its old tail to the front. Reversing the cells alone would leave each segment pointing
      // against the new order, hence the flip of every segment.
      locseg_chain::reverse(chain);
      for (Locseg_Node_Dlist *p = chain->list; p != nullptr; p = p->next) {
        Flip_Local_Neuroseg(p->data->locseg);
      }
    }
    master->list = master_end == 1 ? locseg_chain::list::append(master->list, chain->list)
                                   : locseg_chain::list::append(chain->list, master->list);
  } else {
    // With an empty master there is nothing to line up with, so the list is taken over as it is,
    // neither reversed nor flipped.
    master->list = chain->list;
  }
  // The cells now belong to master; leaving them here as well would have them freed twice when
  // both chains are killed.
  chain->list = nullptr;
}

namespace {

// The point's offset along the segment's axis as a fraction of its length (0 bottom, 1 top);
// 0.5 for a segment without length.
double axis_fraction(const Local_Neuroseg *seg, const double *pt)
{
  double bottom[3], top[3];
  Local_Neuroseg_Bottom(seg, bottom);
  Local_Neuroseg_Top(seg, top);
  double along = 0.0, length2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double d = top[i] - bottom[i];
    along += (pt[i] - bottom[i]) * d;
    length2 += d * d;
  }
  // This is the projection of the point on the axis, and it is not clamped: callers read a value
  // below 0 or above 1 as a point beyond an end. For bottom (0, 0, 0), top (0, 0, 10) and point
  // (3, 0, 4) it is 40 / 100 = 0.4.
  return length2 > 0.0 ? along / length2 : 0.5;
}

// A copy of seg running from `bottom` to `top`, with bottom radius r1 and taper c.
Local_Neuroseg *piece(const Local_Neuroseg *seg, const double *bottom, const double *top, double r1, double c)
{
  // Starting from a copy keeps the fields that are not set here equal to those of seg. The caller
  // owns the result.
  Local_Neuroseg *p = Copy_Local_Neuroseg(seg);
  p->seg.r1 = r1;
  p->seg.c = c;
  Local_Neuroseg_Set_Bottom_Top(p, bottom, top);
  return p;
}

// Radius of seg at axis offset s (the y radius, effective taper).
double radius_at(const Local_Neuroseg *seg, double s) { return Neuroseg_Rc_Z(&seg->seg, s, NEUROSEG_CIRCLE_RY); }

// The L + 2 circles of a chain of L segments, as f(circle index, segment, t): segment 0 at t 0,
// every segment at 0.5, the last at 1.
template <typename F>
void for_each_circle_seg(const Locseg_Chain *chain, F f)
{
  if (locseg_chain::is_empty(chain)) {
    return;
  }
  const Locseg_Node_Dlist *p = chain->list;
  // Three segments give five circles: 0 is segment 0 at its bottom, 1 to 3 are the middles of
  // segments 0 to 2, and 4 is segment 2 at its top. The callback therefore sees the first and last
  // segments twice.
  f(0, p->data->locseg, 0.0);
  int c = 1;
  const Locseg_Node_Dlist *last = p;
  // last trails p by one step, so after the loop it holds the tail cell, while c has reached L +
  // 1.
  for (; p != nullptr; last = p, p = p->next) {
    f(c++, p->data->locseg, 0.5);
  }
  f(c, last->data->locseg, 1.0);
}

double squared_distance(const double *a, const double *b)
{
  double d2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    d2 += (a[i] - b[i]) * (a[i] - b[i]);
  }
  return d2;
}

}  // namespace

extern "C" double Locseg_Chain_Point_Dist(const Locseg_Chain *chain, const double *pt, int *index, double *nearest) noexcept
{
  double best = Infinity;
  int best_index = -1;
  find_segment(chain, [&](int k, const Local_Neuroseg *seg) {
    double surface[3];
    const double d = Local_Neuroseg_Point_Dist_S(seg, pt[0], pt[1], pt[2], surface);
    // The strict comparison keeps the segment nearest the head on a tie. For an empty chain
    // nothing is compared: the distance stays Infinity, the index -1, and nearest is not written.
    if (d < best) {
      best = d;
      best_index = k;
      if (nearest != nullptr) {
        memcpy(nearest, surface, sizeof surface);
      }
    }
    return false;
  });
  if (index != nullptr) {
    *index = best_index;
  }
  return best;
}

// Makes pt a joint or an end of the chain by changing its nearest segment. A point beyond a free
// end adds a segment there; any other point splits the nearest segment in two. The index returned
// is that of a segment with one end at pt, or -1 for an empty chain, which is left as it was.
extern "C" void Locseg_Chain_Interpolate_L(Locseg_Chain *chain, const double *pt, int *index, double *dist) noexcept
{
  int k;
  const double d = Locseg_Chain_Point_Dist(chain, pt, &k, nullptr);
  if (dist != nullptr) {
    *dist = d;
  }
  if (index != nullptr) {
    *index = -1;
  }
  if (k < 0) {
    return;
  }
  // This comes after the test of k, which also turns away a null chain.
  chain->iterator = nullptr;
  Locseg_Node_Dlist *at = locseg_chain::cell_at(chain, k);
  Local_Neuroseg *seg = at->data->locseg;
  const double t = axis_fraction(seg, pt);
  // The axis length is one less than h: h = 11 spans 10 units.
  const double length = seg->seg.h - 1.0;
  double bottom[3], top[3];
  Local_Neuroseg_Bottom(seg, bottom);
  Local_Neuroseg_Top(seg, top);
  int ending;
  if (t < 0.0 && at->prev == nullptr) {
    // The new head runs from pt up to the old bottom, keeping the bottom-to-top order of the
    // chain. It has the radius found at the joint and no taper.
    locseg_chain::add_node(chain, Make_Locseg_Node(piece(seg, pt, bottom, seg->seg.r1, 0.0), nullptr), DL_HEAD);
    ending = 0;
  } else if (t > 1.0 && at->next == nullptr) {
    // The same at the tail: the radius is read at the full axis length, where the old segment
    // ends, so the width is continuous at the joint.
    Local_Neuroseg *tail = piece(seg, top, pt, radius_at(seg, length), 0.0);
    locseg_chain::add_node(chain, Make_Locseg_Node(tail, nullptr), DL_TAIL);
    ending = locseg_chain::length(chain) - 1;
  } else {
    // A point beyond an end that has a neighbour also comes here, because nothing may be added
    // between two linked segments. Its offset is clamped to the segment, so the radius is read at
    // 0 or at the full length.
    const double s = length * (t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t));
    // The upper half is built before seg is shortened, as it copies seg and takes its radius at
    // the split from the unchanged shape. Both halves keep the same taper.
    Local_Neuroseg *second = piece(seg, pt, top, radius_at(seg, s), seg->seg.c);
    Local_Neuroseg_Set_Bottom_Top(seg, bottom, pt);
    // The upper half gets its own copy of the trace record, so that each node can free its record
    // separately.
    locseg_chain::insert_after(at, Make_Locseg_Node(second, Copy_Trace_Record(at->data->tr)));
    ending = k;
  }
  if (index != nullptr) {
    *index = ending;
  }
}

extern "C" void Locseg_Chain_Conn_Fix(Locseg_Chain *, Locseg_Chain *hook_chain, const Neurocomp_Conn *conn) noexcept
{
  if (locseg_chain::is_empty(hook_chain)) {
    return;
  }
  Local_Neuroseg *head = Locseg_Chain_Head_Seg(hook_chain);
  Local_Neuroseg *tail = Locseg_Chain_Tail_Seg(hook_chain);
  double bottom[3], top[3];
  Local_Neuroseg_Bottom(head, bottom);
  Local_Neuroseg_Top(tail, top);
  // Only the chain's two outer points compete, the head's bottom and the tail's top; the closer
  // one is moved to the connection point. A tie goes to the head.
  if (squared_distance(bottom, conn->pos) <= squared_distance(top, conn->pos)) {
    Local_Neuroseg_Change_Bottom(head, conn->pos);
  } else {
    Local_Neuroseg_Change_Top(tail, conn->pos);
  }
}

namespace {

Neuron_Component *to_circles(const Locseg_Chain *chain, int type, Neuron_Component *comps, int *n, double xy_scale,
                             double z_scale, bool scaled)
{
  if (type != NEUROCOMP_TYPE_GEO3D_CIRCLE) {
    vq_error(ERROR_DATA_TYPE);
  }
  const int length = locseg_chain::length(chain);
  *n = length == 0 ? 0 : length + 2;
  if (*n == 0) {
    return comps;
  }
  // An array passed in must have room for length + 2 components; without one an array of just that
  // size is allocated for the caller.
  if (comps == nullptr) {
    comps = static_cast<Neuron_Component *>(
        Guarded_Malloc(sizeof(Neuron_Component) * static_cast<size_t>(*n), "Locseg_Chain_To_Neuron_Component"));
  }
  const auto add = [&](int c, const Local_Neuroseg *seg, double t) {
    // Scaling works on a local copy, so the const chain keeps its coordinates. Each circle starts
    // from a new copy, so a segment that gives two circles is not scaled twice over.
    Local_Neuroseg copy = *seg;
    if (scaled) {
      Local_Neuroseg_Scale(&copy, xy_scale, z_scale);
    }
    comps[c].type = NEUROCOMP_TYPE_GEO3D_CIRCLE;
    comps[c].data = Local_Neuroseg_To_Circle_T(&copy, t, NEUROSEG_CIRCLE_RXY, nullptr);
  };
  for_each_circle_seg(chain, add);
  return comps;
}

}  // namespace

extern "C" Neuron_Component *Locseg_Chain_To_Neuron_Component(const Locseg_Chain *chain, int type, Neuron_Component *comps,
                                                              int *n) noexcept
{
  return to_circles(chain, type, comps, n, 1.0, 1.0, false);
}

extern "C" Neuron_Component *Locseg_Chain_To_Neuron_Component_S(const Locseg_Chain *chain, int type,
                                                                Neuron_Component *comps, int *n, double xy_scale,
                                                                double z_scale) noexcept
{
  return to_circles(chain, type, comps, n, xy_scale, z_scale, true);
}

extern "C" void Locseg_Chain_Swc_Fprint(FILE *fp, const Locseg_Chain *chain, int type, int start_id, int parent_id,
                                        int direction) noexcept
{
  const int count = locseg_chain::length(chain) + 2;
  // The count is the number of segments plus 2, so 2 means an empty chain and nothing is printed.
  if (count == 2) {
    return;
  }
  // The circles are all computed before any is printed, because the order of printing may run from
  // the tail.
  std::vector<Geo3d_Circle> circles(count);
  for_each_circle_seg(chain, [&](int c, const Local_Neuroseg *seg, double t) {
    Local_Neuroseg_To_Circle_T(seg, t, NEUROSEG_CIRCLE_RXY, &circles[c]);
  });
  int parent = parent_id;
  for (int k = 0; k < count; ++k) {
    // Ids follow the circle's place in the chain, not the order of printing. With start_id 10 and
    // two segments, forward prints 10, 11, 12, 13 and the other direction 13, 12, 11, 10. In both,
    // the first line takes parent_id and each later line names the one printed before it.
    const int c = direction == DL_FORWARD ? k : count - 1 - k;
    Geo3d_Circle_Swc_Fprint_T(fp, &circles[c], start_id + c, parent, type, 1.0);
    parent = start_id + c;
  }
}

extern "C" void Locseg_Chain_Draw_Stack(const Locseg_Chain *chain, Stack *stack, const Stack_Draw_Workspace *ws) noexcept
{
  // Segments are drawn one after another from head to tail, all with the same workspace.
  find_segment(chain, [&](int, const Local_Neuroseg *seg) {
    Local_Neuroseg_Draw_Stack(seg, stack, ws);
    return false;
  });
}

namespace {

// One segment per pair of consecutive slices, from A's centre to B's, radius A's and the taper to
// B's; a single slice gives a segment of height 1.
template <typename Chain, typename Radius, typename Center>
Locseg_Chain *slices_to_segments(const Chain *chain, Radius radius, Center center)
{
  Locseg_Chain *out = locseg_chain::make_empty();
  if (chain == nullptr) {
    return out;
  }
  for (auto *a = chain->list; a != nullptr; a = a->next) {
    const auto *sa = a->data->locseg;
    // The last slice has no successor and only closes the segment before it, so n slices give n -
    // 1 segments. A chain of one slice is the exception, as its slice is also the head, and it
    // gives one segment.
    if (a->next == nullptr && a != chain->list) {
      break;
    }
    double ca[3];
    center(sa, ca);
    Local_Neuroseg *seg = New_Local_Neuroseg();
    Set_Local_Neuroseg(seg, radius(sa), 0, 1, sa->np.theta, sa->np.psi, 0, 0, 1, ca[0], ca[1], ca[2]);
    if (a->next != nullptr) {
      const auto *sb = a->next->data->locseg;
      double cb[3];
      center(sb, cb);
      // This must come before the taper is computed, since it sets the height h that the taper is
      // divided by.
      Local_Neuroseg_Set_Bottom_Top(seg, ca, cb);
      // Taper is the change of radius per unit of axis length: radii 2 and 4 with h = 11 give 2 /
      // 10 = 0.2. Slices with the same centre leave no length, and the test for h == 1 avoids
      // dividing by zero.
      seg->seg.c = seg->seg.h == 1.0 ? 0.0 : (radius(sb) - radius(sa)) / (seg->seg.h - 1.0);
    }
    // Each segment carries a copy of the trace record of the slice it starts from; the source
    // chain keeps its own.
    locseg_chain::add_node(out, Make_Locseg_Node(seg, Copy_Trace_Record(a->data->tr)), DL_TAIL);
  }
  return out;
}

}  // namespace

extern "C" Locseg_Chain *Locne_Chain_To_Locseg_Chain(const Locne_Chain *chain) noexcept
{
  // The geometric mean gives the circle with the same area as the ellipse: rx = 4 and ry = 9
  // become radius 6.
  return slices_to_segments(
      chain, [](const Local_Neuroseg_Ellipse *e) { return sqrt(e->np.rx * e->np.ry); },
      [](const Local_Neuroseg_Ellipse *e, double *c) { Local_Neuroseg_Ellipse_Center(e, c); });
}

extern "C" Locseg_Chain *Locnp_Chain_To_Locseg_Chain(const Locnp_Chain *chain) noexcept
{
  // A plane slice has a single radius already, so it is used without conversion.
  return slices_to_segments(
      chain, [](const Local_Neuroseg_Plane *p) { return p->np.r; },
      [](const Local_Neuroseg_Plane *p, double *c) { Local_Neuroseg_Plane_Center(p, c); });
}
