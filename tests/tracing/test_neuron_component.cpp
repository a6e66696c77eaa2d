/*
 * Checks three layers of the tracing library on small hand-built inputs: the tagged component
 * record that owns a shape, the ball drawer, and the connection record. Helpers at the top build
 * heap shapes with known geometry, capture printed text and fill image stacks with a known
 * pattern. The component tests hand a shape to a record and compare the record's generic print and
 * draw calls with the shape's own functions. Ownership sets the order of calls: a shape given to a
 * component is released through it, unless the component is reset first.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "conn_compare.hpp"
#include "image_lib.h"
#include "vq_error.h"
#include "vq_geo3d_ball.h"
#include "vq_geo3d_circle.h"
#include "vq_local_neuroseg.h"
#include "vq_local_neuroseg_label.h"
#include "vq_neurocomp_conn.h"
#include "vq_neuron_component.h"
#include "vq_segment_chain.h"
#include "vq_workspace.h"

namespace {

// The result is heap memory that the caller owns until it is handed to a chain or a component,
// which then releases it.
Local_Neuroseg *segment(double r1, double h, double x, double y, double z)
{
  Local_Neuroseg *s = New_Local_Neuroseg();
  Set_Local_Neuroseg(s, r1, 0, h, 0, 0, 0, 0, 1, x, y, z);
  return s;
}

// Segment k is appended at z = 5k, so n = 3 gives segments at z 0, 5 and 10 in chain order. The
// chain takes over the segments, so callers release just the chain.
Locseg_Chain *z_chain(int n, double x, double y)
{
  Locseg_Chain *chain = New_Locseg_Chain();
  for (int k = 0; k < n; ++k) {
    Locseg_Chain_Add(chain, segment(2, 6, x, y, 5.0 * k), nullptr, DL_TAIL);
  }
  return chain;
}

Geo3d_Ball *ball(double r, double x, double y, double z)
{
  Geo3d_Ball *b = New_Geo3d_Ball();
  b->r = r;
  b->center[0] = x;
  b->center[1] = y;
  b->center[2] = z;
  return b;
}

// Runs f with standard output redirected and returns what it printed. GoogleTest allows one stdout
// capture at a time, so f must not call captured itself.
std::string captured(const std::function<void()> &f)
{
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Fills every byte of the stack with a pattern so that cleared voxels stand out.
Stack *patterned_stack(int kind, int w, int h, int d)
{
  Stack *s = Make_Stack(kind, w, h, d);
  const size_t n = static_cast<size_t>(w) * h * d * kind;
  for (size_t i = 0; i < n; ++i) {
    // Values run from 7 to 206 and then repeat: byte 199 holds 206 and byte 200 holds 7 again.
    // Neither 0 nor 255 occurs, and those are the two values the ball test expects a drawer to
    // write.
    s->array[i] = static_cast<uint8_t>(7 + i % 200);
  }
  return s;
}

// kind doubles as the number of bytes per voxel. The first factor is widened before multiplying,
// so the product is computed in size_t rather than int.
size_t stack_bytes(const Stack *s) { return static_cast<size_t>(s->width) * s->height * s->depth * s->kind; }

TEST(NeuronComponent, FreshArrayAndLifecycle)
{
  // Zero is included so that an empty array goes through the same make, clean and free sequence.
  for (int n : {0, 1, 5}) {
    Neuron_Component *comps = Make_Neuron_Component_Array(n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(comps[i].type, NEUROCOMP_TYPE_UNIDENTIFIED);
      EXPECT_EQ(comps[i].data, nullptr);
    }
    // Cleaning deals with what the elements hold; the array block itself stays with the caller,
    // hence the separate free.
    Clean_Neuron_Component_Array(comps, n);
    free(comps);
  }
  Neuron_Component *nc = New_Neuron_Component();
  EXPECT_EQ(nc->type, 0);
  EXPECT_EQ(nc->data, nullptr);
  Geo3d_Ball *b = ball(1, 2, 3, 4);
  Set_Neuron_Component(nc, NEUROCOMP_TYPE_GEO3D_BALL, b);
  EXPECT_EQ(nc->type, NEUROCOMP_TYPE_GEO3D_BALL);
  EXPECT_EQ(nc->data, b);
  Reset_Neuron_Component(nc);  // the shape is not released by Reset
  EXPECT_EQ(nc->data, nullptr);
  // The component has let go of the ball, so it would leak unless freed through the pointer kept
  // here.
  Kill_Geo3d_Ball(b);
  Delete_Neuron_Component(nc);
  Kill_Neuron_Component(New_Neuron_Component());  // holds no shape: simply freed
  Kill_Neuron_Component(nullptr);
}

// Every shape a component can own is released by Clean and by Kill (the leak checker watches),
// and printed by its own printer under its header line.
TEST(NeuronComponent, CleanKillPrintEveryShape)
{
  struct Case {
    int type;
    const char *header;
  };
  const Case cases[] = {{NEUROCOMP_TYPE_LOCSEG_CHAIN, "Locseg chain:\n"},
                        {NEUROCOMP_TYPE_LOCAL_NEUROSEG, "Local neuroseg:\n"},
                        {NEUROCOMP_TYPE_GEO3D_BALL, "3D ball:\n"},
                        {NEUROCOMP_TYPE_GEO3D_CIRCLE, "3D circle:\n"}};
  // Builds a new shape on each call, because each component below releases the one it gets.
  // Circles take the default branch, so a type added to cases needs its own branch both here and
  // in own_print.
  const auto make = [](int type) -> void * {
    switch (type) {
      case NEUROCOMP_TYPE_LOCSEG_CHAIN:
        return z_chain(3, 1, 2);
      case NEUROCOMP_TYPE_LOCAL_NEUROSEG:
        return segment(3, 5, 1, 2, 3);
      case NEUROCOMP_TYPE_GEO3D_BALL:
        return ball(2.5, 1, 2, 3);
      default: {
        Geo3d_Circle *c = New_Geo3d_Circle();
        c->radius = 4;
        c->center[2] = 9;
        return c;
      }
    }
  };
  const auto own_print = [](int type, const void *data) {
    switch (type) {
      case NEUROCOMP_TYPE_LOCSEG_CHAIN:
        Print_Locseg_Chain(static_cast<const Locseg_Chain *>(data));
        break;
      case NEUROCOMP_TYPE_LOCAL_NEUROSEG:
        Print_Local_Neuroseg(static_cast<const Local_Neuroseg *>(data));
        break;
      case NEUROCOMP_TYPE_GEO3D_BALL:
        Print_Geo3d_Ball(static_cast<const Geo3d_Ball *>(data));
        break;
      default:
        Print_Geo3d_Circle(static_cast<const Geo3d_Circle *>(data));
    }
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Neuron_Component comp;
    Set_Neuron_Component(&comp, c.type, make(c.type));
    // The expected text comes from the shape's own printer on the same data, so this test checks
    // the header and the dispatch without fixing any number format.
    const std::string own = captured([&] { own_print(c.type, comp.data); });
    EXPECT_EQ(captured([&] { Print_Neuron_Component(&comp); }), std::string(c.header) + own);
    EXPECT_GT(own.size(), 0u);
    Clean_Neuron_Component(&comp);
    EXPECT_EQ(comp.type, 0);
    EXPECT_EQ(comp.data, nullptr);

    // Clean has already released the first shape, so Kill needs a fresh one. It frees the heap
    // record as well.
    Neuron_Component *heap = New_Neuron_Component();
    Set_Neuron_Component(heap, c.type, make(c.type));
    Kill_Neuron_Component(heap);
  }
  // With data attached, this type ends the process, as UnlistedTypes shows.
  Neuron_Component empty_ellipse = {NEUROCOMP_TYPE_GEO3D_ELLIPSE, nullptr};
  Clean_Neuron_Component(&empty_ellipse);  // null data: only reset
  EXPECT_EQ(empty_ellipse.type, 0);
}

// EXPECT_DEATH runs its statement in a child process and matches the text against the child's
// stderr. The parent's variables stay unchanged, so the same records can be reused from one check
// to the next.
TEST(NeuronComponentDeathTest, UnlistedTypes)
{
  // Its address just makes data non-null. It is stack memory and must not reach any release
  // function.
  int dummy = 0;
  Neuron_Component ellipse = {NEUROCOMP_TYPE_GEO3D_ELLIPSE, &dummy};
  Neuron_Component unknown = {17, &dummy};
  Neuron_Component unidentified = {NEUROCOMP_TYPE_UNIDENTIFIED, nullptr};
  EXPECT_DEATH(Clean_Neuron_Component(&ellipse), "data type error");
  EXPECT_DEATH(Clean_Neuron_Component(&unknown), "data type error");
  EXPECT_DEATH(
      {
        Neuron_Component *nc = New_Neuron_Component();
        Set_Neuron_Component(nc, NEUROCOMP_TYPE_GEO3D_ELLIPSE, &dummy);
        Kill_Neuron_Component(nc);
      },
      "data type error");
  EXPECT_DEATH(Print_Neuron_Component(&ellipse), "data type error");
  EXPECT_DEATH(Print_Neuron_Component(&unidentified), "data type error");

  Stack *stack = Make_Stack(GREY, 4, 4, 4);
  Stack_Draw_Workspace ws;
  Default_Stack_Draw_Workspace(&ws);
  Geo3d_Circle circle;
  Geo3d_Circle_Default(&circle);
  // A circle can be cleaned and printed but not drawn, so even a valid one is expected to end the
  // process here.
  Neuron_Component circle_comp = {NEUROCOMP_TYPE_GEO3D_CIRCLE, &circle};
  EXPECT_DEATH(Neuron_Component_Draw_Stack(&circle_comp, stack, &ws), "data type error");
  EXPECT_DEATH(Neuron_Component_Draw_Stack(&ellipse, stack, &ws), "data type error");
  EXPECT_DEATH(Neuron_Component_Draw_Stack(&unidentified, stack, &ws), "data type error");
  Kill_Stack(stack);
}

// A segment, a chain and a ball component draw exactly what their own drawers draw.
TEST(NeuronComponent, DrawAsTheShapesOwnDrawers)
{
  for (int kind : {GREY, COLOR}) {
    for (int type : {NEUROCOMP_TYPE_LOCAL_NEUROSEG, NEUROCOMP_TYPE_LOCSEG_CHAIN, NEUROCOMP_TYPE_GEO3D_BALL}) {
      SCOPED_TRACE(testing::Message() << kind << " " << type);
      Stack_Draw_Workspace ws;
      Default_Stack_Draw_Workspace(&ws);
      // A scale other than 1 and an explicit colour help reveal a component call that fails to
      // pass on the workspace it was given.
      ws.z_scale = 0.8;
      ws.color_mode = 1;
      ws.color = Rgb_Color{0, 0, 255};
      // The casts give all three arms the type void *, because the conditional operator finds no
      // common type for unrelated shape pointers.
      void *shape = type == NEUROCOMP_TYPE_LOCAL_NEUROSEG ? static_cast<void *>(segment(3, 8, 10, 10, 2))
                    : type == NEUROCOMP_TYPE_LOCSEG_CHAIN  ? static_cast<void *>(z_chain(2, 10, 9))
                                                           : static_cast<void *>(ball(4, 10, 9, 6));
      Neuron_Component comp = {type, shape};
      Stack *expected = patterned_stack(kind, 21, 20, 16);
      Stack *got = patterned_stack(kind, 21, 20, 16);
      testing::internal::CaptureStderr();
      if (type == NEUROCOMP_TYPE_LOCAL_NEUROSEG) {
        Local_Neuroseg_Draw_Stack(static_cast<Local_Neuroseg *>(shape), expected, &ws);
      } else if (type == NEUROCOMP_TYPE_LOCSEG_CHAIN) {
        Locseg_Chain_Draw_Stack(static_cast<Locseg_Chain *>(shape), expected, &ws);
      } else {
        Geo3d_Ball_Draw_Stack(static_cast<Geo3d_Ball *>(shape), expected, &ws);
      }
      Neuron_Component_Draw_Stack(&comp, got, &ws);
      testing::internal::GetCapturedStderr();
      // A third copy of the pattern is needed because two drawers that both did nothing would
      // still compare equal.
      Stack *untouched = patterned_stack(kind, 21, 20, 16);
      EXPECT_NE(memcmp(expected->array, untouched->array, stack_bytes(expected)), 0);  // something was drawn
      EXPECT_EQ(memcmp(expected->array, got->array, stack_bytes(expected)), 0);
      Kill_Stack(untouched);
      Kill_Stack(expected);
      Kill_Stack(got);
      Clean_Neuron_Component(&comp);
    }
  }
}

TEST(GeoBall, CopyAndPrint)
{
  Geo3d_Ball *b = ball(1.5, -2, 3.25, 1e7);
  Geo3d_Ball *c = Copy_Geo3d_Ball(b);
  EXPECT_NE(c, b);
  EXPECT_EQ(memcmp(b, c, sizeof(Geo3d_Ball)), 0);
  // The centre coordinate 1e7 must appear as 1e+07 and the radius as 1.5, so the printer has to
  // use the short %g style without trailing zeros.
  EXPECT_EQ(captured([&] { Print_Geo3d_Ball(c); }), "3D ball [ radius: 1.5; center: -2, 3.25, 1e+07 ]\n");
  Kill_Geo3d_Ball(b);
  Kill_Geo3d_Ball(c);
}

// The ball drawer against a scan of every voxel, on balls inside, across the border and outside
// the stack, with z scales, for each voxel kind and channel choice.
TEST(GeoBall, DrawAgainstFullScan)
{
  struct Ball_Case {
    double r, x, y, z, z_scale;
  };
  // Radius 0 at (4, 4, 4) paints exactly one voxel, while at x = 4.5 the nearest squared distance
  // is 0.25 and nothing is painted. Radius 100 covers the whole stack. The ball at x = -10 with
  // radius 3 misses it, and the negative, NaN and infinite entries must leave it untouched.
  const Ball_Case balls[] = {{3.0, 6, 5, 4, 1.0},   {2.5, 0.4, 9.6, 7, 1.0}, {4.0, 6, 5, 10, 0.5},
                             {1.0, 3, 3, 3, 2.0},   {0.0, 4, 4, 4, 1.0},     {0.0, 4.5, 4, 4, 1.0},
                             {3.0, -10, 5, 4, 1.0}, {-1, 4, 4, 4, 1.0},      {NAN, 4, 4, 4, 1.0},
                             {2.0, 6, 5, INFINITY, 1.0}, {100, 6, 5, 4, 1.0}};
  struct Color_Case {
    int mode;
    Rgb_Color color;
    int channel;
  };
  // channel is the byte of a COLOR voxel expected to become 255. In mode 0 the red colour still
  // lands in channel 1; in mode 1 the channel follows the colour, so red gives 0, green 1 and blue
  // 2.
  const Color_Case colors[] = {{0, {255, 0, 0}, 1}, {1, {255, 0, 0}, 0}, {1, {0, 0, 255}, 2}, {1, {0, 255, 0}, 1}};
  // Three different sizes make a mix-up of axes show as a difference.
  const int w = 12, h = 11, d = 9;
  for (int kind : {GREY, GREY16, COLOR, FLOAT32, FLOAT64}) {
    for (const Ball_Case &bc : balls) {
      for (const Color_Case &cc : colors) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " r " << bc.r << " at " << bc.x << "," << bc.y << ","
                                        << bc.z << " zs " << bc.z_scale << " mode " << cc.mode);
        Stack_Draw_Workspace ws;
        Default_Stack_Draw_Workspace(&ws);
        ws.z_scale = bc.z_scale;
        ws.color_mode = cc.mode;
        ws.color = cc.color;
        Geo3d_Ball b = {bc.r, {bc.x, bc.y, bc.z}};
        Stack *got = patterned_stack(kind, w, h, d);
        Stack *expected = patterned_stack(kind, w, h, d);
        testing::internal::CaptureStderr();
        Geo3d_Ball_Draw_Stack(&b, got, &ws);
        testing::internal::GetCapturedStderr();
        // The scale moves the centre but leaves the radius alone. For z = 10 and scale 0.5 the
        // centre is at 5, and radius 4 reaches slices 1 to 9, of which 1 to 8 exist.
        const double cz = bc.z * bc.z_scale;
        for (int z = 0; z < d; ++z) {
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
              const double dist2 = (x - bc.x) * (x - bc.x) + (y - bc.y) * (y - bc.y) + (z - cz) * (z - cz);
              // The comparison is negated so that a NaN radius counts as outside. The sign test is
              // needed because -1 squared is 1, which would otherwise paint voxels around the
              // centre.
              if (!(dist2 <= bc.r * bc.r) || !(bc.r >= 0) || !std::isfinite(cz)) {
                continue;
              }
              // x runs fastest, then y, then z. In a COLOR stack, voxel (1, 2, 3) is number (3 *
              // 11 + 2) * 12 + 1 = 421 and starts at byte 1263.
              uint8_t *v = expected->array + ((static_cast<size_t>(z) * h + y) * w + x) * kind;
              memset(v, 0, kind);
              if (kind == COLOR) {
                v[cc.channel] = 255;
              }
            }
          }
        }
        const size_t n = stack_bytes(got);
        // The value n means that no difference was found. Stopping at the first one gives a single
        // failure with an offset instead of one per byte.
        size_t first = n;
        for (size_t i = 0; i < n && first == n; ++i) {
          if (got->array[i] != expected->array[i]) {
            first = i;
          }
        }
        EXPECT_EQ(first, n) << "first differing byte " << first;
        Kill_Stack(got);
        Kill_Stack(expected);
      }
    }
  }
}

TEST(GeoBall, DrawWarnsOnNullAndOnGreyChannel)
{
  Stack_Draw_Workspace ws;
  Default_Stack_Draw_Workspace(&ws);
  Stack *stack = Make_Stack(GREY, 3, 3, 3);
  Geo3d_Ball b = {1, {1, 1, 1}};
  testing::internal::CaptureStderr();
  Geo3d_Ball_Draw_Stack(nullptr, stack, &ws);
  Geo3d_Ball_Draw_Stack(&b, nullptr, &ws);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Null pointer: Null ball."), std::string::npos);
  EXPECT_NE(err.find("Null pointer: Null stack."), std::string::npos);
  // Cleared first so that a value left by the null calls above cannot satisfy the check below.
  errno = 0;
  testing::internal::CaptureStderr();
  Geo3d_Ball_Draw_Stack(&b, stack, &ws);
  testing::internal::GetCapturedStderr();
  // The code signals a warning, not a refusal to draw: DrawAgainstFullScan expects voxels of GREY
  // stacks to be cleared too.
  EXPECT_EQ(errno, EXCEPTION_THROWN);
  Kill_Stack(stack);
}

TEST(NeurocompConn, DefaultsCopyAndPrint)
{
  Neurocomp_Conn *conn = New_Neurocomp_Conn();
  EXPECT_EQ(conn->mode, NEUROCOMP_CONN_NONE);
  EXPECT_EQ(conn->info[0], 0);
  EXPECT_EQ(conn->info[1], 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(conn->pos[i], 0.0);
    EXPECT_EQ(conn->ort[i], 0.0);
  }
  EXPECT_EQ(conn->cost, 0.0);
  // The distances default to -1 while the cost defaults to 0, so an unset distance differs from a
  // measured zero.
  EXPECT_EQ(conn->pdist, -1.0);
  EXPECT_EQ(conn->sdist, -1.0);
  EXPECT_EQ(captured([&] { Print_Neurocomp_Conn(conn); }), "Not connected\n");

  struct Case {
    int mode;
    int info0, info1;
    double cost;
    const char *text;
  };
  // The numbers printed are info[0], info[1] and cost, in that order. Modes outside the named ones
  // still print them, but an unconnected record prints none, even when they are set.
  const Case cases[] = {{NEUROCOMP_CONN_HL, 1, 3, 0.25, "Hook-loop mode: 1 3 0.25\n"},
                        {NEUROCOMP_CONN_LINK, 0, 1, -2, "Link mode: 0 1 -2\n"},
                        {7, 1, 0, 1e-9, "Unknown connection mode: 1 0 1e-09\n"},
                        {-1, 0, 0, 3, "Unknown connection mode: 0 0 3\n"},
                        {NEUROCOMP_CONN_NONE, 1, 5, 9, "Not connected\n"}};
  for (const Case &c : cases) {
    Neurocomp_Conn src;
    Default_Neurocomp_Conn(&src);
    src.mode = c.mode;
    src.info[0] = c.info0;
    src.info[1] = c.info1;
    src.cost = c.cost;
    src.pos[1] = 4.5;
    src.ort[2] = -1;
    src.pdist = 2;
    src.sdist = 3;
    // conn is reused, so Copy must overwrite what the previous case left. In the first round conn
    // still has its defaults, so a skipped pos, ort or distance field would show there.
    Neurocomp_Conn_Copy(conn, &src);
    EXPECT_EQ(vq_test::conn_difference(*conn, src), "");
    EXPECT_EQ(captured([&] { Print_Neurocomp_Conn(conn); }), c.text);
  }
  Delete_Neurocomp_Conn(conn);
  Delete_Neurocomp_Conn(nullptr);
}

TEST(NeurocompConn, TranslateMode)
{
  struct Case {
    int len2, mode, info1;
    int want_mode, want_info1;
  };
  // A hook-loop index at either end of a chain of len2 segments becomes a link to that end: with
  // length 5, index 0 or below gives 0, and 4 or above gives 1, while 1 to 3 stay. With length 1,
  // index 0 is both ends and the first wins. Other modes pass through, even with info1 = 4.
  const Case cases[] = {
      {5, NEUROCOMP_CONN_HL, 0, NEUROCOMP_CONN_LINK, 0},   {5, NEUROCOMP_CONN_HL, 4, NEUROCOMP_CONN_LINK, 1},
      {5, NEUROCOMP_CONN_HL, 1, NEUROCOMP_CONN_HL, 1},     {5, NEUROCOMP_CONN_HL, 2, NEUROCOMP_CONN_HL, 2},
      {5, NEUROCOMP_CONN_HL, 3, NEUROCOMP_CONN_HL, 3},     {5, NEUROCOMP_CONN_HL, -3, NEUROCOMP_CONN_LINK, 0},
      {5, NEUROCOMP_CONN_HL, 9, NEUROCOMP_CONN_LINK, 1},   {1, NEUROCOMP_CONN_HL, 0, NEUROCOMP_CONN_LINK, 0},
      {2, NEUROCOMP_CONN_HL, 1, NEUROCOMP_CONN_LINK, 1},   {3, NEUROCOMP_CONN_HL, 1, NEUROCOMP_CONN_HL, 1},
      {5, NEUROCOMP_CONN_LINK, 4, NEUROCOMP_CONN_LINK, 4}, {5, NEUROCOMP_CONN_LINK, 0, NEUROCOMP_CONN_LINK, 0},
      {5, NEUROCOMP_CONN_NONE, 0, NEUROCOMP_CONN_NONE, 0}, {5, NEUROCOMP_CONN_NONE, 4, NEUROCOMP_CONN_NONE, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "len " << c.len2 << " mode " << c.mode << " info1 " << c.info1);
    Neurocomp_Conn conn;
    Default_Neurocomp_Conn(&conn);
    conn.mode = c.mode;
    conn.info[0] = 1;
    conn.info[1] = c.info1;
    conn.pos[0] = 3;
    conn.ort[1] = 0.5;
    conn.cost = 0.75;
    conn.pdist = 8;
    conn.sdist = 9;
    Neurocomp_Conn before = conn;
    Neurocomp_Conn_Translate_Mode(c.len2, &conn);
    EXPECT_EQ(conn.mode, c.want_mode);
    EXPECT_EQ(conn.info[1], c.want_info1);
    // The two fields that may change are copied into the snapshot, so the comparison covers the
    // remaining ones.
    before.mode = conn.mode;
    before.info[1] = conn.info[1];
    EXPECT_EQ(vq_test::conn_difference(before, conn), "");  // nothing else moved
  }
}

}  // namespace
