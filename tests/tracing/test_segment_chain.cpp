/*
 * Checks the doubly linked chains of tube segments and slices: adding, walking, removing,
 * searching, splitting and merging. Small helpers build straight chains whose segment positions
 * are known in advance, so expected results can be worked out by hand or from the segments' own
 * functions. A chain carries one cursor, which a start call places and next calls advance, so
 * walks over the same chain share state and a test must restart the cursor before relying on it.
 * Adding passes a segment to the chain, and splitting or merging moves the same segment objects
 * between chains, which is why the tests compare pointers as well as shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vq_segment_chain.h"

namespace {

// The cursor field the chain adds for walking from the tail comes after the list and cursor cells,
// which keep their places.
static_assert(offsetof(Locseg_Chain, list) == 0 && offsetof(Locseg_Chain, iterator) == sizeof(void *));
// The three chain types are checked at compile time, so a field placed ahead of either pointer
// stops the build instead of shifting what other code reads.
static_assert(offsetof(Locne_Chain, list) == 0 && offsetof(Locne_Chain, iterator) == sizeof(void *));
static_assert(offsetof(Locnp_Chain, list) == 0 && offsetof(Locnp_Chain, iterator) == sizeof(void *));

constexpr double pi = 3.14159265358979323846;

Local_Neuroseg *segment(double r1, double h, double theta, double psi, double x, double y, double z, double c = 0)
{
  Local_Neuroseg *s = New_Local_Neuroseg();
  // The taper c is last in the helper so that it can default to 0, but second after r1 here. The
  // axis is h - 1 long at scale 1, so h = 11 gives a segment 10 long and h = 3 one 2 long.
  Set_Local_Neuroseg(s, r1, c, h, theta, psi, 0, 0, 1, x, y, z);
  return s;
}

// n segments of radius 2 along z: segment k runs from z = 10 k to 10 k + 10.
Locseg_Chain *z_chain(int n, double x = 0)
{
  Locseg_Chain *chain = New_Locseg_Chain();
  for (int k = 0; k < n; ++k) {
    // Adding at the tail keeps a segment's index equal to k. Neighbours share their joint plane: z
    // = 10 belongs to segments 0 and 1, which the hit test cases below rely on.
    Locseg_Chain_Add(chain, segment(2, 11, 0, 0, x, 0, 10.0 * k), nullptr, DL_TAIL);
  }
  return chain;
}

// Collects borrowed pointers in head to tail order; the chain still owns the segments. This uses
// the chain's own cursor and leaves it run out, so a caller that needs a cursor position must set
// it afterwards.
std::vector<Local_Neuroseg *> segments(Locseg_Chain *chain)
{
  std::vector<Local_Neuroseg *> out;
  Locseg_Chain_Iterator_Start(chain, DL_HEAD);
  for (Local_Neuroseg *s; (s = Locseg_Chain_Next_Seg(chain)) != nullptr;) {
    out.push_back(s);
  }
  return out;
}

// The list read through its links both ways, checking that they agree.
template <typename Chain>
int checked_length(const Chain *chain)
{
  // Reads the cells directly and leaves the cursor alone. A head whose prev is not null would mean
  // that a removal or a split left a link to a cell no longer in the chain.
  int n = 0;
  const auto *last = chain->list;
  EXPECT_TRUE(last == nullptr || last->prev == nullptr);
  for (const auto *p = chain->list; p != nullptr; p = p->next, ++n) {
    if (p->next != nullptr) {
      EXPECT_EQ(p->next->prev, p);
    }
    last = p;
  }
  return n;
}

TEST(SegmentChain, ListOperations)
{
  // A null chain and a chain without cells give the same answers to these queries: empty, length
  // 0, no segment. Starting the cursor, killing and cleaning accept null too.
  Locseg_Chain *empty = Make_Locseg_Chain(nullptr);
  EXPECT_EQ(empty->list, nullptr);
  EXPECT_NE(Locseg_Chain_Is_Empty(empty), 0);
  EXPECT_NE(Locseg_Chain_Is_Empty(nullptr), 0);
  EXPECT_EQ(Locseg_Chain_Length(nullptr), 0);
  EXPECT_EQ(Locseg_Chain_Head_Seg(empty), nullptr);
  EXPECT_EQ(Locseg_Chain_Tail_Seg(nullptr), nullptr);
  EXPECT_EQ(Locseg_Chain_Peek_Seg_At(empty, 0), nullptr);
  Locseg_Chain_Iterator_Start(empty, DL_TAIL);
  EXPECT_EQ(Locseg_Chain_Next_Seg(empty), nullptr);
  Locseg_Chain_Iterator_Start(nullptr, DL_HEAD);
  EXPECT_EQ(Locseg_Chain_Next_Seg(nullptr), nullptr);
  Kill_Locseg_Chain(empty);
  Kill_Locseg_Chain(nullptr);
  Clean_Locseg_Chain(nullptr);

  // The different radii make the four printed texts differ, so the print comparison further down
  // also checks the order.
  Local_Neuroseg *a = segment(1, 11, 0, 0, 0, 0, 0);
  Local_Neuroseg *b = segment(2, 11, 0, 0, 0, 0, 0);
  Local_Neuroseg *c = segment(3, 11, 0, 0, 0, 0, 0);
  Local_Neuroseg *d = segment(4, 11, 0, 0, 0, 0, 0);
  // The chain starts from b, so c and d have to go behind it and a in front of it. The order a, b,
  // c, d comes out only if both ends work.
  Locseg_Chain *chain = Make_Locseg_Chain(Make_Locseg_Node(b, nullptr));
  Locseg_Chain_Add(chain, c, New_Trace_Record(), DL_TAIL);
  Locseg_Chain_Add(chain, a, nullptr, DL_HEAD);
  Locseg_Chain_Add(chain, d, nullptr, DL_TAIL);
  Locseg_Chain_Add(chain, nullptr, New_Trace_Record(), DL_TAIL);  // nothing added, record released
  EXPECT_EQ(Locseg_Chain_Length(chain), 4);
  EXPECT_EQ(checked_length(chain), 4);
  EXPECT_EQ(segments(chain), (std::vector<Local_Neuroseg *>{a, b, c, d}));
  EXPECT_EQ(Locseg_Chain_Head_Seg(chain), a);
  EXPECT_EQ(Locseg_Chain_Tail_Seg(chain), d);
  const struct {
    int index;
    Local_Neuroseg *seg;
  } peeks[] = {{-1, nullptr}, {0, a}, {2, c}, {3, d}, {4, nullptr}, {1 << 30, nullptr}};
  // One step moves the cursor past a, so a peek that used or reset it would show up in the next
  // step.
  Locseg_Chain_Iterator_Start(chain, DL_HEAD);
  EXPECT_EQ(Locseg_Chain_Next_Seg(chain), a);
  for (const auto &p : peeks) {
    EXPECT_EQ(Locseg_Chain_Peek_Seg_At(chain, p.index), p.seg) << p.index;
  }
  EXPECT_EQ(Locseg_Chain_Next_Seg(chain), b);  // the peeks left the cursor where it was

  // From the tail the cursor walks toward the head.
  Locseg_Chain_Iterator_Start(chain, DL_TAIL);
  std::vector<Local_Neuroseg *> back;
  for (Local_Neuroseg *s; (s = Locseg_Chain_Next_Seg(chain)) != nullptr;) {
    back.push_back(s);
  }
  EXPECT_EQ(back, (std::vector<Local_Neuroseg *>{d, c, b, a}));
  EXPECT_EQ(Locseg_Chain_Next_Seg(chain), nullptr);

  testing::internal::CaptureStdout();
  for (Local_Neuroseg *s : {a, b, c, d}) {
    Print_Local_Neuroseg(s);
  }
  // The first capture must be closed before the second begins. The expected text is the four
  // segment prints run together, so the chain print may add no heading or separator.
  const std::string expected = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  Print_Locseg_Chain(chain);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);

  Clean_Locseg_Chain(chain);  // the nodes go (leak check), the record stays
  EXPECT_EQ(chain->list, nullptr);
  EXPECT_EQ(chain->iterator, nullptr);
  // Clean empties the chain but keeps the chain itself, which takes new segments as before.
  Locseg_Chain_Add(chain, segment(1, 3, 0, 0, 0, 0, 0), nullptr, DL_HEAD);
  EXPECT_EQ(Locseg_Chain_Length(chain), 1);
  Kill_Locseg_Chain(chain);
}

TEST(SegmentChain, SliceChains)
{
  Locne_Chain *ne = New_Locne_Chain();
  EXPECT_EQ(Locne_Chain_Head(ne), nullptr);
  EXPECT_EQ(Locne_Chain_Tail_Seg(ne), nullptr);
  // Keeps the node pointers for comparison only. Once added, the nodes belong to the chain, and
  // the test does not read a node after removing it.
  std::vector<Locne_Node *> nodes;
  for (int k = 0; k < 4; ++k) {
    Local_Neuroseg_Ellipse *e = New_Local_Neuroseg_Ellipse();
    e->pos[0] = k;
    nodes.push_back(Make_Locne_Node(e, nullptr));
  }
  // Nodes go in as 1, 2, 0, 3, with 0 at the head, which gives the order 0, 1, 2, 3.
  Locne_Chain_Add_Node(ne, nodes[1], DL_TAIL);
  Locne_Chain_Add_Node(ne, nodes[2], DL_TAIL);
  Locne_Chain_Add_Node(ne, nodes[0], DL_HEAD);
  Locne_Chain_Add_Node(ne, nodes[3], DL_TAIL);
  Locne_Chain_Add_Node(ne, nullptr, DL_TAIL);
  EXPECT_EQ(Locne_Chain_Length(ne), 4);
  EXPECT_EQ(checked_length(ne), 4);
  EXPECT_EQ(Locne_Chain_Head(ne), nodes[0]);
  EXPECT_EQ(Locne_Chain_Tail(ne), nodes[3]);
  EXPECT_EQ(Locne_Chain_Head_Seg(ne), nodes[0]->locseg);
  EXPECT_EQ(Locne_Chain_Tail_Seg(ne), nodes[3]->locseg);
  Locne_Chain_Iterator_Start(ne, DL_TAIL);
  EXPECT_EQ(Locne_Chain_Next_Seg(ne), nodes[3]->locseg);
  // Removing the cell under the cursor clears the cursor.
  Locne_Chain_Iterator_Start(ne, DL_HEAD);
  Locne_Chain_Remove_End(ne, DL_HEAD);
  EXPECT_EQ(ne->iterator, nullptr);
  EXPECT_EQ(Locne_Chain_Next_Seg(ne), nullptr);
  Locne_Chain_Remove_End(ne, DL_TAIL);
  Locne_Chain_Remove_End(ne, DL_UNKNOWN_END);  // warns, removes nothing
  // Four nodes less one from each end leaves nodes 1 and 2; the call with the unknown end must not
  // change that.
  EXPECT_EQ(checked_length(ne), 2);
  EXPECT_EQ(Locne_Chain_Head(ne), nodes[1]);
  EXPECT_EQ(Locne_Chain_Tail(ne), nodes[2]);
  Locne_Chain_Iterator_Start(ne, DL_HEAD);
  EXPECT_EQ(Locne_Chain_Next_Seg(ne), nodes[1]->locseg);
  EXPECT_EQ(Locne_Chain_Next_Seg(ne), nodes[2]->locseg);
  EXPECT_EQ(Locne_Chain_Next_Seg(ne), nullptr);
  Locne_Chain_Remove_End(ne, DL_TAIL);
  Locne_Chain_Remove_End(ne, DL_TAIL);
  EXPECT_EQ(ne->list, nullptr);
  // Removing from a chain that is already empty does nothing.
  Locne_Chain_Remove_End(ne, DL_HEAD);
  EXPECT_EQ(Locne_Chain_Length(ne), 0);
  Kill_Locne_Chain(ne);

  Locnp_Chain *np = Make_Locnp_Chain(Make_Locnp_Node(New_Local_Neuroseg_Plane(), nullptr));
  Locnp_Node *tail = Make_Locnp_Node(New_Local_Neuroseg_Plane(), New_Trace_Record());
  Locnp_Chain_Add_Node(np, tail, DL_TAIL);
  EXPECT_EQ(Locnp_Chain_Length(np), 2);
  EXPECT_EQ(Locnp_Chain_Tail(np), tail);
  EXPECT_EQ(Locnp_Chain_Tail_Seg(np), tail->locseg);
  EXPECT_NE(Locnp_Chain_Head(np), tail);
  Clean_Locnp_Chain(np);
  EXPECT_EQ(Locnp_Chain_Head(np), nullptr);
  Kill_Locnp_Chain(np);
}

// EXPECT_DEATH runs its statement in a child process. The parent's chains therefore stay as they
// were and still have to be killed at the end, while a segment made inside the statement exists
// only in the child.
TEST(SegmentChainDeathTest, AddAtAnotherEndEndsTheProcess)
{
  Locseg_Chain *chain = z_chain(1);
  EXPECT_DEATH(Locseg_Chain_Add(chain, segment(1, 3, 0, 0, 0, 0, 0), nullptr, DL_UNKNOWN_END), "data value error");
  Locne_Chain *ne = New_Locne_Chain();
  // The end is checked even when the node is null. With a valid end a null node is simply ignored,
  // as the slice test above shows.
  EXPECT_DEATH(Locne_Chain_Add_Node(ne, nullptr, static_cast<Dlist_End_e>(0)), "data value error");
  Locnp_Chain *np = New_Locnp_Chain();
  EXPECT_DEATH(Locnp_Chain_Add_Node(np, nullptr, DL_UNKNOWN_END), "data value error");
  EXPECT_DEATH(Locseg_Chain_Iterator_Start(chain, DL_UNKNOWN_END), "data value error");
  Locseg_Chain *other = z_chain(1);
  // Merge names its ends by number, 0 for the head and 1 for the tail; 2 and -1 end the process.
  EXPECT_DEATH(Locseg_Chain_Merge(chain, other, 2, 0), "data value error");
  EXPECT_DEATH(Locseg_Chain_Merge(chain, other, 0, -1), "data value error");
  Kill_Locseg_Chain(other);
  Kill_Locseg_Chain(chain);
  Kill_Locne_Chain(ne);
  Kill_Locnp_Chain(np);
}

TEST(SegmentChain, HitTestFindsTheFirstHoldingSegment)
{
  Locseg_Chain *chain = z_chain(3);
  const struct {
    // A zero-based index to leave out. With -1, or an index past the tail such as 5, no segment is
    // left out.
    int skip;
    double x, y, z;
    // One-based, so that 0 can mean no hit. At z = 10 segments 0 and 1 both hold the point:
    // skipping none gives 1, skipping 0 gives 2. At z = 15 only segment 1 holds it, so skipping 1
    // gives 0.
    int expect;
  } cases[] = {
      {-1, 0, 0, 5, 1},  {-1, 1.5, 0, 15, 2}, {-1, 0, 0, 25, 3}, {-1, 0, 0, 10, 1},  // 10 is in 0 and 1
      {0, 0, 0, 10, 2},  {1, 0, 0, 15, 0},    {2, 0, 0, 25, 0},  {-1, 3, 0, 5, 0},
      {-1, 0, 0, 31, 0}, {5, 0, 0, 25, 3},
  };
  for (const auto &c : cases) {
    // The oracle: the segments' own hit tests in order.
    int brute = 0;
    for (int k = 0; k < 3 && brute == 0; ++k) {
      if (k != c.skip && Local_Neuroseg_Hit_Test(Locseg_Chain_Peek_Seg_At(chain, k), c.x, c.y, c.z)) {
        brute = k + 1;
      }
    }
    EXPECT_EQ(brute, c.expect) << c.z;
    EXPECT_EQ(Locseg_Chain_Hit_Test(chain, c.skip, c.x, c.y, c.z), c.expect) << c.skip << " " << c.z;
  }
  EXPECT_EQ(Locseg_Chain_Hit_Test(nullptr, -1, 0, 0, 0), 0);
  Kill_Locseg_Chain(chain);
}

TEST(SegmentChain, FormLoopLeavesOutTheTwoNearestTheGrowingEnd)
{
  Locseg_Chain *chain = z_chain(5);
  const struct {
    double z;  // bottom of a short probe segment on the chain's axis
    Dlist_Direction_e direction;
    // Forward growth leaves out segments 3 and 4, backward growth 0 and 1. A probe from z = 24 to
    // 26 lies in segment 2 and counts both ways; one from 34 to 36 lies in segment 3 and does not
    // count forward. DL_BOTHDIR gives 0 even for the probe at 24.
    int expect;
  } cases[] = {
      {24, DL_FORWARD, 1},  {24, DL_BACKWARD, 1}, {44, DL_FORWARD, 0},  {44, DL_BACKWARD, 1},
      {34, DL_FORWARD, 0},  {4, DL_FORWARD, 1},   {4, DL_BACKWARD, 0},  {14, DL_BACKWARD, 0},
      {24, DL_BOTHDIR, 0},  {80, DL_BACKWARD, 0},
  };
  for (const auto &c : cases) {
    Local_Neuroseg *probe = segment(1, 3, 0, 0, 0, 0, c.z);
    EXPECT_EQ(Locseg_Chain_Form_Loop(chain, probe, c.direction), c.expect) << c.z << " " << c.direction;
    Delete_Local_Neuroseg(probe);
  }
  Local_Neuroseg *probe = segment(1, 3, 0, 0, 0, 0, 4);
  EXPECT_EQ(Locseg_Chain_Form_Loop(nullptr, probe, DL_FORWARD), 0);
  // With two segments both are left out, so the probe at z = 4 forms no loop although it lies
  // inside segment 0.
  Locseg_Chain *two = z_chain(2);
  EXPECT_EQ(Locseg_Chain_Form_Loop(two, probe, DL_FORWARD), 0);
  EXPECT_EQ(Locseg_Chain_Form_Loop(two, probe, DL_BACKWARD), 0);
  Delete_Local_Neuroseg(probe);
  Kill_Locseg_Chain(two);
  Kill_Locseg_Chain(chain);
}

TEST(SegmentChain, BreakBetween)
{
  const struct {
    int i, j;
    // Segments left in the chain. The values follow from limiting i and j to 0..4 and taking (i +
    // j) / 2 + 1 in whole numbers, in either order. So 1, 4 gives 5 / 2 + 1 = 3; -5, 0 becomes 0,
    // 0 and gives 1; 4, 10 becomes 4, 4 and gives 5, which leaves nothing to cut off.
    int keep;
  } cases[] = {{1, 2, 2}, {2, 1, 2}, {3, 1, 3}, {0, 0, 1}, {-5, 0, 1}, {-5, -9, 1},
               {4, 10, 5}, {10, 10, 5}, {0, 4, 3}, {1, 4, 3}, {3, 4, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.i << ", " << c.j);
    Locseg_Chain *chain = z_chain(5);
    const std::vector<Local_Neuroseg *> all = segments(chain);
    // Collecting the segments ran the cursor out, so it is put back on the head, a cell that stays
    // in the chain in each case.
    Locseg_Chain_Iterator_Start(chain, DL_HEAD);
    Locseg_Chain *rest = Locseg_Chain_Break_Between(chain, c.i, c.j);
    EXPECT_EQ(checked_length(chain), c.keep);
    EXPECT_EQ(checked_length(rest), 5 - c.keep);
    EXPECT_EQ(segments(chain), std::vector<Local_Neuroseg *>(all.begin(), all.begin() + c.keep));
    // The same pointers must appear in the cut part, so the split moves segments and does not copy
    // them. Each chain then owns its share and is killed separately.
    EXPECT_EQ(segments(rest), std::vector<Local_Neuroseg *>(all.begin() + c.keep, all.end()));
    Kill_Locseg_Chain(chain);
    Kill_Locseg_Chain(rest);
  }
  Locseg_Chain *empty = New_Locseg_Chain();
  Locseg_Chain *rest = Locseg_Chain_Break_Between(empty, 0, 3);
  EXPECT_EQ(Locseg_Chain_Length(rest), 0);
  Kill_Locseg_Chain(rest);
  // Even a null chain yields a new empty chain, which the caller has to kill.
  rest = Locseg_Chain_Break_Between(nullptr, 0, 3);
  EXPECT_EQ(Locseg_Chain_Length(rest), 0);
  Kill_Locseg_Chain(rest);
  Kill_Locseg_Chain(empty);
}

// Compares the end points, not the angles, since different angles can describe the same axis.
// Bottom is matched with bottom and top with top, so a segment that was turned around does not
// pass for the unturned one.
bool same_geometry(const Local_Neuroseg *a, const Local_Neuroseg *b)
{
  double ab[3], bb[3], at[3], bt[3];
  Local_Neuroseg_Bottom(a, ab);
  Local_Neuroseg_Bottom(b, bb);
  Local_Neuroseg_Top(a, at);
  Local_Neuroseg_Top(b, bt);
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(ab[i] - bb[i]) > 1e-9 || std::fabs(at[i] - bt[i]) > 1e-9) {
      return false;
    }
  }
  return std::fabs(a->seg.r1 - b->seg.r1) < 1e-12 && std::fabs(a->seg.c - b->seg.c) < 1e-12;
}

TEST(SegmentChain, MergeJoinsAtTheGivenEndsAndTurnsWhereNeeded)
{
  // master: two tapered segments along +x from x = 0; chain: three along x elsewhere.
  const struct {
    // 0 is the head and 1 the tail. Equal ends force a reversal: joining tail to tail, the chain's
    // last segment must follow the master's last. Joining at the master's head puts the chain in
    // front.
    int master_end, chain_end;
    bool reversed;      // the chain's segments come in reverse order, flipped
    bool chain_first;   // the chain lands before master
  } cases[] = {{1, 0, false, false}, {1, 1, true, false}, {0, 1, false, true}, {0, 0, true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.master_end << ", " << c.chain_end);
    Locseg_Chain *master = New_Locseg_Chain();
    Locseg_Chain *chain = New_Locseg_Chain();
    for (int k = 0; k < 2; ++k) {
      Locseg_Chain_Add(master, segment(2, 6, pi / 2, -pi / 2, 5.0 * k, 0, 0, 0.1), nullptr, DL_TAIL);
    }
    for (int k = 0; k < 3; ++k) {
      // The taper makes a turn visible in the radius as well as the position. The first segment
      // goes from radius 1 to 1 - 0.1 * 5 = 0.5, so once turned it starts at 0.5 and widens.
      Locseg_Chain_Add(chain, segment(1 + k, 6, pi / 2, -pi / 2, 20.0 + 5.0 * k, 3, 0, -0.1), nullptr, DL_TAIL);
    }
    const std::vector<Local_Neuroseg *> m = segments(master);
    const std::vector<Local_Neuroseg *> s = segments(chain);
    std::vector<Local_Neuroseg> before;
    for (Local_Neuroseg *p : s) {
      // The merge turns segments in place, so the expected shapes are taken from copies made
      // beforehand.
      Local_Neuroseg copy = *p;
      if (c.reversed) {
        Flip_Local_Neuroseg(&copy);
      }
      before.push_back(copy);
    }
    std::vector<Local_Neuroseg *> order = c.reversed ? std::vector<Local_Neuroseg *>(s.rbegin(), s.rend()) : s;
    std::vector<Local_Neuroseg> expect_shapes = before;
    if (c.reversed) {
      // The copies were flipped one by one in the old order; reversing the list lines them up with
      // the pointers in order.
      expect_shapes.assign(before.rbegin(), before.rend());
    }
    std::vector<Local_Neuroseg *> expected = c.chain_first ? order : m;
    expected.insert(expected.end(), (c.chain_first ? m : order).begin(), (c.chain_first ? m : order).end());

    Locseg_Chain_Merge(master, chain, c.master_end, c.chain_end);
    // The merge takes the cells but not the chain itself, which is left empty and still has to be
    // killed.
    EXPECT_EQ(chain->list, nullptr);
    EXPECT_EQ(checked_length(master), 5);
    EXPECT_EQ(segments(master), expected);
    for (size_t k = 0; k < order.size(); ++k) {
      EXPECT_TRUE(same_geometry(order[k], &expect_shapes[k])) << k;
    }
    // The master's own segments never turn.
    EXPECT_EQ(m[0]->pos[0], 0);
    EXPECT_EQ(m[1]->seg.c, 0.1);
    Kill_Locseg_Chain(master);
    Kill_Locseg_Chain(chain);
  }

  // An empty master takes the chain as it is; merging a chain with itself or an empty one does
  // nothing.
  Locseg_Chain *master = New_Locseg_Chain();
  Locseg_Chain *chain = z_chain(3);
  const std::vector<Local_Neuroseg *> s = segments(chain);
  const Local_Neuroseg first = *s[0];
  // Ends 0 and 0 would turn the chain around if master had segments. With an empty master, order
  // and bytes stay as they were.
  Locseg_Chain_Merge(master, chain, 0, 0);
  EXPECT_EQ(segments(master), s);
  EXPECT_EQ(memcmp(&first, s[0], sizeof first), 0);
  Locseg_Chain_Merge(master, master, 1, 0);
  // The first merge emptied chain, so this is the case of merging in an empty one.
  Locseg_Chain_Merge(master, chain, 1, 0);
  EXPECT_EQ(checked_length(master), 3);
  Kill_Locseg_Chain(master);
  Kill_Locseg_Chain(chain);
}

// Cells that leave a chain take no cursor with them: a chain whose cursor stood on a cell that
// was cut off or merged away walks nothing afterwards.
TEST(SegmentChain, CursorDoesNotFollowCellsAway)
{
  const struct {
    const char *what;
    Dlist_End_e start;
  } cases[] = {{"break, cursor in the part cut off", DL_TAIL}, {"merge, cursor in the merged chain", DL_HEAD}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Locseg_Chain *chain = z_chain(4);
    Locseg_Chain *master = z_chain(2, 50);
    Locseg_Chain *rest = nullptr;
    Locseg_Chain_Iterator_Start(chain, c.start);
    if (c.start == DL_TAIL) {
      // Breaking between 0 and 1 keeps one segment and cuts off three, among them the tail cell
      // under the cursor.
      rest = Locseg_Chain_Break_Between(chain, 0, 1);
      ASSERT_EQ(Locseg_Chain_Length(rest), 3);
    } else {
      Locseg_Chain_Merge(master, chain, 1, 0);
      ASSERT_EQ(Locseg_Chain_Length(master), 6);
    }
    // After the break the chain still holds its first segment, yet the walk yields nothing: the
    // cursor is cleared, not moved back to the head.
    EXPECT_EQ(Locseg_Chain_Next_Seg(chain), nullptr);
    // In the merge case rest is still null, which Kill accepts.
    Kill_Locseg_Chain(rest);
    Kill_Locseg_Chain(master);
    Kill_Locseg_Chain(chain);
  }
}

}  // namespace
